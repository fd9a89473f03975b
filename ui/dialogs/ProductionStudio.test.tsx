import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { note } from '../app/testFixtures.testutil';
import { ProductionStudio } from './ProductionStudio';

const project = note('p', { component: 'D', name: 'Lab / Year: 2' });

function show(onExport = vi.fn(async () => {})) {
  const onClose = vi.fn();
  const view = render(<ProductionStudio project={project} onClose={onClose} onExport={onExport} />);
  return { onClose, onExport, ...view };
}

const cards = () => screen.getAllByRole('button', { pressed: undefined }).filter((b) => b.hasAttribute('aria-pressed'));
const pipeline = () => screen.getByTestId('production-pipeline').textContent;
const build = () => screen.getByRole('button', { name: /Build Delivery|Producing/ });

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('ProductionStudio', () => {
  it('heads with the brand picture, the title and the project name unchanged in bold cyan', () => {
    show();
    const dialog = screen.getByRole('dialog', { name: 'Production Studio' });
    expect(within(dialog).getByAltText('Kelvado')).toHaveAttribute('src', '/logo.png');
    const name = within(dialog).getByText('Lab / Year: 2');
    expect(name.className).toMatch(/font-bold/);
    expect(name.className).toMatch(/text-cyan/);
    expect(name.parentElement).toHaveTextContent('Exporting Delivery: Lab / Year: 2');
  });

  it('offers the three templates in order, academic selected, one selection at a time', () => {
    show();
    expect(cards().map((c) => [c.textContent, c.getAttribute('aria-pressed')])).toEqual([
      ['Academic / ResearchStandard LaTeX layout with bibliography support.', 'true'],
      ['Book / CreativeOptimized for flow, chapters, and creative storytelling.', 'false'],
      ['Script / PatentStrict industry-standard formatting for legal or film.', 'false'],
    ]);
    fireEvent.click(cards()[2]);
    expect(cards().map((c) => c.getAttribute('aria-pressed'))).toEqual(['false', 'false', 'true']);
    expect(within(cards()[2]).getByTestId('template-selected')).toBeInTheDocument();
    expect(screen.getAllByTestId('template-selected')).toHaveLength(1);
  });

  it('lists the eight languages in order, value and label alike, English first', () => {
    show();
    const list = screen.getByRole('combobox', { name: 'Target Output Language' }) as HTMLSelectElement;
    expect([...list.options].map((o) => [o.value, o.textContent])).toEqual(
      ['English', 'Spanish', 'French', 'German', 'Chinese', 'Japanese', 'Arabic', 'Russian'].map((l) => [l, l]),
    );
    expect(list.value).toBe('English');
  });

  it('the translation switch is off at first and adds its step to the foot while on', () => {
    show();
    const toggle = screen.getByRole('switch', { name: 'AI Translation Pipeline' });
    expect(toggle).toHaveAttribute('aria-checked', 'false');
    expect(toggle.className).toMatch(/h-8 w-14/);
    expect(screen.getByText('Use Gemini to translate all content while maintaining structure.')).toBeInTheDocument();
    expect(pipeline()).toBe('Processing entails: Data Aggregation  → LaTeX Compilation');
    fireEvent.click(toggle);
    expect(toggle).toHaveAttribute('aria-checked', 'true');
    expect(pipeline()).toBe('Processing entails: Data Aggregation → AI Translation  → LaTeX Compilation');
  });

  it('hands the chosen options to onExport and is busy until it settles; close and Cancel stay usable', async () => {
    const pending = deferred();
    const { onExport, onClose } = show(vi.fn(() => pending.promise));
    fireEvent.click(cards()[1]);
    fireEvent.change(screen.getByRole('combobox', { name: 'Target Output Language' }), { target: { value: 'German' } });
    fireEvent.click(screen.getByRole('switch', { name: 'AI Translation Pipeline' }));
    await act(async () => fireEvent.click(build()));
    expect(onExport).toHaveBeenCalledWith({ templateType: 'book', targetLanguage: 'German', useTranslation: true });
    expect(build()).toBeDisabled();
    expect(build()).toHaveTextContent('Producing...');
    expect(build().className).toMatch(/disabled:opacity-50/);
    expect(build().querySelector('.animate-spin')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
    await act(async () => pending.resolve());
    expect(build()).toBeEnabled();
    expect(build()).toHaveTextContent('Build Delivery');
  });

  it('a failed export is logged, the studio stays with its options and is usable again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { onClose } = show(vi.fn(async () => Promise.reject(new Error('boom'))));
    fireEvent.click(cards()[2]);
    await act(async () => fireEvent.click(build()));
    expect(error).toHaveBeenCalledWith(expect.any(String), new Error('boom'));
    expect(onClose).not.toHaveBeenCalled();
    expect(build()).toBeEnabled();
    expect(cards()[2]).toHaveAttribute('aria-pressed', 'true');
    error.mockRestore();
  });

  it('starts from the defaults at every opening', () => {
    const { unmount } = show();
    fireEvent.click(cards()[2]);
    fireEvent.click(screen.getByRole('switch', { name: 'AI Translation Pipeline' }));
    unmount();
    show();
    expect(cards()[0]).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('switch', { name: 'AI Translation Pipeline' })).toHaveAttribute('aria-checked', 'false');
  });
});
