import { describe, expect, it } from 'vitest';
import type { CSheet, MediaType, Note } from '../model';
import { doublingLevels, treeNote } from './treeFixtures.testutil';
import { blockTree, contentTypeFor, mediaErrorMessage, UNKNOWN_MEDIA_ERROR_REASON, createTreeBuilder, embedAddress, frameAddress, frameSandbox, notesById, shownPath, viewedSheet, type TreeNode } from './csheetViewerModel';

/** The tree as lines "depth:id [assets]", in the order shown. */
function lines(nodes: TreeNode[]): string[] {
  return nodes.flatMap((n) => [
    `${n.depth}:${n.note.id}${n.assets.length ? ' [' + n.assets.map((a) => a.id).join(',') + ']' : ''}`,
    ...lines(n.children),
  ]);
}

describe('block tree', () => {
  it.each<[string, string[], Note[], string[]]>([
    ['a block listing itself shows once', ['b'], [treeNote('b', { subBlockIds: ['b'] })], ['0:b']],
    [
      'two blocks listing each other show each once along every path',
      ['x', 'y'],
      [treeNote('x', { subBlockIds: ['y'] }), treeNote('y', { subBlockIds: ['x'] })],
      ['0:x', '1:y', '0:y', '1:x'],
    ],
    [
      'one block under two roots shows under both',
      ['r1', 'r2'],
      [treeNote('r1', { subBlockIds: ['s'] }), treeNote('r2', { subBlockIds: ['s'] }), treeNote('s', { assetIds: ['a'] }), treeNote('a', { component: 'A' })],
      ['0:r1', '1:s [a]', '0:r2', '1:s [a]'],
    ],
    ['a deleted root shows no card', ['gone', 'r'], [treeNote('r')], ['0:r']],
    [
      'missing concepts and sub-blocks are skipped, order kept',
      ['r'],
      [treeNote('r', { assetIds: ['a2', 'nope', 'a1'], subBlockIds: ['nope', 's'] }), treeNote('s'), treeNote('a1'), treeNote('a2')],
      ['0:r [a2,a1]', '1:s'],
    ],
    ['a concept named as a root is a card with nothing inside', ['a'], [treeNote('a', { component: 'A', assetIds: undefined })], ['0:a']],
    [
      'a longer cycle ends where a block would repeat on its own path',
      ['p'],
      [treeNote('p', { subBlockIds: ['q'] }), treeNote('q', { subBlockIds: ['r'] }), treeNote('r', { subBlockIds: ['p', 'q'] })],
      ['0:p', '1:q', '2:r'],
    ],
  ])('%s', (_, roots, notes, expected) => {
    expect(lines(blockTree(roots, notesById(notes)))).toEqual(expected);
  });

  it('walks a chain of 100,000 sub-blocks without overflowing the stack', () => {
    const notes = Array.from({ length: 100_000 }, (_, i) => treeNote(`n${i}`, { subBlockIds: [`n${i + 1}`] }));
    let node = blockTree(['n0'], notesById(notes))[0];
    let depth = 0;
    while (node.children.length) {
      node = node.children[0];
      depth += 1;
    }
    expect(depth).toBe(99_999);
  });
});

describe('a tree built only as far as it is shown', () => {
  it('gives its first rows at once where shared sub-blocks make it astronomically large', () => {
    const builder = createTreeBuilder(['x0'], notesById(doublingLevels()));
    builder.extend(1000);
    expect(builder.rows()).toBeGreaterThanOrEqual(1000);
    expect(builder.rows()).toBeLessThan(1010);
    expect(builder.done()).toBe(false);
    expect(builder.roots[0].end).toBe(Number.POSITIVE_INFINITY);
  });

  it('grown in steps, it is the tree built at once, with every row counted', () => {
    const notes = [
      treeNote('r1', { subBlockIds: ['s', 'r1'], assetIds: ['a', 'a'] }),
      treeNote('r2', { subBlockIds: ['s'] }),
      treeNote('s', { assetIds: ['a'], subBlockIds: ['gone'] }),
      treeNote('a', { component: 'A' }),
    ];
    const builder = createTreeBuilder(['r1', 'r2'], notesById(notes));
    for (let n = 1; !builder.done(); n++) builder.extend(n);
    expect(builder.roots).toEqual(blockTree(['r1', 'r2'], notesById(notes)));
    expect(builder.roots.map((r) => [r.start, r.end])).toEqual([
      [0, 5],
      [5, 8],
    ]);
  });
});

describe('content type of a local preview', () => {
  it.each<[MediaType, string, string]>([
    ['image', 'C:\\pics\\cat.JPG', 'image/png'],
    ['image', '/p/cat.jpg', 'image/jpeg'],
    ['image', '/p/cat.jpeg', 'image/jpeg'],
    ['image', '/p/cat.gif', 'image/gif'],
    ['image', '/p/cat.webp', 'image/webp'],
    ['image', '/p/cat', 'image/png'],
    ['audio', '/s/talk.webm', 'audio/mpeg'],
    ['audio', '/s/talk.wav', 'audio/wav'],
    ['audio', '/s/talk.mp3', 'audio/mpeg'],
    ['video', '/v/clip.webm', 'video/webm'],
    ['video', '/v/clip.mov', 'video/mp4'],
    ['pdf', '/d/scan.png', 'application/pdf'],
    ['pdf', '/d/book.pdf', 'application/pdf'],
    ['website', '/x/file.bin', 'application/octet-stream'],
  ])('%s at %s is read as %s', (type, path, expected) => {
    expect(contentTypeFor({ type, path })).toBe(expected);
  });
});

describe('media error message', () => {
  it.each([
    ['video', 1, 'This video cannot be played here: loading was stopped before it finished.'],
    ['video', 2, 'This video cannot be played here: the file could not be read.'],
    ['audio', 3, 'This audio cannot be played here: the file is damaged or its content cannot be decoded.'],
    ['audio', 4, 'This audio cannot be played here: its format is not supported on this computer.'],
    ['video', 9, `This video cannot be played here: ${UNKNOWN_MEDIA_ERROR_REASON}`],
    ['audio', undefined, `This audio cannot be played here: ${UNKNOWN_MEDIA_ERROR_REASON}`],
  ] as const)('a %s failing with code %s reads "%s"', (kind, code, text) => {
    expect(mediaErrorMessage(kind, code)).toBe(text);
  });
});

describe('embed rewriting', () => {
  it.each([
    ['https://www.youtube.com/watch?v=abc123', 'https://www.youtube.com/embed/abc123'],
    ['https://www.youtube.com/watch?v=abc123&t=42', 'https://www.youtube.com/embed/abc123?t=42'],
    ['https://www.youtube.com/watch?v=abc123&t=42&list=L', 'https://www.youtube.com/embed/abc123?t=42&list=L'],
    ['https://youtu.be/abc123', 'https://youtube.com/embed/abc123'],
    ['https://youtu.be/abc123?t=5', 'https://youtube.com/embed/abc123?t=5'],
    ['https://www.youtube.com/shorts/xyz', 'https://www.youtube.com/embed/xyz'],
    ['https://example.com/page?a=1&b=2', 'https://example.com/page?a=1&b=2'],
    ['https://example.com/a&b', 'https://example.com/a&b'],
  ])('%s becomes %s', (path, expected) => {
    expect(embedAddress(path)).toBe(expected);
  });

  it.each([
    ['https://www.youtube.com/watch?v=abc&t=42', 'https://www.youtube.com/embed/abc?t=42'],
    ['http://example.com/page', 'http://example.com/page'],
    ['  https://example.com/  ', 'https://example.com/'],
    ['javascript:alert(document.domain)', null],
    ['JavaScript:alert(1)//youtube.com/watch?v=x', null],
    ['data:text/html,<script>alert(1)</script>', null],
    ['file:///etc/passwd', null],
    ['blob:https://example.com/uuid', null],
    ['about:blank', null],
    ['/home/u/page.html', null],
    ['C:\\Users\\u\\page.html', null],
    ['', null],
  ])('%s is framed at %s', (path, expected) => {
    expect(frameAddress(path)).toBe(expected);
  });

  it.each([
    ['https://www.youtube.com/embed/x', 'http://127.0.0.1:5173', 'allow-scripts allow-forms allow-popups allow-same-origin'],
    ['http://127.0.0.1:5173/', 'http://127.0.0.1:5173', 'allow-scripts allow-forms allow-popups'],
  ])('the frame of %s from %s may do: %s', (address, origin, expected) => {
    expect(frameSandbox(address, origin)).toBe(expected);
    expect(frameSandbox(address, origin)).not.toContain('top-navigation');
  });
});

describe('what the viewer reads of a protocol', () => {
  it('a protocol without media, delivery, blocks or intent parts reads as empty', () => {
    const bare = { id: 'c', name: 'Imported', path: 'C', intent: { statement: 'S' } } as unknown as CSheet;
    expect(viewedSheet(bare)).toEqual({
      name: 'Imported',
      statement: 'S',
      mission: '',
      vision: '',
      questions: [],
      deliveryName: '',
      media: [],
      blocks: [],
    });
    expect(viewedSheet({ id: 'c' } as unknown as CSheet).blocks).toEqual([]);
  });

  it('shows a path with every backslash as "/"', () => {
    expect(shownPath('C:\\Media\\a b\\clip.mp4')).toBe('C:/Media/a b/clip.mp4');
  });
});
