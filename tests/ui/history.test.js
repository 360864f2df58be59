// The month calendar: totals, comparison, grid and detail mark-up.
import assert from 'node:assert/strict';
import test from 'node:test';
import { compare, historyHTML, levelOf, monthStats, monthTitle, shiftYM, ymOf } from '../../ui/shared/history.js';

const H = 3600;
const day = (date, o = {}) => ({ date, work: 0, play: 0, focus: null, load: 0, rest: 100, deep: 0, ...o });

const buttons = (html) => [...html.matchAll(/<button type="button" class="hx-day ([^"]*)" data-h="day" data-date="([^"]+)" title="([^"]*)"( disabled)?>/g)]
  .map((m) => ({ cls: m[1].split(' '), date: m[2], title: m[3], disabled: Boolean(m[4]) }));
const pads = (html) => (html.match(/<span class="hx-pad"><\/span>/g) || []).length;
const nav = (html, action) => new RegExp(`data-h="${action}"[^>]* disabled>`).test(html);

test('month keys and titles', () => {
  assert.equal(ymOf('2025-12-31'), '2025-12');
  const cases = [['2025-12', 1, '2026-01'], ['2025-01', -1, '2024-12'], ['2025-03', -14, '2024-01'], ['2024-02', 0, '2024-02']];
  for (const [ym, by, want] of cases) assert.equal(shiftYM(ym, by), want, `${ym} ${by}`);
  assert.equal(monthTitle('2026-01'), 'มกราคม 2569');
  assert.equal(monthTitle('2025-12'), 'ธันวาคม 2568');
});

test('colour levels by Focus', () => {
  const cases = [[null, 0], [undefined, 0], [0, 1], [39, 1], [40, 2], [59, 2], [60, 3], [74, 3], [75, 4], [100, 4]];
  for (const [f, want] of cases) assert.equal(levelOf(f), want, `focus ${f}`);
});

test('month totals and comparison', () => {
  const days = [
    day('2025-01-10', { work: 10 * H, play: 2 * H, deep: 3000 }),
    day('2025-02-03', { work: 8 * H, play: 2 * H, deep: 1200 }),
    day('2025-02-04', { work: 4 * H, deep: 4000 }),
    day('2025-02-05', {}),
  ];
  assert.deepEqual(monthStats(days, '2025-02'), { days: 2, work: 12 * H, play: 2 * H, focus: 86, deep: 4000 });
  assert.deepEqual(monthStats(days, '2025-03'), { days: 0, work: 0, play: 0, focus: null, deep: 0 });
  assert.deepEqual(compare(days, '2025-02'), { pct: 20 });
  assert.deepEqual(compare([day('2025-01-10', { work: 10 * H }), day('2025-02-03', { work: 8 * H })], '2025-02'), { pct: -20 });
  assert.equal(compare([day('2025-01-10', { play: H }), day('2025-02-03', { work: H })], '2025-02'), null, 'no work before');
  assert.equal(compare(days, '2025-01'), null, 'no month before');

  const up = historyHTML(days, '2025-02', '2025-02-05', null, '2025-01-10');
  assert.match(up, /<div class="hx-cmp up">▲ 20% เวลาทำงานจากเดือนก่อน<\/div>/);
  const down = historyHTML([day('2025-01-10', { work: 10 * H }), day('2025-02-03', { work: 8 * H })], '2025-02', '2025-02-05', null, '2025-01-10');
  assert.match(down, /<div class="hx-cmp down">▼ 20% เวลาทำงานจากเดือนก่อน<\/div>/);
});

test('grid: Monday first, padding, leap February, today and the future', () => {
  // June 2025 starts on a Sunday, September 2025 on a Monday.
  assert.equal(pads(historyHTML([], '2025-06', '2025-06-15', null, null)), 6);
  assert.equal(pads(historyHTML([], '2025-09', '2025-09-15', null, null)), 0);
  const feb = buttons(historyHTML([], '2024-02', '2024-02-10', null, null));
  assert.equal(feb.length, 29);
  assert.deepEqual(feb[9].cls, ['l0', 'now']);
  assert.equal(feb[9].disabled, false);
  assert.deepEqual(feb[10].cls, ['l0', 'fut']);
  assert.equal(feb[10].disabled, true);
  assert.equal(buttons(historyHTML([], '2025-02', '2025-02-10', null, null)).length, 28);
});

test('used days show their work and colour; play-only days stay uncoloured', () => {
  const days = [
    day('2025-02-01', { work: 5400, play: 600, focus: 39 }),
    day('2025-02-02', { work: 5400, focus: 40 }),
    day('2025-02-03', { work: 5400, focus: 74 }),
    day('2025-02-04', { work: 5400, focus: 75 }),
    day('2025-02-05', { play: 1200, focus: null }),
  ];
  const b = buttons(historyHTML(days, '2025-02', '2025-02-06', null, '2025-02-01'));
  assert.deepEqual(b.slice(0, 5).map((x) => x.cls[0]), ['l1', 'l2', 'l3', 'l4', 'l0']);
  assert.equal(b[0].title, '1 · ทำงาน 1:30 · Focus 39%');
  assert.equal(b[4].title, '5 · ทำงาน 0:00 · Focus –%');
  assert.equal(b[6].title, '7');
  const html = historyHTML(days, '2025-02', '2025-02-06', null, '2025-02-01');
  assert.match(html, /data-date="2025-02-05"[^>]*><span>5<\/span><small>0:00<\/small><\/button>/);
  assert.match(html, /data-date="2025-02-07"[^>]*><span>7<\/span><\/button>/);
});

test('month buttons follow the oldest used day and today', () => {
  const cases = [
    ['today\'s month, older data', '2025-02', '2025-01-03', { prev: false, next: true }],
    ['oldest day\'s month', '2025-01', '2025-01-03', { prev: true, next: false }],
    ['no used day', '2025-02', null, { prev: true, next: true }],
    ['no used day, earlier month', '2024-12', null, { prev: true, next: false }],
  ];
  for (const [name, ym, oldest, disabled] of cases) {
    const html = historyHTML([], ym, '2025-02-05', null, oldest);
    assert.deepEqual({ prev: nav(html, 'prev'), next: nav(html, 'next') }, disabled, name);
  }
});

test('detail line of the picked day, or the hint', () => {
  const days = [day('2025-02-03', { work: 7260, play: 1800, focus: 80, load: 9, rest: 70, deep: 2400 }), day('2025-02-04', { work: 60 })];
  const picked = historyHTML(days, '2025-02', '2025-02-05', '2025-02-03', '2025-02-03');
  // The short date is the engine's own Thai text for the local date.
  const when = new Date(2025, 1, 3).toLocaleDateString('th-TH', { weekday: 'short', day: 'numeric', month: 'short' });
  assert.ok(picked.includes(`<div class="hx-detail"><b>${when}</b> · ทำงาน 2:01 · ไถฟีด 0:30 · Focus 80% · Load 9 · Rest 70% · Deep run 0:40</div>`));
  assert.match(picked, /class="hx-day l4 on"/);
  const noDeep = historyHTML(days, '2025-02', '2025-02-05', '2025-02-04', '2025-02-03');
  assert.match(noDeep, /Focus –% · Load 0 · Rest 100%<\/div>/);
  const missing = historyHTML(days, '2025-02', '2025-02-05', '2025-02-01', '2025-02-03');
  assert.match(missing, /<div class="hx-detail muted">แตะวันไหนก็ได้เพื่อดูรายละเอียด<\/div>/);
  assert.match(missing, /class="hx-day l0 on"/);
});

test('an empty calendar: zero totals, Focus –, no comparison', () => {
  const html = historyHTML([], '2025-02', '2025-02-05', null, null);
  assert.match(html, /ทำงานรวม<\/span><b class="hx-v">0:00<\/b>/);
  assert.match(html, /Focus เฉลี่ย<\/span><b class="hx-v">–<\/b>/);
  assert.match(html, /ใช้คอม<\/span><b class="hx-v">0<\/b>/);
  assert.doesNotMatch(html, /hx-cmp/);
});
