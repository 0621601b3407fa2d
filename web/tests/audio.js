// Measurements on recorded audio, for the browser tests.

// Root mean square of the values.
export function rms(values) {
  let sum = 0;
  for (const v of values) sum += v * v;
  return Math.sqrt(sum / Math.max(1, values.length));
}

export const decibels = (factor) => 20 * Math.log10(factor);

// The fundamental frequency of a periodic signal, by the normalised difference function: the
// first lag whose difference dips below the threshold, refined to its local minimum and by a
// parabola through its neighbours. null when nothing periodic is found between low and high Hz.
export function fundamental(values, rate, { low = 25, high = 4200, threshold = 0.15 } = {}) {
  const minLag = Math.floor(rate / high);
  const maxLag = Math.min(Math.ceil(rate / low), Math.floor(values.length / 2));
  const window = values.length - maxLag;
  const difference = new Float64Array(maxLag + 2);
  for (let lag = 1; lag <= maxLag + 1; ++lag) {
    let sum = 0;
    for (let i = 0; i < window; ++i) {
      const d = values[i] - values[i + lag];
      sum += d * d;
    }
    difference[lag] = sum;
  }
  // Cumulative mean normalisation: lag 0 is 1, a perfect period is 0.
  const normalised = new Float64Array(maxLag + 2);
  let running = 0;
  for (let lag = 1; lag <= maxLag + 1; ++lag) {
    running += difference[lag];
    normalised[lag] = running > 0 ? (difference[lag] * lag) / running : 1;
  }
  for (let lag = Math.max(2, minLag); lag <= maxLag; ++lag) {
    if (normalised[lag] >= threshold) continue;
    while (lag + 1 <= maxLag && normalised[lag + 1] < normalised[lag]) ++lag;
    const [a, b, c] = [normalised[lag - 1], normalised[lag], normalised[lag + 1]];
    const bend = a - 2 * b + c;
    const offset = bend > 0 ? (0.5 * (a - c)) / bend : 0;
    return rate / (lag + offset);
  }
  return null;
}

// The equal-tempered frequency of a MIDI key (A4 = key 69 = 440 Hz).
export const keyFrequency = (key) => 440 * 2 ** ((key - 69) / 12);

// The frames of a WAV file of 16-bit PCM or 32-bit float values, interleaved, as floats (16-bit
// full scale is 32768), with its rate and channel count.
export function readWav(buffer) {
  const view = new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  const text = (at) => String.fromCharCode(...buffer.subarray(at, at + 4));
  if (text(0) !== 'RIFF' || text(8) !== 'WAVE') throw new Error('not a WAV file');
  let format = null;
  for (let at = 12; at + 8 <= buffer.length;) {
    const id = text(at);
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ') {
      let tag = view.getUint16(at + 8, true);
      if (tag === 0xfffe) tag = view.getUint16(at + 32, true); // extensible: the sub-format's code
      format = { tag, channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true), bits: view.getUint16(at + 22, true) };
    } else if (id === 'data') {
      const float = format?.tag === 3 && format.bits === 32;
      if (!float && !(format?.tag === 1 && format.bits === 16)) throw new Error('expected 16-bit PCM or 32-bit float values');
      const width = format.bits / 8;
      const count = Math.floor(Math.min(size, buffer.length - at - 8) / width);
      const values = new Float32Array(count);
      for (let i = 0; i < count; ++i) {
        values[i] = float ? view.getFloat32(at + 8 + 4 * i, true) : view.getInt16(at + 8 + 2 * i, true) / 32768;
      }
      return { rate: format.rate, channels: format.channels, bits: format.bits, float, values };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}
