import { describe, expect, it, vi } from 'vitest';
import { exportExtraction, type ExportDeps } from './extractionExport';

function deps(over: Partial<ExportDeps> = {}, bridge: Partial<ExportDeps['bridge']> = {}) {
  const timers: (() => void)[] = [];
  const d: ExportDeps = {
    bridge: { isActive: () => false, saveFile: vi.fn(async () => null), writeText: vi.fn(async () => {}), ...bridge },
    document,
    createObjectURL: vi.fn(() => 'blob:x'),
    revokeObjectURL: vi.fn(),
    setTimeout: vi.fn((fn: () => void) => timers.push(fn)),
    alert: vi.fn(),
    now: () => 1700000000000,
    ...over,
  };
  return { d, timers };
}

const tree = [{ title: 'T', concepts: [] }];

describe('JSON export', () => {
  it('in a browser downloads the tree indented by two spaces and removes the link 100 ms later', async () => {
    const { d, timers } = deps();
    let clicked: HTMLAnchorElement | undefined;
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked = this;
    });
    await exportExtraction(tree, d);
    expect(click).toHaveBeenCalledTimes(1);
    expect(clicked?.download).toBe('extraction_1700000000000.json');
    const blob = vi.mocked(d.createObjectURL).mock.calls[0][0];
    expect(blob.type).toBe('application/json');
    expect(await blob.text()).toBe(JSON.stringify(tree, null, 2));
    expect(d.setTimeout).toHaveBeenCalledWith(expect.any(Function), 100);
    expect(document.body.contains(clicked!)).toBe(true);
    timers[0]();
    expect(document.body.contains(clicked!)).toBe(false);
    expect(d.revokeObjectURL).toHaveBeenCalledWith('blob:x');
  });

  it('a failed download logs "Export failed:" and alerts', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { d } = deps({ createObjectURL: () => { throw new Error('no blobs'); } });
    await exportExtraction(tree, d);
    expect(error).toHaveBeenCalledWith('Export failed:', expect.any(Error));
    expect(d.alert).toHaveBeenCalledWith('Failed to export JSON file.');
  });

  it('inside the host writes through the save dialog with the JSON filter', async () => {
    const { d } = deps({}, { isActive: () => true, saveFile: vi.fn(async () => '/home/u/out.json') });
    await exportExtraction(tree, d);
    expect(d.bridge.saveFile).toHaveBeenCalledWith('extraction_1700000000000.json', [{ name: 'JSON', extensions: ['json'] }]);
    expect(d.bridge.writeText).toHaveBeenCalledWith('/home/u/out.json', JSON.stringify(tree, null, 2));
    expect(d.createObjectURL).not.toHaveBeenCalled();
    expect(d.alert).not.toHaveBeenCalled();
  });

  it('inside the host a cancelled save dialog ends the export without a download', async () => {
    const { d } = deps({}, { isActive: () => true });
    await exportExtraction(tree, d);
    expect(d.bridge.writeText).not.toHaveBeenCalled();
    expect(d.createObjectURL).not.toHaveBeenCalled();
  });

  it('inside the host a failed write alerts "Failed to export JSON file." instead of a download that saves nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { d } = deps({}, { isActive: () => true, saveFile: vi.fn(async () => '/etc/x.json'), writeText: vi.fn(async () => Promise.reject('forbidden path: /etc/x.json')) });
    await exportExtraction(tree, d);
    expect(d.alert).toHaveBeenCalledWith('Failed to export JSON file.');
    expect(error).toHaveBeenCalledWith('Export failed:', 'forbidden path: /etc/x.json');
    expect(d.createObjectURL).not.toHaveBeenCalled();
  });
});
