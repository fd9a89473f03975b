import { useRef, type ChangeEvent } from 'react';
import { Binary, Camera, User } from 'lucide-react';
import { roundedPercent, type ChartDatum } from './subjectDistribution';
import { chartColor, isFullCircle, slicePaths } from './InterestMapChartGeometry';
import { reducePicture } from './InterestMapChartPicture';

export { CHART_COLORS } from './InterestMapChartGeometry';

export interface InterestMapChartProps {
  data: ChartDatum[];
  logoUrl: string | null;
  onLogoUpload: (url: string) => void;
  size?: number;
  innerRadius?: number;
  radius?: number;
}

export function InterestMapChart({ data, logoUrl, onLogoUpload, size = 240, innerRadius = 45, radius = 100 }: InterestMapChartProps) {
  const fileInput = useRef<HTMLInputElement>(null);

  if (data.length === 0) {
    return (
      <div className="flex flex-col items-center justify-center gap-3 rounded-3xl border-2 border-dashed border-slate-200 p-10 text-slate-300">
        <Binary size={40} />
        <p className="text-xs font-bold uppercase tracking-widest">Interest Map Standby</p>
      </div>
    );
  }

  const c = size / 2;
  const onPick = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = ''; // the same file picked again must still fire a change
    if (!file) return;
    try {
      onLogoUpload(await reducePicture(file));
    } catch (err) {
      console.error('Could not read the profile picture', err);
    }
  };

  return (
    <div className="flex flex-col items-center">
      <div className="relative" style={{ width: size, height: size }}>
        <svg
          width={size}
          height={size}
          viewBox={`0 0 ${size} ${size}`}
          style={{ transform: 'rotate(-90deg)' }}
          data-testid="interest-map"
        >
          {isFullCircle(data) ? (
            <circle cx={c} cy={c} r={radius} fill={chartColor(0)} stroke="#ffffff" strokeWidth={2}>
              <title>{`${data[0].label}: ${data[0].count} (100%)`}</title>
            </circle>
          ) : (
            slicePaths(data, c, radius).map((slice, i) => (
              <path
                key={i}
                d={slice.d}
                fill={slice.color}
                stroke="#ffffff"
                strokeWidth={2}
                className="cursor-help transition-opacity hover:opacity-80"
              >
                <title>{`${slice.datum.label}: ${slice.datum.count} (${roundedPercent(slice.datum.percentage)})`}</title>
              </path>
            ))
          )}
          <circle cx={c} cy={c} r={innerRadius + 4} fill="#ffffff" />
        </svg>
        <button
          type="button"
          onClick={() => fileInput.current?.click()}
          className="group absolute overflow-hidden rounded-full border-4 border-white bg-slate-100 shadow-lg transition-transform hover:scale-105"
          style={{ width: innerRadius * 2, height: innerRadius * 2, left: c - innerRadius, top: c - innerRadius }}
        >
          {logoUrl ? (
            <img src={logoUrl} alt="User Profile" className="h-full w-full object-cover" />
          ) : (
            <span className="flex h-full w-full items-center justify-center text-slate-400">
              <User size={innerRadius} />
            </span>
          )}
          <span className="absolute inset-0 flex flex-col items-center justify-center gap-1 bg-indigo-600/70 text-white opacity-0 transition-opacity group-hover:opacity-100 group-focus-visible:opacity-100">
            <Camera size={18} />
            <span className="text-[9px] font-black uppercase tracking-widest">Update Profile</span>
          </span>
        </button>
        <input ref={fileInput} type="file" accept="image/*" className="hidden" onChange={onPick} data-testid="logo-input" />
      </div>

      <div className="mt-10 grid w-full grid-cols-2 gap-3">
        {/* A subject named "other" beside the Other bucket shares its label: key by position. */}
        {data.map((datum, i) => (
          <div key={i} className="flex items-center gap-3 rounded-xl border border-slate-100 bg-slate-50 p-3">
            <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ backgroundColor: chartColor(i) }} />
            <div className="min-w-0 flex-1">
              <p className="truncate text-[10px] font-bold uppercase tracking-wider text-slate-600">{datum.label}</p>
              <div className="mt-1 h-1 w-full overflow-hidden rounded-full bg-slate-200">
                <div className="h-full rounded-full" style={{ width: `${datum.percentage}%`, backgroundColor: chartColor(i) }} />
              </div>
            </div>
            <span className="text-xs font-black text-slate-700">{roundedPercent(datum.percentage)}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
