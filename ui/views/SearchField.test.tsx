import { useState } from 'react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SearchField } from './SearchField';

// Frames are drawn when the test says so.
let frames: FrameRequestCallback[] = [];
beforeEach(() => {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
});
afterEach(() => vi.unstubAllGlobals());

function drawOnly() {
  const due = frames;
  frames = [];
  for (const cb of due) cb(performance.now());
}

/** Draws the next frame, then lets the tasks queued from it run. */
async function drawFrame() {
  await act(async () => {
    drawOnly();
    await new Promise((done) => setTimeout(done, 0));
  });
}

const taken: string[] = [];
function Page() {
  const [search, setSearch] = useState('');
  return (
    <>
      <SearchField
        aria-label="Search"
        value={search}
        onSearch={(text) => {
          taken.push(text);
          setSearch(text);
        }}
      />
      <output data-testid="page">{search}</output>
      <button type="button" onClick={() => setSearch('')}>
        Clear
      </button>
    </>
  );
}

const field = () => screen.getByRole('textbox', { name: 'Search' }) as HTMLInputElement;
const page = () => screen.getByTestId('page').textContent;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

describe('a search field', () => {
  beforeEach(() => {
    taken.length = 0;
    render(<Page />);
  });

  it('shows a key at once and gives the page its text only once the frame that shows the key is drawn', async () => {
    type('a');
    expect([field().value, page()]).toEqual(['a', '']);
    await act(() => new Promise((done) => setTimeout(done, 0)));
    expect(page()).toBe('');
    await drawFrame();
    expect([field().value, page()]).toEqual(['a', 'a']);
  });

  it('gives the keys that come before a frame to the page as one text', async () => {
    type('a');
    type('ab');
    type('abc');
    await drawFrame();
    expect(taken).toEqual(['abc']);
    expect(page()).toBe('abc');
  });

  it('keeps a newer key in the field while the page catches up with an older text', async () => {
    type('a');
    await act(async () => {
      drawOnly();
      // The page's task hands "a" on as a transition; "ab" is typed before the page has shown it.
      await new Promise((done) => setTimeout(done, 0));
      type('ab');
    });
    expect([field().value, page()]).toEqual(['ab', 'a']);
    await drawFrame();
    expect([field().value, page()]).toEqual(['ab', 'ab']);
    expect(taken).toEqual(['a', 'ab']);
  });

  it('shows the text the page sets itself, as a search cleared', async () => {
    type('abc');
    await drawFrame();
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect([field().value, page()]).toEqual(['', '']);
  });
});
