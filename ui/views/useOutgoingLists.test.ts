import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MOST_OUTGOING, OUTGOING_PAUSE_MS, useOutgoingLists } from './useOutgoingLists';

const same = (item: string) => item;

function lists(items: string[]) {
  return renderHook(({ search, items }) => useOutgoingLists(search, items, same), { initialProps: { search: '', items } });
}

describe('the boxes of a filtered list', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, string[], boolean]>([
    ['fewer items', ['a', 'c'], true],
    ['other items', ['x', 'y'], true],
    ['the same items in another order', ['c', 'b', 'a'], true],
    ['the same items', ['a', 'b', 'c'], false],
    ['every item shown, in order, with others between', ['x', 'a', 'b', 'y', 'c', 'z'], false],
  ])('a new search with %s goes into a new box: %s', (_, next, newBox) => {
    const { result, rerender } = lists(['a', 'b', 'c']);
    rerender({ search: 's', items: next });
    expect(result.current.id !== 0).toBe(newBox);
    expect(result.current.outgoing).toEqual(newBox ? [{ id: 0, items: ['a', 'b', 'c'] }] : []);
  });

  it('the same search listing other items, as after an edit, keeps its box', () => {
    const { result, rerender } = lists(['a']);
    rerender({ search: '', items: ['b'] });
    expect(result.current).toEqual({ id: 0, outgoing: [] });
  });

  it('the hidden boxes go once the search has been still for the pause, and no more than the most are kept meanwhile', () => {
    const { result, rerender } = lists(['0']);
    for (let i = 1; i <= MOST_OUTGOING + 2; i++) {
      rerender({ search: `s${i}`, items: [String(i)] });
      act(() => vi.advanceTimersByTime(OUTGOING_PAUSE_MS - 1));
    }
    expect(result.current.outgoing.map((l) => l.items[0])).toEqual(Array.from({ length: MOST_OUTGOING }, (_, i) => String(i + 2)));
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toEqual({ id: MOST_OUTGOING + 2, outgoing: [] });
  });
});
