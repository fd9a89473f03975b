// A workspace card's drag dropped on the explorer's targets, which take notes only.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { note } from '../app/testFixtures.testutil';
import { fakeTransfer } from './dragTransfer.testutil';
import { FolderExplorer } from './FolderExplorer';
import { ProjectViewer } from './ProjectViewer';

/** The transfer that a drag of the workspace's "Photon" card fills. */
function cardTransfer() {
  const photon = note('a1', { name: 'Photon' });
  const project = note('p', { component: 'D', path: 'D', linkedNoteIds: ['a1'], assignments: {} });
  render(
    <ProjectViewer project={project} allNotes={{ a1: photon, p: project }} onBack={() => {}} onUpdateProject={() => {}} enableAI={false} apiKey="" auditor={() => null} />,
  );
  const dataTransfer = fakeTransfer();
  fireEvent.dragStart(screen.getByText('Photon').closest('[data-note-id]')!, { dataTransfer });
  cleanup();
  return dataTransfer;
}

describe('a workspace card dropped in the folder explorer', () => {
  it.each([
    ['a sub-folder card', '[data-folder-path="A/x/y"]'],
    ['the parent card', '[data-testid="parent-card"]'],
  ])('on %s moves no note', (_, target) => {
    const dataTransfer = cardTransfer();
    const onMoveNote = vi.fn();
    render(
      <FolderExplorer
        notes={[note('a1', { name: 'Photon', path: 'A/x' })]}
        folders={['A', 'A/x', 'A/x/y']}
        component="A"
        currentPath="A/x"
        onPathChange={() => {}}
        onArchive={() => {}}
        onDelete={() => {}}
        onMoveNote={onMoveNote}
        onAddFolder={() => {}}
        onRenameFolder={() => {}}
      />,
    );
    const el = document.querySelector(target)!;
    fireEvent.dragOver(el, { dataTransfer });
    fireEvent.drop(el, { dataTransfer });
    expect(onMoveNote).not.toHaveBeenCalled();
  });
});
