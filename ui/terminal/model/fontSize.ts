// The global terminal font size: read once from storage at start, shown in the toolbar, changed by its A−
// and A+ buttons. A small observable store; its storage is handed in.

export const DEFAULT_FONT_SIZE = 13;
export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 24;

export function clampFontSize(size: number): number {
  return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, size));
}

/**
 * The size a stored text stands for: missing, not a number, or 0 gives the default. Anything else is held
 * within the limits too, since only an edit outside the program can store it, and a terminal cannot draw
 * text at a negative or infinite size.
 */
export function storedFontSize(text: string | null): number {
  if (text === null) return DEFAULT_FONT_SIZE;
  const size = Number(text);
  if (Number.isNaN(size) || size === 0) return DEFAULT_FONT_SIZE;
  return clampFontSize(size);
}

export interface FontSizeStorage {
  read(): string | null;
  write(text: string): void;
}

export class FontSizeStore {
  private size = DEFAULT_FONT_SIZE;
  private storage: FontSizeStorage | null = null;
  private readonly listeners = new Set<() => void>();
  /** Runs after every global change with the new size: gives it to the terminals. */
  private apply: (size: number) => void = () => undefined;

  readonly getSize = (): number => this.size;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Reads the stored size once, at start; later changes are written there. */
  load(storage: FontSizeStorage): void {
    this.storage = storage;
    let text: string | null = null;
    try {
      text = storage.read();
    } catch {
      // Unreadable storage: the default size.
    }
    this.update(storedFontSize(text));
  }

  onApply(apply: (size: number) => void): void {
    this.apply = apply;
  }

  /** Clamps, shows, stores, and gives the size to the terminals (also when it equals the current one). */
  setGlobalFontSize(size: number): void {
    const clamped = clampFontSize(size);
    this.update(clamped);
    try {
      this.storage?.write(String(clamped));
    } catch {
      // A full storage must not stop the change on screen.
    }
    this.apply(clamped);
  }

  private update(size: number): void {
    this.size = size;
    for (const listener of [...this.listeners]) listener();
  }
}
