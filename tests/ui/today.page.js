// The Today page painted from the answers: dial and tiles, greeting, day clock, programs
// used, rhythm, the week strip and fire card with its rest chips, the calendar, the status line.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { busyHistory, busyToday, makeHistory, makeToday, summary, zeroHours } from './fixtures.js';
import { START, launch, openMain } from './harness.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const text = (p, sel) => p.page.textContent(sel);
// Numbers of a style value, as the engine writes them back (it may shorten and add commas).
const nums = (v) => v.split(/[ ,%]+/).filter(Boolean).map((x) => Math.round(parseFloat(x) * 100) / 100);
const dash = async (p, id) => nums(await p.page.$eval(`#${id}`, (el) => el.style.strokeDasharray));
const pct = (v) => Math.round(v * 100) / 100;

function world(today, history) {
  const w = { today, history: history || makeHistory(today.date, 400) };
  return { w, fixtures: { today: () => w.today, history: () => w.history, get_autostart: false } };
}

test('an empty day: dashes and zeros, both cards hidden, the waiting greeting', async () => {
  const { fixtures } = world(makeToday());
  const p = await openMain(browser, { fixtures });
  try {
    assert.equal(await text(p, '#focus'), '—');
    assert.equal(await text(p, '#focusSub'), 'ยังไม่มีข้อมูลวันนี้');
    assert.deepEqual([await dash(p, 'ringFocus'), await dash(p, 'ringLoad'), await dash(p, 'ringRest')], [[0, 100], [0, 100], [100, 100]]);
    assert.equal(await text(p, '#load'), '0.0');
    assert.equal(await text(p, '#loadSub'), '/21');
    assert.equal(await p.page.$eval('#clockCard', (el) => el.hidden), true);
    assert.equal(await p.page.$eval('#nowCard', (el) => el.hidden), true);
    assert.equal(await p.page.innerHTML('#greet'), 'เช้านี้<br><em>ออร์เวน?</em>');
    assert.equal(await text(p, '#coach'), 'เช้านี้เริ่มจากงานที่ยากสุดก่อน สมองสดสุดช่วงนี้');
    assert.equal(await text(p, '#dateLabel'), new Date(2025, 1, 5).toLocaleDateString('th-TH', { weekday: 'long', day: 'numeric', month: 'long' }));
    assert.equal(await text(p, '#now'), 'กำลังนับ');
    assert.equal(await text(p, '#openRecap'), 'สรุปวันนี้ ↗');
  } finally {
    await p.close();
  }
});

test('greeting by the hour and the day; the scope note by account and other devices', async () => {
  const bangkok = (hm) => Date.parse(`2025-02-05T${hm}:00+07:00`);
  const busy = (o) => summary({ work: 9000, play: 1000, ...o });
  const cases = [
    ['04:59', busy({ focus: 80 }), {}, 'ดึกแล้ว<br><em>ล็อกอินสุดๆ</em>', 'เวลาโปรแกรมบนคอมนี้ · เข้าสู่ระบบ (แท็บ ฉัน) เพื่อรวมกับเบราว์เซอร์'],
    ['05:00', busy({ focus: 75 }), { hasOthers: true }, 'เช้านี้<br><em>ล็อกอินสุดๆ</em>', 'รวมเวลาเบราว์เซอร์และทุกเครื่องในบัญชีแล้ว'],
    ['11:59', busy({ focus: 74 }), { account: { email: 'a@b.c' } }, 'เช้านี้<br><em>ยังไหวอยู่</em>', 'เวลาโปรแกรมบนคอมนี้ · ยังไม่มีข้อมูลจากเครื่องอื่นวันนี้'],
    ['12:00', summary({ other: 900 }), { account: { email: 'a@b.c' }, hasOthers: true }, 'บ่ายนี้<br><em>ยังไหวอยู่</em>', 'รวมเวลาเบราว์เซอร์และทุกเครื่องในบัญชีแล้ว'],
    ['16:59', busy({ focus: 90, load: 12.9 }), {}, 'บ่ายนี้<br><em>ล็อกอินสุดๆ</em>', null],
    ['17:00', busy({ focus: 90, load: 13 }), {}, 'เย็นนี้เริ่มหนัก<br><em>ยังไหวอยู่</em>', null],
    ['20:59', busy({ focus: 90, load: 16.9 }), {}, 'เย็นนี้เริ่มหนัก<br><em>ยังไหวอยู่</em>', null],
    ['21:00', summary({ work: 500, other: 399, load: 18 }), {}, 'คืนนี้<br><em>ออร์เวน?</em>', null],
  ];
  const { w, fixtures } = world(makeToday());
  const p = await openMain(browser, { fixtures, reduced: true, time: bangkok('04:50') });
  try {
    for (const [hm, all, o, greet, scope] of cases) {
      w.today = makeToday({ all, ...o });
      await p.page.clock.setSystemTime(bangkok(hm) - 1000);
      await p.run(2000);
      assert.equal(await p.page.innerHTML('#greet'), greet, hm);
      if (scope) assert.equal(await text(p, '#scope'), scope, `${hm}: scope`);
    }
  } finally {
    await p.close();
  }
});

test('Focus that becomes valid counts up from 0 over 900 ms', async () => {
  const { w, fixtures } = world(makeToday({ all: summary({ work: 500, play: 100 }) }));
  const p = await openMain(browser, { fixtures });
  try {
    assert.equal(await text(p, '#focus'), '—');
    assert.equal(await text(p, '#focusSub'), 'ใช้คอมอีกสักพัก');
    w.today = makeToday({ all: summary({ work: 3200, play: 800 }) });
    // The tick at START + 2000 ends this run, so its answer is painted after it and the
    // count-up starts then, however long the bridge takes to answer in real time.
    await p.run(500);
    await p.run(450);
    const mid = Number((await text(p, '#focus')).replace('%', ''));
    assert.ok(mid > 0 && mid < 80, `half-way value ${mid}`);
    await p.run(500);
    assert.equal(await p.page.innerHTML('#focus'), '80<small>%</small>');
    assert.equal(await text(p, '#focusSub'), 'งาน 0:53 · เล่น 0:13');
    assert.deepEqual(await dash(p, 'ringFocus'), [80, 100]);
  } finally {
    await p.close();
  }
});

test('a count-up never shows less than where it starts, even when a frame is stamped before the call', async () => {
  const { w, fixtures } = world(makeToday({ all: summary({ work: 500, play: 100, rest: 0 }) }));
  const p = await openMain(browser, { fixtures });
  try {
    await p.page.evaluate(() => {
      // A frame carries the time the frame began, which can come before the call that asked for it.
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (cb) => raf(() => cb(performance.now() - 50));
      window.__shown = [];
      for (const id of ['load', 'rest']) {
        const el = document.getElementById(id);
        new MutationObserver(() => window.__shown.push([id, el.textContent]))
          .observe(el, { childList: true, characterData: true, subtree: true });
      }
    });
    w.today = makeToday({ all: summary({ work: 3200, play: 800, load: 6.4, rest: 60 }) });
    await p.run(2000);
    await p.run(1000);
    const shown = await p.page.evaluate(() => window.__shown);
    assert.ok(shown.length >= 4, `frames seen: ${shown.length}`);
    for (const [id, v] of shown) assert.ok(!v.includes('-') && parseFloat(v) >= 0, `${id} showed ${v}`);
    assert.deepEqual([await text(p, '#load'), await text(p, '#rest')], ['6.4', '60']);
  } finally {
    await p.close();
  }
});

test('load thresholds: 13 starts heavy, 17 is very heavy with the play glow', async () => {
  const heavy = (load) => makeToday({ all: summary({ work: 20000, play: 2000, load, rest: 40, breaks: 2 }) });
  const { w, fixtures } = world(heavy(17));
  const p = await openMain(browser, { fixtures, reduced: true });
  try {
    assert.equal(await text(p, '#load'), '17.0');
    assert.equal(await text(p, '#loadSub'), '/21 · หนักมาก');
    assert.equal(await p.page.innerHTML('#greet'), 'เช้านี้หนักแล้ว<br><em>พักหน่อยนะ</em>');
    assert.equal(await p.page.$eval('.g1', (el) => el.style.backgroundColor), 'var(--play)');
    assert.deepEqual(await dash(p, 'ringLoad'), [pct((17 / 21) * 100), 100]);
    assert.equal(await text(p, '#restSub'), '% · พัก 2 ครั้ง');
    w.today = heavy(13);
    await p.run(2000);
    assert.equal(await text(p, '#loadSub'), '/21 · เริ่มหนัก');
    assert.equal(await p.page.innerHTML('#greet'), 'เช้านี้เริ่มหนัก<br><em>ยังไหวอยู่</em>');
    assert.equal(await p.page.$eval('.g1', (el) => el.style.backgroundColor), 'var(--work)');
  } finally {
    await p.close();
  }
});

test('programs used: five places and the rest, play colour, the program in front', async () => {
  const apps = [
    ['a', 'work', 5000], ['b', 'work', 4000], ['c', 'play', 3000], ['d', 'work', 2000], ['e', 'neutral', 1000], ['f', 'work', 600], ['g', 'work', 400],
  ].map(([key, cat, sec]) => ({ key, name: key.toUpperCase(), cat, sec, source: 'default' }));
  const today = makeToday({ apps, all: summary({ work: 12000, play: 3000, other: 1000 }), current: { key: 'd', name: 'D', cat: 'work' } });
  const { w, fixtures } = world(today);
  const p = await openMain(browser, { fixtures });
  try {
    const lines = await p.page.$$eval('#appPcts .ap', (els) => els.map((e) => ({
      live: e.classList.contains('live'), color: e.querySelector('.sq').style.background, name: e.querySelector('.nm').textContent,
      small: e.querySelector('small').textContent, pct: e.querySelector('b').textContent,
    })));
    assert.deepEqual(lines, [
      { live: false, color: 'rgb(63, 179, 127)', name: 'A', small: 'งาน · 1:23', pct: '31%' },
      { live: false, color: 'rgb(91, 141, 239)', name: 'B', small: 'งาน · 1:07', pct: '25%' },
      { live: false, color: 'rgb(217, 130, 74)', name: 'C', small: 'เล่น · 0:50', pct: '19%' },
      { live: true, color: 'rgb(232, 176, 74)', name: 'D', small: 'งาน · 0:33', pct: '13%' },
      { live: false, color: 'rgb(79, 182, 196)', name: 'E', small: 'กลางๆ · 0:17', pct: '6%' },
      { live: false, color: 'rgb(89, 97, 107)', name: 'อื่นๆ', small: ' · 0:17', pct: '6%' },
    ]);
    assert.equal(await text(p, '#nowApp'), 'ตอนนี้: D');
    assert.deepEqual(await p.page.$$eval('#appStack i', (is) => is.map((i) => i.title)), ['A 31%', 'B 25%', 'C 19%', 'D 13%', 'E 6%', 'อื่นๆ 6%']);

    w.today = { ...today, current: { key: 'browser', name: '', cat: 'browser' } };
    await p.run(2000);
    assert.equal(await text(p, '#nowApp'), 'ตอนนี้: เบราว์เซอร์');
    assert.equal(await p.page.$$eval('#appPcts .live', (els) => els.length), 0);
    assert.equal(await text(p, '#now'), 'เบราว์เซอร์ · ส่วนขยายนับให้');
    assert.equal(await p.page.$eval('#dot', (el) => el.className), 'dot browser');

    w.today = { ...today, current: { key: 'notes.app', name: '', cat: 'neutral' } };
    await p.run(2000);
    assert.equal(await text(p, '#now'), 'notes.app · กลางๆ', 'an empty display name shows the key');
    assert.equal(await p.page.$eval('#dot', (el) => el.className), 'dot neutral');

    w.today = { ...today, current: null, idle: true };
    await p.run(2000);
    assert.equal(await text(p, '#nowApp'), 'ตอนนี้: พักอยู่');
    assert.equal(await text(p, '#now'), 'พักอยู่ · ไม่นับ');

    // The status line takes the first case that holds: paused, then idle, then the program.
    w.today = { ...today, idle: true };
    await p.run(2000);
    assert.deepEqual([await text(p, '#now'), await p.page.$eval('#dot', (el) => el.className)], ['พักอยู่ · ไม่นับ', 'dot']);
    w.today = { ...today, idle: true, paused: true };
    await p.run(2000);
    assert.deepEqual([await text(p, '#now'), await p.page.$eval('#dot', (el) => el.className)], ['หยุดนับชั่วคราว', 'dot']);
    w.today = { ...today, current: { key: 'steam', name: 'Steam', cat: 'play' } };
    await p.run(2000);
    assert.deepEqual([await text(p, '#now'), await p.page.$eval('#dot', (el) => el.className)], ['Steam · เล่น', 'dot play']);
  } finally {
    await p.close();
  }
});

test('programs used: a long name in front gives way with an ellipsis; the label stays on one line', async () => {
  const today = busyToday();
  const { w, fixtures } = world(today);
  const p = await openMain(browser, { fixtures, reduced: true });
  const row = () => p.page.$eval('#nowCard .row', (r) => {
    const [label, now] = [r.querySelector('.label'), r.querySelector('#nowApp')];
    // The line boxes of the element's text, counted by their tops.
    const lines = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((b) => Math.round(b.top))).size;
    };
    return {
      labelLines: lines(label),
      labelClipped: label.scrollWidth > label.clientWidth,
      nowLines: lines(now),
      nowCut: now.scrollWidth > now.clientWidth && getComputedStyle(now).textOverflow === 'ellipsis',
      inside: now.getBoundingClientRect().right <= r.getBoundingClientRect().right + 0.5,
    };
  });
  const cases = [
    ['Code', false],
    ['Microsoft Visual Studio 2022 Enterprise', true],
    ['Microsoft Visual Studio 2022 Enterprise Edition — Preview Channel (64-bit)', true],
  ];
  try {
    for (const [name, cut] of cases) {
      w.today = { ...today, current: { key: 'devenv', name, cat: 'work' } };
      await p.run(2000);
      assert.equal(await text(p, '#nowApp'), `ตอนนี้: ${name}`, name);
      assert.deepEqual(await row(), { labelLines: 1, labelClipped: false, nowLines: 1, nowCut: cut, inside: true }, name);
    }
    await p.page.$eval('#nowCard', (el) => el.scrollIntoView());
    await p.shot('today-programs-used-long-name');
  } finally {
    await p.close();
  }
});

test('programs used: the mark of the program in front always shows; only its name gives way', async () => {
  const today = busyToday();
  const { w, fixtures } = world(today);
  const p = await openMain(browser, { fixtures, reduced: true });
  // The live line's name cell: whether anything in it is hidden, whether its name is cut
  // with an ellipsis, how many lines it takes, and its picture.
  const live = async () => {
    const cell = await p.page.$eval('#appPcts .ap.live .nm', (nm) => {
      const walker = document.createTreeWalker(nm, NodeFilter.SHOW_TEXT);
      const name = walker.nextNode();
      const range = document.createRange();
      range.selectNodeContents(name);
      const clip = name.parentElement;
      const line = nm.closest('.ap');
      return {
        mark: getComputedStyle(nm, '::after').content,
        hidden: nm.scrollWidth > nm.clientWidth,
        cut: range.getBoundingClientRect().width > clip.clientWidth + 0.5 && getComputedStyle(clip).textOverflow === 'ellipsis',
        lines: new Set([...range.getClientRects()].map((b) => Math.round(b.top))).size,
        rest: [...line.querySelectorAll('small, b')].every((e) => e.scrollWidth <= e.clientWidth
          && e.getBoundingClientRect().right <= line.getBoundingClientRect().right + 0.5),
      };
    });
    // The mark is the only thing drawn in the work colour inside the name cell.
    const png = await p.page.locator('#appPcts .ap.live .nm').screenshot();
    cell.markPixels = await p.page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const c = document.createElement('canvas');
      [c.width, c.height] = [bitmap.width, bitmap.height];
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      const { data } = g.getImageData(0, 0, c.width, c.height);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i + 1] > 120 && data[i + 1] - data[i] > 60 && data[i + 1] - data[i + 2] > 20) n++;
      return n;
    }, png.toString('base64'));
    return cell;
  };
  const cases = [
    ['Code', false],
    ['Adobe Photoshop 2025 Beta Creative Suite', true],
    ['Microsoft Visual Studio 2022 Enterprise Edition — Preview Channel (64-bit)', true],
  ];
  try {
    for (const [name, cut] of cases) {
      w.today = { ...today, current: { ...today.current, name }, apps: [{ ...today.apps[0], name }, ...today.apps.slice(1)] };
      await p.run(2000);
      await p.still();
      const cell = await live();
      assert.ok(cell.markPixels > 20, `${name}: the mark drawn (${cell.markPixels} pixels)`);
      delete cell.markPixels;
      assert.deepEqual(cell, { mark: '" ● ตอนนี้"', hidden: false, cut, lines: 1, rest: true }, name);
      if (name.length === 40) {
        await p.page.$eval('#nowCard', (el) => el.scrollIntoView());
        await p.shot('today-programs-list-live-long-name');
      }
    }
  } finally {
    await p.close();
  }
});

test('rhythm: a busy hour sets the scale, else 1800 s fills a column; the current hour is marked', async () => {
  const hours = zeroHours();
  hours[9] = { work: 3000, play: 600, other: 0 };
  hours[10] = { work: 900, play: 0, other: 900 };
  const { w, fixtures } = world(makeToday({ hours, all: summary({ work: 3900, play: 600, other: 900 }) }));
  const p = await openMain(browser, { fixtures });
  try {
    const cols = async () => (await p.page.$$eval('#bars .b', (bs) => bs.map((b) => ({ now: b.classList.contains('now'), title: b.title, h: [...b.children].map((i) => i.style.height) }))))
      .map((c) => ({ ...c, h: c.h.map((v) => nums(v)[0]) }));
    let c = await cols();
    assert.equal(c.length, 24);
    assert.deepEqual(c[9], { now: false, title: '09:00 · งาน 0:50 · เล่น 0:10', h: [pct((3000 / 3600) * 100), pct((600 / 3600) * 100), 0] });
    assert.deepEqual(c[10], { now: true, title: '10:00 · งาน 0:15 · เล่น 0:00', h: [25, 0, 25] });
    const small = zeroHours();
    small[10] = { work: 1800, play: 0, other: 0 };
    w.today = makeToday({ hours: small, all: summary({ work: 1800 }) });
    await p.run(2000);
    c = await cols();
    assert.deepEqual(c[10].h, [100, 0, 0]);
  } finally {
    await p.close();
  }
});

test('rhythm: 24 columns 110 px high and 3 px apart, each filled from its bottom, work lowest', async () => {
  const hours = zeroHours();
  hours[9] = { work: 1800, play: 900, other: 900 };
  const p = await openMain(browser, { fixtures: world(makeToday({ hours, all: summary({ work: 1800, play: 900, other: 900 }) })).fixtures });
  try {
    await p.still();
    const look = await p.page.$eval('#bars', (bars) => {
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height };
      };
      const cols = [...bars.children];
      return {
        bars: box(bars),
        cols: cols.map(box),
        parts: [...cols[9].children].map((i) => ({ ...box(i), bg: getComputedStyle(i).backgroundColor })),
        ground: getComputedStyle(cols[0]).backgroundColor,
        now: getComputedStyle(cols[10]).boxShadow,
      };
    });
    const near = (v, want, what) => assert.ok(Math.abs(v - want) < 0.5, `${what}: ${v}, not ${want}`);
    near(look.bars.height, 110, 'rhythm height');
    assert.equal(look.cols.length, 24);
    const width = (look.bars.right - look.bars.left - 23 * 3) / 24;
    look.cols.forEach((c, h) => {
      near(c.top, look.bars.top, `column ${h} top`);
      near(c.height, 110, `column ${h} height`);
      near(c.left, look.bars.left + h * (width + 3), `column ${h} left`);
    });
    // The hour's whole scale is 3600 s: work 50 %, then play and other 25 % each above it.
    const [w, pl, o] = look.parts;
    near(w.bottom, look.cols[9].bottom, 'work at the bottom');
    near(w.height, 55, 'work height');
    near(pl.bottom, w.top, 'play on work');
    near(o.bottom, pl.top, 'other on play');
    near(o.top, look.cols[9].top, 'the full column');
    assert.deepEqual([w.bg, pl.bg, o.bg], ['rgb(63, 179, 127)', 'rgb(217, 130, 74)', 'rgb(74, 80, 88)']);
    assert.equal(look.ground, 'rgba(255, 255, 255, 0.035)');
    assert.equal(look.now, 'rgba(255, 255, 255, 0.25) 0px 0px 0px 1px inset');
  } finally {
    await p.close();
  }
});

test('day clock: start, span, share, the rest note, and idle resets the time since a break', async () => {
  const first = START / 1000 - 9000; // 08:00
  const t = makeToday({
    all: summary({ work: 6000, play: 1200, other: 600, breaks: 1, load: 5 }),
    clock: { away: 600, back: 0, first, last: START / 1000 },
  });
  const { w, fixtures } = world(t);
  const p = await openMain(browser, { fixtures });
  try {
    assert.equal(await text(p, '#clockStart'), 'เริ่มใช้คอม 08:00 น.');
    assert.equal(await text(p, '#clockSpan'), '2:30');
    assert.equal(await text(p, '#clockPct'), 'ทำงาน 67% ของเวลานี้');
    assert.deepEqual(await p.page.$$eval('.clock-leg b', (bs) => bs.map((b) => b.textContent)), ['1:40', '0:20', '0:10', '0:20']);
    assert.equal(await text(p, '#restHow'), 'REST นับเอง ไม่ต้องกดอะไร — ลุกจากคอม 5 นาทีขึ้นไป = พัก 1 ครั้ง · 30 นาที = 2 ครั้ง · พักเที่ยง 1 ชม. = 3 ครั้ง'
      + 'วันนี้พักแล้ว 1 จากที่ควร 2 ครั้ง (1 ครั้งต่อการใช้คอม 50 นาที) · ยังไม่ได้พักเลย นั่งมา 2:30 ชม.');
    assert.equal(await text(p, '#coach'), 'นั่งยาวมา 2:30 ชม. แล้ว ลุกเดิน ดื่มน้ำ 5 นาที แล้วกลับมาจะไหวกว่า');

    w.today = { ...t, idle: true };
    await p.run(2000);
    // Idle counts no time since a break: neither the long-sitting line nor the long locked-in one.
    assert.equal(await text(p, '#coach'), 'วันนี้ Locked in ดีมาก รักษาจังหวะนี้ไว้ พักสั้นๆ ทุกชั่วโมงครึ่ง');

    w.today = { ...t, clock: { ...t.clock, back: START / 1000 - 1800 } };
    await p.run(2000);
    assert.match(await text(p, '#restHow'), / · พักล่าสุดกลับมา 10:00 น\. · นั่งต่อมา 0:30 ชม\.$/);
  } finally {
    await p.close();
  }
});

test('day clock after the clock was set back: no negative time, 0:00 instead', async () => {
  const now = START / 1000; // 10:30
  const head = 'REST นับเอง ไม่ต้องกดอะไร — ลุกจากคอม 5 นาทีขึ้นไป = พัก 1 ครั้ง · 30 นาที = 2 ครั้ง · พักเที่ยง 1 ชม. = 3 ครั้ง'
    + 'วันนี้พักแล้ว 1 จากที่ควร 1 ครั้ง (1 ครั้งต่อการใช้คอม 50 นาที)';
  const cases = [
    ['a return stamped 1:54 after now', { first: now - 3600, back: now + 6840 }, '1:00', `${head} · พักล่าสุดกลับมา 12:24 น. · นั่งต่อมา 0:00 ชม.`],
    ['a first use stamped after now', { first: now + 600, back: 0 }, '0:00', head],
  ];
  const all = summary({ work: 2400, play: 600, breaks: 1 });
  const { w, fixtures } = world(makeToday({ all }));
  const p = await openMain(browser, { fixtures, reduced: true });
  try {
    for (const [name, clock, span, rest] of cases) {
      w.today = makeToday({ all, clock: { away: 0, last: now, ...clock } });
      await p.run(2000);
      assert.equal(await p.page.$eval('#clockCard', (el) => el.hidden), false, name);
      assert.equal(await text(p, '#clockSpan'), span, name);
      assert.equal(await text(p, '#restHow'), rest, name);
      assert.doesNotMatch(await p.page.textContent('[data-page="today"]'), /-\d+:/, `${name}: no negative time anywhere`);
    }
  } finally {
    await p.close();
  }
});

// Wed 5 Feb today (not yet), Tue and Mon fire, the weekend idle, Fri fire, Thu not.
function fireWeek() {
  const fire = summary({ work: 4000, play: 500 });
  const today = makeToday({ all: summary({ work: 600 }) });
  const history = makeHistory(today.date, 400, (i) => ({ 0: today.all, 1: fire, 2: fire, 5: fire, 6: summary({ work: 100 }) }[i] ?? null));
  return { today, history };
}

test('week strip and fire card; a rest chip repaints both at once without a call', async () => {
  const { today, history } = fireWeek();
  const { fixtures } = world(today, history);
  const p = await openMain(browser, { fixtures });
  try {
    assert.equal(await text(p, '#streak'), 'STREAK 3');
    const week = await p.page.$$eval('#week .d', (ds) => ds.map((d) => ({ today: d.classList.contains('today'), b: d.querySelector('b').textContent, h: d.querySelector('i').style.height })));
    assert.equal(week.length, 7);
    assert.deepEqual(week.map((d) => d.b), ['—', '89', '—', '—', '89', '89', '—']);
    assert.deepEqual(week.map((d) => d.today), [false, false, false, false, false, false, true]);
    assert.deepEqual(week.map((d) => nums(d.h)[0]), [2.5, 100, 0, 0, 100, 100, 15]);
    assert.equal(await text(p, '.fc-n'), '3');
    assert.equal(await p.page.$$eval('.fc-days .off.rest', (els) => els.length), 2, 'the idle weekend shows moons');
    const opacity = (sel) => p.page.$eval(sel, (el) => getComputedStyle(el).opacity);
    assert.equal(await opacity('.fc-days .off:not(.rest) svg'), '0.35', 'a day without fire shows its flame faded');
    assert.equal(await opacity('.fc-days .off.rest svg'), '1', 'the moon is not a flame: it keeps its own .8');

    const mark = p.calls.length;
    await p.page.click('.fc-rest [data-rest="0"]');
    assert.equal(await text(p, '#streak'), 'STREAK 2');
    assert.equal(await text(p, '.fc-n'), '2');
    assert.equal(await p.page.evaluate(() => localStorage.getItem('orven.restDays')), '[6]');
    assert.equal(await p.page.$eval('.fc-rest [data-rest="0"]', (b) => b.getAttribute('aria-pressed')), 'false');
    await p.settle();
    assert.equal(p.calls.length, mark, 'no command for a rest chip');
    await p.page.click('.fc-rest [data-rest="0"]');
    assert.equal(await text(p, '#streak'), 'STREAK 3');
  } finally {
    await p.close();
  }
});

test('a week without work keeps the strip\'s scale: all bars empty', async () => {
  const { fixtures } = world(makeToday());
  const p = await openMain(browser, { fixtures });
  try {
    assert.deepEqual(await p.page.$$eval('#week .d i', (is) => is.map((i) => i.style.height)), Array(7).fill('0%'));
    assert.equal(await text(p, '#streak'), 'STREAK 0');
    assert.equal(await p.page.$eval('.fire-card', (el) => el.classList.contains('out')), true);
  } finally {
    await p.close();
  }
});

test('calendar: mounted once, keeps the picked day across refreshes, pages back', async () => {
  const today = busyToday();
  const { fixtures } = world(today, busyHistory(today));
  const p = await openMain(browser, { fixtures });
  try {
    assert.match(await text(p, '.hx-title'), /กุมภาพันธ์ 2568/);
    await p.page.click('.hx-day[data-date="2025-02-03"]');
    assert.match(await text(p, '.hx-detail'), /ทำงาน/);
    await p.run(4000);
    assert.equal(await p.page.$eval('.hx-day.on', (b) => b.dataset.date), '2025-02-03', 'a refresh keeps the pick');
    await p.page.click('.hx-nav[data-h="prev"]');
    assert.match(await text(p, '.hx-title'), /มกราคม 2568/);
    assert.equal(await p.page.$('.hx-day.on'), null);
    await p.run(2000);
    assert.match(await text(p, '.hx-title'), /มกราคม 2568/, 'a refresh keeps the month');
    assert.equal(await p.page.$$eval('#hx-css', (s) => s.length), 1);
  } finally {
    await p.close();
  }
});

test('calendar: a picked day taps off, future days take no tap, the next month stops at today\'s', async () => {
  const today = busyToday();
  const { fixtures } = world(today, busyHistory(today));
  const p = await openMain(browser, { fixtures });
  try {
    const detail = () => p.page.$eval('.hx-detail', (el) => ({ muted: el.classList.contains('muted'), text: el.textContent }));
    await p.page.click('.hx-day[data-date="2025-02-03"]');
    assert.equal((await detail()).muted, false);
    await p.page.click('.hx-day[data-date="2025-02-03"]');
    assert.deepEqual(await detail(), { muted: true, text: 'แตะวันไหนก็ได้เพื่อดูรายละเอียด' }, 'a second tap clears the pick');
    // A tap inside a future day's (disabled) button reaches the calendar but does nothing.
    await p.page.$eval('.hx-day[data-date="2025-02-06"] span', (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    assert.equal(await p.page.$('.hx-day.on'), null);
    assert.equal(await p.page.$eval('.hx-nav[data-h="next"]', (b) => b.disabled), true);
    await p.page.click('.hx-nav[data-h="prev"]');
    assert.equal(await p.page.$eval('.hx-nav[data-h="next"]', (b) => b.disabled), false);
    await p.page.click('.hx-nav[data-h="next"]');
    assert.match(await text(p, '.hx-title'), /กุมภาพันธ์ 2568/);
  } finally {
    await p.close();
  }
});

test('calendar module: a list that answers later fills it; mounting again leaves one listener', async () => {
  const { fixtures } = world(makeToday());
  const p = await openMain(browser, { fixtures });
  try {
    const seen = await p.page.evaluate(async () => {
      const { mountHistory } = await import('./shared/history.js');
      const el = document.createElement('div');
      document.body.appendChild(el);
      const list = [{ date: '2025-02-03', work: 7200, play: 0, focus: 100, load: 5, rest: 80, deep: 0 }];
      const later = () => new Promise((resolve) => { queueMicrotask(() => resolve(list)); });
      const days = () => el.querySelector('.hx-stats .hx-box:nth-child(3) .hx-v').textContent;
      mountHistory(el, later, () => '2025-02-05');
      const atOnce = days();
      await new Promise((resolve) => { queueMicrotask(resolve); });
      await Promise.resolve();
      const filled = days();
      // The second mount shows March; a listener left from the first would repaint February.
      mountHistory(el, later, () => '2025-03-05');
      await new Promise((resolve) => { queueMicrotask(resolve); });
      await Promise.resolve();
      el.querySelector('.hx-day[data-date="2025-03-03"]').click();
      return {
        atOnce, filled, title: el.querySelector('.hx-title').textContent, picked: el.querySelector('.hx-day.on')?.dataset.date ?? null,
      };
    });
    assert.deepEqual(seen, { atOnce: '0', filled: '1', title: 'มีนาคม 2568', picked: '2025-03-03' });
  } finally {
    await p.close();
  }
});

test('the recap button turns to its evening label at 17:00', async () => {
  const start = Date.parse('2025-02-05T10:00:00Z') - 3000; // 16:59:57 in Bangkok
  const { fixtures } = world(busyToday());
  const p = await openMain(browser, { fixtures, time: start });
  try {
    await p.run(500); // the tick at 16:59:59
    assert.equal(await text(p, '#openRecap'), 'สรุปวันนี้ ↗');
    await p.run(2000); // the tick at 17:00:01
    assert.equal(await text(p, '#openRecap'), 'จบวัน · ดูสรุป ↗');
  } finally {
    await p.close();
  }
});
