// The window-wide keys in the real application, pressed as real X key events: what the workspace takes
// before the terminal sees it, what it leaves to the shell, WebKit's own zoom never reacting, the bytes
// every other key sends (xterm's, in both cursor key modes), and the keyboard after a dialog.
import { mkdir, readFile, readlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { newProfile, shellsOf, startApp, waitFor, type App } from './harness';
import {
  centreOf,
  click,
  clickLinkOnFirstRow,
  keys,
  pane,
  paneLines,
  shownPanes,
  shownTabSets,
  storedLayout,
  storedTabSets,
  tabButton,
  typeText,
  xdotool,
} from './workspaceDriver';

/** The active terminal's font size in CSS pixels, and the page's width in CSS pixels (WebKit's zoom shrinks it). */
function sizes(app: App): Promise<{ font: number; pageWidth: number }> {
  return app.script(`
    const rows = document.querySelector('.terminal-pane .xterm-rows');
    return { font: rows === null ? 0 : parseFloat(getComputedStyle(rows).fontSize), pageWidth: window.innerWidth };`);
}

/** Types a command line into the focused terminal and enters it. */
async function enter(app: App, line: string): Promise<void> {
  await typeText(app, line);
  await keys(app, 'Return');
}

async function focusPane(app: App, id: string): Promise<void> {
  await app.script(`document.querySelector('${pane(id)} .xterm-helper-textarea')?.focus();`);
}

async function onlyTab(app: App): Promise<string> {
  return waitFor('one shown terminal', async () => {
    const panes = await shownPanes(app);
    return panes.length === 1 && panes[0];
  });
}

it('the font keys and Ctrl with the wheel zoom the terminal, never the web view; Ctrl+Alt+"-" reaches the shell', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const id = await onlyTab(app);
  const start = await sizes(app);
  expect(start.font).toBeGreaterThan(0);

  await keys(app, 'ctrl+equal');
  await expect.poll(async () => (await sizes(app)).font).toBeGreaterThan(start.font);
  const bigger = await sizes(app);
  await keys(app, 'ctrl+0');
  await expect.poll(() => sizes(app)).toEqual(start);

  // The wheel with Ctrl held: over the pane one step per event; over the title bar nothing at all.
  const over = await centreOf(app, pane(id));
  await xdotool('mousemove', '--sync', String(over.x), String(over.y));
  await xdotool('keydown', 'ctrl');
  await xdotool('click', '4');
  await xdotool('keyup', 'ctrl');
  await expect.poll(() => sizes(app)).toEqual(bigger);
  await keys(app, 'ctrl+0');
  const title = await centreOf(app, '.cwd-field');
  await xdotool('mousemove', '--sync', String(title.x), String(title.y));
  await xdotool('keydown', 'ctrl');
  await xdotool('click', '4');
  await xdotool('click', '4');
  await xdotool('keyup', 'ctrl');
  await keys(app, 'ctrl+equal');
  await expect.poll(async () => (await sizes(app)).font).toBe(bigger.font);
  expect((await sizes(app)).pageWidth).toBe(start.pageWidth);
  await keys(app, 'ctrl+0');

  // With Alt, Ctrl+"-" is not the font key: the shell gets it and the size stays.
  await focusPane(app, id);
  await enter(app, 'cat -v');
  await keys(app, 'ctrl+alt+minus', 'Return', 'ctrl+d');
  await enter(app, 'echo done-$((6*7))');
  await expect.poll(() => paneLines(app, id), { timeout: 10_000 }).toContain('done-42');
  const lines = await paneLines(app, id);
  const echoed = lines[lines.findIndex((line) => line.endsWith('cat -v')) + 1] ?? '';
  expect(echoed).not.toBe('');
  expect(await sizes(app)).toEqual(start);
});

it('workspace keys are taken before the terminal or a field sees them', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const id = await onlyTab(app);

  // Ctrl+Tab with one tab: nothing to cycle, and no Tab reaches bash (it would complete "ech").
  await typeText(app, 'ech');
  await keys(app, 'ctrl+Tab');
  await enter(app, 'o tab-$((6*7))');
  await expect.poll(() => paneLines(app, id), { timeout: 10_000 }).toContain('tab-42');
  expect((await shownTabSets(app)).map((set) => set.tabs.length)).toEqual([1]);

  // Ctrl+Shift+T with the working-directory field focused opens a terminal; the field gets no "T".
  await xdotool('mousemove', '0', '0');
  await click(app, await centreOf(app, '.cwd-field'));
  const field = await app.script<string>("return document.querySelector('.cwd-field').value;");
  await keys(app, 'ctrl+shift+t');
  await expect.poll(async () => (await shownTabSets(app)).map((set) => set.tabs.length)).toEqual([2]);
  expect(await app.script<string>("return document.querySelector('.cwd-field').value;")).toBe(field);

  // Ctrl+Alt+Shift+Right splits as Alt+Shift+Right does.
  await keys(app, 'ctrl+alt+shift+Right');
  await expect.poll(async () => (await shownTabSets(app)).map((set) => set.tabs.length)).toEqual([2, 1]);
});

it('a shell\'s title names its tab, a renamed tab keeps its name after a restart', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await first.waitForPrompt();
  const id = await onlyTab(first);
  await enter(first, "printf '\\e]0;/home/ana/src\\a'");
  await expect.poll(async () => (await shownTabSets(first))[0]?.names).toEqual(['src']);

  await keys(first, 'ctrl+shift+t');
  await expect.poll(async () => (await shownTabSets(first))[0]?.tabs.length).toBe(2);
  const other = (await shownTabSets(first))[0]?.tabs[1] ?? '';
  const at = await centreOf(first, tabButton(other));
  await xdotool('mousemove', '--sync', String(at.x), String(at.y));
  await xdotool('click', '--repeat', '2', '--delay', '80', '1');
  await waitFor('the rename field', () => first.script<boolean>("return document.activeElement?.classList.contains('rename-field') === true;"));
  await keys(first, 'ctrl+a');
  await typeText(first, '  build box ');
  await keys(first, 'Return');
  await expect.poll(async () => (await shownTabSets(first))[0]?.names).toEqual(['src', 'build box']);
  // The named tab's shell sets a title too: the user's name stays.
  await focusPane(first, other);
  await enter(first, "printf '\\e]0;vim notes.txt\\a'");
  await waitFor('the layout to be saved', async () =>
    storedTabSets(await storedLayout(profile))[0]?.tabs.map((tab) => tab.name).join('|') === 'src|build box',
  );
  expect((await shownTabSets(first))[0]?.names).toEqual(['src', 'build box']);
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await expect.poll(async () => (await shownTabSets(second))[0]?.names, { timeout: 20_000 }).toEqual(['src', 'build box']);
  expect((await shownTabSets(second))[0]?.tabs).toEqual([id, other]);
});

it('Duplicate opens where the shell is now, and a restart reopens the terminal there', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const where = path.join(profile.home, 'x y');
  await mkdir(where);
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await first.waitForPrompt();
  const id = await onlyTab(first);
  await focusPane(first, id);
  await enter(first, `cd '${where}'`);
  await keys(first, 'ctrl+shift+d');
  await expect.poll(async () => (await shownTabSets(first))[0]?.tabs.length).toBe(2);
  const copy = (await shownTabSets(first))[0]?.tabs[1] ?? '';
  await expect.poll(() => shownPanes(first)).toEqual([copy]);
  await waitFor('the copy\'s prompt', async () => (await paneLines(first, copy)).some((line) => line !== ''), 20_000);
  await focusPane(first, copy);
  await enter(first, 'pwd');
  await expect.poll(() => paneLines(first, copy), { timeout: 10_000 }).toContain(where);
  await waitFor('the directory to be saved', async () =>
    storedTabSets(await storedLayout(profile)).flatMap((set) => set.tabs).every((tab) => tab.cwd === where),
  );
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  const shells = await waitFor('two shells', async () => {
    const found = await shellsOf(second);
    return found.length === 2 && found;
  }, 20_000);
  for (const shell of shells) expect(await readlink(`/proc/${String(shell.pid)}/cwd`)).toBe(where);
  expect((await shownTabSets(second))[0]?.tabs).toEqual([id, copy]);
});

// Key (xdotool's name) and what `cat -v` shows of its bytes: xterm's, read from Debian's xterm on the same
// X server. The keys the workspace takes for itself (F11, Ctrl+"-" and the others of the shortcut table)
// are not here. Keys GTK or WebKit would act on (F7, Menu, Shift+F10, Ctrl+., Ctrl+Shift+I) are among them.
const NORMAL_KEYS: [string, string][] = [
  ['F1', '^[OP'], ['F2', '^[OQ'], ['F3', '^[OR'], ['F4', '^[OS'], ['F5', '^[[15~'], ['F6', '^[[17~'],
  ['F7', '^[[18~'], ['F8', '^[[19~'], ['F9', '^[[20~'], ['F10', '^[[21~'], ['F12', '^[[24~'],
  ['shift+F7', '^[[18;2~'], ['ctrl+F7', '^[[18;5~'], ['shift+F10', '^[[21;2~'], ['Menu', '^[[29~'],
  ['ctrl+shift+i', '\t'], ['ctrl+period', '.'], ['ctrl+semicolon', ';'], ['ctrl+p', '^P'], ['ctrl+r', '^R'],
  ['alt+Left', '^[[1;3D'], ['alt+Right', '^[[1;3C'], ['ctrl+plus', '+'], ['ctrl+a', '^A'], ['ctrl+z', '^Z'],
  ['Escape', '^['], ['Up', '^[[A'], ['Down', '^[[B'], ['Right', '^[[C'], ['Left', '^[[D'], ['Home', '^[[H'],
  ['End', '^[[F'],
];
// After ESC [ ? 1 h, as htop, less and readline programs set it.
const APPLICATION_CURSOR_KEYS: [string, string][] = [
  ['Up', '^[OA'], ['Down', '^[OB'], ['Right', '^[OC'], ['Left', '^[OD'], ['Home', '^[OH'], ['End', '^[OF'],
  ['ctrl+Up', '^[[1;5A'],
];

// Reads raw keys line by line (each key is followed by Ctrl+J) into one file per cursor key mode.
const KEY_READER = `stty raw -echo
for mode in normal application; do
  [ "$mode" = application ] && printf '\\033[?1h'
  printf '%s-ready\\r\\n' "$mode"
  while IFS= read -r line; do
    [ "$line" = end ] && break
    printf '%s\\n' "$line" | cat -v >> "$mode.txt"
  done
done
stty sane
printf '\\033[?1l'
echo "keys-$((6*7))"
`;

it('every key the workspace leaves alone reaches the program with xterm\'s bytes, in both cursor key modes, and the program runs on', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const id = await onlyTab(app);
  await writeFile(path.join(app.profile.home, 'keys.sh'), KEY_READER);
  await focusPane(app, id);
  await enter(app, 'bash keys.sh');
  for (const [mode, table] of [['normal', NORMAL_KEYS], ['application', APPLICATION_CURSOR_KEYS]] as const) {
    await expect.poll(() => paneLines(app, id), { timeout: 10_000 }).toContain(`${mode}-ready`);
    const file = path.join(app.profile.home, `${mode}.txt`);
    const lines = async () => (await readFile(file, 'utf8').catch(() => '')).split('\n').slice(0, -1);
    for (const [i, [key]] of table.entries()) {
      await keys(app, key, 'ctrl+j');
      await waitFor(`the line of ${key} (${mode} cursor keys)`, async () => (await lines()).length > i, 10_000);
    }
    expect((await lines()).map((line, i) => [table[i]?.[0], line])).toEqual(table);
    await typeText(app, 'end');
    await keys(app, 'ctrl+j');
  }
  await expect.poll(() => paneLines(app, id), { timeout: 10_000 }).toContain('keys-42');
  expect(await app.isRunning()).toBe(true);
});

it.each([['Cancel'], ['Open link']])('after "%s" in the link confirmation, typing reaches the terminal again', async (button) => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  // The automation build's opener only notes what it would open.
  profile.env.KAVRO_TEST_OPENER_LOG = path.join(profile.root, 'opened.txt');
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const id = await onlyTab(app);
  await focusPane(app, id);
  await enter(app, "clear; printf 'https://example.com/\\n'");
  await waitFor('the link on the screen', async () => (await paneLines(app, id))[0] === 'https://example.com/');
  await clickLinkOnFirstRow(app);
  await waitFor('the link confirmation', () => app.script<boolean>("return document.querySelector('[aria-label=\"Link\"]') !== null;"));
  await click(app, await centreOf(app, `[aria-label="Link"] .dialog-button${button === 'Open link' ? '.primary' : ':not(.primary)'}`));
  await waitFor('the confirmation to close', () => app.script<boolean>("return document.querySelector('[aria-label=\"Link\"]') === null;"));
  await enter(app, 'echo typed-$((6*7))');
  await expect.poll(() => paneLines(app, id), { timeout: 10_000 }).toContain('typed-42');
});
