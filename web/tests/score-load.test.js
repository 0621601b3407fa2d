// A score loaded and started for the first time on a page does not break the sound: the output
// has no underrun (Chromium's AudioContext.playbackStats counts them) from the moment the score
// is chosen until it has played a while. Each page is new, so each score is its first: the file
// is read, its notes taken and each key's rendering made for the first time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { siteInBrowser } from './browser.js';
import { pause, readyPage } from './piano-page.js';
import { sustainedChord } from '../js/bench-score.js';

const site = siteInBrowser();

// Seconds of output the statistics must have counted past the choice of the score.
const LISTEN_SECONDS = 3;

// The page's context's playback statistics (its recorder sits on that context).
const playbackStats = (page) => page.evaluate(() => {
  const { underrunEvents, underrunDuration, totalDuration } = window.recorders[0].context.playbackStats;
  return { underrunEvents, underrunDuration, totalDuration };
});

async function underrunsWhilePlaying(page, choose) {
  await pause(2000); // the page settles after its recordings have come in, and their underruns are counted
  const before = await playbackStats(page);
  await choose(page);
  await page.waitForFunction(() => /^Playing /.test(document.getElementById('score-state').textContent), { timeout: 10000 });
  await page.waitForFunction((until) => window.recorders[0].context.playbackStats.totalDuration >= until,
    { timeout: 20000 }, before.totalDuration + LISTEN_SECONDS);
  const after = await playbackStats(page);
  return { events: after.underrunEvents - before.underrunEvents, seconds: after.underrunDuration - before.underrunDuration };
}

const folder = mkdtempSync(path.join(tmpdir(), 'halcyra-score-load-'));
const chord = path.join(folder, 'all-88-keys.mid');
writeFileSync(chord, sustainedChord({ voices: 88, lowest: 21, seconds: 6 }));

const SCORES = [
  { name: 'Maple Leaf Rag from the examples', choose: (page) => page.select('#examples', 'examples/maple_leaf_rag.mid') },
  { name: 'a chord of all 88 keys from a file', choose: async (page) => (await page.$('#file')).uploadFile(chord) },
];

for (const { name, choose } of SCORES) {
  test(`${name}, loaded and started for the first time, plays with no underrun`, async () => {
    const page = await readyPage(site, { fresh: true });
    assert.equal(await page.evaluate(() => typeof window.recorders[0].context.playbackStats), 'object');
    const underruns = await underrunsWhilePlaying(page, choose);
    assert.deepEqual(underruns, { events: 0, seconds: 0 });
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test.after(() => rmSync(folder, { recursive: true, force: true }));
