// The rules of the project sidebar apart from the DOM: what an item says, which drops reorder, and the
// two-click delete with its timer.
import { MutableDisposable, type Disposable, type SetTimer } from '../../common/lifecycle';
import { directoryOf } from './projectOps';
import type { ProjectRecord } from './projectStore';

/** The drag data type that carries a project's id; nothing else dropped on an item counts. */
export const PROJECT_DRAG_TYPE = 'text/x-project-id';
/** An armed delete button waits this long for the confirming click. */
export const DELETE_ARM_MS = 3000;

export const NO_DIRECTORY_TOOLTIP = 'No project directory set';
export const SET_DIRECTORY_TOOLTIP = 'Set project directory';

/** What one item shows besides its name. */
export interface ItemTexts {
  /** The whole item's tooltip. */
  tooltip: string;
  /** The line under the name; null when there is none. */
  directoryLine: string | null;
  folderTooltip: string;
  hasDirectory: boolean;
}

export function itemTexts(project: ProjectRecord): ItemTexts {
  const rootDir = directoryOf(project.rootDir);
  return {
    tooltip: rootDir ?? NO_DIRECTORY_TOOLTIP,
    directoryLine: rootDir ?? directoryOf(project.lastCwd) ?? null,
    folderTooltip: rootDir === undefined ? SET_DIRECTORY_TOOLTIP : `Project directory: ${rootDir} (click to change)`,
    hasDirectory: rootDir !== undefined,
  };
}

/** The project a drop on an item moves there: only a project's id, and never the item's own. */
export function droppedProject(data: (type: string) => string, itemId: string): string | null {
  const dragged = data(PROJECT_DRAG_TYPE);
  return dragged === '' || dragged === itemId ? null : dragged;
}

/**
 * The delete buttons' two clicks: the first arms a project (disarming any other), the second within
 * three seconds confirms. Disposing cancels the timer.
 */
export class DeleteArming implements Disposable {
  private armedId: string | null = null;
  private readonly timer = new MutableDisposable();

  constructor(
    private readonly setTimer: SetTimer,
    private readonly onChange: (armedId: string | null) => void,
  ) {}

  get armed(): string | null {
    return this.armedId;
  }

  /** A click on a project's delete button; true when it confirms the delete. */
  click(projectId: string): boolean {
    if (this.armedId === projectId) {
      this.set(null);
      return true;
    }
    this.set(projectId);
    this.timer.value = this.setTimer(DELETE_ARM_MS, () => {
      this.set(null);
    });
    return false;
  }

  dispose(): void {
    this.timer.dispose();
  }

  private set(armedId: string | null): void {
    if (armedId === null) this.timer.value = undefined;
    this.armedId = armedId;
    this.onChange(armedId);
  }
}
