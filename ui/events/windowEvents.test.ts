// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { DisposableStore } from '../common/lifecycle';
import { WINDOW_EVENTS, type WindowEventKind } from './model/windowEvents';
import { pageWindowEvents } from './windowEvents';

const listening = new DisposableStore();
afterEach(() => {
  listening.clear();
});

describe('the window events', () => {
  it.each<[string, WindowEventKind, unknown, unknown]>([
    ['a title', 'title', { id: 't1', title: 'vim' }, { id: 't1', title: 'vim' }],
    ['a title with more fields, which stay out', 'title', { id: 't1', title: 'vim', extra: 1 }, { id: 't1', title: 'vim' }],
    ['a title without an id', 'title', { title: 'vim' }, undefined],
    ['a title that is no text', 'title', { id: 't1', title: 5 }, undefined],
    ['no title at all', 'title', null, undefined],
    ['a link', 'openLink', 'https://example.com/', 'https://example.com/'],
    ['a link that is no text', 'openLink', { href: 'https://example.com/' }, undefined],
    ['a storage error, whatever it carries', 'storageError', undefined, null],
    ['a program copy of 12 bytes', 'programCopied', 12, 12],
    ['a program copy of no size', 'programCopied', 0, undefined],
    ['a program copy of a fraction', 'programCopied', 1.5, undefined],
    ['a program copy whose size is text', 'programCopied', '12', undefined],
  ])('check what is raised on the window: %s', (_name, kind, detail, seen) => {
    expect(WINDOW_EVENTS[kind].decode(detail)).toEqual(seen);
  });

  it('reach a watcher under their names, a foreign payload not at all, and no watcher once it stopped', () => {
    const events = pageWindowEvents();
    const titles: unknown[] = [];
    const watch = events.on('title', (payload) => titles.push(payload));
    listening.add(watch);
    events.emit('title', { id: 'a', title: 'one' });
    window.dispatchEvent(new CustomEvent('varnokel:title', { detail: { id: 'b', title: 'two' } }));
    window.dispatchEvent(new CustomEvent('varnokel:title', { detail: 'not a title' }));
    window.dispatchEvent(new Event('varnokel:title'));
    watch.dispose();
    events.emit('title', { id: 'c', title: 'late' });
    expect(titles).toEqual([
      { id: 'a', title: 'one' },
      { id: 'b', title: 'two' },
    ]);
  });

  it('take a storage error raised as a plain event', () => {
    const events = pageWindowEvents();
    let errors = 0;
    listening.add(events.on('storageError', () => errors++));
    window.dispatchEvent(new Event('varnokel:storage-error'));
    events.emit('storageError', null);
    expect(errors).toBe(2);
  });
});
