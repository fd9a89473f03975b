import { describe, expect, it, vi } from 'vitest';
import { downloadBlob, type DownloadEnv } from './browserDownload';

function env(over: Partial<DownloadEnv> = {}): DownloadEnv {
  return { document, createObjectURL: vi.fn(() => 'blob:x'), revokeObjectURL: vi.fn(), ...over };
}

describe('a browser download', () => {
  it.each([
    ['succeeds', () => {}, null],
    ['fails', () => { throw new Error('blocked'); }, 'blocked'],
  ])('when the click %s, the link is gone and its address revoked at once', (_, click, failure) => {
    let clicked: HTMLAnchorElement | undefined;
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementationOnce(function (this: HTMLAnchorElement) {
      clicked = this;
      click();
    });
    const e = env();
    const run = () => downloadBlob(new Blob(['z']), 'vault.zip', e);
    if (failure) expect(run).toThrow(failure);
    else run();
    expect(clicked).toMatchObject({ download: 'vault.zip', href: 'blob:x' });
    expect(document.body.contains(clicked!)).toBe(false);
    expect(e.revokeObjectURL).toHaveBeenCalledWith('blob:x');
  });

  it('with a later clean-up the link stays until it runs', () => {
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementationOnce(() => {});
    const later: (() => void)[] = [];
    const e = env({ later: (fn) => later.push(fn) });
    downloadBlob(new Blob(['{}']), 'x.json', e);
    const link = document.body.querySelector('a[download="x.json"]');
    expect(link).not.toBeNull();
    expect(e.revokeObjectURL).not.toHaveBeenCalled();
    later[0]();
    expect(document.body.contains(link)).toBe(false);
    expect(e.revokeObjectURL).toHaveBeenCalledWith('blob:x');
  });
});
