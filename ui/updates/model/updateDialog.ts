// The update dialog's state: closed, offered, installing, or offered again with the last failure shown.
// One installation at a time; "Later" closes the dialog in every state (an installation already running goes
// on without it, and its failure is then not shown), Escape and a click outside only while none runs.
import type { UpdateOffer } from '../../host/model/contract';
import { errorText } from '../../host/model/contract';

export interface UpdateDialogState {
  /** The offer shown; null while the dialog is closed. */
  offer: UpdateOffer | null;
  installing: boolean;
  error: string | null;
}

export interface UpdateActions {
  /** Resolves once the package tool has finished. */
  downloadAndInstall(): Promise<unknown>;
  restart(): Promise<unknown>;
}

export const DEFAULT_NOTES = 'A new version of Kavro Terminal is ready.';

/** The notes as the dialog shows them: trimmed, or the default text when there are none. */
export function shownNotes(body: string | null): string {
  const notes = body?.trim() ?? '';
  return notes === '' ? DEFAULT_NOTES : notes;
}

export class UpdateDialog {
  private state: UpdateDialogState = { offer: null, installing: false, error: null };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly actions: UpdateActions) {}

  readonly getState = (): UpdateDialogState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get isOpen(): boolean {
    return this.state.offer !== null;
  }

  open(offer: UpdateOffer): void {
    this.update({ offer, error: null });
  }

  /** "Later": closes in every state. */
  later(): void {
    if (this.state.offer !== null) this.update({ offer: null, error: null });
  }

  /** Escape and a click outside: not while an installation runs. */
  dismissable(): boolean {
    return this.state.offer !== null && !this.state.installing;
  }

  dismiss(): void {
    if (this.dismissable()) this.later();
  }

  /** "Update & restart": ignored without an offer, while an installation runs, or when this copy cannot install it. */
  async install(): Promise<void> {
    if (this.state.offer === null || this.state.installing || this.state.offer.cannotInstall !== null) return;
    this.update({ installing: true, error: null });
    try {
      await this.actions.downloadAndInstall();
      await this.actions.restart();
    } catch (reason) {
      // After "Later" the failure is not shown: the dialog stays closed.
      const shown = this.isOpen ? errorText(reason) : null;
      this.update({ installing: false, error: shown });
    }
  }

  private update(change: Partial<UpdateDialogState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
