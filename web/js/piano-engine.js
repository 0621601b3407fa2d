// The piano as a web page uses it: the engine's AudioWorklet node on an audio context, a volume
// stage after it, and the instrument's recordings downloaded zone by zone while the keys already
// play. Every event goes to the worklet stamped with the context's time. See the package's
// README section for the API.
import { ScoreReader } from './score-reader.js';

// The engine renders at its context's rate, whatever it is (a phone's 48,000 Hz among them);
// RATE is the rate of offline renders that ask for none.
export const RATE = 44100;
// Frames between an event's context time and the frame it sounds at: covers the time the page's
// message takes to reach the audio thread, so that every event keeps its place in time.
export const EVENT_DELAY = 384;
// The package's folder: its files lie below it unless create() is given another baseUrl.
export const PACKAGE_URL = new URL('../', import.meta.url);
// The built-in instruments by name, as their documents below the package's folder: the grand
// piano of thirty recordings and the dampers' release sounds (FLAC), and the
// eleven-recording piano.
export const INSTRUMENTS = Object.freeze({ grand: 'grand/grand.xml', piano: 'piano/piano.xml' });
export const DEFAULT_INSTRUMENT = 'grand';
// Recordings downloaded at the same time: one, so that each comes in as early as it can, the
// middle ones first (two at once halve the rate of each and delay the first key).
const PARALLEL_DOWNLOADS = 1;
// Values of a decoded recording handed to the worklet at a time (whole frames of one or two
// channels): a copy of 256 kB between two quanta.
const PIECE_VALUES = 65536;
// The key the download order starts from: recordings are fetched nearest to it first.
const MIDDLE_KEY = 62;

const compiled = new Map(); // base URL -> the engine's WebAssembly module, compiled once per page

// The engine's WebAssembly module below the base URL, fetched and compiled once.
export function compileEngine(baseUrl = PACKAGE_URL) {
  const url = new URL('halcyra_web.wasm', baseUrl).href;
  if (!compiled.has(url)) {
    compiled.set(url, fetchOk(url).then((response) => WebAssembly.compileStreaming
      ? WebAssembly.compileStreaming(response)
      : response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes))));
  }
  return compiled.get(url);
}

async function fetchOk(url, options) {
  const response = await fetch(url, options);
  if (!response.ok) throw new Error(`${new URL(url).pathname.split('/').pop()}: HTTP ${response.status}`);
  return response;
}

// Why this browser cannot run the piano, or null when it can.
export function unsupportedReason(context) {
  if (location.protocol === 'file:') {
    return 'The piano cannot run from a file: serve its folder (bash tools/web.sh), then open it at http://localhost or over https.';
  }
  if (!window.isSecureContext) return 'The piano needs a secure page: open it at http://localhost or over https.';
  if (!context.audioWorklet || typeof AudioWorkletNode === 'undefined') {
    return 'This browser has no AudioWorklet, which the piano needs.';
  }
  return null;
}

// The lesson player's controls by their number in the engine (halcyra_web_score_control).
// Why a score did not start: another, or stopScore, came first.
const SCORE_OVERTAKEN = 'Another score or a stop came before this score started.';
const DISPOSED = 'The piano has been disposed of.';

// How the keys can be tuned (setTuning): equal temperament, or octaves stretched as a tuner
// stretches a piano's (about 30 cents flat at A0, 30 sharp at C8, A4 unchanged).
export const TUNINGS = Object.freeze(['equal', 'stretched']);

const SCORE_CONTROL = Object.freeze({
  play: 0, pause: 1, tempo: 2, seekBar: 3, loopBars: 4, clearLoop: 5, handMuted: 6, metronome: 7, countIn: 8,
});

export class PianoEngine {
  // A piano on the context (an AudioContext, or an OfflineAudioContext, at its own rate), sounding
  // into destination (the context's own by default). Options:
  //   baseUrl     where the package's files lie (halcyra_web.wasm, halcyra_web.js, js/, the
  //               instrument); the folder above this module by default
  //   instrument  a built-in instrument by name ('grand', the default, or 'piano'; see
  //               INSTRUMENTS), or the path of an instrument's document relative to baseUrl, its
  //               recordings beside it (WAV, FLAC or Ogg Vorbis files)
  //   complete    resolve only once every recording has arrived (for offline renders)
  //   onProgress  called as recordings arrive, as the 'progress' event
  //   score       a Standard MIDI File (ArrayBuffer) to play from the first frame on
  //   practice    the lesson player's settings for it (see playScore)
  //   eventDelay  frames from an event's time to its sound
  //   tuning      'equal' (the default) or 'stretched' (see setTuning)
  // Resolves once the engine runs; keys sound as their recordings arrive ('progress' events),
  // all of them once `loaded` has resolved.
  static async create(context, {
    baseUrl = PACKAGE_URL, instrument = DEFAULT_INSTRUMENT, complete = false, onProgress = null,
    destination = context.destination, score = null, practice = {}, eventDelay = EVENT_DELAY, tuning = 'equal',
  } = {}) {
    const reason = unsupportedReason(context);
    if (reason) throw new Error(reason);
    checkTuning(tuning);
    const base = new URL(baseUrl, location.href);
    const documentUrl = new URL(Object.hasOwn(INSTRUMENTS, instrument) ? INSTRUMENTS[instrument] : instrument, base);
    // The decoding worker starts beside the engine, so that it is ready for the first recording;
    // it plays the engine once before the worklet starts (see decoder.js).
    const decoder = new RecordingDecoder(compileEngine(base), base);
    const documentText = fetchOk(documentUrl).then((response) => response.text());
    // The recording the downloads start with comes in beside the module and is decoded while the
    // engine starts.
    const early = documentText.then(firstRecording).then((name) => name && {
      name, recording: fetchRecording(new URL(name, documentUrl), decoder),
    });
    early.then((first) => first?.recording).catch(() => {}); // its failure is the downloads' to report
    let engine;
    try {
      const [module, document, first] = await Promise.all([
        compileEngine(base),
        documentText,
        early,
        context.audioWorklet.addModule(new URL('js/worklet.js', base)),
        documentText.then((text) => decoder.warmUp(text, context.sampleRate)),
      ]);
      const node = new AudioWorkletNode(context, 'halcyra-piano', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { module, document, eventDelay },
      });
      engine = new PianoEngine(context, node, destination, { documentUrl, module, baseUrl: base, decoder, first });
      if (onProgress) engine.on('progress', onProgress);
      await engine.started;
      if (tuning !== 'equal') engine.setTuning(tuning);
    } catch (error) {
      decoder.close();
      throw error;
    }
    if (complete) await engine.loaded;
    if (score) await engine.playScore(score, practice);
    return engine;
  }

  // The engine's module and baseUrl serve the reader of scores on this thread; the decoder,
  // the recordings.
  constructor(context, node, destination, { documentUrl, module, baseUrl, decoder, first = null }) {
    this.context = context;
    this.first = first; // { name, recording }: a recording already on its way, or null
    this.queue = []; // the recordings still to download, in order
    this.node = node;
    this.documentUrl = documentUrl;
    this.module = module;
    this.baseUrl = baseUrl;
    this.decoder = decoder;
    this.scoreRequests = 0;
    this.pendingScore = null; // { id, resolve, reject }: the score asked for last, until it starts
    this.volume = new GainNode(context, { gain: 1 });
    node.connect(this.volume).connect(destination);
    this.listeners = new Map();
    this.readyKeys = new Set();
    this.recordings = [];
    this.downloads = new AbortController();
    this.started = new Promise((resolve, reject) => {
      this.on('started', ({ recordings }) => {
        this.recordings = recordings.map((recording) => ({ ...recording, arrived: false }));
        resolve();
      });
      this.on('failed', ({ message }) => reject(new Error(message)));
      node.onprocessorerror = () => reject(new Error('The piano\'s audio processor failed.'));
    });
    this.loaded = this.started.then(() => this.download());
    this.loaded.catch(() => {}); // reported as 'error' events; awaited by whoever wants it
    node.port.onmessage = (event) => this.emit(event.data.type, event.data);
    this.on('recordingAdded', ({ name, keys }) => {
      this.readyKeys = new Set(keys);
      const recording = this.recordings.find((r) => r.name === name);
      if (recording) recording.arrived = true;
      this.emit('progress', this.progress());
    });
    this.on('log', ({ text }) => console.warn(`piano engine: ${text}`));
    // The worklet answers the score it was given last: started, or refused.
    const answered = (id) => {
      const request = this.pendingScore?.id === id ? this.pendingScore : null;
      if (request) this.pendingScore = null;
      return request;
    };
    this.on('scoreStarted', ({ id, duration }) => answered(id)?.resolve(duration));
    this.on('scoreError', ({ id, message }) => answered(id)?.reject(new Error(message)));
  }

  // The recordings, nearest to the middle of the keyboard first and the dampers' release sounds
  // after every key's own (the one already on its way before them), PARALLEL_DOWNLOADS at a time;
  // a compressed one is decoded by the decoding worker on its way. Resolves once every one has
  // arrived in the engine.
  async download() {
    const order = [...this.recordings].sort((a, b) => a.release - b.release || distance(a) - distance(b));
    const first = order.findIndex((r) => r.name === this.first?.name);
    if (first > 0) order.unshift(...order.splice(first, 1));
    const arrivals = new Map(order.map((r) => [r.name, this.arrival(r.name)]));
    this.queue = order;
    const next = async () => {
      for (let recording = this.queue.shift(); recording; recording = this.queue.shift()) {
        const { bytes, sound } = await (recording.name === this.first?.name ? this.first.recording
          : fetchRecording(new URL(recording.name, this.documentUrl), this.decoder, { signal: this.downloads.signal }));
        if (this.disposed) return;
        if (sound) {
          await Promise.all([this.handOver(recording.name, sound), arrivals.get(recording.name)]);
        } else { // a WAV file, which the engine reads as fast as it copies it
          this.node.port.postMessage({ type: 'addRecording', name: recording.name, bytes }, [bytes]);
          await arrivals.get(recording.name);
        }
      }
    };
    this.emit('progress', this.progress());
    try {
      await Promise.all(Array.from({ length: PARALLEL_DOWNLOADS }, next));
    } catch (error) {
      if (!this.disposed) this.emit('error', { message: `The piano's recordings: ${error.message}` });
      throw error;
    } finally {
      this.decoder.close();
    }
  }

  // A decoded recording handed to the worklet's engine a piece at a time, each once the worklet
  // has taken the one before, so that the audio thread never spends more than one piece's copy
  // between two quanta.
  async handOver(name, { rate, channels, values }) {
    const floats = new Float32Array(values);
    const taken = (message, transfer) => new Promise((resolve, reject) => {
      const done = () => { this.off('recordingTaken', ok); this.off('recordingFailed', failed); };
      const ok = (data) => { if (data.name === name) { done(); resolve(); } };
      const failed = (data) => { if (data.name === name) { done(); reject(new Error(`${name}: ${data.message}`)); } };
      this.on('recordingTaken', ok);
      this.on('recordingFailed', failed);
      this.node.port.postMessage({ name, ...message }, transfer);
    });
    await taken({ type: 'beginRecording', rate, channels, frames: floats.length / channels });
    for (let at = 0; at < floats.length; at += PIECE_VALUES) {
      if (this.disposed) return;
      const piece = floats.slice(at, at + PIECE_VALUES).buffer;
      await taken({ type: 'recordingValues', values: piece }, [piece]);
    }
    this.node.port.postMessage({ type: 'finishRecording', name });
  }

  // Resolves when the engine has taken the recording, rejects with its reason.
  arrival(name) {
    return new Promise((resolve, reject) => {
      const added = (data) => { if (data.name === name) { done(); resolve(); } };
      const failed = (data) => { if (data.name === name) { done(); reject(new Error(`${name}: ${data.message}`)); } };
      const done = () => { this.off('recordingAdded', added); this.off('recordingFailed', failed); };
      this.on('recordingAdded', added);
      this.on('recordingFailed', failed);
    });
  }

  // { arrived, total, keys }: recordings in the engine (the release sounds among them), how many
  // there are, and the keys that sound (MIDI numbers).
  progress() {
    return { arrived: this.recordings.filter((r) => r.arrived).length, total: this.recordings.length, keys: [...this.readyKeys] };
  }

  // Whether the key sounds: its recordings have arrived.
  isKeyReady(key) { return this.readyKeys.has(key); }

  on(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
    return this;
  }

  off(type, listener) {
    const list = this.listeners.get(type) ?? [];
    const index = list.indexOf(listener);
    if (index >= 0) list.splice(index, 1);
    return this;
  }

  // A listener that throws is reported as the page's error; the others still hear the event.
  emit(type, data) {
    for (const listener of [...(this.listeners.get(type) ?? [])]) {
      try {
        listener(data);
      } catch (error) {
        reportError(error);
      }
    }
  }

  // Events keep the order they are sent in: one stamped earlier than the one before it (a
  // pointer's past time) lands with it, so a key never comes up before the pedal that went down
  // first, nor before its own key-down.
  send(message, time = this.context.currentTime) {
    if (this.disposed) throw new Error(DISPOSED);
    this.lastTime = Math.max(time, this.lastTime ?? 0);
    this.node.port.postMessage({ time: this.lastTime, ...message });
  }

  // Key down (a MIDI key, velocity 1..127), at the context time given or now. A key whose
  // recording has not arrived sounds nothing and raises 'keyNotReady'; its recordings are the
  // next to download.
  noteOn(key, velocity, time) {
    if (!this.isKeyReady(key)) {
      this.emit('keyNotReady', { key });
      const serves = (r) => !r.release && r.lowest <= key && key <= r.highest;
      this.queue = [...this.queue.filter(serves), ...this.queue.filter((r) => !serves(r))];
    }
    this.send({ type: 'noteOn', key, velocity }, time);
  }
  noteOff(key, time) { this.send({ type: 'noteOff', key }, time); }
  // The sustain pedal down (true) or up.
  pedal(down, time) { this.sustain(Boolean(down), time); }
  // The sustain pedal at a depth from 0 (up) to 1 (down), or true / false: in between, the grand
  // piano's dampers touch the strings partly (half pedal), as a MIDI pedal's controller 64 value
  // over 127 sets them. A depth outside 0..1 throws.
  sustain(depth, time) {
    const value = typeof depth === 'boolean' ? Number(depth) : depth;
    if (!(typeof value === 'number' && value >= 0 && value <= 1)) throw new RangeError(`A pedal's depth is 0 to 1, not ${depth}.`);
    this.send({ type: 'sustain', depth: value }, time);
  }
  // How the keys are tuned from now on: 'equal' (equal temperament, the default) or 'stretched'
  // (TUNINGS); another name throws. Notes already sounding keep their tuning.
  setTuning(tuning) {
    checkTuning(tuning);
    this.tuning = tuning;
    this.send({ type: 'setTuning', tuning });
  }
  // 0..1, as a gain after the engine.
  setVolume(gain) { this.volume.gain.setTargetAtTime(gain, this.context.currentTime, 0.01); }

  // Plays a Standard MIDI File (an ArrayBuffer) under the keys, in place of any score playing;
  // resolves with the piece's length in score seconds (to its last note's end) once the engine
  // plays it, or rejects with the reader's message (what played goes on then), or when another
  // score or stopScore comes before it has started. 'scoreEnded' follows at its end.
  // The file is read here, on the page's thread; the audio thread takes its notes and makes the
  // renderings of its keys a few a quantum, and starts it a few quanta later.
  // practice: the lesson player's settings from its first frame, as `halcyra render` takes them:
  // { tempo: 0.7, loop: [5, 8] (bars, both included; it starts at the first), mute: ['left'],
  // metronome: true, countIn: 1 (bars, before each pass too) }.
  async playScore(bytes, practice = {}) {
    if (this.disposed) throw new Error(DISPOSED);
    this.overtakeScore(SCORE_OVERTAKEN);
    const request = { id: ++this.scoreRequests };
    this.pendingScore = request;
    let score = null;
    try {
      score = (await this.scoreReader()).read(bytes);
    } finally {
      if (!score && this.pendingScore === request) this.pendingScore = null;
    }
    if (this.pendingScore !== request) throw new Error(this.disposed ? DISPOSED : SCORE_OVERTAKEN);
    return new Promise((resolve, reject) => {
      Object.assign(request, { resolve, reject });
      if (this.practice) this.setPractice(this.practice); // the output latency as it is now
      const whole = typeof OfflineAudioContext !== 'undefined' && this.context instanceof OfflineAudioContext;
      this.node.port.postMessage({ type: 'playScore', id: request.id, score: score.buffer, practice, whole }, [score.buffer]);
    });
  }

  // The reader of scores on this thread, made on first use.
  scoreReader() {
    this.readingScores ??= ScoreReader.create(this.module, this.baseUrl).catch((error) => {
      this.readingScores = null; // the next score tries again
      throw error;
    });
    return this.readingScores;
  }

  // A score asked for that has not started gives way (rejects with the reason).
  overtakeScore(reason) {
    const request = this.pendingScore;
    this.pendingScore = null;
    request?.reject?.(new Error(reason));
  }

  // Stops the score playing; one asked for that has not started does not start.
  stopScore() {
    this.send({ type: 'stopScore' });
    this.overtakeScore(SCORE_OVERTAKEN);
  }

  // Practising with the pianist, for the score playing and the ones after it:
  //   hand      'right', 'left', 'both' or 'off': the hand(s) the pianist plays (mute them in the
  //             score with setHandMuted to play them alone)
  //   wait      the score stops at each next chord of that hand until its keys are held, and
  //             goes on from the frame the last of them lands at ('awaited' events tell the keys)
  //   hint      while waiting, the awaited notes sound quietly after this many seconds (0: never)
  //   windowMs  a key's largest offset from its note (200 ms unless given)
  // Every key is judged against the hand's notes (a chord wait mode held is due where it stopped):
  // 'timing' events, then 'takeEnded' when the score ends or stops. A take under way ends when
  // the settings change. Keys count from every source (noteOn), on the frame the worklet lands
  // them at; see the README for what the offsets correct for.
  setPractice({ hand = 'off', wait = false, hint = 0, windowMs = 0 } = {}) {
    this.practice = { hand, wait, hint, windowMs };
    this.send({ type: 'setPractice', ...this.practice, outputLatency: this.outputLatency() });
  }

  // The lesson player, for the score playing: each acts from the engine's next quantum; a request
  // the engine refuses (a tempo of 0, a loop past the piece) raises 'error' with its reason and
  // changes nothing. Where the score stands comes with every 'stats' event as `score` (bar, beat,
  // quartersPerMinute, tempo, playing, countingIn, looping, loopStart, loopEnd in score seconds,
  // metronome); 'scoreKeys' ({ down, up }: MIDI keys) tells the score's keys as they sound.
  // A tempo change is stepped, at the next quantum.
  setTempo(factor) { this.scoreControl(SCORE_CONTROL.tempo, factor); }   // 0.1 to 4 of the score's tempo
  seekBar(bar, beat = 1) { this.scoreControl(SCORE_CONTROL.seekBar, bar, beat); }
  setLoop(firstBar, lastBar) { this.scoreControl(SCORE_CONTROL.loopBars, firstBar, lastBar); } // both included
  clearLoop() { this.scoreControl(SCORE_CONTROL.clearLoop); }
  setHandMuted(hand, muted) { this.scoreControl(SCORE_CONTROL.handMuted, hand === 'left' ? 1 : 0, muted ? 1 : 0); }
  setMetronome(on) { this.scoreControl(SCORE_CONTROL.metronome, on ? 1 : 0); }
  setCountIn(bars, everyPass = false) { this.scoreControl(SCORE_CONTROL.countIn, bars, everyPass ? 1 : 0); }
  pauseScore() { this.scoreControl(SCORE_CONTROL.pause); }
  resumeScore() { this.scoreControl(SCORE_CONTROL.play); }
  scoreControl(control, a = 0, b = 0) { this.send({ type: 'scoreControl', control, a, b }); }

  // Seconds from an event to its sound at the speaker: the context's own latencies.
  outputLatency() { return (this.context.baseLatency ?? 0) + (this.context.outputLatency ?? 0); }

  // Stops the downloads and the sound, and lets go of the node; the context stays the caller's.
  dispose() {
    if (this.disposed) return;
    this.disposed = true;
    this.overtakeScore(DISPOSED);
    this.downloads.abort();
    this.decoder.close();
    this.node.port.postMessage({ type: 'dispose' });
    this.node.port.onmessage = null;
    this.node.disconnect();
    this.volume.disconnect();
    this.listeners.clear();
  }
}

// Compressed recordings (FLAC, Ogg) decoded by the decoding worker (decoder.js), which runs the
// engine's module off the page's and the audio thread. The worker loads its scripts at once and
// takes the module once compiled.
class RecordingDecoder {
  constructor(compiling, baseUrl) {
    this.waiting = new Map(); // id -> { resolve, reject }
    this.count = 0;
    this.worker = new Worker(new URL('js/decoder.js', baseUrl), { type: 'module' });
    this.warmed = null; // resolved once the worker has played the engine (or has stopped)
    this.worker.onmessage = ({ data }) => {
      if (data.warmed) {
        this.warmed?.resolve();
        return;
      }
      const waiting = this.waiting.get(data.id);
      if (!waiting) return; // failed already, with the worker
      this.waiting.delete(data.id);
      const { resolve, reject } = waiting;
      if (data.error) reject(new Error(data.error));
      else resolve(data);
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.fail(new Error(`the decoding worker failed${event.message ? `: ${event.message}` : ''}`));
    };
    // The worker takes the module before any recording.
    this.moduleSent = compiling.then((module) => this.worker?.postMessage({ module }), () => this.close());
  }

  // Resolves once the worker has played an engine of the document at the context's rate, so that
  // the worklet's engine finds its code compiled; at once when the worker has stopped. The worker
  // plays the module it has been sent, so the request follows the module.
  async warmUp(document, rate) {
    await this.moduleSent;
    if (!this.worker) return;
    let resolve;
    const warmed = new Promise((done) => { resolve = done; });
    this.warmed = { resolve };
    this.worker.postMessage({ warmUp: { document, rate } });
    return warmed;
  }

  // Resolves with { rate, channels, values } (interleaved floats, an ArrayBuffer) of a compressed
  // recording's bytes (an ArrayBuffer, handed over then), or null for any other file.
  async decode(bytes) {
    const head = String.fromCharCode(...new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength)));
    if (head !== 'fLaC' && head !== 'OggS') return null;
    await this.moduleSent;
    if (!this.worker) throw new Error('the decoding worker has stopped');
    const id = ++this.count;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.worker.postMessage({ id, bytes }, [bytes]);
    });
  }

  fail(error) {
    for (const { reject } of this.waiting.values()) reject(error);
    this.waiting.clear();
    this.warmed?.resolve(); // the worklet compiles what it needs itself then
  }

  // The worker goes once every recording is in (or the piano is disposed of).
  close() {
    this.worker?.terminate();
    this.worker = null;
    this.fail(new Error('the decoding worker has stopped'));
  }
}

function checkTuning(tuning) {
  if (!TUNINGS.includes(tuning)) throw new RangeError(`A tuning is ${TUNINGS.map((t) => `'${t}'`).join(' or ')}, not ${tuning}.`);
}

// A recording's bytes and, for a compressed one, its frames decoded (sound; null for a WAV file,
// whose bytes the engine reads).
async function fetchRecording(url, decoder, options) {
  const bytes = await (await fetchOk(url, options)).arrayBuffer();
  return { bytes, sound: await decoder.decode(bytes) };
}

// The recording the downloads start with, read from the instrument's document before the engine
// has listed its recordings: the first zone's of those nearest to the middle of the keyboard, or
// null when no zone names its keys as this reads them (MIDI numbers, or names such as F#1 or Db4).
function firstRecording(documentText) {
  const zones = new DOMParser().parseFromString(documentText, 'application/xml').getElementsByTagName('zone');
  let nearest = null;
  for (const zone of zones) {
    const text = (name) => zone.getElementsByTagName(name)[0]?.textContent.trim();
    const [name, lowest, highest] = [text('uri'), midiKey(text('lowPitch')), midiKey(text('highPitch'))];
    if (!name || lowest === null || highest === null) continue;
    const far = distance({ lowest, highest });
    if (!nearest || far < nearest.far) nearest = { name, far };
  }
  return nearest?.name ?? null;
}

const PITCH_CLASSES = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

// A pitch's MIDI key (C4 is 60), or null.
function midiKey(text = '') {
  if (/^\d+$/.test(text)) return Number(text);
  const [, letter, accidental, octave] = /^([A-G])([#b]?)(-?\d+)$/.exec(text) ?? [];
  if (!letter) return null;
  return 12 * (Number(octave) + 1) + PITCH_CLASSES[letter] + ({ '#': 1, b: -1 }[accidental] ?? 0);
}

// How far a recording's keys lie from the middle of the keyboard.
function distance({ lowest, highest }) {
  if (MIDDLE_KEY < lowest) return lowest - MIDDLE_KEY;
  if (MIDDLE_KEY > highest) return MIDDLE_KEY - highest;
  return 0;
}
