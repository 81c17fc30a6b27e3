// Every overlay lies in a slot of its own at the end of the page, and the slots keep one order: the
// stacking order, later above earlier, whichever overlay opened last.
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

export const OVERLAY_STACK = ['cardLink', 'paneMenu', 'shortcutsDialog', 'updateDialog', 'linkConfirmation', 'themePopover'] as const;

export type OverlayName = (typeof OVERLAY_STACK)[number];

let slots: Map<OverlayName, HTMLElement> | null = null;

export function overlaySlot(name: OverlayName): HTMLElement {
  if (slots === null) {
    const made = new Map<OverlayName, HTMLElement>();
    for (const slot of OVERLAY_STACK) {
      const element = document.createElement('div');
      element.dataset.overlaySlot = slot;
      document.body.append(element);
      made.set(slot, element);
    }
    slots = made;
  }
  const slot = slots.get(name);
  if (slot === undefined) throw new Error(`no overlay slot ${name}`);
  return slot;
}

export function OverlaySlot({ name, children }: { name: OverlayName; children: ReactNode }) {
  return createPortal(children, overlaySlot(name));
}
