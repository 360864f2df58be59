// A user's whole day with the real program (build/orven and its page in WebKitGTK) on the
// headless desktop, seen only as the user and the system see it: screenshots of the window,
// the tray item's tooltip and menu on the session bus, the store file, the saved files, the
// user's browser and file manager, and the log of the fake backend running as its own
// process. The steps run in order and each starts from where the last one left the day.
//
// Where to press, and which part of a screenshot holds what, comes from the same page in
// Chromium at the window's size, given answers that mirror the program's state.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { fmtHM } from '../../ui/shared/score.js';
import { keyOf, makeHistory, makeToday, stepKey, summary, zeroHours } from '../ui/fixtures.js';
import { launch, openPage } from '../ui/harness.js';
import {
  Child, Shot, activate, anyWindow, blocksAlike, chooseMenuEntry, drawn, inkDistance, mainWindow, makeUser, near, nearer, picture, press,
  readJson, settled as settledShot, tool, tooltip, trayRegistered, until, wheel, white, writeFile,
} from './desktop.js';

process.env.TZ = 'Asia/Bangkok';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BINARY = process.env.ORVEN_BINARY || path.join(ROOT, 'build/orven');
const FAKE_BACKEND = process.env.ORVEN_FAKE_BACKEND || path.join(ROOT, 'build/tests/cloud/fake-backend');
const SHOTS = path.join(process.env.ORVEN_SHOTS || path.join(ROOT, 'build/page-shots'), 'day');
const USER_APPS = fileURLToPath(new URL('./user-apps.js', import.meta.url));

const QUIT = 'ออกจาก ORVEN';
const PAUSED_TIP = 'ORVEN — หยุดนับชั่วคราว';
const TIME_TIP = /^ORVEN — วันนี้ (\d+):(\d\d)$/;
const FOCUS_TIP = /^ORVEN — Focus (\d+)% · Load \d+\.\d$/;

const todayKey = () => keyOf(new Date());
const middle = (box) => [box.x + box.width / 2, box.y + box.height / 2];
const unixNow = () => Math.floor(Date.now() / 1000);
// The tooltip when it has this form, else nothing.
const tipOf = (form) => {
  const tip = tooltip(program.pid);
  return tip !== null && form.test(tip) ? tip : null;
};
const minutesOf = (tip) => {
  const m = TIME_TIP.exec(tip || '');
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
};

let user;
let xterm;
let backend;
let browser;
let program;
let startedAt;
// The last start: when it was launched, when its tray item was first seen, and the
// store's time then (ms).
let lastStart;
let win;
let copy;
let layout;
let deviceId;
// The account the fake backend's authorize page signs in.
let account;
// Stops the steps after one that left the day in an unknown state.
let broken = false;

// What the program's page shows, as far as its layout goes; the copy answers from it.
const mirror = {};

function resetMirror(o = {}) {
  Object.assign(mirror, { onboarded: true, xterm: 0, cat: 'neutral', source: 'unknown', paused: false, account: null, syncedAt: 0 }, o);
}

// The copy's clock starts at the time it opens, as the program's page runs on today's:
// dates, greetings and the pictures drawn from them come out as the program's do.
let copyOpenedAt = 0;

function todayAnswer() {
  const sec = mirror.xterm;
  const play = mirror.cat === 'play' ? sec : 0;
  const other = sec - play;
  const hours = zeroHours();
  hours[new Date(copyOpenedAt).getHours()] = { other, play, work: 0 };
  const s = summary({ play, other, load: 0.5 });
  const now = Math.floor(copyOpenedAt / 1000);
  return makeToday({
    date: keyOf(new Date(copyOpenedAt)),
    onboarded: mirror.onboarded,
    apps: sec ? [{ cat: mirror.cat, key: 'xterm', name: 'XTerm', sec, source: mirror.source }] : [],
    all: s,
    own: s,
    hours,
    current: sec ? { cat: mirror.cat, key: 'xterm', name: 'XTerm' } : null,
    clock: sec ? { away: 0, back: 0, first: now - sec - 60, last: now - 1 } : { away: 0, back: 0, first: 0, last: 0 },
    paused: mirror.paused,
    account: mirror.account,
    syncedAt: mirror.syncedAt,
  });
}

// The page in Chromium at the window's size, answering from the mirror.
class Copy {
  static async open() {
    const fixtures = {
      today: todayAnswer,
      history: () => makeHistory(todayAnswer().date, 400, (i) => (i === 0 ? todayAnswer().all : null)),
      apps_range: () => (mirror.xterm ? [{ cat: mirror.cat, key: 'xterm', name: 'XTerm', sec: mirror.xterm }] : []),
      get_autostart: false,
      finish_onboarding: () => { mirror.onboarded = true; },
      set_category: ({ cat }) => {
        mirror.cat = cat === 'auto' ? 'neutral' : cat;
        mirror.source = cat === 'auto' ? 'unknown' : 'user';
      },
      set_paused: ({ paused }) => { mirror.paused = paused; },
      sign_in: null,
    };
    copyOpenedAt = Date.now();
    const view = await openPage(browser, { fixtures, time: copyOpenedAt, viewport: { width: win.width, height: win.height } });
    await view.until(() => view.invoked('today').length > 0, 'the first answer in the copy');
    await view.run(1600);
    return new Copy(view);
  }

  // `view` is the harness's page: the Chromium page, its clock and its recorded calls.
  constructor(view) {
    this.view = view;
  }

  // Where an element rests: a page or sheet that slides in moves its boxes by up to 24 px.
  async box(selector) {
    await this.view.still();
    const b = await this.view.page.locator(selector).first().boundingBox({ timeout: 3000 });
    assert.ok(b, `${selector} is on the copy's screen`);
    return b;
  }

  async centre(selector) {
    return middle(await this.box(selector));
  }

  // The user's press, followed in the copy (its clicks need no pointer).
  async follow(selector) {
    await this.view.page.evaluate((s) => document.querySelector(s).click(), selector);
    await this.view.settle();
    await this.view.run(1000);
  }

  // Lets the copy's two-second refresh paint the mirror's state.
  async refresh() {
    await this.view.run(2100);
  }

  async toBottom() {
    await this.view.page.evaluate(() => {
      for (const el of document.querySelectorAll('.page.on, .wst')) el.scrollTop = el.scrollHeight;
    });
    await this.view.run(600);
  }

  // A canvas of the copy as pixels, kept under `name` to be looked at.
  async picture(selector, name) {
    const { b64, width, height } = await this.view.page.$eval(selector, (c) => ({ b64: c.toDataURL('image/png').split(',')[1], width: c.width, height: c.height }));
    const file = path.join(SHOTS, `${name}.png`);
    writeFile(file, Buffer.from(b64, 'base64'));
    return picture(file, width, height);
  }

  // The week's receipt of `days` as the page's own code draws it on the day `key`, with
  // the programs `apps`: its pixels (kept under `name`) and each text drawn, with its box.
  async receipt(days, key, apps, name) {
    const drawn = await this.view.page.evaluate(async ([d, k, a]) => {
      const m = await import('/shared/receipt.js');
      const canvas = document.createElement('canvas');
      const texts = [];
      const proto = CanvasRenderingContext2D.prototype;
      const fillText = proto.fillText;
      proto.fillText = function record(t, x, y, ...rest) {
        if (this.canvas === canvas) {
          const size = Number((/(\d+(?:\.\d+)?)px/.exec(this.font) || [0, 0])[1]);
          const width = this.measureText(t).width;
          const left = this.textAlign === 'right' ? x - width : this.textAlign === 'center' ? x - width / 2 : x;
          // From the alphabetic baseline up about the size, with room for Thai marks.
          texts.push({ text: String(t), box: { x: left - 6, y: y - size * 1.1, width: width + 12, height: size * 1.5 } });
        }
        return fillText.call(this, t, x, y, ...rest);
      };
      try {
        await m.renderReceipt(canvas, m.receiptData(d, 'week', k), { apps: a, names: true });
      } finally {
        proto.fillText = fillText;
      }
      return { b64: canvas.toDataURL('image/png').split(',')[1], width: canvas.width, height: canvas.height, texts };
    }, [days, key, apps]);
    const file = path.join(SHOTS, `${name}.png`);
    writeFile(file, Buffer.from(drawn.b64, 'base64'));
    return { picture: picture(file, drawn.width, drawn.height), texts: drawn.texts };
  }

  async close() {
    await this.view.close();
  }
}

async function newCopy() {
  if (copy) await copy.close();
  copy = await Copy.open();
}

// Presses an element in the program's window where the copy has it, and follows in the copy.
async function pressBoth(selector) {
  press(win, await copy.centre(selector));
  await copy.follow(selector);
}

function shot(name) {
  const s = new Shot(win);
  if (name) s.keep(path.join(SHOTS, `${name}.png`));
  return s;
}

// The program's window once it stops changing, or after four seconds.
const settled = () => settledShot(win);

// Waits for a screenshot that passes `test` and still does once the window has settled
// (a passing moment of a transition is not what the user is left with); keeps it under
// `name` and gives it. A `passing` screen, such as the splash, is taken as it comes.
async function seen(test, what, name, ms = 15000, { passing = false } = {}) {
  const s = await until(async () => {
    const candidate = shot();
    if (!candidate.valid || !test(candidate)) return null;
    if (passing) return candidate;
    const still = await settled();
    return still.valid && test(still) ? still : null;
  }, what, ms, 150);
  s.keep(path.join(SHOTS, `${name}.png`));
  return s;
}

const greenRing = (r, g, b) => g > 120 && g > r + 50 && g > b + 20;
const screens = {
  // The splash: its green ring in the middle, nothing at the foot.
  splash: (s) => s.count({ x: s.w / 2 - 80, y: s.h * 0.3, width: 160, height: s.h * 0.25 }, greenRing) > 100
    && s.count({ x: 0, y: s.h - 90, width: s.w, height: 80 }, drawn) < 50,
  // The introduction: the white next button at the foot's right end.
  introduction: (s) => s.share(layout.next, white) > 0.4,
  // Today: the tab bar and the dial, and no introduction.
  today: (s) => s.count(layout.tabs, drawn) > 800 && s.count(layout.dial, drawn) > 2000 && !screens.introduction(s),
};

// Scrolls the current page (or the open sheet) to its foot, in the window and in the copy,
// once the window has come to rest; the wheel's smooth scrolling then settles too.
async function toFoot() {
  await settled();
  wheel(win, 80);
  await copy.toBottom();
  await settled();
}

// The tallest stack of rows that each hold a run of at least `run` pixels passing `test`.
function barOf(s, test, run = 300) {
  let best = 0;
  let rows = 0;
  for (let y = 0; y < s.h; y++) {
    let longest = 0;
    let n = 0;
    for (let x = 0; x < s.w; x++) {
      n = test(...s.at(x, y)) ? n + 1 : 0;
      longest = Math.max(longest, n);
    }
    rows = longest >= run ? rows + 1 : 0;
    best = Math.max(best, rows);
  }
  return best;
}

// The lines a user app of the test wrote, in order.
function logOf(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

// Whether the file manager was opened on a folder (given as a path or a file: address).
const shownFolder = (folder) => logOf(path.join(user.home, 'files.log'))
  .some((l) => l.address.replace(/^file:\/\//, '') === folder);

function store() {
  const data = readJson(user.store);
  assert.ok(data, `the store ${user.store} reads as JSON`);
  return data;
}

const xtermSeconds = (data, key = todayKey()) => (data.days[key] && data.days[key].apps.xterm) || 0;

async function keepXtermInFront() {
  await until(() => activate(xterm.pid), 'the xterm in front', 10000, 250);
}

async function quitFromTray() {
  assert.ok(chooseMenuEntry(program.pid, QUIT), 'the tray menu has its quit entry');
  assert.equal(await program.exit(15000), 0, 'quit ends the program with 0');
}

// Starts the program and waits for its window; with `hidden`, for its tray item only.
// The start-up save comes before the tray item exists, so the store's time when the item
// is first seen is that save's.
async function start(args = []) {
  startedAt = unixNow();
  lastStart = { at: Date.now() };
  program = new Child(BINARY, args, user.env);
  await until(() => trayRegistered(program.pid), 'the tray item', 30000, 20);
  lastStart.trayAt = Date.now();
  lastStart.savedAt = existsSync(user.store) ? statSync(user.store).mtimeMs : 0;
  if (args.includes('--hidden')) return;
  win = await until(() => mainWindow(program.pid), 'the window', 30000);
}

// The start-up save came after the launch and before the tray item: what the program
// promises, since it saves before it builds its tray.
function assertStartUpSave() {
  assert.ok(lastStart.savedAt >= lastStart.at && lastStart.savedAt <= lastStart.trayAt,
    `the start-up save (store written at ${lastStart.savedAt}) lies between the launch (${lastStart.at}) and the tray item (${lastStart.trayAt})`);
}

// The tooltip's time once it has counted the xterm in front since `since` (unix s) on top
// of `stored` seconds: past what the stored time shows, no less than the time in front
// allows (the tooltip is written every fifth tick and rounds to the minute), and no more
// than the program ran.
async function countedTip(stored, since) {
  const shown = Math.round(stored / 60);
  const tip = await until(() => {
    const t = tipOf(TIME_TIP);
    return t && minutesOf(t) > shown && t;
  }, `the tooltip's time past ${fmtHM(stored)} with the xterm in front`, 60000, 250);
  const readAt = unixNow();
  const lowest = Math.ceil((stored + readAt - since - 15 - 30) / 60);
  assert.ok(minutesOf(tip) >= lowest, `the tooltip counts the xterm's ${readAt - since} s in front on top of ${stored} s: ${tip}`);
  assert.ok(minutesOf(tip) * 60 <= stored + readAt - startedAt + 30, `the tooltip counts no more than the program ran: ${tip}`);
  return tip;
}

// A step runs only while the day is in a known state. A step that `keepsGoing` leaves the
// program as the next step expects it even when it fails (a lost SIGTERM save, say).
function step(name, body, { keepsGoing = false } = {}) {
  it(name, async (t) => {
    if (broken) {
      t.skip('an earlier step failed');
      return;
    }
    try {
      await body();
    } catch (e) {
      broken = !keepsGoing;
      throw e;
    }
  });
}

before(async () => {
  assert.ok(process.env.DISPLAY, 'runs inside the headless desktop');
  user = makeUser();
  resetMirror({ onboarded: false });

  backend = new Child(FAKE_BACKEND, [], {}, { lines: true });
  const listening = await until(() => backend.lines.find((l) => l.port), 'the fake backend', 10000);
  account = listening.user;
  writeFile(path.join(user.folder, 'backend.json'),
    JSON.stringify({ url: `http://127.0.0.1:${listening.port}`, anon_key: listening.anon_key }));

  // The user's default browser and file manager.
  const apps = path.join(user.data, 'applications');
  const quoted = (arg) => {
    assert.doesNotMatch(arg, /["`$\\]/, 'a path the Exec line carries without escapes');
    return `"${arg}"`;
  };
  const entry = (name, mime, log) => writeFile(path.join(apps, `${name}.desktop`), [
    '[Desktop Entry]', 'Type=Application', `Name=${name}`, 'NoDisplay=true',
    `Exec=${[process.execPath, USER_APPS, path.join(user.home, log)].map(quoted).join(' ')} %u`, `MimeType=${mime}`, '',
  ].join('\n'));
  entry('orven-day-browser', 'x-scheme-handler/http;x-scheme-handler/https;', 'browser.log');
  entry('orven-day-files', 'inode/directory;', 'files.log');
  writeFile(path.join(user.config, 'mimeapps.list'), [
    '[Default Applications]',
    'x-scheme-handler/http=orven-day-browser.desktop',
    'x-scheme-handler/https=orven-day-browser.desktop',
    'inode/directory=orven-day-files.desktop',
    '',
  ].join('\n'));

  // Left of where the program's window opens (centred, 440 wide), so both stay in view.
  xterm = new Child('/usr/bin/xterm', ['-geometry', '60x20+0+40', '-title', 'orven-day', '-e', 'sleep', '3600'], user.env, { quiet: true });
  await keepXtermInFront();
  browser = await launch();
});

after(async () => {
  if (copy) await copy.close();
  if (browser) await browser.close();
  for (const child of [program, xterm]) {
    if (child) {
      child.kill();
      await child.exit(5000);
    }
  }
  if (backend) {
    backend.kill('SIGTERM');
    await backend.exit(5000);
  }
  if (user) rmSync(user.home, { recursive: true, force: true });
});

step('a first start shows the splash and the introduction; finishing it shows Today', async () => {
  await start();
  assertStartUpSave();
  await seen(screens.splash, 'the splash', 'splash', 5000, { passing: true });

  await newCopy();
  layout = { next: await copy.box('#onbNext') };
  await seen(screens.introduction, 'the introduction', 'introduction');
  // "ต่อไป" on the first three slides, then "เริ่มเลย": each press shows the next slide's dot.
  for (let slide = 1; slide <= 3; slide++) {
    await pressBoth('#onbNext');
    const dot = await copy.box('#onbDots i.on');
    await seen((s) => s.share(dot, white) > 0.5, `slide ${slide + 1}`, `introduction-${slide + 1}`, 5000);
  }
  await pressBoth('#onbNext');
  layout.tabs = await copy.box('#tabs');
  layout.dial = await copy.box('.dial');
  await seen(screens.today, 'Today after the introduction', 'today');
  await until(() => readJson(user.store)?.onboarded === true, 'the finished introduction in the store', 5000);
  deviceId = store().device_id;
  assert.match(deviceId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
});

step('the xterm kept in front shows on Today and Programs, and the tooltip gives its time', async () => {
  await keepXtermInFront();
  const since = unixNow();
  // The programs-used card appears once the xterm has time, one bar in the first place's
  // colour: the one program holds all of the day. It sits below the fold: scroll to it.
  const bar = near('#3FB37F', 20);
  let s = null;
  await until(async () => {
    for (let clicks = 0; clicks <= 24 && !s; clicks += 2) {
      if (clicks) wheel(win, 2);
      const candidate = await settled();
      if (barOf(candidate, bar) >= 12) s = candidate;
    }
    if (!s) wheel(win, -80);
    return s;
  }, 'the xterm on Today', 30000, 0);
  s.keep(path.join(SHOTS, 'today-xterm.png'));

  await countedTip(0, since);

  resetMirror({ xterm: Math.max(1, unixNow() - since) });
  await copy.refresh();
  await pressBoth('[data-tab="apps"]');
  const split = await copy.box('#splitbar');
  const note = await copy.box('.app-row .unset');
  const initial = await copy.box('.app-row .ic');
  await seen((x) => x.share(split, near('#4A5058', 14)) > 0.5 && x.count(note, near('#E8A07A', 40)) > 10 && x.count(initial, drawn) > 30,
    'the xterm on Programs: all of the split bar neutral, its row not set', 'programs-xterm');
  await keepXtermInFront();
});

step("the tray's quit saves the day and exits 0", async () => {
  // The store as the last save left it; the quit writes the whole record again.
  const saved = xtermSeconds(store());
  rmSync(user.store);
  await quitFromTray();
  const data = store();
  const day = data.days[todayKey()];
  assert.ok(day, `the store holds today: ${JSON.stringify(data)}`);
  assert.ok(day.apps.xterm > 0 && day.apps.xterm >= saved, `with the xterm's seconds: ${day.apps.xterm}, ${saved} before`);
  assert.equal(data.names.xterm, 'XTerm');
  assert.equal(data.device_id, deviceId);
  assert.equal(data.onboarded, true);
});

step('with 20 minutes of xterm in the store, marking it "play" on Programs turns the tooltip to the Focus form', async () => {
  // The day as a store of twenty minutes more would hold it, written while the program is out.
  const data = store();
  const day = data.days[todayKey()];
  const hour = String(new Date().getHours());
  // Twenty minutes and some, so that the stored time ends 25 s into a minute: a few
  // seconds counted on top turn the tooltip's rounded minute.
  const more = 1200 + (((25 - ((day.apps.xterm + 1200) % 60)) % 60) + 60) % 60;
  day.apps.xterm += more;
  day.hours[hour] = day.hours[hour] || { work: 0, play: 0, other: 0 };
  day.hours[hour].other += more;
  day.first -= more;
  writeFile(user.store, JSON.stringify(data), 0o600);
  const stored = day.apps.xterm;

  await start();
  resetMirror({ xterm: stored });
  await newCopy();
  await seen((s) => {
    assert.ok(!screens.introduction(s), 'a finished introduction is not shown again');
    return screens.today(s);
  }, 'Today', 'today-again');
  assert.deepEqual(readdirSync(user.folder).filter((f) => f.includes('broken')), [], 'the store was read, not set aside');

  await keepXtermInFront();
  await countedTip(stored, unixNow());

  await pressBoth('[data-tab="apps"]');
  const split = await copy.box('#splitbar');
  const play = await copy.box('.app-row .seg button.play');
  const note = await copy.box('.app-row .unset');
  await seen((s) => s.share(split, near('#4A5058', 14)) > 0.5, 'the xterm on Programs', 'programs-20min');
  press(win, middle(play));
  await copy.follow('.app-row .seg button.play');
  await seen((s) => s.share(play, near('#D9824A', 30)) > 0.4 && s.share(split, near('#D9824A', 20)) > 0.5 && s.count(note, near('#3FB37F', 40)) > 10,
    'the play button lit, the split bar all play, the note "set by you"', 'programs-play');
  assert.deepEqual(store().overrides, { xterm: 'play' }, 'the choice is saved at once');

  await keepXtermInFront();
  const focus = await until(() => tipOf(FOCUS_TIP), 'the Focus form of the tooltip', 15000);
  assert.equal(FOCUS_TIP.exec(focus)[1], '0', `twenty minutes of play and no work: Focus 0 %: ${focus}`);
});

step('pausing from the page shows the paused tooltip, and resuming brings the Focus form back', async () => {
  await pressBoth('[data-tab="me"]');
  const signIn = await copy.box('#in');
  const toggle = await copy.box('label.toggle:has(#paused) i');
  await seen((s) => s.share(signIn, white) > 0.4, 'the You page', 'you');
  const on = near('#3FB37F', 30);

  press(win, middle(toggle));
  await until(() => tooltip(program.pid) === PAUSED_TIP, 'the paused tooltip', 5000);
  await seen((s) => s.share(toggle, on) > 0.2, 'the pause switch on', 'paused', 5000);
  assert.equal(store().paused, true);

  press(win, middle(toggle));
  await until(() => tipOf(FOCUS_TIP), 'the Focus form again', 5000);
  await seen((s) => s.share(toggle, on) < 0.05, 'the pause switch off', 'resumed', 5000);
  assert.equal(store().paused, false);
});

step('closing the window keeps counting: the store grows', async () => {
  press(win, await copy.centre('#wclose'));
  await until(() => !anyWindow(program.pid), 'the window gone', 10000);
  assert.ok(program.running, 'the program goes on');
  assert.ok(trayRegistered(program.pid), 'in the tray');
  const closed = xtermSeconds(store());

  await keepXtermInFront();
  const grown = await until(() => {
    const now = xtermSeconds(readJson(user.store) || { days: {} });
    return now > closed + 5 && now;
  }, 'a later save with more of the xterm', 45000, 500);
  assert.ok(grown > closed);
  assert.ok(!anyWindow(program.pid), 'still without a window');
});

step('a second launch brings a window back', async () => {
  const second = new Child(BINARY, [], user.env);
  assert.equal(await second.exit(10000), 0, 'the second launch hands over and ends with 0');
  win = await until(() => mainWindow(program.pid), 'the window of the running program', 30000);
  resetMirror({ xterm: xtermSeconds(store()), cat: 'play', source: 'user' });
  await newCopy();
  await seen(screens.today, 'Today in the new window', 'second-launch');
});

step('a card PNG and a receipt PDF are saved from the page into Pictures and Documents, and hold the day as the page draws it', async () => {
  const key = todayKey();
  await pressBoth('[data-tab="share"]');
  await copy.view.until(async () => (await copy.view.page.locator('#days .chip').count()) === 7, 'the studio in the copy');
  await toFoot();
  press(win, await copy.centre('#saveCard'));
  const pictures = path.join(user.home, 'Pictures', 'ORVEN');
  const card = path.join(pictures, `orven-${key}-today.png`);
  await until(() => existsSync(card), `the card ${card}`, 20000);
  await until(() => tool('identify', ['-format', '%m %wx%h', card]) === 'PNG 1080x1920', 'a whole 1080 × 1920 PNG', 5000);
  // The file manager opens on the folder (given as a path or a file: address).
  await until(() => shownFolder(pictures), 'the Pictures folder shown in the file manager', 10000);

  await pressBoth('[data-tab="today"]');
  await toFoot();
  await pressBoth('#openReceipt');
  await copy.view.until(async () => (await copy.view.page.locator('.wst.on').count()) === 1, 'the receipt in the copy');
  await toFoot();
  press(win, await copy.centre('.wst .btn:text-is("บันทึก PDF")'));
  const documents = path.join(user.home, 'Documents', 'ORVEN');
  const pdf = await until(() => existsSync(documents) && readdirSync(documents).find((f) => /^orven-receipt-wk\d\d-\d{4}\.pdf$/.test(f)), 'the receipt PDF', 20000);
  const file = path.join(documents, pdf);
  await until(() => /Pages:\s+1\n/.test(tool('pdfinfo', [file])), 'a one-page PDF', 5000);
  assert.match(tool('qpdf', ['--check', file]), /No syntax or stream encoding errors found/);
  await until(() => shownFolder(documents), 'the Documents folder shown in the file manager', 10000);
  shot('receipt-saved');

  // What the files hold, against the page's own drawing of the day: the card as the copy
  // draws it in the studio, block by block, and the receipt.
  const cardSeen = blocksAlike(await copy.picture('#card', 'copy-card'), picture(card, 1080, 1920));
  assert.ok(cardSeen.all >= 0.99 && cardSeen.colouredBlocks >= 4 && cardSeen.coloured >= 0.9,
    `the card PNG is the card the page draws, its colours where it has them: ${JSON.stringify(cardSeen)}`);

  // The receipt as the page draws it from the day the program held: the program quits
  // first, with its window in front since the presses, so the store it leaves holds the
  // day as it was saved. The PDF holds no text, only the picture: its date (the week's
  // title) and the day's time (the xterm's, on the play line and the programs line) must
  // stand where the page draws them: inked much as there, and much nearer to that drawing
  // than to one of a week later or earlier, or of a minute more.
  await quitFromTray();
  const counted = xtermSeconds(store());
  const receiptOf = (date, play, name) => copy.receipt([{ date, work: 0, play, focus: 0, deep: 0 }], date, [{ name: 'XTerm', sec: play }], name);
  const truth = await receiptOf(key, counted, 'copy-receipt');
  const printed = picture(file, 1080, 1920);
  printed.keep(path.join(SHOTS, 'receipt-pdf.png'));
  const receiptSeen = blocksAlike(truth.picture, printed);
  assert.ok(receiptSeen.all >= 0.98, `the receipt PDF shows the receipt the page draws: ${JSON.stringify(receiptSeen)}`);
  const others = {
    'a week later': await receiptOf(stepKey(key, 7), counted, 'copy-receipt-later'),
    'a week earlier': await receiptOf(stepKey(key, -7), counted, 'copy-receipt-earlier'),
    'a minute more': await receiptOf(key, counted + 60, 'copy-receipt-minute'),
  };
  const held = [
    ['the week of the date', (t) => t.startsWith('สัปดาห์ '), 1, ['a week later', 'a week earlier']],
    ["the xterm's time", (t) => t === `${fmtHM(counted)} ชม.`, 2, ['a minute more']],
  ];
  for (const [what, is, count, against] of held) {
    const boxes = truth.texts.filter((t) => is(t.text));
    assert.equal(boxes.length, count, `the page draws ${what}: ${JSON.stringify(truth.texts.map((t) => t.text))}`);
    for (const { text, box } of boxes) {
      const apart = inkDistance(printed, truth.picture, box);
      assert.ok(apart <= 0.35, `the receipt PDF holds ${what}, "${text}", inked as the page draws it: ${apart} apart`);
      for (const other of against) {
        const toward = nearer(printed, truth.picture, others[other].picture, box);
        assert.ok(toward !== null && toward >= 0.5, `the receipt PDF holds ${what}, "${text}", as the page draws it, not as for ${other}: ${toward}`);
      }
    }
  }
});

step('a SIGTERM after more counted time keeps that time', async () => {
  const quit = xtermSeconds(store());

  await start(['--hidden']);
  assertStartUpSave();
  await keepXtermInFront();
  const since = unixNow();
  // The sampler's fifth tick writes the tooltip: counting runs.
  await until(() => tipOf(FOCUS_TIP), 'the sampler counting', 15000);
  // What the store holds of this run's counting can then come only from the signal's save.
  const savedAt = statSync(user.store).mtimeMs;
  const termAt = unixNow();
  program.kill('SIGTERM');
  assert.equal(savedAt, lastStart.savedAt, 'no save between the start-up save and the signal');
  assert.equal(await program.exit(10000), 0, 'SIGTERM ends the program with 0');
  const day = store().days[todayKey()];
  assert.ok(day.apps.xterm > quit && day.apps.xterm >= quit + (termAt - since) - 3,
    `the seconds counted since the start are kept: the store holds ${day.apps.xterm}, it held ${quit} at the start, the xterm was in front ${termAt - since} s`);
  assert.ok(day.last >= termAt - 3, `the day runs up to the signal: last ${day.last}, signal at ${termAt}`);
}, { keepsGoing: true });

step('the next start keeps device_id, the day and the choices', async () => {
  const before = store();
  await start();
  assertStartUpSave();
  const data = store();
  assert.equal(data.device_id, deviceId, 'the same device_id as at the first start');
  assert.ok(xtermSeconds(data) >= xtermSeconds(before), 'today keeps its seconds');
  assert.deepEqual(data.overrides, { xterm: 'play' });
  assert.equal(data.onboarded, true);
  resetMirror({ xterm: xtermSeconds(data), cat: 'play', source: 'user' });
  await newCopy();
  await seen(screens.today, 'Today', 'next-start');
});

step('a sign-in through the browser and the loopback listener syncs today to the backend, and the page shows it', async () => {
  const key = todayKey();
  const counted = xtermSeconds(store());
  await pressBoth('[data-tab="me"]');
  const signIn = await copy.box('#in');
  await seen((s) => s.share(signIn, white) > 0.4, 'the sign-in button', 'signed-out');
  const pressedAt = Date.now();
  press(win, middle(signIn));

  // The browser was opened on the authorize page and came back through the listener.
  const visit = await until(() => logOf(path.join(user.home, 'browser.log'))[0], 'the browser', 20000);
  const asked = new URL(visit.address);
  assert.equal(asked.pathname, '/auth/v1/authorize');
  assert.equal(asked.searchParams.get('provider'), 'google');
  assert.equal(asked.searchParams.get('redirect_to'), 'http://127.0.0.1:47321/callback');
  assert.equal(asked.searchParams.get('code_challenge_method'), 's256');
  assert.match(asked.searchParams.get('code_challenge'), /^[A-Za-z0-9_-]{43}$/);
  assert.match(visit.ended || '', /^http:\/\/127\.0\.0\.1:47321\/callback\?code=/, JSON.stringify(visit));
  assert.equal(visit.status, 200, JSON.stringify(visit));
  assert.ok(visit.page.includes('เข้าสู่ระบบแล้ว'), 'the browser shows the signed-in page');

  // The backend holds today's row of this device, with the xterm's time as play.
  const upsert = await until(() => backend.lines.find((l) => l.route === 'upsert' && l.status === 201
    && l.rows.some((r) => r.date === key && r.device_id === deviceId)), 'the upload of today', 30000);
  const row = upsert.rows.find((r) => r.date === key && r.device_id === deviceId);
  assert.equal(row.user_id, account.id);
  assert.equal(row.app_version, 'desktop-0.3.9');
  assert.equal(row.work_sec, 0);
  assert.equal(row.focus, 0);
  assert.ok(row.play_sec >= counted, `the xterm's play time: ${row.play_sec} uploaded, ${counted} in the store before`);
  const routes = backend.lines.map((l) => l.route);
  assert.ok(routes.indexOf('token_pkce') >= 0 && routes.indexOf('token_pkce') < routes.indexOf('upsert'), routes.join(' '));

  // The sync's end reaches the page: the account card shows the time of the last sync.
  const syncedAt = await until(() => readJson(user.store)?.synced_at, 'the sync saved', 10000);
  assert.ok(syncedAt >= pressedAt - 1000 && syncedAt <= Date.now(), `the sync ran after the sign-in: ${syncedAt}, pressed at ${pressedAt}`);
  // The signed-in card, once with "ล่าสุด —" (no sync yet) and once with the sync's time.
  mirror.account = { email: account.email };
  mirror.syncedAt = 0;
  await copy.refresh();
  const avatar = await copy.box('.avatar');
  const web = await copy.box('#web');
  const unsynced = await syncLine();
  mirror.syncedAt = syncedAt;
  await copy.refresh();
  const synced = await syncLine();
  // Where the ink of that line ends in the program's window: past the dash, at the time.
  const ink = (r, g, b) => r + g + b > 300;
  const end = (s) => {
    for (let x = Math.min(s.w - 1, Math.round(synced.right + 20)); x > unsynced.left; x--) {
      if (s.count({ x, y: unsynced.top, width: 1, height: unsynced.bottom - unsynced.top }, ink) > 0) return x + 1;
    }
    return 0;
  };
  const avatarColours = (r, g, b) => g > 90 && b > 90 && r < 120;
  const s = await seen((x) => x.share(avatar, avatarColours) > 0.4 && x.share(web, white) > 0.4
    && Math.abs(end(x) - synced.right) < Math.abs(end(x) - unsynced.right), 'the signed-in card with the time of the sync', 'signed-in');
  assert.ok(end(s) > unsynced.right + 5, `the line runs past "—" (${unsynced.right}) to ${end(s)}, the copy's ${synced.right}`);

  await quitFromTray();
});

// The first line of the account card's sync text in the copy: its box, and where its last
// character ends.
async function syncLine() {
  await copy.view.still();
  return copy.view.page.evaluate(() => {
    const p = [...document.querySelectorAll('#account .acct-text')].find((e) => e.textContent.includes('ซิงก์อัตโนมัติ'));
    const text = p.firstChild;
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, text.length);
    const r = range.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  });
}
