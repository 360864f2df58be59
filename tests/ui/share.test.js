// The story-card kit and the seven templates, drawn into a recording canvas.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { FakeCanvas, drawn, fakeDocument, filledRects, oneText, strokedArcs, textAt, textWidth, texts } from './share-canvas.js';

import * as share from '../../ui/shared/share.js';
const { captions, dayArt, lyricLayout, lyricLines, loadPhoto, renderCard, ringArt, rng, coverImage, PASTELS, TEMPLATES } = share;

const hours = (set = {}) => Array.from({ length: 24 }, (_, h) => ({ work: 0, play: 0, other: 0, ...(set[h] || {}) }));

// A full day of today's card data; cases override what they test.
function day(o = {}) {
  return {
    date: '2025-02-05',
    focus: 72,
    load: 9.4,
    rest: 80,
    work: 5 * 3600,
    play: 3600,
    deep: 5400,
    streak: 3,
    level: 2,
    hours: hours({ 9: { work: 3000, play: 200 }, 10: { work: 3600 }, 14: { work: 1800, play: 1200 } }),
    week: [{ date: '2025-02-04', work: 3600, focus: 50 }, { date: '2025-02-05', work: 5 * 3600, focus: 72 }],
    total: 7 * 3600,
    span: 9 * 3600,
    start: '09:00',
    top: [
      { key: 'code', name: 'Code', sec: 3 * 3600, cat: 'work' },
      { key: 'game', name: 'Game', sec: 3600, cat: 'play' },
      { key: 'x', name: '', sec: 100, cat: 'neutral' },
    ],
    ...o,
  };
}

const card = (d, o = {}) => drawn(renderCard, d, { template: 'today', theme: 'night', caption: '', mark: true, ...o });

// The generator written again with exact integers, to check the 32-bit arithmetic.
function referenceRng(seed) {
  const M = 1n << 32n;
  let h = 0x811c9dc5n;
  for (const c of seed) h = ((h ^ BigInt(c.charCodeAt(0))) * 0x01000193n) % M;
  return () => {
    h ^= h >> 15n;
    h = (h * 0x85ebca6bn) % M;
    h ^= h >> 13n;
    h = (h * 0xc2b2ae35n) % M;
    h ^= h >> 16n;
    return Number(h) / 2 ** 32;
  };
}

describe('rng', () => {
  it('matches values computed elsewhere for a day key and for the grain', () => {
    const cases = [
      ['2025-02-05', [0.6987088657915592, 0.21398628293536603, 0.3170809275470674, 0.6557007310912013]],
      ['grain', [0.3831385695375502, 0.21193072060123086, 0.04454512777738273, 0.022792523028329015]],
    ];
    for (const [seed, want] of cases) {
      const r = rng(seed);
      assert.deepEqual(want.map(() => r()), want, seed);
    }
  });

  it('agrees with an exact-integer version over long runs', () => {
    for (const seed of ['2024-12-31', '1999-01-01', 'grain', '']) {
      const a = rng(seed);
      const b = referenceRng(seed);
      for (let i = 0; i < 2000; i++) assert.equal(a(), b(), `${seed} call ${i}`);
    }
  });

  it('stays in [0, 1)', () => {
    const r = rng('2025-06-30');
    for (let i = 0; i < 5000; i++) {
      const v = r();
      assert.ok(v >= 0 && v < 1, String(v));
    }
  });
});

describe('grain and embers', () => {
  it('grain draws 9000 two-pixel squares placed by the "grain" generator', () => {
    const c = new FakeCanvas();
    const ctx = c.getContext('2d');
    share.grain(ctx);
    const sq = ctx.ops.filter((o) => o.op === 'fillRect');
    assert.equal(sq.length, 9000);
    const r = referenceRng('grain');
    for (const o of sq.slice(0, 50)) {
      const colour = r() > 0.5 ? '#FFFFFF' : '#000000';
      assert.deepEqual(o.args, [r() * 1080, r() * 1920, 2, 2]);
      assert.equal(o.state.fillStyle, colour);
      assert.equal(o.state.globalAlpha, 0.06);
    }
    assert.equal(ctx.globalAlpha, 1, 'opacity restored');
  });

  // Each ember relative to its ring: angle, distance beyond the ring, size, opacity, colour.
  const emberShape = (ctx, cx, cy, r) => ctx.ops.filter((o) => o.op === 'fill' && o.state.shadowBlur === 24).map((o) => {
    const [, x, y, rad] = o.path[0];
    return [Math.round(x - cx), Math.round(y - cy), rad.toFixed(6), o.state.globalAlpha.toFixed(6), o.state.fillStyle, r];
  });

  it('the same day gives the same embers on TODAY, FRAME+ and NOW PLAYING; another day differs', async () => {
    const hot = { focus: 80, work: 5 * 3600, load: 12 };
    const a = await card(day(hot), { template: 'today' });
    const b = await card(day(hot), { template: 'frameplus' });
    const c = await card(day(hot), { template: 'nowplaying' });
    const d = await card(day({ ...hot, date: '2025-02-06' }), { template: 'today' });
    // Positions differ by centre and radius only; the draws from the generator are equal.
    const norm = (ctx) => emberShape(ctx, 0, 0, 0).map((e) => e.slice(2, 5));
    assert.equal(norm(a).length, 54);
    assert.deepEqual(norm(a), norm(b));
    assert.deepEqual(norm(a), norm(c));
    assert.notDeepEqual(norm(a), norm(d));
  });

  it('places each ember by the six draws in their order', () => {
    const c = new FakeCanvas();
    const ctx = c.getContext('2d');
    share.embers(ctx, 500, 800, 200, '2025-02-05');
    const g = referenceRng('2025-02-05');
    const dots = ctx.ops.filter((o) => o.op === 'fill');
    assert.equal(dots.length, 54);
    for (const o of dots) {
      const a = ((-90 + (g() - 0.5) * 306) * Math.PI) / 180;
      const dist = 200 + 34 + g() * 210 * (0.4 + 0.6 * (1 - Math.abs(Math.cos(a))));
      const x = 500 + Math.cos(a) * dist;
      const y = 800 + Math.sin(a) * dist - g() * 60;
      const rad = 2.5 + g() * 7;
      const alpha = 0.25 + g() * 0.7;
      const colour = g() > 0.35 ? '#E5673A' : '#F6B36B';
      const [, px, py, pr] = o.path[0];
      assert.ok(Math.abs(px - x) < 1e-9 && Math.abs(py - y) < 1e-9 && Math.abs(pr - rad) < 1e-9);
      assert.equal(o.state.globalAlpha, alpha);
      assert.equal(o.state.fillStyle, colour);
      assert.equal(o.state.shadowColor, '#E5673A');
    }
  });
});

describe('captions', () => {
  const cases = [
    ['a light day without Focus gets exactly the chill caption and the closing one',
      { work: 1000, focus: null, load: 3, deep: 600 }, ['วันนี้ขอชิล|พักก็งานนะ', 'งานหนักแค่ไหน|ออร์เวน?']],
    ['Focus 65 takes the 65 captions, not the 45–65 ones',
      { work: 4000, focus: 65, load: 3, deep: 0 }, ['ทำงานจริง|ไม่ได้มโน', 'คนนี้ทำงาน|จริงว่ะ', 'งานหนักแค่ไหน|ออร์เวน?']],
    ['Focus 45 takes the 45–65 captions',
      { work: 4000, focus: 45, load: 3, deep: 0 }, ['ทำงานบ้าง|ไถบ้าง ตามสูตร', 'ครึ่งงาน|ครึ่งฟีด', 'งานหนักแค่ไหน|ออร์เวน?']],
    ['Focus 44 takes the scroll captions',
      { work: 4000, focus: 44, load: 3, deep: 0 }, ['วันนี้ไถ|เก่งกว่าทำงาน', 'พรุ่งนี้|เอาใหม่', 'งานหนักแค่ไหน|ออร์เวน?']],
    ['a heavy focused day with a long run collects every test in order',
      { work: 30000, focus: 85, load: 17, deep: 3600 },
      ['หนักจริง|ออร์เวน?', 'งานล้นแต่ยังยืนไหว', 'โหมดล็อกอิน|ห้ามกวน', 'โฟกัสระดับ|บอสต้องขึ้นเงินเดือน',
        'ทำงานจริง|ไม่ได้มโน', 'คนนี้ทำงาน|จริงว่ะ', 'ทำยาว 1:00 ชม.|ไม่แตะฟีด', 'งานหนักแค่ไหน|ออร์เวน?']],
    ['missing numbers count as zero', {}, ['วันนี้ขอชิล|พักก็งานนะ', 'งานหนักแค่ไหน|ออร์เวน?']],
  ];
  for (const [name, d, want] of cases) it(name, () => assert.deepEqual(captions(d), want));
});

describe('TODAY', () => {
  it('sizes and places the Focus ring by caption and top programs', async () => {
    const cases = [
      ['no caption, no programs', '', [], 830, 320, 26],
      ['no caption, programs', '', day().top, 730, 270, 26],
      ['caption, programs', 'โหมดล็อกอิน|ห้ามกวน', day().top, 870, 175, 22],
      ['caption, no programs', 'โหมดล็อกอิน|ห้ามกวน', [], 960, 240, 22],
    ];
    for (const [name, caption, top, cy, r, lw] of cases) {
      const ctx = await card(day({ top }), { caption });
      const rings = strokedArcs(ctx).filter((a) => a.cx === 540 && a.r === r && a.cy === cy);
      assert.equal(rings.length, 2, name);
      assert.equal(rings[0].lw, lw, name);
      assert.equal(rings[1].end - rings[1].start, (Math.PI * 2 * 72) / 100, `${name}: arc over Focus`);
    }
  });

  it('puts the stats in equal columns for the flags that are on', async () => {
    const cases = [
      ['all three', {}, { LOAD: 90, REST: 390, WORK: 690 }],
      ['none', { load: false, rest: false, work: false }, {}],
      ['only REST', { load: false, work: false }, { REST: 90 }],
      ['LOAD and WORK', { rest: false }, { LOAD: 90, WORK: 540 }],
    ];
    for (const [name, show, want] of cases) {
      // A past day: no clock line, so the stats sit at 1505.
      const ctx = await card(day({ span: undefined }), { show });
      const got = {};
      for (const t of texts(ctx)) if (['LOAD', 'REST', 'WORK'].includes(t.text) && t.y === 1505) got[t.text] = t.x;
      assert.deepEqual(got, want, name);
    }
  });

  it('draws each stat as label, number and unit after the number', async () => {
    const ctx = await card(day({ span: undefined, load: 9.44 }));
    const n = oneText(ctx, '9.4');
    assert.deepEqual([n.x, n.y, n.size, n.spacing], [86, 1617, 100, -3]);
    const unit = oneText(ctx, '/21');
    assert.equal(unit.x, 90 + textWidth('9.4', n.font, -3) + 8);
  });

  it('draws the day-clock line only for today with the work flag on', async () => {
    const clockLine = 'ทำงาน 5:00 จาก 9:00 ชม. ที่เปิดคอม';
    const today = await card(day());
    assert.equal(oneText(today, clockLine).y, 1672);
    assert.equal(oneText(today, '56%').x, 990);
    assert.equal(oneText(today, 'เริ่ม 09:00 น.   ·   Deep run สุด 1:30 ชม.').y, 1752);
    assert.equal(textAt(today, 'LOAD')[0].y, 1455, 'stats shift up by 50');

    const past = await card(day({ span: undefined, start: undefined }));
    assert.equal(textAt(past, clockLine).length, 0);
    assert.equal(oneText(past, 'Deep run สุด 1:30 ชม.').y, 1700);

    const noWork = await card(day(), { show: { work: false } });
    assert.equal(textAt(noWork, clockLine).length, 0);
    assert.equal(oneText(noWork, 'Deep run สุด 1:30 ชม.').y, 1700);
  });

  it('cuts long program names with one ellipsis to within 470 px and leaves short ones', async () => {
    const long = 'A'.repeat(80);
    const ctx = await card(day({ top: [{ key: 'a', name: long, sec: 100, cat: 'work' }, { key: 'b', name: 'Wxyz', sec: 100, cat: 'work' }] }));
    const row = texts(ctx).find((t) => t.text.startsWith('AAA'));
    assert.ok(row.text.endsWith('…') && !row.text.endsWith('……'), row.text);
    assert.ok(textWidth(row.text, row.font) <= 470);
    // One character fewer would still fit, one more would not: the cut stops at once.
    assert.ok(textWidth(`${row.text.slice(0, -1)}A…`, row.font) > 470);
    assert.equal(textAt(ctx, 'Wxyz').length, 1);
  });

  it('trims blanks before the ellipsis and never doubles it', () => {
    const ctx = new FakeCanvas().getContext('2d');
    const font = '400 34px "Orven Text", system-ui, sans-serif';
    assert.equal(share.cutName(ctx, 'Visual Studio Code - Insiders Preview', font, 200), 'Visual Stu…');
    assert.equal(share.cutName(ctx, `${'B'.repeat(30)}…`, font, 200), `${'B'.repeat(10)}…`);
    assert.equal(share.cutName(ctx, 'abcd', font, 10), 'abcd');
  });

  it('shows at least 1 % for a tiny program and names an unnamed one by its key', async () => {
    const ctx = await card(day({ total: 100000, top: [{ key: 'tiny', name: '', sec: 400, cat: 'neutral' }] }));
    assert.equal(textAt(ctx, 'tiny').length, 1);
    assert.equal(textAt(ctx, '1%').length, 1);
    assert.equal(oneText(ctx, 'อื่นๆ').fill, '#8A9199');
  });

  it('hides program names while the apps item is off', async () => {
    const ctx = await card(day(), { show: { apps: false } });
    assert.equal(textAt(ctx, 'Code').length, 0);
    assert.equal(textAt(ctx, 'ใช้บ่อยวันนี้').length, 0);
  });

  it('draws the streak badge right-aligned with the flame before the number', async () => {
    const ctx = await card(day({ streak: 12, level: 4 }));
    const n = oneText(ctx, '12');
    assert.deepEqual([n.x, n.y, n.align, n.baseline, n.size], [990, 291, 'right', 'middle', 64]);
    assert.equal(oneText(ctx, 'วันติด · LV 4').y, 341);
    const flame = ctx.ops.find((o) => o.op === 'fill' && o.path2d && o.path2d.startsWith('M12 0.5'));
    const [k, , , , e, f] = flame.state.m;
    assert.equal(k, 58 / 32);
    assert.equal(e, 990 - textWidth('12', n.font, -2) - 52);
    assert.equal(f, 257);

    const off = await card(day({ streak: 12 }), { show: { streak: false } });
    assert.equal(textAt(off, '12').length, 0);
    const noLevel = await card(day({ level: 0 }));
    assert.equal(textAt(noLevel, 'วันติด').length, 1);
  });

  it('shrinks a caption by 6 px while wider than 908 px, not below 56', async () => {
    const fits = await card(day(), { caption: 'สั้น|ยาว' });
    assert.equal(oneText(fits, 'สั้น').size, 116);
    const wide = 'ก'.repeat(60);
    const ctx = await card(day(), { caption: `${wide}|qq` });
    const t = oneText(ctx, wide);
    assert.equal(t.size, 56);
    assert.equal(t.spacing, -0.04 * 56);
    assert.ok(textWidth(wide, t.font, t.spacing) > 908, 'it overflows at the floor');
    const medium = 'ก'.repeat(20);
    const m = oneText(await card(day(), { caption: medium }), medium);
    // 116 → 110 → … until 20 × (0.5 − 0.04) × size ≤ 908.
    let size = 116;
    while (20 * 0.46 * size > 908 && size > 56) size -= 6;
    assert.equal(m.size, size);
    assert.equal(oneText(ctx, 'qq').y, 470 + 56 * 1.12);
  });

  it('draws "—" without a Focus, no arc, and shifts the number by 0.1 of its size only with one', async () => {
    const none = await card(day({ focus: null, top: [] }));
    const dash = oneText(none, '—');
    assert.equal(dash.x, 540 - textWidth('—', dash.font, dash.spacing) / 2);
    assert.equal(textAt(none, '%').filter((t) => t.size === Math.round(0.33 * 304)).length, 0);
    assert.equal(strokedArcs(none).filter((a) => a.r === 320).length, 1);
    const some = await card(day({ focus: 64, top: [] }));
    const ns = Math.round(0.95 * 320);
    const n = oneText(some, '64');
    assert.equal(n.x, 540 - textWidth('64', n.font, n.spacing) / 2 - 0.1 * ns);
    assert.equal(textAt(some, '%').filter((t) => t.size === Math.round(0.33 * ns)).length, 1);
  });

  it('writes the dashboard mark in capitals at the foot', async () => {
    const t = oneText(await card(day()), 'ORVEN.APP');
    assert.deepEqual([t.x, t.y, t.align, t.baseline, t.size], [540, 1800, 'center', 'middle', 26]);
    assert.equal(textAt(await card(day(), { mark: false }), 'ORVEN.APP').length, 0);
  });
});

describe('the other templates', () => {
  it('NOW PLAYING titles by Focus and turns the volume bar orange from Load 17', async () => {
    const titles = [[70, 'Locked In'], [69, 'Half Work, Half Feed'], [45, 'Half Work, Half Feed'], [44, 'Scroll Session'], [null, 'วันนี้ออร์เวน?']];
    for (const [focus, title] of titles) {
      const ctx = await card(day({ focus }), { template: 'nowplaying' });
      assert.equal(oneText(ctx, title).y, 1300, title);
    }
    const fill = async (load) => filledRects(await card(day({ load }), { template: 'nowplaying' })).filter((r) => r.x === 180 && r.y === 1780)[1];
    assert.equal((await fill(17)).fill, '#D9824A');
    assert.equal((await fill(16.9)).fill, 'rgba(255,255,255,0.9)');
    assert.equal((await fill(30)).w, 720);
  });

  it('NOW PLAYING subtitle carries the streak flame or the question', async () => {
    const a = await card(day({ focus: null, streak: 0, deep: 600 }), { template: 'nowplaying' });
    assert.equal(textAt(a, 'Focus –% · Deep 0:10 · ออร์เวน?').length, 1);
    const b = await card(day({ streak: 4 }), { template: 'nowplaying' });
    assert.equal(textAt(b, 'Focus 72% · Deep 1:30 · 🔥4').length, 1);
  });

  it('the scrubber is full with +0:00 at eight hours and +2:00 at ten', async () => {
    const cases = [[8 * 3600, '+0:00', 860], [10 * 3600, '+2:00', 860], [6 * 3600, '-2:00', 860 * 0.75]];
    for (const [work, right, w] of cases) {
      const ctx = await card(day({ work }), { template: 'nowplaying' });
      assert.equal(oneText(ctx, right).x, 970, right);
      assert.ok(filledRects(ctx).some((r) => r.x === 110 && r.y === 1430 && r.w === w && r.fill === 'rgba(255,255,255,0.92)'), right);
    }
  });

  it('RHYTHM shows the golden-hour line for any chosen caption when there is work, else the caption', async () => {
    const withWork = await card(day(), { template: 'rhythm', caption: 'โหมดล็อกอิน|ห้ามกวน' });
    assert.equal(textAt(withWork, '10:00').length, 1, 'hour 10 has the most work');
    assert.equal(textAt(withWork, 'ช่วงทองของฉัน').length, 1);
    const idle = await card(day({ hours: hours() }), { template: 'rhythm', caption: 'โหมดล็อกอิน|ห้ามกวน' });
    assert.equal(textAt(idle, 'โหมดล็อกอิน').length, 1);
    const none = await card(day(), { template: 'rhythm', caption: '' });
    assert.equal(textAt(none, 'ช่วงทองของฉัน').length, 0);
    // The play bar of hour 9 sits 6 px above its work bar.
    const bars = filledRects(withWork).filter((r) => r.x === 94 + 37.5 * 9 && r.w === 29.5 && r.h !== 620);
    const max = 3600;
    assert.deepEqual(bars.map((r) => [r.y, r.h]), [[1380 - (3000 / max) * 620, (3000 / max) * 620], [1380 - (3000 / max) * 620 - 6 - (200 / max) * 620, (200 / max) * 620]]);
  });

  it('RECEIPT prints a fixed caption, one row per day of the week and their sum', async () => {
    const week = [
      { date: '2025-02-03', work: 3600, focus: 60 },
      { date: '2025-02-04', work: 0, focus: null },
      { date: '2025-02-05', work: 1800, focus: 90 },
    ];
    const ctx = await card(day({ week }), { template: 'receipt', caption: 'คนนี้ทำงาน|จริงว่ะ' });
    assert.equal(textAt(ctx, 'หัวหน้าบอก').length, 1);
    assert.equal(textAt(ctx, 'คนนี้ทำงาน').length, 0);
    assert.deepEqual(texts(ctx).filter((t) => t.x === 870 && t.size === 32).map((t) => [t.text, t.y]), [['1:00 ชม.', 910], ['—', 984], ['0:30 ชม.', 1058]]);
    assert.equal(oneText(ctx, '1:30').x, 800);
    const monday = new Date(2025, 1, 3).toLocaleDateString('th-TH', { weekday: 'short', day: 'numeric' });
    assert.equal(oneText(ctx, monday).x, 210);
    // The paper turns about its centre; the foot does not.
    assert.ok(Math.abs(oneText(ctx, '1:30').m[1] - Math.sin(-0.035)) < 1e-12);
    assert.deepEqual(oneText(ctx, 'ORVEN.APP').m, [1, 0, 0, 1, 0, 0]);
    const plain = await card(day({ week }), { template: 'receipt', caption: '' });
    assert.equal(textAt(plain, 'หัวหน้าบอก').length, 0);
  });

  it('FRAME shows the Focus badge only with a photo; FRAME+ never does', async () => {
    const photo = { width: 600, height: 900 };
    const badge = (ctx) => textAt(ctx, 'FOCUS').filter((t) => t.x === 218).length;
    assert.equal(badge(await card(day(), { template: 'frame', photo })), 1);
    assert.equal(badge(await card(day(), { template: 'frame' })), 0);
    const plus = await card(day(), { template: 'frameplus', photo });
    assert.equal(badge(plus), 0);
    assert.ok(plus.ops.some((o) => o.op === 'drawImage' && o.state.filter === 'blur(60px) saturate(140%)'));
  });

  it('FRAME takes the pastel named, else peach; FRAME+ else lilac', async () => {
    const grad = (ctx) => ctx.ops.find((o) => o.op === 'fillRect' && o.state.fillStyle.stops).state.fillStyle.stops;
    assert.deepEqual(grad(await card(day(), { template: 'frame', pastel: 'mint' })), [[0, '#DDF7EA'], [1, '#A6E6C6']]);
    assert.deepEqual(grad(await card(day(), { template: 'frame', pastel: 'nope' })), [[0, '#FFE3D3'], [1, '#FFB9A3']]);
    const plus = await card(day(), { template: 'frameplus', pastel: 'nope' });
    const first = plus.ops.filter((o) => o.op === 'fillRect' && o.state.fillStyle.stops)[0].state.fillStyle;
    assert.deepEqual(first.stops[0], [0, PASTELS.lilac.deep]);
  });

  it('the player title shrinks by 2 px while wider than its room, not below 36', async () => {
    const wide = 'W'.repeat(60);
    const ctx = await card(day(), { template: 'frame', caption: wide });
    assert.equal(oneText(ctx, wide).size, 36);
    const ok = await card(day({ focus: 51 }), { template: 'frame' });
    assert.equal(oneText(ok, 'Focus 51% วันนี้').size, 58);
    assert.equal(textAt(ok, 'STEADY · วันพุธที่ 5 ก.พ.').length, 1);
  });

  it('an unknown template draws TODAY and an unknown theme draws night', async () => {
    const ctx = await card(day(), { template: 'nope', theme: 'nope' });
    assert.equal(ctx.ops[0].state.fillStyle, '#0E1013');
    assert.equal(textAt(ctx, 'FOCUS').length, 1);
    assert.equal(ctx.canvas.width, 1080);
    assert.equal(ctx.canvas.height, 1920);
    const forest = await card(day(), { theme: 'forest' });
    assert.equal(forest.ops[0].state.fillStyle, '#0F1F18');
  });

  it('TEMPLATES lists the seven in the studio order', () => {
    assert.deepEqual(TEMPLATES.map((t) => `${t.id}:${t.name}`), ['today:TODAY', 'frame:FRAME', 'nowplaying:NOW PLAYING',
      'frameplus:FRAME+', 'lyrics:LYRICS', 'rhythm:RHYTHM', 'receipt:RECEIPT']);
  });
});

describe('LYRICS', () => {
  it('lists the recap lines with their lit flags', () => {
    const lines = lyricLines(day({ hours: hours({ 9: { work: 3000 }, 10: { work: 3600 }, 20: { play: 1500 } }) }));
    assert.deepEqual(lines.map((l) => [l.text, l.lit]), [
      ['เปิดคอม 09:00 น.', false],
      ['ทำงานไป 5:00 ชม.', true],
      ['เวลาทอง 09:00–11:00', true],
      ['อู้นิดนึงตอน 20:00', false],
      ['Focus 72%', true],
      ['ทำรวด 1:30 ชม. ไม่แตะฟีด', false],
      ['เก่งมาก ไหวอยู่นะ', true],
    ]);
  });

  it('shrinks every line together until the layout ends above 1540 or the base reaches 56', async () => {
    const ctx = await card(day({ caption: undefined }), { template: 'lyrics' });
    const probe = new FakeCanvas().getContext('2d');
    const lines = lyricLines(day());
    let b = 100;
    while (lyricLayout(probe, lines, b).end > 1540 && b > 56) b -= 4;
    assert.ok(b < 100, 'this day needs shrinking');
    const lit = texts(ctx).find((t) => t.text.startsWith('ทำงานไป'));
    const dim = texts(ctx).find((t) => t.text.startsWith('เปิดคอม'));
    assert.equal(lit.size, Math.round(b));
    assert.equal(dim.size, Math.round(0.92 * b));
    assert.equal(dim.y, 470 + dim.size, 'the first line starts at 470');
    assert.ok(lyricLayout(probe, lines, b).end <= 1540);
    assert.ok(lyricLayout(probe, lines, b + 4).end > 1540);
  });

  it('stops at base 56 when even that does not fit', () => {
    const probe = new FakeCanvas().getContext('2d');
    const many = Array.from({ length: 30 }, () => ({ text: 'ยาว ยาว ยาว', lit: true }));
    let b = 100;
    let tries = 1;
    while (lyricLayout(probe, many, b).end > 1540 && b > 56) {
      b -= 4;
      tries++;
    }
    assert.equal(b, 56);
    assert.equal(tries, 12);
  });

  it('breaks a line at blanks within 900 px, a too-wide word alone', () => {
    const probe = new FakeCanvas().getContext('2d');
    const lay = lyricLayout(probe, [{ text: `${'x'.repeat(40)} ab ${'y'.repeat(10)}`, lit: true }, { text: 'z', lit: false }], 100);
    assert.deepEqual(lay.lines[0].rows, ['x'.repeat(40), `ab ${'y'.repeat(10)}`]);
    assert.equal(lay.lines[1].top, 470 + 2 * 100 * 1.08 + 34);
  });

  it('uses the caption\'s first 22 characters as the small title', async () => {
    const cap = 'ก'.repeat(15) + '|' + 'ข'.repeat(15);
    const ctx = await card(day(), { template: 'lyrics', caption: cap });
    assert.equal(oneText(ctx, `${'ก'.repeat(15)} ${'ข'.repeat(6)}`).x, 274);
  });
});

describe('art', () => {
  it('day art and ring art show "—" without Focus; a Focus of 0 shows 0% on the ring art only', () => {
    const cases = [[null, '—', '—'], [0, '—', '0%'], [37, '37%', '37%']];
    for (const [focus, art, ringText] of cases) {
      const ctx = new FakeCanvas().getContext('2d');
      dayArt(ctx, { focus, date: '2025-02-05' }, 0, 0, 860, null);
      assert.equal(textAt(ctx, art).length, 1, `day art ${focus}`);
      const arcs = strokedArcs(ctx).filter((a) => a.color === '#FFFFFF');
      assert.equal(arcs.length, focus > 0 ? 1 : 0);
      const r = new FakeCanvas().getContext('2d');
      ringArt(r, { focus }, 0, 0, 760, 760, PASTELS.peach);
      assert.equal(textAt(r, ringText).length, 1, `ring art ${focus}`);
      assert.equal(strokedArcs(r).filter((a) => a.color === '#FFFFFF').length, focus > 0 ? 1 : 0);
    }
  });

  it('day art without hourly buckets draws only the 24 track spokes', () => {
    const ctx = new FakeCanvas().getContext('2d');
    dayArt(ctx, { focus: 50, work: 100, date: '2025-02-05', hours: null }, 0, 0, 860, null);
    const spokes = ctx.ops.filter((o) => o.op === 'stroke' && o.path[0][0] === 'moveTo');
    assert.equal(spokes.length, 24);
    assert.ok(spokes.every((o) => o.state.strokeStyle === 'rgba(255,255,255,0.1)'));
    assert.equal(oneText(ctx, 'ORVEN · 02/05').y, 0.93 * 860);
  });

  it('cover fit scales a portrait photo to the box width and crops top and bottom equally', () => {
    const ctx = new FakeCanvas().getContext('2d');
    coverImage(ctx, { width: 400, height: 800 }, 100, 200, 500, 500);
    assert.deepEqual(ctx.ops[0].args, [100, 200 - 250, 500, 1000]);
  });

  it('the backdrop blurs a 360 px copy of the day art stretched twice to 1800 px', async () => {
    const ctx = await card(day(), { template: 'nowplaying' });
    const blurred = ctx.ops.filter((o) => o.op === 'drawImage' && o.state.filter === 'blur(70px) saturate(160%)');
    assert.deepEqual(blurred.map((o) => o.args), [[-360, -200, 1800, 1800], [-360, 320, 1800, 1800]]);
    assert.equal(blurred[0].img.width, 360);
    assert.equal(ctx.filter, 'none');
  });
});

describe('fonts, dates, photos', () => {
  it('waits for the four faces with the sample text and ignores one that fails', async () => {
    const asked = [];
    const fonts = { load: (f, s) => { asked.push([f, s]); return f.startsWith('600 40px') ? Promise.reject(new Error('no')) : Promise.resolve([]); } };
    const c = new FakeCanvas(fakeDocument(fonts));
    await renderCard(c, day(), {});
    assert.deepEqual(asked.map((a) => a[0]), ['300 40px "Orven Display"', '600 40px "Orven Display"', '400 20px "Orven Text"', '600 20px "Orven Text"']);
    assert.ok(asked.every((a) => a[1] === 'ออร์เวน ORVEN 0123'));
    assert.equal(c.width, 1080);
  });

  it('writes the card date as long weekday, day and short month without a year', () => {
    const want = new Date(2025, 1, 5).toLocaleDateString('th-TH', { weekday: 'long', day: 'numeric', month: 'short' });
    assert.equal(share.thDate('2025-02-05'), want);
    assert.ok(want.includes('พุธ') && want.includes('5') && !/25\d\d|2025/.test(want), want);
  });

  it('refuses a file that is not an image with the Thai text', async () => {
    for (const f of [null, { type: 'text/plain' }, { type: '' }]) {
      await assert.rejects(loadPhoto(f), { message: 'ไฟล์นี้ไม่ใช่รูป' });
    }
  });
});
