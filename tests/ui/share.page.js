// The Share tab in Chromium: every card template drawn by the real page, the studio's save,
// copy and photo choice.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { busyHistory, busyToday } from './fixtures.js';
import { launch, openMain } from './harness.js';
import { draw, drawnTexts, forgetTexts, keep, pngSize, recordTexts, strictBase64, transparentShare } from './share-page-support.js';

const hours = Array.from({ length: 24 }, (_, h) => ({
  work: [0, 0, 0, 0, 0, 0, 0, 0, 2400, 2800, 3300, 1500, 600, 900, 3000, 3400, 2600, 1200, 0, 0, 400, 0, 0, 0][h],
  play: [0, 0, 0, 0, 0, 0, 0, 0, 120, 600, 200, 300, 1800, 400, 100, 0, 500, 900, 1200, 2000, 600, 0, 0, 0][h],
  other: 0,
}));

// A strong day with every part of every card present.
const CARD = {
  date: '2025-02-05', focus: 74, load: 14.2, rest: 66, work: 24100, play: 8620, deep: 5400, streak: 12, level: 4, hours,
  week: ['2025-01-30', '2025-01-31', '2025-02-01', '2025-02-02', '2025-02-03', '2025-02-04', '2025-02-05']
    .map((date, i) => ({ date, work: [18000, 21000, 0, 1200, 25000, 16000, 24100][i], focus: [70, 81, null, 20, 77, 58, 74][i] })),
  total: 35000, span: 36000, start: '08:00',
  top: [
    { key: 'Code', name: 'Visual Studio Code — Insiders Edition with a long window name', sec: 14000, cat: 'work' },
    { key: 'Steam', name: 'Steam', sec: 6000, cat: 'play' },
    { key: 'explorer', name: 'explorer', sec: 1400, cat: 'neutral' },
  ],
};
const THEMES = ['night', 'forest', 'dusk'];
const PASTELS = ['peach', 'lilac', 'mint', 'sky', 'butter'];
const TEMPLATES = ['today', 'frame', 'nowplaying', 'frameplus', 'lyrics', 'rhythm', 'receipt'];

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const fixtures = () => {
  const today = busyToday();
  return {
    today,
    history: busyHistory(today),
    save_png: ({ name }) => `/home/u/Pictures/ORVEN/${name}`,
  };
};

describe('card pictures', () => {
  it('draws all seven templates in each theme and pastel as 1080 × 1920 PNGs', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      const jobs = [];
      for (const template of TEMPLATES) {
        for (const theme of THEMES) jobs.push([`card-${template}-${theme}`, { template, theme, caption: 'โหมดล็อกอิน|ห้ามกวน' }]);
        for (const pastel of PASTELS) jobs.push([`card-${template}-${pastel}`, { template, pastel, caption: '' }]);
        jobs.push([`card-${template}-photo`, { template, photo: 'photo', caption: 'ทำงานจริง|ไม่ได้มโน' }]);
      }
      const seen = new Map();
      for (const [name, o] of jobs) {
        const png = await draw(p.page, '/shared/share.js', 'renderCard', [CARD, { mark: true, ...o }]);
        assert.deepEqual(pngSize(png), [1080, 1920], name);
        keep(`${name}.png`, png);
        seen.set(name, png.toString('base64'));
      }
      // Themes change the dark cards; pastels change the FRAME cards; neither touches the other kind.
      assert.notEqual(seen.get('card-today-night'), seen.get('card-today-dusk'));
      assert.notEqual(seen.get('card-frame-peach'), seen.get('card-frame-sky'));
      assert.equal(seen.get('card-nowplaying-peach'), seen.get('card-nowplaying-butter'));
      assert.equal(seen.get('card-rhythm-mint'), seen.get('card-rhythm-lilac'));
      assert.deepEqual(p.pageErrors, []);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});

const b64Of = (call) => strictBase64(call.args.b64);

describe('the studio', () => {
  it('opens with today, saves orven-<date>-<template>.png as valid PNG base64, and follows the chosen day', async () => {
    const f = fixtures();
    const p = await openMain(browser, { fixtures: f });
    try {
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the day chips');
      await p.page.click('#saveCard');
      await p.until(() => p.invoked('save_png').length === 1, 'the save');
      const [first] = p.invoked('save_png');
      assert.equal(first.args.name, 'orven-2025-02-05-today.png');
      assert.deepEqual(pngSize(b64Of(first)), [1080, 1920]);
      keep('studio-today.png', b64Of(first));
      assert.equal(await p.page.textContent('#shareMsg'), 'บันทึกแล้วที่ Pictures\\ORVEN — เอาไปลงสตอรี่ได้เลย');

      // Yesterday on a FRAME card: the name carries yesterday's date and the template id.
      await p.page.click('#days .chip[data-day="1"]');
      await p.page.click('#tpls .chip[data-tpl="frame"]');
      await p.until(async () => !(await p.page.locator('#colorOpt').isHidden()), 'the COLOR row');
      assert.equal(await p.page.locator('#photoOpt').isHidden(), false);
      assert.equal(await p.page.textContent('#tpls .chip.sel'), 'FRAME');
      await p.page.click('#colors .chip[data-pastel="mint"]');
      await p.settle();
      await p.page.click('#saveCard');
      await p.until(() => p.invoked('save_png').length === 2, 'the second save');
      const second = p.invoked('save_png')[1];
      assert.equal(second.args.name, 'orven-2025-02-04-frame.png');
      keep('studio-yesterday-frame-mint.png', b64Of(second));
      assert.notEqual(second.args.b64, first.args.b64);

      // Back to TODAY: both rows hide.
      await p.page.click('#tpls .chip[data-tpl="today"]');
      await p.until(async () => p.page.locator('#colorOpt').isHidden(), 'the COLOR row to hide');
      assert.equal(await p.page.locator('#photoOpt').isHidden(), true);
      assert.equal(p.invoked('history').length, 1, 'the held history is reused');
    } finally {
      await p.close();
    }
  });

  it('paints today from the today answer with no DAY chips when the history call fails', async () => {
    const f = fixtures();
    f.history = () => { throw 'store busy'; };
    const p = await openMain(browser, { fixtures: f });
    try {
      await recordTexts(p.page);
      await p.page.click('[data-tab="share"]');
      // The card's faces load from the server, so the paint is waited for, not the bridge.
      await p.until(async () => (await p.page.locator('#tpls .chip').count()) === 7, 'the studio painted without a history');
      assert.equal(p.invoked('history').length, 2, 'the studio asked once more');
      assert.equal(await p.page.locator('#days .chip').count(), 0, 'no DAY chips without a history');
      const drawn = await drawnTexts(p.page, 'card');
      assert.ok(drawn.includes('Visual Studio Code'), `today's programs on the card: ${drawn.join(' | ')}`);
      await p.page.click('#saveCard');
      await p.settle();
      const [saved] = p.invoked('save_png');
      assert.equal(saved.args.name, 'orven-2025-02-05-today.png');
      assert.equal(await transparentShare(p.page, saved.args.b64), 0, 'the saved card is drawn edge to edge');
      keep('studio-without-history.png', b64Of(saved));
      assert.equal(await p.page.textContent('#shareMsg'), 'บันทึกแล้วที่ Pictures\\ORVEN — เอาไปลงสตอรี่ได้เลย');
    } finally {
      await p.close();
    }
  });

  it('neither saves nor copies the card before it has been drawn', async () => {
    const f = fixtures();
    const history = f.history;
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    let asked = 0;
    // The first fetch fails, so opening the studio fetches again; that answer waits for the test.
    f.history = async () => {
      asked++;
      if (asked === 1) throw 'store busy';
      await gate;
      return history;
    };
    const p = await openMain(browser, { fixtures: f });
    try {
      await p.page.click('[data-tab="share"]');
      await p.page.click('#saveCard');
      await p.page.click('#copyCard');
      release();
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the studio painted once the history came');
      assert.equal(p.invoked('save_png').length, 0, 'no save of a blank card');
      assert.equal(await p.page.textContent('#shareMsg'), '', 'and no message of one saved or copied');

      await p.page.click('#saveCard');
      await p.settle();
      assert.equal(p.invoked('save_png').length, 1);
      assert.equal(await transparentShare(p.page, p.invoked('save_png')[0].args.b64), 0);
    } finally {
      await p.close();
    }
  });

  it('shows the command\'s error after its prefix when the save fails', async () => {
    const f = fixtures();
    f.save_png = () => { throw new Error('not a png'); };
    const p = await openMain(browser, { fixtures: f });
    try {
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the day chips');
      await p.page.click('#saveCard');
      await p.until(async () => (await p.page.textContent('#shareMsg')) !== '', 'the message');
      assert.equal(await p.page.textContent('#shareMsg'), 'บันทึกไม่ได้: not a png');
      assert.equal(await p.page.$eval('#shareMsg', (e) => e.style.color), 'rgb(232, 160, 122)');
      await p.run(3500);
      assert.equal(await p.page.textContent('#shareMsg'), '');
    } finally {
      await p.close();
    }
  });

  it('copies the card with the clipboard permission and says so without it', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the day chips');
      // The browser grants writing to an active page by default; refuse it explicitly.
      const cdp = await p.page.context().newCDPSession(p.page);
      const { targetInfo } = await cdp.send('Target.getTargetInfo');
      const permit = (name, setting) => cdp.send('Browser.setPermission', {
        permission: { name }, setting, origin: p.server.url.replace(/\/$/, ''), browserContextId: targetInfo.browserContextId,
      });
      await permit('clipboard-write', 'denied');
      await p.page.click('#copyCard');
      await p.until(async () => (await p.page.textContent('#shareMsg')) !== '', 'the refusal');
      assert.equal(await p.page.textContent('#shareMsg'), 'คัดลอกไม่ได้ ลองกด “บันทึกรูป” แทน');
      assert.equal(await p.page.$eval('#shareMsg', (e) => e.style.color), 'rgb(232, 160, 122)');

      await permit('clipboard-write', 'granted');
      await permit('clipboard-read', 'granted');
      await p.run(3500);
      assert.equal(await p.page.textContent('#shareMsg'), '');
      await p.page.click('#copyCard');
      await p.until(async () => (await p.page.textContent('#shareMsg')) === 'คัดลอกรูปแล้ว — วางในแชท/LINE ได้เลย', 'the copy', 10000);
      const copied = await p.page.evaluate(async () => {
        const [item] = await navigator.clipboard.read();
        const blob = await item.getType('image/png');
        const b = new Uint8Array(await blob.arrayBuffer());
        let s = '';
        for (const x of b) s += String.fromCharCode(x);
        return { types: item.types, b64: btoa(s) };
      });
      assert.deepEqual(copied.types, ['image/png']);
      assert.deepEqual(pngSize(Buffer.from(copied.b64, 'base64')), [1080, 1920]);
    } finally {
      await p.close();
    }
  });

  it('refuses a file that is no image, keeps a picked photo, and removes it on request', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the day chips');
      await p.page.click('#tpls .chip[data-tpl="nowplaying"]');
      await p.until(async () => (await p.page.textContent('#photos')) === '+ ใส่รูปของคุณ', 'the photo row');
      const photo = await p.page.evaluate(async () => {
        const c = document.createElement('canvas');
        c.width = 300;
        c.height = 400;
        const g = c.getContext('2d');
        g.fillStyle = '#5B8DEF';
        g.fillRect(0, 0, 300, 400);
        return c.toDataURL('image/png').split(',')[1];
      });
      await p.page.setInputFiles('#photoIn', { name: 'me.png', mimeType: 'image/png', buffer: Buffer.from(photo, 'base64') });
      await p.until(async () => (await p.page.locator('#photos .chip').count()) === 2, 'the photo to be taken');
      assert.deepEqual(await p.page.locator('#photos .chip').allTextContents(), ['เปลี่ยนรูป', 'เอารูปออก']);
      assert.equal(await p.page.$eval('#photoIn', (e) => e.value), '', 'the input is emptied');

      await p.page.setInputFiles('#photoIn', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
      await p.until(async () => (await p.page.textContent('#shareMsg')) !== '', 'the refusal');
      assert.equal(await p.page.textContent('#shareMsg'), 'ไฟล์นี้ไม่ใช่รูป');
      assert.equal(await p.page.locator('#photos .chip').count(), 2, 'the former photo stays');

      await p.page.click('#saveCard');
      await p.until(() => p.invoked('save_png').length === 1, 'the save');
      keep('studio-nowplaying-photo.png', b64Of(p.invoked('save_png')[0]));

      await p.page.click('#photos .chip[data-photo="clear"]');
      await p.until(async () => (await p.page.locator('#photos .chip').count()) === 1, 'the photo to go');
    } finally {
      await p.close();
    }
  });

  it('keeps the caption index inside a shorter list and switches the SHOW items', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the day chips');
      const caps = await p.page.locator('#caps .chip').allTextContents();
      assert.equal(caps[0], 'ไม่ใส่แคปชัน · โชว์แค่สกอร์');
      assert.ok(caps.every((c) => !c.includes('|')));
      const last = caps.length - 2;
      await p.page.click(`#caps .chip[data-cap="${last}"]`);
      await p.settle();
      assert.equal(await p.page.textContent('#caps .chip.sel'), caps[last + 1]);
      // Saturday 1 February has no record: two captions, so index 4 wraps round to 0.
      await p.page.click('#days .chip[data-day="4"]');
      await p.until(async () => (await p.page.locator('#days .chip.sel').getAttribute('data-day')) === '4', 'the day');
      const short = await p.page.locator('#caps .chip').allTextContents();
      assert.deepEqual(short.slice(1), ['วันนี้ขอชิล พักก็งานนะ', 'งานหนักแค่ไหน ออร์เวน?']);
      assert.equal(last, 4);
      assert.equal(await p.page.getAttribute('#caps .chip.sel', 'data-cap'), '0');

      assert.deepEqual(await p.page.locator('#shows .chip').allTextContents(), ['แอปที่ใช้บ่อย', 'Load', 'Rest', 'ชั่วโมงงาน', 'Deep run', 'Streak']);
      await p.page.click('#shows .chip[data-show="load"]');
      await p.until(async () => !(await p.page.getAttribute('#shows .chip[data-show="load"]', 'class')).includes('sel'), 'LOAD off');
      assert.deepEqual(await p.page.locator('#themes .chip').allTextContents(), ['กลางคืน', 'ป่า', 'ม่วง']);
    } finally {
      await p.close();
    }
  });

  it('draws programs, streak and day clock only for today, and a day without a record as a blank day', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await recordTexts(p.page);
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the day chips');
      const card = () => drawnTexts(p.page, 'card');
      const choose = async (day) => {
        await forgetTexts(p.page);
        await p.page.click(`#days .chip[data-day="${day}"]`);
        await p.until(async () => (await p.page.getAttribute('#days .chip.sel', 'data-day')) === String(day), `day ${day}`);
        return card();
      };
      const clockLine = (t) => t.startsWith('ทำงาน ') && t.endsWith(' ชม. ที่เปิดคอม');

      const today = await choose(0);
      assert.ok(today.includes('ใช้บ่อยวันนี้') && today.includes('Visual Studio Code'), today.join(' | '));
      assert.ok(today.some(clockLine));

      const yesterday = await choose(1);
      assert.ok(yesterday.includes('FOCUS'), 'the card was drawn');
      assert.deepEqual(yesterday.filter((t) => t === 'ใช้บ่อยวันนี้' || t === 'Visual Studio Code' || t.startsWith('วันติด') || clockLine(t)), []);

      const blank = await choose(4);
      for (const t of ['—', '0.0', '100', '0:00']) assert.ok(blank.includes(t), `${t} in ${blank.join(' | ')}`);
      assert.ok(!blank.some((t) => t.includes('Deep run')));
    } finally {
      await p.close();
    }
  });

  it('opens the Day Recap on today whatever day the studio is set to', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the day chips');
      await p.page.click('#days .chip[data-day="1"]');
      await p.until(async () => (await p.page.getAttribute('#days .chip.sel', 'data-day')) === '1', 'yesterday');
      await recordTexts(p.page);
      await p.page.click('[data-tab="today"]');
      await p.settle();
      await p.page.click('#openRecap');
      await p.until(async () => (await p.page.locator('.wst.on').count()) === 1, 'the recap sheet');
      const th = (d) => new Date(2025, 1, d).toLocaleDateString('th-TH', { weekday: 'long', day: 'numeric', month: 'short' });
      const drawn = await drawnTexts(p.page, 'sheet');
      assert.ok(drawn.includes(th(5)) && !drawn.includes(th(4)), drawn.join(' | '));
      await p.page.click('.wst .btn.line:text-is("บันทึกหน้านี้")');
      await p.until(() => p.invoked('save_png').length === 1, 'the save');
      assert.equal(p.invoked('save_png')[0].args.name, 'orven-recap-2025-02-05-1.png');
      // The studio keeps its own choice.
      await p.page.keyboard.press('Escape');
      await p.run(450);
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.getAttribute('#days .chip.sel', 'data-day')) === '1', 'the studio on yesterday');
    } finally {
      await p.close();
    }
  });
});
