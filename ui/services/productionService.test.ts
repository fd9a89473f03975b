import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { note, sheet } from '../app/testFixtures.testutil';
import { findSourceProtocol, generatePDF, prepareProjectData, productionFileText, ProductionService, sourceProtocolName } from './productionService';
import { GOLDEN_PACKAGES, GOLDEN_TIME, productionCSheets, productionNotes } from './productionFixture.testutil';

const golden = (file: string) => readFileSync(join(process.cwd(), 'ui/services/production-golden', file), 'utf8');

describe('the package', () => {
  it.each(GOLDEN_PACKAGES)('of %s as %s in %s matches %s byte for byte', (projectId, template, language, file) => {
    const payload = ProductionService.prepareProjectData(productionNotes[projectId], productionNotes, productionCSheets, language, template, () => GOLDEN_TIME);
    expect(productionFileText(payload)).toBe(golden(file));
  });

  it('defaults to English and academic and stamps the build time', () => {
    const payload = prepareProjectData(note('p', { component: 'D', description: undefined as unknown as string }), {}, {});
    expect(payload).toMatchObject({ description: '', language: 'English', template: 'academic', sections: [] });
    expect(Date.parse(payload.generatedAt)).not.toBeNaN();
    expect(payload.generatedAt).toMatch(/Z$/);
  });

  it('reads and changes nothing but what it is given', () => {
    const notes = structuredClone(productionNotes);
    const sheets = structuredClone(productionCSheets);
    prepareProjectData(notes['p-physics'], notes, sheets, 'German', 'script', () => GOLDEN_TIME);
    expect(notes).toEqual(productionNotes);
    expect(sheets).toEqual(productionCSheets);
  });
});

describe('finding the source protocol', () => {
  const sheets = {
    s1: sheet('s1', { name: 'Physics 101' }),
    s2: sheet('s2', { name: 'Physics 101' }),
    s3: sheet('s3', { name: 'Physics' }),
  };
  it.each([
    ['no description', undefined, null],
    ['the prefix alone', 'Derived from Protocol: ', null],
    ['the prefix at a line end, a named line later', 'Derived from Protocol: \nDerived from Protocol: Physics', 's3'],
    ['the name with lines after it', 'Derived from Protocol: Physics 101\nwith notes below', 's1'],
    ['a CRLF line end', 'Derived from Protocol: Physics 101\r\nmore', 's1'],
    ['a CRLF text ending in the name', 'Imported\r\nDerived from Protocol: Physics\r\n', 's3'],
    ['two protocols of one name: the first in map order', 'Derived from Protocol: Physics 101', 's1'],
    ['a name that no protocol has', 'Derived from Protocol: Chemistry', null],
    ['a name that is only a prefix of one', 'Derived from Protocol: Phys', null],
  ])('%s', (_label, description, id) => {
    const project = note('p', { component: 'D', description: description as string });
    expect(findSourceProtocol(project, sheets)?.id ?? null).toBe(id);
  });

  it('a carriage return before the break is no part of the name', () => {
    expect(sourceProtocolName('Derived from Protocol: Lab\r\n')).toBe('Lab');
  });
});

describe('generatePDF', () => {
  it('logs the payload and gives null', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const payload = prepareProjectData(productionNotes['p-physics'], productionNotes, productionCSheets);
    expect(generatePDF(payload, 'academic')).toBeNull();
    expect(log).toHaveBeenCalledWith('Generating PDF with payload:', payload);
    log.mockRestore();
  });
});
