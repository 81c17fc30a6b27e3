// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { returnFocusAfterOverlays } from './focusReturn';

let stop: () => void = () => undefined;
let slots: HTMLElement[];
let terminal: HTMLTextAreaElement;
let field: HTMLInputElement;
let toolbarButton: HTMLButtonElement;

/** Mutation observers report after the current task's microtasks. */
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

function openOverlay(slot: HTMLElement): HTMLButtonElement {
  const content = document.createElement('div');
  const button = document.createElement('button');
  content.append(button);
  slot.append(content);
  return button;
}

async function closeOverlay(slot: HTMLElement): Promise<void> {
  slot.replaceChildren();
  await settled();
}

beforeEach(() => {
  document.body.innerHTML = '<textarea class="xterm-helper-textarea"></textarea><input type="text"><button>⌨</button>';
  terminal = document.querySelector('textarea') as HTMLTextAreaElement;
  field = document.querySelector('input') as HTMLInputElement;
  toolbarButton = document.querySelector('button') as HTMLButtonElement;
  slots = [document.createElement('div'), document.createElement('div')];
  document.body.append(...slots);
  terminal.focus();
  stop = returnFocusAfterOverlays(slots);
});

afterEach(() => {
  stop();
  document.body.innerHTML = '';
});

describe('the focus after an overlay closes', () => {
  it.each<[string, () => void]>([
    ['by a button inside it, which had taken the focus', () => undefined],
    ['after the focus went to nothing (a click on the layer outside)', () => (document.activeElement as HTMLElement).blur()],
  ])('goes back to the terminal: closed %s', async (_name, meanwhile) => {
    const button = openOverlay(slots[0] as HTMLElement);
    await settled();
    button.focus();
    meanwhile();
    await closeOverlay(slots[0] as HTMLElement);
    expect(document.activeElement).toBe(terminal);
  });

  it('goes back to the terminal when a toolbar button opened the overlay and had the focus then', async () => {
    toolbarButton.focus();
    openOverlay(slots[0] as HTMLElement);
    await settled();
    await closeOverlay(slots[0] as HTMLElement);
    expect(document.activeElement).toBe(terminal);
  });

  it('stays in a field outside the overlays that the user chose meanwhile', async () => {
    openOverlay(slots[0] as HTMLElement);
    await settled();
    field.focus();
    await closeOverlay(slots[0] as HTMLElement);
    expect(document.activeElement).toBe(field);
  });

  it('moves only once the last of several open overlays has closed', async () => {
    const first = openOverlay(slots[0] as HTMLElement);
    openOverlay(slots[1] as HTMLElement);
    await settled();
    first.focus();
    await closeOverlay(slots[1] as HTMLElement);
    expect(document.activeElement).toBe(first);
    await closeOverlay(slots[0] as HTMLElement);
    expect(document.activeElement).toBe(terminal);
  });

  it('goes nowhere when the terminal is gone meanwhile (its tab closed from the pane menu)', async () => {
    const button = openOverlay(slots[0] as HTMLElement);
    await settled();
    button.focus();
    terminal.remove();
    await closeOverlay(slots[0] as HTMLElement);
    expect(document.activeElement).toBe(document.body);
  });

  it('is left alone once stopped', async () => {
    stop();
    const button = openOverlay(slots[0] as HTMLElement);
    await settled();
    button.focus();
    await closeOverlay(slots[0] as HTMLElement);
    expect(document.activeElement).toBe(document.body);
  });
});
