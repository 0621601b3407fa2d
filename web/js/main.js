// The page: the keyboard, the computer keys, MIDI input, the pedal, velocity and volume, the
// MIDI-file player and the readouts, around one PianoEngine.
import { PianoEngine, RATE } from './piano-engine.js';
import { Keyboard } from './keyboard.js';
import { ComputerKeyboard } from './computer-keyboard.js';
import { connectMidiInputs } from './midi-input.js';

const $ = (id) => document.getElementById(id);
const status = (text, state) => {
  $('status').textContent = text;
  if (state) document.body.dataset.state = state;
};

const context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
let engine = null;
let pedalDown = false;

// Browsers start an audio context only after a gesture on the page.
const wake = () => { if (context.state !== 'running') context.resume(); };
for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, wake, { capture: true });

const velocitySetting = () => ($('velocity-mode').value === 'fixed' ? Number($('velocity').value) : null);
const keyboard = new Keyboard($('keyboard'), {
  onPress: (note, velocity) => engine?.noteOn(note, velocity),
  onRelease: (note) => engine?.noteOff(note),
  velocity: velocitySetting,
});

function press(note, velocity) {
  keyboard.show(note, true);
  engine?.noteOn(note, velocity);
}
function release(note) {
  keyboard.show(note, false);
  engine?.noteOff(note);
}
function setPedal(down) {
  pedalDown = down;
  $('pedal').setAttribute('aria-pressed', String(down));
  engine?.sustain(down);
}

new ComputerKeyboard(window, {
  press, release, pedal: setPedal,
  changed: ({ octave, velocity }) => {
    $('octave').textContent = octave;
    $('key-velocity').textContent = velocity;
  },
});
$('pedal').addEventListener('click', () => setPedal(!pedalDown));
$('velocity').addEventListener('input', () => { $('velocity-value').textContent = $('velocity').value; });
$('volume').addEventListener('input', () => engine?.setVolume(Number($('volume').value)));

// The player.
async function playFile(bytes, name) {
  if (!engine) return;
  try {
    const seconds = await engine.playScore(bytes);
    $('score-state').textContent = `Playing ${name} (${formatTime(seconds)})`;
    $('stop').disabled = false;
  } catch (error) {
    $('score-state').textContent = `${name}: ${error.message}`;
  }
}
const formatTime = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
$('file').addEventListener('change', async () => {
  const file = $('file').files[0];
  if (file) playFile(await file.arrayBuffer(), file.name);
});
$('examples').addEventListener('change', async () => {
  const path = $('examples').value;
  if (!path) return;
  const response = await fetch(path);
  if (response.ok) playFile(await response.arrayBuffer(), $('examples').selectedOptions[0].text);
  else $('score-state').textContent = `${path}: HTTP ${response.status}`;
});
$('stop').addEventListener('click', () => {
  engine?.stopScore();
  $('stop').disabled = true;
  $('score-state').textContent = 'Stopped.';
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

try {
  engine = await PianoEngine.create(context);
  engine.setVolume(Number($('volume').value));
  engine.on('stats', ({ share, voices }) => {
    $('load').textContent = `${(share * 100).toFixed(1)} %`;
    $('voices').textContent = voices;
    showLatency();
  });
  engine.on('scoreEnded', () => {
    $('score-state').textContent = 'Finished.';
    $('stop').disabled = true;
  });
  engine.on('error', ({ message }) => status(message));
  showLatency();
  context.addEventListener('statechange', showLatency);
  performance.mark('piano-ready');
  status(context.state === 'running' ? 'Ready: play the keys.' : 'Ready: touch a key or press one to start the sound.', 'ready');
} catch (error) {
  status(`The piano could not start: ${error.message}`, 'error');
}

connectMidiInputs({
  press, release, pedal: setPedal,
  inputsChanged: (names) => { $('midi-inputs').textContent = `MIDI input: ${names.length ? names.join(', ') : 'none'}`; },
});
