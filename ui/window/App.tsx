import { useEffect, useState, type CSSProperties } from 'react';
import { setTerminalPalette } from '../terminal/sessions';
import { shellStore, startShells } from '../terminal/shells';
import { TerminalPane, type TerminalPaneProps } from '../terminal/TerminalPane';
import { CRIMSON_TERMINAL_BG, CRIMSON_TERMINAL_PALETTE } from './model/crimson';

const AREA_STYLE: CSSProperties = { position: 'relative', width: '100%', height: '100%' };

/** The whole window: for now one terminal in the home directory, started with the default shell. */
export function App() {
  const [pane, setPane] = useState<TerminalPaneProps | null>(null);

  useEffect(() => {
    document.documentElement.style.setProperty('--terminal-bg', CRIMSON_TERMINAL_BG);
    setTerminalPalette(CRIMSON_TERMINAL_PALETTE);
    let gone = false;
    void startShells().then(() => {
      if (gone) return;
      const { selectedShellKey, cwd } = shellStore.getState();
      setPane({ id: crypto.randomUUID(), shellKey: selectedShellKey, cwd, isActive: true });
    });
    return () => {
      gone = true;
    };
  }, []);

  return <div style={AREA_STYLE}>{pane !== null && <TerminalPane {...pane} />}</div>;
}
