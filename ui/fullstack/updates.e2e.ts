// Signed updates end to end: the program of this tree, started from a scratch root, asks a local HTTPS
// server (a certificate from a throw-away CA made here) for a newer release, offers it, and "Update & restart"
// downloads the real newer package of this tree, verifies its minisign signature, installs it into the scratch
// root with dpkg and starts the program now installed there, which reports the new version. Also: another key's
// signature, or the same signed package offered as another version, installs nothing and the dialog says why;
// a copy run from its build tree says before the click that it cannot install; 204 offers nothing, and an
// endpoint that never answers holds nothing up.
//
// Both programs come from `make update-test-builds` (the update service's test settings, installer kind deb);
// the build-tree copy is the automation build (`make automation`).
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { chmod, copyFile, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import type { ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, expect, it, onTestFinished } from 'vitest';
import { APP, exeOf, newProfile, startRelease, waitFor, type Profile, type ReleaseApp } from './harness';
import { InspectedPage } from './remoteProtocol';
import { makeTestCertificates } from './testCertificates';

const execFileAsync = promisify(execFile);
const run = async (program: string, ...args: string[]) => (await execFileAsync(program, args, { timeout: 60_000 })).stdout;

const BUILDS = path.resolve(process.env.KAVRO_UPDATE_TEST_DIR ?? '../build/update-test');
const CURRENT_APP = path.join(BUILDS, 'kavro-terminal-current');
const PAGE = 'kavro://app/index.html';

interface Keys {
  publicKey: string;
  secretKey: string;
}

let work: string;
let packagePath: string;
/** Where the server offers the package: under its own file name, which its signature records. */
let packageUrlPath: string;
let newVersion: string;
let signer: Keys;
let stranger: Keys;
let caFile: string;
let server: Server;
let port: number;
/** What the server answers at /latest.json; `hang` never answers. */
let latest: { status: 200; body: string } | { status: 204 } | 'hang' = { status: 204 };
const hanging: ServerResponse[] = [];
const requests: string[] = [];

async function makeKeys(name: string): Promise<Keys> {
  const keys = { publicKey: path.join(work, `${name}.pub`), secretKey: path.join(work, `${name}.key`) };
  await run('minisign', '-G', '-W', '-p', keys.publicKey, '-s', keys.secretKey);
  return keys;
}

/** Base64 of the whole signature file, as a manifest carries it. */
async function signature(keys: Keys, file: string): Promise<string> {
  const out = path.join(work, `${path.basename(file)}.${path.basename(keys.secretKey)}.minisig`);
  await run('minisign', '-S', '-s', keys.secretKey, '-m', file, '-x', out);
  return (await readFile(out)).toString('base64');
}

const ARCH = os.arch() === 'arm64' ? 'aarch64' : 'x86_64';

/** The offer of the test package; another version, or the platform key without the installer kind, on request. */
function manifest(sig: string, { version = newVersion, platform = `linux-${ARCH}-deb` } = {}): string {
  return JSON.stringify({
    version,
    notes: `Kavro Terminal ${version}, built by the update test.`,
    pub_date: '2026-01-02T03:04:05Z',
    platforms: { [platform]: { url: `https://127.0.0.1:${String(port)}${packageUrlPath}`, signature: sig } },
  });
}

beforeAll(async () => {
  work = await mkdtemp(path.join(os.tmpdir(), 'kavro-update-e2e-'));
  const debs = (await readdir(BUILDS).catch(() => [])).filter((name) => name.endsWith('.deb'));
  if (debs.length !== 1 || debs[0] === undefined) throw new Error(`no single .deb in ${BUILDS}: run \`make update-test-builds\``);
  packagePath = path.join(BUILDS, debs[0]);
  packageUrlPath = `/${encodeURIComponent(debs[0])}`;
  newVersion = (await run('dpkg-deb', '-f', packagePath, 'Version')).trim();
  [signer, stranger] = await Promise.all([makeKeys('signer'), makeKeys('stranger')]);
  const tls = await makeTestCertificates(work, 'Kavro update test CA');
  caFile = tls.caFile;
  server = createServer(tls, (request, response) => {
    requests.push(request.url ?? '');
    if (request.url === packageUrlPath) {
      void readFile(packagePath).then((bytes) => response.writeHead(200, { 'Content-Length': bytes.length }).end(bytes));
    } else if (request.url === '/latest.json') {
      if (latest === 'hang') hanging.push(response);
      else if (latest.status === 204) response.writeHead(204).end();
      else response.writeHead(200, { 'Content-Type': 'application/json' }).end(latest.body);
    } else {
      response.writeHead(404).end();
    }
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  port = (server.address() as AddressInfo).port;
}, 60_000);

afterAll(async () => {
  for (const response of hanging.splice(0)) response.destroy();
  server.closeAllConnections();
  server.close();
  await rm(work, { recursive: true, force: true });
});

/** A scratch root holding this version of the program as /usr/bin/kavro-terminal, and an empty dpkg database. */
async function scratchRoot(): Promise<string> {
  const root = await mkdtemp(path.join(work, 'root-'));
  await mkdir(path.join(root, 'var/lib/dpkg/updates'), { recursive: true });
  await mkdir(path.join(root, 'var/lib/dpkg/info'), { recursive: true });
  await writeFile(path.join(root, 'var/lib/dpkg/status'), '');
  await mkdir(path.join(root, 'usr/bin'), { recursive: true });
  const program = path.join(root, 'usr/bin/kavro-terminal');
  await copyFile(CURRENT_APP, program).catch((error: unknown) => {
    throw new Error(`${CURRENT_APP} is missing: run \`make update-test-builds\``, { cause: error });
  });
  await chmod(program, 0o755);
  return root;
}

async function start(
  root: string,
  publicKey: string,
  program = path.join(root, 'usr/bin/kavro-terminal'),
): Promise<{ app: ReleaseApp; profile: Profile; program: string }> {
  const profile = await newProfile();
  await writeFile(path.join(profile.home, '.bashrc'), "PS1='kavro$ '\n");
  Object.assign(profile.env, {
    KAVRO_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${String(port)}/latest.json`,
    KAVRO_TEST_UPDATE_PUBKEY: (await readFile(publicKey)).toString('base64'),
    KAVRO_TEST_UPDATE_CA_FILE: caFile,
    KAVRO_TEST_UPDATE_INSTALL_COMMAND: `dpkg --root=${root} --log=${path.join(root, 'dpkg.log')} --force-not-root --force-depends --force-script-chrootless -i`,
  });
  const app = await startRelease(profile, program, program === APP ? 'make automation' : 'make update-test-builds');
  onTestFinished(async () => {
    await app.close();
    await profile.remove();
  });
  return { app, profile, program };
}

const dialogText = (page: InspectedPage) =>
  page.evaluate<string | null>(`document.querySelector('[role="dialog"][aria-label="Update"]')?.textContent ?? null`);

const clickButton = (page: InspectedPage, label: string) =>
  page.evaluate<boolean>(
    `(() => { const b = [...document.querySelectorAll('[role="dialog"] button')].find((e) => e.textContent === ${JSON.stringify(label)}); b?.click(); return b !== undefined; })()`,
  );

/** The version the title bar shows, once the page knows it. */
const shownVersion = async (page: InspectedPage) =>
  (await page.evaluate<string | null>(`document.querySelector('.app-version')?.textContent || null`)) ?? undefined;

/** Runs a host call in the page and gives back its answer (the inspector gives no promise's value). */
async function hostCall<T>(page: InspectedPage, call: string): Promise<T> {
  const slot = `__kavroAnswer${String(Math.random()).slice(2)}`;
  await page.evaluate(`void ${call}.then((value) => (window.${slot} = { value }), (error) => (window.${slot} = { error: String(error) })), true`);
  const answer = await waitFor(call, async () => (await page.evaluate<{ value?: T; error?: string } | null>(`window.${slot} ?? null`)) ?? undefined);
  if (answer.error !== undefined) throw new Error(answer.error);
  return answer.value as T;
}

const digest = async (file: string) => createHash('sha256').update(await readFile(file)).digest('hex');

const screen = (page: InspectedPage) => page.evaluate<string>(`document.querySelector('.xterm-rows')?.textContent ?? ''`);

async function installedVersion(root: string): Promise<string | null> {
  const status = await readFile(path.join(root, 'var/lib/dpkg/status'), 'utf8');
  return /^Package: kavro-terminal\n(?:.+\n)*?Version: (.+)$/m.exec(status)?.[1] ?? null;
}

it('offers the newer signed package, installs it and the program that comes back is the new version', async () => {
  latest = { status: 200, body: manifest(await signature(signer, packagePath)) };
  const root = await scratchRoot();
  const { app, program } = await start(root, signer.publicKey);
  const running = await waitFor('the version in the title bar', () => shownVersion(app.page));
  expect(running).not.toBe(`v${newVersion}`);

  const offered = await waitFor('the update dialog', async () => (await dialogText(app.page)) ?? undefined);
  expect(offered).toContain(`Update available: v${newVersion}`);
  expect(offered).toContain(`Kavro Terminal ${newVersion}, built by the update test.`);
  expect(await clickButton(app.page, 'Update & restart')).toBe(true);

  // The same process starts the program now installed under its path: a new page, the new version.
  const pid = app.process.pid ?? 0;
  const version = await waitFor(
    'the new version to come up',
    async () => {
      const page = await InspectedPage.connect(app.inspectorPort, PAGE, 5_000).catch(() => undefined);
      if (page === undefined) return undefined;
      try {
        return await shownVersion(page);
      } catch {
        return undefined;
      } finally {
        page.close();
      }
    },
    120_000,
  );
  expect(version).toBe(`v${newVersion}`);
  expect(await installedVersion(root)).toBe(newVersion);
  expect(await exeOf({ pid } as Parameters<typeof exeOf>[0])).toBe(program);
  expect(requests.filter((url) => url === packageUrlPath)).toHaveLength(1);
}, 240_000);

it.each([
  {
    case: 'a download signed with another key shows the key mismatch',
    offer: async () => manifest(await signature(stranger, packagePath)),
    error: () => 'The signature was created with a different key than the one provided',
  },
  {
    case: 'the signed package offered as a far newer version shows the version it really is',
    offer: async () => manifest(await signature(signer, packagePath), { version: '9.0.0' }),
    error: () => `The update package is for version ${newVersion}, not the offered 9.0.0.`,
  },
])('$case and installs nothing', async ({ offer, error }) => {
  latest = { status: 200, body: await offer() };
  const root = await scratchRoot();
  const { app } = await start(root, signer.publicKey);
  await waitFor('the update dialog', async () => (await dialogText(app.page)) ?? undefined);
  expect(await clickButton(app.page, 'Update & restart')).toBe(true);
  const shown = await waitFor(
    'the install failure',
    async () => (await app.page.evaluate<string | null>(`document.querySelector('.update-error')?.textContent ?? null`)) ?? undefined,
    60_000,
  );
  expect(shown).toBe(`Install failed: ${error()}`);
  expect(await installedVersion(root)).toBeNull();
  expect(await digest(path.join(root, 'usr/bin/kavro-terminal'))).toBe(await digest(CURRENT_APP));
  expect(await clickButton(app.page, 'Update & restart')).toBe(true); // it may be tried again
}, 120_000);

it('a copy run from its build tree says before the click that it cannot install the offer', async () => {
  latest = { status: 200, body: manifest(await signature(signer, packagePath), { platform: `linux-${ARCH}` }) };
  const downloads = requests.filter((url) => url === packageUrlPath).length;
  const { app } = await start(await scratchRoot(), signer.publicKey, APP);
  const offered = await waitFor('the update dialog', async () => (await dialogText(app.page)) ?? undefined);
  expect(offered).toContain(`Update available: v${newVersion}`);
  const blocked = await app.page.evaluate<{ text: string | null; disabled: boolean | null }>(
    `(() => {
      const button = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === 'Update & restart');
      return { text: document.querySelector('.update-blocked')?.textContent ?? null, disabled: button?.disabled ?? null };
    })()`,
  );
  expect(blocked).toEqual({
    text: 'This copy of Kavro Terminal was not installed from a package, so it cannot install updates.',
    disabled: true,
  });
  expect(await clickButton(app.page, 'Update & restart')).toBe(true);
  expect(await clickButton(app.page, 'Later')).toBe(true);
  await waitFor('the dialog to close', async () => (await dialogText(app.page)) === null);
  expect(requests.filter((url) => url === packageUrlPath)).toHaveLength(downloads);
}, 120_000);

it('204 offers nothing', async () => {
  latest = { status: 204 };
  const asked = requests.length;
  const { app } = await start(await scratchRoot(), signer.publicKey);
  await waitFor('the check', () => requests.slice(asked).includes('/latest.json'));
  await waitFor('the first prompt', async () => (await screen(app.page)).includes('kavro$'));
  // The host's answer to 204 is "no update"; the start-up check has had its own by the time a second is back.
  expect(await hostCall(app.page, 'window.__KAVRO_HOST__.update.check()')).toBeNull();
  expect(await dialogText(app.page)).toBeNull();
}, 120_000);

it('an endpoint that never answers holds up neither the first prompt, nor the shell, nor the exit', async () => {
  latest = 'hang';
  const waiting = hanging.length;
  const { app, profile } = await start(await scratchRoot(), signer.publicKey);
  await waitFor('the first prompt', async () => (await screen(app.page)).includes('kavro$'), 30_000);
  await waitFor('the check to be waiting', () => hanging.length > waiting);
  // The host still answers calls that run on its workers.
  expect(await hostCall(app.page, `window.__KAVRO_HOST__.invoke('get_home_dir')`)).toBe(profile.home);
  expect(await dialogText(app.page)).toBeNull();
  // Closing does not wait for the request's own 30-second limit: the program ends while it is still unanswered.
  app.process.kill('SIGTERM');
  const ended = await app.exited(20_000);
  expect(ended.code).toBe(0);
  expect(hanging.slice(waiting).every((response) => !response.writableEnded)).toBe(true);
}, 120_000);
