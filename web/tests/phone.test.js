// The page as phones, tablets and desktops show it, and as keyboards, screen readers and slow
// links reach it: key sizes and the range strip under touch emulation, the folded controls in
// landscape, glissandi, focus and labels, a key whose recording is still on its way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { siteInBrowser } from './browser.js';
import { DESKTOP, keyCentre, notesSent, pause, readyPage, recording } from './piano-page.js';
import { decibels, rms } from './audio.js';

const PHONE = { width: 390, height: 844, isMobile: true, hasTouch: true };
const PHONE_LANDSCAPE = { width: 844, height: 390, isMobile: true, hasTouch: true, isLandscape: true };
const site = siteInBrowser();

// The keys the keyboard shows in full: note, width and box.
const shownKeys = (page) => page.evaluate(() => {
  const frame = document.getElementById('keyboard').getBoundingClientRect();
  return [...document.querySelectorAll('[data-note]')].map((key) => {
    const box = key.getBoundingClientRect();
    return { note: Number(key.dataset.note), black: key.classList.contains('black'), width: box.width, left: box.left, right: box.right, bottom: box.bottom };
  }).filter((key) => key.left >= frame.left - 0.5 && key.right <= frame.right + 0.5);
});

const touch = (client, type, points) => client.send('Input.dispatchTouchEvent', { type, touchPoints: points });

test('on a 390x844 phone the keys are sized for fingers, a swipe on the range strip moves them without a sound, and touches play chords', async () => {
  const page = await readyPage(site, { viewport: PHONE });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'nothing wider than the screen');
  const before = await shownKeys(page);
  const whites = before.filter((key) => !key.black);
  assert.ok(whites.length >= 7, `${whites.length} white keys shown`);
  assert.ok(whites.every((key) => key.width >= 40), `white keys ${Math.min(...whites.map((k) => k.width)).toFixed(1)} px`);
  assert.ok(before.filter((key) => key.black).every((key) => key.width >= 24), 'black keys at least 24 px');
  assert.ok(before.some((key) => key.note === 60), 'middle C shown at first');

  // A swipe to the left along the strip brings higher keys; nothing sounds.
  const client = await page.createCDPSession();
  const strip = await (await page.$('.range-window')).boundingBox();
  const y = strip.y + strip.height / 2;
  let x = strip.x + strip.width / 2;
  await touch(client, 'touchStart', [{ x, y, id: 1 }]);
  for (let i = 0; i < 6; ++i) await touch(client, 'touchMove', [{ x: (x += 15), y, id: 1 }]);
  await touch(client, 'touchEnd', []);
  await pause(300);
  const after = await shownKeys(page);
  assert.ok(after[0].note > before[0].note + 7, `the span moved from ${before[0].note} to ${after[0].note}`);
  assert.deepEqual(await notesSent(page), [], 'a swipe on the strip plays nothing');

  // + shows more keys, − fewer.
  const count = async () => (await shownKeys(page)).filter((key) => !key.black).length;
  const shown = await count();
  await page.click('.range-size:last-child');
  await pause(300); // the keys slide into place
  assert.equal(await count(), shown + 2);
  await page.click('.range-size:first-child');
  await pause(300);
  assert.equal(await count(), shown);

  // Three fingers on three shown keys: a chord.
  const chord = after.filter((key) => !key.black).slice(0, 5).filter((_, i) => i % 2 === 0).map((key) => key.note);
  const points = await Promise.all(chord.map((note) => keyCentre(page, note)));
  await touch(client, 'touchStart', points.map((p, id) => ({ x: p.x, y: p.y, id })));
  await pause(700);
  assert.deepEqual(await page.$$eval('.key.down', (keys) => keys.map((key) => Number(key.dataset.note))), chord);
  assert.deepEqual(await notesSent(page), chord);
  // Voices shows the worklet's count as its next status reaches the page: on a busy machine
  // later than the keys light.
  await page.waitForFunction(() => Number(document.getElementById('voices').textContent) === 3, { timeout: 5000 })
    .catch(() => {});
  assert.equal(await page.$eval('#voices', (e) => Number(e.textContent)), 3);
  await touch(client, 'touchEnd', []);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('in landscape the keyboard takes the screen and the controls fold into the bar; a desktop shows all 88 keys', async () => {
  const page = await readyPage(site, { viewport: PHONE_LANDSCAPE });
  const frame = await (await page.$('#keyboard')).boundingBox();
  assert.ok(frame.y + frame.height <= PHONE_LANDSCAPE.height, 'the whole keyboard on screen');
  assert.ok(frame.height >= 0.6 * PHONE_LANDSCAPE.height, `the keyboard is ${frame.height} px high`);
  assert.ok((await shownKeys(page)).filter((key) => !key.black).every((key) => key.width >= 40));
  const panelShown = () => page.$eval('#panel', (e) => getComputedStyle(e).display !== 'none');
  assert.equal(await panelShown(), false, 'the controls are folded');
  await page.tap('#more');
  assert.equal(await panelShown(), true, 'and open from the bar');
  assert.equal(await page.$eval('#more', (e) => e.getAttribute('aria-expanded')), 'true');
  await page.close();

  const desktop = await readyPage(site, { viewport: DESKTOP });
  assert.equal((await shownKeys(desktop)).length, 88);
  assert.equal(await desktop.$eval('#range', (e) => e.hidden), true, 'no strip where all keys fit');
  await desktop.close();
});

test('a glissando from C8 to A0 in a few pointer events sounds every key it crosses, in order', async () => {
  const page = await readyPage(site);
  const top = await keyCentre(page, 108, 0.3); // at the black keys' depth: the path crosses all 88
  const bottom = await keyCentre(page, 21, 0.3);
  await page.mouse.move(top.x, top.y);
  await page.mouse.down();
  await page.mouse.move(bottom.x, bottom.y, { steps: 5 });
  await pause(200);
  assert.ok(decibels(rms((await recording(page)).values)) > -50, 'it sounds');
  await page.mouse.up();
  assert.deepEqual(await notesSent(page), Array.from({ length: 88 }, (_, i) => 108 - i));
  assert.deepEqual(page.problems, []);
  await page.close();
});

// WCAG's contrast ratio of two "rgb(r, g, b)" colours.
function contrast(a, b) {
  const luminance = (colour) => {
    const [r, g, bl] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

test('the keys take focus and play from Enter, say when they are pressed, and their labels contrast at least 4.5:1', async () => {
  const page = await readyPage(site);
  assert.deepEqual(await page.$eval('#keyboard', (e) => [e.getAttribute('role'), e.getAttribute('aria-label')]),
    ['group', 'Piano keyboard, A0 to C8']);
  let focused = null;
  for (let i = 0; i < 30 && focused === null; ++i) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement?.dataset?.note ?? null);
  }
  assert.equal(focused, '60', 'Tab reaches middle C');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'C#4');
  await page.keyboard.down('Enter');
  assert.equal(await page.$eval('[data-note="61"]', (e) => e.getAttribute('aria-pressed')), 'true');
  await page.keyboard.up('Enter');
  assert.equal(await page.$eval('[data-note="61"]', (e) => e.getAttribute('aria-pressed')), 'false');
  assert.deepEqual(await notesSent(page), [61]);

  const labels = await page.evaluate(() => [60, 61].flatMap((note) => {
    const key = document.querySelector(`[data-note="${note}"]`);
    const stops = getComputedStyle(key).backgroundImage.match(/rgba?\([^)]*\)/g);
    return ['::before', '::after'].map((part) => getComputedStyle(key, part))
      .filter((style) => style.content !== 'none')
      .map((style) => ({ note, text: style.content, colour: style.color, size: parseFloat(style.fontSize), stops }));
  }));
  assert.equal(labels.length, 3, 'a letter on both keys and the octave on C4');
  for (const { note, text, colour, size, stops } of labels) {
    const lowest = Math.min(...stops.map((stop) => contrast(colour, stop)));
    assert.ok(lowest >= 4.5, `key ${note} label ${text}: contrast ${lowest.toFixed(2)}:1`);
    assert.ok(size >= 12, `key ${note} label ${text}: ${size} px`);
  }
  await page.close();
});

test('keys play while the rest load, and a key whose recording has not arrived says so', async () => {
  // The recording of the top keys, the last of the zones' (the dampers' release sounds come after
  // them), is held back.
  let held = null;
  const page = await readyPage(site, {
    loaded: false,
    fresh: true,
    prepare: async (page) => {
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (request.url().endsWith('/C8.flac')) held = request;
        else request.continue();
      });
    },
  });
  await page.waitForFunction(() => document.body.dataset.state === 'ready' && /29 of 53/.test(document.getElementById('status').textContent), { timeout: 15000 });
  assert.equal(await page.$eval('#progress', (e) => e.hidden), false, 'the progress shows');
  assert.equal(await page.$eval('[data-note="108"]', (e) => e.classList.contains('pending')), true);
  assert.equal(await page.$eval('[data-note="95"]', (e) => e.classList.contains('pending')), false);

  const c8 = await keyCentre(page, 108);
  await page.mouse.click(c8.x, c8.y);
  assert.match(await page.$eval('#status', (e) => e.textContent), /^C8 is still loading/);
  assert.ok(held, 'C8.flac was asked for');
  await held.continue();
  await page.waitForFunction(() => document.body.dataset.loaded === 'true', { timeout: 15000 });
  assert.equal(await page.$eval('[data-note="108"]', (e) => e.classList.contains('pending')), false);
  assert.equal(await page.$eval('#progress', (e) => e.hidden), true);
  await page.mouse.move(c8.x, c8.y);
  await page.mouse.down();
  await pause(300);
  // The grand piano's C8 comes to about -50 dB over the recorder's window at this velocity.
  assert.ok(decibels(rms((await recording(page)).values)) > -60, 'C8 sounds once its recording is in');
  await page.mouse.up();
  assert.deepEqual(page.problems, []);
  await page.close();
});
