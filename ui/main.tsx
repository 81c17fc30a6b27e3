import '@xterm/xterm/css/xterm.css';
import '../assets/style.css';
import { createRoot } from 'react-dom/client';
import { ServicesContext } from './app/services';
import { createInterface } from './composition';
import { App } from './window/App';
import { keepWebViewMenuToTextFields } from './window/contextMenu';
import { returnFocusAfterOverlays } from './window/focusReturn';
import { OVERLAY_STACK, overlaySlot } from './widgets/OverlaySlot';
import { RenderErrorScreen } from './window/RenderErrorScreen';
import { launchWindow } from './window/start';

const root = document.getElementById('root');
if (root === null) throw new Error('the page has no #root element');
const services = createInterface();
keepWebViewMenuToTextFields();
returnFocusAfterOverlays(OVERLAY_STACK.map(overlaySlot));
// The host is asked for what the window needs while React sets itself up, not after its first commit.
const launch = launchWindow(services);
createRoot(root).render(
  <ServicesContext value={services}>
    <RenderErrorScreen>
      <App launch={launch} />
    </RenderErrorScreen>
  </ServicesContext>,
);
