import { expect, it } from 'vitest';
import { EscapeOrder, type EscapableOverlay } from './escapeOrder';

function overlays(order: EscapeOrder, open: EscapableOverlay[], refusing: EscapableOverlay[] = []) {
  const shown = new Set(open);
  for (const overlay of ['updateDialog', 'paneMenu', 'themePopover', 'shortcutsDialog', 'linkConfirmation'] as const) {
    order.join(overlay, {
      closable: () => shown.has(overlay) && !refusing.includes(overlay),
      close: () => shown.delete(overlay),
    });
  }
  return shown;
}

it('peels the open overlays off one per Escape, in the fixed order rather than the order they were joined', () => {
  const order = new EscapeOrder();
  const shown = overlays(order, ['updateDialog', 'shortcutsDialog', 'paneMenu', 'themePopover']);
  const closed: string[][] = [];
  while (order.closeFirst()) closed.push([...shown].sort());
  expect(closed).toEqual([
    ['shortcutsDialog', 'themePopover', 'updateDialog'],
    ['themePopover', 'updateDialog'],
    ['updateDialog'],
    [],
  ]);
});

it('passes over an overlay that refuses Escape, and closes nothing when nothing else is open', () => {
  const order = new EscapeOrder();
  const shown = overlays(order, ['updateDialog'], ['updateDialog']);
  expect(order.closeFirst()).toBe(false);
  expect([...shown]).toEqual(['updateDialog']);
});

it('forgets an overlay that left, but not one that took its place meanwhile', () => {
  const order = new EscapeOrder();
  let closedFirst = false;
  let closedSecond = false;
  const first = order.join('paneMenu', { closable: () => true, close: () => (closedFirst = true) });
  order.join('paneMenu', { closable: () => true, close: () => (closedSecond = true) });
  first.dispose();
  expect(order.closeFirst()).toBe(true);
  expect([closedFirst, closedSecond]).toEqual([false, true]);
});
