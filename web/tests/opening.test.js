// A fresh page opens without a dropout: from its audio context's first quantum until 2.5 s after
// its last recording has arrived, the output has no underrun (Chromium's
// AudioContext.playbackStats counts them), with either instrument. The count starts with the
// context itself, before the engine: a page whose context plays only silence has none in this
// browser (the first case), so whatever is counted on the piano's page is the engine's, its start
// on the audio thread included (the worklet builds the instrument there, before its first quantum).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { siteInBrowser } from './browser.js';
import { readyPage } from './piano-page.js';

const site = siteInBrowser();

// Seconds of output counted past the arrival of the last recording.
const LISTEN_SECONDS = 2.5;

// Underruns of the context from its start until LISTEN_SECONDS of context time past now. The
// statistics are updated about once a second, so they are read once they cover that time.
async function underrunsUntilSettled(page, context) {
  const until = await page.evaluate((c) => c().currentTime, context) + LISTEN_SECONDS;
  await page.waitForFunction((c, until) => c().playbackStats.totalDuration >= until, { timeout: 20000 }, context, until);
  return page.evaluate((c) => {
    const { underrunEvents, underrunDuration, totalDuration } = c().playbackStats;
    return { events: underrunEvents, seconds: underrunDuration, counted: totalDuration, state: c().state };
  }, context);
}

const pianoPage = (query) => async () => {
  const page = await readyPage(site, { fresh: true, url: site.server.url + query });
  return { page, context: await page.evaluateHandle(() => () => window.recorders[0].context) };
};

const CASES = [
  {
    name: 'a fresh page whose context plays only silence, over its first seconds,',
    open: async () => {
      const browserContext = await site.browser.createBrowserContext();
      const page = await browserContext.newPage(); // its favicon's 404 is no problem of the piano
      page.problems = [];
      page.on('close', () => browserContext.close().catch(() => {}));
      await page.goto(`${site.server.url}offline.json`); // a page of the site's origin, without the piano
      await page.evaluate(() => {
        window.silent = new AudioContext({ latencyHint: 'interactive' }); // as the piano's page makes it
        const silence = new ConstantSourceNode(window.silent, { offset: 0 });
        silence.connect(window.silent.destination);
        silence.start();
      });
      return { page, context: await page.evaluateHandle(() => () => window.silent) };
    },
  },
  { name: `the grand piano's fresh page, until ${LISTEN_SECONDS} s after its recordings are in,`, open: pianoPage('') },
  { name: `the eleven-recording piano's fresh page, until ${LISTEN_SECONDS} s after its recordings are in,`, open: pianoPage('?instrument=piano') },
];

for (const { name, open } of CASES) {
  test(`${name} has no underrun`, async () => {
    const { page, context } = await open();
    const underruns = await underrunsUntilSettled(page, context);
    assert.equal(underruns.state, 'running');
    assert.deepEqual({ events: underruns.events, seconds: underruns.seconds }, { events: 0, seconds: 0 },
      `over ${underruns.counted.toFixed(2)} s of output`);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
