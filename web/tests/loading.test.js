// The order the page downloads its recordings in: the zone nearest the middle of the keyboard
// first, asked for while the engine is still starting, every recording once; and a key played
// before its recording has arrived has that recording downloaded next. The decoding worker plays
// the engine before the worklet starts (so that the audio thread finds its code compiled).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { siteInBrowser } from './browser.js';
import { DESKTOP, keyCentre, readyPage } from './piano-page.js';

const site = siteInBrowser();

// The page's recording requests in the order they are made, each by its file name; with hold,
// the request of that file waits until its continue() is called.
function watchRecordings(hold = null) {
  const asked = [];
  const held = {};
  const prepare = async (page) => {
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      const name = /\/(grand|piano)\/([^/]+\.(?:flac|ogg|wav))$/.exec(request.url())?.[2];
      if (name) asked.push(name);
      if (name && name === hold) held.request = request;
      else request.continue();
    });
    // When the engine says it has started, on the page's clock, and what the decoding worker
    // answered to its warm-up.
    await page.evaluateOnNewDocument(() => {
      // Sees each message a handler set on `prototype`'s onmessage receives, before it does.
      const watch = (prototype, see) => {
        const onmessage = Object.getOwnPropertyDescriptor(prototype, 'onmessage');
        Object.defineProperty(prototype, 'onmessage', {
          configurable: true,
          get() { return onmessage.get.call(this); },
          set(handler) {
            onmessage.set.call(this, handler && ((event) => {
              see(event.data);
              handler(event);
            }));
          },
        });
      };
      watch(Worker.prototype, (data) => {
        if (data?.warmed) window.warmedUp ??= { at: performance.now(), played: data.played };
      });
      watch(MessagePort.prototype, (data) => {
        if (data?.type === 'started') window.startedAt ??= performance.now();
      });
    });
  };
  return { asked, held, prepare };
}

const INSTRUMENTS = [
  { name: 'the grand piano', query: '', first: 'Ds4.flac', total: 53 },
  { name: 'the eleven-recording piano', query: '?instrument=piano', first: 'C4.wav', total: 11 },
];

for (const { name, query, first, total } of INSTRUMENTS) {
  test(`${name}: the downloads start with ${first} before the engine has started, and take each recording once; the worker has played the engine by then`, async () => {
    const { asked, prepare } = watchRecordings();
    const page = await readyPage(site, { url: `${site.server.url}${query}`, fresh: true, prepare });
    assert.equal(asked[0], first);
    assert.equal(asked.length, total);
    assert.equal(new Set(asked).size, total, `asked twice: ${asked}`);
    const { requested, started, warmedUp } = await page.evaluate((file) => ({
      requested: performance.getEntriesByType('resource').find((entry) => entry.name.endsWith(`/${file}`)).startTime,
      started: window.startedAt,
      warmedUp: window.warmedUp,
    }), first);
    assert.ok(requested < started, `${first} asked for at ${requested.toFixed(0)} ms, the engine started at ${started.toFixed(0)} ms`);
    assert.equal(warmedUp?.played, true, 'the decoding worker did not play the engine');
    assert.ok(warmedUp.at < started, `warmed up at ${warmedUp.at.toFixed(0)} ms, the engine started at ${started.toFixed(0)} ms`);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('a key played before its recording has arrived has it downloaded next', async () => {
  const { asked, held, prepare } = watchRecordings('Ds4.flac');
  const page = await readyPage(site, { viewport: DESKTOP, loaded: false, fresh: true, prepare });
  await page.waitForFunction(() => /^Loading the piano: 0 of 53/.test(document.getElementById('status').textContent), { timeout: 15000 });
  const a0 = await keyCentre(page, 21);
  await page.mouse.click(a0.x, a0.y);
  assert.match(await page.$eval('#status', (e) => e.textContent), /^A0 is still loading/);
  await held.request.continue();
  await page.waitForFunction(() => document.body.dataset.loaded === 'true', { timeout: 15000 });
  assert.deepEqual(asked.slice(0, 3), ['Ds4.flac', 'A0.flac', 'C4.flac']);
  assert.deepEqual(page.problems, []);
  await page.close();
});
