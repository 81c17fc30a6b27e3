// The web view's own context menu offers Reload, Back and Inspect, which would leave the page's shells
// without their terminals. It stays only where editing needs it: in text fields. The product's own menus
// handle the presses they want and are not affected.

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number']);

/** Whether the element takes typed text, so that its editing menu (cut, copy, paste) belongs there. */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type);
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** From now on, the web view's menu opens in text fields only. */
export function keepWebViewMenuToTextFields(target: Window = window): () => void {
  const onMenu = (event: MouseEvent) => {
    if (!isTextField(event.target)) event.preventDefault();
  };
  // Capturing, so no handler further in can stop it from running.
  target.addEventListener('contextmenu', onMenu, true);
  return () => target.removeEventListener('contextmenu', onMenu, true);
}
