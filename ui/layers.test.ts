// The interface's folders form layers: no folder reaches back, through any chain of imports, into one that
// imports it. A cycle makes the order modules load in decide what exists when, and ties the folders into one.
// Type-only imports are left out: they vanish from the build. Tests and test pages (testing/) are left out too.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const UI = import.meta.dirname;
const SKIPPED_FOLDERS = new Set(['node_modules', 'e2e', 'fullstack', 'testing', 'dist']);

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return SKIPPED_FOLDERS.has(entry.name) ? [] : sourceFiles(full);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [full] : [];
  });
}

/** The modules a source loads when it runs: relative imports and re-exports that are not only types. */
export function runtimeImports(source: string): string[] {
  const found: string[] = [];
  const statement = /^\s*(import|export)\s+(type\s+)?([^'";]*?)\s*(?:from\s+)?['"]([^'"]+)['"]/gm;
  for (const [, , typeOnly, names = '', target = ''] of source.matchAll(statement)) {
    if (typeOnly !== undefined || !target.startsWith('.')) continue;
    const braces = /^\{([^}]*)\}$/.exec(names.trim());
    const specifiers = braces?.[1]?.split(',').map((name) => name.trim()).filter((name) => name !== '');
    if (specifiers !== undefined && specifiers.length > 0 && specifiers.every((name) => name.startsWith('type '))) continue;
    found.push(target);
  }
  return found;
}

/** A folder directly under ui/ stands for everything in it; a file directly under ui/ stands for itself. */
function layerOf(file: string): string {
  const [first = '', ...rest] = path.relative(UI, file).split(path.sep);
  return rest.length === 0 ? first : `${first}/`;
}

/** The folders that reach back into themselves, each with one chain that shows it. */
export function cyclesOf(edges: ReadonlyMap<string, ReadonlySet<string>>): string[][] {
  const cycles: string[][] = [];
  for (const start of edges.keys()) {
    const seen = new Set<string>();
    const walk = (node: string, trail: string[]): string[] | null => {
      for (const next of edges.get(node) ?? []) {
        if (next === start) return [...trail, next];
        if (seen.has(next)) continue;
        seen.add(next);
        const found = walk(next, [...trail, next]);
        if (found !== null) return found;
      }
      return null;
    };
    const cycle = walk(start, [start]);
    if (cycle !== null) cycles.push(cycle);
  }
  return cycles;
}

function layerEdges(): Map<string, Set<string>> {
  const edges = new Map<string, Set<string>>();
  for (const file of sourceFiles(UI)) {
    const from = layerOf(file);
    for (const target of runtimeImports(readFileSync(file, 'utf8'))) {
      const to = layerOf(path.resolve(path.dirname(file), target));
      if (to === from || to.startsWith('..')) continue;
      let targets = edges.get(from);
      if (targets === undefined) edges.set(from, (targets = new Set()));
      targets.add(to);
    }
  }
  return edges;
}

describe('the layers of the interface', () => {
  it('have no import cycle among their folders', () => {
    expect(cyclesOf(layerEdges()).map((cycle) => cycle.join(' -> '))).toEqual([]);
  });

  it.each<[string, string, string[]]>([
    ['a plain import', "import { a } from '../window/App';", ['../window/App']],
    ['a side-effect import', "import './window.css';", ['./window.css']],
    ['a re-export', "export { b } from './model/b';", ['./model/b']],
    ['a default and named import over lines', "import A, {\n  b,\n  type C,\n} from './a';", ['./a']],
    ['a type-only import', "import type { A } from '../app/services';", []],
    ['an import of types only, each marked', "import { type A, type B } from './a';", []],
    ['a package', "import { useState } from 'react';", []],
  ])('reads the modules a source loads: %s', (_name, source, expected) => {
    expect(runtimeImports(source)).toEqual(expected);
  });

  it('finds a cycle through any number of folders, and none in a chain', () => {
    const graph = (pairs: [string, string][]) => {
      const edges = new Map<string, Set<string>>();
      for (const [from, to] of pairs) edges.set(from, new Set([...(edges.get(from) ?? []), to]));
      return edges;
    };
    expect(cyclesOf(graph([['a', 'b'], ['b', 'c'], ['c', 'a']]))[0]).toEqual(['a', 'b', 'c', 'a']);
    expect(cyclesOf(graph([['a', 'b'], ['b', 'c'], ['a', 'c']]))).toEqual([]);
  });
});
