import '@xterm/xterm/css/xterm.css';
import '../assets/style.css';
import { createRoot } from 'react-dom/client';
import { App } from './window/App';
import { keepWebViewMenuToTextFields } from './window/contextMenu';
import { RenderErrorScreen } from './window/RenderErrorScreen';

const root = document.getElementById('root');
if (root === null) throw new Error('the page has no #root element');
keepWebViewMenuToTextFields();
createRoot(root).render(
  <RenderErrorScreen>
    <App />
  </RenderErrorScreen>,
);
