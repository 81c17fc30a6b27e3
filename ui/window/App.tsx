import { ShellTerminal } from '../terminal/ShellTerminal';

/** The whole window: for now one terminal joined to one shell. */
export function App() {
  return <ShellTerminal />;
}
