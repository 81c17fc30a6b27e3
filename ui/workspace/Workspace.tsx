import { useEffect, useSyncExternalStore } from 'react';
import { TerminalPane } from '../terminal/TerminalPane';
import { DockLayout } from './DockLayout';
import type { WorkspaceController } from './model/controller';
import { paneMenuPosition, type TabMenus } from './model/paneMenu';
import { shortcutKeysOf } from './model/shortcuts';
import { renameFieldPosition } from './TabMenus';

const EMPTY_HINT = `No terminals open. Press ${shortcutKeysOf('New terminal') ?? ''} or click + Terminal to open one.`;

/** The docking layout of the active project, with a terminal in every tab. */
export function Workspace({ controller, menus }: { controller: WorkspaceController; menus: TabMenus }) {
  const state = useSyncExternalStore(controller.subscribe, controller.getState);

  useEffect(() => {
    // After the first frame has been shown, not before it.
    let timer = 0;
    const frame = window.requestAnimationFrame(() => {
      timer = window.setTimeout(() => controller.afterFirstDisplay(), 0);
    });
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [controller]);

  return (
    <DockLayout
      model={state.model}
      revision={state.revision}
      content={(tab) => <TerminalPane {...controller.paneFor(tab)} />}
      onTabRendered={(tabId) => controller.tabRendered(tabId)}
      onCloseTab={(tabId) => void controller.closeTab(tabId)}
      onCloseTabSet={(tabSetId) => void controller.closePane(tabSetId)}
      tabSetButtons={(tabSet) => [
        <button
          key="close-pane"
          type="button"
          className="flexlayout__tab_toolbar_button close-pane-button"
          title="Close pane"
          onPointerDown={(event) => event.stopPropagation()}
          onClick={(event) => {
            event.stopPropagation();
            void controller.closePane(tabSet.id);
          }}
        >
          ×
        </button>,
      ]}
      onContextMenu={(target, event) => {
        if (target.kind !== 'tab') return;
        event.preventDefault();
        const size = { width: window.innerWidth, height: window.innerHeight };
        menus.openMenu(target.id, paneMenuPosition({ x: event.clientX, y: event.clientY }, size));
      }}
      onTabDoubleClick={(tabId) => menus.openRename(tabId, renameFieldPosition(tabId, { x: 0, y: 0 }))}
      emptyTabSet={<div className="empty-layout-hint">{EMPTY_HINT}</div>}
    />
  );
}
