// Score rules, day clock, peaks, coach line and day recap; run in Bangkok and in New York.
import assert from 'node:assert/strict';
import test from 'node:test';
import { breakCredit, coachLine, dayClock, dayRecap, fmtHM, peaks } from '../../ui/shared/score.js';

const hours = (fill = {}) => Array.from({ length: 24 }, (_, h) => ({ work: 0, play: 0, other: 0, ...(fill[h] || {}) }));
// A local time on 2025-03-10 (the day after New York moves its clocks forward).
const at = (h, m = 0) => new Date(2025, 2, 10, h, m);
const unix = (d) => Math.floor(d.getTime() / 1000);

test('fmtHM rounds to whole minutes, a half up, hours unpadded', () => {
  const cases = [[0, '0:00'], [29, '0:00'], [30, '0:01'], [89, '0:01'], [90, '0:02'], [3599, '1:00'],
    [36000, '10:00'], [90000, '25:00'], [undefined, '0:00'], [null, '0:00']];
  for (const [sec, want] of cases) assert.equal(fmtHM(sec), want, `fmtHM(${sec})`);
});

test('fmtHM never writes a negative duration: a span from a clock set back is 0:00', () => {
  for (const sec of [-1, -29, -31, -90, -6840, -90000]) assert.equal(fmtHM(sec), '0:00', `fmtHM(${sec})`);
});

test('breakCredit counts 5-minute absences, one more per half hour, at most 3', () => {
  const cases = [[0, 0], [299, 0], [300, 1], [1799, 1], [1800, 2], [3599, 2], [3600, 3], [7200, 3]];
  for (const [sec, want] of cases) assert.equal(breakCredit(sec), want, `breakCredit(${sec})`);
});

test('dayClock', async (t) => {
  const now = unix(at(11, 0));
  await t.test('no clock and no activity give nothing', () => {
    assert.equal(dayClock(null, {}, now), null);
    assert.equal(dayClock({ first: 0, hours: hours() }, {}, now), null);
  });
  await t.test('the start is the whole hour of the first activity when that is earlier', () => {
    const c = dayClock({ first: unix(at(9, 17)), hours: hours({ 9: { work: 60 } }) }, { work: 3600, active: 4000 }, now);
    assert.equal(c.start, '09:00');
    assert.equal(c.span, now - unix(at(9, 0)));
    assert.equal(c.work, 3600);
    assert.equal(c.active, 4000);
  });
  await t.test('without hours the first tick stands, and a past day ends at its last tick', () => {
    const c = dayClock({ first: unix(at(9, 17)), last: unix(at(10, 17)), away: 120 }, { work: 1800 }, now, false);
    assert.equal(c.start, '09:17');
    assert.equal(c.span, 3600);
    assert.equal(c.away, 120);
    assert.equal(c.pct, 50);
  });
  await t.test('pct is null under 10 minutes and capped at 100', () => {
    const first = unix(at(10, 0));
    assert.equal(dayClock({ first }, { work: 500 }, first + 599).pct, null);
    assert.equal(dayClock({ first }, { work: 500 }, first + 600).pct, 83);
    assert.equal(dayClock({ first }, { work: 5000 }, first + 600).pct, 100);
  });
  await t.test('the hour instant follows the local date of now across a clock change', () => {
    // 2025-03-09 02:00 does not exist in New York; hour 3 is still 03:00 local.
    const c = dayClock({ first: 0, hours: hours({ 3: { other: 10 } }) }, {}, unix(new Date(2025, 2, 9, 12, 0)));
    assert.equal(c.start, '03:00');
  });
});

test('peaks takes the earliest of equal windows and needs a strictly larger one to move', () => {
  const p = peaks({ hours: hours({ 9: { work: 1000 }, 10: { work: 1000 }, 14: { work: 1500, play: 700 }, 15: { work: 500 }, 20: { play: 700 } }) });
  assert.deepEqual(p, { bestH: 9, bestV: 2000, playH: 14, playV: 700 });
  assert.deepEqual(peaks({ hours: hours() }), { bestH: -1, bestV: 0, playH: -1, playV: 0 });
  assert.deepEqual(peaks({}), { bestH: -1, bestV: 0, playH: -1, playV: 0 });
});

test('coachLine: the first rule that holds decides', () => {
  const busy = { active: 9000, work: 7200, play: 900, load: 8 };
  const day = { hours: hours() };
  const cases = [
    ['1a quiet morning', at(9), { active: 300 }, null, {}, 'เช้านี้เริ่มจากงานที่ยากสุดก่อน สมองสดสุดช่วงนี้'],
    ['1b quiet afternoon, summary missing', at(14), undefined, null, {}, 'ยังไม่ค่อยได้ใช้คอมวันนี้ เริ่มงานแรกได้เลย ORVEN นับให้เอง'],
    ['1c before 2 at 23:30', at(23, 30), { active: 300 }, null, {}, 'เย็นแล้ว ถ้าวันนี้พักทั้งวันก็ไม่เป็นไร พักก็คือส่วนหนึ่งของงาน'],
    ['2 late night', at(2), busy, 80, {}, 'ดึกมากแล้ว งานที่เหลือพรุ่งนี้ทำเร็วกว่าเดิม ปิดจอก่อนนอนสัก 30 นาที'],
    ['3 heavy load', at(15), { ...busy, load: 17.5 }, 80, {}, 'วันนี้หนักมากแล้ว (Load 17.5) เก็บของได้ พรุ่งนี้ไฟยังไม่ดับ'],
    ['3 whole load', at(15), { ...busy, load: 18 }, 80, {}, 'วันนี้หนักมากแล้ว (Load 18) เก็บของได้ พรุ่งนี้ไฟยังไม่ดับ'],
    ['4 long sitting', at(10), busy, 80, { sinceBreak: 5400 }, 'นั่งยาวมา 1:30 ชม. แล้ว ลุกเดิน ดื่มน้ำ 5 นาที แล้วกลับมาจะไหวกว่า'],
    ['5 lunch', at(11, 30), busy, 80, { away: 1799 }, 'ใกล้เที่ยงแล้ว พักกินข้าวให้เต็มที่ 30–60 นาที พักยาวนับเป็นพัก 2–3 ครั้งเลย'],
    ['6 afternoon dip', at(13, 30), busy, null, { sinceBreak: 2700 }, 'ช่วงบ่ายคนส่วนใหญ่ง่วงตามนาฬิกาชีวิต เอางานเบาไว้ช่วงนี้ หรือออกไปเดินรับแสงสัก 5 นาที'],
    ['7 long day', at(21), { ...busy, work: 21600 }, null, {}, 'ทำไป 6:00 ชม. แล้ววันนี้ ครบแล้ว พักสายตาก่อนนอนนะ'],
    ['8b locked in long', at(10), busy, 80, { sinceBreak: 3000 }, 'Locked in ดีมาก ทำต่อมา 0:50 ชม. แล้ว พักสายตา 20 วินาทีมองไกลๆ หน่อย'],
    ['8c locked in', at(10), busy, 75, {}, 'วันนี้ Locked in ดีมาก รักษาจังหวะนี้ไว้ พักสั้นๆ ทุกชั่วโมงครึ่ง'],
    ['8e feed', at(10), busy, 44, {}, 'วันนี้ฟีดดึงไปเยอะ ลองปิดแท็บฟีดแล้วทำงานยาวๆ 45 นาทีสักรอบ'],
    ['9 Focus null skips rules 8', at(10), busy, null, {}, 'ทำงานเป็นรอบ ~50–90 นาที แล้วพัก 5–10 นาที จะไหวทั้งวัน'],
    ['9 otherwise', at(10), busy, 60, {}, 'ทำงานเป็นรอบ ~50–90 นาที แล้วพัก 5–10 นาที จะไหวทั้งวัน'],
  ];
  for (const [name, now, t, focus, ctx, want] of cases) {
    assert.equal(coachLine(day, t, focus, { now, ...ctx }), want, name);
  }
});

test('coachLine: lunch needs little time away and two hours of work, inside 11:30–13:30', () => {
  const busy = { active: 9000, work: 7200, load: 8 };
  const lunch = 'ใกล้เที่ยงแล้ว พักกินข้าวให้เต็มที่ 30–60 นาที พักยาวนับเป็นพัก 2–3 ครั้งเลย';
  assert.notEqual(coachLine({}, busy, null, { now: at(12), away: 2400 }), lunch, '40 minutes away');
  assert.notEqual(coachLine({}, { ...busy, work: 7199 }, null, { now: at(12) }), lunch, 'under two hours');
  assert.notEqual(coachLine({}, busy, null, { now: at(11, 29) }), lunch, '11:29');
  assert.equal(coachLine({}, busy, null, { now: at(13, 29) }), lunch, '13:29');
  assert.notEqual(coachLine({}, busy, null, { now: at(13, 30) }), lunch, '13:30');
});

test('coachLine: play and golden hours by the day\'s peaks', () => {
  const t = { active: 20000, work: 12000, play: 4000, load: 9 };
  const scroll = { hours: hours({ 14: { play: 1900, work: 100 }, 9: { work: 1500 }, 10: { work: 1500 } }) };
  assert.equal(coachLine(scroll, t, 60, { now: at(10) }), 'ช่วง 14:00 ไถฟีดหนักสุด ลองปิดแท็บฟีดช่วงนั้นพรุ่งนี้ดู');
  // Play over 1800 s but below that hour's work does not count.
  const even = { hours: hours({ 14: { play: 1900, work: 2800 } }) };
  assert.equal(coachLine(even, t, 60, { now: at(10) }), 'ช่วง 13:00–15:00 คือช่วงทองของคุณ ล็อกงานหนักไว้ช่วงนี้');
  // A window from 22:00 is written up to 24:00, not wrapped.
  const late = { hours: hours({ 22: { work: 1500 }, 23: { work: 1500 } }) };
  assert.equal(coachLine(late, t, 60, { now: at(22) }), 'ช่วง 22:00–24:00 คือช่วงทองของคุณ ล็อกงานหนักไว้ช่วงนี้');
});

test('dayRecap', async (t) => {
  await t.test('a single hour of 25 minutes becomes golden when no two-hour window qualifies', () => {
    const r = dayRecap({ hours: hours({ 10: { work: 1500 } }), work: 1500, focus: 100 });
    assert.deepEqual(r.golden, { from: 10, to: 11, work: 1500, label: '10:00–11:00' });
    assert.equal(r.grade.id, 'chill');
  });
  await t.test('equal windows: the earlier wins; the late window wraps to 00:00', () => {
    const tie = dayRecap({ hours: hours({ 9: { work: 1000 }, 10: { work: 1000 }, 14: { work: 1000 }, 15: { work: 1000 } }), work: 4000 });
    assert.equal(tie.golden.label, '09:00–11:00');
    const late = dayRecap({ hours: hours({ 22: { work: 1000 }, 23: { work: 1000 } }), work: 2000 });
    assert.equal(late.golden.label, '22:00–00:00');
    assert.equal(late.lastHour, 23);
    assert.ok(late.tips.includes('เลิกงานตอน 00:00 พรุ่งนี้ลองตัดจบก่อน 22:00'));
  });
  await t.test('grades need Focus for the top two', () => {
    const cases = [
      [{ work: 21600, focus: 70 }, 'beast'], [{ work: 21600, focus: 69 }, 'great'], [{ work: 25200, focus: null }, 'good'],
      [{ work: 14400, focus: 60 }, 'great'], [{ work: 7200 }, 'good'], [{ work: 1 }, 'chill'], [{}, 'off'],
    ];
    for (const [data, want] of cases) assert.equal(dayRecap(data).grade.id, want, JSON.stringify(data));
    assert.equal(dayRecap({}).grade.title, 'วันพัก|ชาร์จแบต');
  });
  await t.test('a day without work has only the resting tip', () => {
    const r = dayRecap({});
    assert.deepEqual(r.tips, ['พักให้เต็มที่ พรุ่งนี้ค่อยลุยใหม่']);
    assert.equal(r.golden, null);
    assert.equal(r.slack, null);
    assert.equal(r.lastHour, null);
    assert.equal(r.hours.length, 24);
  });
  await t.test('tips keep their order and stop at three', () => {
    const r = dayRecap({
      hours: hours({ 9: { work: 1800 }, 10: { work: 1800, play: 600 }, 22: { work: 100 } }),
      work: 30000, play: 600, focus: 80, load: 18, deep: 1000, rest: 40,
    });
    assert.deepEqual(r.tips, [
      'ล็อกงานยากไว้ช่วง 09:00–11:00 สมองแล่นสุดตอนนั้น',
      'ช่วง 10:00 ไถฟีดเยอะสุด (10 นาที) พรุ่งนี้ลองปิดแท็บฟีดช่วงนั้น',
      'วันนี้หนักมาก พรุ่งนี้ลดงานลงหน่อย นอนให้พอก่อน',
    ]);
  });
  await t.test('each tip at its threshold', () => {
    const tip = {
      deep: 'ทำงานรวดยาวยังสั้น ลองทำ 50 นาทีแล้วพัก 10 ไม่แตะฟีด',
      rest: 'พักน้อยไป ลุกยืดตัวทุก 50 นาที ตากับหลังจะขอบคุณ',
      focus: 'โฟกัสดีมาก รักษาจังหวะนี้ไว้พรุ่งนี้',
      plan: 'พรุ่งนี้ลองตั้งงานหลักไว้ 1 อย่างก่อนเปิดคอม',
      heavy: 'วันนี้หนักมาก พรุ่งนี้ลดงานลงหน่อย นอนให้พอก่อน',
    };
    // No hours: no golden, slack or last hour, so only the figures decide.
    const cases = [
      [{ work: 3600, deep: 1499, rest: 100 }, [tip.deep]],
      [{ work: 3600, deep: 1500, rest: 100 }, [tip.plan]],
      [{ work: 3599, deep: 0, rest: 0 }, [tip.plan]],
      [{ work: 7200, deep: 1500, rest: 59 }, [tip.rest]],
      [{ work: 7200, deep: 1500, rest: 60 }, [tip.plan]],
      [{ work: 14400, deep: 1500, rest: 60, focus: 75 }, [tip.focus]],
      [{ work: 14400, deep: 1500, rest: 60, focus: 74 }, [tip.plan]],
      [{ work: 14399, deep: 1500, rest: 60, focus: 90 }, [tip.plan]],
      [{ work: 0, load: 17 }, [tip.heavy]],
      [{ work: 20000, load: 17, rest: 10, focus: 80 }, [tip.heavy, tip.deep, tip.rest]],
    ];
    for (const [data, want] of cases) assert.deepEqual(dayRecap(data).tips, want, JSON.stringify(data));
  });
  await t.test('the same card data always gives the same record', () => {
    const data = { hours: hours({ 9: { work: 2000, play: 700 } }), work: 2000, play: 700, focus: 74, deep: 900, rest: 50, load: 4 };
    assert.deepEqual(dayRecap(data), dayRecap(structuredClone(data)));
    assert.equal(dayRecap(data).deep, 900);
    assert.equal(dayRecap(data).start, null);
  });
});
