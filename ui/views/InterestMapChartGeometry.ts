import type { ChartDatum } from './subjectDistribution';

export const CHART_COLORS = [
  '#6366f1',
  '#10b981',
  '#f59e0b',
  '#ef4444',
  '#8b5cf6',
  '#ec4899',
  '#06b6d4',
  '#f97316',
  '#84cc16',
  '#64748b',
] as const;

export function chartColor(index: number): string {
  return CHART_COLORS[index % CHART_COLORS.length];
}

/** An SVG arc cannot start and end on the same point, so one whole subject is a circle. */
export function isFullCircle(data: readonly ChartDatum[]): boolean {
  return data.length === 1 && Math.abs(data[0].percentage - 100) < 0.5;
}

export interface Slice {
  d: string;
  color: string;
  datum: ChartDatum;
}

/**
 * Slice outlines in drawing coordinates (angle 0 at three o'clock, growing clockwise on
 * screen); the chart rotates the whole drawing so the first slice starts at twelve.
 */
export function slicePaths(data: readonly ChartDatum[], c: number, r: number): Slice[] {
  let before = 0;
  return data.map((datum, i) => {
    const start = (2 * Math.PI * before) / 100;
    const end = (2 * Math.PI * (before + datum.percentage)) / 100;
    before += datum.percentage;
    const x1 = c + r * Math.cos(start);
    const y1 = c + r * Math.sin(start);
    const x2 = c + r * Math.cos(end);
    const y2 = c + r * Math.sin(end);
    const largeArc = datum.percentage > 50 ? 1 : 0;
    return {
      d: `M ${c} ${c} L ${x1} ${y1} A ${r} ${r} 0 ${largeArc} 1 ${x2} ${y2} Z`,
      color: chartColor(i),
      datum,
    };
  });
}
