// The window-wide terminal keys' commands, run on the workspace controller.
import type { WorkspaceController } from './model/controller';
import type { WorkspaceCommand } from './model/keys';

/** Runs a window-wide terminal key's command. */
export function runCommand(controller: WorkspaceController, command: WorkspaceCommand): void {
  const commands: Record<WorkspaceCommand, () => void> = {
    newTerminal: () => {
      controller.newTerminal();
    },
    duplicateTerminal: () => {
      controller.duplicateTerminal();
    },
    splitRight: () => {
      controller.split('right');
    },
    splitBelow: () => {
      controller.split('below');
    },
    closeTerminal: () => {
      controller.closeTerminal();
    },
    nextTab: () => {
      controller.cycleTab(1);
    },
    previousTab: () => {
      controller.cycleTab(-1);
    },
    zoom: () => {
      controller.zoom();
    },
  };
  commands[command]();
}
