// Texts and figures derived from a day's numbers as the page already holds them: the coach
// line, the day clock, the best and worst hours, the day's recap and the H:MM format.
// Pure: nothing is stored or asked of the desktop side. The scores themselves come from
// the desktop side; the constants here equal its own.

export const MIN_SAMPLE_SEC = 900;
export const BREAK_EVERY_MIN = 50;
export const STREAK_FOCUS = 60;
export const STREAK_MIN_WORK_SEC = 3600;

const pad2 = (n) => String(n).padStart(2, '0');
const hh = (h) => `${pad2(h)}:00`;
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// Seconds rounded to whole minutes (a half rounds up), written H:MM. A negative span (the
// clock was set back) shows as 0:00, never as "-1:-54".
export function fmtHM(sec) {
  const minutes = Math.round(Math.max(0, num(sec)) / 60);
  return `${Math.floor(minutes / 60)}:${pad2(minutes % 60)}`;
}

function bucket(hours, h) {
  const b = (hours && hours[h]) || {};
  return { work: num(b.work), play: num(b.play), other: num(b.other) };
}

// When the computer was first used today, for how long, and how much of that was work.
export function dayClock(clock, t, now = Math.floor(Date.now() / 1000), forToday = true) {
  if (!clock) return null;
  let first = num(clock.first);
  if (clock.hours && forToday) {
    for (let h = 0; h < 24; h++) {
      const b = bucket(clock.hours, h);
      if (b.work + b.play + b.other > 0) {
        // The shown start is the whole hour of the first activity, not the minute of its tick.
        const at = new Date(now * 1000);
        at.setHours(h, 0, 0, 0);
        const instant = Math.floor(at.getTime() / 1000);
        if (first === 0 || instant < first) first = instant;
        break;
      }
    }
  }
  if (first === 0) return null;
  const last = num(clock.last);
  const end = forToday ? now : (last || first);
  const span = Math.max(0, end - first);
  const started = new Date(first * 1000);
  const work = num(t && t.work);
  return {
    start: `${pad2(started.getHours())}:${pad2(started.getMinutes())}`,
    span,
    active: num(t && t.active),
    work,
    away: num(clock.away),
    pct: span < 600 ? null : Math.min(100, Math.round((work / span) * 100)),
  };
}

// The best two-hour work window and the hour with the most play; the earliest wins a tie.
export function peaks(day) {
  const hours = day && day.hours;
  let bestH = -1;
  let bestV = 0;
  for (let h = 0; h <= 22; h++) {
    const v = bucket(hours, h).work + bucket(hours, h + 1).work;
    if (v > 0 && v > bestV) { bestH = h; bestV = v; }
  }
  let playH = -1;
  let playV = 0;
  for (let h = 0; h < 24; h++) {
    const v = bucket(hours, h).play;
    if (v > 0 && v > playV) { playH = h; playV = v; }
  }
  return { bestH, bestV, playH, playV };
}

// The one coach line of the Today page; the first rule that holds decides.
export function coachLine(day, t, focus, ctx = {}) {
  const now = ctx.now instanceof Date ? ctx.now : new Date(ctx.now ?? Date.now());
  const H = now.getHours();
  const M = now.getMinutes();
  const work = num(t && t.work);
  const since = num(ctx.sinceBreak);
  const away = num(ctx.away);
  const active = t && t.active;

  if (!active || active < 600) {
    if (H < 11) return 'เช้านี้เริ่มจากงานที่ยากสุดก่อน สมองสดสุดช่วงนี้';
    if (H < 17) return 'ยังไม่ค่อยได้ใช้คอมวันนี้ เริ่มงานแรกได้เลย ORVEN นับให้เอง';
    return 'เย็นแล้ว ถ้าวันนี้พักทั้งวันก็ไม่เป็นไร พักก็คือส่วนหนึ่งของงาน';
  }
  if (H >= 23 || H < 4) return 'ดึกมากแล้ว งานที่เหลือพรุ่งนี้ทำเร็วกว่าเดิม ปิดจอก่อนนอนสัก 30 นาที';
  if (num(t.load) >= 17) return `วันนี้หนักมากแล้ว (Load ${String(num(t.load))}) เก็บของได้ พรุ่งนี้ไฟยังไม่ดับ`;
  if (since >= 5400) return `นั่งยาวมา ${fmtHM(since)} ชม. แล้ว ลุกเดิน ดื่มน้ำ 5 นาที แล้วกลับมาจะไหวกว่า`;
  const lunch = (H === 11 && M >= 30) || H === 12 || (H === 13 && M < 30);
  if (lunch && away < 1800 && work >= 7200) {
    return 'ใกล้เที่ยงแล้ว พักกินข้าวให้เต็มที่ 30–60 นาที พักยาวนับเป็นพัก 2–3 ครั้งเลย';
  }
  if (H >= 13 && H < 16 && since >= 2700) {
    return 'ช่วงบ่ายคนส่วนใหญ่ง่วงตามนาฬิกาชีวิต เอางานเบาไว้ช่วงนี้ หรือออกไปเดินรับแสงสัก 5 นาที';
  }
  if (H >= 21 && work >= 21600) return `ทำไป ${fmtHM(work)} ชม. แล้ววันนี้ ครบแล้ว พักสายตาก่อนนอนนะ`;
  if (focus !== null && focus !== undefined) {
    const p = peaks(day);
    if (p.playV > 1800 && p.playV > bucket(day && day.hours, p.playH).work) {
      return `ช่วง ${hh(p.playH)} ไถฟีดหนักสุด ลองปิดแท็บฟีดช่วงนั้นพรุ่งนี้ดู`;
    }
    if (focus >= 75 && since >= 3000) {
      return `Locked in ดีมาก ทำต่อมา ${fmtHM(since)} ชม. แล้ว พักสายตา 20 วินาทีมองไกลๆ หน่อย`;
    }
    if (focus >= 75) return 'วันนี้ Locked in ดีมาก รักษาจังหวะนี้ไว้ พักสั้นๆ ทุกชั่วโมงครึ่ง';
    // The window's end is not wrapped: a window from 22:00 reads 22:00–24:00.
    if (p.bestH >= 0 && p.bestV > 2700) {
      return `ช่วง ${hh(p.bestH)}–${hh(p.bestH + 2)} คือช่วงทองของคุณ ล็อกงานหนักไว้ช่วงนี้`;
    }
    if (focus < 45) return 'วันนี้ฟีดดึงไปเยอะ ลองปิดแท็บฟีดแล้วทำงานยาวๆ 45 นาทีสักรอบ';
  }
  return 'ทำงานเป็นรอบ ~50–90 นาที แล้วพัก 5–10 นาที จะไหวทั้งวัน';
}

const GRADES = [
  { id: 'beast', title: 'เก่งมาก|วันนี้โหดสุด', line: 'ทำงานหนักแต่ยังคุมโฟกัสอยู่ นี่แหละตัวจริง' },
  { id: 'great', title: 'เก่งมาก|ไหวอยู่นะ', line: 'งานเดินจริง ไม่ได้แค่นั่งหน้าจอ' },
  { id: 'good', title: 'ทำได้ดี|ค่อยๆ ไป', line: 'ไม่ต้องโหดทุกวัน ทำต่อเนื่องสำคัญกว่า' },
  { id: 'chill', title: 'วันชิลๆ|ก็ดีนะ', line: 'วันเบาๆ ช่วยให้พรุ่งนี้มีแรง' },
  { id: 'off', title: 'วันพัก|ชาร์จแบต', line: 'ไม่ได้ทำงานวันนี้ พักให้สุดไปเลย' },
];

function grade(work, f) {
  const has = f !== null && f !== undefined;
  const pick = (id) => ({ ...GRADES.find((g) => g.id === id) });
  if (work >= 21600 && has && f >= 70) return pick('beast');
  if (work >= 14400 && has && f >= 60) return pick('great');
  if (work >= 7200) return pick('good');
  if (work > 0) return pick('chill');
  return pick('off');
}

// The day's recap record: golden hours, the hour most lost to play, a grade and tips.
export function dayRecap(data) {
  const d = data || {};
  const hours = [];
  for (let h = 0; h < 24; h++) {
    const b = bucket(d.hours, h);
    hours.push({ work: b.work, play: b.play });
  }
  const work = num(d.work);
  const play = num(d.play);
  const f = d.focus === undefined ? null : d.focus;
  const has = f !== null;

  // The hour label wraps at midnight here: 22 to 24 reads 22:00–00:00.
  const label = (from, to) => `${hh(from % 24)}–${hh(to % 24)}`;
  let golden = null;
  for (let h = 0; h <= 22; h++) {
    const w = hours[h].work + hours[h + 1].work;
    if (w >= 1800 && (!golden || w > golden.work)) golden = { from: h, to: h + 2, work: w };
  }
  if (!golden) {
    let top = 0;
    for (let h = 1; h < 24; h++) if (hours[h].work > hours[top].work) top = h;
    if (hours[top].work >= 1200) golden = { from: top, to: top + 1, work: hours[top].work };
  }
  if (golden) golden.label = label(golden.from, golden.to);

  let most = 0;
  for (let h = 1; h < 24; h++) if (hours[h].play > hours[most].play) most = h;
  const slack = hours[most].play >= 600 ? { hour: most, label: hh(most), play: hours[most].play } : null;

  let lastHour = null;
  for (let h = 23; h >= 0; h--) {
    if (hours[h].work + hours[h].play > 0) { lastHour = h; break; }
  }

  const tips = [];
  if (golden) tips.push(`ล็อกงานยากไว้ช่วง ${golden.label} สมองแล่นสุดตอนนั้น`);
  if (slack) {
    tips.push(`ช่วง ${slack.label} ไถฟีดเยอะสุด (${Math.round(slack.play / 60)} นาที) พรุ่งนี้ลองปิดแท็บฟีดช่วงนั้น`);
  }
  if (num(d.load) >= 17) tips.push('วันนี้หนักมาก พรุ่งนี้ลดงานลงหน่อย นอนให้พอก่อน');
  if (lastHour !== null && lastHour >= 22) {
    tips.push(`เลิกงานตอน ${hh((lastHour + 1) % 24)} พรุ่งนี้ลองตัดจบก่อน 22:00`);
  }
  if (work >= 3600 && num(d.deep) < 1500) tips.push('ทำงานรวดยาวยังสั้น ลองทำ 50 นาทีแล้วพัก 10 ไม่แตะฟีด');
  if (work >= 7200 && num(d.rest) < 60) tips.push('พักน้อยไป ลุกยืดตัวทุก 50 นาที ตากับหลังจะขอบคุณ');
  if (has && f >= 75 && work >= 14400) tips.push('โฟกัสดีมาก รักษาจังหวะนี้ไว้พรุ่งนี้');
  if (tips.length === 0) {
    tips.push(work > 0 ? 'พรุ่งนี้ลองตั้งงานหลักไว้ 1 อย่างก่อนเปิดคอม' : 'พักให้เต็มที่ พรุ่งนี้ค่อยลุยใหม่');
  }

  return {
    work,
    play,
    focus: f,
    load: d.load,
    rest: d.rest,
    deep: num(d.deep),
    span: num(d.span),
    start: d.start ?? null,
    hours,
    golden,
    slack,
    lastHour,
    grade: grade(work, f),
    tips: tips.slice(0, 3),
  };
}

// Break credits of one absence: under 5 minutes none, then one per started half hour, at most 3.
export function breakCredit(sec) {
  const s = num(sec);
  if (s < 300) return 0;
  return 1 + Math.floor(Math.min(s, 3600) / 1800);
}
