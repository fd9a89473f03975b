// What the user sees of the editors' fields, read from the boxes in the page: whether a select
// shows its chosen label whole, whether a list of matches can be seen whole where it opened, and
// whether the focused control shows that it has the focus. Each probe is one self-contained
// function, so the chromium runs (page.evaluate) and the host runs (WebDriver's execute) share it.

/**
 * How many pixels the select (by selector) lacks to show its chosen option's label whole: the
 * width the engine gives a select holding that option alone, less the select's own width.
 */
export function selectShortfall(selector: string): number {
  const select = document.querySelector(selector) as HTMLSelectElement;
  const alone = select.cloneNode(false) as HTMLSelectElement;
  alone.removeAttribute('id');
  alone.append(select.options[select.selectedIndex].cloneNode(true));
  alone.style.cssText = 'position:absolute;visibility:hidden;width:auto;min-width:0;max-width:none';
  select.parentElement!.append(alone);
  const needed = alone.getBoundingClientRect().width;
  alone.remove();
  return needed - select.getBoundingClientRect().width;
}

export interface ListSight {
  /** The list's box, and the part of the window its scrolling area shows. */
  list: { top: number; bottom: number; left: number; right: number };
  view: { top: number; bottom: number };
  /** Points along the list's edges where something else lies on top of it (the editor's footer, say). */
  covered: string[];
  rows: string[];
}

/** Where the list (by selector) stands and whether it is seen whole; null when no list is shown. */
export function listSight(selector: string): ListSight | null {
  const list = document.querySelector(selector);
  if (!list) return null;
  const r = list.getBoundingClientRect();
  let view = { top: 0, bottom: window.innerHeight };
  for (let p = list.parentElement; p; p = p.parentElement) {
    if (getComputedStyle(p).overflowY === 'visible') continue;
    const pr = p.getBoundingClientRect();
    view = { top: Math.max(view.top, pr.top), bottom: Math.min(view.bottom, pr.bottom) };
  }
  const covered: string[] = [];
  for (const [name, x, y] of [
    ['top left', r.left + 4, r.top + 4],
    ['top right', r.right - 10, r.top + 4],
    ['bottom left', r.left + 4, r.bottom - 4],
    ['bottom right', r.right - 10, r.bottom - 4],
    ['middle', r.left + r.width / 2, r.top + r.height / 2],
  ] as const) {
    const hit = document.elementFromPoint(x, y);
    if (!hit || !list.contains(hit)) covered.push(`${name}: ${hit ? hit.tagName.toLowerCase() + ' "' + (hit.textContent ?? '').trim().slice(0, 30) + '"' : 'outside the window'}`);
  }
  return {
    list: { top: r.top, bottom: r.bottom, left: r.left, right: r.right },
    view,
    covered,
    rows: [...list.querySelectorAll('[role=option], button')].map((b) => (b.textContent ?? '').trim()),
  };
}

export interface FocusMark {
  /** The focused element: tag and label, text or placeholder. */
  name: string;
  /** Whether it lies inside the scope. */
  inScope: boolean;
  /** Whether its look changed on taking the focus: an outline, a ring (box shadow) or its border. */
  shown: boolean;
  detail: string;
}

/**
 * With `step` "before": notes the look of every control in the scope, before the focus moves.
 * With "after": tells what now has the focus and whether its look says so (its own, or that of
 * the box around it, for a field drawn borderless inside a framed box).
 */
export function focusProbe(step: 'before' | 'after', scopeSelector: string): FocusMark | null {
  const w = window as unknown as { __focusLooks?: Map<Element, string> };
  const scope = document.querySelector(scopeSelector);
  const look = (el: Element) => {
    const cs = getComputedStyle(el);
    const outline = cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0 && !/(rgba|lab|oklch)\(.* \/ 0\)$|rgba\(.*, 0\)$|transparent/.test(cs.outlineColor);
    // WebKitGTK paints no box shadow on a natively drawn select: there a ring shows nothing.
    const shadow = el.tagName === 'SELECT' ? 'not painted' : cs.boxShadow;
    return JSON.stringify({ outline: outline ? `${cs.outlineStyle} ${cs.outlineWidth} ${cs.outlineColor}` : 'none', shadow, border: cs.borderColor });
  };
  const looks = (el: Element) => `${look(el)} in ${el.parentElement ? look(el.parentElement) : ''}`;
  if (step === 'before') {
    w.__focusLooks = new Map([...(scope?.querySelectorAll('button, input, select, textarea, a[href], [tabindex]') ?? [])].map((el) => [el, looks(el)]));
    return null;
  }
  const el = document.activeElement;
  if (!el || el === document.body) return { name: 'body', inScope: false, shown: false, detail: '' };
  const name = `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.getAttribute('title') || el.textContent || '').trim().slice(0, 40)}"`;
  const before = w.__focusLooks?.get(el);
  const now = looks(el);
  const outlined = JSON.parse(look(el)).outline !== 'none';
  return { name, inScope: !!scope?.contains(el), shown: outlined || (before !== undefined && before !== now), detail: `${before ?? '?'} -> ${now}` };
}

export const SELECT_SHORTFALL_SCRIPT = `return (${selectShortfall.toString()})(arguments[0]);`;
export const LIST_SIGHT_SCRIPT = `return (${listSight.toString()})(arguments[0]);`;
export const FOCUS_PROBE_SCRIPT = `return (${focusProbe.toString()})(arguments[0], arguments[1]);`;
