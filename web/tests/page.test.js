// The page in headless Chromium: it loads cleanly, its keys sound their pitches and stop when
// let go, chords of several fingers sound together, and the player plays a score. Each test
// listens to the page through its recorder (piano-page.js).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ROOT, siteInBrowser } from './browser.js';
import { installMidiKeyboard, keyCentre, notesSent, pause, readyPage as pageOf, recording } from './piano-page.js';
import { decibels, fundamental, keyFrequency, rms } from './audio.js';

const site = siteInBrowser();
const readyPage = (options) => pageOf(site, options);

test('the page loads without console errors and shows 88 keys from A0 to C8', async () => {
  const page = await readyPage();
  const notes = await page.$$eval('[data-note]', (keys) => keys.map((key) => Number(key.dataset.note)));
  assert.deepEqual(notes, Array.from({ length: 88 }, (_, i) => 21 + i));
  await pause(700); // a report from the audio thread
  assert.match(await page.$eval('#load', (e) => e.textContent), /^\d+(\.\d)? %$/);
  assert.match(await page.$eval('#latency', (e) => e.textContent), /^\d+(\.\d)? ms$/);
  const folder = path.join(ROOT, 'build-web');
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, 'page.png') });
  assert.deepEqual(page.problems, []);
  await page.close();
});

const PLAYED = [
  { how: 'the mouse', note: 69, press: async (page) => { const p = await keyCentre(page, 69); await page.mouse.move(p.x, p.y); await page.mouse.down(); }, release: (page) => page.mouse.up() },
  { how: 'the mouse on a black key', note: 73, press: async (page) => { const p = await keyCentre(page, 73); await page.mouse.move(p.x, p.y); await page.mouse.down(); }, release: (page) => page.mouse.up() },
  { how: 'the computer keyboard', note: 60, press: (page) => page.keyboard.down('KeyA'), release: (page) => page.keyboard.up('KeyA') },
  { how: 'the computer keyboard an octave up', note: 76, press: async (page) => { await page.keyboard.press('KeyX'); await page.keyboard.down('KeyD'); }, release: (page) => page.keyboard.up('KeyD') },
];

for (const { how, note, press, release } of PLAYED) {
  test(`a key pressed with ${how} sounds its pitch until it is let go`, async () => {
    const page = await readyPage();
    const silence = await recording(page);
    assert.equal(silence.state, 'running');
    assert.ok(rms(silence.values) < 1e-6, 'silent before any key');

    await press(page);
    await pause(400);
    assert.ok(await page.$eval(`[data-note="${note}"]`, (key) => key.classList.contains('down')));
    const held = await recording(page);
    const heldLevel = rms(held.values);
    assert.ok(decibels(heldLevel) > -50, `held key too quiet: ${decibels(heldLevel).toFixed(1)} dB`);
    const frequency = fundamental(held.values, held.rate);
    const expected = keyFrequency(note);
    // Within a quarter of a semitone: the grand piano's strings sound sharp as they are struck
    // (its A4 by 18 cents over its first 0.1 s, 8 by 0.3 s), as the recorded piano's did.
    assert.ok(frequency && Math.abs(1200 * Math.log2(frequency / expected)) < 25,
      `key ${note}: heard ${frequency?.toFixed(2)} Hz, expected ${expected.toFixed(2)} Hz`);

    await release(page);
    await pause(1500);
    assert.ok(!(await page.$eval(`[data-note="${note}"]`, (key) => key.classList.contains('down'))));
    const after = rms((await recording(page)).values);
    assert.ok(decibels(after / heldLevel) < -50, `still sounding ${decibels(after / heldLevel).toFixed(1)} dB after release`);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

// A focused control leaves the piano's keys to the piano and does not also act on them (a
// letter picking a select's option by its first letter, space pressing a button or ticking a
// box); a field being typed into keeps them. Each state is the control's own, read before and after.
const FOCUSED = [
  { id: 'right-hand', what: 'a button', plays: true, state: 'aria-pressed' },
  { id: 'metronome', what: 'a checkbox', plays: true, state: 'checked' },
  { id: 'velocity-mode', what: 'a select ("fixed" starts with f)', plays: true, state: 'value' },
  { id: 'volume', what: 'a range slider', plays: true, state: 'value' },
  { id: 'count-in', what: 'a number field', plays: false, state: 'value' },
];

test('with a control focused, F4 and the pedal still play from the computer keys, unless it is a field typed into', async () => {
  const page = await readyPage();
  const stateOf = (id, state) => page.$eval(`#${id}`, (e, which) => String(which === 'aria-pressed' ? e.getAttribute(which) : e[which]), state);
  for (const { id, what, plays, state } of FOCUSED) {
    await page.focus(`#${id}`);
    const before = await stateOf(id, state);
    const sent = (await notesSent(page)).length;
    await page.keyboard.down('KeyF');
    await page.keyboard.down('Space');
    await pause(100);
    const pedal = await page.$eval('#pedal', (e) => e.getAttribute('aria-pressed'));
    await page.keyboard.up('Space');
    await page.keyboard.up('KeyF');
    await pause(100);
    assert.deepEqual((await notesSent(page)).slice(sent), plays ? [65] : [], `${what}: the notes sent`);
    assert.equal(pedal, String(plays), `${what}: the pedal while space is down`);
    assert.equal(await stateOf(id, state), before, `${what}: its ${state} is left as it was`);
    assert.equal(await page.evaluate(() => document.activeElement.id), id, `${what} keeps the focus`);
  }
  // The keys the piano does not use still work the focused control.
  await page.focus('#volume');
  await page.keyboard.press('ArrowRight');
  assert.equal(await stateOf('volume', 'value'), '0.81');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the grand piano plays by default, and the Piano choice loads and plays the eleven-recording piano', async () => {
  const asked = [];
  const page = await readyPage({
    fresh: true,
    // What the page asks for (its service worker, once it is in, fetches the whole site).
    prepare: async (page) => page.on('request', (request) => { if (request.frame()) asked.push(new URL(request.url()).pathname); }),
  });
  assert.equal(await page.$eval('#instrument', (e) => e.value), 'grand');
  assert.ok(asked.includes('/grand/C4.flac') && asked.includes('/grand/release-C4.flac'), 'the grand piano\'s files');
  assert.ok(!asked.some((file) => file.startsWith('/piano/')), `nothing of the other piano: ${asked.filter((f) => f.startsWith('/piano/'))}`);

  asked.length = 0;
  await Promise.all([page.waitForNavigation(), page.select('#instrument', 'piano')]);
  await page.waitForFunction(() => document.body.dataset.loaded === 'true', { timeout: 15000 });
  assert.equal(new URL(page.url()).searchParams.get('instrument'), 'piano');
  assert.equal(await page.$eval('#instrument', (e) => e.value), 'piano');
  assert.ok(asked.includes('/piano/piano.xml') && asked.includes('/piano/C4.wav'), 'the eleven-recording piano\'s files');
  assert.ok(!asked.some((file) => file.startsWith('/grand/')), 'nothing of the grand piano');
  await page.keyboard.down('KeyA');
  await pause(400);
  const held = await recording(page);
  const frequency = fundamental(held.values, held.rate);
  assert.ok(frequency && Math.abs(1200 * Math.log2(frequency / keyFrequency(60))) < 15, `C4: heard ${frequency?.toFixed(2)} Hz`);
  await page.keyboard.up('KeyA');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a key struck near its front edge sounds louder than one struck near its back', async () => {
  const page = await readyPage();
  const levels = [];
  for (const depth of [0.1, 0.95]) {
    const p = await keyCentre(page, 67, depth);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await pause(300);
    levels.push(rms((await recording(page)).values));
    await page.mouse.up();
    await pause(1500);
  }
  assert.ok(decibels(levels[1] / levels[0]) > 6, `front ${decibels(levels[1]).toFixed(1)} dB, back ${decibels(levels[0]).toFixed(1)} dB`);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a chord of three fingers sounds three voices, and the pedal holds them after the fingers lift', async () => {
  const page = await readyPage({ touch: true });
  const client = await page.createCDPSession();
  const chord = [60, 64, 67];
  const points = await Promise.all(chord.map((note) => keyCentre(page, note)));
  const touch = (type, touchPoints) => client.send('Input.dispatchTouchEvent', { type, touchPoints });
  await touch('touchStart', points.map((p, id) => ({ x: p.x, y: p.y, id })));
  await pause(800);
  assert.deepEqual(await page.$$eval('.key.down', (keys) => keys.map((key) => Number(key.dataset.note))), chord);
  assert.equal(await page.$eval('#voices', (e) => Number(e.textContent)), 3);

  await page.click('#pedal');
  await touch('touchEnd', []);
  await pause(800);
  assert.deepEqual(await page.$$eval('.key.down', (keys) => keys.length), 0);
  assert.equal(await page.$eval('#voices', (e) => Number(e.textContent)), 3, 'the pedal holds the chord');
  assert.ok(decibels(rms((await recording(page)).values)) > -60, 'the pedal holds the sound');

  await page.click('#pedal');
  await pause(1500);
  assert.equal(await page.$eval('#voices', (e) => Number(e.textContent)), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a MIDI pedal\'s controller values reach the engine as depths, and the Tuning control retunes the piano', async () => {
  const page = await readyPage({ prepare: (p) => p.evaluateOnNewDocument(installMidiKeyboard) });
  const pressed = [];
  for (const value of [80, 30, 127, 0]) {
    await page.evaluate((v) => window.midiKeyboard.onmidimessage({ data: new Uint8Array([0xb0, 64, v]), timeStamp: performance.now() }), value);
    pressed.push(await page.$eval('#pedal', (e) => e.getAttribute('aria-pressed')));
  }
  const sent = await page.evaluate(() => window.sent);
  assert.deepEqual(sent.filter((m) => m.type === 'sustain').map((m) => m.depth), [80 / 127, 30 / 127, 1, 0]);
  assert.deepEqual(pressed, ['true', 'false', 'true', 'false']);
  await page.select('#tuning', 'stretched');
  await pause(300); // a refusal would come back from the audio thread as the status
  assert.deepEqual((await page.evaluate(() => window.sent)).filter((m) => m.type === 'setTuning').map((m) => m.tuning), ['stretched']);
  assert.match(await page.$eval('#status', (e) => e.textContent), /^Ready/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the player plays an example score, says what plays, and reports a file it cannot read each time it is chosen', async () => {
  const page = await readyPage();
  const scoreState = () => page.$eval('#score-state', (e) => e.textContent);
  await page.select('#examples', 'examples/minuet_in_g.mid');
  await page.waitForFunction(() => document.getElementById('score-state').textContent.startsWith('Playing Minuet in G'), { timeout: 5000 });
  await pause(1500);
  assert.ok(decibels(rms((await recording(page)).values)) > -50, 'the score sounds');
  assert.match(await scoreState(), /^Playing Minuet in G: 0:0[1-3] of \d:\d\d$/);

  const folder = mkdtempSync(path.join(tmpdir(), 'halcyra-page-'));
  const notMidi = path.join(folder, 'notes.mid');
  writeFileSync(notMidi, 'MThd, but not really');
  const choose = async () => {
    await page.$eval('#score-state', (e) => { e.textContent = ''; });
    await (await page.$('#file')).uploadFile(notMidi);
    await page.waitForFunction(() => document.getElementById('score-state').textContent.includes('Invalid MIDI file'), { timeout: 5000 });
  };
  await choose();
  assert.match(await scoreState(), /^notes\.mid: Invalid MIDI file.*\(Minuet in G plays on\)$/);
  assert.ok(decibels(rms((await recording(page)).values)) > -50, 'the score still sounds');

  await page.click('#stop');
  assert.equal(await scoreState(), 'Stopped Minuet in G.');
  await pause(1200); // longer than the recorder's window
  assert.ok(rms((await recording(page)).values) < 1e-6, 'silent once stopped');
  assert.equal(await scoreState(), 'Stopped Minuet in G.', 'a stopped score has not finished');

  await choose(); // the same file again
  assert.doesNotMatch(await scoreState(), /plays on/);
  rmSync(folder, { recursive: true, force: true });
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the practice controls slow the score, loop a bar, silence the hands, click, and light the score\'s keys', async () => {
  const page = await readyPage();
  await page.$eval('#tempo', (e) => { e.value = '0.5'; e.dispatchEvent(new Event('input')); });
  assert.equal(await page.$eval('#tempo-value', (e) => e.textContent), '50 %');
  await page.select('#examples', 'examples/minuet_in_g.mid');
  await page.waitForFunction(() => document.getElementById('score-state').textContent.startsWith('Playing Minuet in G'), { timeout: 5000 });
  await page.waitForFunction(() => document.querySelectorAll('.key.score').length > 0, { timeout: 3000 });
  await page.waitForFunction(() => Number(document.getElementById('voices').textContent) > 0, { timeout: 2000 }); // the score's voices
  await page.$eval('#loop-last', (e) => { e.value = '1'; });
  await page.click('#loop');
  const bars = [];
  for (let i = 0; i < 8; ++i) {
    await pause(500);
    bars.push(await page.$eval('#bar-beat', (e) => e.textContent));
  }
  assert.ok(bars.every((place) => /^1:[1-3]$/.test(place)), `bar 1 over and over at half the tempo: ${bars}`);
  await page.click('#right-hand');
  await page.click('#left-hand');
  await pause(1200); // longer than the recorder's window
  assert.ok(rms((await recording(page)).values) < 1e-6, 'silent with both hands off');
  await page.click('#metronome');
  // At half the tempo the beats are further apart than the recorder's window: listen a while.
  let loudest = -Infinity;
  for (let i = 0; i < 12 && loudest <= -70; ++i) {
    await pause(250);
    loudest = Math.max(loudest, decibels(rms((await recording(page)).values)));
  }
  assert.ok(loudest > -70, `the metronome clicks (${loudest.toFixed(1)} dB at most)`);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a count-in clicks a bar before the score\'s first note', async () => {
  const page = await readyPage();
  await page.$eval('#count-in', (e) => { e.value = '1'; });
  await page.select('#examples', 'examples/minuet_in_g.mid');
  await page.waitForFunction(() => /^-1:/.test(document.getElementById('bar-beat').textContent), { timeout: 5000 });
  assert.equal(await page.$$eval('.key.score', (keys) => keys.length), 0, 'no score key sounds during the count-in');
  await page.waitForFunction(() => /^1:/.test(document.getElementById('bar-beat').textContent), { timeout: 5000 });
  await page.waitForFunction(() => document.querySelectorAll('.key.score').length > 0, { timeout: 3000 });
  assert.deepEqual(page.problems, []);
  await page.close();
});
