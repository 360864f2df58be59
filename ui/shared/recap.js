// The Day Recap: today as four dark story pages (work and grade, golden hours, the hour lost
// to scrolling, tips for tomorrow), shown in the story viewer. No program name is ever drawn.
import { dayRecap, fmtHM } from './score.js';
import { MARK, artBackdrop, dayArt, hasThai, measure, num, rrect, sized, splitDot, text, thDate, white, D, T } from './share.js';
import { openStory } from './story.js';

// The recap button's label: from 17:00 local time the day is treated as ending.
export function recapLabel(now = new Date()) {
  return now.getHours() >= 17 ? 'จบวัน · ดูสรุป ↗' : 'สรุปวันนี้ ↗';
}

export const RECAP_PAGES = ['ทำงาน', 'เวลาทอง', 'เวลาอู้', 'โค้ช'];

const INK = '#FFFFFF';
const DIM = white(0.55);
const PLAY = '#D9824A';
const GOLD = '#E8C26A';
const VIOLET = '#9B8AE0';

function head(ctx, d, page) {
  dayArt(ctx, d, 90, 120, 96, null);
  text(ctx, 'สรุปวันนี้', 210, 160, T(600, 30), INK, 0);
  text(ctx, thDate(d.date), 210, 200, T(400, 26), DIM);
  text(ctx, `DAY RECAP · ${page + 1}/4`, 990, 172, T(600, 22), DIM, 5, 'right');
}

function foot(ctx) {
  text(ctx, MARK, 540, 1850, T(600, 24), white(0.4), 6, 'center');
}

// Thai pieces are never letter-spaced: their vowel marks would fall apart.
function label(ctx, s, y, color = DIM) {
  let x = 90;
  for (const p of splitDot(s)) {
    const [font, sp] = hasThai(p) ? [T(600, 30), 0] : [T(600, 26), 7];
    text(ctx, p, x, y, font, color, sp);
    x += measure(ctx, p, font, sp);
  }
}

export function big(ctx, s, y, size = 300, weight = 300, color = INK, width = 900) {
  while (measure(ctx, s, D(weight, size), -0.045 * size) > width && size > 60) size -= 6;
  text(ctx, s, 90, y, D(weight, size), color, -0.045 * size);
  return size;
}

// Words joined while they fit, measured with the spacing they are drawn with; a word wider
// than a row is cut by characters, its rest going on as the current row.
export function wrap(ctx, s, font, width, sp = 0) {
  const fits = (t) => measure(ctx, t, font, sp) <= width;
  const rows = [];
  let cur = '';
  for (let word of String(s).split(' ')) {
    const cand = cur ? `${cur} ${word}` : word;
    if (fits(cand)) {
      cur = cand;
      continue;
    }
    if (cur) rows.push(cur);
    cur = '';
    while (!fits(word)) {
      const chars = Array.from(word);
      let k = 1;
      while (k < chars.length && fits(chars.slice(0, k + 1).join(''))) k++;
      rows.push(chars.slice(0, k).join(''));
      word = chars.slice(k).join('');
    }
    cur = word;
  }
  if (cur) rows.push(cur);
  return rows;
}

function para(ctx, s, y, size = 40, color = DIM, width = 900) {
  const rows = wrap(ctx, s, T(400, size), width);
  rows.forEach((r, i) => text(ctx, r, 90, y + i * 1.45 * size, T(400, size), color, 0));
  return y + rows.length * 1.45 * size;
}

function bars(ctx, r, y0, y1, colorOf) {
  const max = Math.max(1800, ...r.hours.map((b) => b.work + b.play));
  r.hours.forEach((b, h) => {
    const x = 93 + 37.5 * h;
    rrect(ctx, x, y0, 31.5, y1 - y0, 8, white(0.06));
    const v = ((b.work + b.play) / max) * (y1 - y0);
    if (v > 1) {
      const c = colorOf(h, b);
      ctx.save();
      if (c) {
        ctx.shadowColor = c;
        ctx.shadowBlur = 30;
      }
      rrect(ctx, x, y1 - v, 31.5, v, 8, c || white(0.22));
      ctx.restore();
    }
  });
  for (const h of [0, 6, 12, 18]) text(ctx, String(h).padStart(2, '0'), 93 + 37.5 * h + 31.5 / 2, y1 + 44, T(400, 24), DIM, 0, 'center');
}

function pageWork(ctx, d, r) {
  const [a, b] = r.grade.title.split('|');
  label(ctx, 'วันนี้คุณ', 470, r.grade.id === 'beast' || r.grade.id === 'great' ? GOLD : DIM);
  big(ctx, a, 640, 170, 600);
  big(ctx, b || '', 820, 150, 300, white(0.8));
  para(ctx, r.grade.line, 900, 38);
  label(ctx, 'ทำงานไปทั้งหมด', 1130);
  const n = fmtHM(r.work);
  const s = big(ctx, n, 1390, 290, 300);
  const nw = measure(ctx, n, D(300, s), -0.045 * s);
  text(ctx, 'ชม.', 90 + nw + 14, 1390, D(300, Math.round(0.24 * s)), DIM, 0);
  const sub = [];
  if (num(r.span) >= 600) sub.push(`จาก ${fmtHM(r.span)} ชม. ที่เปิดคอม`);
  if (r.focus != null) sub.push(`Focus ${Math.round(r.focus)}%`);
  if (sub.length) para(ctx, sub.join(' · '), 1470, 38, INK);
  ctx.fillStyle = white(0.12);
  ctx.fillRect(90, 1580, 900, 2);
  const cols = [
    ['DEEP RUN', fmtHM(r.deep)],
    ['REST', `${Math.round(num(r.rest))}%`],
    ['LOAD', num(r.load).toFixed(1)],
  ];
  cols.forEach(([k, v], i) => {
    text(ctx, k, 90 + 300 * i, 1650, T(600, 22), DIM, 5);
    text(ctx, v, 90 + 300 * i, 1740, D(300, 76), INK, -2);
  });
}

function pageGolden(ctx, d, r) {
  label(ctx, 'GOLDEN HOURS · เวลาทองของคุณ', 470, GOLD);
  const g = r.golden;
  if (g) {
    big(ctx, g.label, 700, 230);
    para(ctx, `ทำงานได้ ${fmtHM(g.work)} ชม. ในช่วงนี้ — สมองแล่นสุดของวัน`, 800, 40, INK);
    para(ctx, 'พรุ่งนี้เก็บช่วงนี้ไว้ทำงานที่ต้องคิดหนัก ประชุมกับแชทไว้ช่วงอื่น', 900, 36);
  } else {
    big(ctx, 'ยังไม่เจอ', 700, 200);
    para(ctx, 'ทำงานรวดให้ได้ 30 นาทีในชั่วโมงเดียวกัน แล้วเวลาทองจะโผล่', 800, 40, INK);
  }
  bars(ctx, r, 1150, 1650, (h, b) => {
    if (g && g.from <= h && h < g.to && b.work > 0) return GOLD;
    if (b.work > 0 && b.work >= b.play) return 'rgba(63,179,127,.55)';
    return null;
  });
}

function pageSlack(ctx, d, r) {
  label(ctx, 'SCROLL HOUR · เวลาที่คุณอู้', 470, PLAY);
  const sl = r.slack;
  if (sl) {
    big(ctx, sl.label, 700, 260);
    para(ctx, `ไถฟีดไป ${Math.round(sl.play / 60)} นาทีในชั่วโมงนี้ · ทั้งวัน ${fmtHM(r.play)} ชม.`, 800, 40, INK);
    para(ctx, 'ไม่ผิดที่จะพัก แต่ถ้ามันกินเวลางาน ลองปิดแท็บฟีดก่อนถึงช่วงนี้', 900, 36);
  } else {
    big(ctx, 'ไม่อู้เลย', 700, 220);
    para(ctx, 'ไม่มีชั่วโมงไหนไถฟีดเกิน 10 นาที วินัยระดับนี้หายาก', 800, 40, INK);
  }
  bars(ctx, r, 1150, 1650, (h, b) => {
    if (sl && h === sl.hour) return PLAY;
    if (b.play > b.work) return 'rgba(217,130,74,.5)';
    return null;
  });
}

function pageCoach(ctx, d, r) {
  label(ctx, 'COACH · พรุ่งนี้ลองแบบนี้', 470, VIOLET);
  let y = 560;
  r.tips.forEach((tip, i) => {
    text(ctx, String(i + 1).padStart(2, '0'), 90, y + 50, T(600, 34), VIOLET);
    const rows = wrap(ctx, tip, D(600, 62), 780, -1.5);
    rows.forEach((row, k) => text(ctx, row, 190, y + 56 + 74 * k, D(600, 62), i === 0 ? INK : white(0.78), -1.5));
    y += rows.length * 74 + 70;
  });
  const ry = Math.max(y, 1440);
  ctx.fillStyle = white(0.12);
  ctx.fillRect(90, ry, 900, 2);
  const yy = ry + 120;
  big(ctx, 'พรุ่งนี้ออร์เวน?', yy, 120);
  let line = `วันนี้ทำงาน ${fmtHM(r.work)} ชม.`;
  if (r.focus != null) line += ` · Focus ${Math.round(r.focus)}%`;
  if (num(d.streak) > 0) line += ` · ไฟ ${num(d.streak)} วัน`;
  para(ctx, line, yy + 80, 36);
}

const PAGES = [pageWork, pageGolden, pageSlack, pageCoach];

export async function renderRecap(canvas, d, i) {
  const ctx = await sized(canvas);
  artBackdrop(ctx, d, null);
  const r = dayRecap(d);
  head(ctx, d, i);
  PAGES[i](ctx, d, r);
  foot(ctx);
  return canvas;
}

export function openRecap(d, opts) {
  return openStory({
    lab: 'DAY RECAP',
    title: ['สรุปวันนี้', 'ของคุณ'],
    pages: RECAP_PAGES,
    render: (c, i) => renderRecap(c, d, i),
    groups: [],
    st: {},
    fileName: (i) => `orven-recap-${d.date}-${i + 1}.png`,
    tiny: 'คำนวณจากเครื่องคุณ · ไม่มีชื่อเว็บหรือโปรแกรมในรูป',
    save: opts.save,
    extra: [],
  });
}
