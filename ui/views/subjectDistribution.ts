import type { Note } from '../model';

/** One slice of the interest map. `percentage` keeps its fraction; only labels round it. */
export interface ChartDatum {
  label: string;
  count: number;
  percentage: number;
}

const SHOWN_SUBJECTS = 6;

function subjectOf(note: Note): string {
  // A topic or tag of blanks only would otherwise become a slice without a name.
  const candidates = [note.topic, note.tags?.[0], 'General'];
  const first = candidates.find((c) => typeof c === 'string' && c.trim() !== '') as string;
  return first.trim().toLowerCase();
}

function labelOf(subject: string): string {
  return subject.charAt(0).toUpperCase() + subject.slice(1);
}

/** Subjects of the A notes, most frequent first; the seventh and later fold into "Other". */
export function subjectDistribution(notes: Record<string, Note> | readonly Note[]): ChartDatum[] {
  const all = Array.isArray(notes) ? notes : Object.values(notes);
  const assets = all.filter((n) => n.component === 'A');
  if (assets.length === 0) return [];

  // A Map keeps first-met order, and Array.prototype.sort is stable, so ties keep it too.
  const counts = new Map<string, number>();
  for (const note of assets) {
    const subject = subjectOf(note);
    counts.set(subject, (counts.get(subject) ?? 0) + 1);
  }
  const ranked = [...counts.entries()].sort((a, b) => b[1] - a[1]);
  const total = assets.length;
  const datum = (label: string, count: number): ChartDatum => ({ label, count, percentage: (count * 100) / total });
  // count * 100 / total is exact wherever the share is a whole or half percent; (count / total) * 100
  // is not (23 of 40 gives 57.49999…), and the shown figure would round the wrong way.

  const data = ranked.slice(0, SHOWN_SUBJECTS).map(([subject, count]) => datum(labelOf(subject), count));
  if (ranked.length > SHOWN_SUBJECTS) {
    const rest = ranked.slice(SHOWN_SUBJECTS).reduce((sum, [, count]) => sum + count, 0);
    data.push(datum('Other', rest));
  }
  return data;
}

/** The whole-number form shown in tooltips and the legend (halves round up). */
export function roundedPercent(percentage: number): string {
  return `${Math.round(percentage)}%`;
}
