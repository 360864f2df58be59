// The real program under the headless desktop: its page in WebKitGTK saves a story card and
// a receipt PDF through the real commands into a temporary Pictures and Documents folder.
// The pointer is driven with xdotool; where to press is measured on the same page, at the
// window's own size, in Chromium.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { drawn, likeness, mainWindow, press, runTool, settled, Shot, sleep, tool, until, wheel, white } from '../e2e/desktop.js';
import { makeHistory, makeToday } from './fixtures.js';
import { launch, openPage } from './harness.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BINARY = process.env.ORVEN_BINARY || path.join(ROOT, 'build/orven');
const KEPT = path.join(ROOT, 'build/page-shots/pictures');

let home;
let program;
let browser;

before(async () => {
  assert.ok(process.env.DISPLAY, 'runs inside the headless desktop');
  home = mkdtempSync(path.join(tmpdir(), 'orven-share-'));
  const run = path.join(home, 'run');
  mkdirSync(run, { mode: 0o700 });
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
  if (program && program.exitCode === null && program.signalCode === null) {
    const ended = new Promise((r) => program.once('exit', r));
    program.kill('SIGTERM');
    await Promise.race([ended, sleep(10000).then(() => program.kill('SIGKILL'))]);
  }
  if (browser) await browser.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

// How alike (see likeness) the window must draw a box to the copy before a press there.
const LIKE = 0.6;

const saved = (dir) => (existsSync(dir) ? readdirSync(dir) : []);

it('saves a card and a receipt PDF that open as a 1080 × 1920 PNG and a one-page PDF', async () => {
  const win = await until(() => mainWindow(program.pid), 'the ORVEN window', 30000);
  // The same page in Chromium at the window's size tells where its buttons are, once its
  // motion has ended there.
  const today = makeToday({ onboarded: false });
  const page = await openPage(browser, {
    fixtures: { today, history: makeHistory(today.date, 400), get_autostart: false, finish_onboarding: null },
    viewport: { width: win.width, height: win.height },
  });
  const box = async (sel) => {
    await page.still();
    return page.page.locator(sel).first().boundingBox({ timeout: 3000 });
  };
  const where = async (sel) => {
    const b = await box(sel);
    return [b.x + b.width / 2, b.y + b.height / 2];
  };
  // The window shows something: a screenshot that passes `test`, still once it has settled.
  const shows = (test, what) => until(async () => test(await settled(win)), what, 20000, 0);
  const toBottom = async () => {
    await page.page.evaluate(() => {
      for (const el of document.querySelectorAll('.page.on, .wst')) el.scrollTop = el.scrollHeight;
    });
    await page.run(600);
  };
  // The copy as a picture of the window's size.
  const copyShot = async () => {
    const rgb = runTool('convert', ['png:-', '-depth', '8', 'rgb:-'], { input: await page.page.screenshot() });
    const shot = rgb && new Shot(win, rgb);
    assert.ok(shot && shot.valid, "the copy's picture at the window's size");
    return shot;
  };
  // Scrolls the copy to the foot, and the window until it draws each of `sels` where the copy
  // has it, as the copy draws it: then the window is at its foot and at rest there, which a
  // press at a box of the copy needs. The wheel turns again while the window is not there: one
  // that came before the page had its full height (the studio's options are drawn once its card
  // is) or before a press had opened the page leaves it short of the foot.
  const toFoot = async (sels, what) => {
    await toBottom();
    const boxes = [];
    for (const sel of sels) boxes.push(await box(sel));
    const truth = await copyShot();
    const at = sels.map((sel, i) => {
      const b = boxes[i];
      return `${sel} at ${Math.round(b.x)}, ${Math.round(b.y)} (${Math.round(b.width)} × ${Math.round(b.height)})`;
    }).join(' and ');
    let seen;
    let best = boxes.map(() => -1);
    let wheeled = 0;
    try {
      await until(() => {
        if (Date.now() - wheeled > 3000) {
          wheel(win, 80);
          wheeled = Date.now();
        }
        seen = new Shot(win);
        const alike = boxes.map((b) => likeness(seen, truth, b));
        best = best.map((v, i) => Math.max(v, alike[i]));
        return alike.every((v) => v >= LIKE);
      }, `the window at the foot of ${what}, drawing ${at} as the copy does`, 30000);
    } catch (e) {
      seen?.keep(path.join(KEPT, 'foot-window.png'));
      truth.keep(path.join(KEPT, 'foot-copy.png'));
      e.message += ` (likeness at best ${best.map((v) => v.toFixed(2)).join(' and ')}, ${LIKE} needed;`
        + ` the last look and the copy are kept in ${KEPT} as foot-window.png and foot-copy.png)`;
      throw e;
    }
  };
  // The Chromium copy follows along; its clicks need no pointer.
  const follow = async (sel) => {
    await page.page.evaluate((s) => document.querySelector(s).click(), sel);
    await page.settle();
  };

  try {
    await page.until(() => page.invoked('today').length > 0, 'the first answer');
    await page.run(1600);
    // The introduction first (its white next button at the foot): skip it.
    const next = await box('#onbNext');
    await shows((s) => s.share(next, white) > 0.4, 'the introduction');
    press(win, await where('#onbSkip'));
    await follow('#onbSkip');
    await page.run(800);
    const tabs = await box('#tabs');
    await shows((s) => s.count(tabs, drawn) > 800 && s.share(next, white) <= 0.4, 'Today after the skipped introduction');

    // Share tab, then the save button at the foot of the studio.
    press(win, await where('[data-tab="share"]'));
    await follow('[data-tab="share"]');
    await page.until(async () => (await page.page.locator('#days .chip').count()) === 7, 'the studio');
    await toFoot(['#shows', '#saveCard'], 'the studio');
    press(win, await where('#saveCard'));
    const pictures = path.join(home, 'Pictures', 'ORVEN');
    const card = await until(() => saved(pictures).find((f) => /^orven-\d{4}-\d\d-\d\d-today\.png$/.test(f)), 'the card file');
    const cardFile = path.join(pictures, card);
    await until(() => tool('identify', ['-format', '%m %wx%h', cardFile]) === 'PNG 1080x1920', 'a whole 1080 × 1920 PNG', 5000);
    mkdirSync(KEPT, { recursive: true });
    copyFileSync(cardFile, path.join(KEPT, 'webkit-card-today.png'));

    // Today tab, the receipt button at its foot, then the PDF action of the sheet.
    press(win, await where('[data-tab="today"]'));
    await follow('[data-tab="today"]');
    await page.run(800);
    await toFoot(['#openReceipt'], 'Today');
    press(win, await where('#openReceipt'));
    await follow('#openReceipt');
    await page.until(async () => (await page.page.locator('.wst.on').count()) === 1, 'the receipt sheet');
    await toFoot(['.wst .btn:text-is("บันทึก PDF")'], 'the receipt sheet');
    press(win, await where('.wst .btn:text-is("บันทึก PDF")'));
    const documents = path.join(home, 'Documents', 'ORVEN');
    const pdf = await until(() => saved(documents).find((f) => /^orven-receipt-wk\d\d-\d{4}\.pdf$/.test(f)), 'the receipt PDF');
    const pdfFile = path.join(documents, pdf);
    const info = await until(() => {
      const text = tool('pdfinfo', [pdfFile]);
      return /Pages:\s+1\n/.test(text) && text;
    }, 'a one-page PDF', 5000);
    assert.match(info, /Page size:\s+420 x 747 pts/);
    assert.match(tool('qpdf', ['--check', pdfFile]), /No syntax or stream encoding errors found/);
    const drawnReceipt = path.join(KEPT, 'webkit-receipt');
    rmSync(`${drawnReceipt}.png`, { force: true });
    runTool('pdftoppm', ['-png', '-r', '72', '-singlefile', pdfFile, drawnReceipt]);
    assert.ok(existsSync(`${drawnReceipt}.png`), `pdftoppm drew the receipt PDF as ${drawnReceipt}.png`);
  } finally {
    await page.close();
  }
});
