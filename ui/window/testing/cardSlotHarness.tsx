// A test page, never part of the product: the whole interface with a stand-in for the sponsored card, whose
// click asks the card's own link confirmation, as the card will.
import '@xterm/xterm/css/xterm.css';
import '../../../assets/style.css';
import { createRoot } from 'react-dom/client';
import { ServicesContext } from '../../app/services';
import { createInterface } from '../../composition';
import { App } from '../App';
import { launchWindow } from '../start';

const root = document.getElementById('root');
if (root === null) throw new Error('the page has no #root element');
const services = createInterface();
const { cardLinkConfirmation } = services;
createRoot(root).render(
  <ServicesContext value={services}>
    <App launch={launchWindow(services)} />
    <button
      type="button"
      className="fake-sponsored-card"
      style={{ position: 'fixed', left: 10, bottom: 10 }}
      onClick={() => {
        cardLinkConfirmation.ask('https://sponsor.example/offer');
      }}
    >
      Sponsored
    </button>
  </ServicesContext>,
);
