import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { DELETE_ARM_MS, DeleteArming, droppedProject, itemTexts, PROJECT_DRAG_TYPE } from './projectList';

describe('what an item says', () => {
  it.each<[string, Record<string, unknown>, ReturnType<typeof itemTexts>]>([
    [
      'a project directory',
      { rootDir: '/home/ana/web', lastCwd: '/tmp' },
      {
        tooltip: '/home/ana/web',
        directoryLine: '/home/ana/web',
        folderTooltip: 'Project directory: /home/ana/web (click to change)',
        hasDirectory: true,
      },
    ],
    [
      'only the directory last used',
      { lastCwd: '/tmp' },
      { tooltip: 'No project directory set', directoryLine: '/tmp', folderTooltip: 'Set project directory', hasDirectory: false },
    ],
    [
      'neither',
      { lastCwd: '' },
      { tooltip: 'No project directory set', directoryLine: null, folderTooltip: 'Set project directory', hasDirectory: false },
    ],
    [
      'stored values that are not text',
      { rootDir: 42, lastCwd: { path: '/x' } },
      { tooltip: 'No project directory set', directoryLine: null, folderTooltip: 'Set project directory', hasDirectory: false },
    ],
  ])('with %s', (_name, fields, texts) => {
    expect(itemTexts({ id: 'p', name: 'P', layout: null, ...fields })).toEqual(texts);
  });
});

describe('a drop on an item', () => {
  const data = (entries: Record<string, string>) => (type: string) => entries[type] ?? '';

  it.each<[string, Record<string, string>, string | null]>([
    ['another project', { [PROJECT_DRAG_TYPE]: 'b' }, 'b'],
    ['the item itself', { [PROJECT_DRAG_TYPE]: 'a' }, null],
    ['text', { 'text/plain': 'b' }, null],
    ['a file', { Files: '' }, null],
  ])('of %s', (_name, entries, moved) => {
    expect(droppedProject(data(entries), 'a')).toBe(moved);
  });
});

describe('the two-click delete', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function arming() {
    const seen: (string | null)[] = [];
    const armingOf = new DeleteArming(
      (ms, fn) => {
        const timer = setTimeout(fn, ms);
        return toDisposable(() => clearTimeout(timer));
      },
      (armed) => seen.push(armed),
    );
    return { arming: armingOf, seen };
  }

  it('confirms with a second click within three seconds', () => {
    const { arming: a, seen } = arming();
    expect(a.click('p')).toBe(false);
    vi.advanceTimersByTime(DELETE_ARM_MS - 1);
    expect(a.click('p')).toBe(true);
    expect(seen).toEqual(['p', null]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('disarms after three seconds, so a later click arms again', () => {
    const { arming: a, seen } = arming();
    a.click('p');
    vi.advanceTimersByTime(DELETE_ARM_MS);
    expect(a.armed).toBeNull();
    expect(a.click('p')).toBe(false);
    expect(seen).toEqual(['p', null, 'p']);
  });

  it('arms one project at a time, each with a fresh three seconds', () => {
    const { arming: a } = arming();
    a.click('p');
    vi.advanceTimersByTime(2000);
    expect(a.click('q')).toBe(false);
    expect(a.armed).toBe('q');
    vi.advanceTimersByTime(2000);
    expect(a.armed).toBe('q');
    expect(a.click('p')).toBe(false);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('cancels its timer when disposed', () => {
    const { arming: a, seen } = arming();
    a.click('p');
    a.dispose();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(DELETE_ARM_MS);
    expect(seen).toEqual(['p']);
  });
});
