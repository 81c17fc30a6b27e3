// Measurements, not tests: how soon a change is on disk, and what survives a SIGKILL of the whole
// application (the host and every WebKit process), for the host's storage file that the interface uses and
// for the web view's own storage (localStorage, which earlier releases used). Run with KAVRO_MEASURE=1
// (KAVRO_MEASURE_RUNS=10 by default); prints its figures.
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { describe, it, onTestFinished } from 'vitest';
import { familyOf, newProfile, startApp, startRelease, type App, type Profile, type Proc } from './harness';
import { readStorage, shownTabSets, storageFile } from './workspaceDriver';

const RUNS = Number(process.env.KAVRO_MEASURE_RUNS ?? '10');

function summary(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] ?? NaN;
  return `median ${median.toFixed(0)} ms, min ${(sorted[0] ?? NaN).toFixed(0)} ms, max ${(sorted.at(-1) ?? NaN).toFixed(0)} ms (${String(values.length)} runs)`;
}

async function killFamily(root: Proc): Promise<void> {
  for (const p of [root, ...(await familyOf(root))]) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

/** Whether a file of the web view's own storage holds the text (UTF-16 or UTF-8). */
async function inWebViewStorage(profile: Profile, text: string): Promise<boolean> {
  const dir = path.join(profile.data, 'com.kavrostudio.terminal');
  const files = await readdir(dir, { recursive: true }).catch(() => [] as string[]);
  for (const file of files) {
    if (path.join(dir, file) === storageFile(profile)) continue;
    const bytes = await readFile(path.join(dir, file)).catch(() => null);
    if (bytes !== null && (bytes.includes(Buffer.from(text, 'utf16le')) || bytes.includes(Buffer.from(text, 'utf8')))) {
      return true;
    }
  }
  return false;
}

async function inHostFile(profile: Profile, text: string): Promise<boolean> {
  return (await readFile(storageFile(profile), 'utf8').catch(() => '')).includes(text);
}

async function timeUntil(done: () => Promise<boolean>): Promise<number> {
  const start = performance.now();
  while (!(await done())) await delay(2);
  return performance.now() - start;
}

/** Ctrl+Shift+T as the page receives it, in a script: the layout changes when the script returns. */
const NEW_TERMINAL = "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'T', ctrlKey: true, shiftKey: true }));";

const projectsOf = async (app: App) => (await readStorage(app.profile))?.['varnokel.projects.v1'];

describe.runIf(process.env.KAVRO_MEASURE === '1')('storage durability', () => {
  it('from a layout change to the layout on disk', async () => {
    const app = await startApp();
    onTestFinished(() => app.close());
    await app.waitForPrompt();
    await delay(1000);
    const times: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const before = await projectsOf(app);
      const start = performance.now();
      await app.script(NEW_TERMINAL);
      while ((await projectsOf(app)) === before) await delay(2);
      times.push(performance.now() - start);
      await delay(700);
    }
    console.log(`layout change to layout on disk (host file; the 300 ms save delay included): ${summary(times)}`);
  });

  it('from a storage write to its bytes on disk', async () => {
    const profile = await newProfile();
    onTestFinished(() => profile.remove());
    const app = await startRelease(profile);
    onTestFinished(() => app.close());
    await delay(2000);
    const host: number[] = [];
    const web: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const marker = `durability-${String(run)}-${String(Date.now())}`;
      const start = performance.now();
      await app.page.evaluate(`void window.__KAVRO_HOST__.storage.write([['varnokel.probe', '${marker}']]); true`);
      while (!(await inHostFile(profile, marker))) await delay(2);
      host.push(performance.now() - start);
      web.push(
        await (async () => {
          await app.page.evaluate(`localStorage.setItem('varnokel.probe', '${marker}'); true`);
          return timeUntil(() => inWebViewStorage(profile, marker));
        })(),
      );
      await delay(300);
    }
    console.log(`storage write to bytes on disk: host file ${summary(host)}`);
    console.log(`                                web view's localStorage ${summary(web)}`);
  });

  it('what a SIGKILL of the whole application leaves', async () => {
    const rows: string[] = [];
    for (const wait of [100, 250, 400, 600, 800, 1000]) {
      // The web view's own storage, written from the page.
      const webProfile = await newProfile();
      const web = await startRelease(webProfile);
      const marker = `killed-${String(wait)}`;
      await web.page.evaluate(`localStorage.setItem('varnokel.probe', '${marker}'); true`);
      await delay(wait);
      await killFamily({ pid: web.process.pid ?? 0 } as Proc);
      web.page.close();
      await web.close();
      const webAgain = await startRelease(webProfile);
      const webKept = (await webAgain.page.evaluate<string | null>("localStorage.getItem('varnokel.probe')")) === marker;
      await webAgain.close();
      await webProfile.remove();

      // A layout change, saved by the interface through the host's file.
      const hostProfile = await newProfile();
      const host = await startApp(hostProfile);
      await host.waitForPrompt();
      await delay(1000);
      await host.script(NEW_TERMINAL);
      await delay(wait);
      await killFamily(host.process);
      await host.close();
      const hostAgain = await startApp(hostProfile);
      await hostAgain.waitForPrompt();
      await delay(1000);
      const hostKept = (await shownTabSets(hostAgain))[0]?.tabs.length === 2;
      await hostAgain.close();
      await hostProfile.remove();
      rows.push(`  ${String(wait).padStart(4)} ms: localStorage write ${webKept ? 'kept' : 'LOST'}; layout change ${hostKept ? 'kept' : 'LOST'}`);
    }
    console.log(`SIGKILL of the host and every WebKit process, this long after the write or change:\n${rows.join('\n')}`);
  });
});
