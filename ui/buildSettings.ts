// Settings that the build reads from its environment, checked before anything is written.
import path from 'node:path';

export const DEFAULT_WEB_ORIGIN = 'https://kavrostudio.com';

/** The maker's web origin: one https origin, because the page's CSP names it as a source. */
export function webOriginSetting(value: string | undefined): string {
  if (value === undefined || value === '') return DEFAULT_WEB_ORIGIN;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`VITE_KAVRO_WEB_ORIGIN is not a URL: ${value}`);
  }
  const bare = url.pathname === '/' && url.search === '' && url.hash === '' && url.username === '' && url.password === '';
  if (url.protocol !== 'https:' || !bare) {
    throw new Error(`VITE_KAVRO_WEB_ORIGIN must be an https origin such as ${DEFAULT_WEB_ORIGIN}: ${value}`);
  }
  return url.origin;
}

/** A renderer forced for measuring it in the real web view; empty (the shipped choice) when unset. */
export function rendererSetting(value: string | undefined): '' | 'dom' | 'webgl' {
  if (value === undefined || value === '' || value === 'dom' || value === 'webgl') return value ?? '';
  throw new Error(`VITE_KAVRO_RENDERER must be dom or webgl: ${value}`);
}

/** The least time between frames during a flood, forced for measuring it; empty (the shipped pace) when unset. */
export function floodFrameSetting(value: string | undefined): string {
  if (value === undefined || value === '') return '';
  if (/^\d{1,4}$/.test(value)) return String(Number(value));
  throw new Error(`VITE_KAVRO_FLOOD_FRAME_MS must be a whole number of milliseconds: ${value}`);
}

/**
 * The sponsored card's rotation period in milliseconds: empty for the product's 30 s; test builds shorten it
 * so a test sees the card turn without sleeping half a minute.
 */
export function cardRotationSetting(value: string | undefined): number {
  if (value === undefined || value === '') return 30_000;
  if (!/^[1-9][0-9]{2,5}$/.test(value)) throw new Error(`VITE_KAVRO_CARD_ROTATION_MS must be 100 to 999999 milliseconds: ${value}`);
  return Number(value);
}

const SOURCE_DIRS = ['ui', 'assets', 'src', 'docs', 'scripts', 'tests', '.git'];

/** Whether dir is parent or lies inside it. */
function within(dir: string, parent: string): boolean {
  const rel = path.relative(parent, dir);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

/**
 * The build's output directory: KAVRO_UI_OUT, else <repo>/build/ui-dist. The build empties it first,
 * so it may neither hold the repository nor lie inside its sources.
 */
export function outputDirSetting(value: string | undefined, repoDir: string): string {
  const out = path.resolve(repoDir, value === undefined || value === '' ? 'build/ui-dist' : value);
  if (within(repoDir, out) || SOURCE_DIRS.some((dir) => within(out, path.join(repoDir, dir)))) {
    throw new Error(`KAVRO_UI_OUT may not hold or lie inside the sources: ${out}`);
  }
  return out;
}
