import { describe, expect, it } from 'vitest';
import { cardRotationSetting, DEFAULT_WEB_ORIGIN, floodFrameSetting, outputDirSetting, rendererSetting, webOriginSetting } from './buildSettings';

describe('web origin setting', () => {
  it.each([
    [undefined, DEFAULT_WEB_ORIGIN],
    ['', DEFAULT_WEB_ORIGIN],
    ['https://example.org', 'https://example.org'],
    ['https://Example.org/', 'https://example.org'],
    ['https://example.org:8443', 'https://example.org:8443'],
  ])('%j gives %j', (value, origin) => {
    expect(webOriginSetting(value)).toBe(origin);
  });

  it.each(['http://example.org', 'https://example.org/feed', 'https://example.org/?x=1', 'example.org', 'kavro://app'])(
    'refuses %j, which the page policy could not name as one origin',
    (value) => {
      expect(() => webOriginSetting(value)).toThrow(/VITE_KAVRO_WEB_ORIGIN/);
    },
  );
});

describe('renderer setting', () => {
  it.each([
    [undefined, ''],
    ['', ''],
    ['dom', 'dom'],
    ['webgl', 'webgl'],
  ])('%j gives %j', (value, renderer) => {
    expect(rendererSetting(value)).toBe(renderer);
  });

  it.each(['WebGL', 'canvas', ' dom'])('refuses %j', (value) => {
    expect(() => rendererSetting(value)).toThrow(/VITE_KAVRO_RENDERER/);
  });
});

describe('flood frame setting', () => {
  it.each([
    [undefined, ''],
    ['', ''],
    ['0', '0'],
    ['050', '50'],
  ])('%j gives %j', (value, ms) => {
    expect(floodFrameSetting(value)).toBe(ms);
  });

  it.each(['-1', '1.5', 'fast', '12345'])('refuses %j', (value) => {
    expect(() => floodFrameSetting(value)).toThrow(/VITE_KAVRO_FLOOD_FRAME_MS/);
  });
});

describe('output directory setting', () => {
  const repo = '/work/main';

  it.each([
    [undefined, '/work/main/build/ui-dist'],
    ['', '/work/main/build/ui-dist'],
    ['/tmp/out', '/tmp/out'],
    ['out/ui', '/work/main/out/ui'],
    ['/work/main/assetsx', '/work/main/assetsx'],
  ])('%j gives %j', (value, dir) => {
    expect(outputDirSetting(value, repo)).toBe(dir);
  });

  // The build empties its output directory first.
  it.each(['/', '/work', '/work/main', '.', '/work/main/ui', '/work/main/assets', '/work/main/src/x', 'ui/dist'])(
    'refuses %j, which would erase sources',
    (value) => {
      expect(() => outputDirSetting(value, repo)).toThrow(/KAVRO_UI_OUT/);
    },
  );
});

describe('card rotation setting', () => {
  it.each([
    [undefined, 30_000],
    ['', 30_000],
    ['1500', 1500],
  ])('%j gives %j', (value, ms) => {
    expect(cardRotationSetting(value)).toBe(ms);
  });

  it.each(['0', '50', '-1', '1e4', '2000ms', '01000'])('refuses %j', (value) => {
    expect(() => cardRotationSetting(value)).toThrow(/VITE_KAVRO_CARD_ROTATION_MS/);
  });
});
