import { Actions } from 'flexlayout-react';
import { describe, expect, it } from 'vitest';
import { DockModel, type ModelChange, type Place } from './dockModel';
import { FORCED_GLOBAL } from './layoutDocument';

type Json = Record<string, unknown>;

const tab = (id: string): Json => ({ type: 'tab', id, name: id, component: 'terminal', config: {} });
const tabset = (id: string, tabs: string[], extra: Json = {}): Json => ({
  type: 'tabset',
  id,
  children: tabs.map(tab),
  ...extra,
});
const row = (children: Json[], extra: Json = {}): Json => ({ type: 'row', children, ...extra });
const doc = (...children: Json[]): Json => ({ global: { ...FORCED_GLOBAL }, borders: [], layout: row(children) });

/**
 * A compact picture of the layout: rows as (...), tab sets as id[tabs], weights after a colon when not 100,
 * * on the active tab set, ^ on the maximized one, the selected tab marked with a leading >.
 */
function outline(model: DockModel): string {
  const draw = (node: Json, root = false): string => {
    const weight = typeof node.weight === 'number' && node.weight !== 100 ? `:${String(node.weight)}` : '';
    const children = (node.children as Json[] | undefined) ?? [];
    if (node.type === 'row') {
      const inner = children.map((child) => draw(child)).join(' ');
      return root ? inner : `(${inner})${weight}`;
    }
    const selected = typeof node.selected === 'number' ? node.selected : 0;
    const tabs = children.map((t, i) => (i === selected ? `>${String(t.id)}` : String(t.id))).join(',');
    const id = String(node.id).startsWith('#') ? '#' : String(node.id);
    return `${id}[${tabs}]${weight}${node.active === true ? '*' : ''}${node.maximized === true ? '^' : ''}`;
  };
  return draw(model.toDocument().layout as Json, true);
}

function recorded(model: DockModel): ModelChange[] {
  const changes: ModelChange[] = [];
  model.onChange((change) => changes.push(change));
  return changes;
}

const newTab = (id: string) => ({ id, name: id, component: 'terminal', config: { shellKey: 'bash', cwd: '/' } });

describe('building', () => {
  it.each<[string, Json]>([
    ['two tabs share an id', doc(tabset('s1', ['a', 'a']))],
    ['a tab and a tab set share an id', doc(tabset('s1', ['a']), tabset('a', ['b']))],
    ['a row child is of an unknown type', doc({ type: 'panel', id: 'p' })],
  ])('fails when %s', (_name, document) => {
    expect(() => DockModel.fromDocument(document)).toThrow();
  });

  it('removes empty tab sets, replaces a row of one child by it and refills an empty root', () => {
    expect(outline(DockModel.fromDocument(doc(tabset('s1', []), row([tabset('s2', ['a'])], { weight: 30 }))))).toBe(
      's2[>a]:30',
    );
    expect(outline(DockModel.fromDocument(doc(tabset('s1', []))))).toBe('#[]*');
  });

  it('shows the last tab when the stored selection lies beyond it', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a', 'b'], { selected: 7 })));
    expect(model.tabSet('s1')).toMatchObject({ selected: 1, tabIds: ['a', 'b'] });
  });
});

describe('adding and moving tabs', () => {
  it.each<[string, Json, string, Place, string]>([
    // name, layout, target, place, expected outline
    ['centre appends, selects and activates', doc(tabset('s1', ['a']), tabset('s2', ['b'])), 's1', 'center', 's1[a,>n]* s2[>b]'],
    ['right in a row that runs across halves the target', doc(tabset('s1', ['a'], { weight: 60 }), tabset('s2', ['b'], { weight: 40 })), 's1', 'right', 's1[>a]:30 #[>n]:30* s2[>b]:40'],
    ['below in a row that runs across makes a crossing row', doc(tabset('s1', ['a'], { weight: 60 }), tabset('s2', ['b'], { weight: 40 })), 's2', 'below', 's1[>a]:60 (s2[>b]:50 #[>n]:50*):40'],
    ['below in a column halves the target', doc(row([tabset('s1', ['a']), tabset('s2', ['b'])])), 's1', 'below', '(s1[>a]:50 #[>n]:50* s2[>b])'],
    ['right of the only tab set', doc(tabset('s1', ['a'])), 's1', 'right', 's1[>a]:50 #[>n]:50*'],
  ])('%s', (_name, document, target, place, expected) => {
    const model = DockModel.fromDocument(document);
    model.addTab(newTab('n'), target, place);
    expect(outline(model)).toBe(expected);
  });

  it('moves a tab with the same placement, and a tab moved out leaves no empty tab set', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a', 'b']), tabset('s2', ['c'])));
    model.moveTab('a', 's2', 'below');
    expect(outline(model)).toBe('s1[>b] (s2[>c]:50 #[>a]:50*)');
    model.moveTab('b', 's2', 'center');
    expect(outline(model)).toBe('(s2[c,>b]:50* #[>a]:50)');
  });

  it('adds with the given record', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', [])));
    const first = model.firstTabSet();
    if (first === undefined) throw new Error('no tab set');
    model.addTab({ id: 'n', name: 'Bash \u2014 src', component: 'terminal', config: { shellKey: 'bash', cwd: '/src' } }, first.id, 'center');
    expect(model.tab('n')).toEqual({
      id: 'n',
      name: 'Bash \u2014 src',
      config: { shellKey: 'bash', cwd: '/src' },
      parentId: first.id,
    });
  });
});

describe('removing tabs', () => {
  it.each<[string, string[], number, string, string]>([
    // name, tabs, selected, removed, then selected
    ['the selected middle tab selects the one now at its index', ['a', 'b', 'c'], 1, 'b', 'c'],
    ['the selected last tab selects the new last', ['a', 'b', 'c'], 2, 'c', 'b'],
    ['another tab keeps the selection', ['a', 'b', 'c'], 2, 'a', 'c'],
  ])('%s', (_name, tabs, selected, removed, then) => {
    const model = DockModel.fromDocument(doc(tabset('s1', tabs, { selected })));
    model.deleteTab(removed);
    expect(model.selectedTab('s1')?.id).toBe(then);
  });

  it('removes an emptied tab set, and leaves no tab set active when the active one went', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a']), tabset('s2', ['b'], { active: true })));
    model.deleteTab('b');
    expect(outline(model)).toBe('s1[>a]');
    expect(model.activeTabSet()).toBeUndefined();
  });

  it('refills the root with one fresh, active, empty tab set when the last tab goes', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a'], { active: true })));
    model.deleteTab('a');
    expect(outline(model)).toBe('#[]*');
    expect(model.activeTabSet()?.id).toMatch(/^#[0-9a-f-]{36}$/);
  });

  it.each<[string, (model: DockModel) => void, string[]]>([
    ['a tab deleted', (m) => m.deleteTab('b'), ['b']],
    ['a tab set deleted', (m) => m.deleteTabSet('s1'), ['a', 'b']],
    ['the last tab set deleted', (m) => {
      m.deleteTabSet('s1');
      m.deleteTabSet('s2');
    }, ['a', 'b', 'c']],
    [
      'a batch of deletes',
      (m) => {
        m.inner.doAction(groupOfDeletes(['a', 'c']));
      },
      ['a', 'c'],
    ],
  ])('announces every tab that goes with its id: %s', (_name, act, gone) => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a', 'b']), tabset('s2', ['c'])));
    const changes = recorded(model);
    act(model);
    const announced = changes.flatMap((change) => {
      if (change.kind === 'deleteTab') return [change.data.id];
      if (change.kind === 'deleteTabSet') return change.data.tabIds as string[];
      return [];
    });
    expect(announced.sort()).toEqual(gone);
  });

  it('raises one notice for a deleted tab set, naming its tabs', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a', 'b']), tabset('s2', ['c'])));
    const changes = recorded(model);
    model.deleteTabSet('s1');
    expect(changes).toEqual([{ kind: 'deleteTabSet', data: { id: 's1', tabIds: ['a', 'b'] } }]);
  });
});

describe('selection, activation and maximize', () => {
  it('selecting a tab activates its tab set; a selection is a notice of its own kind', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a', 'b']), tabset('s2', ['c'], { active: true })));
    const changes = recorded(model);
    model.selectTab('b');
    expect(outline(model)).toBe('s1[a,>b]* s2[>c]');
    expect(changes).toEqual([{ kind: 'selectTab', data: { id: 'b' } }]);
    model.setActiveTabSet('s2');
    expect(changes[1]).toEqual({ kind: 'setActiveTabSet', data: { id: 's2' } });
    expect(model.activeTabSet()?.id).toBe('s2');
  });

  it('maximizes only beside another tab set, and maximizing activates', () => {
    const single = DockModel.fromDocument(doc(tabset('s1', ['a'])));
    const changes = recorded(single);
    single.toggleMaximize('s1');
    expect(single.maximizedTabSet()).toBeUndefined();
    expect(changes).toEqual([]);

    const two = DockModel.fromDocument(doc(tabset('s1', ['a']), tabset('s2', ['b'], { active: true })));
    two.toggleMaximize('s1');
    expect(outline(two)).toBe('s1[>a]*^ s2[>b]');
    expect(two.isTabVisible('a')).toBe(true);
    expect(two.isTabVisible('b')).toBe(false);
    // Once the other tab set is gone, the maximized one can still be restored.
    two.deleteTab('b');
    expect(two.canMaximize('s1')).toBe(true);
    two.toggleMaximize('s1');
    expect(two.maximizedTabSet()).toBeUndefined();
  });

  it('keeps a tab invisible while it is not selected', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a', 'b'])));
    expect([model.isTabVisible('a'), model.isTabVisible('b'), model.isTabVisible('nope')]).toEqual([true, false, false]);
  });

  it('lists the tabs drawn: each tab set’s selected one, or the maximized tab set’s alone', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a', 'b'], { selected: 1 }), row([tabset('s2', ['c']), tabset('s3', ['d', 'e'])])));
    expect(model.shownTabIds()).toEqual(['b', 'c', 'd']);
    model.toggleMaximize('s3');
    expect(model.shownTabIds()).toEqual(['d']);
  });
});

describe('names and attributes', () => {
  it('renames, and replaces the given attributes only', () => {
    const model = DockModel.fromDocument(doc(tabset('s1', ['a'])));
    const changes = recorded(model);
    model.renameTab('a', 'Build');
    model.updateAttributes('a', { config: { shellKey: 'zsh', cwd: '/x', customName: true } });
    expect(model.tab('a')).toMatchObject({ name: 'Build', config: { shellKey: 'zsh', cwd: '/x', customName: true } });
    expect(changes.map((c) => c.kind)).toEqual(['renameTab', 'updateAttributes']);
  });
});

/** The docking component's own batch of deletes, as its context menus send it. */
function groupOfDeletes(ids: string[]) {
  return Actions.group(ids.map((id) => Actions.deleteTab(id)));
}
