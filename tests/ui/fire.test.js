// Fire streak, levels, moods, rest weekdays and the fire card's mark-up.
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import {
  REST_KEY, fireCardHTML, fireStats, flameColor, flameSVG, getRestDays, isRest, level, mood, setRestDays,
} from '../../ui/shared/fire.js';

class MemoryStorage {
  constructor() { this.items = new Map(); }
  getItem(k) { return this.items.has(k) ? this.items.get(k) : null; }
  setItem(k, v) { this.items.set(k, String(v)); }
}

beforeEach(() => { globalThis.localStorage = new MemoryStorage(); });

// 2025-02-05 is a Wednesday; keys run back from it, newest first.
const keysFrom = (n) => Array.from({ length: n }, (_, i) => {
  const d = new Date(2025, 1, 5 - i);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
});

test('streak passes over today and idle rest days; best and total', () => {
  // Today (a Sunday) not yet done, two fire days, an idle Saturday, a fire day, an idle Tuesday.
  const dates = ['2025-02-09', '2025-02-08', '2025-02-07', '2025-02-01', '2025-01-31', '2025-01-28'];
  const s = fireStats([false, true, true, false, true, false], dates, [0, 6]);
  assert.equal(s.streak, 3);
  assert.equal(s.best, 3);
  assert.equal(s.total, 3);
  assert.equal(s.today, false);
  assert.equal(s.restToday, true);
});

test('streak cases', () => {
  const dates = keysFrom(10); // Wed, Tue, Mon, Sun, Sat, Fri, Thu, Wed, Tue, Mon
  const cases = [
    ['today done adds one', [true, true, false], [0, 6], { streak: 2, best: 2, total: 2 }],
    ['a weekday without fire ends it', [false, true, false, true, true], [0, 6], { streak: 1, best: 2, total: 3 }],
    ['the weekend does not break it', [true, true, true, false, false, true, true, false], [0, 6], { streak: 5, best: 5, total: 5 }],
    ['without rest days the weekend breaks it', [true, true, true, false, false, true, true, false], [], { streak: 3, best: 3, total: 5 }],
    ['a fire day on a rest weekday counts', [false, false, false, true, true, false], [0, 6], { streak: 0, best: 2, total: 2 }],
    ['nothing', [false, false, false], [0, 6], { streak: 0, best: 0, total: 0 }],
  ];
  for (const [name, flags, rest, want] of cases) {
    const s = fireStats(flags, dates.slice(0, flags.length), rest);
    assert.deepEqual({ streak: s.streak, best: s.best, total: s.total }, want, name);
  }
});

test('levels', () => {
  assert.deepEqual(level(0), { total: 0, lv: 1, name: 'จุดไฟ', next: 'ไฟติดแล้ว', toNext: 3, pct: 0 });
  assert.deepEqual(level(10), { total: 10, lv: 3, name: 'ไฟลุก', next: 'ไฟแรง', toNext: 4, pct: 43 });
  assert.deepEqual(level(364), { total: 364, lv: 8, name: 'ดวงอาทิตย์', next: 'ตำนาน', toNext: 1, pct: 99 });
  assert.deepEqual(level(365), { total: 365, lv: 9, name: 'ตำนาน', next: null, toNext: 0, pct: 100 });
});

test('flame colours by streak', () => {
  const cases = [[0, '#3A3F46'], [1, '#D9824A'], [2, '#D9824A'], [3, '#E5673A'], [6, '#E5673A'], [7, '#E0505A'],
    [13, '#E0505A'], [14, '#9B8AE0'], [29, '#9B8AE0'], [30, '#5B8DEF'], [400, '#5B8DEF']];
  for (const [n, outer] of cases) assert.equal(flameColor(n).outer, outer, `streak ${n}`);
  assert.match(flameSVG(64, 0, 'fc-flame'), /^<svg class="fc-flame" width="48.0" height="64" viewBox="0 0 24 32"/);
  assert.match(flameSVG(64, 0), /fill="#3A3F46".*fill="#555B63"/);
});

test('mood', () => {
  const cases = [
    [{ work: 14400, focus: 60 }, 'fire'], [{ work: 100, focus: null, load: 15 }, 'fire'],
    [{ work: 3600, focus: 80 }, 'locked'], [{ work: 3599, focus: 90 }, 'chill'], [{}, 'chill'],
    [{ work: 5000, focus: 44 }, 'scroll'], [{ work: 5000, focus: null }, 'steady'], [{ work: 5000, focus: 45 }, 'steady'],
  ];
  for (const [day, id] of cases) assert.equal(mood(day).id, id, JSON.stringify(day));
  assert.deepEqual(mood({ work: 3600, focus: 80 }), { id: 'locked', en: 'LOCKED IN', th: 'โหมดล็อกอิน', color: '#3FB37F' });
});

test('rest weekdays: default, filtering, empty list, failing storage', () => {
  assert.deepEqual(getRestDays(), [0, 6]);
  localStorage.setItem(REST_KEY, JSON.stringify([7, 1, 'x']));
  assert.deepEqual(getRestDays(), [1]);
  localStorage.setItem(REST_KEY, '{"a":1}');
  assert.deepEqual(getRestDays(), [0, 6]);
  localStorage.setItem(REST_KEY, 'not json');
  assert.deepEqual(getRestDays(), [0, 6]);
  setRestDays([]);
  assert.deepEqual(getRestDays(), []);
  assert.equal(isRest('2025-02-08'), false);
  setRestDays([6, 3, 3, 0]);
  assert.equal(localStorage.getItem(REST_KEY), '[0,3,6]');
  assert.equal(isRest('2025-02-05'), true, 'a Wednesday, read as a local date');
  assert.equal(isRest(''), false);

  globalThis.localStorage = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
  assert.deepEqual(getRestDays(), [0, 6]);
  assert.doesNotThrow(() => setRestDays([1]));
});

test('fire card mark-up', async (t) => {
  const week = (fire, rest) => keysFrom(7).reverse().map((date, i) => ({ label: i === 6 ? 'วันนี้' : 'x', fire: fire[i], rest: rest[i] }));
  await t.test('no fire: out, grey flame, the first-fire message', () => {
    const html = fireCardHTML(fireStats([false], ['2025-02-05'], [0, 6]), []);
    assert.match(html, /^<div class="fire-card out" style="--fg:rgba\(0,0,0,0\)">/);
    assert.match(html, /fill="#3A3F46"/);
    assert.match(html, /<div class="fc-msg">ยังไม่มีไฟ — ทำงาน 1 ชม\. ให้ Focus ถึง 60% แล้วจุดไฟวันแรกเลย<\/div>/);
    assert.match(html, /ไฟสะสม 0 วัน · อีก 3 วันไฟ ถึง LV 2 ไฟติดแล้ว/);
    assert.doesNotMatch(html, /fc-days/, 'an empty week draws no days row');
  });
  await t.test('rest today keeps the streak in a green message', () => {
    const s = { ...fireStats([false, true, true, true, true, true], keysFrom(6), [3]), };
    assert.equal(s.streak, 5);
    const html = fireCardHTML(s, week([true, true, true, true, true, true, false], [false, false, false, false, false, false, true]));
    assert.match(html, /<div class="fc-msg ok">วันนี้วันพัก ไฟไม่ดับ พักให้เต็มที่ \(ไฟ 5 วันยังอยู่\) · ถ้าทำงานก็ได้ไฟโบนัส<\/div>/);
    assert.match(html, /<div class="off rest"><svg width="20" height="26"/, 'a rest day without fire shows the moon');
  });
  await t.test('a streak waiting for today warns; a done day praises', () => {
    const waiting = fireCardHTML(fireStats([false, true], keysFrom(2), []), []);
    assert.match(waiting, /<div class="fc-msg">ไฟใกล้มอด! วันนี้ยังไม่ติดไฟ — ทำงานให้ถึง 1 ชม\. Focus 60% เพื่อรักษาไฟ 1 วัน<\/div>/);
    const done = fireCardHTML(fireStats([true], keysFrom(1), []), []);
    assert.match(done, /<div class="fc-msg ok">วันนี้ติดไฟแล้ว เก่งมาก พรุ่งนี้มาต่อ<\/div>/);
  });
  await t.test('top level has no next level', () => {
    const html = fireCardHTML({ ...fireStats([true], keysFrom(1), []), ...level(365) }, []);
    assert.match(html, /ไฟสะสม 365 วัน · เลเวลสูงสุดแล้ว ตำนานตัวจริง/);
    assert.match(html, /<i style="width:100%"><\/i>/);
  });
  await t.test('rest chips run Monday to Sunday with their pressed state', () => {
    const html = fireCardHTML(fireStats([false], keysFrom(1), [0, 6]), []);
    const chips = [...html.matchAll(/<button type="button" data-rest="(\d)"( class="on")? aria-pressed="(true|false)">([^<]+)<\/button>/g)]
      .map((m) => [m[1], Boolean(m[2]), m[3], m[4]]);
    assert.deepEqual(chips, [['1', false, 'false', 'จ'], ['2', false, 'false', 'อ'], ['3', false, 'false', 'พ'],
      ['4', false, 'false', 'พฤ'], ['5', false, 'false', 'ศ'], ['6', true, 'true', 'ส'], ['0', true, 'true', 'อา']]);
  });
});
