// The budgets of the web piano, measured in this browser: the compressed download, the time
// from loading the page to its first playable key, and the audio thread's share of real time
// for 64 sustained voices. Results appear in the table and in window.benchResults.
// bench.html?first-key measures the first playable key alone (budgets.js does so again under
// network and CPU throttling); bench.html?voices-only the voice load alone.
import { DEFAULT_INSTRUMENT, INSTRUMENTS, PianoEngine, RATE } from './piano-engine.js';
import { sustainedChord } from './bench-score.js';

const CODE = ['halcyra_web.wasm', 'halcyra_web.js', 'js/worklet.js', 'js/piano-engine.js', 'js/decoder.js'];
const VOICES = 64;
const RENDER_SECONDS = 10;

async function gzipSize(url) {
  const response = await fetch(url, { cache: 'no-store' });
  const compressed = response.body.pipeThrough(new CompressionStream('gzip'));
  return (await new Response(compressed).arrayBuffer()).byteLength;
}

// The engine's code, the default instrument's document and every recording it names.
async function download() {
  const folder = INSTRUMENTS[DEFAULT_INSTRUMENT].replace(/[^/]*$/, '');
  const instrument = (await (await fetch('offline.json')).json()).files
    .filter((file) => file.startsWith(folder) && /\.(xml|wav|flac|ogg)$/.test(file));
  let total = 0;
  for (const file of [...CODE, ...instrument]) total += await gzipSize(file);
  return total;
}

// Milliseconds from the start of the page's navigation to its first playable key.
function firstPlayableKey() {
  return new Promise((resolve, reject) => {
    const frame = document.createElement('iframe');
    frame.style.cssText = 'width: 1200px; height: 500px; border: 0';
    frame.src = `index.html?${Date.now()}`;
    const poll = setInterval(() => {
      const ready = frame.contentWindow?.performance.getEntriesByName('piano-ready')[0];
      if (ready) {
        clearInterval(poll);
        resolve(ready.startTime);
      } else if (frame.contentDocument?.body?.dataset.state === 'error') {
        clearInterval(poll);
        reject(new Error(frame.contentDocument.getElementById('status').textContent));
      }
    }, 5);
    document.body.append(frame);
  });
}

// Render time over audio time for the sustained chord, offline through the worklet.
async function voiceLoad() {
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: RENDER_SECONDS * RATE, sampleRate: RATE });
  const score = sustainedChord({ voices: VOICES, seconds: RENDER_SECONDS + 2 });
  await PianoEngine.create(context, { score: score.buffer, complete: true });
  const started = performance.now();
  await context.startRendering();
  return (performance.now() - started) / (RENDER_SECONDS * 1000);
}

const results = {};
const table = document.getElementById('results');
const show = (what, text, budget) => {
  const row = table.insertRow();
  for (const cell of [what, text, budget]) row.insertCell().textContent = cell;
};

async function measure({ voicesOnly, firstKeyOnly }) {
  if (!voicesOnly && !firstKeyOnly) {
    results.downloadBytes = await download();
    show('download (gzip): wasm, glue, worklet, the instrument and its recordings', `${(results.downloadBytes / 1e6).toFixed(2)} MB`, 'under 8 MB');
  }
  if (!voicesOnly) {
    results.firstKeyMs = await firstPlayableKey();
    show('page load to the first playable key', `${results.firstKeyMs.toFixed(0)} ms`, 'under 1000 ms');
  }
  if (!firstKeyOnly) {
    results.voiceShare = await voiceLoad();
    show(`${VOICES} sustained voices: render time / real time`, `${(results.voiceShare * 100).toFixed(1)} %`, 'under 25 %');
  }
}

try {
  const query = new URLSearchParams(location.search);
  await measure({ voicesOnly: query.has('voices-only'), firstKeyOnly: query.has('first-key') });
  document.getElementById('state').textContent = 'Done.';
} catch (error) {
  results.error = error.message;
  document.getElementById('state').textContent = `Failed: ${error.message}`;
}
window.benchResults = results;
