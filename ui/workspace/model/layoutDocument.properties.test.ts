// Properties of the layout document loader over generated input: a stored layout is outside data, and
// whatever it holds, the workspace must get a model it can show and save.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { DockModel, type JsonObject, type Place } from './dockModel';
import { defaultDocument, loadLayout, serializeLayout, tabIds } from './layoutDocument';

/** Bounded for `make test`; KAVRO_PROPERTY_RUNS asks for a long run. A generous bound, not a timing goal. */
const RUNS = { numRuns: Number(process.env.KAVRO_PROPERTY_RUNS ?? 150) };
const TIMEOUT = process.env.KAVRO_PROPERTY_RUNS === undefined ? 120_000 : 3_600_000;

/** A saved document, but for the id of an empty tab set: loading makes that one anew each time. */
function saved(model: DockModel): unknown {
  return JSON.parse(JSON.stringify(serializeLayout(model)), (_key, value: unknown) =>
    typeof value === 'object' && value !== null && (value as JsonObject).type === 'tabset' &&
    Array.isArray((value as JsonObject).children) && ((value as JsonObject).children as unknown[]).length === 0
      ? { ...(value as JsonObject), id: 'empty' }
      : value,
  );
}

/** A model the workspace can go on with: it saves, and what it saves loads again as it is. */
function expectUsable(model: DockModel): void {
  const ids = tabIds(serializeLayout(model));
  expect(new Set(ids).size).toBe(ids.length);
  expect(model.firstTabSet()).toBeDefined();
  const again = loadLayout(serializeLayout(model));
  expect(again.corrupted).toBe(false);
  expect(saved(again.model)).toEqual(saved(model));
}

// Few ids, so that duplicates come up; every JSON kind in places where the loader expects one.
const id = fc.constantFrom('a', 'b', 'c', '#1', 'main-tabset', '');
const anyJson = fc.jsonValue({ maxDepth: 2 });
const field = <T>(value: fc.Arbitrary<T>) => fc.oneof(value, anyJson);

const { node } = fc.letrec<{ node: unknown }>((tie) => ({
  node: fc.oneof(
    { depthSize: 'small', withCrossShrink: true },
    anyJson,
    fc.record(
      {
        type: field(fc.constantFrom('row', 'tabset', 'tab', 'border', 'panel')),
        id: field(id),
        name: field(fc.string({ maxLength: 8 })),
        component: field(fc.constantFrom('terminal', '', 'editor')),
        config: field(fc.record({ shellKey: field(fc.constantFrom('bash', 'zsh', '')), cwd: field(fc.string()) })),
        weight: field(fc.double({ noNaN: true, min: -10, max: 200 })),
        selected: field(fc.integer({ min: -2, max: 5 })),
        active: field(fc.boolean()),
        maximized: field(fc.boolean()),
        children: fc.oneof(fc.array(tie('node'), { maxLength: 4 }), anyJson),
      },
      { requiredKeys: [] },
    ),
  ),
}));

const documentLike = fc.record(
  {
    global: field(fc.dictionary(fc.constantFrom('tabEnableRename', 'tabEnableClose', 'splitterSize'), anyJson)),
    borders: field(fc.array(anyJson, { maxLength: 2 })),
    layout: node,
    subLayouts: anyJson,
  },
  { requiredKeys: [] },
);

/** Actions as the workspace and the user take them, to make documents the system itself writes. */
type Step =
  | { kind: 'add'; place: Place; target: number }
  | { kind: 'select' | 'delete' | 'maximize'; target: number }
  | { kind: 'move'; tab: number; target: number; place: Place };
const place = fc.constantFrom<Place>('center', 'right', 'below');
const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ kind: fc.constant('add' as const), place, target: fc.nat(9) }),
  fc.record({ kind: fc.constantFrom('select' as const, 'delete' as const, 'maximize' as const), target: fc.nat(9) }),
  fc.record({ kind: fc.constant('move' as const), tab: fc.nat(9), target: fc.nat(9), place }),
);

function build(steps: Step[]): DockModel {
  const model = loadLayout(defaultDocument()).model;
  let count = 0;
  const pick = <T>(items: readonly T[], index: number): T | undefined => items[index % Math.max(1, items.length)];
  for (const s of steps) {
    const sets = model.tabSets();
    const tabs = sets.flatMap((set) => set.tabIds);
    switch (s.kind) {
      case 'add': {
        const target = pick(sets, s.target);
        count += 1;
        const tab = { id: `t${String(count)}`, name: `Bash \u2014 ${String(count)}`, component: 'terminal', config: { shellKey: 'bash', cwd: '/' } };
        if (target !== undefined) model.addTab(tab, target.id, s.place);
        break;
      }
      case 'select':
      case 'delete': {
        const tab = pick(tabs, s.target);
        if (tab === undefined) break;
        if (s.kind === 'select') model.selectTab(tab);
        else model.deleteTab(tab);
        break;
      }
      case 'maximize': {
        const set = pick(sets, s.target);
        if (set !== undefined) model.toggleMaximize(set.id);
        break;
      }
      case 'move': {
        const tab = pick(tabs, s.tab);
        const target = pick(sets, s.target);
        if (tab !== undefined && target !== undefined) model.moveTab(tab, target.id, s.place);
        break;
      }
    }
  }
  return model;
}

describe('loading a stored layout', () => {
  it('never throws and always gives a usable model, whatever JSON is stored', () => {
    fc.assert(
      fc.property(fc.oneof(anyJson, documentLike), (stored) => {
        const { model, corrupted } = loadLayout(stored);
        expectUsable(model);
        // A value that could not be used is shown as the default document.
        if (corrupted) expect(tabIds(serializeLayout(model))).toEqual([]);
      }),
      RUNS,
    );
  }, TIMEOUT);

  it('gives back what the system wrote, tab for tab', () => {
    fc.assert(
      fc.property(fc.array(step, { maxLength: 25 }), (steps) => {
        const written = build(steps);
        const { model, corrupted } = loadLayout(JSON.parse(JSON.stringify(serializeLayout(written))));
        expect(corrupted).toBe(false);
        expect(saved(model)).toEqual(saved(written));
      }),
      RUNS,
    );
  }, TIMEOUT);
});
