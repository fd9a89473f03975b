import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { KnowledgeAuditorProps } from '../dialogs/KnowledgeAuditor';
import App from './App';
import { STORAGE_KEY } from './persistence';
import { note, stateWith } from './testFixtures.testutil';

const shown: KnowledgeAuditorProps[] = [];
vi.mock('../dialogs/KnowledgeAuditor', () => ({
  KnowledgeAuditor: (props: KnowledgeAuditorProps) => {
    shown.push(props);
    return (
      <div data-testid="auditor">
        <button onClick={props.onClose}>close auditor</button>
      </div>
    );
  },
}));

function storage(text: string): Storage {
  const data = new Map([[STORAGE_KEY, text]]);
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), removeItem: () => {}, clear: () => {}, key: () => null, length: 0 };
}

describe('the vault test overlay', () => {
  it('the dashboard opens it over the A notes of the library; closing removes it', async () => {
    const notes = [note('a1', { topic: 'Physics' }), note('a2', { topic: 'Physics' }), note('b1', { component: 'B' })];
    const state = { ...stateWith(notes), settings: { ...stateWith([]).settings, enableAI: true, apiKey: 'K' } };
    render(<App deps={{ storage: storage(JSON.stringify(state)), isNativeHost: false }} />);
    expect(screen.queryByTestId('auditor')).toBeNull();
    await act(async () => screen.getByRole('button', { name: /Full Vault Test/ }).click());
    const props = shown.at(-1)!;
    expect(props).toMatchObject({ mode: 'test', projectName: 'Total Vault Assessment', enableAI: true, apiKey: 'K', metadata: { atomicCount: 2 } });
    expect(props.notes.map((n) => n.id)).toEqual(['a1', 'a2']);
    expect(typeof props.metadata?.notableField).toBe('string');
    await act(async () => screen.getByRole('button', { name: 'close auditor' }).click());
    expect(screen.queryByTestId('auditor')).toBeNull();
  });
});
