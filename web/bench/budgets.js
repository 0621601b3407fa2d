// Measures the web piano's budgets in headless Chromium (the benchmark page, bench.html) and the
// native figure beside the voice load: the same 64-voice score rendered by the halcyra program.
// Prints one line per budget; exits 1 when the download is over its budget (the timings are
// reported, not enforced: they depend on the machine's load).
//   node web/bench/budgets.js           (after bash tools/web.sh --build-only)
// With HALCYRA_COMPARE_SITE=build-web-scalar/site (HALCYRA_WASM_SIMD=OFF bash tools/web.sh
// --build-only) it also sets the voice load of both builds side by side, alternating runs.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ROOT, launch, openPage, serve } from '../tests/browser.js';
import { sustainedChord } from '../js/bench-score.js';

const DOWNLOAD_BUDGET = 8e6;
const COMPARE_RUNS = 3;
// A phone's link and CPU for the first playable key: 10 Mbit/s with 40 ms of latency, the CPU
// slowed 4x, through Chromium's throttling, on a first visit (no cache).
const PHONE = { latency: 40, bitsPerSecond: 10e6, cpuSlowdown: 4 };

async function benchPage(browser, url, throttle = null) {
  // A throttled run is a first visit: a profile of its own, without the cache and the service
  // worker that earlier runs left.
  const context = throttle ? await browser.createBrowserContext() : browser;
  const page = await openPage(context);
  if (throttle) {
    await page.setCacheEnabled(false);
    const client = await page.createCDPSession();
    const bytes = throttle.bitsPerSecond / 8;
    await client.send('Network.enable');
    await client.send('Network.emulateNetworkConditions',
      { offline: false, latency: throttle.latency, downloadThroughput: bytes, uploadThroughput: bytes });
    await client.send('Emulation.setCPUThrottlingRate', { rate: throttle.cpuSlowdown });
  }
  await page.goto(url);
  await page.waitForFunction(() => window.benchResults, { timeout: 120000 });
  const found = await page.evaluate(() => window.benchResults);
  if (page.problems.length) console.log(`page problems: ${page.problems.join('; ')}`);
  await page.close();
  if (throttle) await context.close();
  return found;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serve();
const browser = await launch();
let results;
let comparison = null;
try {
  results = await benchPage(browser, `${server.url}bench.html`);
  if (!results.error) results.phoneFirstKeyMs = (await benchPage(browser, `${server.url}bench.html?first-key`, PHONE)).firstKeyMs;
  if (process.env.HALCYRA_COMPARE_SITE && !results.error) {
    const other = await serve(path.resolve(process.env.HALCYRA_COMPARE_SITE));
    const runs = { this: [], other: [] };
    for (let i = 0; i < COMPARE_RUNS; ++i) {
      runs.this.push((await benchPage(browser, `${server.url}bench.html?voices-only`)).voiceShare);
      runs.other.push((await benchPage(browser, `${other.url}bench.html?voices-only`)).voiceShare);
    }
    await other.close();
    comparison = { this: median(runs.this), other: median(runs.other) };
  }
} finally {
  await browser.close();
  await server.close();
}
if (results.error) {
  console.log(`budgets: the benchmark page failed: ${results.error}`);
  process.exit(1);
}

// The native figure: the same score through the program, render time over audio time.
let native = 'no native program';
const cli = process.env.HALCYRA_CLI ?? path.join(ROOT, 'build/release/halcyra');
if (existsSync(cli)) {
  const folder = mkdtempSync(path.join(tmpdir(), 'halcyra-budgets-'));
  const score = path.join(folder, 'chord64.mid');
  writeFileSync(score, sustainedChord({ voices: 64, seconds: 12 }));
  const line = execFileSync(cli, ['render', score, '--instrument', 'grand', '-o', path.join(folder, 'chord64.wav')], { encoding: 'utf8' });
  rmSync(folder, { recursive: true, force: true });
  const factor = Number(/\(([\d.]+)x real time\)/.exec(line)?.[1]);
  if (factor > 0) native = `${(100 / factor).toFixed(2)} % natively (${factor}x real time)`;
}

console.log(`download (gzip) of the wasm, the glue, the worklet, the instrument and its recordings: ${(results.downloadBytes / 1e6).toFixed(2)} MB (budget 8 MB)`);
console.log(`page load to the first playable key: ${results.firstKeyMs.toFixed(0)} ms (budget 1000 ms)`);
console.log(`the same on ${PHONE.bitsPerSecond / 1e6} Mbit/s, ${PHONE.latency} ms, CPU slowed ${PHONE.cpuSlowdown}x: ` +
  `${results.phoneFirstKeyMs?.toFixed(0)} ms (budget 1000 ms)`);
console.log(`64 sustained voices through the worklet: ${(results.voiceShare * 100).toFixed(1)} % of real time (budget 25 %); ${native}`);
if (comparison) {
  console.log(`64 sustained voices, median of ${COMPARE_RUNS} alternating runs: ${(comparison.this * 100).toFixed(1)} % for this ` +
    `build, ${(comparison.other * 100).toFixed(1)} % for ${process.env.HALCYRA_COMPARE_SITE}`);
}
if (results.downloadBytes >= DOWNLOAD_BUDGET) process.exit(1);
