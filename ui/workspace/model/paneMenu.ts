// The pane menu that a right-click on a tab opens, and the rename field: where they stand, what the menu's
// entries do, and their state (at most one of each is open; neither is stored).
import type { DockModel } from './dockModel';

/** Room kept to the right of and below the pointer, so the menu, its longest entry and all six, stays inside the window. */
export const PANE_MENU_ROOM = { width: 230, height: 200 } as const;
/** The rename field lies this far below the tab button (or the menu's top). */
export const RENAME_FIELD_GAP = 4;

export interface Point {
  x: number;
  y: number;
}

export function paneMenuPosition(pointer: Point, window: { width: number; height: number }): Point {
  return {
    x: Math.min(pointer.x, window.width - PANE_MENU_ROOM.width),
    y: Math.min(pointer.y, window.height - PANE_MENU_ROOM.height),
  };
}

export type PaneMenuAction = 'rename' | 'close' | 'zoom' | 'splitRight' | 'splitDown' | 'copyOutput';

export const PANE_MENU_ENTRIES: readonly { label: string; action: PaneMenuAction }[] = [
  { label: 'Rename', action: 'rename' },
  { label: 'Close Terminal', action: 'close' },
  { label: 'Zoom / Unzoom Pane', action: 'zoom' },
  { label: 'Split Right', action: 'splitRight' },
  { label: 'Split Down', action: 'splitDown' },
  { label: "Copy last command's output", action: 'copyOutput' },
];

/** The entries that act on the layout; Rename and the copy act on the tab's field and terminal. */
export type LayoutMenuAction = Exclude<PaneMenuAction, 'rename' | 'copyOutput'>;

/**
 * Runs an entry that acts on the layout. Closing deletes the tab (its session ends with it); the
 * splits move the tab into a new tab set beside or below its own, creating no terminal. A tab that is gone
 * is left alone.
 */
export function runPaneMenuAction(model: DockModel, tabId: string, action: LayoutMenuAction): void {
  const tabSet = model.tab(tabId)?.parentId;
  if (tabSet === undefined) return;
  switch (action) {
    case 'close':
      model.deleteTab(tabId);
      return;
    case 'zoom':
      model.toggleMaximize(tabSet);
      return;
    case 'splitRight':
      model.moveTab(tabId, tabSet, 'right');
      return;
    case 'splitDown':
      model.moveTab(tabId, tabSet, 'below');
      return;
  }
}

export interface TabMenusState {
  readonly menu: (Point & { tabId: string }) | null;
  readonly rename: (Point & { tabId: string }) | null;
}

export class TabMenus {
  private state: TabMenusState = { menu: null, rename: null };
  private readonly listeners = new Set<() => void>();

  readonly getState = (): TabMenusState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  openMenu(tabId: string, at: Point): void {
    this.update({ menu: { tabId, ...at } });
  }

  closeMenu(): void {
    if (this.state.menu !== null) this.update({ menu: null });
  }

  /** Opening the rename field closes the menu. */
  openRename(tabId: string, at: Point): void {
    this.update({ menu: null, rename: { tabId, ...at } });
  }

  closeRename(): void {
    if (this.state.rename !== null) this.update({ rename: null });
  }

  private update(change: Partial<TabMenusState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
