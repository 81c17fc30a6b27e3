// Overlays never take the keyboard focus into their content, but closing one removes whatever inside it
// had the focus (the button that was clicked, the rename field) and leaves it nowhere: typing then reached
// no terminal until the user clicked one. When the last open overlay closes, the focus goes back to where
// typing went before the first one opened (the active terminal), unless the user has put it meanwhile into
// another field outside the overlays.
import { isTextField } from './contextMenu';

/** From now on, while the slots' overlays open and close. Returns the function that stops it. */
export function returnFocusAfterOverlays(slots: readonly HTMLElement[], doc: Document = document): () => void {
  const inOverlay = (element: Element): boolean => slots.some((slot) => slot.contains(element));
  const typingTarget = (element: Element | null): element is HTMLElement =>
    element instanceof HTMLElement && element.isConnected && isTextField(element) && !inOverlay(element);

  // The field typing last went to outside the overlays: a click on a toolbar button takes the focus from it
  // before the overlay that the button opens is there.
  let lastTyping: HTMLElement | null = typingTarget(doc.activeElement) ? doc.activeElement : null;
  let saved: HTMLElement | null = null;
  let open = false;

  const onFocus = (event: FocusEvent) => {
    if (event.target instanceof Element && typingTarget(event.target)) lastTyping = event.target;
  };
  const check = () => {
    const nowOpen = slots.some((slot) => slot.childElementCount > 0);
    if (nowOpen === open) return;
    open = nowOpen;
    if (open) {
      saved = typingTarget(doc.activeElement) ? doc.activeElement : lastTyping;
      return;
    }
    const target = saved;
    saved = null;
    if (target === null || !target.isConnected || typingTarget(doc.activeElement)) return;
    target.focus({ preventScroll: true });
  };

  doc.addEventListener('focusin', onFocus, true);
  const observer = new MutationObserver(check);
  for (const slot of slots) observer.observe(slot, { childList: true });
  check();
  return () => {
    observer.disconnect();
    doc.removeEventListener('focusin', onFocus, true);
  };
}
