// Screenshots of the page for the README, in headless Chromium: a phone in portrait and in
// landscape, a tablet and a desktop, each once the piano has loaded.
//   node web/tools/screenshots.js [folder]     (after bash tools/web.sh --build-only; default web/screenshots)
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { ROOT, launch, openPage, serve } from '../tests/browser.js';

export const DEVICES = {
  'phone-portrait': { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  'phone-landscape': { width: 844, height: 390, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true },
  tablet: { width: 1024, height: 768, deviceScaleFactor: 1, isMobile: true, hasTouch: true, isLandscape: true },
  desktop: { width: 1280, height: 720, deviceScaleFactor: 1 },
};

const folder = path.resolve(process.argv[2] ?? path.join(ROOT, 'web/screenshots'));
mkdirSync(folder, { recursive: true });
const server = await serve();
const browser = await launch();
try {
  for (const [name, viewport] of Object.entries(DEVICES)) {
    const page = await openPage(browser);
    await page.setViewport(viewport);
    await page.goto(server.url);
    await page.waitForFunction(() => document.body.dataset.loaded === 'true', { timeout: 30000 });
    await page.screenshot({ path: path.join(folder, `${name}.png`) });
    console.log(`${name}: ${path.join(folder, `${name}.png`)}${page.problems.length ? ` (problems: ${page.problems.join('; ')})` : ''}`);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
