// The window events (model/windowEvents.ts) as DOM events on the page's window.
import { toDisposable } from '../common/lifecycle';
import { WINDOW_EVENTS, type WindowEvents } from './model/windowEvents';

export function pageWindowEvents(target: Window = window): WindowEvents {
  return {
    emit: (kind, payload) => {
      target.dispatchEvent(new CustomEvent(WINDOW_EVENTS[kind].name, { detail: payload }));
    },
    on: (kind, handler) => {
      const { name, decode } = WINDOW_EVENTS[kind];
      const listener = (event: Event) => {
        const payload = decode('detail' in event ? event.detail : undefined);
        if (payload !== undefined) handler(payload);
      };
      target.addEventListener(name, listener);
      return toDisposable(() => {
        target.removeEventListener(name, listener);
      });
    },
  };
}
