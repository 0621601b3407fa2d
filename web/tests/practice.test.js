// Playing a hand oneself on the page: a take played through the page's computer keys at known
// times shows on each key the offset the engine judged, from the key's own stamp, the note's
// time and the output latency; wrong and missed notes are marked and the take's summary comes at
// its end; wait mode holds the score at the hand's chord until the test holds its keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { siteInBrowser } from './browser.js';
import { installMidiKeyboard, pause, readyPage as pageOf } from './piano-page.js';
import { EVENT_DELAY } from '../js/piano-engine.js';

const site = siteInBrowser();
const readyPage = (options) => pageOf(site, options);

// A Standard MIDI File of two tracks (the right hand, the left) at 480 ticks a quarter and 120
// a minute, 960 ticks a second; each note [seconds, key, seconds held].
function midiFile(...hands) {
  const varLength = (n) => {
    const bytes = [n & 0x7f];
    while ((n >>= 7)) bytes.unshift(0x80 | (n & 0x7f));
    return bytes;
  };
  const chunk = (name, body) => [...Buffer.from(name), body.length >>> 24, (body.length >> 16) & 255, (body.length >> 8) & 255, body.length & 255, ...body];
  const track = (notes) => {
    const events = notes.flatMap(([at, key, held]) => [[at * 960, 0x90, key, 80], [(at + held) * 960, 0x80, key, 0]])
      .sort((a, b) => a[0] - b[0]);
    let now = 0;
    const body = events.flatMap(([tick, status, key, velocity]) => {
      const delta = Math.round(tick) - now;
      now = Math.round(tick);
      return [...varLength(delta), status, key, velocity];
    });
    return chunk('MTrk', [...body, 0, 0xff, 0x2f, 0]);
  };
  return Buffer.from([...chunk('MThd', [0, 1, 0, hands.length, 0x01, 0xe0]), ...hands.flatMap(track)]);
}

// Plays the file through the page's file input; resolves with the scoreStarted message.
async function playFile(page, bytes) {
  const folder = mkdtempSync(path.join(tmpdir(), 'halcyra-practice-'));
  const file = path.join(folder, 'take.mid');
  writeFileSync(file, bytes);
  await (await page.$('#file')).uploadFile(file);
  await page.waitForFunction(() => window.received.some((m) => m.type === 'scoreStarted'), { timeout: 5000 });
  rmSync(folder, { recursive: true, force: true });
  return page.evaluate(() => window.received.find((m) => m.type === 'scoreStarted'));
}

// The right hand's C4 D4 E4 F4 from 1 s on, half a second apart; the left hand's C3 under C4.
const TAKE = midiFile([[1, 60, 0.3], [1.5, 62, 0.3], [2, 64, 0.3], [2.5, 65, 0.3]], [[1, 48, 0.3]]);
// What the test plays, on the computer keys of octave 4: C4 40 ms early, D4 on time, E4 35 ms
// late (as the pianist hears them), a G#4 of no note at 2.2 s; F4 left out.
const PLAYED = [
  { code: 'KeyA', key: 60, due: 1, offsetMs: -40 },
  { code: 'KeyS', key: 62, due: 1.5, offsetMs: 0 },
  { code: 'KeyD', key: 64, due: 2, offsetMs: 35 },
  { code: 'KeyY', key: 68, due: 2.2, offsetMs: 0 },
];

test('a take played on the computer keys shows each key\'s offset, the wrong and missed notes, and the summary', async () => {
  const page = await readyPage();
  await page.select('#practice-hand', 'right');
  assert.equal(await page.$eval('#right-hand', (e) => e.getAttribute('aria-pressed')), 'false', 'the score leaves the right hand to the pianist');
  const { startTime } = await playFile(page, TAKE);
  // Each key pressed when the context, less its output latency, stands at the note's time plus
  // the offset: dispatched to the page's own keyboard listener from within the page.
  await page.evaluate(async (startTime, played) => {
    const context = window.recorders[0].context;
    const latency = (context.baseLatency ?? 0) + (context.outputLatency ?? 0);
    for (const { code, due, offsetMs } of played) {
      const at = startTime + due + offsetMs / 1000 + latency;
      while (context.currentTime < at - 0.05) await new Promise((resolve) => setTimeout(resolve, 10));
      while (context.currentTime < at) await new Promise((resolve) => setTimeout(resolve, 1));
      window.dispatchEvent(new KeyboardEvent('keydown', { code }));
      setTimeout(() => window.dispatchEvent(new KeyboardEvent('keyup', { code })), 150);
    }
  }, startTime, PLAYED);
  await page.waitForFunction(() => window.received.some((m) => m.type === 'takeEnded'), { timeout: 8000 });

  const { received, sent } = await page.evaluate(() => ({ received: window.received, sent: window.sent }));
  const judged = received.filter((m) => m.type === 'timing');
  const latency = sent.filter((m) => m.type === 'setPractice').at(-1).outputLatency;
  const stamps = new Map(sent.filter((m) => m.type === 'noteOn').map((m) => [m.key, m.time]));
  for (const { key, due, offsetMs } of PLAYED.slice(0, 3)) {
    const judgement = judged.find((m) => m.judgement === 'played' && m.key === key);
    assert.ok(judgement, `key ${key} judged as played: ${JSON.stringify(judged)}`);
    assert.ok(Math.abs(judgement.dueTime - (startTime + due)) < 1 / 22050, `key ${key} due at ${judgement.dueTime}`);
    // The engine's offset: the key's stamp, less the output latency, minus the note's time, to a frame.
    const expected = (stamps.get(key) - latency - judgement.dueTime) * 1000;
    assert.ok(Math.abs(judgement.offsetMs - expected) < 0.05, `key ${key}: ${judgement.offsetMs} ms, its stamp gives ${expected}`);
    assert.ok(Math.abs(judgement.offsetMs - offsetMs) < 30, `key ${key}: ${judgement.offsetMs} ms, played at ${offsetMs}`);
    const shown = await page.$eval(`[data-note="${key}"]`, (e) => [e.dataset.mark, e.dataset.judgement]);
    const ms = Math.round(judgement.offsetMs);
    assert.equal(shown[0], `${ms > 0 ? '+' : ms < 0 ? '−' : '±'}${Math.abs(ms)}`);
    assert.equal(shown[1], Math.abs(judgement.offsetMs) <= 30 ? 'ontime' : judgement.offsetMs < 0 ? 'early' : 'late');
  }
  assert.deepEqual(judged.filter((m) => m.judgement === 'wrong').map((m) => m.key), [68]);
  assert.deepEqual(judged.filter((m) => m.judgement === 'missed').map((m) => m.noteKey), [65]);
  assert.equal(await page.$eval('[data-note="68"]', (e) => e.dataset.judgement), 'wrong');
  assert.equal(await page.$eval('[data-note="65"]', (e) => e.dataset.judgement), 'missed');
  assert.equal(await page.$eval('[data-note="48"]', (e) => e.dataset.judgement), undefined, 'the left hand is not judged');

  const { take, bars } = received.find((m) => m.type === 'takeEnded');
  assert.deepEqual([take.notes, take.played, take.missed, take.wrong], [4, 3, 1, 1]);
  const offsets = PLAYED.slice(0, 3).map(({ key }) => judged.find((m) => m.key === key && m.judgement === 'played').offsetMs);
  assert.ok(Math.abs(take.meanOffsetMs - offsets.reduce((a, b) => a + b) / 3) < 1e-9);
  assert.equal(take.within60, offsets.filter((ms) => Math.abs(ms) <= 60).length / 3);
  assert.deepEqual(bars.map((b) => b.bar), [1, 2]);
  assert.equal(await page.$eval('#summary', (e) => e.hidden), false);
  assert.match(await page.$eval('#summary-take', (e) => e.textContent), /^This take: 3 of 4 notes played, 1 missed, 1 wrong\. .* within ±30 ms, .* within ±60 ms\. Velocity 96 against the score's 80\.$/);
  assert.deepEqual(await page.$$eval('#summary-bars .bar', (cells) => cells.map((c) => c.dataset.bar)), ['1', '2']);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('wait mode holds the score at the right hand\'s chord until the test holds all three keys, and times them', async () => {
  const page = await readyPage();
  await page.select('#practice-hand', 'right');
  await page.click('#wait'); // it keeps the focus: the computer keys play all the same
  // Every mark a key gets, as it gets it.
  await page.evaluate(() => {
    window.marks = [];
    new MutationObserver((changes) => {
      for (const node of changes.flatMap((change) => [...change.addedNodes])) {
        if (node.classList?.contains('mark')) {
          window.marks.push({ key: Number(node.parentElement.dataset.note), text: node.textContent, label: node.getAttribute('aria-label') });
        }
      }
    }).observe(document.querySelector('#keyboard'), { childList: true, subtree: true });
  });
  // The chord C4 E4 G4 at 1 s with the left hand's C3; the left hand's G2 at 1.5 s.
  const { startTime } = await playFile(page, midiFile([[1, 60, 0.5], [1, 64, 0.5], [1, 67, 0.5]], [[1, 48, 0.4], [1.5, 43, 0.4]]));
  await page.waitForFunction(() => document.querySelectorAll('.key.awaited').length === 3, { timeout: 5000 });
  const awaited = () => page.$$eval('.key.awaited', (keys) => keys.map((k) => Number(k.dataset.note)));
  assert.deepEqual(await awaited(), [60, 64, 67]);
  assert.equal(await page.$eval('#practice-state', (e) => e.textContent), 'Waiting for C4 E4 G4');
  // The keys are struck after the chord's time as heard: a key is judged its event delay and the
  // output's latency before it lands, so struck as soon as the keys show, it could count as early.
  await page.waitForFunction((at, delay) => {
    const context = window.recorders[0].context;
    return context.currentTime > at + delay / context.sampleRate + (context.baseLatency ?? 0) + (context.outputLatency ?? 0);
  }, { timeout: 2000 }, startTime + 1.02, EVENT_DELAY);
  await page.keyboard.down('KeyA');
  await page.keyboard.down('KeyD');
  await page.keyboard.down('KeyW'); // C#4: no key of the chord
  await pause(800);
  assert.deepEqual(await awaited(), [60, 64, 67], 'two keys of three: still waiting');
  assert.equal(await page.$$eval('.key.score', (keys) => keys.length), 0, 'neither hand goes on');
  assert.equal(await page.$eval('[data-note="61"]', (e) => e.dataset.judgement), 'wrong');
  await page.keyboard.down('KeyG');
  await page.waitForFunction(() => document.querySelectorAll('.key.awaited').length === 0, { timeout: 2000 });
  await page.waitForFunction(() => document.querySelector('[data-note="48"]').classList.contains('score'), { timeout: 2000 });
  assert.equal(await page.$eval('#practice-state', (e) => e.textContent), '');
  // Timed as well: each key the score waited for is due where it stopped (1 s), so late; C#4 wrong.
  await page.waitForFunction(() => window.received.filter((m) => m.type === 'timing' && m.judgement === 'played').length === 3, { timeout: 2000 });
  const timing = await page.evaluate(() => window.received.filter((m) => m.type === 'timing'));
  const keys = timing.filter((m) => m.judgement === 'played');
  assert.deepEqual(keys.map((m) => m.key).sort(), [60, 64, 67]);
  for (const m of keys) {
    assert.ok(m.offsetMs > 0 && Math.abs(m.dueTime - startTime - 1) < 0.001, `${m.key}: ${m.offsetMs} ms, due at ${m.dueTime - startTime} s`);
  }
  assert.deepEqual(timing.filter((m) => m.judgement !== 'played').map((m) => [m.judgement, m.key]), [['wrong', 61]]);
  // One mark on C#4, the engine's judgement (the page once marked it at once as well, by a guess of its own).
  assert.deepEqual(await page.evaluate(() => window.marks.filter((m) => m.key === 61)), [{ key: 61, text: '✕', label: 'C#4: no note' }]);
  for (const code of ['KeyA', 'KeyD', 'KeyW', 'KeyG']) await page.keyboard.up(code);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a key from a MIDI keyboard is judged at the time its message came, not when the page handled it', async () => {
  const page = await readyPage({ prepare: (p) => p.evaluateOnNewDocument(installMidiKeyboard) });
  assert.equal(await page.$eval('#midi-inputs', (e) => e.textContent), 'MIDI input: Test keyboard');
  await page.select('#practice-hand', 'right');
  const { startTime } = await playFile(page, TAKE);
  // C4's message arrived 5 ms before the page handles it, 10 ms after the note as heard: an age
  // within the event delay (384 frames, 8.7 ms), so that the engine can still place the key at
  // its stamp rather than at the next quantum.
  const handledAt = await page.evaluate(async (due) => {
    const context = window.recorders[0].context;
    const at = due + 0.01 + (context.baseLatency ?? 0) + (context.outputLatency ?? 0);
    while (context.currentTime < at) await new Promise((resolve) => setTimeout(resolve, 2));
    window.midiKeyboard.onmidimessage({ data: new Uint8Array([0x90, 60, 100]), timeStamp: performance.now() - 5 });
    return context.currentTime;
  }, startTime + 1);
  await page.waitForFunction(() => window.received.some((m) => m.type === 'timing'), { timeout: 3000 });
  const { received, sent } = await page.evaluate(() => ({ received: window.received, sent: window.sent }));
  const stamp = sent.find((m) => m.type === 'noteOn').time;
  // The context's clock moves a render quantum at a time, so handledAt is only that exact.
  const quantum = await page.evaluate(() => 128 / window.recorders[0].context.sampleRate);
  assert.ok(Math.abs(handledAt - 0.005 - stamp) < quantum + 0.001, `stamped ${((handledAt - stamp) * 1000).toFixed(1)} ms before it was handled`);
  const judgement = received.find((m) => m.type === 'timing');
  const latency = sent.filter((m) => m.type === 'setPractice').at(-1).outputLatency;
  assert.equal(judgement.judgement, 'played');
  assert.equal(judgement.velocity, 100);
  assert.ok(Math.abs(judgement.offsetMs - (stamp - latency - judgement.dueTime) * 1000) < 0.05);
  assert.deepEqual(page.problems, []);
  await page.close();
});
