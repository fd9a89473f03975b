import { describe, expect, it } from 'vitest';
import { useHarness } from './browser';

const h = useHarness();

describe('the header in narrow desktop windows', () => {
  it.each([800, 1024])('at %i px the search placeholder can be read whole, the title shows its start and nothing leaves the window', async (width) => {
    const { page } = await h.newPage({ width, height: 600 });
    await page.goto(h.baseUrl);
    const search = page.getByPlaceholder('Search imported notes...');
    await search.waitFor();
    const fit = await search.evaluate((input: HTMLInputElement) => {
      const style = getComputedStyle(input);
      const context = document.createElement('canvas').getContext('2d')!;
      context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { room, text: context.measureText(input.placeholder).width };
    });
    expect(fit.room).toBeGreaterThanOrEqual(fit.text);
    const right = await page.locator('header').evaluate((header) => Math.max(...[...header.children].map((c) => c.getBoundingClientRect().right)));
    expect(right).toBeLessThanOrEqual(width);
    await page.getByRole('button', { name: 'AI Extraction' }).waitFor();
    // the title gives way first, yet keeps a visible start and its whole text as a tooltip
    const title = page.locator('header h1');
    expect(await title.evaluate((e) => e.clientWidth)).toBeGreaterThan(0);
    expect(await title.getAttribute('title')).toBe('Control Dashboard');
  });
});
