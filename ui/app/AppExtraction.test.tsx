// The extraction dialog as the root shows it: opened from the header, closed by its own
// button, and a sync that files the new notes through importHierarchy.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import * as ai from '../services/aiService';
import App from './App';
import { memoryStorage, stateWith } from './testFixtures.testutil';

vi.mock('../services/aiService', () => ({
  extractFromSource: vi.fn(async () => [{ title: 'Optics', concepts: [{ name: 'Lens', description: 'Bends light' }] }]),
  extractFromFile: vi.fn(),
  classifyTopics: vi.fn(async () => ({ classifications: [{ name: 'Lens', topic: 'Physics' }] })),
  generateCitation: vi.fn(),
}));

describe('the extraction dialog in the root', () => {
  it('opens from the header with the settings\' switch and key, and closes with its button', async () => {
    const { storage } = memoryStorage(JSON.stringify(stateWith([], { settings: { useDirectSync: false, componentPaths: {}, enableAI: true, apiKey: 'k1' } })));
    render(<App deps={{ storage, isNativeHost: false }} />);
    fireEvent.click(screen.getByRole('button', { name: 'AI Extraction' }));
    expect(screen.getByTestId('extraction-backdrop')).toHaveClass('z-[60]');
    fireEvent.change(screen.getByPlaceholderText('Paste content to analyze...'), { target: { value: 'x' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Start Extraction' })));
    expect(vi.mocked(ai.extractFromSource)).toHaveBeenCalledWith('x', false, 'k1');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog', { name: 'AI Extraction' })).toBeNull();
  });

  it('a sync files the A and B notes in their folders with the classified topic', async () => {
    const { storage, saved } = memoryStorage(JSON.stringify(stateWith([], { settings: { useDirectSync: false, componentPaths: {}, enableAI: true, apiKey: 'k1' } })));
    render(<App deps={{ storage, isNativeHost: false, now: () => '2026-03-03T00:00:00.000Z' }} />);
    fireEvent.click(screen.getByRole('button', { name: 'AI Extraction' }));
    fireEvent.change(screen.getByPlaceholderText('Paste content to analyze...'), { target: { value: 'x' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Start Extraction' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Sync to Library/ })));
    expect(screen.queryByRole('dialog', { name: 'AI Extraction' })).toBeNull();
    const notes = Object.values(saved().notes) as Record<string, unknown>[];
    expect(notes.map((n) => [n.component, n.name, n.path, n.topic ?? null, n.createdAt])).toEqual([
      ['A', 'Lens', 'A', 'Physics', '2026-03-03T00:00:00.000Z'],
      ['B', 'Optics', 'B', null, '2026-03-03T00:00:00.000Z'],
    ]);
  });
});
