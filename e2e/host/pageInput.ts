// What the host runs do in the page as the user would: type into a field, wait for an element.
import type { Session } from './webdriver';
import { focusWindow, typeText as typeKeys } from './xkeys';

/**
 * Types into a React-controlled field: the native setter, then the event React listens to
 * (change for a select, input else). Waits for the field first, as a user would: a dialog
 * loaded on first use shows its fields a moment after the click that opens it.
 */
export async function fill(app: Session, selector: string, value: string) {
  if (!(await present(app, selector))) throw new Error(`no element ${selector} to fill`);
  return app.exec(
    `const [selector, value] = arguments;
     const el = document.querySelector(selector);
     const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
    selector,
    value,
  );
}

/** Waits up to 20 s until the selector names an element (or, with `shown` false, none); gives whether it came to be. */
export const present = (app: Session, selector: string, shown = true) =>
  app.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(selector)}) === ${shown}`, (v) => v, 20_000);

/** Types into the field the selector names with the keyboard of the run's display (xdotool), as a user would. */
export async function typeText(app: Session, selector: string, text: string) {
  await app.exec(`document.querySelector(${JSON.stringify(selector)}).focus(); return 1`);
  focusWindow(app);
  typeKeys(text, 40);
  await app.waitFor<string>(`return document.querySelector(${JSON.stringify(selector)}).value`, (v) => v === text, 10_000);
}
