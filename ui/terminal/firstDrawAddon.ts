// Tells once that a terminal has drawn output: the first frame rendered after the first write was parsed.
import type { ITerminalAddon, Terminal } from '@xterm/xterm';
import { MutableDisposable } from '../common/lifecycle';

export class FirstDrawAddon implements ITerminalAddon {
  private readonly listener = new MutableDisposable();

  constructor(private readonly drawn: () => void) {}

  activate(terminal: Terminal): void {
    this.listener.value = terminal.onWriteParsed(() => {
      this.listener.value = terminal.onRender(() => {
        this.dispose();
        this.drawn();
      });
    });
  }

  dispose(): void {
    this.listener.dispose();
  }
}
