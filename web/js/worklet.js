// The piano's AudioWorklet processor. The engine, compiled to WebAssembly by the page, is
// instantiated here, on the audio thread, and renders every quantum: the keys and the pedal
// played live (each event stamped by the page with the context's time and placed a fixed delay
// later on the engine's frame clock) over a score when one plays.
import createHalcyraModule from '../halcyra_web.js';

// Chromium's worklet scope has no performance clock; the C++ runtime's steady clock and the
// render timing then read the wall clock, in whole milliseconds.
const clock = globalThis.performance ?? { now: () => Date.now() };
globalThis.performance = clock;
const now = () => clock.now();
// Seconds of audio between two reports of the render load to the page.
const REPORT_SECONDS = 0.5;

class HalcyraPianoProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    try {
      this.start(options.processorOptions);
    } catch (error) {
      this.port.postMessage({ type: 'failed', message: String(error?.message ?? error) });
      throw error;
    }
  }

  start({ module, eventDelay, maxFrames = 128, score = null }) {
    this.wasm = {
      locateFile: (name) => name,
      instantiateWasm: (imports, receive) => {
        const instance = new WebAssembly.Instance(module, imports);
        receive(instance, module);
        return instance.exports;
      },
      print: (text) => this.port.postMessage({ type: 'log', text }),
      printErr: (text) => this.port.postMessage({ type: 'log', text }),
    };
    createHalcyraModule(this.wasm);
    const m = this.wasm;
    this.engine = m._halcyra_web_create(maxFrames, currentTime);
    if (!this.engine) throw new Error(`The piano could not be built: ${this.lastError()}`);
    if (eventDelay !== undefined) this.check(m._halcyra_web_set_event_delay(this.engine, eventDelay));
    this.left = m._halcyra_web_channel(this.engine, 0) >> 2;
    this.right = m._halcyra_web_channel(this.engine, 1) >> 2;
    this.scorePlaying = false;
    this.busy = 0;
    this.rendered = 0;
    this.port.onmessage = (event) => this.receive(event.data);
    if (score) this.playScore(score);
    this.port.postMessage({ type: 'ready' });
  }

  lastError() { return this.wasm.UTF8ToString(this.wasm._halcyra_web_last_error()); }

  check(status) {
    if (status < 0) this.port.postMessage({ type: 'error', message: this.lastError() });
    return status;
  }

  receive(message) {
    const m = this.wasm;
    switch (message.type) {
      case 'noteOn': this.check(m._halcyra_web_note_on(this.engine, message.key, message.velocity, message.time)); break;
      case 'noteOff': this.check(m._halcyra_web_note_off(this.engine, message.key, message.time)); break;
      case 'sustain': this.check(m._halcyra_web_sustain(this.engine, message.down ? 1 : 0, message.time)); break;
      case 'playScore': this.playScore(message.bytes); break;
      case 'stopScore': this.check(m._halcyra_web_stop_score(this.engine)); break;
    }
  }

  // Reads the MIDI file with the engine's reader and plays it from the next quantum on.
  playScore(buffer) {
    const m = this.wasm;
    const bytes = new Uint8Array(buffer);
    const address = m._malloc(Math.max(1, bytes.length));
    m.HEAPU8.set(bytes, address);
    const duration = m._halcyra_web_play_score(this.engine, address, bytes.length);
    m._free(address);
    if (duration < 0) {
      this.port.postMessage({ type: 'scoreError', message: this.lastError() });
      return;
    }
    this.scorePlaying = true;
    this.port.postMessage({ type: 'scoreStarted', duration });
  }

  process(inputs, outputs) {
    const m = this.wasm;
    const output = outputs[0];
    const frames = output[0].length;
    const started = now();
    if (this.check(m._halcyra_web_render(this.engine, frames)) < 0) return true;
    const heap = m.HEAPF32; // a new view whenever the engine's memory has grown
    output[0].set(heap.subarray(this.left, this.left + frames));
    if (output[1]) output[1].set(heap.subarray(this.right, this.right + frames));
    this.busy += now() - started;
    this.rendered += frames;
    if (this.scorePlaying && !m._halcyra_web_score_playing(this.engine)) {
      this.scorePlaying = false;
      this.port.postMessage({ type: 'scoreEnded' });
    }
    if (this.rendered >= REPORT_SECONDS * sampleRate) this.report();
    return true;
  }

  // The share of real time the renders took since the last report, and what sounds.
  report() {
    const m = this.wasm;
    const audioMs = (this.rendered / sampleRate) * 1000;
    this.port.postMessage({
      type: 'stats',
      share: this.busy / audioMs,
      voices: m._halcyra_web_voices(this.engine),
      scorePosition: m._halcyra_web_score_position(this.engine),
    });
    this.busy = 0;
    this.rendered = 0;
  }
}

registerProcessor('halcyra-piano', HalcyraPianoProcessor);
