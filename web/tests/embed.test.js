// The package as a web developer uses it: a page of its own, with its own three keys, that loads
// the piano from the package's folder with progress, plays it, and disposes of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, serve } from './browser.js';
import { decibels, fundamental, keyFrequency, rms } from './audio.js';
import { pause, recording } from './piano-page.js';

// The README's example, with a recorder on the piano's output.
const EMBEDDING = `<!doctype html>
<meta charset="utf-8">
<title>A page with a piano</title>
<link rel="icon" href="data:,">
<p id="progress">0 of ?</p>
<button data-key="60">C</button> <button data-key="64">E</button> <button data-key="67">G</button>
<script type="module">
  import { PianoEngine } from '../js/piano-engine.js';
  const context = new AudioContext({ sampleRate: 44100 });
  const piano = await PianoEngine.create(context, {
    baseUrl: '../',
    onProgress: ({ arrived, total }) => { document.querySelector('#progress').textContent = arrived + ' of ' + total; },
  });
  for (const key of document.querySelectorAll('[data-key]')) {
    key.onpointerdown = () => piano.noteOn(Number(key.dataset.key), 100);
    key.onpointerup = () => piano.noteOff(Number(key.dataset.key));
  }
  window.recorder = new AnalyserNode(context, { fftSize: 32768 });
  piano.volume.connect(window.recorder);
  window.recorders = [window.recorder];
  window.piano = piano;
</script>`;

test('a second page with its own keys loads the package with progress, plays it, and disposes of it', async () => {
  const server = await serve(undefined, { '/embedding/index.html': EMBEDDING });
  const browser = await launch();
  try {
    const page = await openPage(browser);
    await page.goto(`${server.url}embedding/index.html`);
    // The grand piano's thirty recordings and its dampers' twenty-three release sounds.
    await page.waitForFunction(() => document.querySelector('#progress').textContent === '53 of 53', { timeout: 15000 });
    const key = await (await page.$('[data-key="64"]')).boundingBox();
    await page.mouse.move(key.x + key.width / 2, key.y + key.height / 2);
    await page.mouse.down();
    await pause(400);
    const held = await recording(page);
    const frequency = fundamental(held.values, held.rate);
    assert.ok(frequency && Math.abs(1200 * Math.log2(frequency / keyFrequency(64))) < 15, `heard ${frequency} Hz`);
    await page.mouse.up();

    const afterDispose = await page.evaluate(async () => {
      window.piano.dispose();
      try {
        window.piano.noteOn(60, 100);
        return 'noteOn after dispose did not fail';
      } catch (error) {
        return error.message;
      }
    });
    assert.equal(afterDispose, 'The piano has been disposed of.');
    await pause(1200);
    assert.ok(decibels(rms((await recording(page)).values)) < -120, 'silent once disposed of');
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
