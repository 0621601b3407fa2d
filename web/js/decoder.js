// The page's decoding worker: the engine's WebAssembly module, run here without an engine, decodes
// a compressed recording (FLAC, Ogg Vorbis) to its frames as floats, so that decoding a grand
// piano's zone never holds up the audio thread.
// Before the worklet starts, it also plays the engine once (warmUp below).
// Messages in: { module } once (the compiled WebAssembly.Module), { warmUp: { document, rate } }
// once, after the module, answered by { warmed, played } (played: whether the engine played), then { id, bytes } (an ArrayBuffer, handed over); out:
// { id, rate, channels, values } (interleaved floats, an ArrayBuffer handed over) or { id, error }.
import createHalcyraModule from '../halcyra_web.js';

// Frames of the made-up recording and quanta rendered with and after its key.
const WARM_UP_FRAMES = 8192;
const WARM_UP_QUANTA = 8;

let started = null;

function start(module) {
  const wasm = {
    locateFile: (name) => name,
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  };
  return createHalcyraModule(wasm);
}

function decode(m, buffer) {
  const bytes = new Uint8Array(buffer);
  const address = m._malloc(Math.max(1, bytes.length));
  const info = m._malloc(3 * 8);
  try {
    m.HEAPU8.set(bytes, address);
    const values = m._halcyra_web_decode_recording(address, bytes.length, info);
    if (!values) throw new Error(m.UTF8ToString(m._halcyra_web_last_error()));
    const [rate, channels, frames] = m.HEAPF64.subarray(info >> 3, (info >> 3) + 3);
    return { rate, channels, values: m.HEAPF32.slice(values >> 2, (values >> 2) + frames * channels).buffer };
  } finally {
    m._free(address);
    m._free(info);
  }
}

// An engine of the instrument's document made here as the worklet makes it, a short made-up
// recording handed in to its first zone, its key played and released, and the engine dropped.
// The browser compiles each of the module's functions on its first call, on the thread that calls
// it, and every instance of the module shares that code: so the audio thread finds the code of
// its start, of the hand-over of recordings and of a note's render compiled, where compiling it
// there held it for 20 ms and more while the page opened. What fails here fails again in the
// worklet, which reports it.
function warmUp(m, document, rate) {
  const size = m.lengthBytesUTF8(document);
  const text = m._malloc(size + 1);
  m.stringToUTF8(document, text, size + 1);
  const engine = m._halcyra_web_create_from_document(128, 0, rate, text, size);
  m._free(text);
  if (!engine) return false;
  const keys = m._malloc(12);
  const values = m._malloc(WARM_UP_FRAMES * 4);
  try {
    if (m._halcyra_web_recording_count(engine) < 1) return false;
    const name = m._halcyra_web_recording(engine, 0, keys, keys + 4, keys + 8);
    const key = Math.max(0, m.HEAP32[keys >> 2]);
    const tone = m.HEAPF32.subarray(values >> 2, (values >> 2) + WARM_UP_FRAMES);
    tone.forEach((_, i) => { tone[i] = 0.1 * Math.sin(i * 0.05); });
    if (m._halcyra_web_begin_recording(engine, name, rate, 1, WARM_UP_FRAMES) < 0 ||
        m._halcyra_web_add_recording_values(engine, values, WARM_UP_FRAMES) < 0 ||
        m._halcyra_web_finish_recording(engine) < 0) return false;
    m._halcyra_web_key_ready(engine, key);
    m._halcyra_web_note_on(engine, key, 64, 0);
    for (let i = 0; i < WARM_UP_QUANTA; ++i) m._halcyra_web_render(engine, 128);
    m._halcyra_web_note_off(engine, key, 0);
    for (let i = 0; i < WARM_UP_QUANTA; ++i) m._halcyra_web_render(engine, 128);
    m._halcyra_web_voices(engine);
    return true;
  } finally {
    m._free(keys);
    m._free(values);
    m._halcyra_web_destroy(engine);
  }
}

onmessage = async ({ data }) => {
  if (data.module) {
    started = start(data.module);
    return;
  }
  if (data.warmUp) {
    let played = false;
    try {
      played = warmUp(await started, data.warmUp.document, data.warmUp.rate);
    } catch { /* the worklet meets the same fault and reports it */ }
    postMessage({ warmed: true, played });
    return;
  }
  try {
    const sound = decode(await started, data.bytes);
    postMessage({ id: data.id, ...sound }, [sound.values]);
  } catch (error) {
    postMessage({ id: data.id, error: String(error?.message ?? error) });
  }
};
