// The on-screen keyboard: the piano's 88 keys, A0 (MIDI 21) to C8 (MIDI 108), each an element
// whose data-note holds its MIDI number. Mouse and touch play it through pointer events: every
// finger is its own pointer, so chords and glissandi work; a key sounds while any pointer holds
// it. The velocity comes from where the key is struck (louder toward its front edge) or from a
// fixed value.
export const LOWEST = 21;
export const HIGHEST = 108;
const BLACK_CLASSES = new Set([1, 3, 6, 8, 10]);
const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

export const isBlack = (note) => BLACK_CLASSES.has(note % 12);
export const noteName = (note) => `${NAMES[note % 12]}${Math.floor(note / 12) - 1}`;

export class Keyboard {
  // onPress(note, velocity) and onRelease(note) are called as keys go down and up.
  constructor(container, { onPress, onRelease, velocity = () => null }) {
    this.container = container;
    this.onPress = onPress;
    this.onRelease = onRelease;
    this.fixedVelocity = velocity; // a number, or null to take it from the strike position
    this.keys = new Map();
    this.holders = new Map(); // note -> how many pointers hold it
    this.pointers = new Map(); // pointerId -> note
    this.build();
    container.addEventListener('pointerdown', (e) => this.pointerDown(e));
    container.addEventListener('pointermove', (e) => this.pointerMove(e));
    for (const type of ['pointerup', 'pointercancel']) container.addEventListener(type, (e) => this.pointerUp(e));
    container.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  build() {
    const keys = document.createElement('div');
    keys.className = 'keys';
    this.container.append(keys);
    const whites = [];
    for (let note = LOWEST; note <= HIGHEST; ++note) if (!isBlack(note)) whites.push(note);
    const width = 100 / whites.length;
    let whiteIndex = 0;
    for (let note = LOWEST; note <= HIGHEST; ++note) {
      const key = document.createElement('div');
      key.dataset.note = String(note);
      key.title = noteName(note);
      key.setAttribute('role', 'button');
      key.setAttribute('aria-label', noteName(note));
      if (isBlack(note)) {
        key.className = 'key black';
        key.style.left = `${whiteIndex * width - width * 0.3}%`;
        key.style.width = `${width * 0.6}%`;
      } else {
        key.className = 'key white';
        key.style.left = `${whiteIndex * width}%`;
        key.style.width = `${width}%`;
        if (note % 12 === 0) key.dataset.label = noteName(note);
        ++whiteIndex;
      }
      this.keys.set(note, key);
      keys.append(key);
    }
  }

  keyAt(x, y) {
    const element = document.elementFromPoint(x, y)?.closest?.('[data-note]');
    return element && this.container.contains(element) ? element : null;
  }

  velocityAt(key, y) {
    const fixed = this.fixedVelocity();
    if (fixed !== null) return fixed;
    const rect = key.getBoundingClientRect();
    const depth = Math.min(1, Math.max(0, (y - rect.top) / rect.height));
    return Math.round(24 + depth * 103);
  }

  pointerDown(event) {
    const key = this.keyAt(event.clientX, event.clientY);
    if (!key) return;
    event.preventDefault();
    this.container.setPointerCapture?.(event.pointerId);
    this.hold(event.pointerId, Number(key.dataset.note), this.velocityAt(key, event.clientY));
  }

  pointerMove(event) {
    if (!this.pointers.has(event.pointerId)) return;
    const key = this.keyAt(event.clientX, event.clientY);
    const note = key ? Number(key.dataset.note) : null;
    if (note === this.pointers.get(event.pointerId)) return;
    this.letGo(event.pointerId);
    if (note !== null) this.hold(event.pointerId, note, this.velocityAt(key, event.clientY));
  }

  pointerUp(event) { this.letGo(event.pointerId); }

  hold(pointerId, note, velocity) {
    this.pointers.set(pointerId, note);
    const count = this.holders.get(note) ?? 0;
    this.holders.set(note, count + 1);
    if (count === 0) {
      this.show(note, true);
      this.onPress(note, velocity);
    }
  }

  letGo(pointerId) {
    const note = this.pointers.get(pointerId);
    if (note === undefined) return;
    this.pointers.delete(pointerId);
    const count = this.holders.get(note) - 1;
    if (count > 0) {
      this.holders.set(note, count);
      return;
    }
    this.holders.delete(note);
    this.show(note, false);
    this.onRelease(note);
  }

  // Shows a key down or up (for keys played from elsewhere too: computer keys, MIDI).
  show(note, down) { this.keys.get(note)?.classList.toggle('down', down); }
}
