import { describe, expect, it } from 'vitest';
import { DEFAULT_BACKGROUND, DEFAULT_FOREGROUND, modeNumbers, screenPalette } from './reverseScreen';

describe('the reversed screen', () => {
  it.each([
    ['a theme', { background: '#101010', foreground: '#e0e0e0', red: '#ff0000' }, { background: '#e0e0e0', foreground: '#101010', red: '#ff0000' }],
    ['the emulator defaults', { red: '#ff0000' }, { background: DEFAULT_FOREGROUND, foreground: DEFAULT_BACKGROUND, red: '#ff0000' }],
  ])('trades background and foreground only, with %s', (_name, palette, reversed) => {
    expect(screenPalette(palette, true)).toEqual(reversed);
    expect(screenPalette(palette, false)).toEqual(palette);
  });

  it.each([
    [[5], [5]],
    [[1, 5, 2004], [1, 5, 2004]],
    [[[5, 1]], [5]],
  ])('reads the modes of %j', (params, modes) => {
    expect(modeNumbers(params)).toEqual(modes);
  });
});
