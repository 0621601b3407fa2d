// The page's decoding worker: the engine's WebAssembly module, run here without an engine, decodes
// a compressed recording (FLAC, Ogg Vorbis) to its frames as floats, so that decoding a grand
// piano's zone never holds up the audio thread.
// Messages in: { module } once (the compiled WebAssembly.Module), then { id, bytes } (an
// ArrayBuffer, handed over); out: { id, rate, channels, values } (interleaved floats, an
// ArrayBuffer handed over) or { id, error }.
import createHalcyraModule from '../halcyra_web.js';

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

onmessage = async ({ data }) => {
  if (data.module) {
    started = start(data.module);
    return;
  }
  try {
    const sound = decode(await started, data.bytes);
    postMessage({ id: data.id, ...sound }, [sound.values]);
  } catch (error) {
    postMessage({ id: data.id, error: String(error?.message ?? error) });
  }
};
