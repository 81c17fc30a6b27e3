import '@xterm/xterm/css/xterm.css';
import '../assets/style.css';
import { createRoot } from 'react-dom/client';
import { App } from './window/App';
import { keepWebViewMenuToTextFields } from './window/contextMenu';
import { returnFocusAfterOverlays } from './window/focusReturn';
import { OVERLAY_STACK, overlaySlot } from './window/OverlaySlot';
import { RenderErrorScreen } from './window/RenderErrorScreen';
import { applicationVersion, startWindow } from './window/start';

const root = document.getElementById('root');
if (root === null) throw new Error('the page has no #root element');
keepWebViewMenuToTextFields();
returnFocusAfterOverlays(OVERLAY_STACK.map(overlaySlot));
// The host is asked for what the window needs while React sets itself up, not after its first commit.
void startWindow();
void applicationVersion();
createRoot(root).render(
  <RenderErrorScreen>
    <App />
  </RenderErrorScreen>,
);
