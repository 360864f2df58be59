// The story viewer in Chromium, through the Day Recap and the Weekly Wrapped sheets: paging,
// keys, closing, saving one page and all pages, and the pictures themselves.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { busyHistory, busyToday, stepKey, summary, zeroHours } from './fixtures.js';
import { launch, openMain } from './harness.js';
import { draw, keep, pngSize, strictBase64 } from './share-page-support.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

function weekAnswer() {
  const today = '2025-02-05';
  const days = [];
  for (let i = 6; i >= 0; i--) {
    const hours = zeroHours();
    const work = [9000, 12000, 0, 3000, 15000, 10800, 6700][6 - i];
    hours[10] = { work: work / 2, play: 600, other: 0 };
    hours[14] = { work: work / 2, play: 900, other: 0 };
    days.push({ date: stepKey(today, -i), hours, s: work ? summary({ work, play: 1500, deepMax: 2400 + i * 300 }) : null });
  }
  return {
    days,
    apps: [
      { cat: 'work', key: 'Code', name: 'Visual Studio Code', sec: 30000 },
      { cat: 'play', key: 'Steam', name: '', sec: 9000 },
      { cat: 'neutral', key: 'explorer', name: 'File Explorer', sec: 2000 },
    ],
  };
}

function fixtures(o = {}) {
  const today = busyToday();
  return {
    today,
    history: busyHistory(today),
    week: weekAnswer(),
    save_png: ({ name }) => `/home/u/Pictures/ORVEN/${name}`,
    ...o,
  };
}

const sheet = '.wst';
const chips = (p, root) => p.page.locator(`${root} .chip`).allTextContents();
const selected = (p, root) => p.page.locator(`${root} .chip.sel`).allTextContents();

async function openRecapSheet(p) {
  await p.page.click('#openRecap');
  await p.until(async () => (await p.page.locator(`${sheet}.on`).count()) === 1, 'the recap sheet');
}

// The selectors of the page's own style sheet, besides its base rules (reset, focus ring,
// motion stops), that match an element inside `roots`; pointer states and pseudo-elements
// count as their element, so a rule for a hovered chip or a mark after a name counts too.
const BASE_RULES = ['*, ::before, ::after', '[hidden]', 'html, body', 'p, h1, h2, ul', 'button', ':root',
  ':focus-visible', '.idle *, .idle ::before, .idle ::after'];
const pageRulesIn = (p, roots) => p.page.evaluate(([sel, base]) => {
  const sheetOf = [...document.styleSheets].find((s) => s.href && s.href.endsWith('/app.css'));
  const els = [...document.querySelectorAll(sel)].flatMap((r) => [r, ...r.querySelectorAll('*')]);
  const found = [];
  const walk = (rules) => {
    for (const r of rules) {
      if (r.selectorText === undefined) {
        if (r.cssRules) walk(r.cssRules);
      } else if (!base.includes(r.selectorText)) {
        const plain = r.selectorText.replace(/::[a-z-]+|:(hover|active|focus-visible|disabled|checked)\b/g, '');
        if (els.some((e) => e.matches(plain))) found.push(r.selectorText);
      }
    }
  };
  walk(sheetOf.cssRules);
  return found;
}, [roots, BASE_RULES]);

describe('story viewer', () => {
  it('pages with presses and arrow keys, wrapping at both ends, and closes with Escape', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await openRecapSheet(p);
      assert.equal(await p.page.getAttribute(sheet, 'role'), 'dialog');
      assert.equal(await p.page.getAttribute(sheet, 'aria-label'), 'DAY RECAP');
      assert.equal(await p.page.getAttribute(`${sheet} canvas`, 'aria-label'), 'DAY RECAP');
      assert.equal(await p.page.locator(`${sheet} .bars i`).count(), 4);
      const pageChips = async () => (await chips(p, sheet)).filter((t) => /^\d · /.test(t));
      assert.deepEqual(await pageChips(), ['1 · ทำงาน', '2 · เวลาทอง', '3 · เวลาอู้', '4 · โค้ช']);
      const current = async () => (await selected(p, sheet))[0];
      const lit = () => p.page.locator(`${sheet} .bars i.lit`).count();

      // The sheet rises and grows into place: its box once it rests there.
      await p.still();
      const box = await p.page.locator(`${sheet} .prev`).boundingBox();
      const press = async (fx) => {
        await p.page.mouse.click(box.x + box.width * fx, box.y + box.height / 2);
        await p.settle();
        await p.until(async () => (await p.page.locator(`${sheet} canvas.swap`).count()) === 0, 'the page drawn');
      };
      await press(0.1); // left third on the first page: back round to the last
      assert.equal(await current(), '4 · โค้ช');
      assert.equal(await lit(), 4);
      await press(0.5);
      assert.equal(await current(), '1 · ทำงาน');
      assert.equal(await lit(), 1);
      await p.page.keyboard.press('ArrowLeft');
      await p.until(async () => (await current()) === '4 · โค้ช', 'ArrowLeft to wrap');
      await p.page.keyboard.press('ArrowRight');
      await p.until(async () => (await current()) === '1 · ทำงาน', 'ArrowRight to wrap');
      await p.page.keyboard.press('ArrowRight');
      await p.until(async () => (await current()) === '2 · เวลาทอง', 'ArrowRight');
      await p.page.click(`${sheet} .chip:text-is("4 · โค้ช")`);
      await p.until(async () => (await current()) === '4 · โค้ช', 'a page chip');

      // Presses inside the box keep the sheet; Escape closes it and it leaves the page.
      await p.page.click(`${sheet} .title`);
      assert.equal(await p.page.locator(`${sheet}.on`).count(), 1);
      await p.page.keyboard.press('Escape');
      await p.settle();
      assert.equal(await p.page.locator(`${sheet}.on`).count(), 0, 'fading out');
      assert.equal(await p.page.locator(sheet).count(), 1, 'still there while it fades');
      await p.run(450);
      assert.equal(await p.page.locator(sheet).count(), 0);
      // The key listener went with it.
      await p.page.keyboard.press('ArrowRight');
      assert.deepEqual(p.pageErrors, []);
    } finally {
      await p.close();
    }
  });

  it('draws its progress bars over the top of the preview at every window size', async () => {
    for (const viewport of [{ width: 400, height: 640 }, { width: 440, height: 820 }, { width: 1280, height: 800 }]) {
      const p = await openMain(browser, { fixtures: fixtures(), viewport });
      try {
        await openRecapSheet(p);
        await p.still();
        const at = `${viewport.width}×${viewport.height}`;
        const bars = await p.page.$eval(`${sheet} .prev`, (prev) => {
          const r = prev.getBoundingClientRect();
          return [...prev.querySelectorAll('.bars i')].map((i) => {
            const b = i.getBoundingClientRect();
            return { top: b.top - r.top, left: b.left - r.left, right: r.right - b.right, width: b.width, height: b.height };
          });
        });
        assert.equal(bars.length, 4, at);
        const near = (v, want, what) => assert.ok(Math.abs(v - want) < 0.5, `${at}: ${what} ${v}, not ${want}`);
        bars.forEach((b, i) => {
          near(b.top, 10, `bar ${i + 1} top`);
          near(b.height, 3, `bar ${i + 1} height`);
          if (i > 0) near(b.left - bars[i - 1].left - bars[i - 1].width, 4, `gap before bar ${i + 1}`);
        });
        near(bars[0].left, 12, 'first bar from the left');
        near(bars[3].right, 12, 'last bar from the right');
        await p.shot(`story-bars-${viewport.width}x${viewport.height}`);
      } finally {
        await p.close();
      }
    }
  });

  it('takes its look from its own style alone: no rule of the page but the base ones reaches into it', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await openRecapSheet(p);
      assert.deepEqual(await pageRulesIn(p, sheet), [], 'the recap sheet');
      await p.page.keyboard.press('Escape');
      await p.run(450);
      await p.page.click('[data-tab="share"]');
      await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the studio');
      await p.page.click('#openWrapped');
      await p.until(async () => (await p.page.locator('.wwr.on').count()) === 1, 'the wrapped sheet');
      assert.deepEqual(await pageRulesIn(p, '.wwr'), [], 'the wrapped sheet');
    } finally {
      await p.close();
    }
  });

  it('closes on a press on the dimmed backdrop and on the × button', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await openRecapSheet(p);
      await p.page.mouse.click(5, 5);
      await p.run(450);
      assert.equal(await p.page.locator(sheet).count(), 0);
      await openRecapSheet(p);
      assert.equal(await p.page.getAttribute(`${sheet} .x`, 'aria-label'), 'ปิด');
      await p.page.click(`${sheet} .x`);
      await p.run(450);
      assert.equal(await p.page.locator(sheet).count(), 0);
      assert.equal(await p.page.locator('#wst-css').count(), 1, 'one style element however often it opens');
    } finally {
      await p.close();
    }
  });

  it('saves all four recap pages in order, 250 ms apart, with their names and one message', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await openRecapSheet(p);
      await p.page.click(`${sheet} .btn.solid`);
      const deadline = Date.now() + 20000;
      while (p.invoked('save_png').length < 4 && Date.now() < deadline) await p.run(50);
      await p.run(300);
      const saves = p.invoked('save_png');
      assert.deepEqual(saves.map((c) => c.args.name), [1, 2, 3, 4].map((i) => `orven-recap-2025-02-05-${i}.png`));
      const gaps = saves.slice(1).map((c, i) => c.at - saves[i].at);
      assert.ok(gaps.every((g) => g >= 250 && g < 400), `gaps ${gaps}`);
      const pngs = saves.map((c) => strictBase64(c.args.b64));
      pngs.forEach((png, i) => {
        assert.deepEqual(pngSize(png), [1080, 1920]);
        keep(`recap-${i + 1}.png`, png);
      });
      assert.equal(new Set(saves.map((c) => c.args.b64)).size, 4);
      assert.equal(await p.page.textContent(`${sheet} .msg`), 'บันทึก 4 รูปแล้ว · ที่ Pictures\\ORVEN');
      assert.equal(await p.page.getAttribute(`${sheet} .msg`, 'aria-live'), 'polite');
      await p.run(3200);
      assert.equal(await p.page.textContent(`${sheet} .msg`), '');
    } finally {
      await p.close();
    }
  });

  it('saves the page shown as it is, and shows the failure text when a save fails', async () => {
    let fail = false;
    const f = fixtures({
      save_png: ({ name }) => {
        if (fail) throw new Error('unknown path');
        return `/home/u/Pictures/ORVEN/${name}`;
      },
    });
    const p = await openMain(browser, { fixtures: f });
    try {
      await openRecapSheet(p);
      await p.page.keyboard.press('ArrowRight');
      await p.until(async () => (await selected(p, sheet))[0] === '2 · เวลาทอง', 'page 2');
      await p.until(async () => (await p.page.locator(`${sheet} canvas.swap`).count()) === 0, 'page 2 drawn');
      const shown = await p.page.$eval(`${sheet} canvas`, (c) => c.toDataURL('image/png').split(',')[1]);
      await p.page.click(`${sheet} .btn.line:text-is("บันทึกหน้านี้")`);
      await p.until(() => p.invoked('save_png').length === 1, 'the save');
      const [one] = p.invoked('save_png');
      assert.equal(one.args.name, 'orven-recap-2025-02-05-2.png');
      assert.equal(one.args.b64, shown, 'the preview exactly as shown');
      assert.equal(await p.page.textContent(`${sheet} .msg`), 'บันทึกแล้วที่ Pictures\\ORVEN');

      fail = true;
      await p.page.click(`${sheet} .btn.solid`);
      await p.until(async () => (await p.page.textContent(`${sheet} .msg`)) === 'ทำไม่สำเร็จ ลองใหม่อีกที', 'the failure text', 20000);
      await p.run(1000);
      assert.equal(p.invoked('save_png').length, 2, 'no page after the failed one');
    } finally {
      await p.close();
    }
  });

  it('draws the four recap pages of a day without numbers', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      const blank = { date: '2025-02-05', focus: null, load: 0, rest: 100, work: 0, play: 0, deep: 0, streak: 0, hours: null, top: [] };
      for (let i = 0; i < 4; i++) {
        const png = await draw(p.page, '/shared/recap.js', 'renderRecap', [blank, i]);
        assert.deepEqual(pngSize(png), [1080, 1920]);
        keep(`recap-blank-${i + 1}.png`, png);
      }
    } finally {
      await p.close();
    }
  });
});

describe('Weekly Wrapped sheet', () => {
  const wwr = '.wwr';
  async function openWrappedSheet(p) {
    await p.page.click('[data-tab="share"]');
    await p.until(async () => (await p.page.locator('#days .chip').count()) === 7, 'the studio');
    await p.page.click('#openWrapped');
    await p.until(async () => (await p.page.locator(`${wwr}.on`).count()) === 1, 'the wrapped sheet');
  }

  it('offers the names choice, saves four pages and words the message its own way', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await openWrappedSheet(p);
      assert.equal(await p.page.getAttribute(wwr, 'aria-label'), 'ORVEN Wrapped');
      assert.equal(await p.page.getAttribute(`${wwr} canvas`, 'aria-label'), 'ORVEN Wrapped สรุปสัปดาห์');
      assert.equal(await p.page.locator(`${wwr} .bars`).count(), 0);
      assert.deepEqual(await chips(p, wwr), ['1 · ชั่วโมง', '2 · ตัวตน', '3 · ท็อป 3', '4 · สรุป', 'โชว์ชื่อ', 'ซ่อนชื่อ']);
      assert.equal(await p.page.locator(`${wwr} .lab.th`).count(), 0, 'every label tracked alike');
      await p.page.click(`${wwr} .chip:text-is("ซ่อนชื่อ")`);
      await p.until(async () => (await selected(p, wwr)).includes('ซ่อนชื่อ'), 'names hidden');
      await p.page.click(`${wwr} .btn.solid`);
      const deadline = Date.now() + 20000;
      while (p.invoked('save_png').length < 4 && Date.now() < deadline) await p.run(50);
      await p.run(300);
      const saves = p.invoked('save_png');
      assert.deepEqual(saves.map((c) => c.args.name), [1, 2, 3, 4].map((i) => `orven-wrapped-2025-02-05-${i}.png`));
      const gaps = saves.slice(1).map((c, i) => c.at - saves[i].at);
      assert.ok(gaps.every((g) => g >= 250 && g < 400), `gaps ${gaps}`);
      saves.forEach((c, i) => keep(`wrapped-hidden-${i + 1}.png`, strictBase64(c.args.b64)));
      assert.equal(await p.page.textContent(`${wwr} .msg`), 'บันทึก 4 รูปแล้วที่ Pictures\\ORVEN');
      await p.run(3000);
      assert.equal(await p.page.textContent(`${wwr} .msg`), '');
      await p.page.keyboard.press('Escape');
      await p.run(450);
      assert.equal(await p.page.locator(wwr).count(), 0);
    } finally {
      await p.close();
    }
  });

  it('shows the failure text when a save fails instead of leaving the run unreported', async () => {
    const p = await openMain(browser, { fixtures: fixtures({ save_png: () => { throw new Error('not a png'); } }) });
    try {
      await openWrappedSheet(p);
      await p.page.click(`${wwr} .btn.line:text-is("บันทึกหน้านี้")`);
      await p.until(async () => (await p.page.textContent(`${wwr} .msg`)) === 'ทำไม่สำเร็จ ลองใหม่อีกที', 'the failure text');
      await p.run(3000);
      await p.page.click(`${wwr} .btn.solid`);
      await p.until(async () => (await p.page.textContent(`${wwr} .msg`)) === 'ทำไม่สำเร็จ ลองใหม่อีกที', 'the failure text again', 20000);
      assert.equal(p.invoked('save_png').length, 2);
      assert.deepEqual(p.pageErrors, []);
    } finally {
      await p.close();
    }
  });

  it('keeps a program name too long for its place inside it: the summary tile, and page 3\'s margins', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      // Each case: the page, its name, and a strip just past its place, level with the name:
      // between the tile's right edge and the picture's, or past the right margin (x 984)
      // around the big name's baseline at 520.
      const cases = [
        { page: 3, file: 'wrapped-4-long-name.png', name: 'Microsoft Visual Studio 2022 Enterprise Edition — Preview Channel', strip: [986, 1490, 1080 - 986, 80] },
        { page: 2, file: 'wrapped-3-long-name.png', name: 'Very Long Program Name '.repeat(9).slice(0, 200), strip: [988, 470, 1080 - 988, 60] },
      ];
      for (const { page: i, file, name, strip } of cases) {
        const input = { days: [], apps: [{ name, sec: 30000, cat: 'work' }, { name: 'Mail', sec: 2000, cat: 'neutral' }], fire: { streak: 0, lv: 1 } };
        keep(file, await draw(p.page, '/shared/wrapped.js', 'renderWrapped', [input, i, { names: true }]));
        const spill = await p.page.evaluate(async ([data, at, box]) => {
          const { renderWrapped } = await import('/shared/wrapped.js');
          const c = document.createElement('canvas');
          await renderWrapped(c, data, at, { names: true });
          const { data: px } = c.getContext('2d').getImageData(...box);
          let n = 0;
          for (let k = 0; k < px.length; k += 4) if (px[k] > 160 && px[k + 1] > 160 && px[k + 2] > 160) n++;
          return n;
        }, [input, i, strip]);
        assert.equal(spill, 0, `page ${i + 1}: no letter of the name past its place`);
      }
    } finally {
      await p.close();
    }
  });

  it('draws the four pages with names shown', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      const w = weekAnswer();
      const input = {
        days: w.days.map((x) => ({ date: x.date, work: x.s ? x.s.work : 0, play: x.s ? x.s.play : 0, focus: x.s ? x.s.focus : null, deep: x.s ? x.s.deepMax : 0, hours: x.hours })),
        apps: w.apps.map((a) => ({ name: a.name || a.key, sec: a.sec, cat: a.cat })),
        fire: { streak: 6, lv: 3 },
      };
      for (let i = 0; i < 4; i++) {
        const png = await draw(p.page, '/shared/wrapped.js', 'renderWrapped', [input, i, { names: true }]);
        assert.deepEqual(pngSize(png), [1080, 1920]);
        keep(`wrapped-${i + 1}.png`, png);
      }
    } finally {
      await p.close();
    }
  });
});
