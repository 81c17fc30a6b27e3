// The pane menu (a right-click on a tab) and the rename field (a double-click on a tab, or the menu's
// Rename). Both lie above the whole window; neither is stored.
import './tabMenus.css';
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { useServices, type Services } from '../app/services';
import { overlaySlot } from '../widgets/OverlaySlot';
import { tabButtonBox } from './DockLayout';
import type { WorkspaceController } from './model/controller';
import { PANE_MENU_ENTRIES, RENAME_FIELD_GAP, runPaneMenuAction, type Point, type TabMenus } from './model/paneMenu';
import { commitTabName } from './model/tabNaming';

/** Where the rename field of a tab opens: under its button, else under the given point. */
export function renameFieldPosition(tabId: string, fallback: Point): Point {
  const button = tabButtonBox(tabId);
  return button === null ? { x: fallback.x, y: fallback.y + RENAME_FIELD_GAP } : { x: button.left, y: button.bottom + RENAME_FIELD_GAP };
}

/** The output of the tab's last finished command to the clipboard; nothing when its shell marks none. */
function copyLastOutput(sessions: Services['sessions'], tabId: string): void {
  const text = sessions.findSession(tabId)?.term.lastCommandOutput() ?? null;
  if (text !== null) navigator.clipboard.writeText(text).catch((error: unknown) => console.warn('copy failed', error));
}

/** The menus act on the layout shown now. */
export function TabMenusView({ menus, controller }: { menus: TabMenus; controller: WorkspaceController }) {
  const { sessions } = useServices();
  const { menu, rename } = useSyncExternalStore(menus.subscribe, menus.getState);
  const { model } = useSyncExternalStore(controller.subscribe, controller.getState);
  return createPortal(
    <>
      {menu !== null && (
        <div
          className="overlay"
          onClick={() => menus.closeMenu()}
          onContextMenu={(event) => {
            event.preventDefault();
            menus.closeMenu();
          }}
        >
          <div className="pane-menu" role="menu" style={{ left: menu.x, top: menu.y }} onClick={(event) => event.stopPropagation()}>
            {PANE_MENU_ENTRIES.map(({ label, action }) => (
              <button
                key={action}
                type="button"
                role="menuitem"
                className="pane-menu-entry"
                onClick={() => {
                  if (action === 'rename') {
                    menus.openRename(menu.tabId, renameFieldPosition(menu.tabId, menu));
                    return;
                  }
                  menus.closeMenu();
                  if (action === 'copyOutput') {
                    copyLastOutput(sessions, menu.tabId);
                    return;
                  }
                  if (action === 'close') void controller.closeTab(menu.tabId);
                  else runPaneMenuAction(model, menu.tabId, action);
                }}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
      )}
      {rename !== null && (
        <RenameField
          key={rename.tabId}
          at={rename}
          name={model.tab(rename.tabId)?.name ?? ''}
          onCommit={(text) => {
            menus.closeRename();
            commitTabName(model, rename.tabId, text);
          }}
          onCancel={() => menus.closeRename()}
        />
      )}
    </>,
    overlaySlot('paneMenu'),
  );
}

interface RenameFieldProps {
  at: Point;
  name: string;
  onCommit: (text: string) => void;
  onCancel: () => void;
}

function RenameField({ at, name, onCommit, onCancel }: RenameFieldProps) {
  const field = useRef<HTMLInputElement>(null);
  // Enter and Escape close the field, and the focus it loses then must not commit a second time.
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(field.current?.value ?? '');
    else onCancel();
  };
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  return (
    <input
      ref={field}
      className="rename-field"
      type="text"
      spellCheck={false}
      defaultValue={name}
      style={{ left: at.x, top: at.y }}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') finish(true);
        else if (event.key === 'Escape') finish(false);
        else return;
        event.preventDefault();
        event.stopPropagation();
      }}
    />
  );
}
