// What each dependency of the page's script costs at start, in the real web view: the time JavaScriptCore
// takes to parse it and to run its top level, against the whole page script parsed the same way (the
// baseline, measured in the same run). Each dependency is bundled alone the way the page bundles it
// (minified, production React); its source is compiled with `new Function`, which parses as a loaded script
// is parsed (inner functions only checked until they are first called), with a different trailing comment
// each round so that no round reuses JavaScriptCore's cached compilation. The page script is only parsed:
// running it would start a second interface in the page.
// Run by bench/bundle-cost.sh; arguments: --page-script <the built index-*.js> [--rounds 7].
import { readFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { build } from 'rolldown';
import { median, startMeasured, type MeasuredApp } from '../measure';

const { values } = parseArgs({
  options: {
    'page-script': { type: 'string' },
    rounds: { type: 'string', default: '7' },
  },
});
const pageScript = values['page-script'];
if (pageScript === undefined) throw new Error('--page-script <built index-*.js> is required');
const rounds = Number(values.rounds);

interface Dependency {
  name: string;
  /** The module the page imports, as an entry that re-exports it. */
  entry: string;
  /** Dependencies it takes from those measured before it, by the name its bundle uses for them. */
  uses?: Record<string, string>;
}

/** An entry whose bundle gives back the module's exports (CommonJS ones too). */
const re = (module: string): string => `import * as m from '${module}'; export default m;`;

// In the order they can run: React before what is built on it.
const DEPENDENCIES: Dependency[] = [
  { name: '@xterm/xterm', entry: re('@xterm/xterm') },
  { name: 'react', entry: re('react') },
  {
    name: 'react-dom',
    entry: "import * as dom from 'react-dom'; import { createRoot } from 'react-dom/client'; export default { ...dom, createRoot };",
    uses: { react: 'React' },
  },
  { name: 'flexlayout-react', entry: re('flexlayout-react'), uses: { react: 'React', 'react-dom': 'ReactDOM' } },
  { name: '@xterm/addon-search', entry: re('@xterm/addon-search') },
  { name: '@xterm/addon-unicode11', entry: re('@xterm/addon-unicode11') },
  { name: '@xterm/addon-serialize', entry: re('@xterm/addon-serialize') },
  { name: 'punycode', entry: re('punycode/punycode.es6.js') },
];

const ENTRY = '\0kavro-bundle-entry';
const PIECE = 32 * 1024;

/** One dependency as a minified script whose last statement gives back its exports. */
async function bundle(dep: Dependency): Promise<string> {
  const external = Object.keys(dep.uses ?? {});
  const result = await build({
    input: ENTRY,
    cwd: process.cwd(),
    write: false,
    external,
    transform: { define: { 'process.env.NODE_ENV': JSON.stringify('production') } },
    plugins: [
      {
        name: 'kavro-bundle-entry',
        resolveId: (id) => (id === ENTRY ? ENTRY : null),
        load: (id) => (id === ENTRY ? dep.entry : null),
      },
    ],
    output: { format: 'iife', name: '__kavroExports', globals: dep.uses ?? {}, minify: true },
  });
  const chunk = result.output.find((item) => item.type === 'chunk');
  if (chunk === undefined) throw new Error(`bundling ${dep.name} produced no script`);
  return `${chunk.code}\nreturn __kavroExports;`;
}

interface Cost {
  parse: number;
  run: number;
}

// Runs in the page (its source is sent there): compiles the stored source once, runs it when asked with the
// exports of the dependencies it uses, and keeps its exports for those measured after it.
function compileInPage(name: string, round: number, run: boolean, params: string[], uses: string[]): Cost {
  const g = globalThis as unknown as { __kavroBundle: Record<string, string>; __kavroExportsOf: Record<string, unknown> };
  // The page's clock counts whole milliseconds: each round compiles a few times and takes the mean.
  const times = 5;
  let compiled: (...args: unknown[]) => unknown = () => undefined;
  const start = performance.now();
  for (let i = 0; i < times; i++) {
    const source = `${g.__kavroBundle[name] ?? ''}\n//${String(round)}.${String(i)}`;
    // eslint-disable-next-line @typescript-eslint/no-implied-eval -- compiling is what is measured
    compiled = new Function('require', ...params, source) as (...args: unknown[]) => unknown;
  }
  const parsed = performance.now();
  if (!run) return { parse: (parsed - start) / times, run: 0 };
  // A CommonJS module asks for what it uses by name.
  const require = (used: string): unknown => g.__kavroExportsOf[used];
  g.__kavroExportsOf[name] = compiled(require, ...uses.map((used) => g.__kavroExportsOf[used]));
  return { parse: (parsed - start) / times, run: performance.now() - parsed };
}

async function measure(app: MeasuredApp, name: string, source: string, run: boolean, uses: Record<string, string>): Promise<Cost[]> {
  // In pieces: the inspector's connection closes on a message of a few hundred kilobytes.
  const key = JSON.stringify(name);
  await app.evaluate(`(globalThis.__kavroBundle ??= {}, globalThis.__kavroExportsOf ??= {}, globalThis.__kavroBundle[${key}] = '', true)`);
  for (let at = 0; at < source.length; at += PIECE) {
    await app.evaluate(`(globalThis.__kavroBundle[${key}] += ${JSON.stringify(source.slice(at, at + PIECE))}, true)`);
  }
  const costs: Cost[] = [];
  for (let round = 0; round < rounds; round++) {
    costs.push(
      await app.evaluate<Cost>(
        `(${compileInPage.toString()})(${JSON.stringify(name)}, ${String(round)}, ${String(run)}, ${JSON.stringify(Object.values(uses))}, ${JSON.stringify(Object.keys(uses))})`,
      ),
    );
  }
  return costs;
}

const fixed = (n: number): string => n.toFixed(1);
const listed = (costs: Cost[], key: keyof Cost): string => costs.map((c) => fixed(c[key])).join(' ');

const sources = new Map<string, string>();
for (const dep of DEPENDENCIES) sources.set(dep.name, await bundle(dep));
// A module script: the one construct a function body cannot hold is import.meta (the preload helper's).
const page = (await readFile(pageScript, 'utf8')).replaceAll('import.meta', '({})');

const app = await startMeasured();
try {
  const pageCosts = await measure(app, 'page', page, false, {});
  const pageParse = median(pageCosts.map((c) => c.parse));
  console.log(`bundle.page.size_kb: ${fixed(page.length / 1024)}`);
  console.log(`bundle.page.parse_ms: ${fixed(pageParse)} (runs: ${listed(pageCosts, 'parse')})`);
  let sum = 0;
  for (const dep of DEPENDENCIES) {
    const source = sources.get(dep.name) ?? '';
    const costs = await measure(app, dep.name, source, true, dep.uses ?? {});
    const parse = median(costs.map((c) => c.parse));
    const run = median(costs.map((c) => c.run));
    sum += parse;
    console.log(`bundle.${dep.name}.size_kb: ${fixed(source.length / 1024)}`);
    console.log(`bundle.${dep.name}.parse_ms: ${fixed(parse)} (runs: ${listed(costs, 'parse')})`);
    console.log(`bundle.${dep.name}.top_level_ms: ${fixed(run)} (runs: ${listed(costs, 'run')})`);
    console.log(`bundle.${dep.name}.parse_vs_page: ${(parse / pageParse).toFixed(2)}`);
  }
  console.log(`bundle.dependencies.parse_vs_page: ${(sum / pageParse).toFixed(2)}`);
} finally {
  await app.close();
}
