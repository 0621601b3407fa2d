// The benchmark's score: voices keys struck together at the start and held for seconds, as a
// format-0 Standard MIDI File (480 ticks a quarter at 120 beats a minute: 960 ticks a second).
export function sustainedChord({ voices = 64, seconds = 12, lowest = 30, velocity = 90 } = {}) {
  const events = [];
  const vlq = (value) => {
    const bytes = [value & 0x7f];
    while ((value >>= 7) > 0) bytes.unshift((value & 0x7f) | 0x80);
    return bytes;
  };
  for (let i = 0; i < voices; ++i) events.push(...vlq(0), 0x90, lowest + i, velocity);
  for (let i = 0; i < voices; ++i) events.push(...vlq(i === 0 ? seconds * 960 : 0), 0x80, lowest + i, 0);
  events.push(0x00, 0xff, 0x2f, 0x00);
  const u32 = (n) => [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
  const header = [0x4d, 0x54, 0x68, 0x64, ...u32(6), 0, 0, 0, 1, 0x01, 0xe0];
  const track = [0x4d, 0x54, 0x72, 0x6b, ...u32(events.length), ...events];
  return new Uint8Array([...header, ...track]);
}
