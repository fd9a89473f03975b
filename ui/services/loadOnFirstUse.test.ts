import { describe, expect, it, vi } from 'vitest';
import { createAiClient } from './aiClient';
import { loadOnFirstUse } from './loadOnFirstUse';
import { buildVaultZip } from './vaultZip';

const LOAD_FAILURE = 'Importing a module script failed.';
// The scripts loaded on first use, as a web view fails to load one (a missing or refused asset).
vi.mock('./genAi', () => {
  throw new TypeError('Importing a module script failed.');
});
vi.mock('./zipWriter', () => {
  throw new TypeError('Importing a module script failed.');
});

describe('a part loaded on first use', () => {
  it('is loaded once, by the first call, and shared by every call', async () => {
    const load = vi.fn(async () => 'part');
    const get = loadOnFirstUse('The part', load);
    expect(load).not.toHaveBeenCalled();
    expect(await Promise.all([get(), get()])).toEqual(['part', 'part']);
    expect(await get()).toBe('part');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('tells a failed load once, naming the part and the reason, fails every waiting call and tries again at the next', async () => {
    const load = vi.fn<() => Promise<string>>().mockRejectedValueOnce(new TypeError(LOAD_FAILURE)).mockResolvedValue('part');
    const tell = vi.fn();
    const get = loadOnFirstUse('The part', load, { tell });
    const waiting = [get(), get()];
    for (const call of waiting) await expect(call).rejects.toThrow(LOAD_FAILURE);
    expect(tell.mock.calls).toEqual([[`The part could not be loaded (${LOAD_FAILURE}). Please try again; if it keeps failing, restart the application.`]]);
    expect(await get()).toBe('part');
    expect(load).toHaveBeenCalledTimes(2);
    expect(tell).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the Gemini client', 'The Gemini client', () => createAiClient('k1')!.models.generateContent({ model: 'm', contents: 'x' })],
    ['the ZIP writer', 'The ZIP writer', () => buildVaultZip(new Map([['A/x.md', 'x']]), new Date())],
  ])('a call that needs %s, when it cannot be loaded, fails and the user is told which part could not be loaded', async (_, what, call) => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    await expect(call()).rejects.toThrow();
    // The reason is the test runner's wording of the failed import.
    expect(alert).toHaveBeenCalledTimes(1);
    expect(alert.mock.calls[0][0]).toMatch(new RegExp(`^${what} could not be loaded \\(.+\\)\\. Please try again`));
  });
});
