import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { ThemeSelection, popoverPosition } from './themeSelection';
import { FOLLOW_DESKTOP, INTERFACE_VARIABLES, THEMES, colourSchemeOf, storedThemeId, themeById, themeForDesktop } from './themes';

describe('the theme table', () => {
  it('holds the four themes in popover order with their names and swatches', () => {
    expect(THEMES.map(({ id, name, swatch }) => [id, name, swatch])).toEqual([
      ['crimson', 'Kavro Crimson', '#e5485a'],
      ['midnight', 'Midnight Blue', '#5ccfe6'],
      ['emerald', 'Emerald', '#34d399'],
      ['light', 'Porcelain', '#8b0a2e'],
    ]);
  });

  it.each(THEMES.map((theme) => [theme.id, theme] as const))(
    '%s: all eleven variables in order; a pane and its padding show one colour, the cursor the accent',
    (_id, theme) => {
      expect(theme.vars.map(([name]) => name)).toEqual([...INTERFACE_VARIABLES]);
      const vars = new Map(theme.vars);
      expect(theme.terminalPalette.background).toBe(vars.get('--terminal-bg'));
      expect(theme.terminalPalette.foreground).toBe(vars.get('--text'));
      expect(theme.terminalPalette.cursor).toBe(vars.get('--accent'));
      for (const colour of [...vars.values(), ...Object.values(theme.terminalPalette)]) {
        expect(colour).toMatch(/^#[0-9a-f]{6}([0-9a-f]{2})?$/);
      }
      expect(Object.keys(theme.terminalPalette)).toHaveLength(theme.id === 'light' ? 21 : 20);
    },
  );

  it("matches the host's copy of each background, which colours the window before the page first draws", () => {
    const source = readFileSync(new URL('../../../src/lib/startup_background.cpp', import.meta.url), 'utf8');
    const hex = (byte: string) => byte.slice(2).toLowerCase();
    const host = [...source.matchAll(/\{"(\w+)", \{(0x\w\w), (0x\w\w), (0x\w\w)\}\}/g)].map(([, id, r, g, b]) => [
      id,
      `#${hex(r ?? '')}${hex(g ?? '')}${hex(b ?? '')}`,
    ]);
    expect(host).toEqual(THEMES.map((theme) => [theme.id, new Map(theme.vars).get('--bg')]));
  });

  it('swaps the accents of crimson in the light theme', () => {
    const crimson = new Map(themeById('crimson').vars);
    const light = new Map(themeById('light').vars);
    expect([light.get('--accent'), light.get('--accent-deep')]).toEqual([crimson.get('--accent-deep'), crimson.get('--accent')]);
  });

  it.each([
    ['midnight', 'midnight', 'dark'],
    ['light', 'light', 'light'],
    ['solarized', 'crimson', 'dark'],
    ['', 'crimson', 'dark'],
    ['LIGHT', 'crimson', 'dark'],
  ])('looks up %j as %s with the %s scheme', (id, shown, scheme) => {
    expect(themeById(id).id).toBe(shown);
    expect(colourSchemeOf(id)).toBe(scheme);
  });

  it.each([
    ['nothing stored', () => null, 'crimson'],
    ['an unknown id', () => 'solarized', 'solarized'],
    ['a storage that cannot be read', () => { throw new Error('gone'); }, 'crimson'],
  ])('reads the stored id with %s as it is', (_case, read: () => string | null, id) => {
    expect(storedThemeId(read)).toBe(id);
  });
});

function selection(startId: string) {
  const painted: [string, string][] = [];
  const palettes: string[] = [];
  const stored: string[] = [];
  const themes = new ThemeSelection(
    {
      paint: (vars, scheme) => painted.push([new Map(vars).get('--bg') ?? '', scheme]),
      setTerminalPalette: (palette) => palettes.push(palette.background ?? ''),
      store: (id) => stored.push(id),
    },
    startId,
  );
  return { themes, painted, palettes, stored };
}

describe('the selected theme', () => {
  it('applies the stored theme at once: colours, scheme, terminal palette, and the id stored', () => {
    const { themes, painted, palettes, stored } = selection('light');
    expect(painted).toEqual([['#e9e9ea', 'light']]);
    expect(palettes).toEqual(['#ffffff']);
    expect(stored).toEqual(['light']);
    expect(themes.getState().marked).toBe('light');
  });

  it('shows an unknown id as crimson in the dark scheme, marks nothing and keeps the id until one is chosen', () => {
    const { themes, painted, stored } = selection('solarized');
    expect(painted).toEqual([['#17171a', 'dark']]);
    expect(stored).toEqual(['solarized']);
    expect(themes.getState()).toMatchObject({ selectedId: 'solarized', marked: null });
    themes.select('crimson');
    expect(stored).toEqual(['solarized', 'crimson']);
    expect(themes.getState().marked).toBe('crimson');
  });

  it('applies a chosen theme and closes the popover; choosing the active one only closes it', () => {
    const { themes, painted, palettes } = selection('crimson');
    themes.togglePopover({ bottom: 33, right: 1390 }, 1400);
    themes.select('crimson');
    expect(themes.getState().popover).toBeNull();
    expect(painted).toHaveLength(1);
    themes.togglePopover({ bottom: 33, right: 1390 }, 1400);
    themes.select('light');
    expect(themes.getState().popover).toBeNull();
    themes.select('midnight');
    expect(painted.map(([, scheme]) => scheme)).toEqual(['dark', 'light', 'dark']);
    expect(palettes).toEqual(['#141214', '#ffffff', '#14161a']);
  });

  it('opens the popover under the gear, right edges aligned, and closes it with the gear', () => {
    const { themes } = selection('crimson');
    themes.togglePopover({ bottom: 34.5, right: 1372 }, 1400);
    expect(themes.getState().popover).toEqual({ top: 40.5, right: 28 });
    themes.togglePopover({ bottom: 34.5, right: 1372 }, 1400);
    expect(themes.getState().popover).toBeNull();
  });

  it.each([
    ['no box', null],
    ['a box that cannot be read', { bottom: Number.NaN, right: 10 }],
  ])('places the popover at its fixed place with %s', (_case, box) => {
    expect(popoverPosition(box, 1000)).toEqual({ top: 46, right: 850 });
  });
});

describe('following the desktop', () => {
  it.each([
    ['dark', 'dark', 'crimson', 'dark', '#17171a'],
    ['light', 'light', 'light', 'light', '#e9e9ea'],
    ['no preference', null, 'crimson', 'dark', '#17171a'],
  ] as const)('shows the theme a desktop with %s stands for', (_case, desktop, theme, scheme, background) => {
    expect(themeForDesktop(desktop)).toBe(theme);
    const { themes, painted, stored } = selection(FOLLOW_DESKTOP);
    themes.setDesktopScheme(desktop);
    expect(painted.at(-1)).toEqual([background, scheme]);
    expect(themes.getState()).toMatchObject({ selectedId: FOLLOW_DESKTOP, marked: null, theme: { id: theme } });
    expect(new Set(stored)).toEqual(new Set([FOLLOW_DESKTOP]));
  });

  it('follows each change live while selected, and ignores the desktop once a theme is chosen', () => {
    const { themes, painted } = selection(FOLLOW_DESKTOP);
    themes.setDesktopScheme('light');
    themes.setDesktopScheme('dark');
    expect(painted.map(([, scheme]) => scheme)).toEqual(['dark', 'light', 'dark']);
    themes.select('midnight');
    themes.setDesktopScheme('light');
    expect(themes.getState().theme.id).toBe('midnight');
    // Chosen again, it takes the preference last heard at once.
    themes.select(FOLLOW_DESKTOP);
    expect(themes.getState().theme.id).toBe('light');
    expect(painted.at(-1)?.[1]).toBe('light');
  });

  it('repaints nothing when the preference changes to one that stands for the same theme', () => {
    const { themes, painted } = selection(FOLLOW_DESKTOP);
    themes.setDesktopScheme('dark');
    themes.setDesktopScheme(null);
    expect(painted).toHaveLength(1);
  });
});
