// The page's side of the piano: the audio context, the engine's AudioWorklet node and a volume
// stage after it. Every event goes to the worklet stamped with the context's current time.
const SITE = new URL('../', import.meta.url);
export const RATE = 44100;
// Frames between an event's context time and the frame it sounds at: covers the time the page's
// message takes to reach the audio thread, so that every event keeps its place in time.
export const EVENT_DELAY = 384;

let compiled = null;
// The engine's WebAssembly module, fetched and compiled once per page.
export function compileEngine() {
  compiled ??= fetch(new URL('halcyra_web.wasm', SITE))
    .then((response) => {
      if (!response.ok) throw new Error(`halcyra_web.wasm: HTTP ${response.status}`);
      return response.arrayBuffer();
    })
    .then((bytes) => WebAssembly.compile(bytes));
  return compiled;
}

export class PianoEngine {
  // A piano on the context (an AudioContext or an OfflineAudioContext at 44,100 Hz), sounding
  // into destination (the context's own by default). score: a MIDI file to play from the first
  // frame on.
  static async create(context, { destination = context.destination, score = null, eventDelay = EVENT_DELAY } = {}) {
    if (context.sampleRate !== RATE) throw new Error(`The piano plays at ${RATE} Hz, not ${context.sampleRate} Hz.`);
    const [module] = await Promise.all([compileEngine(), context.audioWorklet.addModule(new URL('js/worklet.js', SITE))]);
    const node = new AudioWorkletNode(context, 'halcyra-piano', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { module, eventDelay, score },
    });
    const engine = new PianoEngine(context, node, destination);
    await engine.ready;
    return engine;
  }

  constructor(context, node, destination) {
    this.context = context;
    this.node = node;
    this.volume = new GainNode(context, { gain: 1 });
    node.connect(this.volume).connect(destination);
    this.listeners = new Map();
    this.ready = new Promise((resolve, reject) => {
      this.on('ready', resolve);
      this.on('failed', ({ message }) => reject(new Error(message)));
      node.onprocessorerror = () => reject(new Error('The piano\'s audio processor failed.'));
    });
    node.port.onmessage = (event) => this.emit(event.data.type, event.data);
    this.on('log', ({ text }) => console.warn(`piano engine: ${text}`));
  }

  on(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }

  emit(type, data) {
    for (const listener of this.listeners.get(type) ?? []) listener(data);
  }

  send(message) { this.node.port.postMessage({ time: this.context.currentTime, ...message }); }

  noteOn(key, velocity) { this.send({ type: 'noteOn', key, velocity }); }
  noteOff(key) { this.send({ type: 'noteOff', key }); }
  sustain(down) { this.send({ type: 'sustain', down }); }
  // 0..1, as a gain after the engine.
  setVolume(gain) { this.volume.gain.setTargetAtTime(gain, this.context.currentTime, 0.01); }

  // Plays a Standard MIDI File (an ArrayBuffer); resolves with its length in seconds once the
  // engine's reader has read it, or rejects with the reader's message.
  playScore(bytes) {
    return new Promise((resolve, reject) => {
      const started = (data) => { done(); resolve(data.duration); };
      const failed = (data) => { done(); reject(new Error(data.message)); };
      const done = () => {
        this.off('scoreStarted', started);
        this.off('scoreError', failed);
      };
      this.on('scoreStarted', started);
      this.on('scoreError', failed);
      this.node.port.postMessage({ type: 'playScore', bytes }, [bytes]);
    });
  }

  stopScore() { this.send({ type: 'stopScore' }); }

  off(type, listener) {
    const list = this.listeners.get(type) ?? [];
    const index = list.indexOf(listener);
    if (index >= 0) list.splice(index, 1);
  }

  // Seconds from an event to its sound at the speaker: the context's own latencies.
  outputLatency() { return (this.context.baseLatency ?? 0) + (this.context.outputLatency ?? 0); }
}
