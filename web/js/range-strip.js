// The range strip: all 88 keys in miniature, with a window over the span the keyboard shows.
// A finger or the mouse drags the window along the strip (a swipe anywhere on the strip moves
// the span by as much), its two edges size it, and the − and + buttons show fewer or more keys.
// As a slider it takes the arrow keys (move) and − / + (size).
import { HIGHEST, LOWEST, WHITE_KEYS, isBlack, noteName, whiteIndex } from './keyboard.js';

const LOWEST_WHITE_NOTE = [];
for (let note = LOWEST; note <= HIGHEST; ++note) if (!isBlack(note)) LOWEST_WHITE_NOTE.push(note);
// Pixels from the window's edge that grab the edge rather than the window.
const EDGE = 14;

export class RangeStrip {
  // onChange(first, count): the span the strip asks for, in white keys (first 0 is A0).
  constructor(container, { onChange }) {
    this.container = container;
    this.onChange = onChange;
    this.span = { first: 0, count: WHITE_KEYS };
    this.build();
    this.track.addEventListener('pointerdown', (e) => this.pointerDown(e));
    this.track.addEventListener('pointermove', (e) => this.pointerMove(e));
    for (const type of ['pointerup', 'pointercancel']) this.track.addEventListener(type, () => { this.drag = null; });
    this.track.addEventListener('keydown', (e) => this.keyDown(e));
  }

  build() {
    const button = (text, label, step) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'range-size';
      b.textContent = text;
      b.setAttribute('aria-label', label);
      b.addEventListener('click', () => this.request(this.span.first - step / 2, this.span.count + step));
      return b;
    };
    this.track = document.createElement('div');
    this.track.className = 'range-track';
    this.track.tabIndex = 0;
    this.track.setAttribute('role', 'slider');
    this.track.setAttribute('aria-label', 'Keys shown (arrows move, minus and plus size)');
    this.track.setAttribute('aria-valuemin', '0');
    const width = 100 / WHITE_KEYS;
    for (let note = LOWEST; note <= HIGHEST; ++note) {
      if (!isBlack(note)) continue;
      const mark = document.createElement('span');
      mark.className = 'range-black';
      mark.style.left = `${(whiteIndex(note) + 1) * width - width * 0.3}%`;
      mark.style.width = `${width * 0.6}%`;
      this.track.append(mark);
    }
    this.window = document.createElement('div');
    this.window.className = 'range-window';
    this.track.append(this.window);
    this.container.append(button('−', 'Show fewer keys', -2), this.track, button('+', 'Show more keys', 2));
  }

  // Shows the span the keyboard shows.
  show({ first, count }) {
    this.span = { first, count };
    this.window.style.left = `${(first / WHITE_KEYS) * 100}%`;
    this.window.style.width = `${(count / WHITE_KEYS) * 100}%`;
    this.track.setAttribute('aria-valuemax', String(WHITE_KEYS - count));
    this.track.setAttribute('aria-valuenow', String(first));
    const text = `${noteName(LOWEST_WHITE_NOTE[first])} to ${noteName(LOWEST_WHITE_NOTE[first + count - 1])}`;
    this.track.setAttribute('aria-valuetext', text);
    this.track.title = text;
  }

  request(first, count) { this.onChange(first, count); }

  whiteAt(clientX) {
    const rect = this.track.getBoundingClientRect();
    return ((clientX - rect.left) / rect.width) * WHITE_KEYS;
  }

  pointerDown(event) {
    event.preventDefault();
    this.track.setPointerCapture?.(event.pointerId);
    const box = this.window.getBoundingClientRect();
    const { first, count } = this.span;
    let mode = 'move';
    if (Math.abs(event.clientX - box.left) < EDGE) mode = 'left';
    else if (Math.abs(event.clientX - box.right) < EDGE) mode = 'right';
    else if (event.clientX < box.left || event.clientX > box.right) {
      // A touch beside the window brings it there.
      this.request(this.whiteAt(event.clientX) - count / 2, count);
    }
    this.drag = { mode, start: this.whiteAt(event.clientX), first: this.span.first, count, end: first + count };
  }

  pointerMove(event) {
    if (!this.drag) return;
    const moved = this.whiteAt(event.clientX) - this.drag.start;
    const { mode, first, count, end } = this.drag;
    if (mode === 'move') this.request(first + moved, count);
    else if (mode === 'left') this.request(Math.min(first + moved, end - 7), end - Math.min(first + moved, end - 7));
    else this.request(first, count + moved);
  }

  keyDown(event) {
    const { first, count } = this.span;
    const moves = { ArrowLeft: -1, ArrowRight: 1, PageDown: -7, PageUp: 7, Home: -WHITE_KEYS, End: WHITE_KEYS };
    if (event.key in moves) this.request(first + moves[event.key], count);
    else if (event.key === '-' || event.key === '+' || event.key === '=') {
      const step = event.key === '-' ? -2 : 2;
      this.request(first - step / 2, count + step);
    } else return;
    event.preventDefault();
    event.stopPropagation();
  }
}
