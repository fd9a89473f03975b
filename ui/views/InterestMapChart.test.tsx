import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { InterestMapChart } from './InterestMapChart';
import { isFullCircle, slicePaths } from './InterestMapChartGeometry';
import { fitWithin, reducePicture, type PictureDeps } from './InterestMapChartPicture';
import * as picture from './InterestMapChartPicture';

const datum = (label: string, count: number, percentage: number) => ({ label, count, percentage });

describe('slice geometry', () => {
  // "M c c L x1 y1 A r r rotation large sweep x2 y2 Z"
  const parts = (d: string) => {
    const t = d.split(' ');
    return { start: [Number(t[4]), Number(t[5])], large: t[10], sweep: t[11], end: [Number(t[12]), Number(t[13])] };
  };

  it('runs clockwise from angle 0, each slice starting where the one before ended', () => {
    const [first, second] = slicePaths([datum('A', 3, 75), datum('B', 1, 25)], 100, 50).map((s) => parts(s.d));
    expect(first.start).toEqual([150, 100]);
    expect(first.end[0]).toBeCloseTo(100, 6); // 75 % of the turn: straight up in drawing coordinates
    expect(first.end[1]).toBeCloseTo(50, 6);
    expect(second.start).toEqual(first.end);
    expect([first.large, first.sweep, second.large, second.sweep]).toEqual(['1', '1', '0', '1']);
  });

  it.each([
    [50, '0'],
    [50.01, '1'],
  ])('a slice of %d %% has the large-arc flag %s', (p, flag) => {
    expect(parts(slicePaths([datum('x', 1, p)], 10, 5)[0].d).large).toBe(flag);
  });

  it.each([
    [[datum('x', 1, 100)], true],
    [[datum('x', 1, 99.6)], true],
    [[datum('x', 1, 99.4)], false],
    [[datum('x', 1, 50), datum('y', 1, 50)], false],
  ])('full circle for %j: %s', (data, full) => {
    expect(isFullCircle(data)).toBe(full);
  });
});

describe('InterestMapChart', () => {
  const legendCards = (container: HTMLElement) => [...container.querySelectorAll('.grid > div')] as HTMLElement[];

  it('fills slices and legend dots with the ten colours in order, the eleventh taking the first again', () => {
    const colours = ['#6366f1', '#10b981', '#f59e0b', '#ef4444', '#8b5cf6', '#ec4899', '#06b6d4', '#f97316', '#84cc16', '#64748b', '#6366f1'];
    const data = colours.map((_, i) => datum(`S${i}`, 1, 100 / colours.length));
    const { container } = render(<InterestMapChart data={data} logoUrl={null} onLogoUpload={() => {}} />);
    expect([...screen.getByTestId('interest-map').querySelectorAll('path')].map((p) => p.getAttribute('fill'))).toEqual(colours);
    const dots = legendCards(container).map((c) => (c.firstElementChild as HTMLElement).style.backgroundColor);
    const rgb = (hex: string) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
    expect(dots).toEqual(colours.map(rgb));
  });

  it('a subject named "other" beside the Other bucket keeps both slices and cards, also after an update', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = [datum('Other', 3, 30), datum('A', 2, 20), datum('Other', 5, 50)];
    const { container, rerender } = render(<InterestMapChart data={first} logoUrl={null} onLogoUpload={() => {}} />);
    const second = [datum('B', 4, 40), datum('Other', 1, 10), datum('Other', 5, 50)];
    rerender(<InterestMapChart data={second} logoUrl={null} onLogoUpload={() => {}} />);
    expect([...container.querySelectorAll('path title')].map((t) => t.textContent)).toEqual(['B: 4 (40%)', 'Other: 1 (10%)', 'Other: 5 (50%)']);
    expect(legendCards(container).map((c) => c.textContent)).toEqual(['B40%', 'Other10%', 'Other50%']);
    expect(error.mock.calls.filter((c) => String(c[0]).includes('same key'))).toEqual([]);
    error.mockRestore();
  });

  it('shows the standby panel without data: no picture button, no legend', () => {
    render(<InterestMapChart data={[]} logoUrl="data:image/png;base64,AA" onLogoUpload={() => {}} />);
    expect(screen.getByText('Interest Map Standby')).toBeInTheDocument();
    expect(screen.queryByRole('img', { name: 'User Profile' })).toBeNull();
    expect(screen.queryByTestId('interest-map')).toBeNull();
  });

  it('draws one subject as a full indigo circle with a (100%) tooltip', () => {
    const { container } = render(<InterestMapChart data={[datum('Physics', 4, 100)]} logoUrl={null} onLogoUpload={() => {}} />);
    const svg = screen.getByTestId('interest-map');
    expect(svg.querySelectorAll('path')).toHaveLength(0);
    const circle = svg.querySelector('circle')!;
    expect(circle).toHaveAttribute('fill', '#6366f1');
    expect(circle.querySelector('title')!.textContent).toBe('Physics: 4 (100%)');
    expect(container).toHaveTextContent('100%');
  });

  it('draws slices with tooltips, the hole and the rotated view box', () => {
    render(<InterestMapChart data={[datum('A', 2, 66.6), datum('B', 1, 33.4)]} logoUrl={null} onLogoUpload={() => {}} size={260} innerRadius={55} radius={110} />);
    const svg = screen.getByTestId('interest-map');
    expect(svg).toHaveAttribute('viewBox', '0 0 260 260');
    expect(svg.style.transform).toBe('rotate(-90deg)');
    expect([...svg.querySelectorAll('path title')].map((t) => t.textContent)).toEqual(['A: 2 (67%)', 'B: 1 (33%)']);
    const hole = [...svg.querySelectorAll('circle')].at(-1)!;
    expect(hole).toHaveAttribute('r', '59');
    expect(hole).toHaveAttribute('fill', '#ffffff');
  });

  it('shows the saved picture, so it is back after a reload', () => {
    render(<InterestMapChart data={[datum('A', 1, 100)]} logoUrl="data:image/jpeg;base64,/9j/" onLogoUpload={() => {}} />);
    expect(screen.getByRole('img', { name: 'User Profile' })).toHaveAttribute('src', 'data:image/jpeg;base64,/9j/');
  });

  it('hands the reduced picture to onLogoUpload, and nothing on cancel', async () => {
    const reduce = vi.spyOn(picture, 'reducePicture').mockResolvedValue('data:image/jpeg;base64,small');
    const onLogoUpload = vi.fn();
    render(<InterestMapChart data={[datum('A', 1, 100)]} logoUrl={null} onLogoUpload={onLogoUpload} />);
    const input = screen.getByTestId('logo-input') as HTMLInputElement;
    expect(input).toHaveAttribute('accept', 'image/*');
    fireEvent.change(input, { target: { files: [] } });
    const file = new File(['x'], 'me.png', { type: 'image/png' });
    fireEvent.change(input, { target: { files: [file] } });
    await waitFor(() => expect(onLogoUpload).toHaveBeenCalledWith('data:image/jpeg;base64,small'));
    expect(reduce).toHaveBeenCalledTimes(1);
    expect(reduce.mock.calls[0][0]).toBe(file);
  });

  it('does not call onLogoUpload for a file that is no image', async () => {
    vi.spyOn(picture, 'reducePicture').mockRejectedValue(new Error('not an image'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onLogoUpload = vi.fn();
    render(<InterestMapChart data={[datum('A', 1, 100)]} logoUrl={null} onLogoUpload={onLogoUpload} />);
    fireEvent.change(screen.getByTestId('logo-input'), { target: { files: [new File(['x'], 'a.txt')] } });
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(onLogoUpload).not.toHaveBeenCalled();
  });
});

describe('profile picture reduction', () => {
  it.each([
    [4000, 3000, 256, 192],
    [1000, 4000, 64, 256],
    [256, 256, 256, 256],
    [120, 80, 120, 80], // never enlarged
    [10000, 10, 256, 1],
  ])('%dx%d fits in %dx%d', (w, h, ew, eh) => {
    expect(fitWithin(w, h)).toEqual({ width: ew, height: eh });
  });

  it('draws the image scaled into a canvas and gives its data address', async () => {
    const drawImage = vi.fn();
    const release = vi.fn();
    const canvas = { width: 0, height: 0, getContext: () => ({ fillRect() {}, drawImage, fillStyle: '' }), toDataURL: vi.fn((_type?: string, _quality?: number) => 'data:image/jpeg;base64,OK') };
    const deps: PictureDeps = {
      decode: async () => ({ source: {} as CanvasImageSource, width: 3000, height: 2000, release }),
      canvas: (w, h) => Object.assign(canvas, { width: w, height: h }) as unknown as HTMLCanvasElement,
    };
    await expect(reducePicture(new Blob(), deps)).resolves.toBe('data:image/jpeg;base64,OK');
    expect(drawImage).toHaveBeenCalledWith(expect.anything(), 0, 0, 256, 171);
    expect(canvas.toDataURL.mock.calls[0][0]).toBe('image/jpeg');
    expect(release).toHaveBeenCalled();
  });
});
