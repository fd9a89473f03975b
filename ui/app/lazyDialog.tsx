// The dialogs that the user opens later travel as scripts of their own, loaded when a dialog is
// first shown and kept from then on; the first view's script stays small.
import { createElement, useEffect, useState, type ComponentType } from 'react';
import { loadOnFirstUse } from '../services/loadOnFirstUse';
import { FailureNotice } from './FailureBoundary';

export const CLOSE_LABEL = 'Close';

/**
 * A dialog that is loaded when it is first shown. While its script loads nothing is drawn;
 * once loaded it renders at once, now and at every later opening. When the script cannot be
 * loaded, a notice in its place says which dialog could not be loaded and why, and closes it
 * through its `onClose`; the next opening tries again.
 */
export function lazyDialog<M, P extends { onClose: () => void }>(
  what: string,
  load: () => Promise<M>,
  dialogOf: (module: M) => ComponentType<P>,
): ComponentType<P> {
  // The module, not the component: the component is read from it at each render, as a static
  // import's binding would be.
  let loaded: { module: M } | undefined;
  const loadDialog = loadOnFirstUse(what, async () => (loaded = { module: await load() }));
  function LazyDialog(props: P) {
    const [failure, setFailure] = useState<{ error: unknown } | null>(null);
    const [, setReady] = useState(false);
    useEffect(() => {
      if (loaded) return;
      let shown = true;
      loadDialog().then(
        () => shown && setReady(true),
        (error: unknown) => shown && setFailure({ error }),
      );
      return () => {
        shown = false;
      };
    }, []);
    if (loaded) return createElement(dialogOf(loaded.module), props);
    if (failure) return <FailureNotice summary={`${what} could not be loaded.`} error={failure.error} onBack={props.onClose} backLabel={CLOSE_LABEL} />;
    return null;
  }
  LazyDialog.displayName = `Lazy(${what})`;
  return LazyDialog;
}
