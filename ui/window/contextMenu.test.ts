// @vitest-environment jsdom
import { afterEach, expect, it } from 'vitest';
import { keepWebViewMenuToTextFields } from './contextMenu';

let stop: () => void = () => undefined;
afterEach(() => {
  stop();
  document.body.innerHTML = '';
});

it.each<[string, string, boolean]>([
  // name, element (the one with id "t" is pressed), whether the web view's menu may open
  ['a text field', '<input id="t" type="text">', true],
  ['a text field of another kind', '<input id="t" type="search">', true],
  ['a text area (the terminal takes its keys through one)', '<textarea id="t"></textarea>', true],
  ['editable text', '<div contenteditable="true"><span id="t">x</span></div>', true],
  ['a check box', '<input id="t" type="checkbox">', false],
  ['a button', '<button id="t">A+</button>', false],
  ['text that is not editable', '<div contenteditable="false"><span id="t">x</span></div>', false],
  ['a terminal screen', '<div class="xterm-screen"><div id="t"></div></div>', false],
  ['the page itself', '<div id="t"></div>', false],
])('a right-click on %s', (_name, html, menu) => {
  document.body.innerHTML = html;
  stop = keepWebViewMenuToTextFields(window);
  const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
  document.getElementById('t')?.dispatchEvent(event);
  expect(event.defaultPrevented).toBe(!menu);
});
