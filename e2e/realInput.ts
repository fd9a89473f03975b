// Real input for the chromium runs: the pointer and the keys go through the browser's own input
// handling (page.mouse, page.keyboard), not through element actions.
import type { Locator, Page } from 'playwright-core';

/** Brings the element into view and clicks its middle with the mouse. */
export async function clickOn(page: Page, target: Locator) {
  await target.scrollIntoViewIfNeeded();
  const box = await target.boundingBox();
  if (!box) throw new Error(`nothing shown for ${target}`);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}
