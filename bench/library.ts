// A generated library for the benchmarks: notes spread over the five components, with
// descriptions, tags and, for some, a Markdown body like an imported note's.
export function generatedLibrary(count: number) {
  const notes: Record<string, unknown> = {};
  const words = ['entropy', 'vector', 'lemma', 'syntax', 'enzyme', 'market', 'sonnet', 'orbit', 'proof', 'graph'];
  for (let i = 0; i < count; i++) {
    const component = 'ABCDE'[i % 5];
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
    notes[id] = {
      id,
      name: `Note ${i} ${words[i % 10]}`,
      description: `A short description of item ${i} about ${words[(i * 7) % 10]} and ${words[(i * 3) % 10]}.`,
      ...(i % 4 === 0 ? { content: `# Note ${i}\n\n` + `Body text on ${words[i % 10]}. `.repeat(20) } : {}),
      path: i % 3 === 0 ? `${component}/Folder ${i % 20}` : component,
      component,
      tags: [words[i % 10], `topic${i % 50}`],
      nature: 'Foundational',
      topic: ['Physics', 'Biology', 'Math', 'History'][i % 4],
      createdAt: '2025-01-01T00:00:00.000Z',
      modifiedAt: '2025-01-01T00:00:00.000Z',
    };
  }
  return {
    notes,
    cSheets: {},
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: false, obsidianVaultPath: null, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false },
  };
}

/**
 * The generated library with the text of real notes: curly quotes, dashes, accents, now and then
 * CJK. Its characters replace others where they can, so that at 10,000 notes both forms of the
 * saved text stay within chromium's storage quota.
 */
export function mixedLibrary(count: number) {
  const library = generatedLibrary(count);
  Object.values(library.notes as Record<string, Record<string, unknown>>).forEach((note, i) => {
    note.description = `${(note.description as string).replace(' about ', ' — “').replace('item', 'ítem').slice(0, -1)}”.`;
    if (i % 100 === 0) note.name = `${note.name as string} 知识工程`;
    if (typeof note.content === 'string') note.content = note.content.replace('Body text', 'Body’s text');
  });
  return library;
}
