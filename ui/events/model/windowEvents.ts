// The window-level events, in one table: each kind's name on the window and the payload it carries. The names
// are the page's own contract (browser tests raise and watch them); a payload from the window is checked
// against its kind before any handler sees it, since anything on the page can raise an event of that name.
import type { Disposable } from '../../common/lifecycle';

export interface WindowEventPayloads {
  /** A terminal's title changed; its tab may take it as its name. */
  title: { id: string; title: string };
  /** A link was activated in a terminal; the link confirmation asks about it. */
  openLink: string;
  /** The storage could not write a change. */
  storageError: null;
  /** A program in a terminal copied this many bytes to the clipboard. */
  programCopied: number;
}

export type WindowEventKind = keyof WindowEventPayloads;

interface EventRow<P> {
  name: string;
  /** The payload of a raised event, or undefined when it is not one of this kind. */
  decode: (detail: unknown) => P | undefined;
}

export const WINDOW_EVENTS: { readonly [K in WindowEventKind]: EventRow<WindowEventPayloads[K]> } = {
  title: {
    name: 'varnokel:title',
    decode: (detail) => {
      if (typeof detail !== 'object' || detail === null) return undefined;
      const { id, title } = detail as { id?: unknown; title?: unknown };
      return typeof id === 'string' && typeof title === 'string' ? { id, title } : undefined;
    },
  },
  openLink: { name: 'varnokel:open-link', decode: (detail) => (typeof detail === 'string' ? detail : undefined) },
  storageError: { name: 'varnokel:storage-error', decode: () => null },
  programCopied: {
    name: 'varnokel:program-copied',
    decode: (detail) => (typeof detail === 'number' && Number.isSafeInteger(detail) && detail > 0 ? detail : undefined),
  },
};

/** Raising and watching the window events; the page's binding is events/windowEvents.ts. */
export interface WindowEvents {
  emit: <K extends WindowEventKind>(kind: K, payload: WindowEventPayloads[K]) => void;
  on: <K extends WindowEventKind>(kind: K, handler: (payload: WindowEventPayloads[K]) => void) => Disposable;
}
