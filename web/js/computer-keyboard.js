// The computer keyboard as a piano keyboard, the layout of `halcyra live`:
//
//    w e   t y u   o p        black keys
//   a s d f g h j k l ; '     white keys: 'a' is the C of the current octave (C4 at first)
//
// z and x shift the octave down and up, c and v lower and raise the velocity, space holds the
// sustain pedal. Keys are read by their place on the keyboard (KeyboardEvent.code), so the
// layout is the same whatever the system's keyboard language; auto-repeats are ignored.
//
// Only a field being typed into (text, number, a text area) keeps the keys for itself. A focused
// button, checkbox, slider or select leaves them to the piano, and a key the piano takes does
// nothing else: a letter does not pick a select's option, space neither presses a button nor
// ticks a box. The keys the piano does not use (arrows, Tab, Enter) still work the control.
const SEMITONES = new Map([
  ['KeyA', 0], ['KeyW', 1], ['KeyS', 2], ['KeyE', 3], ['KeyD', 4], ['KeyF', 5], ['KeyT', 6],
  ['KeyG', 7], ['KeyY', 8], ['KeyH', 9], ['KeyU', 10], ['KeyJ', 11], ['KeyK', 12], ['KeyO', 13],
  ['KeyL', 14], ['KeyP', 15], ['Semicolon', 16], ['Quote', 17],
]);
const LETTERS = { Semicolon: ';', Quote: "'" };
export const DEFAULT_OCTAVE = 4;
export const DEFAULT_VELOCITY = 96;
const VELOCITY_STEP = 16;
const CONTROLS = new Set(['KeyZ', 'KeyX', 'KeyC', 'KeyV', 'Space']);
// Inputs that are not typed into.
const UNTYPED = ['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image']
  .map((type) => `[type=${type}]`).join(', ');
const TYPED_FIELD = `textarea, input:not(${UNTYPED}), [contenteditable]:not([contenteditable=false])`;

export class ComputerKeyboard {
  // Callbacks: press(note, velocity, atMs), release(note, atMs), pedal(down), changed({octave,
  // velocity}); atMs is the key event's performance.now() time (none when the window lost focus).
  constructor(target, callbacks) {
    this.callbacks = callbacks;
    this.octave = DEFAULT_OCTAVE;
    this.velocity = DEFAULT_VELOCITY;
    this.sounding = new Map(); // code -> note it started, so a key ends the note it began
    this.pedalDown = false;
    target.addEventListener('keydown', (e) => this.down(e));
    target.addEventListener('keyup', (e) => this.up(e));
    target.addEventListener('blur', () => this.releaseAll());
  }

  // The letter on the computer keyboard that plays each note now: a Map of note -> letter.
  letters() {
    const letters = new Map();
    for (const code of SEMITONES.keys()) {
      const note = this.keyOf(code);
      if (note !== null) letters.set(note, LETTERS[code] ?? code.replace('Key', '').toLowerCase());
    }
    return letters;
  }

  keyOf(code) {
    const semitone = SEMITONES.get(code);
    if (semitone === undefined) return null;
    const note = 12 * (this.octave + 1) + semitone;
    return note <= 127 ? note : null;
  }

  // Whether the piano takes the key: one of its keys, not typed into a field or with a modifier.
  takes(event) {
    if (event.ctrlKey || event.metaKey || event.altKey || event.target.closest?.(TYPED_FIELD)) return false;
    return SEMITONES.has(event.code) || CONTROLS.has(event.code);
  }

  down(event) {
    if (!this.takes(event)) return;
    event.preventDefault(); // the focused control does not also act on it
    const { code } = event;
    if (code === 'Space') {
      if (!this.pedalDown) this.setPedal(true);
      return;
    }
    if (event.repeat) return;
    if (code === 'KeyZ' || code === 'KeyX') {
      this.octave = Math.min(8, Math.max(-1, this.octave + (code === 'KeyX' ? 1 : -1)));
      this.callbacks.changed?.(this);
    } else if (code === 'KeyC' || code === 'KeyV') {
      this.velocity = Math.min(127, Math.max(1, this.velocity + (code === 'KeyV' ? VELOCITY_STEP : -VELOCITY_STEP)));
      this.callbacks.changed?.(this);
    } else {
      const note = this.keyOf(code);
      if (note === null || this.sounding.has(code)) return;
      this.sounding.set(code, note);
      this.callbacks.press(note, this.velocity, event.timeStamp);
    }
  }

  // A key that comes up ends what it began, wherever the focus went meanwhile.
  up(event) {
    if (event.code === 'Space') {
      if (this.pedalDown) event.preventDefault(); // a focused button clicks, a box ticks, on space's release
      this.setPedal(false);
      return;
    }
    const note = this.sounding.get(event.code);
    if (note === undefined) return;
    event.preventDefault();
    this.sounding.delete(event.code);
    this.callbacks.release(note, event.timeStamp);
  }

  setPedal(down) {
    if (this.pedalDown === down) return;
    this.pedalDown = down;
    this.callbacks.pedal(down);
  }

  releaseAll() {
    for (const note of this.sounding.values()) this.callbacks.release(note);
    this.sounding.clear();
    this.setPedal(false);
  }
}
