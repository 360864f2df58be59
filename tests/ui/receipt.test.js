// The Work Receipt: ranges, the receipt record, its number and barcode, and the paper layout.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { FakeCanvas, drawn, oneText, textAt, texts } from './share-canvas.js';

import { barcode, rangeOf, receiptData, receiptNo, renderReceipt, addDays } from '../../ui/shared/receipt.js';

// Bars as drawn: "offset" for a 2 px bar, "offset:width" otherwise, from the left edge.
function bars(seed) {
  const ctx = new FakeCanvas().getContext('2d');
  barcode(ctx, 180, 0, 720, 80, seed);
  return ctx.ops.filter((o) => o.op === 'fillRect').map((o) => (o.args[2] === 2 ? `${o.args[0] - 180}` : `${o.args[0] - 180}:${o.args[2]}`)).join(' ');
}

// Computed outside this code base with double-precision floats, as the rule says.
const PINNED = {
  'WK49-2025': '0 5 10 20 25 30 35 45 50 55 60 70 80 95 105 110 120 140 150 165 170 175 185 190 200 210 215 235 240 245 250 260 270 275 280 285 290 310 315 325 335 340 345 350 360 365 370 382 397 402 412 417 427 442 452 457 462 472 477 482 487 492 497 502 517 522 532 542 547 552 557 562 567 572 577 592 597 602 607 617 622 632 637 652 657 672 677 682 687 692 702 712 717',
  'M02-2024': '0 10 25 30 45 60 65 80 90 95 100 105 115 120 130:4 137 142 147 167 177 182 192 197 202 207 217 222 227 242 252 257 262 267 272 282 297 312 317 332 337 347 357 367 372 382 392 397 402 412 417 422:4 429 434 444 459 464 469 474 479 484 494 499 504 509 519 524 529 534 539 549 554 564 569 584 594 599 604 609 614 619 624 629 634 649 654 669 674 679 684 689 709 714 719',
  'WK01-2025': '0 10 15 20 30 40 45 50 55 60 65 70 75 90 95 105 110 125 135 140 155 160 165 170 180 185 190 195 205 215 225 230 235 240 245 265 270 275 280 285 290 295 305 315 320 330 335 340 350 355 370 375 380 395 405 415 420 430 435 440 450 455 460 465 470 475 480 485 490 495 500 505 515 525 535 540 545 550 565 570 585 590 600 605 610 630 635 645 670 680 685 695 710',
};

// The same walk with exact 64-bit integers: what a well-meant "fix" would draw instead.
function exactBars(seed) {
  const M = 1n << 32n;
  let v = 0n;
  for (const c of seed) v = (v * 31n + BigInt(c.charCodeAt(0))) % M;
  const out = [];
  for (let cx = 0; cx < 720;) {
    v = (v * 1103515245n + 12345n) % M;
    const w = 2 + 2 * Number(v % 4n);
    const signed = Number(BigInt.asIntN(32, v));
    if ((signed >> 5) % 3 !== 0) out.push(w === 2 ? `${cx}` : `${cx}:${w}`);
    cx += w + 3;
  }
  return out.join(' ');
}

describe('barcode', () => {
  it('draws the bars pinned for these receipt numbers, 4 px bars included', () => {
    for (const [seed, want] of Object.entries(PINNED)) assert.equal(bars(seed), want, seed);
  });

  it('differs from exact integer arithmetic, so the rounding rule is what is drawn', () => {
    for (const seed of Object.keys(PINNED)) assert.notEqual(bars(seed), exactBars(seed), seed);
  });

  it('is the same for the same number and reaches past the width by at most 7 px', () => {
    assert.equal(bars('WK07-2025'), bars('WK07-2025'));
    assert.notEqual(bars('WK07-2025'), bars('WK08-2025'));
    const ctx = new FakeCanvas().getContext('2d');
    barcode(ctx, 180, 10, 720, 80, 'M11-2025');
    for (const o of ctx.ops) {
      assert.equal(o.args[1], 10);
      assert.equal(o.args[3], 80);
      assert.ok(o.args[0] + o.args[2] <= 180 + 720 + 7);
    }
  });
});

describe('ranges and numbers', () => {
  const cases = [
    ['week opened on a Wednesday', 'week', '2025-02-05', '2025-02-03', '2025-02-09', 'WK06-2025'],
    ['week opened on a Sunday', 'week', '2025-02-09', '2025-02-03', '2025-02-09', 'WK06-2025'],
    ['last week opened on a Monday ends yesterday', 'lastweek', '2025-02-10', '2025-02-03', '2025-02-09', 'WK06-2025'],
    ['the week of Monday 30 December 2024 belongs to 2025', 'week', '2025-01-01', '2024-12-30', '2025-01-05', 'WK01-2025'],
    ['the week of Monday 29 December 2025 belongs to 2026', 'week', '2025-12-31', '2025-12-29', '2026-01-04', 'WK01-2026'],
    ['the week of Monday 5 January 2026 is the second', 'week', '2026-01-07', '2026-01-05', '2026-01-11', 'WK02-2026'],
    ['a week whose Thursday is in the old year', 'week', '2021-01-03', '2020-12-28', '2021-01-03', 'WK53-2020'],
    ['this month', 'month', '2025-02-14', '2025-02-01', '2025-02-28', 'M02-2025'],
    ['a leap February', 'month', '2024-02-10', '2024-02-01', '2024-02-29', 'M02-2024'],
    ['last month in January is December before', 'lastmonth', '2025-01-15', '2024-12-01', '2024-12-31', 'M12-2024'],
  ];
  for (const [name, kind, today, from, to, no] of cases) {
    it(name, () => {
      const r = rangeOf(kind, today);
      assert.deepEqual([r.from, r.to], [from, to]);
      assert.equal(receiptNo(r), no);
      assert.equal(receiptData([], kind, today).no, no);
    });
  }

  it('steps whole days across a daylight-saving change', () => {
    const was = process.env.TZ;
    process.env.TZ = 'America/New_York';
    try {
      assert.equal(addDays('2025-03-08', 1), '2025-03-09');
      assert.equal(addDays('2025-03-09', 1), '2025-03-10');
      assert.equal(addDays('2025-11-02', 1), '2025-11-03');
      const r = rangeOf('week', '2025-03-12');
      assert.deepEqual([r.from, r.to], ['2025-03-10', '2025-03-16']);
      assert.equal(receiptData([], 'lastweek', '2025-03-12').rows.length, 7);
      assert.equal(receiptNo(rangeOf('week', '2025-11-05')), 'WK45-2025');
    } finally {
      if (was === undefined) delete process.env.TZ;
      else process.env.TZ = was;
    }
  });
});

const d = (date, work, play, focus, deep = 0) => ({ date, work, play, focus, deep });

describe('receipt record', () => {
  it('greys the future days of a week and counts only the days up to today', () => {
    const days = [
      d('2025-02-03', 4 * 3600, 3600, 80, 3000),
      d('2025-02-04', 300, 0, null, 300),
      d('2025-02-05', 2 * 3600, 1800, 80, 4000),
      d('2025-01-31', 9 * 3600, 0, 100, 9000),
    ];
    const r = receiptData(days, 'week', '2025-02-05');
    assert.equal(r.kind, 'week');
    assert.deepEqual(r.rows.map((x) => x.future), [false, false, false, true, true, true, true]);
    assert.deepEqual(r.rows.map((x) => x.work), [14400, 300, 7200, 0, 0, 0, 0]);
    assert.deepEqual(r.rows.map((x) => x.focus), [80, null, 80, null, null, null, null]);
    assert.equal(r.work, 14400 + 300 + 7200);
    assert.equal(r.play, 3600 + 1800);
    assert.equal(r.focus, Math.round((21900 / (21900 + 5400)) * 100));
    assert.equal(r.deep, 4000);
    assert.equal(r.days, 2, 'five minutes is no day of work');
    assert.equal(r.perDay, Math.round((14400 + 7200) / 2));
    assert.equal(r.rows[0].label, new Date(2025, 1, 3).toLocaleDateString('th-TH', { weekday: 'short', day: 'numeric' }));
    const short = (k, o) => new Date(...k).toLocaleDateString('th-TH', o);
    assert.equal(r.title, `${short([2025, 1, 3], { day: 'numeric', month: 'short' })} – ${short([2025, 1, 9], { day: 'numeric', month: 'short', year: 'numeric' })}`);
    assert.ok(r.title.includes('2568'), r.title);
  });

  it('groups a month into Monday weeks', () => {
    // March 2025 starts on a Saturday: a two-day row first.
    const march = receiptData([d('2025-03-01', 3600, 0, 100), d('2025-03-02', 0, 1800, 0), d('2025-03-03', 1800, 1800, 50)], 'month', '2025-03-04');
    assert.deepEqual(march.rows.map((x) => x.label.split('–')[0]), ['1', '3', '10', '17', '24', '31']);
    assert.deepEqual(march.rows.map((x) => x.future), [false, false, true, true, true, true]);
    assert.equal(march.rows[0].work, 3600);
    assert.equal(march.rows[0].focus, Math.round((3600 / 5400) * 100));
    assert.equal(march.rows[2].focus, null);
    assert.equal(march.rows[0].label, `1–${new Date(2025, 2, 2).toLocaleDateString('th-TH', { day: 'numeric', month: 'short' })}`);
    assert.equal(march.title, new Date(2025, 2, 1).toLocaleDateString('th-TH', { month: 'long', year: 'numeric' }));
    // A 31-day month starting on a Sunday: six rows, the first one day long.
    const dec = receiptData([], 'month', '2024-12-31');
    assert.equal(dec.rows.length, 6);
    assert.ok(dec.rows[0].label.startsWith('1–1 '), dec.rows[0].label);
    assert.equal(dec.focus, null);
    assert.equal(dec.perDay, 0);
  });
});

describe('drawing', () => {
  const rec = (kind = 'week', today = '2025-02-05') => receiptData([d('2025-02-03', 4 * 3600, 3600, 80, 3000), d('2025-02-04', 3600, 0, 100)], kind, today);

  it('uses 62 px rows for a week and 70 px for a month', async () => {
    const week = await drawn(renderReceipt, rec('week'), {});
    const ys = texts(week).filter((t) => t.x === 180 && t.size === 32).map((t) => t.y);
    assert.equal(ys.length, 7);
    assert.ok(ys.slice(1).every((y, i) => y - ys[i] === 62));
    const month = await drawn(renderReceipt, rec('month'), {});
    const ms = texts(month).filter((t) => t.x === 180 && t.size === 32).map((t) => t.y);
    assert.equal(ms.length, 5);
    assert.ok(ms.slice(1).every((y, i) => y - ms[i] === 70));
  });

  it('parts the rows from the total with a dashed rule under the last row', async () => {
    for (const kind of ['week', 'month']) {
      const ctx = await drawn(renderReceipt, rec(kind), {});
      const rows = texts(ctx).filter((t) => t.x === 180 && t.size === 32);
      const last = rows[rows.length - 1].y;
      const total = oneText(ctx, 'TOTAL').y;
      const dashed = ctx.ops.filter((o) => o.op === 'stroke' && o.state.dash.length).map((o) => o.path[0][2]);
      const between = dashed.filter((y) => y > last && y < total - 26);
      assert.equal(between.length, 1, kind);
      assert.equal(between[0], last + (kind === 'week' ? 62 : 70) / 2 - 10, kind);
    }
  });

  it('marks future rows with "·" in grey and no Focus', async () => {
    const ctx = await drawn(renderReceipt, rec('week'), {});
    const work = texts(ctx).filter((t) => t.x === 900 && t.size === 32 && t.font.startsWith('600'));
    assert.deepEqual(work.map((t) => t.text), ['4:00', '1:00', '—', '·', '·', '·', '·']);
    assert.deepEqual(work.map((t) => t.fill), ['#121417', '#121417', '#121417', '#B0B4B9', '#B0B4B9', '#B0B4B9', '#B0B4B9']);
    const focus = texts(ctx).filter((t) => t.x === 670 && t.size === 32).map((t) => t.text);
    assert.deepEqual(focus, ['80%', '100%', '—']);
    assert.equal(oneText(ctx, 'NO. WK06-2025').align, 'right');
  });

  it('shows at most three programs, 26 characters each, only with names on', async () => {
    const apps = [
      { name: 'x'.repeat(40), sec: 3600 },
      { name: 'zero', sec: 0 },
      { name: 'Two', sec: 1800 },
      { name: 'Three', sec: 600 },
      { name: 'Four', sec: 300 },
    ];
    const on = await drawn(renderReceipt, rec(), { apps, names: true });
    assert.equal(textAt(on, 'x'.repeat(26)).length, 1);
    assert.deepEqual(['Two', 'Three', 'Four', 'zero'].map((n) => textAt(on, n).length), [1, 1, 0, 0]);
    assert.equal(oneText(on, 'ใช้มากสุด').x, 180);
    const off = await drawn(renderReceipt, rec(), { apps, names: false });
    assert.equal(textAt(off, 'Two').length, 0);
    assert.equal(textAt(off, 'ใช้มากสุด').length, 0);
    const none = await drawn(renderReceipt, rec(), { apps: [{ name: 'idle', sec: 0 }], names: true });
    assert.equal(textAt(none, 'ใช้มากสุด').length, 0);
  });

  it('centres the paper and drops the mark when the paper reaches 1790', async () => {
    // The paper's top edge is the first filled shape after the background.
    const paperTop = (ctx) => ctx.ops.find((o) => o.op === 'fill' && o.path && o.state.fillStyle === '#F3F1EC').path[0][2];
    const short = await drawn(renderReceipt, rec('month'), {});
    assert.equal(textAt(short, 'ORVEN.APP').length, 1);
    assert.equal(oneText(short, 'ORVEN.APP').y, 1860);
    const top = paperTop(short);
    assert.ok(top > 60);
    // The tall one: a week with programs has no room for the mark.
    const tall = await drawn(renderReceipt, rec('week'), { apps: [{ name: 'a', sec: 9 }, { name: 'b', sec: 8 }, { name: 'c', sec: 7 }], names: true });
    const head = paperTop(tall);
    const foot = oneText(tall, 'นับจากโปรแกรม/เว็บที่อยู่ด้านหน้าจริง · เจ้าของข้อมูลเลือกส่งเอง').y;
    const h = foot - head + 60;
    assert.equal(head, Math.max(60, Math.round((1920 - 120 - h) / 2)));
    assert.equal(textAt(tall, 'ORVEN.APP').length, head + h + 40 < 1830 ? 1 : 0);
    assert.equal(textAt(tall, 'ORVEN.APP').length, 0);
  });

  it('draws Thai label pieces untracked at size + 4 and Latin ones tracked', async () => {
    const ctx = await drawn(renderReceipt, rec(), {});
    const total = oneText(ctx, 'TOTAL');
    const sep = texts(ctx).find((t) => t.text === ' · ' && t.y === total.y);
    const th = oneText(ctx, 'ทำงานรวม');
    assert.deepEqual([total.size, total.spacing, th.size, th.spacing], [26, 6, 30, 0]);
    assert.equal(sep.x, total.x + 5 * 13 + 5 * 6);
    assert.equal(th.x, sep.x + 3 * 13 + 3 * 6);
    // A right-aligned label ends at its x.
    const focus = oneText(ctx, 'FOCUS');
    assert.equal(focus.x, 670 - 5 * 11 - 5 * 4);
  });
});
