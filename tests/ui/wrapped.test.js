// Weekly Wrapped: the week's numbers, the persona rules and the four pages.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { drawn, filledRects, oneText, strokedArcs, textAt, textWidth, texts } from './share-canvas.js';

import { renderWrapped, wrappedStats, PERSONAS } from '../../ui/shared/wrapped.js';

const hours = (set = {}) => Array.from({ length: 24 }, (_, h) => ({ work: 0, play: 0, ...(set[h] || {}) }));
const KEYS = ['2025-02-03', '2025-02-04', '2025-02-05', '2025-02-06', '2025-02-07', '2025-02-08', '2025-02-09'];

// A week whose work, play and golden hour the case chooses; the work sits in that hour.
function week({ work = 0, play = 0, golden = 14, deep = 0 } = {}) {
  return {
    days: KEYS.map((date, i) => ({
      date,
      work: i === 2 ? work : 0,
      play: i === 2 ? play : 0,
      focus: null,
      deep: i === 2 ? deep : 0,
      hours: i === 2 && work > 0 ? hours({ [golden]: { work, play } }) : [],
    })),
    apps: [],
    fire: { streak: 0, lv: 1 },
  };
}

describe('persona', () => {
  const cases = [
    ['1:59 of work with Focus 40 is a chill week', { work: 7140, play: 10710 }, 'chill'],
    ['two hours with Focus 40 scrolls', { work: 7200, play: 10800 }, 'scroll'],
    ['golden hour 3 is an owl', { work: 7200, golden: 3 }, 'owl'],
    ['golden hour 21 is an owl', { work: 7200, golden: 21 }, 'owl'],
    ['golden hour 4 is an early bird', { work: 7200, golden: 4 }, 'bird'],
    ['golden hour 10 is neither', { work: 7200, golden: 10 }, 'steady'],
    ['35 hours with golden hour 14 grinds', { work: 126000, golden: 14 }, 'grind'],
    ['a two-hour run dives deep', { work: 20000, golden: 14, deep: 7200 }, 'deep'],
    ['Focus 45 does not scroll', { work: 7200, play: 8800, golden: 14 }, 'steady'],
  ];
  for (const [name, w, want] of cases) it(name, () => assert.equal(wrappedStats(week(w)).persona, want));
});

describe('week numbers', () => {
  it('sums the last seven days and picks the earliest best day and golden hour on ties', () => {
    const input = {
      days: [
        { date: '2025-02-02', work: 99999, play: 0, deep: 99999, hours: [] },
        ...KEYS.map((date, i) => ({ date, work: [3600, 7200, 7200, 0, 600, 599, 0][i], play: 1800, deep: i * 100, focus: 50, hours: hours({ 9: { work: i === 1 ? 3600 : 0 }, 15: { work: i === 2 ? 3600 : 0 } }) })),
      ],
    };
    const s = wrappedStats(input);
    assert.equal(s.work, 3600 + 7200 + 7200 + 600 + 599);
    assert.equal(s.play, 7 * 1800);
    assert.equal(s.deep, 600);
    assert.equal(s.active, 4);
    assert.equal(s.best, 1);
    assert.equal(s.golden, 9);
    assert.equal(s.focus, Math.round((s.work / (s.work + s.play)) * 100));
    assert.equal(s.movies, Math.round(s.work / 7200));
    assert.deepEqual([s.start, s.end], ['2025-02-03', '2025-02-09']);
  });

  it('a week without work or play has no Focus, best day or golden hour', () => {
    const s = wrappedStats(week());
    assert.deepEqual([s.focus, s.best, s.golden, s.persona], [null, null, null, 'chill']);
    const play = wrappedStats(week({ play: 600 }));
    assert.equal(play.focus, 0, 'play alone is Focus 0, no minimum amount');
  });
});

const page = (input, i, opts) => drawn(renderWrapped, input, i, opts);
const withApps = () => ({
  ...week({ work: 30000, play: 4000, golden: 22 }),
  apps: [
    { name: 'An Editor With A Really Long Name', sec: 20000, cat: 'work' },
    { name: 'Video', sec: 10000, cat: 'play' },
    { name: 'Mail', sec: 5000, cat: 'neutral' },
    { name: 'Fourth', sec: 1000, cat: 'work' },
  ],
  fire: { streak: 6, lv: 3 },
});

describe('pages', () => {
  it('page 1 draws seven bars, the best day lit, and flat 10 px bars for a week without work', async () => {
    const ctx = await page(withApps(), 0);
    assert.equal(oneText(ctx, 'BEST').x, 96 + 2 * (104 + 160 / 6) + 52);
    assert.equal(textAt(ctx, '≈ ดูหนังติดกัน 4 เรื่อง').length, 1);
    const wd = new Date(2025, 1, 5).toLocaleDateString('th-TH', { weekday: 'long' });
    assert.equal(oneText(ctx, `วันที่ไหวสุด: ${wd} 8:20 ชม.`).y, 1720);
    assert.equal(oneText(ctx, 'แตะเพื่อดูต่อ →').y, 1810);
    assert.deepEqual(texts(ctx).filter((t) => t.y === 1616).map((t) => t.text), ['จ', 'อ', 'พ', 'พฤ', 'ศ', 'ส', 'อา']);

    const idle = await page(week(), 0);
    const bars = filledRects(idle).filter((r) => r.w === 104 && r.h !== 520);
    assert.equal(bars.length, 7);
    assert.ok(bars.every((r) => r.h === 10 && r.fill === 'rgba(63,179,127,.45)'));
    assert.equal(textAt(idle, 'BEST').length, 0);
    assert.equal(textAt(idle, 'สัปดาห์เบาๆ ก็นับนะ').length, 1);
  });

  it('page 2 labels the golden hour in the Thai style because of its en dash', async () => {
    const ctx = await page(withApps(), 1);
    const g = oneText(ctx, '22:00 – 23:00');
    assert.deepEqual([g.x, g.align, g.size, g.spacing, g.fill], [984, 'right', 34, 0, '#F2F4F7']);
    assert.equal(oneText(ctx, PERSONAS.owl.th).y, 1260);
    assert.equal(oneText(ctx, 'NIGHT OWL').fill, '#9B8AE0');
    const strip = filledRects(ctx).filter((r) => r.w === 31);
    assert.equal(strip.length, 24);
    assert.equal(strip[22].fill, '#9B8AE0');
    assert.equal(strip[22].h, 120);
    assert.equal(strip[3].h, 4);
    const none = await page(week(), 1);
    assert.equal(textAt(none, 'ชั่วโมงทอง').length, 0);
  });

  it('page 3 cuts a long name to 560 px with "…" and hides names on request', async () => {
    const ctx = await page(withApps(), 2);
    const row = texts(ctx).find((t) => t.x === 220 && t.text.startsWith('An Editor'));
    assert.ok(row.text.endsWith('…'), row.text);
    assert.ok(textWidth(row.text, row.font) <= 560);
    assert.ok(textWidth(`${row.text.slice(0, -1)}xx…`, row.font) > 560, 'cut no more than needed');
    assert.equal(textAt(ctx, 'Fourth').length, 0, 'three at most');
    assert.equal(oneText(ctx, 'An Editor With A Really Long Name').y, 520, 'the first one, fitted whole');
    const bar = (i) => filledRects(ctx).filter((r) => r.x === 220 && r.y === 940 + 280 * i + 34)[1];
    assert.deepEqual([bar(0).w, bar(0).fill], [764, '#3FB37F']);
    assert.deepEqual([bar(1).w, bar(1).fill], [382, '#D9824A']);
    assert.equal(bar(2).fill, '#8A9199');

    const hidden = await page(withApps(), 2, { names: false });
    assert.equal(textAt(hidden, 'Video').length, 0);
    assert.equal(textAt(hidden, 'ตัวเลขเด่นสัปดาห์นี้').length, 1);
    assert.equal(oneText(hidden, '1/7 วัน').y, 560 + 760 + 200);
  });

  it('page 4 shrinks the top program into its tile instead of cutting it, or counts days without names', async () => {
    const ctx = await page(withApps(), 3);
    const name = oneText(ctx, 'An Editor With A Really Long Name');
    assert.ok(name.size < 96);
    assert.ok(textWidth(name.text, name.font, -3) <= 364);
    assert.ok(textWidth(name.text, name.font.replace(`${name.size}px`, `${name.size + 4}px`), -3) > 364);
    assert.equal(oneText(ctx, 'วันติด · LV 3').x, 96 + 36);
    assert.equal(oneText(ctx, '6').x, 96 + 110, 'streak number beside its flame');
    assert.equal(textAt(ctx, '22:00').length, 1);
    const hidden = await page(withApps(), 3, { names: false });
    assert.equal(textAt(hidden, 'ใช้มากสุด').length, 0);
    assert.equal(oneText(hidden, '1/7').x, 96 + 452 + 36);
    assert.equal(oneText(hidden, 'ORVEN.APP').y, 1810);
  });

  it('pages 3 and 4 cut a name still too wide at the smallest size with "…" inside its place', async () => {
    const long = Array.from({ length: 20 }, (_, i) => `Program${i}`.padEnd(10, '_')).join('');
    assert.equal(long.length, 200);
    // Where each page draws the first program's name fitted: the page, the place, its width
    // and letter spacing, and names that are cut there or only shrunk.
    const places = [
      { page: 2, x: 96, y: 520, width: 888, sp: -4, cases: [
        [long, true],
        ['Microsoft Visual Studio 2022 Enterprise Edition — Preview Channel', false],
        ['An Editor With A Really Long Name', false],
      ] },
      { page: 3, x: 96 + 452 + 36, y: 1380 + 172, width: 364, sp: -3, cases: [
        ['Microsoft Visual Studio 2022 Enterprise Edition', true],
        ['Microsoft Visual Studio 2022 Enterprise Edition — Preview Channel (64-bit) Insiders', true],
        ['An Editor With A Really Long Name', false],
      ] },
    ];
    for (const { page: i, x, y, width, sp, cases } of places) {
      for (const [name, cut] of cases) {
        const input = withApps();
        input.apps[0] = { ...input.apps[0], name };
        const ctx = await page(input, i);
        const shown = texts(ctx).find((t) => t.x === x && t.y === y);
        const at = `page ${i + 1}, ${name}: ${shown.text}`;
        assert.equal(shown.text.endsWith('…'), cut, at);
        assert.ok(textWidth(shown.text, shown.font, sp) <= width, `${at} fits ${width} px`);
        if (cut) {
          assert.equal(shown.size, 28, `${at}: cut only at the smallest size`);
          assert.ok(name.startsWith(shown.text.slice(0, -1)), `${at}: cut from its end`);
          assert.ok(textWidth(`${shown.text.slice(0, -1)}xx…`, shown.font, sp) > width, `${at}: cut no more than needed`);
        } else {
          assert.equal(shown.text, name);
        }
      }
    }
  });

  it('page 4 draws no arc for Focus 0 and shows 0', async () => {
    const ctx = await page(week({ play: 600 }), 3);
    assert.equal(textAt(ctx, '0').filter((t) => t.x === 790).length, 1);
    assert.equal(strokedArcs(ctx).filter((a) => a.r === 170).length, 1);
    const some = await page(withApps(), 3);
    const arcs = strokedArcs(some).filter((a) => a.r === 170);
    assert.equal(arcs.length, 2);
    assert.equal(arcs[1].end - arcs[1].start, (Math.PI * 2 * 88) / 100);
  });

  it('every page carries the head with its progress', async () => {
    for (let i = 0; i < 4; i++) {
      const ctx = await page(withApps(), i);
      const bars = filledRects(ctx).filter((r) => r.y === 60 && r.w === 210);
      assert.deepEqual(bars.map((r) => r.fill === 'rgba(242,244,247,.9)'), [0, 1, 2, 3].map((k) => k <= i));
      assert.equal(oneText(ctx, 'WEEKLY WRAPPED').x, 984);
    }
  });
});
