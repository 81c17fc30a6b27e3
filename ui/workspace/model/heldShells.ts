// At start, what becomes of the shells the host kept when the page before this one went (a reload, a
// crashed web process): a shell whose tab is in some project's layout, shown or not, is taken back by that
// tab's terminal now (the host ends what no page takes within its grace period); one without a tab is
// ended at once. Stored layouts are untrusted: a tab is only a tab with a string id.
import type { HeldSession } from '../../host/model/contract';

export interface HeldTab {
  id: string;
  shellKey: string;
  cwd: string;
}

export interface HeldShellPlan {
  /** Tabs whose terminals take their shells back, in layout order. */
  takeBack: HeldTab[];
  /** Held shells no layout has a tab for. */
  kill: string[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function tabsOf(document: unknown, into: Map<string, HeldTab>): void {
  const walk = (node: unknown): void => {
    if (!isObject(node)) return;
    if (node.type === 'tab' && typeof node.id === 'string' && !into.has(node.id)) {
      const config = isObject(node.config) ? node.config : {};
      into.set(node.id, { id: node.id, shellKey: text(config.shellKey), cwd: text(config.cwd) });
    }
    if (Array.isArray(node.children)) for (const child of node.children as unknown[]) walk(child);
  };
  if (isObject(document)) walk(document.layout);
}

/** `layouts`: the shown layout and every project's stored one. */
export function planHeldShells(held: readonly HeldSession[], layouts: readonly unknown[]): HeldShellPlan {
  const tabs = new Map<string, HeldTab>();
  for (const layout of layouts) tabsOf(layout, tabs);
  const heldIds = new Set(held.map((session) => session.id));
  return {
    takeBack: [...tabs.values()].filter((tab) => heldIds.has(tab.id)),
    kill: [...heldIds].filter((id) => !tabs.has(id)),
  };
}
