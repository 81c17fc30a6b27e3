// What the tab buttons carry beyond the docking component's drawing: `data-attention` from the board, and
// the tooltip (the tab's title, and where its shell is on another machine); applied after the docking
// component draws its buttons and after every change of either.
import type { Disposable } from '../common/lifecycle';
import type { Attention, AttentionBoard } from '../terminal/model/attention';
import type { CommandEvent } from '../terminal/model/session';
import { commandAttention } from '../terminal/model/attention';

/** The docking component's id of a tab button, before the tab's id. */
export const TAB_BUTTON_PREFIX = 'flexlayout-tabbutton-';

/** What a terminal's command event asks of a terminal that is not shown. */
export function attentionOf(event: CommandEvent): Attention {
  switch (event.kind) {
    case 'bell':
      return 'bell';
    case 'commandEnd':
      return commandAttention(event.exitCode, event.durationMs);
    case 'notify':
      return 'done';
  }
}

export class TabButtonMarks implements Disposable {
  private frame = 0;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly board: AttentionBoard,
    private readonly doc: Document,
    /** A tab button's tooltip; undefined leaves the button as the docking component drew it. */
    private readonly tooltipOf: (tabId: string) => string | undefined = () => undefined,
  ) {
    this.unsubscribe = board.subscribe(() => this.schedule());
  }

  /** The buttons may have been drawn anew: marks go on at the next frame. */
  schedule(): void {
    if (this.frame !== 0) return;
    const view = this.doc.defaultView;
    if (view === null) return;
    this.frame = view.requestAnimationFrame(() => {
      this.frame = 0;
      this.apply();
    });
  }

  apply(): void {
    for (const button of this.doc.querySelectorAll<HTMLElement>(`[id^="${TAB_BUTTON_PREFIX}"]`)) {
      const tabId = button.id.slice(TAB_BUTTON_PREFIX.length);
      const tooltip = this.tooltipOf(tabId);
      // Set as a property: the text is shown as it is, never read as markup.
      if (tooltip !== undefined && button.title !== tooltip) button.title = tooltip;
      const attention = this.board.of(tabId);
      if (attention === 'none') {
        if (button.dataset.attention !== undefined) delete button.dataset.attention;
      } else if (button.dataset.attention !== attention) {
        button.dataset.attention = attention;
      }
    }
  }

  dispose(): void {
    this.unsubscribe();
    if (this.frame !== 0) this.doc.defaultView?.cancelAnimationFrame(this.frame);
  }
}
