// The reference page of bench/terminal-stages.sh: one xterm.js terminal as the interface makes it (120 × 40,
// DOM renderer, Unicode 11 widths), in Chromium.
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { Terminal } from '@xterm/xterm';
import { TERMINAL_SCROLLBACK, TERMINAL_UNICODE_VERSION } from '../../terminal/model/options';

const term = new Terminal({ cols: 120, rows: 40, scrollback: TERMINAL_SCROLLBACK, allowProposedApi: true });
term.open(document.getElementById('t') ?? document.body);
term.loadAddon(new Unicode11Addon());
term.unicode.activeVersion = TERMINAL_UNICODE_VERSION;
(window as unknown as Record<string, unknown>).__term = term;
