// MIDI keyboards through Web MIDI, where the browser offers it: note-on, note-off (and note-on
// of velocity 0) and the sustain pedal (controller 64: its value over 127 as the pedal's depth,
// so that a continuous pedal plays half pedal) from every input, on every channel, including
// inputs plugged in later. Keys and the pedal come with the performance.now() time the browser
// received them.
export async function connectMidiInputs({ press, release, pedal, inputsChanged }) {
  if (!navigator.requestMIDIAccess) return null;
  let access;
  try {
    access = await navigator.requestMIDIAccess();
  } catch {
    return null; // refused by the user or the browser
  }
  const listen = (input) => {
    input.onmidimessage = ({ data, timeStamp }) => {
      const status = data[0] & 0xf0;
      if (status === 0x90 && data[2] > 0) press(data[1], data[2], timeStamp);
      else if (status === 0x80 || status === 0x90) release(data[1], timeStamp);
      else if (status === 0xb0 && data[1] === 64) pedal(data[2] / 127, timeStamp);
    };
  };
  const refresh = () => {
    access.inputs.forEach(listen);
    inputsChanged?.([...access.inputs.values()].map((input) => input.name));
  };
  access.onstatechange = refresh;
  refresh();
  return access;
}
