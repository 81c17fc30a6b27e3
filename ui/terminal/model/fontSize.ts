// The global terminal font size. Fixed until the font-size controls exist; callers read it through the
// getter so those controls can take over without touching them.

export const DEFAULT_FONT_SIZE = 13;

export function globalFontSize(): number {
  return DEFAULT_FONT_SIZE;
}
