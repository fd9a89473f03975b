import { describe, expect, it } from 'vitest';
import { listPlacement } from './matchList';

describe('where a list of matches opens', () => {
  // A view from 100 to 500 px; the field 40 px high; the list 4 px from the field.
  it.each([
    ['room below', 200, 160, 'below'],
    ['just room below', 296, 160, 'below'],
    ['room above only: the field at the foot of the view', 450, 160, 'above'],
    ['room on neither side: the view scrolls to the list below', 250, 240, 'scroll'],
  ] as const)('%s (field top %i, list %i px): %s', (_case, top, height, placement) => {
    expect(listPlacement({ top, bottom: top + 40 }, height, { top: 100, bottom: 500 })).toBe(placement);
  });
});
