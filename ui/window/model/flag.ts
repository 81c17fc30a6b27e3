// An open/closed state that views subscribe to (the keyboard-shortcuts dialog).
export class Flag {
  private on = false;
  private readonly listeners = new Set<() => void>();

  readonly get = (): boolean => this.on;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  set(on: boolean): void {
    if (on === this.on) return;
    this.on = on;
    for (const listener of [...this.listeners]) listener();
  }
}
