// The geometry a user meets in a view or dialog, read from the boxes in the page: what scrolls
// sideways, which texts the user must read are cut or run out of their box, which fields are too
// narrow, which controls lie over each other and which buttons show an icon without a name. The
// probe is one self-contained function so that the chromium runs (page.evaluate) and the host runs
// (WebDriver's execute) share it.

export interface LayoutChecks {
  /** The part of the page the user works in (the open dialog), as a selector; the whole page when absent. */
  scope?: string;
  /** Texts that must be read whole: each names the innermost shown element whose text it is. */
  read?: string[];
  /** Of those, the texts that must keep to one line. */
  oneLine?: string[];
  /** Fields by placeholder, with the least width in pixels they need. */
  fields?: [string, number][];
  /** Pairs of controls (by text, label, title or placeholder) that must not lie over each other. */
  apart?: [string, string][];
  /** Selectors with the least number of their elements that must show whole (inside every clipping box). */
  rows?: [string, number][];
}

export interface LayoutFaults {
  /** The window's size as the page sees it. */
  size: [number, number];
  /** The document or a scrolling area that scrolls sideways. */
  sideways: string[];
  /** Texts of `read` that are missing, cut, or run out of their box or the window. */
  cut: string[];
  /** Fields narrower than they need, or missing. */
  narrow: string[];
  /** Pairs of `apart` that overlap (or a control of the pair that is missing). */
  overlap: string[];
  /** Shown controls in the scope that reach outside the window. */
  outside: string[];
  /** Selectors of `rows` with fewer whole elements than needed. */
  few: string[];
  /** Buttons in the scope that show only an icon and lack a tooltip (`title`) or a spoken name (`aria-label`). */
  unnamed: string[];
}

/** Runs in the page; `checks` as above. Must use nothing from outside its own body. */
export function probeLayout(checks: LayoutChecks): LayoutFaults {
  const W = document.documentElement.clientWidth;
  const H = document.documentElement.clientHeight;
  const scope: Element = (checks.scope && document.querySelector(checks.scope)) || document.body;
  const shown = (el: Element) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    for (let e: Element | null = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.visibility === 'hidden' || cs.display === 'none' || Number(cs.opacity) === 0) return false;
    }
    return true;
  };
  const name = (el: Element) => {
    const tag = el.tagName.toLowerCase();
    const text = (el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.textContent || '').trim().slice(0, 40);
    return `${tag}${el.getAttribute('data-testid') ? `[${el.getAttribute('data-testid')}]` : ''} "${text}"`;
  };
  const norm = (s: string | null) => (s ?? '').replace(/\s+/g, ' ').trim();
  /** The innermost shown element in the scope whose text, label, title or placeholder is `text`. */
  let shownInScope: Element[] | null = null;
  const find = (text: string): Element | null => {
    const all = (shownInScope ??= [...scope.querySelectorAll('*')].filter(shown));
    const byAttr = all.find((e) => [e.getAttribute('placeholder'), e.getAttribute('aria-label'), e.getAttribute('title')].includes(text));
    if (byAttr) return byAttr;
    const byText = all.filter((e) => norm(e.textContent) === text);
    return byText.find((e) => !byText.some((o) => o !== e && e.contains(o))) ?? null;
  };

  /**
   * Whether the box lies inside the window and every box around it that clips. With `scrolls`,
   * a box that a scrolling area holds below or above its view counts as whole: the user scrolls to it.
   */
  const whole = (el: Element, scrolls: boolean, r = el.getBoundingClientRect()) => {
    let inScroller = false;
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const cs = getComputedStyle(p);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const pr = p.getBoundingClientRect();
      if (r.left < pr.left - 1 || r.right > pr.right + 1) return false;
      // Beyond the first scrolling area, the boxes around clip that area, not the element.
      if (inScroller) continue;
      if (scrolls && (cs.overflowY === 'auto' || cs.overflowY === 'scroll')) {
        inScroller = true;
        continue;
      }
      if (r.top < pr.top - 1 || r.bottom > pr.bottom + 1) return false;
    }
    if (r.left < -1 || r.right > W + 1) return false;
    return inScroller || (r.top >= -1 && r.bottom <= H + 1);
  };

  const sideways: string[] = [];
  const root = document.scrollingElement ?? document.documentElement;
  if (root.scrollWidth > root.clientWidth + 1) sideways.push(`document ${root.scrollWidth} > ${root.clientWidth}`);
  for (const el of document.querySelectorAll('*')) {
    const ox = getComputedStyle(el).overflowX;
    if ((ox === 'auto' || ox === 'scroll') && shown(el) && el.scrollWidth > el.clientWidth + 1) {
      sideways.push(`${name(el)} ${el.scrollWidth} > ${el.clientWidth}`);
    }
  }

  const cut: string[] = [];
  const lines = (el: Element) => {
    const cs = getComputedStyle(el);
    const lh = parseFloat(cs.lineHeight) || parseFloat(cs.fontSize) * 1.5;
    return Math.round((el.getBoundingClientRect().height - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom)) / lh);
  };
  for (const text of checks.read ?? []) {
    const el = find(text);
    if (!el) {
      cut.push(`"${text}" not shown`);
      continue;
    }
    const r = el.getBoundingClientRect();
    if (el.scrollWidth > el.clientWidth + 1) cut.push(`"${text}" cut: ${el.scrollWidth} > ${el.clientWidth}`);
    if (!whole(el, true, r)) cut.push(`"${text}" not shown whole`);
    // The text's own width, measured on its contents: it must lie inside every box that holds it.
    const range = document.createRange();
    range.selectNodeContents(el);
    const t = range.getBoundingClientRect();
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const cs = getComputedStyle(p);
      const boxed = cs.borderLeftWidth !== '0px' || cs.backgroundColor !== 'rgba(0, 0, 0, 0)' || cs.overflowX !== 'visible';
      if (!boxed) continue;
      const pr = p.getBoundingClientRect();
      if (t.right > pr.right + 1 || t.left < pr.left - 1) {
        cut.push(`"${text}" runs ${Math.round(Math.max(t.right - pr.right, pr.left - t.left))} px out of ${name(p)}`);
        break;
      }
    }
    if (checks.oneLine?.includes(text) && lines(el) > 1) cut.push(`"${text}" wraps over ${lines(el)} lines`);
  }

  const narrow: string[] = [];
  for (const [placeholder, least] of checks.fields ?? []) {
    const el = find(placeholder);
    const w = el ? el.getBoundingClientRect().width : 0;
    if (w < least) narrow.push(`"${placeholder}" ${Math.round(w)} px < ${least}`);
  }

  const overlap: string[] = [];
  for (const [a, b] of checks.apart ?? []) {
    const ea = find(a);
    const eb = find(b);
    if (!ea || !eb) {
      overlap.push(`"${!ea ? a : b}" not shown`);
      continue;
    }
    const ra = ea.getBoundingClientRect();
    const rb = eb.getBoundingClientRect();
    const x = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
    const y = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
    if (x > 0.5 && y > 0.5) overlap.push(`"${a}" and "${b}" overlap by ${Math.round(x)} x ${Math.round(y)} px`);
  }

  const outside: string[] = [];
  for (const el of scope.querySelectorAll('button, input, select, textarea, a[href], h1, h2, h3')) {
    if (!shown(el)) continue;
    const r = el.getBoundingClientRect();
    // Controls scrolled out of a scrolling area are reachable; only the sideways reach counts.
    if (r.right > W + 1 || r.left < -1) outside.push(`${name(el)} at ${Math.round(r.left)}..${Math.round(r.right)}`);
  }

  const few: string[] = [];
  for (const [selector, least] of checks.rows ?? []) {
    const n = [...scope.querySelectorAll(selector)].filter((e) => shown(e) && whole(e, false)).length;
    if (n < least) few.push(`${selector}: ${n} whole < ${least}`);
  }

  // A button that shows no text is known by its icon alone: the pointer needs its tooltip and a
  // screen reader its name. Buttons that their card reveals only under the pointer or the focus
  // (opacity 0 until then) count too: at that moment they show only their icon.
  const unnamed: string[] = [];
  const laidOut = (el: Element) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    for (let e: Element | null = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.visibility === 'hidden' || cs.display === 'none') return false;
    }
    return true;
  };
  // A switch is no icon: its label is the text beside it.
  for (const el of scope.querySelectorAll('button:not([role=switch]), [role=button]')) {
    if (!laidOut(el) || (el as HTMLElement).innerText.trim() !== '') continue;
    const lacks = ['title', 'aria-label'].filter((a) => !el.getAttribute(a)?.trim());
    if (lacks.length === 0) continue;
    const icon = [...(el.querySelector('svg')?.classList ?? [])].find((c) => c.startsWith('lucide-')) ?? 'no icon';
    const r = el.getBoundingClientRect();
    unnamed.push(`${name(el)} (${icon}) at ${Math.round(r.left)},${Math.round(r.top)} lacks ${lacks.join(' and ')}`);
  }

  return { size: [W, H], sideways, cut, narrow, overlap, outside, few, unnamed };
}

/** The probe as WebDriver script text: `arguments[0]` is the checks, the faults are returned. */
export const PROBE_SCRIPT = `return (${probeLayout.toString()})(arguments[0]);`;

export const NO_FAULTS = { sideways: [], cut: [], narrow: [], overlap: [], outside: [], few: [], unnamed: [] };
