import { useState, type ReactNode } from 'react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Note } from '../model';
import { note } from '../app/testFixtures.testutil';
import type { KnowledgeAuditorProps } from './projectAuditor';
import { ProjectViewer } from './ProjectViewer';
import { MASTERY_BUCKETS } from './masteryBuckets';
import { PIE_COLORS } from './ProjectTopicPie';
import { stubIntersectionObserver } from './intersectionStub.testutil';
import { CONCEPT_DRAG_TYPE } from './conceptDrag';
import { fakeTransfer } from './dragTransfer.testutil';
import { typeSearch } from './searchField.testutil';
import { SOURCE_BATCH } from './ProjectViewer';
import { OUTGOING_BOX, OUTGOING_PAUSE_MS } from './useOutgoingLists';

const map = (...notes: Note[]) => Object.fromEntries(notes.map((n) => [n.id, n]));
const atoms = [
  note('a1', { name: 'Photon', description: 'A quantum of light', topic: 'Physics' }),
  note('a2', { name: 'Electron', topic: 'Physics' }),
  note('a3', { name: 'Atom', topic: 'Chemistry' }),
  note('a4', { name: 'Neutron', topic: 'Physics' }),
  note('a5', { name: 'Proton', topic: 'Physics' }),
];
const baseProject = note('p', { name: 'Quantum', component: 'D', path: 'D', linkedNoteIds: atoms.map((a) => a.id), assignments: {} });

/** The workspace under a root that stores each update, as the App does. */
function Workspace({ initial, notes, onUpdate, onRename, auditor }: {
  initial: Note;
  notes: Note[];
  onUpdate?: (p: Note) => void;
  onRename?: (id: string, name: string) => void;
  auditor?: (p: KnowledgeAuditorProps) => ReactNode;
}) {
  const [project, setProject] = useState(initial);
  return (
    <ProjectViewer
      project={project}
      allNotes={map(...notes, project)}
      onBack={() => {}}
      onUpdateProject={(p) => {
        onUpdate?.(p);
        setProject(p);
      }}
      onRenameNote={onRename}
      enableAI
      apiKey="k"
      auditor={auditor ?? (() => null)}
    />
  );
}

/** The source cards on screen, in order: the cards of a box that an earlier search hid are not. */
const shownSource = () => [...screen.getByTestId('source-list').querySelectorAll<HTMLElement>('[data-note-id]')].filter((c) => !c.closest('[data-outgoing]'));
function sourceCard(name: string) {
  const found = shownSource().filter((c) => within(c).queryByText(name));
  expect(found).toHaveLength(1);
  return found[0];
}
const searchAtomics = (text: string) => typeSearch(screen.getByPlaceholderText('Search atomics...'), text);
const bucket = (id: string) => document.querySelector(`[data-bucket="${id}"]`) as HTMLElement;
const bucketCard = (id: string, name: string) => within(bucket(id)).getByText(name).closest('[data-note-id]')! as HTMLElement;
/** A drag from a card to a target, one transfer through all its events as in a browser; gives the transfer. */
function drag(card: HTMLElement, target: HTMLElement) {
  const dataTransfer = fakeTransfer();
  fireEvent.dragStart(card, { dataTransfer });
  fireEvent.dragOver(target, { dataTransfer });
  fireEvent.drop(target, { dataTransfer });
  fireEvent.dragEnd(card, { dataTransfer });
  return dataTransfer;
}

describe('project workspace', () => {
  it('lists only the existing A notes, sorted by name', () => {
    render(<Workspace initial={{ ...baseProject, linkedNoteIds: ['a1', 'b', 'gone', 'a3'] }} notes={[...atoms, note('b', { component: 'B', name: 'Block' })]} />);
    const cards = shownSource().map((c) => c.textContent);
    expect(cards).toEqual(['Atom', 'Photon']);
  });

  it('a drop on "Practiced" adds one entry; the source card greys yet stays draggable; the bucket shows it and its button', () => {
    const onUpdate = vi.fn();
    render(<Workspace initial={baseProject} notes={atoms} onUpdate={onUpdate} />);
    expect(within(bucket('practiced')).queryByText('Practice with AI')).toBeNull();
    drag(sourceCard('Photon'), bucket('practiced'));
    expect(onUpdate).toHaveBeenCalledTimes(1);
    expect(onUpdate.mock.calls[0][0].assignments).toEqual({ a1: 'practiced' });
    expect(sourceCard('Photon')).toHaveClass('opacity-50');
    expect(sourceCard('Photon')).toHaveAttribute('draggable', 'true');
    expect(bucketCard('practiced', 'Photon')).toBeInTheDocument();
    expect(within(bucket('practiced')).getByText('Practice with AI')).toBeInTheDocument();
  });

  it('moving a card from "Practiced" to "Understood" keeps its place among the entries and empties the first bucket', () => {
    const onUpdate = vi.fn();
    render(<Workspace initial={{ ...baseProject, assignments: { a1: 'practiced', a2: 'memorized' } }} notes={atoms} onUpdate={onUpdate} />);
    drag(bucketCard('practiced', 'Photon'), bucket('understood'));
    expect(Object.entries(onUpdate.mock.calls[0][0].assignments)).toEqual([
      ['a1', 'understood'],
      ['a2', 'memorized'],
    ]);
    expect(within(bucket('practiced')).queryByText('Photon')).toBeNull();
    expect(within(bucket('practiced')).queryByText('Practice with AI')).toBeNull();
    expect(within(bucket('understood')).getByText('Understand with AI')).toBeInTheDocument();
  });

  it('a drag that ends outside every bucket changes nothing and clears the highlight; the hover card shows again', () => {
    const onUpdate = vi.fn();
    render(<Workspace initial={baseProject} notes={atoms} onUpdate={onUpdate} />);
    const card = sourceCard('Photon');
    fireEvent.mouseEnter(card, { clientX: 10, clientY: 10 });
    expect(screen.getByTestId('hover-card')).toHaveTextContent('A quantum of light');
    fireEvent.dragStart(card, { dataTransfer: fakeTransfer() });
    expect(bucket('memorized')).toHaveClass('border-indigo-400');
    expect(screen.queryByTestId('hover-card')).toBeNull();
    fireEvent.dragEnd(card);
    expect(bucket('memorized')).not.toHaveClass('border-indigo-400');
    // the drag ended wherever the pointer let go: the card shows again once the pointer is over a card
    fireEvent.mouseMove(card, { clientX: 12, clientY: 12 });
    expect(screen.getByTestId('hover-card')).toBeInTheDocument();
    // and a later drop with nothing dragged (a file from the desktop) changes nothing
    fireEvent.drop(bucket('memorized'));
    expect(onUpdate).not.toHaveBeenCalled();
  });

  it.each([
    ['with a card dragged', true],
    ['with nothing dragged', false],
  ])('a drop on a bucket %s always cancels the browser default', (_, withCard) => {
    render(<Workspace initial={baseProject} notes={atoms} />);
    const dataTransfer = fakeTransfer();
    if (withCard) fireEvent.dragStart(sourceCard('Photon'), { dataTransfer });
    const over = fireEvent.dragOver(bucket('understood'), { dataTransfer });
    const dropped = fireEvent.drop(bucket('understood'), { dataTransfer });
    expect([over, dropped]).toEqual([false, false]);
  });

  it('a card carries its note id under the workspace\'s own type and never as "text/plain", from the list and from a column', () => {
    render(<Workspace initial={{ ...baseProject, assignments: { a2: 'memorized' } }} notes={atoms} />);
    for (const [card, id] of [
      [sourceCard('Photon'), 'a1'],
      [bucketCard('memorized', 'Electron'), 'a2'],
    ] as const) {
      const dataTransfer = fakeTransfer();
      fireEvent.dragStart(card, { dataTransfer });
      expect(dataTransfer.data).toEqual({ [CONCEPT_DRAG_TYPE]: id });
      expect(dataTransfer.effectAllowed).toBe('move');
      fireEvent.dragEnd(card, { dataTransfer });
    }
  });

  it.each([
    ['a card of the workspace', { [CONCEPT_DRAG_TYPE]: 'a1' }, { a1: 'practiced' }],
    ['a note dragged as "text/plain"', { 'text/plain': 'a1' }, null],
    ['a file from the desktop', { Files: '' }, null],
    ['a card naming no note', { [CONCEPT_DRAG_TYPE]: 'gone' }, null],
  ])('a column given %s stores %o', (_, data, stored) => {
    const onUpdate = vi.fn();
    render(<Workspace initial={baseProject} notes={atoms} onUpdate={onUpdate} />);
    const dataTransfer = fakeTransfer({ ...data });
    fireEvent.dragOver(bucket('practiced'), { dataTransfer });
    fireEvent.drop(bucket('practiced'), { dataTransfer });
    expect(onUpdate.mock.calls.map(([p]) => p.assignments)).toEqual(stored ? [stored] : []);
  });

  it('the source panel takes no drop', () => {
    render(<Workspace initial={{ ...baseProject, assignments: { a1: 'memorized' } }} notes={atoms} />);
    const dataTransfer = fakeTransfer();
    fireEvent.dragStart(bucketCard('memorized', 'Photon'), { dataTransfer });
    expect(fireEvent.dragOver(screen.getByTestId('source-panel'), { dataTransfer })).toBe(true);
  });

  it('the remove button takes the note out of its bucket', () => {
    const onUpdate = vi.fn();
    render(<Workspace initial={{ ...baseProject, assignments: { a1: 'memorized', a2: 'memorized' } }} notes={atoms} onUpdate={onUpdate} />);
    fireEvent.click(within(bucketCard('memorized', 'Photon')).getByRole('button', { name: 'Remove from bucket' }));
    expect(onUpdate.mock.calls[0][0].assignments).toEqual({ a2: 'memorized' });
    expect(within(bucket('memorized')).queryByText('Photon')).toBeNull();
  });

  it('a note assigned and then filtered out by the search, or archived, still shows in its bucket', async () => {
    const archived = { ...atoms[2], component: 'E' as const };
    render(<Workspace initial={{ ...baseProject, assignments: { a1: 'memorized', a3: 'understood' } }} notes={[...atoms.filter((a) => a.id !== 'a3'), archived]} />);
    await searchAtomics('tron');
    expect(shownSource().map((c) => c.textContent)).toEqual(['Electron', 'Neutron']);
    expect(bucketCard('memorized', 'Photon')).toBeInTheDocument();
    expect(bucketCard('understood', 'Atom')).toBeInTheDocument();
  });
});

describe('a search typed in the workspace', () => {
  const pause = () => act(() => new Promise((done) => setTimeout(done, OUTGOING_PAUSE_MS + 50)));

  it('takes no element out of the page while it changes: the cards that go are hidden where they are, and go once the search is still', async () => {
    render(<Workspace initial={baseProject} notes={atoms} />);
    const photon = sourceCard('Photon');
    const sentinel = screen.getByTestId('more-atomics');
    await searchAtomics('tron');
    expect(shownSource().map((c) => c.textContent)).toEqual(['Electron', 'Neutron']);
    const hidden = photon.closest<HTMLElement>('[data-outgoing]');
    expect(photon.isConnected && hidden !== null).toBe(true);
    expect(hidden).toHaveAttribute('aria-hidden', 'true');
    // Hidden by classes of its own, its display as it was.
    expect(hidden!.className.split(' ')).toEqual(expect.arrayContaining(['flex', 'flex-col', ...OUTGOING_BOX.split(' ')]));
    expect(screen.getByTestId('more-atomics')).toBe(sentinel);
    await pause();
    expect(photon.isConnected).toBe(false);
    expect(screen.getByTestId('source-list').querySelector('[data-outgoing]')).toBeNull();
  });

  it('a search whose list holds every card shown draws it around the same cards', async () => {
    render(<Workspace initial={baseProject} notes={atoms} />);
    await searchAtomics('tron');
    await pause();
    const electron = sourceCard('Electron');
    await searchAtomics('');
    expect(shownSource().map((c) => c.textContent)).toEqual(['Atom', 'Electron', 'Neutron', 'Photon', 'Proton']);
    expect(sourceCard('Electron')).toBe(electron);
    expect(screen.getByTestId('source-list').querySelector('[data-outgoing]')).toBeNull();
  });
});

describe('launching the audit', () => {
  it.each<[string, string, string[], number]>([
    ['a search that matches nothing disables the test', 'xyz', [], 0],
    ['a search that matches two of five tests those two', 'tron', ['Electron', 'Neutron'], 2],
  ])('%s', async (_, search, tested, count) => {
    const auditor = vi.fn((_p: KnowledgeAuditorProps) => null);
    render(<Workspace initial={baseProject} notes={atoms} auditor={auditor} />);
    await searchAtomics(search);
    const button = screen.getByRole('button', { name: 'Test Intelligence' });
    if (count === 0) return expect(button).toBeDisabled();
    fireEvent.click(button);
    const props = auditor.mock.calls.at(-1)![0];
    expect(props).toMatchObject({ mode: 'test', projectName: 'Quantum', enableAI: true, apiKey: 'k', metadata: { atomicCount: count, notableField: 'Physics' } });
    expect(props.notes.map((n) => n.name)).toEqual(tested);
  });

  it("a bucket's button audits that bucket's notes with the same metadata; closing clears the mode", () => {
    const auditor = vi.fn((_p: KnowledgeAuditorProps) => <div data-testid="auditor" />);
    render(<Workspace initial={{ ...baseProject, assignments: { a3: 'understood', a1: 'understood', gone: 'understood' } }} notes={atoms} auditor={auditor} />);
    fireEvent.click(within(bucket('understood')).getByText('Understand with AI'));
    expect(screen.getByTestId('auditor')).toBeInTheDocument();
    const props = auditor.mock.calls.at(-1)![0];
    expect(props.mode).toBe('understood');
    expect(props.notes.map((n) => n.id)).toEqual(['a3', 'a1']);
    expect(props.metadata).toEqual({ atomicCount: 5, notableField: 'Physics' });
    const before = auditor.mock.calls.length;
    act(() => props.onClose());
    expect(screen.queryByTestId('auditor')).toBeNull();
    fireEvent.mouseEnter(sourceCard('Atom'));
    expect(auditor.mock.calls.length).toBe(before);
  });
});

describe('subject map', () => {
  it('"Intelligence" shows the map and reads "Close Stats"; Physics ×3 and General ×1 draw indigo from twelve', () => {
    const notes = [note('x1', { name: 'x1', topic: 'Physics' }), note('x2', { name: 'x2', topic: 'Physics' }), note('x3', { name: 'x3', topic: 'Physics' }), note('x4', { name: 'x4', topic: '' })];
    render(<Workspace initial={{ ...baseProject, linkedNoteIds: notes.map((n) => n.id) }} notes={notes} />);
    expect(screen.queryByTestId('subject-map')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Intelligence' }));
    expect(screen.getByRole('button', { name: 'Close Stats' })).toBeInTheDocument();
    const slices = screen.getByTestId('topic-pie').querySelectorAll('path');
    expect([...slices].map((s) => [s.getAttribute('fill'), s.querySelector('title')!.textContent])).toEqual([
      [PIE_COLORS[0], 'Physics: 3 items'],
      [PIE_COLORS[1], 'General: 1 items'],
    ]);
    expect(slices[0].getAttribute('d')).toContain(' 0 1 1 ');
  });

  it('a single topic is one full disc; no source atomics leave the box with its title only', () => {
    const { unmount } = render(<Workspace initial={{ ...baseProject, linkedNoteIds: ['a1', 'a2'] }} notes={atoms} />);
    fireEvent.click(screen.getByRole('button', { name: 'Intelligence' }));
    expect(screen.getByTestId('topic-pie').querySelectorAll('path')).toHaveLength(0);
    expect(screen.getByTestId('topic-pie').querySelector('circle')).toHaveAttribute('r', '80');
    unmount();
    render(<Workspace initial={{ ...baseProject, linkedNoteIds: [] }} notes={atoms} />);
    fireEvent.click(screen.getByRole('button', { name: 'Intelligence' }));
    expect(screen.getByTestId('subject-map').textContent).toBe('Subject Map');
  });
});

describe('hover card', () => {
  it('near the lower right corner opens above and to the left; the fallback text shows for no description', () => {
    render(<Workspace initial={{ ...baseProject, assignments: { a2: 'memorized' } }} notes={atoms} />);
    fireEvent.mouseEnter(bucketCard('memorized', 'Electron'), { clientX: window.innerWidth - 10, clientY: window.innerHeight - 10 });
    const card = screen.getByTestId('hover-card');
    expect(card.style.left).toBe(`${window.innerWidth - 10 - 288 - 20}px`);
    expect(card.style.top).toBe(`${window.innerHeight - 10 - 200 - 20}px`);
    expect(card).toHaveTextContent('Note Content');
    expect(card).toHaveTextContent('No detailed description available.');
    expect(card.querySelector('p')).toHaveClass('text-emerald-400');
    fireEvent.mouseLeave(bucketCard('memorized', 'Electron'));
    expect(screen.queryByTestId('hover-card')).toBeNull();
  });

  /** The pointer going on over the column where the card was: a removed card gets no leave, only its column sees the pointer. */
  const overColumn = (id: string) => {
    fireEvent.mouseOver(bucket(id), { clientX: 300, clientY: 300 });
    fireEvent.mouseMove(bucket(id), { clientX: 310, clientY: 310 });
  };

  it.each<[string, () => void, string]>([
    ['removed with ×', () => fireEvent.click(within(bucketCard('memorized', 'Photon')).getByRole('button', { name: 'Remove from bucket' })), 'memorized'],
    ['dragged onto another column', () => drag(bucketCard('memorized', 'Photon'), bucket('understood')), 'understood'],
    [
      'renamed in place',
      () => {
        fireEvent.doubleClick(within(bucketCard('memorized', 'Photon')).getByTitle('Double click to rename'));
        fireEvent.change(screen.getByRole('textbox', { name: 'New name' }), { target: { value: 'Light quantum' } });
        fireEvent.keyDown(screen.getByRole('textbox', { name: 'New name' }), { key: 'Enter' });
      },
      'memorized',
    ],
  ])('a bucket card %s takes the hover card away once the pointer is over no card', (_, change, column) => {
    render(<Workspace initial={{ ...baseProject, assignments: { a1: 'memorized' } }} notes={atoms} onRename={() => {}} />);
    fireEvent.mouseEnter(bucketCard('memorized', 'Photon'), { clientX: 200, clientY: 200 });
    expect(screen.getByTestId('hover-card')).toHaveTextContent('A quantum of light');
    change();
    overColumn(column);
    expect(screen.queryByTestId('hover-card')).toBeNull();
    // and it comes back over a card
    fireEvent.mouseOver(sourceCard('Electron'), { clientX: 50, clientY: 50 });
    expect(screen.getByTestId('hover-card')).toHaveTextContent('Electron');
  });

  it('a card removed under a pointer that does not move takes the hover card with it', () => {
    render(<Workspace initial={{ ...baseProject, assignments: { a1: 'memorized' } }} notes={atoms} />);
    fireEvent.mouseEnter(bucketCard('memorized', 'Photon'), { clientX: 200, clientY: 200 });
    fireEvent.click(within(bucketCard('memorized', 'Photon')).getByRole('button', { name: 'Remove from bucket' }));
    expect(screen.queryByTestId('hover-card')).toBeNull();
  });

  it.each([
    ['"Test Intelligence"', () => screen.getByRole('button', { name: 'Test Intelligence' })],
    ['"Memorize with AI"', () => within(bucket('memorized')).getByRole('button', { name: 'Memorize with AI' })],
  ])('no hover card shows while the assessment that %s opens is shown, whatever the pointer crosses', (_, button) => {
    render(<Workspace initial={{ ...baseProject, assignments: { a1: 'memorized' } }} notes={atoms} auditor={() => <div data-testid="auditor" />} />);
    fireEvent.mouseEnter(sourceCard('Electron'), { clientX: 50, clientY: 50 });
    fireEvent.click(button());
    expect(screen.getByTestId('auditor')).toBeInTheDocument();
    expect(screen.queryByTestId('hover-card')).toBeNull();
    fireEvent.mouseOver(bucketCard('memorized', 'Photon'), { clientX: 200, clientY: 200 });
    fireEvent.mouseMove(bucketCard('memorized', 'Photon'), { clientX: 210, clientY: 210 });
    expect(screen.queryByTestId('hover-card')).toBeNull();
  });
});

describe('rename in place', () => {
  it.each([
    ['  Photon particle  ', 'Enter', [['a1', 'Photon particle']], false],
    ['   ', 'Enter', [], true],
    ['Other', 'Escape', [], false],
  ])('%j then %s renames %j; form open afterwards: %s', (typed, key, calls, open) => {
    const onRename = vi.fn();
    render(<Workspace initial={baseProject} notes={atoms} onRename={onRename} />);
    fireEvent.doubleClick(within(sourceCard('Photon')).getByTitle('Double click to rename'));
    const field = screen.getByRole('textbox', { name: 'New name' });
    expect(field).toHaveValue('Photon');
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key });
    expect(onRename.mock.calls).toEqual(calls);
    expect(screen.queryByRole('textbox', { name: 'New name' }) !== null).toBe(open);
  });

  it('a note both listed and in a bucket is renamed on the card clicked only, a bucket card by its confirm button', () => {
    const onRename = vi.fn();
    render(<Workspace initial={{ ...baseProject, assignments: { a1: 'practiced' } }} notes={atoms} onRename={onRename} />);
    fireEvent.doubleClick(within(bucketCard('practiced', 'Photon')).getByTitle('Double click to rename'));
    expect(screen.getAllByRole('textbox', { name: 'New name' })).toHaveLength(1);
    expect(within(bucket('practiced')).getByRole('textbox', { name: 'New name' })).toHaveFocus();
    fireEvent.change(screen.getByRole('textbox', { name: 'New name' }), { target: { value: 'Light quantum' } });
    fireEvent.click(screen.getByRole('button', { name: 'Confirm rename' }));
    expect(onRename.mock.calls).toEqual([['a1', 'Light quantum']]);
  });

  it('without onRenameNote a double click does nothing', () => {
    render(<Workspace initial={baseProject} notes={atoms} />);
    fireEvent.doubleClick(within(sourceCard('Photon')).getByTitle('Double click to rename'));
    expect(screen.queryByRole('textbox', { name: 'New name' })).toBeNull();
  });

  it('the buckets hold the three levels in order with their captions', () => {
    expect(MASTERY_BUCKETS.map((b) => [b.id, b.label, b.sub, b.aiBtn])).toEqual([
      ['memorized', 'Memorized', 'Data & Evidence', 'Memorize with AI'],
      ['practiced', 'Practiced', 'Behavior', 'Practice with AI'],
      ['understood', 'Understood', 'Known & Concept', 'Understand with AI'],
    ]);
  });
});

describe('a long source list', () => {
  it('mounts the cards in batches; a new search starts again at one batch', async () => {
    const notify = stubIntersectionObserver();
    try {
      const total = SOURCE_BATCH * 2 - 1;
      const many = Array.from({ length: total }, (_, i) => note(`n${String(i).padStart(3, '0')}`));
      render(<Workspace initial={{ ...baseProject, linkedNoteIds: many.map((n) => n.id) }} notes={many} />);
      const cards = () => shownSource().length;
      expect(cards()).toBe(SOURCE_BATCH);
      act(() => notify(true));
      expect(cards()).toBe(total);
      await searchAtomics('n');
      expect(cards()).toBe(SOURCE_BATCH);
      // the test still gets the whole list, mounted or not
      expect(screen.getByRole('button', { name: 'Test Intelligence' })).toBeEnabled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('mounts no further batch while the end of a list stretched beyond the window lies far below it; scrolling the page brings it near', () => {
    const notify = stubIntersectionObserver();
    let sentinelTop = 5000;
    const box = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this.dataset.testid === 'more-atomics' ? sentinelTop : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    try {
      const many = Array.from({ length: SOURCE_BATCH * 3 }, (_, i) => note(`n${String(i).padStart(3, '0')}`));
      render(<Workspace initial={{ ...baseProject, linkedNoteIds: many.map((n) => n.id) }} notes={many} />);
      const cards = () => shownSource().length;
      // the list's own box holds the sentinel, but the window ends 4,000 px above it
      act(() => notify(true));
      expect(cards()).toBe(SOURCE_BATCH);
      sentinelTop = window.innerHeight + 100;
      act(() => {
        document.body.dispatchEvent(new Event('scroll'));
      });
      expect(cards()).toBe(SOURCE_BATCH * 2);
    } finally {
      box.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});
