import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CSheet, MediaResource, Note } from '../model';
import { installFakeHostBridge, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import { CSheetViewer } from './CSheetViewer';
import { doublingLevels, treeNote } from './treeFixtures.testutil';
import { LOAD_ERROR_MESSAGE, type ViewerHost } from './useLocalPreview';
import { stubIntersectionObserver } from './intersectionStub.testutil';

const sheet = (extra: Partial<CSheet> = {}): CSheet => ({
  id: 'c1',
  name: 'Learn optics',
  path: 'C/Sheets/2025-01-01',
  intent: { statement: 'See clearly', mission: 'M', vision: 'V', questions: [{ question: 'Why?', answer: '' }] },
  blocks: [],
  media: [],
  delivery: { name: 'Optics project' },
  ...extra,
});

const media = (type: MediaResource['type'], path: string, name = `${type} item`): MediaResource => ({ id: `${type}-${path}`, type, path, name });

/** A host whose reads wait until the test settles them; with `inHost` false, a plain browser's stand-ins. */
function pendingHost(inHost = true) {
  const reads: { path: string; resolve: (b: Uint8Array) => void; reject: (e: unknown) => void }[] = [];
  let n = 0;
  const host: ViewerHost & { created: Blob[]; revoked: string[]; opened: string[]; tabs: string[] } = {
    created: [],
    revoked: [],
    opened: [],
    tabs: [],
    isActive: () => inHost,
    openTab: (address) => host.tabs.push(address),
    readBytes: (path) => new Promise((resolve, reject) => reads.push({ path, resolve, reject })),
    open: async (path) => {
      host.opened.push(path);
    },
    createObjectURL: (blob) => {
      host.created.push(blob);
      return `blob:test/${++n}`;
    },
    revokeObjectURL: (url) => host.revoked.push(url),
  };
  return { host, reads };
}

const choose = (name: string) => fireEvent.click(within(screen.getByTestId('media-card')).getByText(name));
const body = () => screen.getByTestId('preview-body');

describe('protocol page', () => {
  it('a protocol with no blocks shows the pill with 0 and "No Blocks Connected"', () => {
    render(<CSheetViewer csheet={sheet()} allNotes={[]} onBack={() => {}} />);
    expect(screen.getByTestId('root-count')).toHaveTextContent('0 Root Blocks');
    expect(screen.getByText('No Blocks Connected')).toBeInTheDocument();
  });

  it('a deleted root counts among the root blocks but shows no card', () => {
    render(<CSheetViewer csheet={sheet({ blocks: ['gone', 'b'] })} allNotes={[treeNote('b', { name: 'Lenses' })]} onBack={() => {}} />);
    expect(screen.getByTestId('root-count')).toHaveTextContent('2 Root Blocks');
    expect(screen.getByTestId('block-tree').querySelectorAll('[data-block-id]')).toHaveLength(1);
  });

  it('an empty statement shows two quotation marks; an unanswered question shows "A: ..."; no delivery name shows "Unassigned"', () => {
    render(<CSheetViewer csheet={sheet({ intent: { statement: '', mission: '', vision: '', questions: [{ question: 'Why?', answer: '' }] }, delivery: { name: '' } })} allNotes={[]} onBack={() => {}} />);
    expect(screen.getByTestId('statement').textContent).toBe('""');
    expect(screen.getByTestId('why')).toHaveTextContent('Q: Why?A: ...');
    expect(screen.getByTestId('delivery-card')).toHaveTextContent('Unassigned');
  });

  it('a vault-imported protocol without media, delivery or blocks renders as empty', () => {
    const bare = { id: 'c', name: 'From vault', path: 'C', intent: { statement: 'x' } } as unknown as CSheet;
    render(<CSheetViewer csheet={bare} allNotes={[]} onBack={() => {}} />);
    expect(screen.getByText('From vault')).toBeInTheDocument();
    expect(screen.getByTestId('delivery-card')).toHaveTextContent('Unassigned');
    expect(screen.queryByTestId('media-card')).toBeNull();
    expect(screen.getByTestId('root-count')).toHaveTextContent('0 Root Blocks');
  });

  it('the back button calls onBack', () => {
    const onBack = vi.fn();
    render(<CSheetViewer csheet={sheet()} allNotes={[]} onBack={onBack} />);
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(onBack).toHaveBeenCalledWith();
  });

  it('a concept that two blocks list shows its details at both rows while either is pointed at', () => {
    const notes = [
      treeNote('r1', { subBlockIds: [], assetIds: ['a'] }),
      treeNote('r2', { assetIds: ['a'] }),
      treeNote('a', { component: 'A', name: 'Photon', description: '', tags: ['light', 'qm'] }),
    ];
    render(<CSheetViewer csheet={sheet({ blocks: ['r1', 'r2'] })} allNotes={notes} onBack={() => {}} />);
    const rows = document.querySelectorAll('[data-asset-id="a"]');
    expect(rows).toHaveLength(2);
    expect(screen.queryByTestId('asset-details')).toBeNull();
    fireEvent.mouseEnter(rows[1]);
    const details = screen.getAllByTestId('asset-details');
    expect(details).toHaveLength(2);
    expect(details[0]).toHaveTextContent('Asset DetailsPhotonNo detailed description available.#light#qm');
    fireEvent.mouseLeave(rows[1]);
    expect(screen.queryByTestId('asset-details')).toBeNull();
  });
});

describe('preview of local media', () => {
  let fake: FakeHostBridge | undefined;
  afterEach(() => fake?.uninstall());

  it('reads through the host command with the path as stored and shows the picture at its object address', async () => {
    fake = installFakeHostBridge({ fileReadBytes: () => new Uint8Array([137, 80, 78, 71]) });
    const createObjectURL = vi.fn(() => 'blob:fake/1');
    const revokeObjectURL = vi.fn();
    Object.assign(URL, { createObjectURL, revokeObjectURL });
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const resource = media('image', 'C:\\pics\\cat.JPG', 'Cat');
    render(<CSheetViewer csheet={sheet({ media: [resource] })} allNotes={[]} onBack={() => {}} />);
    choose('Cat');
    expect(log).toHaveBeenCalledWith('Opening preview for:', resource);
    expect(screen.getByText('Loading file content...')).toBeInTheDocument();
    const img = await screen.findByRole('img', { name: 'Cat' });
    expect(img).toHaveAttribute('src', 'blob:fake/1');
    expect(fake.callsOf('fileReadBytes')).toEqual([{ command: 'fileReadBytes', args: { path: 'C:\\pics\\cat.JPG' }, headers: undefined }]);
    const blob = (createObjectURL.mock.calls[0] as unknown as [Blob])[0];
    expect(blob.type).toBe('image/png');
    expect(blob.size).toBe(4);
    expect(screen.getByTestId('preview-path')).toHaveTextContent('C:/pics/cat.JPG');
    fireEvent.click(screen.getByRole('button', { name: 'Close preview' }));
    expect(revokeObjectURL).toHaveBeenCalledWith('blob:fake/1');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a read that fails shows the load error and nothing else, and logs the error', async () => {
    fake = installFakeHostBridge({
      fileReadBytes: () => {
        throw 'forbidden path: /etc/shadow';
      },
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<CSheetViewer csheet={sheet({ media: [media('video', '/etc/shadow', 'Secret')] })} allNotes={[]} onBack={() => {}} />);
    choose('Secret');
    await screen.findByText(LOAD_ERROR_MESSAGE);
    expect(body().textContent).toBe(LOAD_ERROR_MESSAGE);
    expect(error).toHaveBeenCalledWith('Failed to load local file:', 'forbidden path: /etc/shadow');
  });

  it('outside the host a local file shows the load error', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<CSheetViewer csheet={sheet({ media: [media('pdf', '/home/u/book.pdf', 'Book')] })} allNotes={[]} onBack={() => {}} />);
    choose('Book');
    await screen.findByText(LOAD_ERROR_MESSAGE);
  });

  it('a read that finishes after its preview closed is dropped and changes the open preview in nothing', async () => {
    const { host, reads } = pendingHost();
    render(
      <CSheetViewer
        csheet={sheet({ media: [media('video', '/v/first.mp4', 'First'), media('audio', '/a/second.wav', 'Second')] })}
        allNotes={[]}
        onBack={() => {}}
        host={host}
      />,
    );
    choose('First');
    fireEvent.click(screen.getByRole('button', { name: 'Close preview' }));
    choose('Second');
    await act(async () => reads[0].reject(new Error('late failure')));
    await act(async () => reads[0].resolve(new Uint8Array([1])));
    expect(screen.getByText('Loading file content...')).toBeInTheDocument();
    expect(host.created).toHaveLength(0);
    await act(async () => reads[1].resolve(new Uint8Array([1, 2])));
    expect(host.created.map((b) => b.type)).toEqual(['audio/wav']);
    expect(body().querySelector('audio')).toHaveAttribute('src', 'blob:test/1');
  });

  it('the object address is released when the viewer goes', async () => {
    const { host, reads } = pendingHost();
    const view = render(<CSheetViewer csheet={sheet({ media: [media('video', '/v/a.webm', 'Clip')] })} allNotes={[]} onBack={() => {}} host={host} />);
    choose('Clip');
    await act(async () => reads[0].resolve(new Uint8Array([1])));
    expect(host.created[0].type).toBe('video/webm');
    expect(body().querySelector('video')).toHaveAttribute('autoplay');
    view.unmount();
    expect(host.revoked).toEqual(['blob:test/1']);
  });
});

describe('a media player that fails', () => {
  /** Opens the resource's preview, lets its read finish and gives the player element. */
  async function playerOf(resource: MediaResource) {
    const { host, reads } = pendingHost();
    render(<CSheetViewer csheet={sheet({ media: [resource] })} allNotes={[]} onBack={() => {}} host={host} />);
    choose(resource.name);
    await act(async () => reads[0].resolve(new Uint8Array([1, 2, 3])));
    return body().querySelector(resource.type) as HTMLMediaElement;
  }
  const fail = (el: HTMLMediaElement, code: number) => {
    Object.defineProperty(el, 'error', { configurable: true, value: { code, message: 'DEMUXER_ERROR' } });
    fireEvent.error(el);
  };

  it.each([
    ['video', '/v/clip.mp4', 4, 'This video cannot be played here: its format is not supported on this computer.'],
    ['video', '/v/clip.webm', 3, 'This video cannot be played here: the file is damaged or its content cannot be decoded.'],
    ['audio', '/a/talk.m4a', 4, 'This audio cannot be played here: its format is not supported on this computer.'],
    ['audio', '/a/talk.wav', 2, 'This audio cannot be played here: the file could not be read.'],
  ] as const)('%s at %s failing with code %i shows "%s" instead of the player', async (type, path, code, text) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const el = await playerOf(media(type, path, 'Clip'));
    expect(el).not.toBeNull();
    act(() => fail(el, code));
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(body().querySelector('video, audio')).toBeNull();
    expect(error).toHaveBeenCalledWith('Media playback failed:', code, 'DEMUXER_ERROR');
  });

  it('a player that plays shows no message', async () => {
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue();
    const el = await playerOf(media('video', '/v/clip.mp4', 'Clip'));
    await act(async () => fireEvent.canPlay(el));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(body().querySelector('video')).toBe(el);
  });
});

describe('a video preview starts at once', () => {
  async function videoOf() {
    const { host, reads } = pendingHost();
    render(<CSheetViewer csheet={sheet({ media: [media('video', '/v/clip.mp4', 'Clip')] })} allNotes={[]} onBack={() => {}} host={host} />);
    choose('Clip');
    await act(async () => reads[0].resolve(new Uint8Array([1, 2, 3])));
    return body().querySelector('video') as HTMLVideoElement;
  }

  it('plays as soon as it can, once: a later pause by the user stays', async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue();
    const video = await videoOf();
    expect(video).toHaveAttribute('autoplay');
    expect(play).not.toHaveBeenCalled();
    await act(async () => fireEvent.canPlay(video));
    expect(play).toHaveBeenCalledTimes(1);
    expect(video.muted).toBe(false);
    await act(async () => fireEvent.canPlay(video));
    expect(play).toHaveBeenCalledTimes(1);
  });

  it('starts muted where the engine lets a page start only silent media', async () => {
    const play = vi
      .spyOn(HTMLMediaElement.prototype, 'play')
      .mockRejectedValueOnce(new DOMException('not allowed', 'NotAllowedError'))
      .mockResolvedValue();
    const video = await videoOf();
    await act(async () => fireEvent.canPlay(video));
    expect(play).toHaveBeenCalledTimes(2);
    expect(video.muted).toBe(true);
  });
});

describe('preview of web resources', () => {
  it.each([
    ['website', 'https://www.youtube.com/watch?v=abc&t=42', 'https://www.youtube.com/embed/abc?t=42'],
    ['youtube', 'https://youtu.be/abc', 'https://youtube.com/embed/abc'],
    ['website', 'https://example.com/article', 'https://example.com/article'],
  ] as const)('a %s resource at %s is framed at %s, sandboxed', (type, path, framed) => {
    const { host } = pendingHost();
    render(<CSheetViewer csheet={sheet({ media: [media(type, path, 'Web')] })} allNotes={[]} onBack={() => {}} host={host} />);
    choose('Web');
    const frame = body().querySelector('iframe')!;
    expect(frame).toHaveAttribute('src', framed);
    expect(frame.getAttribute('sandbox')).toContain('allow-scripts');
    expect(frame.getAttribute('sandbox')).not.toContain('allow-top-navigation');
    expect(frame).toHaveAttribute('allow', 'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture');
    expect(frame).toHaveAttribute('allowfullscreen');
    expect(screen.queryByTestId('website-hint') !== null).toBe(type === 'website');
  });

  it.each(['javascript:alert(1)', 'data:text/html,<b>x</b>', 'file:///etc/passwd', '/home/u/page.html'])(
    'a web resource at %s gets the error panel and no frame',
    (path) => {
      const { host } = pendingHost();
      render(<CSheetViewer csheet={sheet({ media: [media('website', path, 'Web')] })} allNotes={[]} onBack={() => {}} host={host} />);
      choose('Web');
      expect(body().querySelector('iframe')).toBeNull();
      expect(within(body()).getByRole('alert')).toBeInTheDocument();
    },
  );

  it('"Open in Browser" hands the path as stored to the opener without waiting; a pdf web address still opens', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = installFakeHostBridge({
      fileReadBytes: () => {
        throw 'No such file or directory (os error 2)';
      },
      openWithDefaultHandler: () => new Promise(() => {}),
    });
    try {
      render(<CSheetViewer csheet={sheet({ media: [media('pdf', 'https://example.com/paper.pdf', 'Paper')] })} allNotes={[]} onBack={() => {}} />);
      choose('Paper');
      await screen.findByText(LOAD_ERROR_MESSAGE);
      fireEvent.click(screen.getByRole('button', { name: 'Open in Browser' }));
      expect(fake.callsOf('openWithDefaultHandler')).toEqual([
        { command: 'openWithDefaultHandler', args: { path: 'https://example.com/paper.pdf' }, headers: undefined },
      ]);
    } finally {
      fake.uninstall();
    }
  });

  it('a refused opener reports nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = pendingHost();
    // Not a vi.fn: a mock watches the promises it hands out, which would count the refusal as handled.
    const opened: string[] = [];
    const open = (path: string) => {
      opened.push(path);
      return Promise.reject('path not allowed');
    };
    render(<CSheetViewer csheet={sheet({ media: [media('website', 'C:\\site\\index.html', 'Local')] })} allNotes={[]} onBack={() => {}} host={{ ...host, open }} />);
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      choose('Local');
      fireEvent.click(screen.getByRole('button', { name: 'Open in Browser' }));
      await act(() => new Promise((done) => setTimeout(done, 0)));
    } finally {
      process.off('unhandledRejection', unhandled);
    }
    expect(opened).toEqual(['C:\\site\\index.html']);
    expect(unhandled).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Open in Browser' })).toBeInTheDocument();
  });

  it.each([
    ['video', false],
    ['audio', false],
    ['image', false],
    ['pdf', true],
    ['website', true],
    ['youtube', true],
  ] as const)('a %s preview offers "Open in Browser": %s', (type, offered) => {
    const { host } = pendingHost();
    render(<CSheetViewer csheet={sheet({ media: [media(type, 'https://example.com/x', 'Item')] })} allNotes={[]} onBack={() => {}} host={host} />);
    choose('Item');
    expect(screen.queryByRole('button', { name: 'Open in Browser' }) !== null).toBe(offered);
  });
});

describe('"Open in Browser" in a plain browser', () => {
  it.each([
    ['website', 'https://example.com/heat', 'https://example.com/heat'],
    ['youtube', ' https://youtu.be/xyz789 ', 'https://youtu.be/xyz789'],
    ['pdf', 'https://example.com/paper.pdf', 'https://example.com/paper.pdf'],
    ['pdf', 'C:\\Users\\me\\paper.pdf', null],
    ['pdf', '/home/me/paper.pdf', null],
    ['website', 'javascript:alert(1)', null],
  ] as const)('a %s at %j opens %s in a new tab without a way back to the page (null: not offered)', (type, path, tab) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    // No host bridge on the page: the viewer's own host is the real one, and finds none.
    render(<CSheetViewer csheet={sheet({ media: [media(type, path, 'Item')] })} allNotes={[]} onBack={() => {}} />);
    choose('Item');
    const button = screen.queryByRole('button', { name: 'Open in Browser' });
    if (tab === null) {
      expect(button).toBeNull();
      return;
    }
    fireEvent.click(button!);
    expect(open).toHaveBeenCalledExactlyOnceWith(tab, '_blank', 'noopener');
  });

  it('inside the host the same web address still goes to the host opener and opens no tab', () => {
    const { host } = pendingHost();
    render(<CSheetViewer csheet={sheet({ media: [media('website', 'https://example.com/heat', 'Web')] })} allNotes={[]} onBack={() => {}} host={host} />);
    choose('Web');
    fireEvent.click(screen.getByRole('button', { name: 'Open in Browser' }));
    expect(host.opened).toEqual(['https://example.com/heat']);
    expect(host.tabs).toEqual([]);
  });
});

describe('a large tree', () => {
  it('mounts its rows in batches, in order, as the end nears the screen', () => {
    const notify = stubIntersectionObserver();
    try {
      // 40 roots of one card and nine concepts each: 400 rows
      const notes: Note[] = [];
      const roots = Array.from({ length: 40 }, (_, r) => {
        const assets = Array.from({ length: 9 }, (_, a) => treeNote(`a${r}_${a}`, { component: 'A' }));
        notes.push(...assets, treeNote(`r${r}`, { assetIds: assets.map((a) => a.id) }));
        return `r${r}`;
      });
      render(<CSheetViewer csheet={sheet({ blocks: roots })} allNotes={notes} onBack={() => {}} />);
      const rows = () => document.querySelectorAll('[data-block-id], [data-asset-id]').length;
      expect(rows()).toBe(300);
      expect(document.querySelectorAll('[data-block-id="r29"] [data-asset-id]')).toHaveLength(9);
      expect(document.querySelector('[data-block-id="r30"]')).toBeNull();
      act(() => notify(false));
      expect(rows()).toBe(300);
      act(() => notify(true));
      expect(rows()).toBe(400);
      expect(screen.queryByTestId('more-rows')).toBeNull();
      expect(screen.getByTestId('root-count')).toHaveTextContent('40 Root Blocks');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('shows its first rows where shared sub-blocks make the tree astronomically large', () => {
    const notify = stubIntersectionObserver();
    try {
      render(<CSheetViewer csheet={sheet({ blocks: ['x0'] })} allNotes={doublingLevels()} onBack={() => {}} />);
      const rows = () => document.querySelectorAll('[data-block-id], [data-asset-id]').length;
      expect(rows()).toBe(300);
      act(() => notify(true));
      expect(rows()).toBe(600);
      expect(screen.getByTestId('more-rows')).toBeInTheDocument();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
