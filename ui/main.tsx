import '@xterm/xterm/css/xterm.css';
import '../assets/style.css';
import { createRoot } from 'react-dom/client';
import { App } from './window/App';

const root = document.getElementById('root');
if (root === null) throw new Error('the page has no #root element');
createRoot(root).render(<App />);
