// The stored form of one project's layout: loading it (with the settings the workspace forces on every
// document and the checks that decide whether it is usable), the default document, and its terminal ids.
import { DockModel, type JsonObject } from './dockModel';

/** Forced on every loaded document, whatever it holds; in this order in the default document. */
export const FORCED_GLOBAL = {
  tabEnableClose: true,
  tabEnableRename: false,
  tabSetEnableDeleteWhenEmpty: true,
  tabSetEnableMaximize: true,
  tabEnableRenderOnDemand: false,
} as const;

export const MAIN_TABSET_ID = 'main-tabset';
/** The kind of content of every tab the system writes. */
export const TERMINAL_COMPONENT = 'terminal';

/** A new copy each time: callers may keep it in a project record. */
export function defaultDocument(): JsonObject {
  return {
    global: { ...FORCED_GLOBAL },
    borders: [],
    layout: { type: 'row', children: [{ type: 'tabset', id: MAIN_TABSET_ID, weight: 100, children: [] }] },
  };
}

export interface LoadedLayout {
  model: DockModel;
  /** The stored value could not be used: the model shows the default document. */
  corrupted: boolean;
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * A copy of a row in which children that are neither rows nor tab sets are left out, and every tab is a
 * terminal: the docking component draws nothing at all for a tab whose `component` is missing or empty.
 */
function normalizedRow(row: JsonObject): JsonObject {
  if (!Array.isArray(row.children)) return row;
  const children: unknown[] = [];
  for (const child of row.children as unknown[]) {
    if (!isObject(child)) children.push(child);
    else if (child.type === 'row') children.push(normalizedRow(child));
    else if (child.type === 'tabset') children.push(withTerminalTabs(child));
  }
  return { ...row, children };
}

function withTerminalTabs(tabSet: JsonObject): JsonObject {
  if (!Array.isArray(tabSet.children)) return tabSet;
  const tabs = (tabSet.children as unknown[]).map((tab) => (isObject(tab) ? { ...tab, component: TERMINAL_COMPONENT } : tab));
  return { ...tabSet, children: tabs };
}

/**
 * Loads a project's stored layout. A value whose `layout` is not a row object, or that the docking
 * component cannot build (two nodes with one id, ...), gives the default document and `corrupted`.
 * The stored value itself is never changed.
 */
export function loadLayout(value: unknown): LoadedLayout {
  const layout = isObject(value) ? value.layout : undefined;
  if (isObject(value) && isObject(layout) && layout.type === 'row') {
    const global = isObject(value.global) ? value.global : {};
    try {
      const model = DockModel.fromDocument({
        ...value,
        global: { ...global, ...FORCED_GLOBAL },
        layout: normalizedRow(layout),
      });
      return { model, corrupted: false };
    } catch {
      // Not buildable: shown as the default document below.
    }
  }
  return { model: DockModel.fromDocument(defaultDocument()), corrupted: true };
}

/** The document of a model, in the component's serialization (defaults omitted). */
export function serializeLayout(model: DockModel): JsonObject {
  return model.toDocument();
}

/** The terminal ids of a document, depth first from its root row, in document order. */
export function tabIds(document: unknown): string[] {
  const ids: string[] = [];
  const walk = (node: unknown): void => {
    if (!isObject(node)) return;
    if (node.type === 'tab' && typeof node.id === 'string') ids.push(node.id);
    if (Array.isArray(node.children)) for (const child of node.children as unknown[]) walk(child);
  };
  if (isObject(document)) walk(document.layout);
  return ids;
}

/** The terminal ids a document shows: the selected tab of each tab set (the first where none is named). */
export function shownTabIds(document: unknown): string[] {
  const ids: string[] = [];
  const walk = (node: unknown): void => {
    if (!isObject(node) || !Array.isArray(node.children)) return;
    const children = node.children as unknown[];
    if (node.type === 'tabset') {
      const selected = typeof node.selected === 'number' ? node.selected : 0;
      const tab = children[selected];
      if (isObject(tab) && tab.type === 'tab' && typeof tab.id === 'string') ids.push(tab.id);
      return;
    }
    for (const child of children) walk(child);
  };
  if (isObject(document)) walk(document.layout);
  return ids;
}
