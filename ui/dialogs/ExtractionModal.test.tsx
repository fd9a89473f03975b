import { useState } from 'react';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as ai from '../services/aiService';
import { ExtractionModal, type ExtractionModalProps } from './ExtractionModal';

vi.mock('../services/aiService', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/aiService')>()),
  extractFromSource: vi.fn(),
  extractFromFile: vi.fn(),
  classifyTopics: vi.fn(),
  generateCitation: vi.fn(),
}));
const mocked = vi.mocked(ai);

const tree = () => [
  { title: 'Thermo', concepts: [{ name: 'Entropy', description: 'Disorder' }, { name: 'Heat', description: 'Energy' }], parts: [{ name: 'Laws', concepts: [{ name: 'Zeroth' }] }] },
];

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((m?: unknown) => void alerts.push(String(m)));
  mocked.extractFromSource.mockReset().mockResolvedValue(tree());
  mocked.extractFromFile.mockReset().mockResolvedValue(tree());
  mocked.classifyTopics.mockReset().mockResolvedValue(null);
  mocked.generateCitation.mockReset().mockResolvedValue(null);
});

function show(over: Partial<ExtractionModalProps> = {}) {
  const props = { onClose: vi.fn(), onSyncHierarchy: vi.fn(), folders: ['A', 'B', 'A/Physics', 'B/Sets', 'C'], enableAI: true, apiKey: 'k' };
  render(<ExtractionModal {...props} {...over} />);
  return props;
}

const startButton = () => screen.getByRole('button', { name: /Start Extraction|Analyzing/ });
async function extractText(text = 'Some text') {
  fireEvent.change(screen.getByPlaceholderText('Paste content to analyze...'), { target: { value: text } });
  fireEvent.click(startButton());
  await screen.findByTestId('extraction-sandbox');
}
const applyButton = () => screen.getByRole('button', { name: /^Apply Citation & Tags to Selected/ });
const row = (key: string) => document.querySelector<HTMLElement>(`[data-key="${key}"]`)!;
const toggle = (key: string) => fireEvent.click(within(row(key)).getAllByRole('button')[0]);

describe('starting an extraction', () => {
  it('with the engine off shows the disabled alert, even with an empty source, and sends nothing', () => {
    show({ enableAI: false });
    fireEvent.click(startButton());
    expect(alerts).toEqual(["The Advanced AI Engine is currently disabled. Please enable it in 'System Settings' to use AI extraction."]);
    expect(mocked.extractFromSource).not.toHaveBeenCalled();
  });

  it('with a source of blanks does nothing', () => {
    show();
    fireEvent.change(screen.getByPlaceholderText('Paste content to analyze...'), { target: { value: '  \n ' } });
    fireEvent.click(startButton());
    expect(mocked.extractFromSource).not.toHaveBeenCalled();
    expect(alerts).toEqual([]);
  });

  it('pasted text goes out untrimmed', async () => {
    show();
    await extractText(' Some text \n');
    expect(mocked.extractFromSource).toHaveBeenCalledWith(' Some text \n', false, 'k');
  });

  it('an address goes out with isUrl; the text typed in the other mode stays', async () => {
    show();
    fireEvent.change(screen.getByPlaceholderText('Paste content to analyze...'), { target: { value: 'kept' } });
    fireEvent.click(screen.getByRole('button', { name: 'URL' }));
    fireEvent.change(screen.getByPlaceholderText('Enter URL...'), { target: { value: 'https://x.org' } });
    fireEvent.click(screen.getByRole('button', { name: 'Text' }));
    expect(screen.getByPlaceholderText('Paste content to analyze...')).toHaveValue('kept');
    fireEvent.click(screen.getByRole('button', { name: 'URL' }));
    fireEvent.click(startButton());
    await screen.findByTestId('extraction-sandbox');
    expect(mocked.extractFromSource).toHaveBeenCalledWith('https://x.org', true, 'k');
  });

  it.each([
    ['null', null],
    ['the no-key record', { error: 'NO_API_KEY', reason: 'r' }],
    ['an object', { title: 'one section' }],
  ])('an answer that is %s: the failure alert and the source form stays', async (_name, answer) => {
    mocked.extractFromSource.mockResolvedValue(answer);
    show();
    fireEvent.change(screen.getByPlaceholderText('Paste content to analyze...'), { target: { value: 'x' } });
    fireEvent.click(startButton());
    await waitFor(() => expect(alerts).toEqual(['Extraction failed. Please check the source.']));
    expect(startButton()).toHaveTextContent('Start Extraction');
  });

  it('shows every node selected, with the level badges; an empty list gives an empty sandbox and disabled buttons', async () => {
    show();
    await extractText();
    expect(applyButton()).toHaveTextContent('Apply Citation & Tags to Selected (5)');
    expect(screen.getAllByText(/^B - BLOCK LEVEL /).map((b) => b.textContent)).toEqual(['B - BLOCK LEVEL 1', 'B - BLOCK LEVEL 2']);
    expect(screen.getAllByText('A - ATOMIC UNIT')).toHaveLength(3);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    mocked.extractFromSource.mockResolvedValue([]);
    fireEvent.click(startButton());
    await screen.findByTestId('extraction-sandbox');
    expect(applyButton()).toBeDisabled();
    expect(applyButton()).toHaveTextContent('(0)');
    expect(screen.getByRole('button', { name: /Sync to Library/ })).toBeDisabled();
  });

  it('titles, names and descriptions that are objects or lists show as text; non-object entries are skipped', async () => {
    mocked.extractFromSource.mockResolvedValue([{ name: { en: 'Obj' }, concepts: [{ name: ['l'], description: { d: 1 } }, 7, null] }, 'stray', 3]);
    show();
    await extractText();
    expect(screen.getByDisplayValue('{"en":"Obj"}')).toBeInTheDocument();
    expect(screen.getByDisplayValue('["l"]')).toBeInTheDocument();
    expect(screen.getByText('{"d":1}')).toBeInTheDocument();
    expect(document.querySelectorAll('[data-testid="extraction-concept"]')).toHaveLength(1);
    expect(applyButton()).toHaveTextContent('(2)');
  });
});

describe('the tree', () => {
  it('a section toggle deselects its subtree; a concept toggle only itself', async () => {
    show();
    await extractText();
    toggle('r0.s0');
    expect(applyButton()).toHaveTextContent('(3)');
    toggle('r0.c1');
    expect(applyButton()).toHaveTextContent('(2)');
    toggle('r0');
    expect(applyButton()).toHaveTextContent('(0)');
  });

  it('renaming a concept changes its name in the JSON view; the selection stays', async () => {
    show();
    await extractText();
    fireEvent.change(within(row('r0.c0')).getByRole('textbox'), { target: { value: 'Entropy S' } });
    fireEvent.click(screen.getByRole('button', { name: 'JSON' }));
    expect(JSON.parse(screen.getByTestId('extraction-json').textContent!)[0].concepts[0]).toEqual({ name: 'Entropy S', description: 'Disorder' });
    expect(applyButton()).toHaveTextContent('(5)');
  });
});

describe('metadata', () => {
  it('tags "a, b" applied twice give a, b, a, b; the citation becomes the bibliography; both carry over to a new tree', async () => {
    mocked.generateCitation.mockResolvedValueOnce('Doe (2020).').mockResolvedValueOnce(null);
    show();
    await extractText();
    fireEvent.change(screen.getByPlaceholderText('10.1038/... or https://...'), { target: { value: '10.1038/x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generate' }));
    await screen.findByText('Doe (2020).');
    fireEvent.click(screen.getByRole('button', { name: 'Generate' }));
    await waitFor(() => expect(mocked.generateCitation).toHaveBeenCalledTimes(2));
    expect(screen.getByTestId('extraction-citation')).toHaveTextContent('Doe (2020).');
    expect(mocked.generateCitation).toHaveBeenCalledWith('10.1038/x', 'URL', 'APA', 'k');
    // only the first concept
    toggle('r0');
    toggle('r0.c0');
    expect(applyButton()).toHaveTextContent('(1)');
    fireEvent.change(screen.getByPlaceholderText('Tags (comma separated)... e.g. Quantum, Physics'), { target: { value: 'a, b,, ' } });
    fireEvent.click(applyButton());
    fireEvent.click(applyButton());
    expect(alerts).toEqual(['Applied metadata to 1 items.', 'Applied metadata to 1 items.']);
    const chips = () => within(row('r0.c0')).getAllByText(/^(#|📖 )/).map((c) => c.textContent);
    expect(chips()).toEqual(['📖 Doe (2020).', '#a', '#b', '#a', '#b']);

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    mocked.extractFromSource.mockResolvedValue([{ title: 'Other', concepts: [{ name: 'New first' }] }]);
    fireEvent.click(startButton());
    await screen.findByTestId('extraction-sandbox');
    expect(chips()).toEqual(['📖 Doe (2020).', '#a', '#b', '#a', '#b']);
  });
});

describe('sync to the library', () => {
  it('hands the records and the chosen folders over, topics by exact name, then closes', async () => {
    mocked.classifyTopics.mockResolvedValue({ classifications: [{ name: 'Entropy', topic: 'Physics' }] });
    const props = show();
    await extractText();
    fireEvent.change(screen.getByLabelText('Atomics (A) Path:'), { target: { value: 'A/Physics' } });
    expect([...screen.getByLabelText<HTMLSelectElement>('Blocks (B) Path:').options].map((o) => o.value)).toEqual(['B', 'B/Sets']);
    fireEvent.click(screen.getByRole('button', { name: /Sync to Library/ }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(mocked.classifyTopics).toHaveBeenCalledWith(
      [{ name: 'Entropy', description: 'Disorder' }, { name: 'Heat', description: 'Energy' }, { name: 'Zeroth', description: '' }],
      'k',
    );
    const [hierarchy, aFolder, bFolder] = props.onSyncHierarchy.mock.calls[0];
    expect([aFolder, bFolder]).toEqual(['A/Physics', 'B']);
    expect(hierarchy.assets.map((a: { topic: string }) => a.topic)).toEqual(['Physics', 'Thermo', 'Laws']);
    expect(hierarchy.blocks.map((b: { name: string }) => b.name)).toEqual(['Laws', 'Thermo']);
  });

  it('with folders that lack "A" the A select shows "A", where the notes go, and keeps it on offer after another pick', async () => {
    const props = show({ folders: ['A/Physics', 'A/Chem', 'B'] });
    await extractText();
    const select = screen.getByLabelText<HTMLSelectElement>('Atomics (A) Path:');
    const options = () => [...select.options].map((o) => o.value);
    expect(select).toHaveDisplayValue('A');
    expect(options()).toEqual(['A', 'A/Physics', 'A/Chem']);
    fireEvent.change(select, { target: { value: 'A/Chem' } });
    expect(options()).toEqual(['A', 'A/Physics', 'A/Chem']);
    fireEvent.change(select, { target: { value: 'A' } });
    fireEvent.click(screen.getByRole('button', { name: /Sync to Library/ }));
    await waitFor(() => expect(props.onSyncHierarchy).toHaveBeenCalled());
    expect(props.onSyncHierarchy.mock.calls[0].slice(1)).toEqual(['A', 'B']);
  });

  it('a failed classification is logged and the sync goes on with the section titles', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    mocked.classifyTopics.mockRejectedValue(new Error('down'));
    const props = show();
    await extractText();
    fireEvent.click(screen.getByRole('button', { name: /Sync to Library/ }));
    await waitFor(() => expect(props.onSyncHierarchy).toHaveBeenCalled());
    expect(error).toHaveBeenCalledWith('Classification failed', expect.any(Error));
    expect(props.onSyncHierarchy.mock.calls[0][0].assets[0].topic).toBe('Thermo');
  });
});

/** Like the root: closing removes the dialog, and "Reopen" mounts a fresh one. */
function showInRoot(onSyncHierarchy = vi.fn()) {
  function Root() {
    const [open, setOpen] = useState(true);
    return open ? (
      <ExtractionModal onClose={() => setOpen(false)} onSyncHierarchy={onSyncHierarchy} folders={['A', 'B']} enableAI apiKey="k" />
    ) : (
      <button type="button" onClick={() => setOpen(true)}>
        Reopen
      </button>
    );
  }
  render(<Root />);
  return onSyncHierarchy;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

describe('closing', () => {
  it('a sync whose dialog was closed still hands its records over, and leaves the dialog opened after it open', async () => {
    const classification = deferred<ai.TopicClassification | null>();
    mocked.classifyTopics.mockReturnValue(classification.promise);
    const onSync = showInRoot();
    await extractText();
    fireEvent.click(screen.getByRole('button', { name: /Sync to Library/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.click(screen.getByRole('button', { name: 'Reopen' }));
    fireEvent.change(screen.getByPlaceholderText('Paste content to analyze...'), { target: { value: 'typed in the new dialog' } });
    await act(async () => classification.resolve({ classifications: [{ name: 'Entropy', topic: 'Physics' }] }));
    expect(onSync).toHaveBeenCalledTimes(1);
    expect(onSync.mock.calls[0][0].assets.map((a: { topic: string }) => a.topic)).toEqual(['Physics', 'Thermo', 'Laws']);
    expect(screen.getByPlaceholderText('Paste content to analyze...')).toHaveValue('typed in the new dialog');
  });

  it('a failed extraction that answers after its dialog was closed alerts nothing', async () => {
    const extraction = deferred<unknown>();
    mocked.extractFromSource.mockReturnValue(extraction.promise);
    showInRoot();
    fireEvent.change(screen.getByPlaceholderText('Paste content to analyze...'), { target: { value: 'x' } });
    fireEvent.click(startButton());
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await act(async () => extraction.resolve(null));
    expect(alerts).toEqual([]);
  });

  it('the backdrop closes only when the press also started on it', async () => {
    const props = show();
    await extractText();
    const backdrop = screen.getByTestId('extraction-backdrop');
    fireEvent.mouseDown(screen.getByRole('dialog'));
    fireEvent.click(backdrop);
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

describe('files', () => {
  const reads: { file: File; finish: () => void }[] = [];
  class StepReader {
    result: string | null = null;
    onload: (() => void) | null = null;
    readAsDataURL(file: File) {
      reads.push({
        file,
        finish: () => {
          this.result = `data:${file.type};base64,${btoa(file.name)}`;
          this.onload?.();
        },
      });
    }
  }
  beforeEach(() => {
    reads.length = 0;
    vi.stubGlobal('FileReader', StepReader);
    return () => vi.unstubAllGlobals();
  });

  const pick = (file: File) => fireEvent.change(screen.getByTestId('extraction-file-input'), { target: { files: [file] } });

  it('only the last pick\'s data is sent; a late read of an earlier file is dropped; scanned mode goes along', async () => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'File' }));
    expect(screen.getByText('Click to Upload File')).toBeInTheDocument();
    expect(screen.getByText('Supports PDF, MP3, MP4, TXT, MD')).toBeInTheDocument();
    expect(screen.getByTestId('extraction-file-input')).toHaveAttribute('accept', '.pdf,.txt,.md,.csv,.mp3,.mp4,.wav,.m4a,.png,.jpg,.jpeg');
    expect(startButton()).toBeDisabled();
    pick(new File(['1'], 'first.pdf', { type: 'application/pdf' }));
    pick(new File(['2'], 'second.png', { type: 'image/png' }));
    expect(screen.getByText('second.png')).toBeInTheDocument();
    expect(screen.getByText('Ready to Extract')).toBeInTheDocument();
    // not read yet: a start sends nothing and leaves the button enabled
    fireEvent.click(startButton());
    expect(mocked.extractFromFile).not.toHaveBeenCalled();
    expect(startButton()).toBeEnabled();
    act(() => reads[1].finish());
    act(() => reads[0].finish());
    fireEvent.click(screen.getByLabelText(/Scanned Document Mode \(Force OCR\)/));
    fireEvent.click(startButton());
    await screen.findByTestId('extraction-sandbox');
    expect(mocked.extractFromFile).toHaveBeenCalledWith(btoa('second.png'), 'image/png', true, 'k');
  });

  const sized = (bytes: number) => {
    const file = new File(['x'], 'clip.mp4', { type: 'video/mp4' });
    Object.defineProperty(file, 'size', { value: bytes });
    return file;
  };

  // The largest file whose request, scanned block included, stays within the limit.
  const largest = Math.floor((ai.MAX_REQUEST_BYTES - ai.fileRequestBytes(0, 'video/mp4', true)) / 4) * 3;

  it.each([
    ['15.8 MB, whose base64 is over the request limit', 15_800_000],
    ['one byte more than fits with the scanned mode on', largest + 1],
    ['just over 20 MiB', 20 * 1024 * 1024 + 1],
  ])('a file of %s is refused unread with its alert, and nothing is sent', (_name, bytes) => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'File' }));
    pick(sized(bytes));
    expect(alerts).toEqual(['This file is too large to send (over 15 MB).']);
    expect(reads).toHaveLength(0);
    expect(screen.getByText('Click to Upload File')).toBeInTheDocument();
    expect(startButton()).toBeDisabled();
  });

  it.each([
    ['15 MB', 15_000_000],
    ['the largest that fits with the scanned mode on', largest],
  ])('a file of %s is read', (_name, bytes) => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'File' }));
    pick(sized(bytes));
    expect(alerts).toEqual([]);
    expect(reads).toHaveLength(1);
    expect(screen.getByText('clip.mp4')).toBeInTheDocument();
  });
});
