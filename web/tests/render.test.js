// The engine in the browser renders what the native engine renders: a score played through the
// AudioWorklet into an OfflineAudioContext equals the program's own render of the same score,
// within float rounding (the program writes its render as 32-bit floats).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ROOT, openPage, siteInBrowser } from './browser.js';
import { decibels, readWav, rms } from './audio.js';

const CLI = process.env.HALCYRA_CLI ?? [path.join(ROOT, 'build/release/halcyra'), path.join(ROOT, 'build/dev/halcyra')].find(existsSync);
const SCORE = 'examples/minuet_in_g.mid';
const SECONDS = 20;
const site = siteInBrowser();

// The first seconds of the score (a file below the repository's root) rendered through the
// worklet offline at that rate, interleaved stereo.
async function renderInBrowser(score, seconds, practice, rate, instrument, tuning) {
  const page = await openPage(site.browser);
  await page.goto(`${site.server.url}bench.html`);
  const scoreFile = readFileSync(path.join(ROOT, score)).toString('base64');
  const base64 = await page.evaluate(async (scoreBase64, frames, settings, sampleRate, piano, tuned) => {
    const { PianoEngine } = await import('./js/piano-engine.js');
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate });
    const bytes = Uint8Array.from(atob(scoreBase64), (c) => c.charCodeAt(0)).buffer;
    await PianoEngine.create(context, { instrument: piano, score: bytes, practice: settings, complete: true, tuning: tuned });
    const rendered = await context.startRendering();
    const left = rendered.getChannelData(0);
    const right = rendered.getChannelData(1);
    const interleaved = new Float32Array(frames * 2);
    for (let i = 0; i < frames; ++i) {
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
    let text = '';
    const bytesOut = new Uint8Array(interleaved.buffer);
    for (let i = 0; i < bytesOut.length; i += 0x8000) text += String.fromCharCode(...bytesOut.subarray(i, i + 0x8000));
    return btoa(text);
  }, scoreFile, seconds * rate, practice, rate, instrument, tuning);
  assert.deepEqual(page.problems, []);
  await page.close();
  const buffer = Buffer.from(base64, 'base64');
  return new Float32Array(buffer.buffer, buffer.byteOffset, buffer.length / 4);
}

// The grand piano (the page's own, its FLAC and Ogg recordings decoded by the page's worker),
// and the eleven-recording piano.
const CASES = [
  { name: 'a score', instrument: 'grand', options: [], practice: {}, rate: 44100 },
  { name: 'a score on the eleven-recording piano', instrument: 'piano', options: [], practice: {}, rate: 44100 },
  // The worklet renders at its context's rate: a phone's, here, which the program renders natively.
  { name: 'a score at 48,000 Hz', instrument: 'grand', options: ['--rate', '48000'], practice: {}, rate: 48000 },
  // The lesson player: the right hand at 70 % with clicks and a bar of count-in, from bar 5 looped.
  { name: 'a practice track', instrument: 'grand',
    options: ['--tempo', '0.7', '--hand', 'right', '--metronome', '--count-in', '1', '--loop', '5:8', '--passes', '3'],
    practice: { tempo: 0.7, mute: ['left'], metronome: true, countIn: 1, loop: [5, 8] }, rate: 44100 },
  // The sustain pedal of a score reaches the page's lesson player: its dampers and the strings it frees.
  { name: 'a pedalled score', instrument: 'grand', options: [], practice: {}, rate: 44100,
    score: 'bench/scores/gymnopedie_1-pedalled.mid' },
  // The page's tuning option, as the program's.
  { name: 'a score in stretched tuning', instrument: 'grand', options: ['--tuning', 'stretched'], practice: {}, rate: 44100,
    tuning: 'stretched' },
];

for (const { name, instrument, options, practice, rate, score = SCORE, tuning = 'equal' } of CASES) {
  test(`${name} rendered through the worklet offline equals the native render within -90 dB`, { skip: !CLI && 'no native halcyra program built' }, async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'halcyra-render-'));
    const out = path.join(folder, 'native.wav');
    execFileSync(CLI, ['render', path.join(ROOT, score), '--instrument', instrument, '--float', ...options, '-o', out], { stdio: 'pipe' });
    const native = readWav(readFileSync(out));
    rmSync(folder, { recursive: true, force: true });
    assert.equal(native.rate, rate);
    assert.equal(native.channels, 2);
    assert.ok(native.float, 'a float render');

    const web = await renderInBrowser(score, SECONDS, practice, rate, instrument, tuning);
    const values = Math.min(web.length, native.values.length);
    assert.ok(values >= SECONDS * rate * 2 * 0.99, `only ${values / 2} frames to compare`);
    let peakDifference = 0;
    let peak = 0;
    for (let i = 0; i < values; ++i) {
      peakDifference = Math.max(peakDifference, Math.abs(web[i] - native.values[i]));
      peak = Math.max(peak, Math.abs(native.values[i]));
    }
    const difference = decibels(peakDifference);
    console.log(`${name}: peak ${decibels(peak).toFixed(1)} dBFS, rms ${decibels(rms(web.subarray(0, values))).toFixed(1)} dBFS, ` +
      `largest difference ${difference.toFixed(1)} dBFS over ${values / 2} frames`);
    assert.ok(decibels(peak) > -30, 'the score sounds');
    assert.ok(difference <= -90, `the renders differ by ${difference.toFixed(1)} dBFS`);
  });
}
