// The docking layout as the workspace sees it: tab sets of terminal tabs in rows that alternate direction.
// The docking component (flexlayout-react) does the work; this wrapper is the only place that knows it, so
// the rest of the interface sees plain ids, records and change notices.
import { Actions, DockLocation, Model, TabNode, TabSetNode, type Action, type Node } from 'flexlayout-react';

export type Place = 'center' | 'right' | 'below';

export type ChangeKind =
  | 'addTab'
  | 'moveTab'
  | 'deleteTab'
  | 'deleteTabSet'
  | 'selectTab'
  | 'setActiveTabSet'
  | 'toggleMaximize'
  | 'renameTab'
  | 'updateAttributes'
  | 'adjustWeights'
  | 'other';

/** One notification per action. A removal of tabs by any other action adds one deleteTab per tab. */
export interface ModelChange {
  kind: ChangeKind;
  data: Record<string, unknown>;
}

export type ChangeListener = (change: ModelChange) => void;

export type JsonObject = Record<string, unknown>;

/** A new tab: the record the workspace adds. */
export interface NewTab {
  id: string;
  name: string;
  component: string;
  config: JsonObject;
}

export interface TabInfo {
  id: string;
  name: string;
  /** The tab's config as stored; undefined when the tab has none. */
  config: JsonObject | undefined;
  /** Id of the tab set that holds it. */
  parentId: string | undefined;
}

export interface TabSetInfo {
  id: string;
  /** Tab ids in strip order. */
  tabIds: string[];
  /** Index of the shown tab; -1 when empty. */
  selected: number;
  active: boolean;
  maximized: boolean;
}

const LOCATIONS: Record<Place, DockLocation> = {
  center: DockLocation.CENTER,
  right: DockLocation.RIGHT,
  below: DockLocation.BOTTOM,
};

const KINDS: Record<string, ChangeKind> = {
  [Actions.ADD_TAB]: 'addTab',
  [Actions.MOVE_NODE]: 'moveTab',
  [Actions.DELETE_TAB]: 'deleteTab',
  [Actions.DELETE_TABSET]: 'deleteTabSet',
  [Actions.SELECT_TAB]: 'selectTab',
  [Actions.SET_ACTIVE_TABSET]: 'setActiveTabSet',
  [Actions.MAXIMIZE_TOGGLE]: 'toggleMaximize',
  [Actions.RENAME_TAB]: 'renameTab',
  [Actions.UPDATE_NODE_ATTRIBUTES]: 'updateAttributes',
  [Actions.ADJUST_WEIGHTS]: 'adjustWeights',
};

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The notice's data in the workspace's words. */
function changeData(kind: ChangeKind, action: Action, removed: string[]): JsonObject {
  const data = action.data;
  switch (kind) {
    case 'addTab': {
      const json: unknown = data.json;
      return {
        id: isObject(json) ? json.id : undefined,
        target: data.toNode,
        place: data.location,
        index: data.index,
        select: data.select,
      };
    }
    case 'moveTab':
      return { id: data.fromNode, target: data.toNode, place: data.location, index: data.index };
    case 'deleteTab':
    case 'toggleMaximize':
      return { id: data.node };
    case 'selectTab':
      return { id: data.tabNode };
    case 'deleteTabSet':
      return { id: data.node, tabIds: removed };
    case 'setActiveTabSet':
      return { id: data.tabsetNode };
    case 'renameTab':
      return { id: data.node, name: data.text };
    case 'updateAttributes':
      return { id: data.node, attributes: data.json };
    case 'adjustWeights':
      return { id: data.nodeId, weights: data.weights };
    case 'other':
      return { type: action.type, ...data };
  }
}

function tabInfo(node: TabNode): TabInfo {
  const config: unknown = node.getConfig();
  return {
    id: node.getId(),
    name: node.getName(),
    config: isObject(config) ? config : undefined,
    parentId: node.getParent()?.getId(),
  };
}

export class DockModel {
  private readonly listeners = new Set<ChangeListener>();
  private tabsBefore: Set<string> | null = null;

  private constructor(
    /** The docking component's model; only the layout view uses it. */
    readonly inner: Model,
  ) {
    inner.addChangeListener({
      onBeforeAction: () => {
        this.tabsBefore = new Set(this.allTabIds());
      },
      onAfterAction: (action) => {
        this.notify(action);
      },
    });
  }

  /**
   * Builds a model from a layout document. Throws when the document is malformed, also when two nodes
   * share an id. Empty tab sets are removed, rows with one child replaced by it, and an empty root row
   * gets a fresh tab set.
   */
  static fromDocument(document: unknown): DockModel {
    if (!isObject(document)) throw new Error('a layout document is an object');
    // The component keeps references into what it is given; the caller's document stays untouched.
    const copy = JSON.parse(JSON.stringify(document)) as Parameters<typeof Model.fromJson>[0];
    return new DockModel(Model.fromJson(copy));
  }

  /** The layout document of the current state, as plain JSON. */
  toDocument(): JsonObject {
    return JSON.parse(JSON.stringify(this.inner.toJson())) as JsonObject;
  }

  onChange(listener: ChangeListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Queries ----------------------------------------------------------------------------------------

  hasNode(id: string): boolean {
    return this.inner.getNodeById(id) !== undefined;
  }

  tab(id: string): TabInfo | undefined {
    const node = this.inner.getNodeById(id);
    return node instanceof TabNode ? tabInfo(node) : undefined;
  }

  tabSet(id: string): TabSetInfo | undefined {
    const node = this.inner.getNodeById(id);
    return node instanceof TabSetNode ? this.tabSetInfo(node) : undefined;
  }

  activeTabSet(): TabSetInfo | undefined {
    const node = this.inner.getActiveTabset();
    return node === undefined ? undefined : this.tabSetInfo(node);
  }

  maximizedTabSet(): TabSetInfo | undefined {
    const node = this.inner.getMaximizedTabset();
    return node === undefined ? undefined : this.tabSetInfo(node);
  }

  /** The first tab set: the first child of the root, through rows. */
  firstTabSet(): TabSetInfo | undefined {
    const node = this.inner.getFirstTabSet();
    return node === undefined ? undefined : this.tabSetInfo(node);
  }

  rootRowId(): string | undefined {
    return this.inner.getRootRow()?.getId();
  }

  tabs(tabSetId: string): TabInfo[] {
    const node = this.inner.getNodeById(tabSetId);
    return node instanceof TabSetNode ? node.getTabNodes().map(tabInfo) : [];
  }

  selectedTab(tabSetId: string): TabInfo | undefined {
    const node = this.inner.getNodeById(tabSetId);
    const selected = node instanceof TabSetNode ? node.getSelectedNode() : undefined;
    return selected === undefined ? undefined : tabInfo(selected);
  }

  /** The selected tab of the active tab set: the active terminal. */
  activeTab(): TabInfo | undefined {
    const selected = this.inner.getActiveTabset()?.getSelectedNode();
    return selected instanceof TabNode ? tabInfo(selected) : undefined;
  }

  /** Every tab set, in layout order. */
  tabSets(): TabSetInfo[] {
    const found: TabSetInfo[] = [];
    this.inner.visitNodes((node) => {
      if (node instanceof TabSetNode) found.push(this.tabSetInfo(node));
    });
    return found;
  }

  /** The tabs drawn now: the selected tab of every tab set, or of the maximized one alone. */
  shownTabIds(): string[] {
    const shown: string[] = [];
    this.inner.visitNodes((node) => {
      if (node instanceof TabNode && this.isTabVisible(node.getId())) shown.push(node.getId());
    });
    return shown;
  }

  /** A tab is visible when it is selected and no other tab set is maximized. */
  isTabVisible(id: string): boolean {
    const node = this.inner.getNodeById(id);
    if (!(node instanceof TabNode) || !node.isSelected()) return false;
    const maximized = this.inner.getMaximizedTabset();
    return maximized === undefined || maximized === node.getParent();
  }

  /** Whether toggling maximize would change anything: a tab set maximizes only beside another one. */
  canMaximize(tabSetId: string): boolean {
    const node = this.inner.getNodeById(tabSetId);
    if (!(node instanceof TabSetNode) || !node.isEnableMaximize()) return false;
    if (this.inner.getMaximizedTabset() === node) return true;
    return this.tabSets().length > 1;
  }

  // Actions ----------------------------------------------------------------------------------------

  /**
   * Centre: appended to the target tab set (index -1) or inserted at index. Right or below: in a new tab
   * set after the target, sharing the target's weight in halves when the target's row runs that way, else
   * in a crossing row of the target's weight holding both at 50.
   */
  addTab(tab: NewTab, targetId: string, place: Place, index = -1, select = true): void {
    this.inner.doAction(
      Actions.addTab({ type: 'tab', ...tab, config: { ...tab.config } }, targetId, LOCATIONS[place], index, select),
    );
  }

  /** Moves a tab with the placement of addTab. */
  moveTab(tabId: string, tabSetId: string, place: Place, index = -1): void {
    this.inner.doAction(Actions.moveNode(tabId, tabSetId, LOCATIONS[place], index));
  }

  deleteTab(id: string): void {
    this.inner.doAction(Actions.deleteTab(id));
  }

  /** Deletes the tab set with its tabs: one notice, which names the tabs. */
  deleteTabSet(id: string): void {
    this.inner.doAction(Actions.deleteTabset(id));
  }

  /** Selects the tab and makes its tab set the active one. */
  selectTab(id: string): void {
    this.inner.doAction(Actions.selectTab(id));
  }

  setActiveTabSet(id: string | undefined): void {
    this.inner.doAction(Actions.setActiveTabset(id));
  }

  /** Maximizing makes the tab set active; a tab set that cannot be maximized is left as it is. */
  toggleMaximize(id: string): void {
    if (!this.canMaximize(id)) return;
    this.inner.doAction(Actions.maximizeToggle(id));
  }

  renameTab(id: string, name: string): void {
    this.inner.doAction(Actions.renameTab(id, name));
  }

  /** The given keys replace the stored ones. */
  updateAttributes(id: string, attributes: JsonObject): void {
    this.inner.doAction(Actions.updateNodeAttributes(id, attributes));
  }

  // ------------------------------------------------------------------------------------------------

  private tabSetInfo(node: TabSetNode): TabSetInfo {
    return {
      id: node.getId(),
      tabIds: node.getTabNodes().map((tab) => tab.getId()),
      selected: node.getSelected(),
      active: node.isActive(),
      maximized: node.isMaximized(),
    };
  }

  private allTabIds(): string[] {
    const ids: string[] = [];
    this.inner.visitNodes((node: Node) => {
      if (node instanceof TabNode) ids.push(node.getId());
    });
    return ids;
  }

  private notify(action: Action): void {
    const before = this.tabsBefore ?? new Set<string>();
    this.tabsBefore = null;
    const now = new Set(this.allTabIds());
    const removed = [...before].filter((id) => !now.has(id));
    const kind = KINDS[action.type] ?? 'other';
    const changes: ModelChange[] = [{ kind, data: changeData(kind, action, removed) }];
    // Every tab that goes is announced, whichever action took it (a batch, a drop out of the layout...).
    const named: unknown[] = kind === 'deleteTab' ? [action.data.node] : [];
    const announced = new Set(kind === 'deleteTabSet' ? removed : named);
    for (const id of removed) if (!announced.has(id)) changes.push({ kind: 'deleteTab', data: { id } });
    for (const change of changes) for (const listener of [...this.listeners]) listener(change);
  }
}
