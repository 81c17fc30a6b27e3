import { describe, expect, it } from 'vitest';
import { DockModel } from './dockModel';
import { FORCED_GLOBAL } from './layoutDocument';
import { paneMenuPosition, runPaneMenuAction, TabMenus } from './paneMenu';

const tabSet = (id: string, tabs: string[]) => ({
  type: 'tabset',
  id,
  children: tabs.map((tab) => ({ type: 'tab', id: tab, name: tab, component: 'terminal', config: {} })),
});
const model = (...sets: ReturnType<typeof tabSet>[]) =>
  DockModel.fromDocument({ global: { ...FORCED_GLOBAL }, borders: [], layout: { type: 'row', children: sets } });
const tabsBySet = (m: DockModel) => m.tabSets().map((set) => set.tabIds);

it.each([
  // pointer, window, menu
  [{ x: 100, y: 80 }, { x: 100, y: 80 }],
  [{ x: 1390, y: 890 }, { x: 1170, y: 700 }],
  [{ x: 1300, y: 20 }, { x: 1170, y: 20 }],
])('opens at %o in a 1400 × 900 window at %o', (pointer, at) => {
  expect(paneMenuPosition(pointer, { width: 1400, height: 900 })).toEqual(at);
});

describe('entries', () => {
  it('split a tab into a new tab set beside or below its own, creating no terminal', () => {
    const m = model(tabSet('s1', ['a', 'b']));
    runPaneMenuAction(m, 'b', 'splitRight');
    expect(tabsBySet(m)).toEqual([['a'], ['b']]);
    runPaneMenuAction(m, 'a', 'splitDown');
    expect(tabsBySet(m)).toEqual([['a'], ['b']]);
    expect(m.tabSets()).toHaveLength(2);
  });

  it('leave the layout as it looked when the only tab of a tab set is split off', () => {
    const m = model(tabSet('s1', ['a']), tabSet('s2', ['b']));
    runPaneMenuAction(m, 'a', 'splitRight');
    expect(tabsBySet(m)).toEqual([['a'], ['b']]);
  });

  it('zoom the tab set of the tab, not the active one, and close the tab', () => {
    const m = model(tabSet('s1', ['a']), tabSet('s2', ['b', 'c']));
    m.setActiveTabSet('s1');
    runPaneMenuAction(m, 'c', 'zoom');
    expect(m.maximizedTabSet()?.id).toBe('s2');
    runPaneMenuAction(m, 'c', 'zoom');
    expect(m.maximizedTabSet()).toBeUndefined();
    runPaneMenuAction(m, 'c', 'close');
    expect(tabsBySet(m)).toEqual([['a'], ['b']]);
  });

  it('do nothing for a tab that is gone', () => {
    const m = model(tabSet('s1', ['a']), tabSet('s2', ['b']));
    const before = m.toDocument();
    for (const action of ['close', 'zoom', 'splitRight', 'splitDown'] as const) runPaneMenuAction(m, 'gone', action);
    expect(m.toDocument()).toEqual(before);
  });
});

it('opening the rename field closes the pane menu', () => {
  const menus = new TabMenus();
  menus.openMenu('a', { x: 5, y: 6 });
  menus.openRename('a', { x: 1, y: 2 });
  expect(menus.getState()).toEqual({ menu: null, rename: { tabId: 'a', x: 1, y: 2 } });
});
