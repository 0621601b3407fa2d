// The page under test, as the browser tests open it: its audio graph tapped from outside, and
// the messages it sends its engine kept. Before the page loads, AudioNode.connect is wrapped so
// that whatever the page connects to its speakers also feeds an AnalyserNode, the recorder, and
// MessagePort.postMessage so that every event the page sends lands in window.sent too.
import assert from 'node:assert/strict';
import { openPage } from './browser.js';

const RECORDER_FRAMES = 32768;

function installRecorder(frames) {
  const connect = AudioNode.prototype.connect;
  window.recorders = [];
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode) {
      const recorder = new AnalyserNode(this.context, { fftSize: frames });
      connect.call(this, recorder);
      window.recorders.push(recorder);
    }
    return result;
  };
  const post = MessagePort.prototype.postMessage;
  window.sent = [];
  MessagePort.prototype.postMessage = function (message, ...rest) {
    if (message?.type) {
      window.sent.push({ type: message.type, key: message.key, time: message.time, outputLatency: message.outputLatency,
        depth: message.depth, tuning: message.tuning });
    }
    return post.call(this, message, ...rest);
  };
  // And the engine's practice messages to the page, in window.received.
  const KEPT = new Set(['scoreStarted', 'awaited', 'timing', 'takeEnded']);
  const onmessage = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage');
  window.received = [];
  Object.defineProperty(MessagePort.prototype, 'onmessage', {
    configurable: true,
    get() { return onmessage.get.call(this); },
    set(handler) {
      onmessage.set.call(this, handler && ((event) => {
        if (KEPT.has(event.data?.type)) window.received.push(event.data);
        handler(event);
      }));
    },
  });
}

export const DESKTOP = { width: 1280, height: 640 };

// The page at url (the site's own by default), loaded with every recording in (unless loaded is
// false), with its recorder; prepare(page) runs before it loads. In the browser's own profile
// the service worker of an earlier visit answers; in a `fresh` one, the network.
export async function readyPage(site, { viewport = DESKTOP, touch = false, url = site.server.url, loaded = true, prepare, fresh = false } = {}) {
  const page = await openPage(fresh ? await site.browser.createBrowserContext() : site.browser);
  if (fresh) page.on('close', () => page.browserContext().close().catch(() => {}));
  await page.setViewport({ ...viewport, hasTouch: touch || viewport.hasTouch });
  await page.evaluateOnNewDocument(installRecorder, RECORDER_FRAMES);
  await prepare?.(page);
  await page.goto(url);
  if (loaded) {
    await page.waitForFunction(() => document.body.dataset.loaded === 'true' || document.body.dataset.state === 'error', { timeout: 15000 });
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready', await page.$eval('#status', (e) => e.textContent));
  }
  return page;
}

// The last RECORDER_FRAMES frames that reached the speakers, and the context's rate.
export const recording = (page) => page.evaluate(() => {
  const recorder = window.recorders[0];
  const values = new Float32Array(recorder.fftSize);
  recorder.getFloatTimeDomainData(values);
  return { values: Array.from(values), rate: recorder.context.sampleRate, state: recorder.context.state };
});

// The keys of the note-ons the page has sent its engine, in order.
export const notesSent = (page) => page.evaluate(() => window.sent.filter((m) => m.type === 'noteOn').map((m) => m.key));

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A point on the key, depth from its back (0) to its front edge (1).
export async function keyCentre(page, note, depth = 0.8) {
  const box = await (await page.$(`[data-note="${note}"]`)).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height * depth };
}

// A MIDI keyboard as the browser hands it to the page: one input, whose messages the test sends.
export function installMidiKeyboard() {
  const input = { name: 'Test keyboard', onmidimessage: null };
  window.midiKeyboard = input;
  navigator.requestMIDIAccess = async () => ({ inputs: new Map([['keyboard', input]]), onstatechange: null });
}
