// A test page, never part of the product: the render-error screen around a component that fails to draw.
import { createRoot } from 'react-dom/client';
import { RenderErrorScreen } from '../RenderErrorScreen';

function FailingComponent(): never {
  throw new Error(`a component failed on purpose: ${'x'.repeat(200)}`);
}

const root = document.getElementById('root');
if (root === null) throw new Error('the page has no #root element');
document.documentElement.style.height = '100%';
document.body.style.cssText = 'height: 100%; margin: 0';
root.style.height = '100%';
createRoot(root).render(
  <RenderErrorScreen>
    <FailingComponent />
  </RenderErrorScreen>,
);
