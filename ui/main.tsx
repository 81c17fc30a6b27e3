import '@xterm/xterm/css/xterm.css';
import '../assets/style.css';
import { createRoot } from 'react-dom/client';
import { setTerminalPalette } from './composition';
import { App } from './window/App';
import { keepWebViewMenuToTextFields } from './window/contextMenu';
import { applyDefaultTheme } from './window/theme';

const root = document.getElementById('root');
if (root === null) throw new Error('the page has no #root element');
// Before the first drawing, so nothing shows in colours other than the theme's.
setTerminalPalette(applyDefaultTheme().terminalPalette);
keepWebViewMenuToTextFields();
createRoot(root).render(<App />);
