// What the keyboard reaches, read in the page: which card or row of the library the focus is on
// and how its focus ring is drawn. One self-contained function, shared by the chromium runs
// (page.evaluate) and the host runs (WebDriver's execute), as the layout probe is.

export interface Focused {
  /**
   * What the focus is on: "folder <path>" for a sub-folder card's button, "note <id>" for a note
   * card's open button, "project <id>" and "protocol <id>" for the dashboard's rows, else the
   * element's tag and text.
   */
  on: string;
  /** The ring drawn while the keyboard holds the focus there ("none" when there is none). */
  ring: string;
}

/** Runs in the page. Must use nothing from outside its own body. */
export function focusedNow(): Focused {
  const el = document.activeElement;
  if (!el || el === document.body) return { on: 'nothing', ring: 'none' };
  const folder = el.matches('[data-open-folder]') ? el.closest('[data-folder-path]')?.getAttribute('data-folder-path') : null;
  const note = el.matches('button[aria-label="Open"]') ? el.closest('[data-note-id]')?.getAttribute('data-note-id') : null;
  const project = el.matches('[data-open-project]') ? el.closest('li')?.getAttribute('data-project-id') : null;
  const protocol = el.getAttribute('data-protocol-id');
  const on =
    folder != null ? `folder ${folder}`
    : note != null ? `note ${note}`
    : project != null ? `project ${project}`
    : protocol != null ? `protocol ${protocol}`
    : `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 30)}"`;
  const cs = getComputedStyle(el);
  const drawn = el.matches(':focus-visible') && cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0;
  // An "auto" ring is the engine's own, drawn in its own colours whatever outline-color says.
  return { on, ring: drawn ? `${cs.outlineStyle} ${cs.outlineWidth}` : 'none' };
}

/** The function as WebDriver script text: the focused element is read and returned. */
export const FOCUSED_SCRIPT = `return (${focusedNow.toString()})();`;
