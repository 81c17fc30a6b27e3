import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { JSDOM } from 'jsdom';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { openInterface, reportedViolations, screenText } from './page';
import { PAGE_CSP } from './server';

describe('built page', () => {
  it('is one English page with one module script, one style sheet and an empty root', async () => {
    const html = await readFile(path.join(inject('distDir'), 'index.html'), 'utf8');
    const { document } = new JSDOM(html).window;
    expect(document.documentElement.lang).toBe('en');
    expect(document.title).toBe('Kavro Terminal');
    expect(document.querySelector('link[rel="icon"]')?.getAttribute('href')).toBe('/favicon.png');

    const scripts = [...document.querySelectorAll('script')];
    expect(scripts.map((s) => [s.type, s.getAttribute('src'), s.textContent])).toEqual([
      ['module', expect.stringMatching(/^\/assets\/index-[\w-]+\.js$/), ''],
    ]);
    const sheets = [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href'));
    expect(sheets).toEqual([expect.stringMatching(/^\/assets\/index-[\w-]+\.css$/)]);
    expect(document.querySelectorAll('style')).toHaveLength(0);

    const root = document.getElementById('root');
    expect(root?.parentElement).toBe(document.body);
    expect(root?.innerHTML).toBe('');
    expect(document.body.children).toHaveLength(1);
  });

  it('holds only the page, its icon and hashed assets, and nothing of the test host', async () => {
    const dist = inject('distDir');
    const files = (await readdir(dist, { recursive: true, withFileTypes: true }))
      .filter((entry) => entry.isFile())
      .map((entry) => path.relative(dist, path.join(entry.parentPath, entry.name)))
      .sort();
    for (const file of files) {
      expect(file).toMatch(/^(index\.html|favicon\.png|assets\/[\w.-]+-[\w-]{8}\.(js|css|png|svg|woff2?))$/);
    }
    // One script at start; the WebGL addon is a chunk of its own, fetched only when that renderer is chosen,
    // and so is the image addon, fetched when a terminal's view opens.
    const scripts = files.filter((f) => f.endsWith('.js'));
    const chunks = ['assets/addon-webgl-', 'assets/addon-image-'];
    expect(scripts.filter((f) => !chunks.some((chunk) => f.startsWith(chunk)))).toHaveLength(1);
    expect(scripts.length).toBeLessThanOrEqual(1 + chunks.length);
    expect(files.filter((f) => f.endsWith('.css'))).toHaveLength(1);
    for (const script of scripts) {
      expect(await readFile(path.join(dist, script), 'utf8')).not.toContain('__KAVRO_FAKE__');
    }
  });
});

describe('under the content security policy', () => {
  let browser: Browser;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser.close();
  });

  it.each([
    ['with the host', true, 'bash'],
    ['without the host', false, '[no shell \u2014 browser preview]'],
  ])('runs %s without a violation', async (_name, fakeHost, shown) => {
    const { page, problems } = await openInterface(browser.context, { fakeHost });
    const response = await page.request.get(page.url());
    expect(response.headers()['content-security-policy']).toBe(PAGE_CSP);
    if (fakeHost) {
      await page.locator('.xterm').click();
      await page.keyboard.type('bash');
    }
    await expect.poll(() => screenText(page)).toBe(shown);
    expect(await reportedViolations(page, problems)).toEqual([]);
    expect(problems.errors).toEqual([]);
  });
});
