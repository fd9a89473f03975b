import { memo } from 'react';
import { BrainCircuit } from 'lucide-react';
import { slicePaths } from './InterestMapChartGeometry';
import type { ChartDatum } from './subjectDistribution';

export const PIE_COLORS = ['#6366f1', '#10b981', '#f59e0b', '#ef4444', '#8b5cf6'] as const;
const SIZE = 200;
const CENTRE = 100;
const RADIUS = 80;

/** The topic donut of the source atomics, first slice from twelve o'clock, clockwise. */
export const ProjectTopicPie = memo(function ProjectTopicPie({ data }: { data: readonly ChartDatum[] }) {
  if (data.length === 0) return null;
  const tooltip = (d: ChartDatum) => `${d.label}: ${d.count} items`;
  return (
    <div className="relative mx-auto" style={{ width: SIZE, height: SIZE }}>
      <svg width={SIZE} height={SIZE} viewBox={`0 0 ${SIZE} ${SIZE}`} style={{ transform: 'rotate(-90deg)' }} data-testid="topic-pie">
        {data.length === 1 ? (
          <circle cx={CENTRE} cy={CENTRE} r={RADIUS} fill={PIE_COLORS[0]} stroke="#ffffff" strokeWidth={1} className="transition-opacity hover:opacity-80">
            <title>{tooltip(data[0])}</title>
          </circle>
        ) : (
          slicePaths(data, CENTRE, RADIUS).map((slice, i) => (
            <path
              key={`${slice.datum.label}:${i}`}
              d={slice.d}
              fill={PIE_COLORS[i % PIE_COLORS.length]}
              stroke="#ffffff"
              strokeWidth={1}
              className="transition-opacity hover:opacity-80"
            >
              <title>{tooltip(slice.datum)}</title>
            </path>
          ))
        )}
        <circle cx={CENTRE} cy={CENTRE} r={35} fill="#ffffff" />
      </svg>
      <span className="pointer-events-none absolute left-1/2 top-1/2 flex h-14 w-14 -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full bg-white shadow-md">
        <BrainCircuit size={24} className="text-emerald-300" />
      </span>
    </div>
  );
});
