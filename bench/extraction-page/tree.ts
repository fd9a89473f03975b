// An extraction tree of exactly 2,000 nodes: 50 top-level sections, each with 3 concepts and
// 3 child sections of 11 concepts (50 × (1 + 3 + 3 × 12)).
export const TOP = 50;
export const CHILDREN = 3;
export const CHILD_CONCEPTS = 11;

export function benchTree(): Record<string, unknown>[] {
  const concept = (path: string) => ({ name: `Concept ${path}`, description: `What concept ${path} says, in one sentence that is long enough to be cut.` });
  return Array.from({ length: TOP }, (_, i) => ({
    title: `Chapter ${i}`,
    summary: `Summary of chapter ${i}`,
    concepts: Array.from({ length: 3 }, (_, k) => concept(`${i}.${k}`)),
    sections: Array.from({ length: CHILDREN }, (_, j) => ({
      title: `Section ${i}.${j}`,
      concepts: Array.from({ length: CHILD_CONCEPTS }, (_, k) => concept(`${i}.${j}.${k}`)),
    })),
  }));
}
