// Helpers the browser runs share: the saved state, the answered dialogs, the stand-ins for
// Gemini and the other outside services, and a folder of the browser's private file system
// standing in for a picked vault directory.
import type { BrowserContext, Page, Route } from 'playwright-core';

export const STATE_KEY = 'zyx_ai_state';

/** The state the page saved in local storage. */
export const savedState = (page: Page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), STATE_KEY);

/** Accepts every alert and confirmation and collects their texts in order. */
export function acceptDialogs(page: Page): string[] {
  const seen: string[] = [];
  page.on('dialog', (dialog) => {
    seen.push(dialog.message());
    void dialog.accept();
  });
  return seen;
}

export const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': 'GET, POST, OPTIONS' };

export interface GeminiCall {
  model: string;
  key: string | undefined;
  body: { contents: { parts: { text?: string; inlineData?: { mimeType: string; data: string } }[] }[]; generationConfig: unknown; tools?: unknown };
}

/** Answers Gemini requests in order from the given texts and records each call. */
export async function standInGemini(page: Page, answers: string[]): Promise<GeminiCall[]> {
  const calls: GeminiCall[] = [];
  await page.route('https://generativelanguage.googleapis.com/**', async (route: Route) => {
    const request = route.request();
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: CORS });
    const model = /models\/([^:]+):generateContent/.exec(request.url())?.[1] ?? '';
    calls.push({ model, key: request.headers()['x-goog-api-key'], body: request.postDataJSON() });
    const text = answers.shift();
    if (text === undefined) return route.fulfill({ status: 500, headers: CORS, body: '{"error":{"message":"unexpected"}}' });
    await route.fulfill({
      status: 200,
      headers: { ...CORS, 'Content-Type': 'application/json' },
      body: JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] } }] }),
    });
  });
  return calls;
}

/** Answers every request matching the pattern with the JSON and records the addresses asked. */
export async function standInJson(page: Page, pattern: string, answer: unknown): Promise<string[]> {
  const hits: string[] = [];
  await page.route(pattern, async (route) => {
    hits.push(route.request().url());
    await route.fulfill({ status: 200, headers: { ...CORS, 'Content-Type': 'application/json' }, body: JSON.stringify(answer) });
  });
  return hits;
}

/** The directory picker answers with the folder "MyVault" of the browser's private file system. */
export async function privateFolderPicker(context: BrowserContext) {
  await context.addInitScript(() => {
    (window as unknown as { showDirectoryPicker: () => Promise<FileSystemDirectoryHandle> }).showDirectoryPicker = async () =>
      (await navigator.storage.getDirectory()).getDirectoryHandle('MyVault', { create: true });
  });
}

/** Every file under the private "MyVault" folder, by its path there, with its text. */
export const privateFolderFiles = (page: Page) =>
  page.evaluate(async () => {
    const out: Record<string, string> = {};
    const walk = async (dir: FileSystemDirectoryHandle, prefix: string) => {
      for await (const handle of (dir as unknown as { values(): AsyncIterable<FileSystemHandle> }).values()) {
        if (handle.kind === 'directory') await walk(handle as FileSystemDirectoryHandle, `${prefix}${handle.name}/`);
        else out[prefix + handle.name] = await (await (handle as FileSystemFileHandle).getFile()).text();
      }
    };
    await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle('MyVault'), '');
    return out;
  });
