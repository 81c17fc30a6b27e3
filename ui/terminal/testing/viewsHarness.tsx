// A test page, never part of the product: one terminal pane whose session a browser test shows, takes
// away and shows again (window.__KAVRO_VIEWS__), as the docking layout does when a project is switched.
import '@xterm/xterm/css/xterm.css';
import '../../../assets/style.css';
import { useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { ServicesContext } from '../../app/services';
import { createInterface } from '../../composition';
import { TerminalPane } from '../TerminalPane';

const services = createInterface();
const { sessions, startShells } = services;
let shown: string | null = null;
const listeners = new Set<() => void>();

export interface ViewsControl {
  /** Shows the session with this id in the pane (creating it the first time), or no pane at all. */
  show(id: string | null): void;
  /** Whether the session's terminal view is in the page now. */
  attached(id: string): boolean;
}

const control: ViewsControl = {
  show: (id) => {
    // Panes start their shell from the host's catalogue, as in the product.
    void startShells().then(() => {
      shown = id;
      for (const listener of listeners) listener();
    });
  },
  attached: (id) => sessions.findSession(id)?.term.isAttached() === true,
};
(window as unknown as { __KAVRO_VIEWS__: ViewsControl }).__KAVRO_VIEWS__ = control;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function Views() {
  const id = useSyncExternalStore(subscribe, () => shown);
  return (
    <div style={{ position: 'relative', width: '100%', height: '100%' }}>
      {id !== null && <TerminalPane key={id} id={id} shellKey="bash" cwd="/home/tester" isActive />}
    </div>
  );
}

const root = document.getElementById('root');
if (root !== null) {
  createRoot(root).render(
    <ServicesContext value={services}>
      <Views />
    </ServicesContext>,
  );
}
