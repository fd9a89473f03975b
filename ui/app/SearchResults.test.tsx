import { act, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { note } from './testFixtures.testutil';
import { SearchResults } from './SearchResults';
import { OUTGOING_BOX, OUTGOING_PAUSE_MS } from '../views/useOutgoingLists';

const alpha = note('n1', { name: 'Alpha' });
const beta = note('n2', { name: 'Beta' });
const shown = () => [...document.querySelectorAll('ul:not([data-outgoing]) [data-testid=search-result]')].map((c) => within(c as HTMLElement).getByText(/Alpha|Beta/).textContent);

describe('the search results', () => {
  it('a query that drops results hides the list that showed them where it is, until the query has been still for a moment', async () => {
    const onOpen = vi.fn();
    const { rerender } = render(<SearchResults query="a" results={[alpha, beta]} onOpen={onOpen} />);
    const betaCard = screen.getByText('Beta').closest('li')!;
    rerender(<SearchResults query="al" results={[alpha]} onOpen={onOpen} />);
    expect(shown()).toEqual(['Alpha']);
    expect(screen.getByRole('heading', { name: 'Search Results (1)' })).toBeInTheDocument();
    const hidden = betaCard.closest('[data-outgoing]');
    expect(betaCard.isConnected && hidden !== null).toBe(true);
    expect(hidden).toHaveAttribute('aria-hidden', 'true');
    expect(hidden!.className.split(' ')).toEqual(expect.arrayContaining(OUTGOING_BOX.split(' ')));
    rerender(<SearchResults query="alz" results={[]} onOpen={onOpen} />);
    expect(shown()).toEqual([]);
    expect(screen.getByText('No matches found for "alz"')).toBeInTheDocument();
    await act(() => new Promise((done) => setTimeout(done, OUTGOING_PAUSE_MS + 50)));
    expect(betaCard.isConnected).toBe(false);
    expect(document.querySelector('[data-outgoing]')).toBeNull();
  });
});
