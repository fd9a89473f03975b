// The extraction dialog through the root with the real AI module, the Gemini endpoint stood in
// on the loopback: answers the service refused take the failure path, and a sync whose
// classification never answers still files its records.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLASSIFICATION_TIME_LIMIT_MS, CLASSIFICATION_TIMED_OUT } from '../editors/timeLimit';
import { NO_ANSWER, useGeminiStandIn, withText, type StandInAnswer } from '../services/geminiStandIn.testutil';
import App from './App';
import { memoryStorage, stateWith } from './testFixtures.testutil';

const gemini = useGeminiStandIn();
// Each answer crosses the loopback and the client; on a loaded machine that takes a while.
const net = { timeout: 15_000 };

let alerts: string[];
let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((m?: unknown) => void alerts.push(String(m)));
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

function openExtraction() {
  const settings = { useDirectSync: false, componentPaths: {}, enableAI: true, apiKey: 'k1' };
  const { storage, saved } = memoryStorage(JSON.stringify(stateWith([], { settings })));
  render(<App deps={{ storage, isNativeHost: false }} />);
  fireEvent.click(screen.getByRole('button', { name: 'AI Extraction' }));
  return saved;
}

const pasteBox = () => screen.getByPlaceholderText('Paste content to analyze...');
const startButton = () => screen.getByRole('button', { name: /Start Extraction|Analyzing/ });

async function extractText(text: string) {
  fireEvent.change(pasteBox(), { target: { value: text } });
  fireEvent.click(startButton());
  await waitFor(() => expect(gemini.requests).toHaveLength(1), net);
}

async function extractFile() {
  fireEvent.click(screen.getByRole('button', { name: 'File' }));
  fireEvent.change(screen.getByTestId('extraction-file-input'), { target: { files: [new File(['%PDF-1.4'], 'paper.pdf', { type: 'application/pdf' })] } });
  // the file is read in the background; the start sends nothing until it has been
  await waitFor(() => {
    fireEvent.click(startButton());
    expect(gemini.requests).toHaveLength(1);
  }, net);
}

const refused = (body: unknown): StandInAnswer => ({ body });
const finished = (finishReason: string) => refused({ candidates: [{ finishReason, index: 0 }] });

describe('an extraction the service refused', () => {
  it.each([
    ['a prompt blocked for safety', refused({ promptFeedback: { blockReason: 'SAFETY' } })],
    ['a prompt blocked for prohibited content', refused({ promptFeedback: { blockReason: 'PROHIBITED_CONTENT' } })],
    ['an answer stopped for safety', finished('SAFETY')],
    ['an answer stopped for recitation', finished('RECITATION')],
    ['an answer stopped for prohibited content', finished('PROHIBITED_CONTENT')],
    ['an answer stopped by the block list', finished('BLOCKLIST')],
  ])('from pasted text, %s: the failure alert, the source kept, nothing shown as a result', async (_, answer) => {
    gemini.answer(answer);
    openExtraction();
    await extractText('A source the service will not read');
    await waitFor(() => expect(alerts).toEqual(['Extraction failed. Please check the source.']), net);
    expect(screen.queryByTestId('extraction-sandbox')).toBeNull();
    expect(pasteBox()).toHaveValue('A source the service will not read');
    expect(errors).toHaveBeenCalledWith('Failed to parse AI response', expect.any(Error));
  });

  it.each([
    ['a prompt blocked for safety', refused({ promptFeedback: { blockReason: 'SAFETY' } })],
    ['an answer stopped for recitation', finished('RECITATION')],
  ])('from a file, %s: the failure alert and the picked file kept', async (_, answer) => {
    gemini.answer(answer);
    openExtraction();
    await extractFile();
    await waitFor(() => expect(alerts).toEqual(['Extraction failed. Please check the source.']), net);
    expect(screen.queryByTestId('extraction-sandbox')).toBeNull();
    expect(screen.getByText('paper.pdf')).toBeInTheDocument();
    expect(errors).toHaveBeenCalledWith('Failed to parse AI response (Media)', expect.any(Error));
  });

  it('an answer that really is an empty list shows the empty sandbox, without an alert', async () => {
    gemini.answer({ body: { candidates: [{ content: { role: 'model', parts: [{ text: '[]' }] }, finishReason: 'STOP' }] } });
    openExtraction();
    await extractText('Nothing in here');
    await screen.findByTestId('extraction-sandbox', {}, net);
    expect(screen.getByRole('button', { name: /Sync to Library/ })).toBeDisabled();
    expect(alerts).toEqual([]);
  });
});

describe('a sync whose classification never answers', () => {
  it('shows "Syncing..." until the time limit, then files the records with the section titles as topics', async () => {
    const tree = [{ title: 'Optics', concepts: [{ name: 'Lens', description: 'Bends light' }] }];
    gemini.answer(withText(JSON.stringify(tree)), NO_ANSWER);
    const saved = openExtraction();
    await extractText('Optics notes');
    await screen.findByTestId('extraction-sandbox', {}, net);

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    fireEvent.click(screen.getByRole('button', { name: /Sync to Library/ }));
    await waitFor(() => expect(gemini.requests.map((r) => r.model)).toEqual(['gemini-3-pro-preview', 'gemini-3-flash-preview']), net);
    expect(screen.getByRole('button', { name: /Syncing\.\.\./ })).toBeDisabled();
    expect(Object.keys(saved().notes)).toEqual([]);

    await act(async () => vi.advanceTimersByTime(CLASSIFICATION_TIME_LIMIT_MS));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'AI Extraction' })).toBeNull(), net);
    const notes = Object.values(saved().notes) as Record<string, unknown>[];
    expect(notes.map((n) => [n.component, n.name, n.path, n.topic ?? null])).toEqual([
      ['A', 'Lens', 'A', 'Optics'],
      ['B', 'Optics', 'B', null],
    ]);
    expect(errors).toHaveBeenCalledWith('Classification failed', expect.objectContaining({ message: CLASSIFICATION_TIMED_OUT }));
    expect(alerts).toEqual([]);
  });
});
