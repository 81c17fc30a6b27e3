// The pointer's early signs that the user is about to show a terminal, read off the document for the early
// wake (terminal/model/wakeEarly.ts): a press on a tab button or a project entry, the pointer coming onto a tab
// button and leaving it. Listened to in the capture phase and only looked at: nothing is stopped or changed.
import type { Disposable } from '../common/lifecycle';
import type { EarlyWake } from '../terminal/model/wakeEarly';
import { TAB_BUTTON_PREFIX } from './attentionMarks';

const TAB_BUTTON = `[id^="${TAB_BUTTON_PREFIX}"]`;
const CLOSE_BUTTON = '[data-layout-path$="/button/close"]';
const OTHER_PROJECT = '.project-item[data-project-id]:not(.active)';

function tabButtonId(target: EventTarget | null): string | null {
  if (!(target instanceof Element)) return null;
  const button = target.closest(TAB_BUTTON);
  return button === null ? null : button.id.slice(TAB_BUTTON_PREFIX.length);
}

/** `projectTabs`: the terminals a project shows once it is switched to. */
export function wakeOnIntent(doc: Document, wake: EarlyWake, projectTabs: (projectId: string) => readonly string[]): Disposable {
  const pressed = (event: PointerEvent): void => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    // A press on the close button closes the tab; it does not show it.
    if (event.target.closest(CLOSE_BUTTON) !== null) return;
    const tab = tabButtonId(event.target);
    if (tab !== null) {
      wake.pressed([tab]);
      return;
    }
    const project = event.target.closest<HTMLElement>(OTHER_PROJECT)?.dataset.projectId;
    if (project !== undefined) wake.pressed(projectTabs(project));
  };
  const over = (event: PointerEvent): void => {
    const tab = tabButtonId(event.target);
    if (tab === null) wake.left();
    else wake.entered(tab);
  };
  // Out of the window altogether.
  const out = (event: PointerEvent): void => {
    if (event.relatedTarget === null) wake.left();
  };
  doc.addEventListener('pointerdown', pressed, true);
  doc.addEventListener('pointerover', over, true);
  doc.addEventListener('pointerout', out, true);
  return {
    dispose: () => {
      doc.removeEventListener('pointerdown', pressed, true);
      doc.removeEventListener('pointerover', over, true);
      doc.removeEventListener('pointerout', out, true);
      wake.dispose();
    },
  };
}
