// One link confirmation: the link waiting for the user's answer. A new link replaces the one shown; a link
// that must not be opened never reaches the dialog. The dialog opens at once with the host in ASCII (what
// opens); the host program's answer then shows it in Unicode, or adds the warning, if that link is still
// the one shown.
import type { HostDisplay } from '../../host/model/contract';
import { hasInternationalLabel, parseLink, showLink, type ShownLink } from './linkDisplay';

export interface LinkConfirmationDeps {
  open: (url: string) => Promise<unknown>;
  /** The host program's display of a host; null outside the host, where hosts stay in ASCII. */
  displayHost: ((host: string) => Promise<HostDisplay>) | null;
  log?: (message: string, detail: unknown) => void;
}

export class LinkConfirmation {
  private pending: ShownLink | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: LinkConfirmationDeps) {}

  readonly getState = (): ShownLink | null => this.pending;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** A link to confirm; anything but text is ignored, a refused link leaves the dialog as it was. */
  ask(detail: unknown): void {
    if (typeof detail !== 'string') return;
    const link = parseLink(detail);
    if (link === null) {
      this.log('link refused', detail);
      return;
    }
    const shown = showLink(link, null);
    this.set(shown);
    const { displayHost } = this.deps;
    if (link.host === null || !hasInternationalLabel(link.host) || displayHost === null) return;
    displayHost(link.host).then(
      (display) => {
        // Answered, cancelled or replaced meanwhile: the answer is of no use.
        if (this.pending === shown) this.set(showLink(link, display));
      },
      (reason: unknown) => {
        this.log('link host not checked', reason);
      },
    );
  }

  /** Hands the link to the opener and closes at once; the opener's answer is not awaited. */
  confirm(): void {
    const shown = this.pending;
    if (shown === null) return;
    this.set(null);
    void this.deps.open(shown.href).catch(() => undefined);
  }

  cancel(): void {
    if (this.pending !== null) this.set(null);
  }

  private log(message: string, detail: unknown): void {
    this.deps.log?.(message, detail);
  }

  private set(pending: ShownLink | null): void {
    this.pending = pending;
    for (const listener of [...this.listeners]) listener();
  }
}
