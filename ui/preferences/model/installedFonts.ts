// The monospace families the host found and the desktop's own, once asked: what "Font family" offers, and
// what a terminal shows while no family is chosen. Until the host answers (and outside the host) the list
// is empty and the desktop's family unknown.
import type { MonospaceFonts } from '../../host/model/contract';

export class InstalledFonts {
  private fonts: MonospaceFonts = { families: [], desktop: null };
  private readonly listeners = new Set<() => void>();

  readonly get = (): MonospaceFonts => this.fonts;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Asks once; a failure leaves the list empty and the fallback fonts in use. */
  async load(ask: () => Promise<MonospaceFonts>, log: (message: string, detail: unknown) => void): Promise<void> {
    try {
      this.fonts = await ask();
    } catch (error) {
      log('the installed fonts could not be listed', error);
      return;
    }
    for (const listener of [...this.listeners]) listener();
  }

  /** Whether a family is among those installed; unknown (true) while the list is empty. */
  has(family: string): boolean {
    const { families } = this.fonts;
    return families.length === 0 || families.some((known) => known.toLowerCase() === family.toLowerCase());
  }
}
