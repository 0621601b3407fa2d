// The on-screen keyboard: the piano's 88 keys, A0 (MIDI 21) to C8 (MIDI 108), each an element
// whose data-note holds its MIDI number. It shows a span of them (all 88 where they fit at a
// playable size, fewer on a phone), which setSpan moves and sizes. Mouse and touch play it
// through pointer events: every finger is its own pointer, so chords work; a key sounds while
// any pointer holds it, and a pointer sliding across the keys sounds every key it crosses, at
// any speed. The velocity comes from where the key is struck (louder toward its front edge) or
// from a fixed value. Keys take focus (arrow keys move it, Enter or Space plays the focused key).
export const LOWEST = 21;
export const HIGHEST = 108;
export const WHITE_KEYS = 52;
const BLACK_CLASSES = new Set([1, 3, 6, 8, 10]);
const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
// Spacing of the points read along a pointer's path between two of its events, in CSS pixels:
// below the narrowest key, so no key is stepped over.
const PATH_STEP = 3;

export const isBlack = (note) => BLACK_CLASSES.has(note % 12);
export const noteName = (note) => `${NAMES[note % 12]}${Math.floor(note / 12) - 1}`;
// The index among the white keys of a white key, or of the white key left of a black one.
export const whiteIndex = (note) => {
  let index = -1;
  for (let n = LOWEST; n <= note; ++n) if (!isBlack(n)) ++index;
  return index;
};

export class Keyboard {
  // onPress(note, velocity, atMs) and onRelease(note, atMs) are called as keys go down and up;
  // atMs is the performance.now() time the pointer reached the key.
  constructor(container, { onPress, onRelease, velocity = () => null }) {
    this.container = container;
    this.onPress = onPress;
    this.onRelease = onRelease;
    this.fixedVelocity = velocity; // a number, or null to take it from the strike position
    this.keys = new Map();
    this.holders = new Map(); // note -> how many pointers (or the focus) hold it
    this.pointers = new Map(); // pointerId -> { note, x, y }
    this.span = { first: 0, count: WHITE_KEYS };
    this.build();
    container.addEventListener('pointerdown', (e) => this.pointerDown(e));
    container.addEventListener('pointermove', (e) => this.pointerMove(e));
    for (const type of ['pointerup', 'pointercancel']) container.addEventListener(type, (e) => this.pointerUp(e));
    container.addEventListener('contextmenu', (e) => e.preventDefault());
    container.addEventListener('keydown', (e) => this.keyDown(e));
    container.addEventListener('keyup', (e) => this.keyUp(e));
  }

  build() {
    this.strip = document.createElement('div');
    this.strip.className = 'keys';
    this.container.append(this.strip);
    const width = 100 / WHITE_KEYS;
    for (let note = LOWEST; note <= HIGHEST; ++note) {
      const key = document.createElement('div');
      const left = whiteIndex(note);
      key.dataset.note = String(note);
      key.setAttribute('role', 'button');
      key.setAttribute('aria-label', noteName(note));
      key.setAttribute('aria-pressed', 'false');
      key.tabIndex = note === 60 ? 0 : -1; // one stop in the tab order; arrows move among the keys
      if (isBlack(note)) {
        key.className = 'key black';
        key.style.left = `${(left + 1) * width - width * 0.3}%`;
        key.style.width = `${width * 0.6}%`;
      } else {
        key.className = 'key white';
        key.style.left = `${left * width}%`;
        key.style.width = `${width}%`;
        if (note % 12 === 0) key.dataset.octave = noteName(note);
      }
      this.keys.set(note, key);
      this.strip.append(key);
    }
  }

  // Shows `count` white keys from white key `first` on (0 is A0), clamped to the keyboard.
  setSpan(first, count) {
    count = Math.min(WHITE_KEYS, Math.max(7, Math.round(count)));
    first = Math.min(WHITE_KEYS - count, Math.max(0, Math.round(first)));
    this.span = { first, count };
    this.strip.style.width = `${(WHITE_KEYS / count) * 100}%`;
    this.strip.style.transform = `translateX(${(-first / WHITE_KEYS) * 100}%)`;
    for (const [note, key] of this.keys) {
      const index = whiteIndex(note);
      const shown = index >= first && index < first + count && !(isBlack(note) && index + 1 >= first + count);
      key.toggleAttribute('inert', !shown);
      key.setAttribute('aria-hidden', String(!shown));
    }
  }

  // The computer key that plays each note, shown on the key (a Map of note -> letter).
  setLetters(letters) {
    for (const [note, key] of this.keys) {
      if (letters.has(note)) key.dataset.letter = letters.get(note);
      else delete key.dataset.letter;
    }
  }

  // Marks the keys whose sound has not arrived yet.
  setReady(isReady) {
    for (const [note, key] of this.keys) key.classList.toggle('pending', !isReady(note));
  }

  keyAt(x, y) {
    const element = document.elementFromPoint(x, y)?.closest?.('[data-note]');
    return element && this.container.contains(element) && !element.inert ? element : null;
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
    const note = Number(key.dataset.note);
    this.pointers.set(event.pointerId, { note: null, x: event.clientX, y: event.clientY, at: event.timeStamp });
    this.moveTo(event.pointerId, note, this.velocityAt(key, event.clientY), event.timeStamp);
  }

  // Follows the pointer's path since its last event (every coalesced point, and points between
  // them): each key it crosses sounds in turn, at the time the pointer reached it.
  pointerMove(event) {
    const pointer = this.pointers.get(event.pointerId);
    if (!pointer) return;
    const points = event.getCoalescedEvents?.().length ? event.getCoalescedEvents() : [event];
    for (const point of points) {
      const dx = point.clientX - pointer.x;
      const dy = point.clientY - pointer.y;
      const steps = Math.max(1, Math.ceil(Math.hypot(dx, dy) / PATH_STEP));
      for (let i = 1; i <= steps; ++i) {
        const x = pointer.x + (dx * i) / steps;
        const y = pointer.y + (dy * i) / steps;
        const at = pointer.at + ((point.timeStamp - pointer.at) * i) / steps;
        const key = this.keyAt(x, y);
        const note = key ? Number(key.dataset.note) : null;
        if (note !== pointer.note) this.moveTo(event.pointerId, note, key ? this.velocityAt(key, y) : 0, at);
      }
      Object.assign(pointer, { x: point.clientX, y: point.clientY, at: point.timeStamp });
    }
  }

  pointerUp(event) {
    this.moveTo(event.pointerId, null, 0, event.timeStamp);
    this.pointers.delete(event.pointerId);
  }

  // The pointer leaves its key (if any) and holds note (if not null).
  moveTo(pointerId, note, velocity, at) {
    const pointer = this.pointers.get(pointerId);
    if (!pointer) return;
    if (pointer.note !== null) this.letGo(pointer.note, at);
    pointer.note = note;
    if (note !== null) this.hold(note, velocity, at);
  }

  hold(note, velocity, at) {
    const count = this.holders.get(note) ?? 0;
    this.holders.set(note, count + 1);
    if (count === 0) {
      this.show(note, true);
      this.onPress(note, velocity, at);
    }
  }

  letGo(note, at) {
    const count = (this.holders.get(note) ?? 0) - 1;
    if (count > 0) {
      this.holders.set(note, count);
      return;
    }
    this.holders.delete(note);
    this.show(note, false);
    this.onRelease(note, at);
  }

  // The focused key: Enter or Space holds it, arrows move the focus along the keys.
  keyDown(event) {
    const key = event.target.closest?.('[data-note]');
    if (!key) return;
    const note = Number(key.dataset.note);
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      event.stopPropagation();
      if (!event.repeat && !this.focusHeld) {
        this.focusHeld = note;
        this.hold(note, this.fixedVelocity() ?? 96, event.timeStamp);
      }
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      const next = this.keys.get(note + (event.key === 'ArrowRight' ? 1 : -1));
      if (next) {
        key.tabIndex = -1;
        next.tabIndex = 0;
        this.reveal(Number(next.dataset.note));
        next.focus();
      }
    }
  }

  keyUp(event) {
    if ((event.key === 'Enter' || event.key === ' ') && this.focusHeld) {
      event.stopPropagation();
      this.letGo(this.focusHeld, event.timeStamp);
      this.focusHeld = null;
    }
  }

  // Moves the span so that the note is shown.
  reveal(note) {
    const index = whiteIndex(note);
    const { first, count } = this.span;
    if (index < first) this.onSpanRequest?.(index, count);
    else if (index >= first + count - (isBlack(note) ? 1 : 0)) this.onSpanRequest?.(index - count + 2, count);
  }

  // A judgement shown on the key: text (its offset, say) in a bubble of the kind's colour that
  // fades; the key keeps the last one in data-judgement and data-mark.
  mark(note, text, kind, label = text) {
    const key = this.keys.get(note);
    if (!key) return;
    key.querySelector('.mark')?.remove();
    const bubble = document.createElement('span');
    bubble.className = `mark ${kind}`;
    bubble.textContent = text;
    bubble.setAttribute('aria-label', label);
    bubble.addEventListener('animationend', () => bubble.remove());
    key.append(bubble);
    key.dataset.judgement = kind;
    key.dataset.mark = text;
  }

  // Clears the judgements of the keys (a new take).
  clearMarks() {
    for (const key of this.keys.values()) {
      key.querySelector('.mark')?.remove();
      delete key.dataset.judgement;
      delete key.dataset.mark;
    }
  }

  // Shows a key down or up (for keys played from elsewhere too: computer keys, MIDI, the score).
  show(note, down, className = 'down') {
    const key = this.keys.get(note);
    if (!key) return;
    key.classList.toggle(className, down);
    if (className === 'down') key.setAttribute('aria-pressed', String(down));
  }
}
