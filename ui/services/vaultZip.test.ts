import { describe, expect, it } from 'vitest';
import { buildVaultZip, vaultZipName } from './vaultZip';
import { dosStamp, readZipEntries } from './zipEntries.testutil';

const when = new Date('2025-06-07T08:09:10.000Z');

describe('the vault archive', () => {
  it('stores the files in map order, each parent folder first, names in UTF-8, dated with the export', async () => {
    const files = new Map([
      ['2024/Grüße ✓.md', 'Grüße'],
      ['A/x.md', 'x'],
      ['2024/Sub/y.md', 'y'],
      ['1/z.md', 'z'],
    ]);
    const entries = readZipEntries(await buildVaultZip(files, when));
    expect(entries.map((e) => e.name)).toEqual(['2024/', '2024/Grüße ✓.md', 'A/', 'A/x.md', '2024/Sub/', '2024/Sub/y.md', '1/', '1/z.md']);
    expect(entries.every((e) => e.method === 0)).toBe(true);
    expect(entries[1].utf8).toBe(true);
    expect(new TextDecoder().decode(entries[1].data)).toBe('Grüße');
    expect(entries[0].data.length).toBe(0);
    expect(entries.every((e) => e.dosDate === dosStamp(when).dosDate && e.dosTime === dosStamp(when).dosTime)).toBe(true);
  });

  it.each([
    ['/x.md', ['x.md']],
    ['//A//./x.md', ['A/', 'A/x.md']],
  ])('ignores empty and "." segments: %s', async (path, names) => {
    expect(readZipEntries(await buildVaultZip(new Map([[path, '']]), when)).map((e) => e.name)).toEqual(names);
  });

  it('keeps every text whole when the texts are far from ASCII', async () => {
    const files = new Map(Array.from({ length: 40 }, (_, i) => [`A/n${i}.md`, `${'✓'.repeat(i * 7)}ü${i}`] as [string, string]));
    const texts = readZipEntries(await buildVaultZip(files, when))
      .filter((e) => !e.name.endsWith('/'))
      .map((e) => new TextDecoder().decode(e.data));
    expect(texts).toEqual([...files.values()]);
  });

  it('refuses a path that climbs out of the vault', async () => {
    await expect(buildVaultZip(new Map([['A/../../x.md', '']]), when)).rejects.toThrow(/leaves the vault folder/);
  });

  // Shortly after local midnight east of Greenwich, and shortly before it west of Greenwich,
  // the local date is not the UTC one.
  it.each([
    ['Asia/Tokyo', '2025-01-01T15:30:00.000Z', 2, 'ZYX_AI_Vault_2025-01-01.zip'],
    ['America/Los_Angeles', '2025-01-02T03:00:00.000Z', 1, 'ZYX_AI_Vault_2025-01-02.zip'],
  ])('is named after the UTC date of the export, not the date in %s', (zone, at, localDay, name) => {
    const before = process.env.TZ;
    process.env.TZ = zone;
    try {
      const exportedAt = new Date(at);
      expect(exportedAt.getDate()).toBe(localDay);
      expect(vaultZipName(exportedAt)).toBe(name);
    } finally {
      if (before === undefined) delete process.env.TZ;
      else process.env.TZ = before;
    }
  });
});
