// What the browser tests share: a static server for the built site on 127.0.0.1 and headless
// Chromium under puppeteer-core.
import { createServer } from 'node:http';
import { gzipSync } from 'node:zlib';
import { after, before } from 'node:test';
import { readFile, stat } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SITE = process.env.HALCYRA_SITE ?? path.join(ROOT, 'build-web/site');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.mid': 'audio/midi', '.png': 'image/png', '.json': 'application/json',
  '.xml': 'application/xml', '.wav': 'audio/wav', '.flac': 'audio/flac', '.ogg': 'audio/ogg',
  '.webmanifest': 'application/manifest+json',
};

// Serves the folder on 127.0.0.1 at a free port, compressed with gzip for a browser that takes
// it, as a site is served; resolves with { url, close }. extra: more files, by path, in memory.
export function serve(folder = SITE, extra = {}) {
  const compressed = new Map(); // file -> its gzip body
  const server = createServer(async (request, response) => {
    const route = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    if (route in extra) {
      response.writeHead(200, { 'Content-Type': TYPES[path.extname(route)] ?? 'text/html; charset=utf-8' }).end(extra[route]);
      return;
    }
    const file = path.join(folder, route.endsWith('/') ? `${route}index.html` : route);
    if (!file.startsWith(folder + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (!(await stat(file)).isFile()) throw new Error('not a file');
      const headers = { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' };
      if (!/\bgzip\b/.test(request.headers['accept-encoding'] ?? '')) {
        response.writeHead(200, headers).end(await readFile(file));
        return;
      }
      if (!compressed.has(file)) compressed.set(file, gzipSync(await readFile(file)));
      response.writeHead(200, { ...headers, 'Content-Encoding': 'gzip' }).end(compressed.get(file));
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

// The browser: HALCYRA_CHROMIUM, else chromium (or chromium-browser) found on PATH.
export function chromiumPath() {
  if (process.env.HALCYRA_CHROMIUM) return process.env.HALCYRA_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('No Chromium found: install it or set HALCYRA_CHROMIUM.');
}

// Headless Chromium with a fresh profile, and any further switches. --no-sandbox only when
// running as root, where Chromium refuses to start otherwise.
export async function launch(switches = []) {
  const profile = mkdtempSync(path.join(tmpdir(), 'halcyra-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--autoplay-policy=no-user-gesture-required', ...switches,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), args, headless: true });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// A new page (of the browser, or of one of its contexts) that keeps every console error and
// uncaught exception in page.problems.
export async function openPage(browser) {
  const page = await browser.newPage();
  page.problems = [];
  page.on('console', (message) => { if (message.type() === 'error') page.problems.push(message.text()); });
  page.on('pageerror', (error) => page.problems.push(error.message));
  page.on('requestfailed', (request) => page.problems.push(`${request.url()}: ${request.failure()?.errorText}`));
  return page;
}

// For a test file: the built site served and a browser launched before its tests, both closed
// after them; the returned object holds the server and the browser once they have started.
export function siteInBrowser() {
  const site = { server: undefined, browser: undefined };
  before(async () => {
    site.server = await serve();
    site.browser = await launch();
  });
  after(async () => {
    await site.browser?.close();
    await site.server?.close();
  });
  return site;
}
