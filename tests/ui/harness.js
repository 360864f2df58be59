// Drives the page in Debian's Chromium: the test server, the recording bridge stand-in, and
// the page's clock under the test's control.

import { accessSync, constants, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './server.js';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const STUB = path.join(HERE, 'bridge-stub.js');
export const SHOTS = path.resolve(HERE, '../../build/page-shots');

// 2025-02-05 (a Wednesday) 10:30 in Bangkok.
export const START = Date.parse('2025-02-05T03:30:00Z');

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      try {
        accessSync(file, constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`none of ${names.join(', ')} on PATH`);
}

export async function launch() {
  const args = [];
  // Chromium's own sandbox cannot start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findOnPath(['chromium', 'chromium-browser']), args });
}

// Answers a call from the fixtures: a value, or a function of the arguments. A function that
// throws makes the call fail with that text, as the shell rejects with a command's error.
async function answer(fixtures, msg) {
  if (!Object.hasOwn(fixtures, msg.name)) return { ok: false, error: `Command ${msg.name} not found` };
  const f = fixtures[msg.name];
  try {
    const value = typeof f === 'function' ? await f(msg.args || {}, msg) : f;
    return { ok: true, value: value === undefined ? null : value };
  } catch (e) {
    return { ok: false, error: typeof e === 'string' ? e : e.message };
  }
}

// builtHidden: the page starts hidden, as in the program, whose window is built invisible,
// and becomes visible when it shows its window.
export async function openPage(browser, { fixtures = {}, reduced = false, time = START, hold, viewport, builtHidden = false } = {}) {
  const server = await startServer({ hold });
  const context = await browser.newContext({
    viewport: viewport || { width: 440, height: 820 },
    reducedMotion: reduced ? 'reduce' : 'no-preference',
    timezoneId: 'Asia/Bangkok',
    locale: 'th-TH',
  });
  const page = await context.newPage();
  const calls = [];
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  let answering = 0; // calls whose answer the test side has not given yet
  await page.exposeBinding('__orvenHost', async (_source, msg) => {
    calls.push(msg);
    if (msg.kind !== 'invoke') return { ok: true, value: null };
    answering++;
    try {
      return await answer(fixtures, msg);
    } finally {
      answering--;
    }
  });
  if (builtHidden) {
    await page.addInitScript(() => {
      let state = 'hidden';
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => state !== 'visible' });
      window.__orvenWindowShown = () => {
        if (state === 'visible') return;
        state = 'visible';
        document.dispatchEvent(new Event('visibilitychange'));
      };
    });
  }
  await page.addInitScript({ path: STUB });
  await page.clock.install({ time: time - 1000 });
  await page.clock.pauseAt(time);

  const invoked = (name) => calls.filter((c) => c.kind === 'invoke' && (!name || c.name === name));

  // Lets the page's pending bridge answers and their follow-up calls run to the end. The
  // page's timers are fake, so only messages and bridge answers move it forward here.
  async function settle() {
    let stable = 0;
    let seen = -1;
    while (stable < 4 || answering > 0) {
      await page.evaluate(() => new Promise((resolve) => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => resolve();
        ch.port2.postMessage(0);
      }));
      if (calls.length === seen) stable++;
      else { stable = 0; seen = calls.length; }
    }
  }

  async function run(ms) {
    await page.clock.runFor(ms);
    await settle();
  }

  // Waits (in real time) for something the page does on its own, such as loading its fonts.
  async function until(check, what, timeoutMs = 5000) {
    const end = Date.now() + timeoutMs;
    while (!(await check())) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    await settle();
  }

  // Waits (in real time) until no animation or transition of a finite length runs. The
  // fake clock moves the page's timers but not its CSS motion, so a box read while a page
  // slides in is where the element passes, not where it comes to rest. A paused animation
  // stays where it is, and an endless one never rests.
  async function still(timeoutMs = 10000) {
    await until(() => page.evaluate(() => document.getAnimations()
      .every((a) => a.playState !== 'running' || a.effect.getComputedTiming().endTime === Infinity)), "the page's animations to end", timeoutMs);
  }

  const emit = async (event, payload) => {
    await page.evaluate(([e, p]) => window.__orvenEmit(e, p), [event, payload]);
    await settle();
  };

  const violations = () => page.evaluate(() => window.__orvenViolations);

  async function shot(name) {
    mkdirSync(SHOTS, { recursive: true });
    const file = path.join(SHOTS, `${name}.png`);
    await page.screenshot({ path: file, animations: 'disabled' });
    return file;
  }

  async function close() {
    await context.close();
    await server.close();
  }

  await page.goto(server.url + 'index.html', { waitUntil: 'domcontentloaded' });
  return { page, server, calls, invoked, pageErrors, fixtures, settle, run, until, still, emit, violations, shot, close };
}

// Opens the page and brings it to its main screen (fonts in, first answer, splash gone).
export async function openMain(browser, options) {
  const p = await openPage(browser, options);
  await p.until(() => p.invoked('today').length > 0, 'the first today call');
  await p.run(options && options.reduced ? 150 : 1500);
  return p;
}
