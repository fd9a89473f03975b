import { createElement, type FunctionComponent } from 'react';
import { act as rtlAct, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import App, { type AppDeps } from './App';
import { freshState } from './persistence';
import { initialUi, navigate, openCSheet, openProject, withExplorerRule, type RootState } from './rootState';
import { createStoreOps, type Update } from './storeOps';
import { memoryStorage, note, sheet } from './testFixtures.testutil';

/** Queues functional updates like React does and runs each updater twice, as strict mode does. */
function harness(initial: RootState) {
  let root = initial;
  const queue: ((r: RootState) => RootState)[] = [];
  const update: Update = (change) => queue.push((r) => withExplorerRule(r, change(r)));
  let n = 0;
  const ops = createStoreOps(update, { now: () => '2025-01-01T00:00:00.000Z', newId: () => 'id' + ++n });
  return {
    ops,
    flush() {
      for (const change of queue.splice(0)) {
        const once = change(root);
        expect(change(root)).toEqual(once);
        root = once;
      }
      return root;
    },
  };
}

const initial = (): RootState => ({ app: freshState(false), ui: initialUi() });

describe('store operations in one event', () => {
  it('importHierarchy then saveCSheet: the derived project sees the imported blocks', () => {
    const h = harness(initial());
    h.ops.importHierarchy({ assets: [note('a1'), note('a2')], blocks: [note('b1', { component: 'B', assetIds: ['a1', 'a2'] })] }, 'A', 'B');
    h.ops.saveCSheet(sheet('s1', { blocks: ['b1'] }));
    const { app } = h.flush();
    const project = Object.values(app.notes).find((x) => x.component === 'D');
    expect(project?.linkedNoteIds).toEqual(['a1', 'a2']);
  });

  it('quick creation gives its id at once, before the note is rendered, and leaves the editor open', () => {
    const h = harness({ ...initial(), ui: { ...initialUi(), editingNoteId: 'existing' } });
    const id = h.ops.quickCreateBlock('Blk', '');
    expect(id).toBe('id1');
    const root = h.flush();
    expect(root.app.notes[id].name).toBe('Blk');
    expect(root.ui.editingNoteId).toBe('existing');
  });

  it('saveNote closes the editor', () => {
    const h = harness({ ...initial(), ui: { ...initialUi(), editingNoteId: 'new' } });
    h.ops.saveNote({ name: 'N', description: '', tags: [] }, 'A');
    expect(h.flush().ui.editingNoteId).toBeNull();
  });

  it('archiving from a view and dropping on E give the same result', async () => {
    const library = { ...freshState(false), notes: { n: note('n', { path: 'A/x' }) }, folders: ['A', 'A/x', 'B', 'C', 'D', 'E', 'E'] };
    const run = async (...steps: (() => void)[]) => {
      const { storage, saved } = memoryStorage(JSON.stringify(library));
      const view = render(createElement(App as FunctionComponent<{ deps?: Partial<AppDeps> }>, { deps: { storage, isNativeHost: false, now: () => '2025-03-01T00:00:00.000Z' } }));
      for (const step of steps) await rtlAct(async () => step());
      view.unmount();
      return saved();
    };
    const sidebarItem = (label: string) => within(screen.getByTestId('sidebar')).getByRole('button', { name: label });

    const archived = await run(
      () => fireEvent.click(sidebarItem('A - Assets')),
      () => fireEvent.click(screen.getByTestId('body').querySelector('[data-folder-path="A/x"]')!),
      () => fireEvent.click(within(screen.getByTestId('body').querySelector<HTMLElement>('[data-note-id="n"]')!).getByRole('button', { name: 'Archive' })),
    );
    const dropped = await run(() => {
      const transfer = { types: ['text/plain'], getData: (type: string) => (type === 'text/plain' ? 'n' : ''), dropEffect: 'none' };
      fireEvent.dragOver(sidebarItem('E - End'), { dataTransfer: transfer });
      fireEvent.drop(sidebarItem('E - End'), { dataTransfer: transfer });
    });

    expect(dropped.notes).toEqual(archived.notes);
    expect(dropped.folders).toEqual(archived.folders);
    expect(dropped.notes.n).toMatchObject({ component: 'E', path: 'E/Archive', modifiedAt: '2025-03-01T00:00:00.000Z' });
    expect(dropped.folders).toEqual(['A', 'A/x', 'B', 'C', 'D', 'E', 'E/Archive']);
  });
});

describe('navigation', () => {
  it.each([
    [1024, true],
    [600, false],
  ])('navigate in a window %i px wide leaves the sidebar open: %s', (width, open) => {
    const root = navigate(openProject(initial(), 'p'), 'A', width);
    expect(root.ui.sidebarOpen).toBe(open);
    expect(root.ui.viewingProjectId).toBeNull();
  });

  it('entering a component view resets the explorer path; staying keeps it', () => {
    let root = withExplorerRule(initial(), navigate(initial(), 'A', 1024));
    expect(root.ui.explorerPath).toBe('A');
    root = { ...root, ui: { ...root.ui, explorerPath: 'A/x' } };
    expect(withExplorerRule(root, navigate(root, 'A', 1024)).ui.explorerPath).toBe('A/x');
    expect(withExplorerRule(root, navigate(root, 'B', 1024)).ui.explorerPath).toBe('B');
  });

  it('opening a protocol and a project sets their ids and views', () => {
    expect(openCSheet(initial(), 's')).toMatchObject({ app: { activeView: 'CSHEET_VIEWER' }, ui: { viewingCSheetId: 's' } });
    expect(openProject(initial(), 'p')).toMatchObject({ app: { activeView: 'PROJECT_VIEWER' }, ui: { viewingProjectId: 'p' } });
  });
});
