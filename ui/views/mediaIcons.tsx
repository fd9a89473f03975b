// The icon of each media resource type, in the protocol viewer's media card and preview bar.
import { CirclePlay, FileText, Globe, Image, Maximize2, Monitor, type LucideProps } from 'lucide-react';
import type { ComponentType as ReactComponent } from 'react';
import type { MediaType } from '../model';

/** The YouTube logo: a rounded red-bordered screen with a play triangle (lucide carries no brand icons). */
export function YoutubeLogo({ size = 24, className }: LucideProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden
      data-icon="youtube"
    >
      <path d="M2.5 17a24.1 24.1 0 0 1 0-10 2 2 0 0 1 1.4-1.4 49.6 49.6 0 0 1 16.2 0A2 2 0 0 1 21.5 7a24.1 24.1 0 0 1 0 10 2 2 0 0 1-1.4 1.4 49.6 49.6 0 0 1-16.2 0A2 2 0 0 1 2.5 17" />
      <path d="m10 15 5-3-5-3z" />
    </svg>
  );
}

type Icon = ReactComponent<LucideProps>;

export const MEDIA_CARD_ICONS: Record<MediaType, Icon> = {
  video: CirclePlay,
  audio: Monitor,
  pdf: FileText,
  image: Image,
  youtube: YoutubeLogo,
  website: Globe,
};

export const PREVIEW_BAR_ICONS: Record<MediaType, { Icon: Icon; colour: string }> = {
  video: { Icon: CirclePlay, colour: 'text-indigo-400' },
  audio: { Icon: Monitor, colour: 'text-indigo-400' },
  pdf: { Icon: FileText, colour: 'text-red-500' },
  image: { Icon: Maximize2, colour: 'text-indigo-400' },
  youtube: { Icon: YoutubeLogo, colour: 'text-red-500' },
  website: { Icon: Globe, colour: 'text-blue-400' },
};

/** A stored type outside the six shows as a file. */
export function mediaCardIcon(type: unknown): Icon {
  return MEDIA_CARD_ICONS[type as MediaType] ?? FileText;
}

export function previewBarIcon(type: unknown): { Icon: Icon; colour: string } {
  return PREVIEW_BAR_ICONS[type as MediaType] ?? { Icon: FileText, colour: 'text-slate-400' };
}
