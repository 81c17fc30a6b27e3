// Runs ahead of the bundle (assets/index.html): the page's first host calls are under way while the bundle is
// fetched, parsed and run. Without the host (a browser preview) it does nothing.
import { FIRST_CALLS_GLOBAL, sendFirstCalls } from './model/firstCalls';

const host = window.__KAVRO_HOST__;
if (host !== undefined) {
  Object.defineProperty(window, FIRST_CALLS_GLOBAL, {
    value: sendFirstCalls(host, /Windows/.test(navigator.userAgent)),
    configurable: true,
  });
}
