import { act, fireEvent } from '@testing-library/react';

/**
 * Types `text` into a search field as one change and waits for the page to take it: a search
 * field hands its text on once the frame that shows it has been drawn (SearchField.tsx).
 */
export async function typeSearch(field: HTMLElement, text: string): Promise<void> {
  fireEvent.change(field, { target: { value: text } });
  await act(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0))));
}
