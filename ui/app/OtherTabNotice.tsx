import { Layers } from 'lucide-react';
import type { NotOwned } from './libraryTab';

export const OTHER_TAB_NOTICES: Record<NotOwned, { title: string; text: string }> = {
  elsewhere: {
    title: 'Open in another tab',
    text: 'Your library is open in another tab or window of this browser. This tab saves nothing while it is open there, so nothing done there is written over.',
  },
  taken: {
    title: 'Opened in another tab',
    text: 'Your library was opened in another tab, so this tab stopped saving. What you did here until then is saved.',
  },
  changed: {
    title: 'Changed in another tab',
    text: 'Your library was changed in another tab, so this tab stopped saving rather than write over those changes.',
  },
};
export const TAKE_OVER_LABEL = 'Use the library here';
export const TAKE_OVER_HINT = 'This tab then shows the library as it was last saved, and the other tab stops saving.';

/** Covers the page of a tab that does not hold the library, so nothing is done there that would not be saved. */
export function OtherTabNotice({ state, onTakeOver }: { state: NotOwned; onTakeOver: () => void }) {
  const { title, text } = OTHER_TAB_NOTICES[state];
  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center bg-slate-900/60 p-4 backdrop-blur-sm">
      <div role="alertdialog" aria-modal="true" aria-labelledby="other-tab-heading" aria-describedby="other-tab-text" className="w-full max-w-lg space-y-4 rounded-3xl bg-white p-6 shadow-2xl">
        <div className="flex items-center gap-3">
          <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-indigo-100 text-indigo-600">
            <Layers size={20} aria-hidden="true" />
          </span>
          <h2 id="other-tab-heading" className="text-lg font-black text-slate-800">
            {title}
          </h2>
        </div>
        <p id="other-tab-text" className="text-sm text-slate-600">
          {text}
        </p>
        <button type="button" autoFocus onClick={onTakeOver} className="w-full rounded-xl bg-indigo-600 py-3 text-sm font-bold text-white hover:bg-indigo-700">
          {TAKE_OVER_LABEL}
        </button>
        <p className="text-xs text-slate-500">{TAKE_OVER_HINT}</p>
      </div>
    </div>
  );
}
