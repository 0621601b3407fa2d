// The page as an app: installable, a second visit loads with the server gone, and a browser
// that cannot run it (a page that is not a secure context, a file) says what to do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { SITE, launch, openPage, serve } from './browser.js';

const status = (page) => page.$eval('#status', (e) => e.textContent);

test('the page installs, and a second visit loads offline from its service worker', async () => {
  const server = await serve();
  const browser = await launch();
  try {
    const page = await openPage(browser);
    await page.goto(server.url);
    await page.waitForFunction(() => document.body.dataset.loaded === 'true', { timeout: 15000 });
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(async () => (await caches.keys()).length === 1, { timeout: 15000 });
    const client = await page.createCDPSession();
    const { installabilityErrors } = await client.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);

    await server.close(); // nothing answers on the network now
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.loaded === 'true', { timeout: 15000 });
    assert.match(await status(page), /^Ready/);
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    await server.close().catch(() => {});
  }
});

test('a page that is not a secure context, or a file, says how to open the piano', async () => {
  const server = await serve();
  // A name other than localhost: plain http there is not a secure context.
  const browser = await launch(['--host-resolver-rules=MAP piano.test 127.0.0.1']);
  try {
    const page = await openPage(browser);
    await page.goto(server.url.replace('127.0.0.1', 'piano.test'));
    await page.waitForFunction(() => document.body.dataset.state === 'error', { timeout: 15000 });
    assert.equal(await status(page), 'The piano needs a secure page: open it at http://localhost or over https.');

    await page.goto(`file://${path.join(SITE, 'index.html')}`);
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'error');
    assert.match(await status(page), /^The piano cannot run from a file: .*open it at http:\/\/localhost or over https\.$/);
  } finally {
    await browser.close();
    await server.close();
  }
});
