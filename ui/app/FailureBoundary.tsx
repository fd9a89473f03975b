// A failure in one view or dialog stays in it. Without a boundary React unmounts the whole
// page and leaves it blank; here the part that failed gives way to a notice that says what
// failed and leads back to the dashboard. A render changes no state, so the library in
// memory and in storage stays as it was.
import { Component, useEffect, type ErrorInfo, type ReactNode } from 'react';
import { TriangleAlert } from 'lucide-react';

export const FAILURE_HEADING = 'Something went wrong';
export const LIBRARY_KEPT = 'Your saved library was not changed.';
export const BACK_TO_DASHBOARD = 'Back to Dashboard';

/** The error as one line: its name and message, or its text when it is no Error. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message ? `${error.name}: ${error.message}` : error.name;
  return String(error);
}

export interface FailureNoticeProps {
  /** One sentence that names the part that failed. */
  summary: string;
  error: unknown;
  onBack: () => void;
  /** The button's caption; "Back to Dashboard" unless the way back is another. */
  backLabel?: string;
}

export function FailureNotice({ summary, error, onBack, backLabel = BACK_TO_DASHBOARD }: FailureNoticeProps) {
  // A store failure reaches no boundary, so the notice is where it is written down.
  useEffect(() => console.error(summary, error), [summary, error]);
  return (
    <div className="fixed inset-0 z-[90] flex items-center justify-center bg-slate-900/50 p-4">
      <div role="alertdialog" aria-labelledby="failure-heading" aria-describedby="failure-summary" className="w-full max-w-lg space-y-4 rounded-3xl bg-white p-6 shadow-2xl">
        <div className="flex items-center gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-rose-100 text-rose-600">
            <TriangleAlert size={20} />
          </span>
          <h2 id="failure-heading" className="text-lg font-black text-slate-800">
            {FAILURE_HEADING}
          </h2>
        </div>
        <p id="failure-summary" className="text-sm text-slate-600">
          {summary} {LIBRARY_KEPT}
        </p>
        <pre data-testid="failure-detail" className="max-h-40 overflow-auto whitespace-pre-wrap rounded-xl bg-slate-100 p-3 font-mono text-xs text-slate-700">
          {failureText(error)}
        </pre>
        <button type="button" onClick={onBack} className="w-full rounded-xl bg-indigo-600 py-3 text-sm font-bold text-white hover:bg-indigo-700">
          {backLabel}
        </button>
      </div>
    </div>
  );
}

export interface FailureBoundaryProps {
  /** Names the part inside, as the start of a sentence ("The protocol editor"). */
  what: string;
  /** Leaves the part that failed; the boundary shows its children again afterwards. */
  onBack: () => void;
  children: ReactNode;
}

export class FailureBoundary extends Component<FailureBoundaryProps, { failure: { error: unknown } | null }> {
  state: { failure: { error: unknown } | null } = { failure: null };

  static getDerivedStateFromError(error: unknown) {
    return { failure: { error } };
  }

  componentDidCatch(_error: unknown, info: ErrorInfo) {
    console.error('Component stack of the failure:', info.componentStack);
  }

  private back = () => {
    this.setState({ failure: null });
    this.props.onBack();
  };

  render() {
    const { failure } = this.state;
    if (!failure) return this.props.children;
    return <FailureNotice summary={`${this.props.what} stopped with an error.`} error={failure.error} onBack={this.back} />;
  }
}

/** The view shown for each view id, as the start of a sentence. */
export function viewName(view: string, searching: boolean): string {
  if (searching) return 'The search results';
  switch (view) {
    case 'DASHBOARD':
      return 'The dashboard';
    case 'CSHEET_EDITOR':
      return 'The protocol editor';
    case 'CSHEET_VIEWER':
      return 'The protocol viewer';
    case 'PROJECT_VIEWER':
      return 'The project workspace';
    default:
      return 'The folder view';
  }
}

/** The open dialog, when one is open; otherwise a dialog. */
export function dialogName(open: Record<string, boolean>): string {
  const names = Object.keys(open).filter((name) => open[name]);
  return names.length === 1 ? names[0] : 'A dialog';
}

export const STORE_FAILURE_SUMMARY = 'A change to the library could not be made.';
