import { useEffect, useState, type CSSProperties } from 'react';
import { setTerminalPalette } from '../terminal/sessions';
import type { WorkspaceController } from '../workspace/model/controller';
import { Workspace } from '../workspace/Workspace';
import { startWorkspace } from '../workspace/workspace';
import { CRIMSON_TERMINAL_BG, CRIMSON_TERMINAL_PALETTE } from './model/crimson';

const AREA_STYLE: CSSProperties = { position: 'relative', width: '100%', height: '100%' };

/** The whole window: for now the workspace's docking layout filling it. */
export function App() {
  const [controller, setController] = useState<WorkspaceController | null>(null);

  useEffect(() => {
    document.documentElement.style.setProperty('--terminal-bg', CRIMSON_TERMINAL_BG);
    setTerminalPalette(CRIMSON_TERMINAL_PALETTE);
    let gone = false;
    void startWorkspace().then((started) => {
      if (!gone) setController(started);
    });
    return () => {
      gone = true;
    };
  }, []);

  return <div style={AREA_STYLE}>{controller !== null && <Workspace controller={controller} />}</div>;
}
