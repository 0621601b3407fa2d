// The page's decoding worker (js/decoder.js, the engine's module off the audio thread): a FLAC or
// Ogg Vorbis recording comes out as its frames, and a file it does not decode is refused with the
// reason, the worker going on with the next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launch, openPage, serve } from './browser.js';
import { decibels, readWav, rms } from './audio.js';

// A stereo tone by sox, 440 Hz left and 660 Hz right, 0.25 s at 48 kHz in 16 bits: the WAV file's
// values, and the same encoded as FLAC and as Ogg Vorbis.
function tones() {
  const folder = mkdtempSync(path.join(tmpdir(), 'halcyra-decoder-'));
  try {
    const wav = path.join(folder, 'tone.wav');
    execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', wav, 'synth', '0.25', 'sine', '440', 'sine', '660', 'vol', '0.5']);
    const files = { original: readWav(readFileSync(wav)) };
    for (const type of ['flac', 'ogg']) {
      execFileSync('sox', [wav, path.join(folder, `tone.${type}`)]);
      files[type] = readFileSync(path.join(folder, `tone.${type}`));
    }
    return files;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The first page of an Ogg stream holding one packet. Ogg's CRC-32 (polynomial 0x04c11db7, most
// significant bit first) runs over the page with its checksum field zero.
function oggFirstPage(packet) {
  const page = new Uint8Array(28 + packet.length);
  const view = new DataView(page.buffer);
  page.set(Buffer.from('OggS'));
  page[5] = 2; // the stream's first page
  view.setUint32(14, 1, true); // its serial number
  page[26] = 1; // one segment
  page[27] = packet.length;
  page.set(packet, 28);
  let crc = 0;
  for (const byte of page) {
    crc ^= byte << 24;
    for (let bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
  }
  view.setUint32(22, crc >>> 0, true);
  return page;
}

// An Ogg Opus stream's head: version 1, two channels, 312 frames of pre-skip, 48 kHz, no gain,
// channel mapping 0.
const OPUS_HEAD = [...Buffer.from('OpusHead'), 1, 2, 0x38, 0x01, 0x80, 0xbb, 0, 0, 0, 0, 0];

// Each file through one decoding worker, in order: { rate, channels, values } or { error }.
async function decodeInWorker(files) {
  const server = await serve(undefined, { '/decoding.html': '<!doctype html><link rel="icon" href="data:,">' });
  const browser = await launch();
  try {
    const page = await openPage(browser);
    await page.goto(`${server.url}decoding.html`);
    const results = await page.evaluate(async (named) => {
      const { compileEngine } = await import('./js/piano-engine.js');
      const worker = new Worker('js/decoder.js', { type: 'module' });
      worker.postMessage({ module: await compileEngine() });
      const answered = new Map();
      worker.onmessage = ({ data }) => answered.get(data.id)(data);
      const found = [];
      for (const [id, base64] of named) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)).buffer;
        const answer = await new Promise((resolve) => {
          answered.set(id, resolve);
          worker.postMessage({ id, bytes }, [bytes]);
        });
        found.push(answer.error ? { error: answer.error }
          : { rate: answer.rate, channels: answer.channels, values: Array.from(new Float32Array(answer.values)) });
      }
      worker.terminate();
      return found;
    }, files.map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
    assert.deepEqual(page.problems, []);
    return results;
  } finally {
    await browser.close();
    await server.close();
  }
}

test('the decoding worker decodes FLAC exactly and Ogg Vorbis closely, after refusing an Ogg Opus file', async () => {
  const { original, flac, ogg } = tones();
  const [opus, lossless, lossy] = await decodeInWorker([['opus', oggFirstPage(OPUS_HEAD)], ['flac', flac], ['ogg', ogg]]);

  assert.deepEqual(opus, { error: 'Cannot decode sound: File contains data in an unimplemented format.' });
  for (const decoded of [lossless, lossy]) {
    assert.equal(decoded.rate, 48000);
    assert.equal(decoded.channels, 2);
    assert.equal(decoded.values.length, original.values.length);
  }
  const mismatch = lossless.values.findIndex((value, i) => value !== original.values[i]);
  assert.equal(mismatch, -1, `FLAC value ${mismatch}: ${lossless.values[mismatch]}, not ${original.values[mismatch]}`);
  const error = decibels(rms(lossy.values.map((value, i) => value - original.values[i])) / rms(original.values));
  console.log(`Ogg Vorbis: the decoded tone is ${error.toFixed(1)} dB off the original`);
  assert.ok(error < -30, `Ogg Vorbis decodes ${error.toFixed(1)} dB off the original`);
});
