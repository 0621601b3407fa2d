// The page's decoding worker: the engine's WebAssembly module, run here without an engine, turns
// a compressed recording (FLAC, Ogg Vorbis) into the WAV file of floats the worklet reads as fast
// as it copies, so that decoding a grand piano's zone never holds up the audio thread.
// Messages in: { module } once (the compiled WebAssembly.Module), then { id, bytes } (an
// ArrayBuffer, handed over); out: { id, bytes } (the WAV file, handed over) or { id, error }.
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
  const size = m._malloc(4);
  try {
    m.HEAPU8.set(bytes, address);
    const decoded = m._halcyra_web_decode_recording(address, bytes.length, size);
    if (!decoded) throw new Error(m.UTF8ToString(m._halcyra_web_last_error()));
    return m.HEAPU8.slice(decoded, decoded + m.HEAP32[size >> 2]).buffer;
  } finally {
    m._free(address);
    m._free(size);
  }
}

onmessage = async ({ data }) => {
  if (data.module) {
    started = start(data.module);
    return;
  }
  try {
    const bytes = decode(await started, data.bytes);
    postMessage({ id: data.id, bytes }, [bytes]);
  } catch (error) {
    postMessage({ id: data.id, error: String(error?.message ?? error) });
  }
};
