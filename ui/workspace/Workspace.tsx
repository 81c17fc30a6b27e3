import { useEffect, useSyncExternalStore } from 'react';
import { TerminalPane } from '../terminal/TerminalPane';
import { DockLayout } from './DockLayout';
import type { WorkspaceController } from './model/controller';
import { workspaceCommand } from './model/keys';
import { runCommand } from './commands';

/** The docking layout of the active project, with a terminal in every tab. */
export function Workspace({ controller }: { controller: WorkspaceController }) {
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

  useEffect(() => {
    // Ahead of every element, so a terminal never sees a key the workspace takes.
    const onKey = (event: KeyboardEvent) => {
      const command = workspaceCommand(event);
      if (command === null) return;
      event.preventDefault();
      event.stopPropagation();
      runCommand(controller, command);
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
    };
  }, [controller]);

  return (
    <DockLayout
      model={state.model}
      revision={state.revision}
      content={(tab) => <TerminalPane {...controller.paneFor(tab)} />}
      onTabRendered={(tabId) => controller.tabRendered(tabId)}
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
    />
  );
}
