// Shell integration in the real application with real bash: command marks with their exit status, jumps
// from prompt to prompt, the shell's reported directory used for a split, a hidden terminal that needs
// the user marking its tab, the last command's output copied (read back from the X clipboard) and searched,
// and a notification's click showing its terminal. The user's own rc file is strict and has its own
// PROMPT_COMMAND.
import { execFile, spawn } from 'node:child_process';
import { readFile, readlink, writeFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it, onTestFinished } from 'vitest';
import { promisify } from 'node:util';
import { focusedWindow, focusWindow, newProfile, rootWindow, shellsOf, startApp, waitFor, windowsTitled, type App } from './harness';
import { centreOf, click, pointAt, seedStorage, tabButton, typeText, xdotool } from './workspaceDriver';

const execFileAsync = promisify(execFile);

const USER_RC = [
  'set -u',
  // The status the user's own hook sees must be the command's.
  `PROMPT_COMMAND='printf "%s" "$?" > "$HOME/last-status"'`,
  "PS1='\\w\\$ '",
  '',
].join('\n');

async function started(): Promise<App> {
  const profile = await newProfile();
  await writeFile(path.join(profile.home, '.bashrc'), USER_RC);
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  return app;
}

/** The exit codes of the marks drawn in the terminal shown, top to bottom. */
function marks(app: App): Promise<string[]> {
  // A mark drawn once and then scrolled out of view stays in the document, hidden: only shown ones count.
  return app.script<string[]>(`
    const shown = [...document.querySelectorAll('.xterm')].filter((x) => x.offsetParent !== null);
    return shown.flatMap((x) => [...x.querySelectorAll('[data-exit-code]')])
      .filter((m) => m.offsetParent !== null)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((m) => m.getAttribute('data-exit-code') + ' ' + m.title);`);
}

/** The rows of the terminal shown, top to bottom. */
function shownRows(app: App): Promise<string[]> {
  return app.script<string[]>(`
    const shown = [...document.querySelectorAll('.xterm')].find((x) => x.offsetParent !== null);
    return shown === undefined ? [] :
      [...shown.querySelectorAll('.xterm-rows > div')].map((r) => (r.textContent ?? '').replaceAll('\\u00a0', ' ').trimEnd());`);
}

async function run(app: App, line: string): Promise<void> {
  await app.type(line);
  await app.press('Return');
}

function tabAttention(app: App): Promise<(string | null)[]> {
  return app.script<(string | null)[]>(
    "return [...document.querySelectorAll('[id^=\"flexlayout-tabbutton-\"]')].map((b) => b.getAttribute('data-attention'));",
  );
}

describe('command marks', () => {
  it('marks each finished command with its exit status, a Ctrl+C included, and leaves the user hooks and env alone', async () => {
    const app = await started();
    await run(app, 'true');
    await run(app, 'false');
    await run(app, 'sleep 30');
    await waitFor('sleep to run', async () => (await shellsOf(app)).length > 0 && (await app.screenLines()).some((l) => l.endsWith('sleep 30')));
    await new Promise((resolve) => setTimeout(resolve, 500));
    await app.press('ctrl+c');
    await expect.poll(() => marks(app), { timeout: 20_000 }).toHaveLength(3);
    const found = await marks(app);
    expect(found.map((m) => m.split(' ')[0])).toEqual(['0', '1', '130']);
    // How long `false` took depends on the machine's load: only that a duration is shown is the rule.
    expect(found[1]).toMatch(/^1 Exit status 1 · ran (\d+ ms|\d+\.\d s)$/);
    await expect.poll(() => readFile(path.join(app.profile.home, 'last-status'), 'utf8')).toBe('130');

    await run(app, 'env | grep -c -e KAVRO_ZSH -e KAVRO_FISH -e ZDOTDIR -e shell-integration; echo "[env-"end"]"');
    await expect.poll(() => shownRows(app), { timeout: 15_000 }).toContain('[env-end]');
    const rows = await shownRows(app);
    expect(rows[rows.indexOf('[env-end]') - 1]).toBe('0');
    expect(rows.join('\n')).not.toMatch(/unbound variable/);
  });

  it('jumps to the previous and next prompt over a long output, the prompt line at the top', async () => {
    const app = await started();
    await run(app, 'echo first-$((1+1))');
    await run(app, 'seq 1 300');
    await run(app, 'echo last-$((2+2))');
    await expect.poll(() => marks(app), { timeout: 20_000 }).toHaveLength(1);
    const top = async () => (await shownRows(app))[0] ?? '';
    await app.press('ctrl+shift+Up');
    await expect.poll(top, { timeout: 10_000 }).toMatch(/[$#] seq 1 300$/);
    await app.press('ctrl+shift+Up');
    await expect.poll(top, { timeout: 10_000 }).toMatch(/[$#] echo first-\$\(\(1\+1\)\)$/);
    await app.press('ctrl+shift+Down');
    await expect.poll(top, { timeout: 10_000 }).toMatch(/[$#] seq 1 300$/);
  });
});

describe('working directory', () => {
  it("opens a split where the shell reports it is, whatever a program printed before", async () => {
    const app = await started();
    const dir = path.join(app.profile.home, 'work dir');
    await mkdir(dir);
    await run(app, 'cd ~/work\\ dir');
    // A program claims another directory; the prompt after it tells the truth again.
    await run(app, "printf '\\033]7;file:///etc\\007\\033]7;file://elsewhere.example/root\\007'; echo '[fake-'sent']'");
    await expect.poll(() => shownRows(app), { timeout: 15_000 }).toContain('[fake-sent]');
    await new Promise((resolve) => setTimeout(resolve, 500));
    await app.press('alt+shift+Right');
    await waitFor('a second shell', async () => (await shellsOf(app)).length === 2, 30_000);
    const shells = await shellsOf(app);
    const newest = shells.sort((a, b) => b.pid - a.pid)[0];
    await expect.poll(() => readlink(`/proc/${String(newest?.pid)}/cwd`), { timeout: 15_000 }).toBe(dir);
  });
});

describe('attention', () => {
  it.each([
    ['a failure', 'sleep 3; false', 'failed'],
    ['a bell', "sleep 3; printf '\\a'", 'bell'],
  ])('%s in a hidden tab marks its button until it is shown', async (_name, command, expected) => {
    const app = await started();
    await run(app, command);
    await app.press('ctrl+shift+t');
    await waitFor('a second shell', async () => (await shellsOf(app)).length === 2, 30_000);
    await expect.poll(() => tabAttention(app), { timeout: 20_000 }).toEqual([expected, null]);
    await app.press('ctrl+shift+Tab');
    await expect.poll(() => tabAttention(app), { timeout: 10_000 }).toEqual([null, null]);
  });

  it('a failure in a hidden project marks the project in the sidebar until its terminal is shown', async () => {
    const profile = await newProfile();
    await writeFile(path.join(profile.home, '.bashrc'), USER_RC);
    await seedStorage(profile, {
      'varnokel.projects.v1': JSON.stringify([
        { id: 'p-one', name: 'One', layout: null },
        { id: 'p-two', name: 'Two', layout: null },
      ]),
      'varnokel.activeProject': 'p-two',
    });
    const app = await startApp(profile);
    onTestFinished(() => app.close());
    await app.waitForPrompt();
    const projectMarks = () =>
      app.script<(string | null)[]>(
        "return [...document.querySelectorAll('[data-project-id]')].map((p) => p.getAttribute('data-attention'));",
      );
    await run(app, 'sleep 3; false');
    await app.script("document.querySelector('[data-project-id=\"p-one\"]').click();");
    await expect.poll(projectMarks, { timeout: 20_000 }).toEqual([null, 'failed']);
    await app.script("document.querySelector('[data-project-id=\"p-two\"]').click();");
    await expect.poll(projectMarks, { timeout: 10_000 }).toEqual([null, null]);
  });

  it('shows a huge notification request as nothing worse than text, and the terminal goes on', async () => {
    const app = await started();
    await run(app, "printf '\\033]9;%s\\033\\\\' \"$(head -c 1000000 /dev/zero | tr '\\0' x)\"; echo '[still-'here']'");
    await expect.poll(() => shownRows(app), { timeout: 30_000 }).toContain('[still-here]');
  });
});

describe('desktop notifications', () => {
  it('raises one on the test\'s own D-Bus session for a failure while the window has no focus', async () => {
    const app = await started();
    // What reaches the notification service on this session bus, as the desktop would get it.
    const monitor = spawn('dbus-monitor', ['--session', "interface='org.freedesktop.Notifications',member='Notify'"], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let seen = '';
    monitor.stdout.on('data', (chunk: Buffer) => (seen += chunk.toString()));
    const other = spawn('xmessage', ['-title', 'kavro-other-window', 'elsewhere'], { stdio: 'ignore' });
    onTestFinished(() => {
      monitor.kill();
      other.kill();
    });
    const [otherWindow] = await waitFor('the other window', async () => {
      const found = await windowsTitled('kavro-other-window');
      return found.length > 0 && found;
    });
    await run(app, "sleep 4; printf '\\033]9;<b>agent</b> needs you\\007'; sleep 6; false");
    await focusWindow(otherWindow ?? '');
    expect(await app.script<boolean>('return document.hasFocus();')).toBe(false);
    // A program's own request, as plain text that no server can read as a tag (a word joiner after each
    // "<"); then, past the interval, the failure.
    await expect.poll(() => seen, { timeout: 30_000 }).toContain('string "<\u2060b>agent<\u2060/b> needs you"');
    await expect.poll(() => seen, { timeout: 30_000 }).toContain('Command failed with exit status 1');
  });
});

describe("the last command's output", () => {
  /** The clipboard as other programs read it. */
  const clipboard = async () =>
    (await execFileAsync('xclip', ['-o', '-selection', 'clipboard'], { timeout: 10_000 }).catch(() => ({ stdout: '' }))).stdout;

  it('is put on the clipboard, exactly, by the pane menu\'s "Copy last command\'s output"', async () => {
    const app = await started();
    await run(app, 'echo earlier-output');
    await run(app, "printf 'alpha\\n  indented  \\n\\nlast line'; echo");
    await expect.poll(() => marks(app), { timeout: 20_000 }).toHaveLength(2);
    const tabId = await app.script<string>("return document.querySelector('[id^=\"flexlayout-tabbutton-\"]').id.slice('flexlayout-tabbutton-'.length);");
    await focusWindow(await app.window());
    await pointAt(await centreOf(app, tabButton(tabId)));
    await xdotool('click', '3');
    // Its place among the entries, counted from 1 as CSS counts.
    const entry = await waitFor('the pane menu', () =>
      app
        .script<number>(
          "return [...document.querySelectorAll('.pane-menu-entry')].findIndex((e) => e.textContent === \"Copy last command's output\");",
        )
        .then((index) => index >= 0 && index + 1),
    );
    await click(app, await centreOf(app, `.pane-menu-entry:nth-child(${String(entry)})`));
    await expect.poll(clipboard, { timeout: 15_000 }).toBe('alpha\n  indented  \n\nlast line');
  });
});

describe('the find bar limited to the last command', () => {
  const status = (app: App) => app.script<string>("return document.querySelector('.find-status')?.textContent ?? '';");
  const choice = (app: App) =>
    app.script<{ disabled: boolean; checked: boolean } | null>(
      "const box = document.querySelector('.find-scope-box'); return box && { disabled: box.disabled, checked: box.checked };",
    );

  it('finds only in the last output once "Last command only" is ticked, going around within it', async () => {
    const app = await started();
    await app.press('ctrl+shift+f');
    await expect.poll(() => choice(app), { timeout: 10_000 }).toEqual({ disabled: true, checked: false });
    await app.press('Escape');
    await run(app, 'seq 1 50');
    await run(app, 'seq 1 50');
    // Both have finished once the last "50" is followed by a bare prompt (the first one's is followed by the
    // second command line). The first mark may never be drawn: the output can scroll it away before a frame.
    await expect
      .poll(async () => {
        const rows = await shownRows(app);
        const last = rows.lastIndexOf('50');
        return last >= 0 && /[$#]$/.test(rows[last + 1] ?? '');
      }, { timeout: 20_000 })
      .toBe(true);
    await app.press('ctrl+shift+f');
    await waitFor('the find field', () => app.script<boolean>("return document.activeElement?.classList.contains('find-field') === true;"));
    await typeText(app, '7');
    await expect.poll(() => status(app), { timeout: 10_000 }).toBe('1 of 10');
    await click(app, await centreOf(app, '.find-scope'));
    await expect.poll(() => choice(app), { timeout: 10_000 }).toEqual({ disabled: false, checked: true });
    // From the whole buffer's first match, above the output: the output's first.
    await expect.poll(() => status(app), { timeout: 10_000 }).toBe('1 of 5');
    // Enter steps on: each match of the output once, then around to the first again.
    const told = [await status(app)];
    for (let i = 0; i < 5; i++) {
      await xdotool('key', 'Return');
      const before = told[told.length - 1];
      told.push(await waitFor('the next match', async () => {
        const now = await status(app);
        return now !== before && now;
      }));
    }
    expect(told).toEqual(['1 of 5', '2 of 5', '3 of 5', '4 of 5', '5 of 5', '1 of 5']);
  });
});

describe('a click on a desktop notification', () => {
  const tab = (id: string) => ({ type: 'tab', id, name: id, component: 'terminal', config: { shellKey: 'bash', cwd: '' } });
  const layout = (...ids: string[]) => ({
    global: {},
    borders: [],
    layout: { type: 'row', children: [{ type: 'tabset', active: true, selected: 0, children: ids.map(tab) }] },
  });

  it('brings the window forward with the project and the terminal it was about', async () => {
    const profile = await newProfile();
    await writeFile(path.join(profile.home, '.bashrc'), USER_RC);
    const [a, b1, b2] = ['aaaaaaaa-1111-4111-8111-111111111111', 'bbbbbbbb-2222-4222-8222-222222222222', 'bbbbbbbb-3333-4333-8333-333333333333'];
    await seedStorage(profile, {
      'varnokel.projects.v1': JSON.stringify([
        { id: 'p-one', name: 'One', layout: layout(a) },
        { id: 'p-two', name: 'Two', layout: layout(b1, b2) },
      ]),
      'varnokel.activeProject': 'p-one',
    });
    const app = await startApp(profile);
    onTestFinished(() => app.close());
    await app.waitForPrompt();
    const window = await app.window();
    const shown = () =>
      app.script<{ project: string | null; tabs: string[] }>(`
        return {
          project: document.querySelector('.project-item.active')?.getAttribute('data-project-id') ?? null,
          tabs: [...document.querySelectorAll('.terminal-pane')].filter((p) => p.offsetParent !== null).map((p) => p.dataset.sessionId),
        };`);
    await expect.poll(shown, { timeout: 15_000 }).toEqual({ project: 'p-one', tabs: [a] });
    const root = await rootWindow();
    await focusWindow(root);
    expect(await focusedWindow()).toBe(root);

    // What the desktop's notification server does with the click: the application's own action, on this bus.
    await execFileAsync('gapplication', ['action', 'com.kavrostudio.terminal', 'show-terminal', `'${b2}'`], { timeout: 15_000 });
    await expect.poll(shown, { timeout: 15_000 }).toEqual({ project: 'p-two', tabs: [b2] });
    await expect.poll(focusedWindow, { timeout: 5_000 }).toBe(window);

    // A terminal no project holds (a notification outliving its tab) changes nothing.
    await execFileAsync('gapplication', ['action', 'com.kavrostudio.terminal', 'show-terminal', "'gone-terminal'"], { timeout: 15_000 });
    await execFileAsync('gapplication', ['action', 'com.kavrostudio.terminal', 'show-terminal', `'${a}'`], { timeout: 15_000 });
    await expect.poll(shown, { timeout: 15_000 }).toEqual({ project: 'p-one', tabs: [a] });
  });
});
