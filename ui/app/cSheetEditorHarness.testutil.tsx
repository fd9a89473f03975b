// Test harness: the protocol editor over the real store operations, the way the root
// hands them, with the model calls and the outside world stood in.
import { useCallback, useMemo, useState } from 'react';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, vi } from 'vitest';
import type { AppState, Note } from '../model';
import { initialUi, navigate, type RootState } from './rootState';
import { createStoreOps } from './storeOps';
import { stateWith } from './testFixtures.testutil';
import type { TopicClassification } from '../services/aiService';
import { CSheetEditor, type CSheetEditorDeps } from '../editors/CSheetEditor';
import type { SourcesAi } from '../editors/useSourcesState';

export const NOW = '2025-03-01T12:00:00.000Z';

export interface HarnessOptions {
  notes?: Note[];
  folders?: string[];
  ai?: Partial<SourcesAi>;
  deps?: Partial<CSheetEditorDeps>;
  apiKey?: string;
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function showEditor(options: HarnessOptions = {}) {
  let n = 0;
  const newId = vi.fn(() => `id-${++n}`);
  const alert = vi.fn();
  const ai: SourcesAi = {
    classifyTopics: vi.fn(async (): Promise<TopicClassification | null> => null),
    generateCitation: vi.fn(async (): Promise<string | null> => null),
    ...options.ai,
  };
  const initial: AppState = { ...stateWith(options.notes ?? []), activeView: 'CSHEET_EDITOR', ...(options.folders ? { folders: options.folders } : {}) };
  const current: { root: RootState; reopen: () => void } = { root: { app: initial, ui: initialUi() }, reopen: () => {} };
  const calls: string[] = [];
  // A key handed as undefined leaves the editor its own default (the real clock, say).
  const deps: Partial<CSheetEditorDeps> = { now: () => NOW, newId, alert, selectFile: async () => null, ...options.deps };
  for (const key of Object.keys(deps) as (keyof CSheetEditorDeps)[]) if (deps[key] === undefined) delete deps[key];

  function Harness() {
    const [root, setRoot] = useState<RootState>(current.root);
    current.root = root;
    const update = useCallback((change: (r: RootState) => RootState) => setRoot((r) => change(r)), []);
    const ops = useMemo(() => createStoreOps(update, { now: () => NOW, newId }), [update]);
    current.reopen = () => update((r) => ({ ...r, app: { ...r.app, activeView: 'CSHEET_EDITOR' } }));
    const allNotes = useMemo(() => Object.values(root.app.notes), [root.app.notes]);
    if (root.app.activeView !== 'CSHEET_EDITOR') return <p>editor closed</p>;
    const logged =
      <A extends unknown[], R>(name: string, fn: (...args: A) => R) =>
      (...args: A): R => {
        calls.push(name);
        return fn(...args);
      };
    return (
      <CSheetEditor
        allNotes={allNotes}
        folders={root.app.folders}
        onSave={logged('saveCSheet', ops.saveCSheet)}
        onCancel={() => update((r) => navigate(r, 'DASHBOARD', 1280))}
        onQuickCreateBlock={(name) => ops.quickCreateBlock(name, 'Quick-created block')}
        onImportHierarchy={logged('importHierarchy', ops.importHierarchy)}
        onUpdateMetadata={logged('updateMetadata', ops.updateMetadata)}
        onAppendGainedLinks={logged('appendGainedLinks', ops.appendGainedLinks)}
        apiKey={options.apiKey}
        ai={ai}
        deps={deps}
      />
    );
  }

  const view = render(<Harness />);
  const state = () => current.root.app;
  return { ...view, ai, alert, newId, calls, state, reopen: () => act(() => current.reopen()) };
}

// Controls of the editor, by what the user sees.
export const tab = (label: string) => fireEvent.click(screen.getByRole('tab', { name: label }));
export const typeInto = (placeholder: string, value: string) => fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
export const nameInput = () => screen.getByPlaceholderText('Name this session...');
export const saveButton = () => screen.getByRole('button', { name: 'Initialize Control' });
export const confirmButton = () => screen.getByRole('button', { name: /Confirm Sources & Sync Hierarchy|Processing & Syncing/ });
export const flush = () => act(async () => {});

export const jsonInput = () => screen.getByTestId('json-file-input') as HTMLInputElement;
export const jsonFile = (text: string, name = 'structure.json') => new File([text], name, { type: 'application/json' });

/** Chooses a file in the Sources tab's JSON chooser and lets the reading end. */
export async function chooseJson(text: string) {
  await userEvent.upload(jsonInput(), jsonFile(text));
  await flush();
  await flush();
}

export async function importJson(value: unknown) {
  await chooseJson(JSON.stringify(value));
  await waitFor(() => expect(screen.getByTestId('sandbox')).toBeInTheDocument());
}
