// One link confirmation: the link waiting for the user's answer. A new link replaces the one shown; a link
// that must not be opened never reaches the dialog.
import { linkToConfirm, type ShownLink } from './linkDisplay';

export class LinkConfirmation {
  private pending: ShownLink | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly open: (url: string) => Promise<unknown>,
    private readonly log: (message: string, detail: unknown) => void = () => undefined,
  ) {}

  readonly getState = (): ShownLink | null => this.pending;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** A link to confirm; anything but text is ignored, a refused link leaves the dialog as it was. */
  ask(detail: unknown): void {
    if (typeof detail !== 'string') return;
    const shown = linkToConfirm(detail);
    if (shown === null) {
      this.log('link refused', detail);
      return;
    }
    this.set(shown);
  }

  /** Hands the link to the opener and closes at once; the opener's answer is not awaited. */
  confirm(): void {
    const shown = this.pending;
    if (shown === null) return;
    this.set(null);
    void this.open(shown.href).catch(() => undefined);
  }

  cancel(): void {
    if (this.pending !== null) this.set(null);
  }

  private set(pending: ShownLink | null): void {
    this.pending = pending;
    for (const listener of [...this.listeners]) listener();
  }
}
