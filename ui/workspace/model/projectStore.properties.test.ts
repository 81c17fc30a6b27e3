// Properties of loading the projects over generated storage: whatever the storage holds (a damaged file,
// another program's keys, earlier releases' data), the workspace starts with a list it can use.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import {
  ACTIVE_PROJECT_KEY,
  LEGACY_LAYOUT_KEY,
  LEGACY_WORKSPACES_KEY,
  PROJECTS_KEY,
} from '../../storage/model/keys';
import { TestStorage } from '../../storage/testing/testStorage';
import { WorkspaceController } from './controller';
import { loadProjects, saveProjects, type ProjectRecord, type StoreDeps } from './projectStore';

/** Bounded for `make test`; KAVRO_PROPERTY_RUNS asks for a long run. A generous bound, not a timing goal. */
const RUNS = { numRuns: Number(process.env.KAVRO_PROPERTY_RUNS ?? 150) };
const TIMEOUT = process.env.KAVRO_PROPERTY_RUNS === undefined ? 120_000 : 3_600_000;

function store(entries: Record<string, string>): StoreDeps {
  let ids = 0;
  return {
    storage: new TestStorage(entries),
    now: () => 1_700_000_000_000,
    newId: () => `new-${String(++ids)}`,
    raiseStorageError: () => undefined,
  };
}

const anyJson = fc.jsonValue({ maxDepth: 3 });
const ids = fc.constantFrom('a', 'b', 'c', '');
const recordLike = fc.record(
  {
    id: fc.oneof(ids, anyJson),
    name: fc.oneof(fc.string({ maxLength: 6 }), anyJson),
    layout: anyJson,
    rootDir: fc.oneof(fc.string({ maxLength: 6 }), anyJson),
    lastCwd: fc.string({ maxLength: 6 }),
  },
  { requiredKeys: [] },
);
/** A stored value: any text, any JSON, or JSON shaped like what the key should hold. */
const stored = (shaped: fc.Arbitrary<unknown>) =>
  fc.oneof(fc.string({ maxLength: 12 }), anyJson.map((v) => JSON.stringify(v)), shaped.map((v) => JSON.stringify(v)));

const storageContents = fc.record(
  {
    [PROJECTS_KEY]: stored(fc.array(fc.oneof(recordLike, anyJson), { maxLength: 4 })),
    [ACTIVE_PROJECT_KEY]: fc.oneof(ids, fc.string({ maxLength: 6 })),
    [LEGACY_LAYOUT_KEY]: stored(fc.record({ layout: anyJson })),
    [LEGACY_WORKSPACES_KEY]: stored(fc.dictionary(fc.string({ maxLength: 4 }), anyJson, { maxKeys: 3 })),
    'varnokel.unrelated': fc.string(),
  },
  { requiredKeys: [] },
);

function startController(deps: StoreDeps): WorkspaceController {
  return new WorkspaceController({
    store: deps,
    sessions: { disposeSession: () => Promise.resolve(), refitTab: () => undefined, workingDirectory: () => Promise.resolve(null) },
    shells: { state: () => ({ selectedShellKey: 'bash', cwd: '' }), setCwd: () => undefined, profileFor: () => ({ label: 'Bash' }) },
    pickFolder: () => Promise.resolve(null),
    setTimer: () => toDisposable(() => undefined),
  });
}

describe('loading the projects', () => {
  it('never throws, and gives a non-empty list of usable records with the active one among them', () => {
    fc.assert(
      fc.property(storageContents, (entries) => {
        const { projects, activeId } = loadProjects(store(entries));
        expect(projects.length).toBeGreaterThan(0);
        // A layout may be anything (a migrated one too): the workspace shows and backs up what it cannot use.
        for (const project of projects) {
          expect(typeof project.id).toBe('string');
          expect(typeof project.name).toBe('string');
        }
        expect(projects.map((project) => project.id)).toContain(activeId);
        // And the workspace starts on it, showing a layout that it can save.
        const controller = startController(store(entries));
        controller.afterFirstDisplay();
        expect(controller.saveNow().length).toBe(projects.length);
      }),
      RUNS,
    );
  }, TIMEOUT);

  it('gives back the list and the active project that were saved', () => {
    const project: fc.Arbitrary<ProjectRecord> = fc.record(
      {
        id: fc.uuid(),
        name: fc.string({ minLength: 1, maxLength: 12 }),
        layout: fc.oneof(fc.dictionary(fc.string({ maxLength: 6 }), anyJson, { maxKeys: 4 }), fc.constant(null)),
        rootDir: fc.string({ maxLength: 12 }),
        lastCwd: fc.string({ maxLength: 12 }),
        later: anyJson,
      },
      { requiredKeys: ['id', 'name', 'layout'] },
    );
    fc.assert(
      fc.property(fc.uniqueArray(project, { minLength: 1, maxLength: 5, selector: (p) => p.id }), fc.nat(4), (projects, pick) => {
        const deps = store({});
        const activeId = projects[pick % projects.length]?.id ?? '';
        expect(saveProjects(deps, projects, activeId)).toBe(true);
        // As JSON keeps them: -0 comes back as 0.
        expect(loadProjects(deps)).toEqual({ projects: JSON.parse(JSON.stringify(projects)) as unknown, activeId, unbacked: null });
      }),
      RUNS,
    );
  }, TIMEOUT);
});
