import { FitAddon } from '@xterm/addon-fit';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { Terminal } from '@xterm/xterm';
import { useEffect, useRef } from 'react';
import { homeDir, inHost, pty, shellCatalogue } from '../host/host';
import {
  CRIMSON_TERMINAL_PALETTE,
  TERMINAL_FONT_FAMILY,
  TERMINAL_FONT_SIZE,
  TERMINAL_SCROLLBACK,
} from './model/options';
import { ShellConnection } from './model/shellConnection';

let lastGeneration = 0;

/** One terminal filling its container, joined to one shell session for as long as it is mounted. */
export function ShellTerminal() {
  const containerRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const container = containerRef.current;
    if (container === null) return;

    const term = new Terminal({
      fontFamily: TERMINAL_FONT_FAMILY,
      fontSize: TERMINAL_FONT_SIZE,
      cursorBlink: true,
      scrollback: TERMINAL_SCROLLBACK,
      theme: { ...CRIMSON_TERMINAL_PALETTE },
      // The Unicode version switch is a proposed API.
      allowProposedApi: true,
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = '11';
    term.open(container);

    const refit = () => {
      // A hidden or collapsed container would fit the terminal to nothing.
      if (container.clientWidth >= 10 && container.clientHeight >= 10) fit.fit();
    };
    refit();

    const connection = new ShellConnection(crypto.randomUUID(), ++lastGeneration, term, {
      pty,
      inHost: inHost(),
      shells: shellCatalogue,
      homeDir,
      startTimer: (ms, fn) => {
        const timer = window.setTimeout(fn, ms);
        return () => window.clearTimeout(timer);
      },
      log: (message, detail) => console.warn(message, detail),
    });
    const subscriptions = [
      term.onData((data) => connection.input(data)),
      term.onBinary((data) => connection.binaryInput(data)),
      term.onResize(() => connection.sizeChanged()),
    ];
    const observer = new ResizeObserver(refit);
    observer.observe(container);
    void connection.start();
    term.focus();

    return () => {
      observer.disconnect();
      for (const subscription of subscriptions) subscription.dispose();
      connection.dispose();
      term.dispose();
    };
  }, []);

  return <div ref={containerRef} className="terminal-host" />;
}
