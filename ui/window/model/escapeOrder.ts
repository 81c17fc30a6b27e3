// Escape closes one overlay at a time, the first open one in this fixed order, whatever their stacking.
// Each overlay joins its slot when it is built; an Escape that the find bar took never gets here.
import { toDisposable, type Disposable } from '../../common/lifecycle';

export const ESCAPE_ORDER = ['paneMenu', 'closeConfirmation', 'linkConfirmation', 'shortcutsDialog', 'preferencesDialog', 'themePopover', 'updateDialog'] as const;

export type EscapableOverlay = (typeof ESCAPE_ORDER)[number];

export interface EscapeEntry {
  /** Open, and Escape may close it now (the update dialog refuses while an installation runs). */
  closable(): boolean;
  close(): void;
}

export class EscapeOrder {
  private readonly entries = new Map<EscapableOverlay, EscapeEntry>();

  /** The overlay's place in the order, until the returned disposable is disposed. */
  join(overlay: EscapableOverlay, entry: EscapeEntry): Disposable {
    this.entries.set(overlay, entry);
    return toDisposable(() => {
      if (this.entries.get(overlay) === entry) this.entries.delete(overlay);
    });
  }

  /** Closes the first closable overlay; false when there was none. */
  closeFirst(): boolean {
    for (const overlay of ESCAPE_ORDER) {
      const entry = this.entries.get(overlay);
      if (entry?.closable() === true) {
        entry.close();
        return true;
      }
    }
    return false;
  }
}
