// The docking layout on screen: the docking component drawing a DockModel, with the workspace's hooks.
import 'flexlayout-react/style/dark.css';
import './workspace.css';
import { Actions, Layout, TabNode, TabSetNode, type Action, type ITabSetRenderValues } from 'flexlayout-react';
import { useRef, type MouseEvent, type ReactNode } from 'react';
import type { DockModel, TabInfo, TabSetInfo } from './model/dockModel';

export interface DockLayoutProps {
  model: DockModel;
  /** Changes with every change of the model, so that every tab's content is drawn again. */
  revision: number;
  /** The content of a tab. */
  content: (tab: TabInfo) => ReactNode;
  /** Each time a tab button is drawn. */
  onTabRendered?: (tabId: string) => void;
  /** Buttons for a tab set's strip, placed ahead of its maximize button. */
  tabSetButtons?: (tabSet: TabSetInfo) => ReactNode[];
  onContextMenu?: (target: { kind: 'tab' | 'tabSet'; id: string }, event: MouseEvent) => void;
  /** A double-click on a tab button (its tab set's maximize toggles too, where it can). */
  onTabDoubleClick?: (tabId: string) => void;
  /** A tab's or a tab set's close button: the caller closes it, once it may. */
  onCloseTab?: (tabId: string) => void;
  onCloseTabSet?: (tabSetId: string) => void;
  /** What a tab set without tabs shows. */
  emptyTabSet?: ReactNode;
}

const TAB_BUTTON_ID = 'flexlayout-tabbutton-';

/** The on-screen box of a tab's button, or null when it is not drawn. */
export function tabButtonBox(tabId: string): DOMRect | null {
  return document.getElementById(TAB_BUTTON_ID + tabId.replace(/\s/g, '_'))?.getBoundingClientRect() ?? null;
}

/** The content box (below the strip) of the active tab set inside `root`, if one is drawn. */
export function activeTabSetContent(root: Element): Element | null {
  const strip = root.querySelector('.flexlayout__tabset-selected');
  return strip?.closest('.flexlayout__tabset')?.querySelector(':scope > .flexlayout__tabset_content') ?? null;
}

/**
 * Whether the element is the empty background of a tab strip: the strip, its spacers and inner boxes, but
 * neither a tab button, the strip's toolbar nor anything that takes input.
 */
export function isTabStripBackground(element: Element): boolean {
  if (element.closest('.flexlayout__tabset_tabbar_outer') === null) return false;
  return (
    element.closest(
      '.flexlayout__tab_button, .flexlayout__tab_toolbar, .flexlayout__mini_scrollbar, button, input, select, textarea',
    ) === null
  );
}

/** The tab whose button holds the element, if any. */
function tabOfButton(target: EventTarget | null): string | null {
  const button = target instanceof Element ? target.closest(`[id^="${TAB_BUTTON_ID}"]`) : null;
  return button === null ? null : button.id.slice(TAB_BUTTON_ID.length);
}

export function DockLayout({
  model,
  revision,
  content,
  onTabRendered,
  tabSetButtons,
  onContextMenu,
  onTabDoubleClick,
  emptyTabSet,
  onCloseTab,
  onCloseTabSet,
}: DockLayoutProps) {
  const dragStarting = useRef<DataTransfer | null>(null);
  // The close buttons' actions are the caller's: closing may have to ask first.
  const onAction = (action: Action): Action | undefined => {
    const node = (action.data as { node?: unknown }).node;
    if (typeof node !== 'string') return action;
    if (action.type === Actions.DELETE_TAB && onCloseTab !== undefined) onCloseTab(node);
    else if (action.type === Actions.DELETE_TABSET && onCloseTabSet !== undefined) onCloseTabSet(node);
    else return action;
    return undefined;
  };
  const onRenderTabSet = (node: object, values: ITabSetRenderValues) => {
    if (!(node instanceof TabSetNode) || tabSetButtons === undefined) return;
    const info = model.tabSet(node.getId());
    if (info !== undefined) values.buttons.push(...tabSetButtons(info));
  };
  return (
    <div
      className="workspace-layout"
      data-revision={revision}
      onDragStartCapture={(event) => {
        dragStarting.current = event.dataTransfer;
      }}
      onDoubleClick={(event) => {
        const tabId = tabOfButton(event.target);
        if (tabId !== null) onTabDoubleClick?.(tabId);
      }}
    >
      <Layout
        model={model.inner}
        factory={(node: TabNode) => {
          const tab = model.tab(node.getId());
          return tab === undefined ? null : content(tab);
        }}
        onRenderTab={(node: TabNode) => onTabRendered?.(node.getId())}
        onRenderTabSet={onRenderTabSet}
        onContextMenu={(node, event) => {
          if (node instanceof TabNode) onContextMenu?.({ kind: 'tab', id: node.getId() }, event);
          else if (node instanceof TabSetNode) onContextMenu?.({ kind: 'tabSet', id: node.getId() }, event);
        }}
        onAction={onAction}
        // The docking component allows copy or move; WebKitGTK then finishes the drop with both actions, GTK
        // takes only one, and the unfinished drag leaves its image on screen. A tab only moves. This hook runs
        // inside the drag's start, after the component has set what it allows.
        onRenderDragRect={() => {
          if (dragStarting.current !== null) dragStarting.current.effectAllowed = 'move';
          dragStarting.current = null;
          return undefined;
        }}
        onTabSetPlaceHolder={() => emptyTabSet}
        supportsPopout={false}
        // The docking component's own keys would reach into the terminals' keys; the workspace has its own.
        keyMap={{ closeTab: undefined, renameTab: undefined }}
      />
    </div>
  );
}
