// The real program under the headless desktop: its page in WebKitGTK saves a story card and
// a receipt PDF through the real commands into a temporary Pictures and Documents folder.
// The pointer is driven with xdotool; where to press is measured on the same page, at the
// window's own size, in Chromium.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { makeHistory, makeToday } from './fixtures.js';
import { launch, openPage } from './harness.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BINARY = process.env.ORVEN_BINARY || path.join(ROOT, 'build/orven');
const KEPT = path.join(ROOT, 'build/page-shots/pictures');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

async function until(check, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

let home;
let program;
let browser;

before(async () => {
  assert.ok(process.env.DISPLAY, 'runs inside the headless desktop');
  home = mkdtempSync(path.join(tmpdir(), 'orven-share-'));
  const run = path.join(home, 'run');
  execFileSync('mkdir', ['-m', '700', run]);
  program = spawn(BINARY, [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: run,
    },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  browser = await launch();
});

after(async () => {
  if (program && program.exitCode === null) {
    program.kill('SIGTERM');
    await new Promise((r) => program.once('exit', r));
  }
  if (browser) await browser.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

// The program's visible window and its place on the screen.
async function orvenWindow() {
  const id = await until(() => {
    try {
      return xdotool('search', '--onlyvisible', '--pid', program.pid, '--name', '^ORVEN$').split('\n')[0];
    } catch {
      return '';
    }
  }, 'the ORVEN window');
  const geo = xdotool('getwindowgeometry', '--shell', id);
  const v = Object.fromEntries(geo.split('\n').map((l) => l.split('=')));
  return { id, x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
}

const saved = (dir) => (existsSync(dir) ? readdirSync(dir) : []);

it('saves a card and a receipt PDF that open as a 1080 × 1920 PNG and a one-page PDF', async () => {
  const win = await orvenWindow();
  // The same page in Chromium at the window's size tells where its buttons are.
  const today = makeToday({ onboarded: false });
  const page = await openPage(browser, {
    fixtures: { today, history: makeHistory(today.date, 400), get_autostart: false, finish_onboarding: null },
    viewport: { width: win.width, height: win.height },
  });
  const where = async (sel) => {
    const b = await page.page.locator(sel).boundingBox();
    return [Math.round(win.x + b.x + b.width / 2), Math.round(win.y + b.y + b.height / 2)];
  };
  const toBottom = async () => {
    await page.page.evaluate(() => {
      for (const el of document.querySelectorAll('.page.on, .wst')) el.scrollTop = el.scrollHeight;
    });
    await page.run(600);
  };
  const press = (xy) => xdotool('mousemove', xy[0], xy[1], 'click', '1');
  // The Chromium copy follows along; its clicks need no pointer.
  const follow = async (sel) => {
    await page.page.evaluate((s) => document.querySelector(s).click(), sel);
    await page.settle();
  };
  const wheelDown = (xy) => xdotool('mousemove', xy[0], xy[1], 'click', '--repeat', 80, '--delay', 5, '5');

  try {
    await page.until(() => page.invoked('today').length > 0, 'the first answer');
    await page.run(1600);
    // The introduction first: skip it.
    const skip = await where('#onbSkip');
    await sleep(2500);
    press(skip);
    await follow('#onbSkip');
    await page.run(800);

    // Share tab, then the save button at the foot of the studio.
    const shareTab = await where('[data-tab="share"]');
    press(shareTab);
    await follow('[data-tab="share"]');
    await page.until(async () => (await page.page.locator('#days .chip').count()) === 7, 'the studio');
    await sleep(2000);
    const middle = [win.x + Math.round(win.width / 2), win.y + Math.round(win.height / 2)];
    wheelDown(middle);
    await toBottom();
    await sleep(1500);
    press(await where('#saveCard'));
    const pictures = path.join(home, 'Pictures', 'ORVEN');
    const card = await until(() => saved(pictures).find((f) => /^orven-\d{4}-\d\d-\d\d-today\.png$/.test(f)), 'the card file');
    const cardFile = path.join(pictures, card);
    assert.equal(execFileSync('identify', ['-format', '%m %wx%h', cardFile], { encoding: 'utf8' }), 'PNG 1080x1920');
    mkdirSync(KEPT, { recursive: true });
    execFileSync('cp', [cardFile, path.join(KEPT, 'webkit-card-today.png')]);

    // Today tab, the receipt button at its foot, then the PDF action of the sheet.
    const todayTab = await where('[data-tab="today"]');
    press(todayTab);
    await follow('[data-tab="today"]');
    await page.run(800);
    await sleep(1500);
    wheelDown(middle);
    await toBottom();
    await sleep(1500);
    press(await where('#openReceipt'));
    await follow('#openReceipt');
    await page.until(async () => (await page.page.locator('.wst.on').count()) === 1, 'the receipt sheet');
    await sleep(2500);
    wheelDown(middle);
    await toBottom();
    await sleep(1500);
    press(await where('.wst .btn:text-is("บันทึก PDF")'));
    const documents = path.join(home, 'Documents', 'ORVEN');
    const pdf = await until(() => saved(documents).find((f) => /^orven-receipt-wk\d\d-\d{4}\.pdf$/.test(f)), 'the receipt PDF');
    const pdfFile = path.join(documents, pdf);
    const info = execFileSync('pdfinfo', [pdfFile], { encoding: 'utf8' });
    assert.match(info, /Pages:\s+1\n/);
    assert.match(info, /Page size:\s+420 x 747 pts/);
    assert.match(execFileSync('qpdf', ['--check', pdfFile], { encoding: 'utf8' }), /No syntax or stream encoding errors found/);
    execFileSync('pdftoppm', ['-png', '-r', '72', '-singlefile', pdfFile, path.join(KEPT, 'webkit-receipt')]);
  } finally {
    await page.close();
  }
});
