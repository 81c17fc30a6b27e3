// What a paste sends to the shell. Text from the clipboard or a drop is untrusted: inside a bracketed paste
// an ESC could end the paste early (ESC [201~) and what follows would run as if typed.

const BRACKET_OPEN = '\x1b[200~';
const BRACKET_CLOSE = '\x1b[201~';
/** C0 controls but tab and CR (line feeds are CRs by then), and the C1 controls. */
// eslint-disable-next-line no-control-regex -- matching controls is the point
const CONTROLS = /[\x00-\x08\x0a-\x0c\x0e-\x1f\x80-\x9f]/g;

/**
 * Line breaks become what the Enter key sends (CR LF and LF become CR, as xterm.js does). While the program
 * has asked for bracketed paste, the text goes between the markers with every other control removed, so
 * nothing in it can leave the paste; without it the text goes as typed, as in every terminal.
 */
export function pastedInput(text: string, bracketed: boolean): string {
  const lines = text.replace(/\r?\n/g, '\r');
  return bracketed ? BRACKET_OPEN + lines.replace(CONTROLS, '') + BRACKET_CLOSE : lines;
}
