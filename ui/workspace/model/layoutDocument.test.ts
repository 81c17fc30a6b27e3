import { describe, expect, it } from 'vitest';
import { defaultDocument, loadLayout, MAIN_TABSET_ID, serializeLayout, shownTabIds, tabIds } from './layoutDocument';

const GENERATED_ID = /^#[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

type Json = Record<string, unknown>;

const terminal = (id: string, shellKey = 'powershell', cwd = 'C:\\Users\\ana'): Json => ({
  type: 'tab',
  id,
  name: `PowerShell \u2014 ${id}`,
  component: 'terminal',
  config: { shellKey, cwd },
});

const withRoot = (layout: unknown, global: unknown = { tabEnableRename: false, tabEnableRenderOnDemand: false }): Json => ({
  global,
  borders: [],
  layout,
  subLayouts: {},
});

describe('the default document', () => {
  it('spells out the five forced settings and one empty tab set', () => {
    expect(JSON.stringify(defaultDocument())).toBe(
      '{"global":{"tabEnableClose":true,"tabEnableRename":false,"tabSetEnableDeleteWhenEmpty":true,' +
        '"tabSetEnableMaximize":true,"tabEnableRenderOnDemand":false},"borders":[],' +
        '"layout":{"type":"row","children":[{"type":"tabset","id":"main-tabset","weight":100,"children":[]}]}}',
    );
  });

  it('serializes after loading as one fresh, active, empty tab set with generated ids', () => {
    const { model, corrupted } = loadLayout(defaultDocument());
    expect(corrupted).toBe(false);
    const document = serializeLayout(model);
    const layout = document.layout as Json;
    const [tabset] = layout.children as Json[];
    expect(Object.keys(document)).toEqual(['global', 'borders', 'layout', 'subLayouts']);
    expect(document).toEqual({
      global: { tabEnableRename: false, tabEnableRenderOnDemand: false },
      borders: [],
      layout: { type: 'row', id: layout.id, children: [{ type: 'tabset', id: tabset?.id, selected: -1, children: [], active: true }] },
      subLayouts: {},
    });
    expect(Object.keys(document.global as Json)).toEqual(['tabEnableRename', 'tabEnableRenderOnDemand']);
    expect(layout.id).toMatch(GENERATED_ID);
    expect(tabset?.id).toMatch(GENERATED_ID);
    expect(tabset?.id).not.toBe(MAIN_TABSET_ID);
    expect(Object.keys(tabset ?? {})).toEqual(['type', 'id', 'selected', 'children', 'active']);
  });

  it('is a new copy each time', () => {
    const first = defaultDocument();
    (first.global as Json).tabEnableClose = false;
    expect((defaultDocument().global as Json).tabEnableClose).toBe(true);
  });
});

describe('loading', () => {
  it.each<[string, unknown]>([
    ['an absent value', undefined],
    ['null', null],
    ['a string', 'layout'],
    ['a number', 42],
    ['an array', [1, 2]],
    ['a document whose layout is a string', withRoot('{"type":"row"}')],
    ['a document whose layout is null', withRoot(null)],
    ['a document whose root is a tab set', withRoot({ type: 'tabset', children: [terminal('a')] })],
    ['a document whose root has no type', withRoot({ children: [] })],
    ['a document in which two tabs share an id', withRoot({ type: 'row', children: [{ type: 'tabset', children: [terminal('a'), terminal('a')] }] })],
    ['a document with a row child that is not an object', withRoot({ type: 'row', children: [null] })],
  ])('gives the default document, corrupted, for %s', (_name, value) => {
    const before = JSON.stringify(value);
    const { model, corrupted } = loadLayout(value);
    expect(corrupted).toBe(true);
    expect(tabIds(serializeLayout(model))).toEqual([]);
    expect(model.tabSets()).toHaveLength(1);
    expect(JSON.stringify(value)).toBe(before);
  });

  it('forces the settings: renaming stays off whatever the document says; other settings pass', () => {
    const { model, corrupted } = loadLayout(
      withRoot({ type: 'row', children: [{ type: 'tabset', children: [terminal('a')] }] }, {
        tabEnableRename: true,
        tabEnableClose: false,
        tabSetEnableMaximize: false,
        tabEnableRenderOnDemand: true,
        enableEdgeDock: false,
      }),
    );
    expect(corrupted).toBe(false);
    expect(serializeLayout(model).global).toEqual({ enableEdgeDock: false, tabEnableRename: false, tabEnableRenderOnDemand: false });
  });

  it('drops row children of unknown types', () => {
    const { model, corrupted } = loadLayout(
      withRoot({
        type: 'row',
        children: [
          { type: 'tabset', id: 's1', children: [terminal('a')] },
          { type: 'panel', id: 'p' },
          { type: 'row', children: [{ type: 'border' }, { type: 'tabset', id: 's2', children: [terminal('b')] }] },
        ],
      }),
    );
    expect(corrupted).toBe(false);
    expect(model.tabSets().map((s) => s.id)).toEqual(['s1', 's2']);
  });

  it('shows the last tab for a selection beyond it and removes an empty stored tab set', () => {
    const { model } = loadLayout(
      withRoot({
        type: 'row',
        children: [
          { type: 'tabset', id: 's1', selected: 9, children: [terminal('a'), terminal('b')] },
          { type: 'tabset', id: 'empty', children: [] },
        ],
      }),
    );
    expect(model.tabSets()).toEqual([{ id: 's1', tabIds: ['a', 'b'], selected: 1, active: false, maximized: false }]);
  });

  it.each<[string, Json]>([
    ['without a component', { type: 'tab', id: 'a', name: 'a', config: {} }],
    ['with an empty component', { type: 'tab', id: 'a', name: 'a', component: '', config: {} }],
    ['with another component', { type: 'tab', id: 'a', name: 'a', component: 'editor', config: {} }],
  ])('loads a tab %s as a terminal and writes it as one', (_name, tab) => {
    const { model, corrupted } = loadLayout(withRoot({ type: 'row', children: [{ type: 'tabset', id: 's', children: [tab] }] }));
    expect(corrupted).toBe(false);
    const written = ((serializeLayout(model).layout as Json).children as Json[])[0]?.children as Json[];
    expect(written).toEqual([{ ...tab, component: 'terminal' }]);
  });

  it('names a tab read without a name "[Unnamed Tab]" and writes it without one', () => {
    const tab = { type: 'tab', id: 'a', component: 'terminal', config: { shellKey: 'cmd', cwd: '' } };
    const { model } = loadLayout(withRoot({ type: 'row', children: [{ type: 'tabset', id: 's', children: [tab] }] }));
    expect(model.tab('a')?.name).toBe('[Unnamed Tab]');
    const written = ((serializeLayout(model).layout as Json).children as Json[])[0]?.children as Json[];
    expect(written[0]).toEqual(tab);
  });
});

describe('documents of earlier releases', () => {
  // As an earlier release wrote them: compact, weights after splitter drags, a renamed tab, the active and
  // the maximized tab set.
  const FIXTURES: [string, Json][] = [
    [
      'two tab sets side by side, one split below',
      withRoot({
        type: 'row',
        id: '#0b3e4e4e-9f7a-4d0c-9a71-0f1e6a3c2b10',
        children: [
          {
            type: 'tabset',
            id: '#5f7c1d2a-3b4e-4f60-8a9b-1c2d3e4f5a6b',
            weight: 37.52,
            selected: 1,
            children: [terminal('1d9f3c2e-4b5a-4c6d-8e7f-9a0b1c2d3e4f'), terminal('2e8a4b3c-5d6e-4f70-9a1b-2c3d4e5f6a7b', 'cmd', 'C:\\src')],
          },
          {
            type: 'row',
            id: '#7a6b5c4d-3e2f-4a1b-9c8d-7e6f5a4b3c2d',
            weight: 62.48,
            children: [
              {
                type: 'tabset',
                id: '#9c8b7a6d-5e4f-4321-a0b9-c8d7e6f5a4b3',
                weight: 50,
                children: [
                  {
                    type: 'tab',
                    id: '3f7b5c4d-6e7f-4081-a2b3-c4d5e6f7a8b9',
                    name: 'build',
                    component: 'terminal',
                    config: { shellKey: 'wsl', cwd: '', customName: true },
                  },
                ],
                active: true,
              },
              {
                type: 'tabset',
                id: '#1a2b3c4d-5e6f-4708-9a0b-1c2d3e4f5a6c',
                weight: 50,
                children: [terminal('4a6c8e0f-1b3d-4f5a-8c7e-9d0f1a2b3c4d', 'gitbash', 'C:\\Users\\ana\\src')],
                maximized: true,
              },
            ],
          },
        ],
      }),
    ],
  ];

  it.each(FIXTURES)('%s loads unchanged', (_name, fixture) => {
    const { model, corrupted } = loadLayout(fixture);
    expect(corrupted).toBe(false);
    expect(JSON.stringify(serializeLayout(model))).toBe(JSON.stringify(fixture));
  });

  it('a document whose only tab set is empty loads as one fresh, active tab set', () => {
    const emptied = withRoot({
      type: 'row',
      id: '#c0ffee00-1234-4567-89ab-cdef01234567',
      children: [{ type: 'tabset', id: '#deadbeef-1234-4567-89ab-cdef01234567', selected: -1, children: [], active: true }],
    });
    const { model, corrupted } = loadLayout(emptied);
    expect(corrupted).toBe(false);
    const [only] = model.tabSets();
    expect(model.tabSets()).toHaveLength(1);
    expect(only).toMatchObject({ tabIds: [], selected: -1, active: true });
    expect(only?.id).toMatch(GENERATED_ID);
    expect(model.rootRowId()).toBe('#c0ffee00-1234-4567-89ab-cdef01234567');
  });

  it('a document written before sub layouts existed loads unchanged, with them written empty', () => {
    const [, fixture] = FIXTURES[0] ?? [];
    const { subLayouts: _omitted, ...older } = fixture ?? {};
    const { model } = loadLayout(older);
    expect(serializeLayout(model)).toEqual(fixture);
  });
});

describe('tab ids', () => {
  it.each<[string, unknown, string[]]>([
    ['the default document', defaultDocument(), []],
    ['a value that is not an object', 'text', []],
    ['null', null, []],
    [
      'two tab sets of two tabs each, the first tab set first',
      withRoot({
        type: 'row',
        children: [
          { type: 'tabset', children: [terminal('a'), terminal('b')] },
          { type: 'row', children: [{ type: 'tabset', children: [terminal('c'), terminal('d')] }] },
        ],
      }),
      ['a', 'b', 'c', 'd'],
    ],
    [
      'entries that are not objects, ids that are not text and children that are not lists',
      withRoot({
        type: 'row',
        children: [
          7,
          null,
          { type: 'tab', id: 5 },
          { type: 'tabset', children: 'x' },
          { type: 'tabset', children: [{ type: 'tab', id: 'kept' }] },
        ],
      }),
      ['kept'],
    ],
    [
      'borders and sub layouts, which are not walked',
      {
        borders: [{ type: 'border', children: [{ type: 'tab', id: 'in-border' }] }],
        layout: { type: 'row', children: [] },
        subLayouts: { x: { layout: { type: 'row', children: [{ type: 'tab', id: 'in-sub' }] } } },
      },
      [],
    ],
  ])('%s', (_name, document, expected) => {
    expect(tabIds(document)).toEqual(expected);
  });
});

describe('the tabs a document shows', () => {
  it.each<[string, unknown, string[]]>([
    ['the default document', defaultDocument(), []],
    ['a value that is not an object', 'text', []],
    [
      'the selected tab of each tab set, the first where none is named',
      withRoot({
        type: 'row',
        children: [
          { type: 'tabset', selected: 1, children: [terminal('a'), terminal('b')] },
          { type: 'row', children: [{ type: 'tabset', children: [terminal('c'), terminal('d')] }] },
        ],
      }),
      ['b', 'c'],
    ],
    [
      'a selected index past the end or not a number, and a selected entry that is no tab',
      withRoot({
        type: 'row',
        children: [
          { type: 'tabset', selected: 9, children: [terminal('a')] },
          { type: 'tabset', selected: 'x', children: [terminal('b')] },
          { type: 'tabset', children: [{ type: 'tab', id: 5 }] },
        ],
      }),
      ['b'],
    ],
  ])('%s', (_name, document, expected) => {
    expect(shownTabIds(document)).toEqual(expected);
  });
});
