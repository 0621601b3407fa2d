// The page: the keyboard and its range strip, the computer keys, MIDI input, the pedal, velocity
// and volume, the MIDI-file player and the readouts, around one PianoEngine.
import { DEFAULT_INSTRUMENT, INSTRUMENTS, PianoEngine, unsupportedReason } from './piano-engine.js';
import { Keyboard, WHITE_KEYS, noteName, whiteIndex } from './keyboard.js';
import { RangeStrip } from './range-strip.js';
import { ComputerKeyboard } from './computer-keyboard.js';
import { connectMidiInputs } from './midi-input.js';

const $ = (id) => document.getElementById(id);
const status = (text, state) => {
  $('status').textContent = text;
  if (state) document.body.dataset.state = state;
};

// White keys narrower than this are hard to play: with a finger (a coarse pointer) or a mouse.
const PLAYABLE_WHITE = matchMedia('(pointer: coarse)').matches ? 44 : 20;
const MIDDLE_C_WHITE = whiteIndex(60);

let engine = null;
let pedalDown = false;

// The keyboard and the strip that moves and sizes its span.
const velocitySetting = () => ($('velocity-mode').value === 'fixed' ? Number($('velocity').value) : null);
// A pointer's time (performance.now() milliseconds) as the context's time, for events placed in
// the past of a pointer's path.
const contextTimeAt = (ms) => engine.context.currentTime - Math.max(0, performance.now() - ms) / 1000;
const keyboard = new Keyboard($('keyboard'), {
  onPress: (note, velocity, at) => engine?.noteOn(note, velocity, contextTimeAt(at)),
  onRelease: (note, at) => engine?.noteOff(note, contextTimeAt(at)),
  velocity: velocitySetting,
});
let chosenCount = null; // white keys the player chose to see, else what fits
function setSpan(first, count) {
  keyboard.setSpan(first, count);
  strip.show(keyboard.span);
}
const strip = new RangeStrip($('range'), {
  onChange: (first, count) => {
    chosenCount = Math.round(count);
    setSpan(first, count);
  },
});
keyboard.onSpanRequest = (first, count) => setSpan(first, count);
function fitSpan() {
  const fits = Math.floor($('keyboard').clientWidth / PLAYABLE_WHITE);
  const count = Math.min(WHITE_KEYS, chosenCount ?? fits);
  const { first, count: before } = keyboard.span;
  // Keep the middle of what is shown; at first that is middle C's octave.
  const middle = keyboard.shownOnce ? first + before / 2 : MIDDLE_C_WHITE + 3.5;
  keyboard.shownOnce = true;
  setSpan(middle - count / 2, count);
  $('range').hidden = count >= WHITE_KEYS && chosenCount === null;
}
new ResizeObserver(fitSpan).observe($('keyboard'));

// A key from the computer keyboard or a MIDI input, at the performance.now() time of its event
// (its place in time, not the moment this runs).
const eventTime = (ms) => (ms === undefined ? undefined : contextTimeAt(ms));
function press(note, velocity, at) {
  keyboard.show(note, true);
  engine?.noteOn(note, velocity, eventTime(at));
}
function release(note, at) {
  keyboard.show(note, false);
  engine?.noteOff(note, eventTime(at));
}
// The pedal button, the space bar and a MIDI pedal: down (true), up, or a MIDI pedal's depth 0..1
// at its event's time (the button shows it down from half way).
function setPedal(depth, at) {
  pedalDown = depth === true || depth >= 0.5;
  $('pedal').setAttribute('aria-pressed', String(pedalDown));
  engine?.sustain(depth, eventTime(at));
}

const computerKeys = new ComputerKeyboard(window, {
  press, release, pedal: setPedal,
  changed: ({ octave, velocity }) => {
    $('octave').textContent = octave;
    $('key-velocity').textContent = velocity;
    keyboard.setLetters(computerKeys.letters());
  },
});
keyboard.setLetters(computerKeys.letters());
$('pedal').addEventListener('click', () => setPedal(!pedalDown));
// The piano played: ?instrument=piano (or grand, the default) in the page's address, which the
// choice sets (the page loads again with it).
const address = new URL(location.href);
const asked = address.searchParams.get('instrument');
const instrument = Object.hasOwn(INSTRUMENTS, asked ?? '') ? asked : DEFAULT_INSTRUMENT;
$('instrument').value = instrument;
$('instrument').addEventListener('change', () => {
  address.searchParams.set('instrument', $('instrument').value);
  location.assign(address);
});
$('tuning').addEventListener('change', () => engine?.setTuning($('tuning').value));
$('velocity').addEventListener('input', () => { $('velocity-value').textContent = $('velocity').value; });
$('volume').addEventListener('input', () => engine?.setVolume(Number($('volume').value)));
// Where there is room (a desktop), the help shows from the start.
if (matchMedia('(pointer: fine) and (min-width: 900px)').matches) $('help').open = true;
$('more').addEventListener('click', () => {
  const open = document.body.classList.toggle('panel-open');
  $('more').setAttribute('aria-expanded', String(open));
});

// The player: what plays, and where it is.
const formatTime = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
const score = { name: null, duration: 0 };
// Seconds a message about a file stays before the position of what plays comes back.
const MESSAGE_SECONDS = 6;
let messageUntil = 0;
function showScore(position = 0) {
  if (score.name && performance.now() >= messageUntil) {
    $('score-state').textContent = `Playing ${score.name}: ${formatTime(position)} of ${formatTime(score.duration)}`;
  }
}
function tellAboutScore(text) {
  $('score-state').textContent = text;
  messageUntil = performance.now() + MESSAGE_SECONDS * 1000;
}
async function playFile(bytes, name) {
  if (!engine) return;
  try {
    unlightScoreKeys();
    keyboard.clearMarks();
    $('summary').hidden = true;
    score.duration = await engine.playScore(bytes, practiceSettings());
    score.name = name;
    messageUntil = 0;
    showScore();
    $('stop').disabled = false;
  } catch (error) {
    const still = score.name ? ` (${score.name} plays on)` : '';
    tellAboutScore(`${name}: ${error.message}${still}`);
  }
}
$('file').addEventListener('change', async () => {
  const file = $('file').files[0];
  $('file').value = ''; // the same file chosen again plays again
  if (file) playFile(await file.arrayBuffer(), file.name);
});
$('examples').addEventListener('change', async () => {
  const path = $('examples').value;
  const name = $('examples').selectedOptions[0].text;
  $('examples').value = '';
  if (!path) return;
  const response = await fetch(path);
  if (response.ok) playFile(await response.arrayBuffer(), name);
  else tellAboutScore(`${path}: HTTP ${response.status}`);
});
// Practising the score: the lesson player's tempo, metronome, loop and hands; where it stands;
// its keys lit on the keyboard as they sound.
const scoreKeys = new Map(); // key: notes of the score sounding on it
function lightScoreKeys(keys, down) {
  for (const key of keys) {
    const count = (scoreKeys.get(key) ?? 0) + (down ? 1 : -1);
    if (count > 0) scoreKeys.set(key, count);
    else scoreKeys.delete(key);
    keyboard.show(key, count > 0, 'score');
  }
}
function unlightScoreKeys() { lightScoreKeys([...scoreKeys.keys()].flatMap((key) => Array(scoreKeys.get(key)).fill(key)), false); }
function showTempo() { $('tempo-value').textContent = `${Math.round(Number($('tempo').value) * 100)} %`; }
$('tempo').addEventListener('input', () => {
  showTempo();
  if (score.name) engine?.setTempo(Number($('tempo').value));
});
$('metronome').addEventListener('change', () => { if (score.name) engine?.setMetronome($('metronome').checked); });
// Bars of clicks before the score starts and before each pass of a loop: 0 to 4.
function countInBars() { return Math.min(4, Math.max(0, Math.round(Number($('count-in').value) || 0))); }
$('count-in').addEventListener('change', () => { if (score.name) engine?.setCountIn(countInBars(), true); });
$('loop').addEventListener('click', () => {
  if (!score.name) return;
  const on = $('loop').getAttribute('aria-pressed') !== 'true';
  if (on) engine?.setLoop(Number($('loop-first').value), Number($('loop-last').value));
  else engine?.clearLoop();
  $('loop').setAttribute('aria-pressed', String(on));
});
for (const hand of ['right', 'left']) {
  $(`${hand}-hand`).addEventListener('click', () => {
    const sounding = $(`${hand}-hand`).getAttribute('aria-pressed') !== 'true';
    $(`${hand}-hand`).setAttribute('aria-pressed', String(sounding));
    if (score.name) engine?.setHandMuted(hand, !sounding);
  });
}
// Playing a hand oneself: the score leaves that hand to the pianist, waits for its chords if
// asked, and each key played shows how early or late it came; the take's summary at its end.
const awaiting = { waiting: false, keys: new Set() };
const ON_TIME_MS = 30; // within it a key shows green; beyond it early (blue) or late (orange)
function practiceChoice() {
  const hint = Math.min(60, Math.max(0, Number($('hint').value) || 0));
  return { hand: $('practice-hand').value, wait: $('wait').checked, hint };
}
function applyPractice() {
  const { hand } = practiceChoice();
  if (hand !== 'off') {
    for (const which of ['right', 'left']) {
      const theirs = hand === which || hand === 'both';
      $(`${which}-hand`).setAttribute('aria-pressed', String(!theirs));
      if (score.name) engine?.setHandMuted(which, theirs);
    }
  }
  engine?.setPractice(practiceChoice());
  showAwaited({ waiting: false, keys: [] });
}
for (const id of ['practice-hand', 'wait', 'hint']) $(id).addEventListener('change', applyPractice);
function showAwaited({ waiting, keys }) {
  for (const key of awaiting.keys) keyboard.show(key, false, 'awaited');
  awaiting.waiting = waiting;
  awaiting.keys = new Set(waiting ? keys : []);
  for (const key of awaiting.keys) keyboard.show(key, true, 'awaited');
  $('practice-state').textContent = waiting ? `Waiting for ${keys.map(noteName).join(' ')}` : '';
}
// The engine's judgement is the only mark a key gets: a key outside a chord the score waits for
// is wrong only once its window has passed, as it may be the next note played early (the awaited
// keys the page knows of also lag the engine's by a message).
const signed = (ms) => `${ms > 0 ? '+' : ms < 0 ? '−' : '±'}${Math.abs(ms)}`;
function showJudgement({ judgement, key, noteKey, offsetMs }) {
  if (judgement === 'wrong') keyboard.mark(key, '✕', 'wrong', `${noteName(key)}: no note`);
  else if (judgement === 'missed') keyboard.mark(noteKey, '○', 'missed', `${noteName(noteKey)}: missed`);
  else {
    const ms = Math.round(offsetMs);
    const kind = Math.abs(offsetMs) <= ON_TIME_MS ? 'ontime' : offsetMs < 0 ? 'early' : 'late';
    keyboard.mark(key, signed(ms), kind, `${noteName(key)}: ${Math.abs(ms)} ms ${offsetMs < 0 ? 'early' : 'late'}`);
  }
}
const percent = (share) => `${Math.round(share * 100)} %`;
function showSummary({ take, bars }) {
  if (!take || !take.notes && !take.wrong) return;
  $('summary').hidden = false;
  $('summary-take').textContent = `This take: ${take.played} of ${take.notes} notes played, ${take.missed} missed, ` +
    `${take.wrong} wrong. Offset ${signed(Math.round(take.meanOffsetMs))} ms on average, spread ${Math.round(take.spreadMs)} ms; ` +
    `${percent(take.within30)} within ±30 ms, ${percent(take.within60)} within ±60 ms. ` +
    `Velocity ${Math.round(take.meanVelocity)} against the score's ${Math.round(take.meanScoreVelocity)}.`;
  $('summary-bars').replaceChildren(...bars.map((figures) => {
    const cell = document.createElement('div');
    cell.className = 'bar';
    cell.dataset.bar = String(figures.bar);
    const offset = figures.played ? `${signed(Math.round(figures.meanOffsetMs))} ms` : '–';
    cell.textContent = `Bar ${figures.bar}: ${offset}, ${figures.missed} missed, ${figures.wrong} wrong`;
    return cell;
  }));
}

// A new score starts with what the practice controls say.
function practiceSettings() {
  const mute = ['right', 'left'].filter((hand) => $(`${hand}-hand`).getAttribute('aria-pressed') !== 'true');
  $('loop').setAttribute('aria-pressed', 'false');
  return { tempo: Number($('tempo').value), metronome: $('metronome').checked, countIn: countInBars(), mute };
}

$('stop').addEventListener('click', () => {
  engine?.stopScore();
  unlightScoreKeys();
  $('stop').disabled = true;
  if (score.name) $('score-state').textContent = `Stopped ${score.name}.`;
  score.name = null;
});
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  $('player').classList.add('dropping');
});
document.addEventListener('dragleave', () => $('player').classList.remove('dropping'));
document.addEventListener('drop', async (e) => {
  e.preventDefault();
  $('player').classList.remove('dropping');
  const file = e.dataTransfer.files[0];
  if (file) playFile(await file.arrayBuffer(), file.name);
});

function showLatency() {
  if (!engine) return;
  $('latency').textContent = `${(engine.outputLatency() * 1000).toFixed(1)} ms`;
}

// The status line while the recordings come in, and once the keys play.
let progress = { arrived: 0, total: 0, keys: [] };
function showReadiness() {
  const { arrived, total, keys } = progress;
  $('progress').value = total ? arrived / total : 0;
  $('progress').hidden = arrived === total;
  document.body.dataset.loaded = String(total > 0 && arrived === total);
  const ready = new Set(keys);
  keyboard.setReady((note) => ready.has(note));
  if (!ready.size) {
    status(`Loading the piano: ${arrived} of ${total} recordings…`);
    return;
  }
  if (!performance.getEntriesByName('piano-ready').length) performance.mark('piano-ready');
  const loading = arrived < total ? ` (${arrived} of ${total} recordings; the shaded keys are still loading)` : '';
  const play = context.state === 'running' ? 'Ready: play the keys.' : 'Ready: touch a key or press one to start the sound.';
  status(play + loading, 'ready');
}

const context = new AudioContext({ latencyHint: 'interactive' }); // at the device's own rate
const unsupported = unsupportedReason(context);
// Browsers start an audio context only after a gesture on the page.
const wake = () => { if (context.state !== 'running') context.resume(); };
for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, wake, { capture: true });

try {
  if (unsupported) throw new Error(unsupported);
  engine = await PianoEngine.create(context, {
    instrument,
    tuning: $('tuning').value,
    onProgress: (now) => {
      progress = now;
      showReadiness();
    },
  });
  engine.setVolume(Number($('volume').value));
  engine.on('stats', ({ share, voices, scorePosition, score: place }) => {
    $('load').textContent = `${(share * 100).toFixed(1)} %`;
    // The live keys' voices and the score's notes sounding.
    $('voices').textContent = voices + [...scoreKeys.values()].reduce((sum, notes) => sum + notes, 0);
    showScore(scorePosition);
    $('bar-beat').textContent = place ? `${place.bar}:${place.beat}` : '–';
    showLatency();
  });
  engine.on('scoreKeys', ({ down, up }) => {
    lightScoreKeys(up, false);
    lightScoreKeys(down, true);
  });
  engine.on('scoreEnded', () => {
    unlightScoreKeys();
    if (score.name) $('score-state').textContent = `${score.name} has finished.`;
    score.name = null;
    $('stop').disabled = true;
  });
  engine.on('awaited', showAwaited);
  engine.on('timing', showJudgement);
  engine.on('takeEnded', (figures) => {
    showAwaited({ waiting: false, keys: [] });
    showSummary(figures);
  });
  engine.setPractice(practiceChoice());
  engine.on('keyNotReady', ({ key }) => status(`${noteName(key)} is still loading: it sounds once its recording is in.`));
  engine.on('error', ({ message }) => status(message));
  showLatency();
  showReadiness();
  context.addEventListener('statechange', () => {
    showLatency();
    showReadiness();
  });
  engine.loaded.then(() => navigator.serviceWorker?.register('sw.js')).catch(() => {});
} catch (error) {
  status(unsupported ?? `The piano could not start: ${error.message}`, 'error');
}

connectMidiInputs({
  press, release, pedal: setPedal,
  inputsChanged: (names) => { $('midi-inputs').textContent = `MIDI input: ${names.length ? names.join(', ') : 'none'}`; },
});
