// The operations the page may call are listed once by the host (its operation table); docs/bridge.md's table
// copies that list, and the host's tests hold the copy to the table. Here the interface's copies are held to
// the same rows, both ways: the contract's table and the injected bridge script, run as the page would run it.
// The fake host needs no check of its own: it is typed over the contract, so a missing method does not compile.
import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { HOST_OPERATIONS, methodRow, METHOD_NAMES, type OperationName } from './model/contract';

interface DocumentedRow {
  reached: 'by name' | 'invoke';
  /** The argument keys in order, `?` marking one that may be left out. */
  args: string[];
}

const HEADING = '| Operation | Reached | Runs on | Arguments |';

function documentedRows(markdown: string): Map<string, DocumentedRow> {
  const lines = markdown.split('\n');
  const start = lines.indexOf(HEADING);
  if (start < 0) throw new Error(`docs/bridge.md has no table headed ${HEADING}`);
  const rows = new Map<string, DocumentedRow>();
  for (const line of lines.slice(start + 2)) {
    if (!line.startsWith('|')) break;
    const [name, reached, , args] = line
      .slice(1, -1)
      .split('|')
      .map((cell) => cell.trim());
    if (reached !== 'by name' && reached !== 'invoke') throw new Error(`unreadable row in docs/bridge.md: ${line}`);
    rows.set((name ?? '').replaceAll('`', ''), { reached, args: args ? args.split(',').map((key) => key.trim()) : [] });
  }
  return rows;
}

const documented = documentedRows(readFileSync(new URL('../../docs/bridge.md', import.meta.url), 'utf8'));
/** `invoke` is how commands travel, not a row of the contract. */
const TRANSPORT = 'invoke';
const required = (keys: string[]): string[] => keys.filter((key) => !key.endsWith('?'));
const keysOf = (record: Record<string, unknown>): string[] => Object.keys(record).filter((key) => record[key] !== undefined);

/** Every parameter of a method as one record, so a method that spreads a parameter into its arguments shows its keys. */
const PARAM = { x: 1, y: 2 };
const params = (): unknown[] => [PARAM, PARAM, PARAM, PARAM];

interface Posted {
  op: string;
  args: Record<string, unknown>;
}

/** Runs bridge.js against a recording message channel and gives the global it defines. */
function loadBridge(): { host: Record<string, unknown>; posted: Posted[] } {
  const posted: Posted[] = [];
  const window: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        kavro: {
          postMessage: (message: Posted) => {
            posted.push(message);
            return Promise.resolve({ ok: true, value: null });
          },
        },
      },
    },
  };
  const script = readFileSync(new URL('../../src/app/gtk/bridge.js', import.meta.url), 'utf8');
  runInNewContext(script, { window, Object, Map, Set, Promise, Uint8Array, Number, String, console });
  return { host: window.__KAVRO_HOST__ as Record<string, unknown>, posted };
}

/** The bridge's methods as `namespace.name`, each with its function. */
function bridgeMethods(host: Record<string, unknown>): Map<string, (...p: unknown[]) => unknown> {
  const methods = new Map<string, (...p: unknown[]) => unknown>();
  for (const [namespace, value] of Object.entries(host)) {
    if (typeof value !== 'object' || value === null) continue;
    for (const [name, fn] of Object.entries(value)) {
      if (typeof fn === 'function') methods.set(`${namespace}.${name}`, fn as (...p: unknown[]) => unknown);
    }
  }
  return methods;
}

describe('the operation list', () => {
  const operations = Object.keys(HOST_OPERATIONS) as OperationName[];

  it('documents the transport of the commands', () => {
    expect(documented.get(TRANSPORT)).toEqual({ reached: 'by name', args: ['cmd', 'args?'] });
  });

  it('has every documented operation in the contract, and nothing else', () => {
    const inDocs = [...documented.keys()].filter((name) => name !== TRANSPORT).sort();
    expect([...operations].sort()).toEqual(inDocs);
  });

  it.each(operations)('%s: the contract reaches it and names its arguments as documented', (name) => {
    const row = documented.get(name);
    expect(row, `${name} is not in docs/bridge.md's table`).toBeDefined();
    const op = HOST_OPERATIONS[name];
    if (op.via === 'invoke') {
      expect(row?.reached).toBe('invoke');
      const keys = Object.entries(op.args).map(([key, type]) => (type.endsWith('?') ? `${key}?` : key));
      expect(keys).toEqual(row?.args);
    } else {
      expect(row?.reached).toBe('by name');
      const keys = keysOf(methodRow(name as (typeof METHOD_NAMES)[number]).wire(...params()));
      expect(keys).toEqual(row?.args.map((key) => key.replace(/\?$/, '')));
    }
  });

  it('has every method of the bridge script in the contract, and nothing else', () => {
    const { host } = loadBridge();
    expect([...bridgeMethods(host).keys()].sort()).toEqual([...METHOD_NAMES].sort());
  });

  it.each(METHOD_NAMES)('%s: the bridge script sends it with the arguments of the contract', async (name) => {
    const { host, posted } = loadBridge();
    const [namespace, method] = name.split('.') as [string, string];
    const run = (host[namespace] as Record<string, (...p: unknown[]) => Promise<unknown>>)[method];
    await run?.(...params());
    expect(posted).toHaveLength(1);
    expect(posted[0]?.op).toBe(name);
    const sent = posted[0]?.args ?? {};
    expect(sent).toEqual(methodRow(name).wire(...params()));
    // What may be left out is what a caller can leave out.
    expect(keysOf(sent)).toEqual(expect.arrayContaining(required(documented.get(name)?.args ?? [])));
  });

  it('sends a command inside invoke', async () => {
    const { host, posted } = loadBridge();
    await (host.invoke as (cmd: string, args: object) => Promise<unknown>)('pty_kill', { id: 'a' });
    expect(posted).toEqual([{ op: TRANSPORT, args: { cmd: 'pty_kill', args: { id: 'a' } } }]);
  });
});
