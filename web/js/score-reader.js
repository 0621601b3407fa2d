// Scores are read on the page's own thread, by an instance of the engine's module of its own, so
// that the audio thread never reads a file: it takes the score's notes a few at a time (see the
// worklet), and a file that cannot be read is refused here, before anything reaches it.
export class ScoreReader {
  // A reader of the compiled engine module, with its glue (halcyra_web.js) below baseUrl.
  static async create(module, baseUrl) {
    const { default: createHalcyraModule } = await import(new URL('halcyra_web.js', baseUrl).href);
    const wasm = await createHalcyraModule({
      locateFile: (name) => new URL(name, baseUrl).href,
      // The page's thread may not instantiate a large module synchronously.
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
        return {};
      },
      print: (text) => console.warn(`score reader: ${text}`),
      printErr: (text) => console.warn(`score reader: ${text}`),
    });
    return new ScoreReader(wasm);
  }

  constructor(wasm) { this.wasm = wasm; }

  // The Standard MIDI File's score (an ArrayBuffer's bytes) as the numbers the worklet takes
  // (a Float64Array); throws an Error with the reader's message for a file it cannot read.
  read(bytes) {
    const m = this.wasm;
    const file = new Uint8Array(bytes);
    const address = m._malloc(Math.max(1, file.length));
    const count = m._malloc(4);
    try {
      m.HEAPU8.set(file, address);
      const values = m._halcyra_web_read_score(address, file.length, count);
      if (!values) throw new Error(m.UTF8ToString(m._halcyra_web_last_error()));
      return m.HEAPF64.slice(values / 8, values / 8 + m.HEAP32[count / 4]);
    } finally {
      m._free(address);
      m._free(count);
    }
  }
}
