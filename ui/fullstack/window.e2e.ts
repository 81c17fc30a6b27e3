import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { expect, it, onTestFinished } from 'vitest';
import { startApp, TITLE, windowFacts } from './harness';

// 1 × 1 transparent PNG.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64',
);

it('opens one undecorated 1400 × 900 window titled "Kavro Terminal" that the page fills', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());

  const facts = await windowFacts(await app.window());
  // Decorations 0 in the Motif hints is how GTK asks the window manager for no frame and no title bar.
  expect(facts).toEqual({ title: TITLE, width: 1400, height: 900, decorations: 0 });
  // Nothing drawn by GTK (a header bar) takes room from the page.
  const page = await app.script<{ width: number; height: number; title: string }>(
    'return { width: window.innerWidth, height: window.innerHeight, title: document.title };',
  );
  expect(page).toEqual({ width: 1400, height: 900, title: TITLE });
});

it('serves the page with its content security policy, under which the page reaches no other origin', async () => {
  // Another origin that would answer, and allows any page to read it: only the policy can stop the page.
  const requests: string[] = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url ?? '');
    const png = request.url?.endsWith('.png') === true;
    response.writeHead(200, {
      'Content-Type': png ? 'image/png' : 'application/json',
      'Access-Control-Allow-Origin': '*',
    });
    response.end(png ? PIXEL : '{"reached":true}');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  onTestFinished(() => new Promise<void>((resolve) => server.close(() => resolve())));
  const other = `http://127.0.0.1:${String((server.address() as AddressInfo).port)}`;

  const app = await startApp();
  onTestFinished(() => app.close());

  const seen = await app.script<{
    status: number;
    policy: string | null;
    fetched: string;
    images: Record<string, string>;
  }>(
    `const other = arguments[0];
     window.__fullstackViolations = [];
     document.addEventListener('securitypolicyviolation', (event) => {
       window.__fullstackViolations.push(event.effectiveDirective + ' ' + event.blockedURI);
     });
     const image = (src) => new Promise((resolve) => {
       const img = new Image();
       img.onload = () => resolve('loaded');
       img.onerror = () => resolve('failed');
       img.src = src;
     });
     const own = await fetch(location.href);
     const fetched = await fetch(other + '/data.json').then((r) => 'loaded ' + r.status, () => 'failed');
     const images = {
       other: await image(other + '/pixel.png'),
       own: await image('/favicon.png'),
       data: await image('data:image/png;base64,${PIXEL.toString('base64')}'),
     };
     return { status: own.status, policy: own.headers.get('content-security-policy'), fetched, images };`,
    other,
  );

  expect(seen.status).toBe(200);
  expect(seen.fetched).toBe('failed');
  expect(seen.images).toEqual({ other: 'failed', own: 'loaded', data: 'loaded' });
  await expect
    .poll(() => app.script<string[]>('return window.__fullstackViolations;'))
    .toEqual(expect.arrayContaining([`connect-src ${other}/data.json`, `img-src ${other}/pixel.png`]));
  expect(requests).toEqual([]);

  const directives = new Map(
    (seen.policy ?? '')
      .split(';')
      .map((d) => d.trim().split(/\s+/))
      .map(([name, ...sources]) => [name, sources]),
  );
  // The maker's origin is a build setting; it must be one https origin, the same in both places.
  const maker = directives.get('img-src')?.find((source) => source.startsWith('https://'));
  expect(maker).toMatch(/^https:\/\/[A-Za-z0-9.-]+(:\d+)?$/);
  expect(Object.fromEntries(directives)).toEqual({
    'default-src': ["'self'"],
    'script-src': ["'self'", "'wasm-unsafe-eval'"],
    'style-src': ["'self'", "'unsafe-inline'"],
    'img-src': ["'self'", 'data:', maker],
    'font-src': ["'self'", 'data:'],
    'connect-src': ["'self'", 'kavro:', maker],
    'object-src': ["'none'"],
    'base-uri': ["'none'"],
    'frame-src': ["'none'"],
    'form-action': ["'none'"],
    'frame-ancestors': ["'none'"],
  });
});
