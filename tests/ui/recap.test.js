// The Day Recap's four pages, drawn into a recording canvas.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { FakeCanvas, drawn, filledRects, oneText, textAt, textWidth, texts } from './share-canvas.js';

import { renderRecap, big, wrap, RECAP_PAGES } from '../../ui/shared/recap.js';

const hours = (set = {}) => Array.from({ length: 24 }, (_, h) => ({ work: 0, play: 0, ...(set[h] || {}) }));
const busy = {
  date: '2025-02-05', focus: 74, load: 11.2, rest: 65, work: 6.5 * 3600, play: 5400, deep: 4000, streak: 5, span: 10 * 3600, start: '08:00',
  hours: hours({ 8: { work: 1800 }, 9: { work: 3600 }, 10: { work: 3000, play: 600 }, 13: { play: 2400 }, 15: { work: 3600 }, 16: { work: 3000, play: 2400 } }),
  top: [{ key: 'secret-app', name: 'Secret App', sec: 9000, cat: 'work' }],
};
const empty = { date: '2025-02-05', focus: null, load: 0, rest: 100, work: 0, play: 0, deep: 0, streak: 0, hours: null, top: [] };
const page = (d, i) => drawn(renderRecap, d, i);

describe('Day Recap pages', () => {
  it('heads each page with the day and its number of four, and never shows a program', async () => {
    for (let i = 0; i < 4; i++) {
      const ctx = await page(busy, i);
      assert.equal(oneText(ctx, `DAY RECAP · ${i + 1}/4`).x, 990);
      assert.equal(oneText(ctx, 'สรุปวันนี้').y, 160);
      assert.equal(oneText(ctx, 'ORVEN.APP').y, 1850);
      assert.ok(!texts(ctx).some((t) => /Secret|secret/.test(t.text)), `page ${i + 1}`);
      assert.equal(ctx.canvas.width, 1080);
    }
    assert.deepEqual(RECAP_PAGES, ['ทำงาน', 'เวลาทอง', 'เวลาอู้', 'โค้ช']);
  });

  it('page 1 gives the grade, the work with its unit after the number, and three columns', async () => {
    const ctx = await page(busy, 0);
    assert.equal(oneText(ctx, 'เก่งมาก').fill, '#FFFFFF');
    assert.equal(oneText(ctx, 'วันนี้คุณ').fill, '#E8C26A', 'gold for a great day');
    const n = oneText(ctx, '6:30');
    assert.equal(n.y, 1390);
    const unit = oneText(ctx, 'ชม.');
    assert.equal(unit.x, 90 + textWidth('6:30', n.font, n.spacing) + 14);
    assert.equal(unit.size, Math.round(0.24 * n.size));
    assert.equal(oneText(ctx, 'จาก 10:00 ชม. ที่เปิดคอม · Focus 74%').y, 1470);
    assert.deepEqual(['1:07', '65%', '11.2'].map((v) => oneText(ctx, v).x), [90, 390, 690]);
  });

  it('page 1 leaves the sub-line out for a short span without Focus', async () => {
    const ctx = await page({ ...empty, work: 600, span: 500 }, 0);
    assert.equal(texts(ctx).filter((t) => t.y === 1470).length, 0);
    assert.equal(oneText(ctx, 'วันนี้คุณ').fill, 'rgba(255,255,255,0.55)');
  });

  it('a day without numbers draws the rest grade, no golden or scroll hour and the resting tip', async () => {
    assert.equal(textAt(await page(empty, 0), 'วันพัก').length, 1);
    assert.equal(textAt(await page(empty, 1), 'ยังไม่เจอ').length, 1);
    assert.equal(textAt(await page(empty, 2), 'ไม่อู้เลย').length, 1);
    const coach = await page(empty, 3);
    assert.equal(textAt(coach, 'พักให้เต็มที่').length, 1);
    assert.equal(oneText(coach, 'วันนี้ทำงาน 0:00 ชม.').y, 1560 + 80);
  });

  it('page 2 colours golden hours with work in gold and other work hours in translucent green', async () => {
    const ctx = await page(busy, 1);
    // 15–17 has as much work as 9–11 but comes later: the earlier window wins.
    assert.equal(textAt(ctx, '09:00–11:00').length, 1);
    const bar = (h) => filledRects(ctx).filter((r) => r.x === 93 + 37.5 * h && r.fill !== 'rgba(255,255,255,0.06)');
    assert.equal(bar(9)[0].fill, '#E8C26A');
    assert.equal(bar(10)[0].fill, '#E8C26A');
    assert.equal(bar(8)[0].fill, 'rgba(63,179,127,.55)');
    assert.equal(bar(15)[0].fill, 'rgba(63,179,127,.55)');
    assert.equal(bar(13)[0].fill, 'rgba(255,255,255,0.22)', 'a play hour has no colour here');
    assert.equal(bar(3).length, 0, 'an empty hour has no bar');
  });

  it('page 3 names the scroll hour and its minutes', async () => {
    const ctx = await page(busy, 2);
    assert.equal(textAt(ctx, '13:00').length, 1);
    // 20 px a character at 40 px: the line wraps before its last word.
    assert.deepEqual(texts(ctx).filter((t) => t.size === 40 && t.x === 90).map((t) => t.text), ['ไถฟีดไป 40 นาทีในชั่วโมงนี้ · ทั้งวัน 1:30', 'ชม.']);
    assert.equal(oneText(ctx, 'ชม.').y, 800 + 1.45 * 40);
    const bar = (h) => filledRects(ctx).filter((r) => r.x === 93 + 37.5 * h && r.fill !== 'rgba(255,255,255,0.06)')[0];
    assert.equal(bar(13).fill, '#D9824A');
    assert.equal(bar(16).fill, 'rgba(255,255,255,0.22)');
  });

  it('page 4 puts the rule at 1440 and the question at 1560 after one short tip', async () => {
    const ctx = await page({ ...empty, work: 1200, focus: 90, streak: 2 }, 3);
    assert.equal(oneText(ctx, '01').y, 610);
    assert.equal(textAt(ctx, '02').length, 0);
    const rule = ctx.ops.find((o) => o.op === 'fillRect' && o.args[2] === 900 && o.args[3] === 2);
    assert.equal(rule.args[1], 1440);
    assert.equal(oneText(ctx, 'พรุ่งนี้ออร์เวน?').y, 1560);
    assert.equal(textAt(ctx, 'วันนี้ทำงาน 0:20 ชม. · Focus 90% · ไฟ 2 วัน').length, 1);
  });

  it('page 4 wraps a tip by its width as drawn, tightened by its letter spacing', async () => {
    // A little work in the last hour only: the one tip is the late-finish one.
    const ctx = await page({ ...empty, work: 100, hours: hours({ 23: { work: 100 } }) }, 3);
    const rows = texts(ctx).filter((t) => t.x === 190 && t.size === 62);
    assert.deepEqual(rows.map((t) => [t.text, t.y]), [['เลิกงานตอน 00:00', 616], ['พรุ่งนี้ลองตัดจบก่อน 22:00', 690]]);
    // 26 letters at 31 px less 1.5 of spacing fit 780 px; unspaced they would not.
    for (const t of rows) assert.ok(textWidth(t.text, t.font, t.spacing) <= 780, t.text);
    assert.equal(rows[1].spacing, -1.5);
    assert.ok(textWidth(rows[1].text, rows[1].font) > 780);
  });

  it('splits label text at " · ": Thai pieces untracked, Latin pieces tracked', async () => {
    const ctx = await page(busy, 1);
    const en = oneText(ctx, 'GOLDEN HOURS');
    const th = oneText(ctx, 'เวลาทองของคุณ');
    assert.deepEqual([en.size, en.spacing, th.size, th.spacing], [26, 7, 30, 0]);
    assert.equal(th.x, 90 + textWidth('GOLDEN HOURS', en.font, 7) + textWidth(' · ', en.font, 7));
  });
});

describe('recap text layout', () => {
  it('big shrinks in 6 px steps while too wide, not below 60', () => {
    const ctx = new FakeCanvas().getContext('2d');
    assert.equal(big(ctx, 'ก'.repeat(4), 640, 170), 170);
    // 10 letters: 10 × (0.5 − 0.045) × s ≤ 900 first holds at s = 194 (from 296 down).
    assert.equal(big(ctx, 'ก'.repeat(10), 0, 296), 194);
    assert.equal(big(ctx, 'ก'.repeat(80), 0, 300), 60);
  });

  it('wraps at blanks and cuts a long word without blanks by characters', () => {
    const ctx = new FakeCanvas().getContext('2d');
    const font = '600 62px "Orven Display", system-ui, sans-serif';
    // 31 px a character: 25 fit in 780 px.
    assert.deepEqual(wrap(ctx, 'aa bb cc', font, 200), ['aa bb', 'cc']);
    const thai = 'ก'.repeat(60);
    const rows = wrap(ctx, `${thai} ต่อ`, font, 780);
    assert.deepEqual(rows.map((r) => Array.from(r).length), [25, 25, 14]);
    assert.equal(rows[2], `${'ก'.repeat(10)} ต่อ`);
    assert.ok(rows.every((r) => textWidth(r, font) <= 780));
  });
});
