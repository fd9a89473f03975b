import { memo } from 'react';
import { TriangleAlert } from 'lucide-react';

/** The line under the header that stays while the library's changes are not being saved. */
export const SaveBar = memo(function SaveBar({ text }: { text: string }) {
  return (
    <div role="status" data-testid="save-bar" className="flex shrink-0 items-start gap-2 border-b border-amber-200 bg-amber-50 px-4 py-2 text-sm font-medium text-amber-900 md:px-6 lg:px-8">
      <TriangleAlert size={16} className="mt-0.5 shrink-0 text-amber-600" aria-hidden="true" />
      <span className="min-w-0">{text}</span>
    </div>
  );
});
