// The piano's AudioWorklet processor. The engine, compiled to WebAssembly by the page, is
// instantiated here, on the audio thread, and renders every quantum: the keys and the pedal
// played live (each event stamped by the page with the context's time and placed a fixed delay
// later on the engine's frame clock) over a score when one plays. Scores come read (see
// score-reader.js); their notes are taken a few a quantum, so no quantum waits for a long one.
import createHalcyraModule from '../halcyra_web.js';

// Chromium's worklet scope has no performance clock; the C++ runtime's steady clock and the
// render timing then read the wall clock, in whole milliseconds.
const clock = globalThis.performance ?? { now: () => Date.now() };
globalThis.performance = clock;
const now = () => clock.now();
// Seconds of audio between two reports of the render load to the page.
const REPORT_SECONDS = 0.5;
const NOTE_ON = 3, NOTE_OFF = 4; // the score's events (HALCYRA_EVENT_NOTE_ON, _NOTE_OFF)
const HANDS = { right: 0, left: 1, both: 2, off: -1 }; // practice hands (halcyra_web_set_practice)
const JUDGEMENTS = ['played', 'wrong', 'missed'];
const FIGURES = ['notes', 'played', 'missed', 'wrong', 'meanOffsetMs', 'spreadMs', 'within30', 'within60',
  'meanVelocity', 'meanScoreVelocity'];
// Values of a score taken each quantum: 64 notes of 9 values; then the renderings of its keys
// made each quantum before it starts.
const SCORE_VALUES_PER_QUANTUM = 64 * 9;
const KEYS_PREPARED_PER_QUANTUM = 8;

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

  start({ module, document, eventDelay, maxFrames = 128 }) {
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
    this.engine = this.withText(document,
      (address, size) => m._halcyra_web_create_from_document(maxFrames, currentTime, sampleRate, address, size));
    if (!this.engine) throw new Error(`The piano could not be built: ${this.lastError()}`);
    if (eventDelay !== undefined) this.check(m._halcyra_web_set_event_delay(this.engine, eventDelay));
    this.left = m._halcyra_web_channel(this.engine, 0) >> 2;
    this.right = m._halcyra_web_channel(this.engine, 1) >> 2;
    this.scorePlaying = false;
    this.busy = 0;
    this.rendered = 0;
    this.port.onmessage = (event) => this.receive(event.data);
    this.port.postMessage({ type: 'started', recordings: this.recordings() });
  }

  // Calls use(address, size) with the bytes copied into the engine's memory; returns its result.
  withBytes(bytes, use) {
    const m = this.wasm;
    const address = m._malloc(Math.max(1, bytes.length));
    try {
      m.HEAPU8.set(bytes, address);
      return use(address, bytes.length);
    } finally {
      m._free(address);
    }
  }

  // The same for a text, as UTF-8 with a closing 0 (not counted in the size); the worklet's scope
  // has no TextEncoder.
  withText(text, use) {
    const m = this.wasm;
    const size = m.lengthBytesUTF8(text);
    const address = m._malloc(size + 1);
    try {
      m.stringToUTF8(text, address, size + 1);
      return use(address, size);
    } finally {
      m._free(address);
    }
  }

  // The recordings the instrument's document names, with the keys each serves and whether it is
  // a damper's release sound.
  recordings() {
    const m = this.wasm;
    const keys = m._malloc(12);
    const found = [];
    for (let i = 0, count = m._halcyra_web_recording_count(this.engine); i < count; ++i) {
      const name = m._halcyra_web_recording(this.engine, i, keys, keys + 4, keys + 8);
      const [lowest, highest, release] = m.HEAP32.subarray(keys >> 2, (keys >> 2) + 3);
      if (name) found.push({ name: m.UTF8ToString(name), lowest, highest, release: release === 1 });
    }
    m._free(keys);
    return found;
  }

  addRecording(name, buffer) {
    const m = this.wasm;
    const status = this.withText(name, (nameAddress) =>
      this.withBytes(new Uint8Array(buffer), (address, size) => m._halcyra_web_add_recording(this.engine, nameAddress, address, size)));
    if (status < 0) this.port.postMessage({ type: 'recordingFailed', name, message: this.lastError() });
    else this.recordingAdded(name);
  }

  recordingAdded(name) {
    const keys = [];
    for (let key = 0; key < 128; ++key) if (this.wasm._halcyra_web_key_ready(this.engine, key) === 1) keys.push(key);
    this.port.postMessage({ type: 'recordingAdded', name, keys });
  }

  // A decoded recording handed in a piece a message (PianoEngine.handOver): its start, its values
  // (an ArrayBuffer of floats), its finish, each told back as taken or failed.
  takeRecording(message) {
    const m = this.wasm;
    let status;
    if (message.type === 'beginRecording') {
      status = this.withText(message.name, (name) =>
        m._halcyra_web_begin_recording(this.engine, name, message.rate, message.channels, message.frames));
    } else if (message.type === 'recordingValues') {
      status = this.withBytes(new Uint8Array(message.values), (address, size) =>
        m._halcyra_web_add_recording_values(this.engine, address, size / 4));
    } else {
      status = m._halcyra_web_finish_recording(this.engine);
    }
    if (status < 0) this.port.postMessage({ type: 'recordingFailed', name: message.name, message: this.lastError() });
    else if (message.type === 'finishRecording') this.recordingAdded(message.name);
    else this.port.postMessage({ type: 'recordingTaken', name: message.name });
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
      case 'sustain': this.check(m._halcyra_web_sustain(this.engine, message.depth, message.time)); break;
      case 'setTuning': this.check(this.withText(message.tuning, (name) => m._halcyra_web_set_tuning(this.engine, name))); break;
      case 'playScore': this.takeScore(message); break;
      case 'stopScore':
        this.taking = null;
        this.check(m._halcyra_web_stop_score(this.engine));
        this.scorePlaying = false; // stopped: it has not come to its end
        break;
      case 'scoreControl': this.check(m._halcyra_web_score_control(this.engine, message.control, message.a, message.b)); break;
      case 'setPractice': this.setPractice(message); break;
      case 'addRecording': this.addRecording(message.name, message.bytes); break;
      case 'beginRecording': case 'recordingValues': case 'finishRecording': this.takeRecording(message); break;
      case 'dispose': this.dispose(); break;
    }
  }

  // Practising with the pianist: the hand, wait mode, its hint, the timing's window, and the
  // context's output latency the timing corrects for.
  setPractice({ hand = 'off', wait = false, hint = 0, windowMs = 0, outputLatency = 0 }) {
    const hands = HANDS[hand] ?? 99; // refused by the engine, with its reason
    // Once set, what the practice decides is told, the end of a take that practice 'off' ended too.
    if (this.check(this.wasm._halcyra_web_set_practice(this.engine, hands, wait ? 1 : 0, hint, windowMs, outputLatency)) >= 0) {
      this.practising ||= hands >= 0;
    }
  }

  // What the practice made of the last quantum: the keys awaited when they change, each
  // judgement, and the take's figures once it has ended.
  tellPractice() {
    const m = this.wasm;
    if (!this.awaitedAddress) this.awaitedAddress = m._malloc(128);
    const awaited = m._halcyra_web_awaited(this.engine, this.awaitedAddress);
    if (awaited > 0) {
      const flags = m.HEAPU8.subarray(this.awaitedAddress, this.awaitedAddress + 128);
      const keys = [];
      flags.forEach((flag, key) => { if (flag) keys.push(key); });
      this.port.postMessage({ type: 'awaited', waiting: awaited === 2, keys });
    }
    const out = this.scratch();
    while (m._halcyra_web_timing_event(this.engine, out) === 1) {
      const [kind, key, noteKey, bar, beat, offsetMs, velocity, scoreVelocity, hand, dueTime, keyTime] =
        m.HEAPF64.subarray(out / 8, out / 8 + 11);
      this.port.postMessage({ type: 'timing', judgement: JUDGEMENTS[kind], key, noteKey, bar, beat, offsetMs, velocity,
        scoreVelocity, hand: hand === 1 ? 'left' : 'right', dueTime, keyTime });
    }
    if (m._halcyra_web_take_ended(this.engine) === 1) this.port.postMessage({ type: 'takeEnded', ...this.takeFigures() });
  }

  // { take, bars: [{ bar, ...figures }] } of the take just ended (see halcyra_web_take_figures).
  takeFigures() {
    const m = this.wasm;
    const out = this.scratch();
    const figures = (bar) => {
      if (m._halcyra_web_take_figures(this.engine, bar, out) < 0) return null;
      const values = m.HEAPF64.subarray(out / 8, out / 8 + FIGURES.length);
      return Object.fromEntries(FIGURES.map((name, i) => [name, values[i]]));
    };
    const bars = [];
    for (let i = 0, bar; (bar = m._halcyra_web_take_bar(this.engine, i)) !== 0; ++i) bars.push({ bar, ...figures(bar) });
    return { take: figures(0), bars };
  }

  // The engine goes; the processor ends at its next quantum.
  dispose() {
    if (this.scratchAddress) this.wasm._free(this.scratchAddress);
    if (this.awaitedAddress) this.wasm._free(this.awaitedAddress);
    if (this.scoreValues) this.wasm._free(this.scoreValues);
    this.wasm._halcyra_web_destroy(this.engine);
    this.engine = 0;
    this.port.onmessage = null;
  }

  // A score read by the page, as its values (an ArrayBuffer of doubles), to take from the next
  // quantum on in place of any being taken, and to play once taken with the lesson player's
  // settings given (see PianoEngine.playScore) from its first frame. An offline context, which
  // renders nothing before the score has started and has no time to keep, takes it whole at once.
  takeScore({ id, score, practice, whole }) {
    this.wasm._halcyra_web_score_begin(this.engine);
    this.taking = { id, values: new Float64Array(score), at: 0, practice: practice ?? {} };
    while (whole && this.taking) this.takeScoreValues();
  }

  // The next values of the score being taken; once all are in, the renderings of a few of its
  // keys; once those are made, it plays from this quantum on.
  takeScoreValues() {
    const m = this.wasm;
    const taking = this.taking;
    let left;
    if (taking.at < taking.values.length) {
      this.scoreValues ??= m._malloc(SCORE_VALUES_PER_QUANTUM * 8);
      const count = Math.min(SCORE_VALUES_PER_QUANTUM, taking.values.length - taking.at);
      m.HEAPF64.set(taking.values.subarray(taking.at, taking.at + count), this.scoreValues / 8);
      taking.at += count;
      left = m._halcyra_web_score_take(this.engine, this.scoreValues, count) === 0 ? 1 : -1;
    } else {
      left = m._halcyra_web_score_prepare(this.engine, KEYS_PREPARED_PER_QUANTUM);
    }
    if (left > 0) return;
    this.taking = null;
    const duration = left === 0 ? m._halcyra_web_score_play_taken(this.engine) : -1;
    if (duration < 0) {
      this.port.postMessage({ type: 'scoreError', id: taking.id, message: this.lastError() });
      return;
    }
    this.scorePlaying = true;
    this.practise(taking.practice);
    this.port.postMessage({ type: 'scoreStarted', id: taking.id, duration, startTime: m._halcyra_web_score_start(this.engine) });
  }

  process(inputs, outputs) {
    if (!this.engine) return false;
    const m = this.wasm;
    const output = outputs[0];
    const frames = output[0].length;
    const started = now();
    if (this.taking) this.takeScoreValues();
    m._halcyra_web_keep_time(this.engine, currentTime);
    if (this.check(m._halcyra_web_render(this.engine, frames)) < 0) return true;
    const heap = m.HEAPF32; // a new view whenever the engine's memory has grown
    output[0].set(heap.subarray(this.left, this.left + frames));
    if (output[1]) output[1].set(heap.subarray(this.right, this.right + frames));
    this.busy += now() - started;
    this.rendered += frames;
    if (this.scorePlaying) this.tellScoreKeys();
    if (this.practising) this.tellPractice();
    if (this.scorePlaying && !m._halcyra_web_score_playing(this.engine)) {
      this.scorePlaying = false;
      this.port.postMessage({ type: 'scoreEnded' });
    }
    if (this.rendered >= REPORT_SECONDS * sampleRate) this.report();
    return true;
  }

  // Settings for the score just started, all at its first frame: a count-in comes before it plays.
  practise({ tempo, loop, mute = [], metronome, countIn }) {
    const control = (number, a = 0, b = 0) => this.check(this.wasm._halcyra_web_score_control(this.engine, number, a, b));
    if (tempo !== undefined) control(2, tempo);
    if (metronome) control(7, 1);
    for (const hand of mute) control(6, hand === 'left' ? 1 : 0, 1);
    if (loop) {
      control(4, loop[0], loop[1]);
      control(3, loop[0], 1);
    }
    if (countIn) {
      control(1);
      control(8, countIn, 1);
      control(0);
    }
  }

  // The score's keys that started or ended in this quantum, so the page can light them.
  tellScoreKeys() {
    const m = this.wasm;
    const event = this.scratch();
    const down = [], up = [];
    while (m._halcyra_web_score_event(this.engine, event) === 1) {
      const [type, key] = m.HEAPF64.subarray(event / 8, event / 8 + 2);
      if (type === NOTE_ON) down.push(key);
      else if (type === NOTE_OFF) up.push(key);
    }
    if (down.length || up.length) this.port.postMessage({ type: 'scoreKeys', down, up });
  }

  // Where the score stands: bar, beat, tempo, loop, metronome (see halcyra_web_score_status).
  scoreStatus() {
    const m = this.wasm;
    const out = this.scratch();
    if (m._halcyra_web_score_status(this.engine, out) < 0) return null;
    const [bar, beat, quartersPerMinute, tempo, playing, countingIn, looping, loopStart, loopEnd, metronome] =
      m.HEAPF64.subarray(out / 8, out / 8 + 10);
    return { bar, beat, quartersPerMinute, tempo, playing: !!playing, countingIn: !!countingIn, looping: !!looping,
      loopStart, loopEnd, metronome: !!metronome };
  }

  // Sixteen doubles of the engine's memory, taken once, for status and events.
  scratch() {
    if (!this.scratchAddress) this.scratchAddress = this.wasm._malloc(16 * 8);
    return this.scratchAddress;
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
      score: this.scorePlaying ? this.scoreStatus() : null,
    });
    this.busy = 0;
    this.rendered = 0;
  }
}

registerProcessor('halcyra-piano', HalcyraPianoProcessor);
