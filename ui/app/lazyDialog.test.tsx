import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { lazyDialog } from './lazyDialog';

const LOAD_FAILURE = 'Importing a module script failed.';

function Greeting({ onClose }: { onClose: () => void }) {
  return (
    <div role="dialog" aria-label="Greeting">
      <button type="button" onClick={onClose}>
        Done
      </button>
    </div>
  );
}

/** A module's load that the test lets finish or fail. */
function scriptLoad() {
  const loads: { resolve: (m: { Greeting: typeof Greeting }) => void; reject: (e: unknown) => void }[] = [];
  const load = vi.fn(() => new Promise<{ Greeting: typeof Greeting }>((resolve, reject) => loads.push({ resolve, reject })));
  return { load, loads };
}

describe('a dialog loaded with its first opening', () => {
  it('draws nothing while its script loads, then the dialog; a later opening draws it at once without loading again', async () => {
    const { load, loads } = scriptLoad();
    const Dialog = lazyDialog('The greeting', load, (m) => m.Greeting);
    const first = render(<Dialog onClose={() => {}} />);
    expect(first.container).toBeEmptyDOMElement();
    await act(async () => loads[0].resolve({ Greeting }));
    expect(screen.getByRole('dialog', { name: 'Greeting' })).toBeInTheDocument();
    first.unmount();
    render(<Dialog onClose={() => {}} />);
    expect(screen.getByRole('dialog', { name: 'Greeting' })).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('whose script cannot be loaded shows a notice naming it and the reason; Close closes it, and the next opening loads again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { load, loads } = scriptLoad();
    const Dialog = lazyDialog('The greeting', load, (m) => m.Greeting);
    const onClose = vi.fn();
    const first = render(<Dialog onClose={onClose} />);
    await act(async () => loads[0].reject(new TypeError(LOAD_FAILURE)));
    expect(screen.getByRole('alertdialog')).toHaveTextContent('The greeting could not be loaded. Your saved library was not changed.');
    expect(screen.getByTestId('failure-detail')).toHaveTextContent(`TypeError: ${LOAD_FAILURE}`);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    first.unmount();
    render(<Dialog onClose={onClose} />);
    await act(async () => loads[1].resolve({ Greeting }));
    expect(screen.getByRole('dialog', { name: 'Greeting' })).toBeInTheDocument();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
