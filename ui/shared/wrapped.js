// Weekly Wrapped: the last seven days as four story pages (hours, persona, top three, summary)
// in a sheet of its own that looks and behaves like the story viewer.
import { drawFlame } from './fire.js';
import { fmtHM } from './score.js';
import { MARK, drawWordmark, dateOf, hh, measure, num, rrect, sized, text, D, T } from './share.js';
import { sheet, sheetCss } from './story.js';

export const WRAP_PAGES = ['ชั่วโมง', 'ตัวตน', 'ท็อป 3', 'สรุป'];

export const PERSONAS = {
  owl: { th: 'นกฮูกตีสอง', en: 'NIGHT OWL', line: 'ไอเดียมาตอนคนอื่นหลับ', color: '#9B8AE0' },
  bird: { th: 'สายเช้าตรู่', en: 'EARLY BIRD', line: 'งานเสร็จก่อนคนอื่นตื่น', color: '#F2C14E' },
  deep: { th: 'นักดำน้ำลึก', en: 'DEEP DIVER', line: 'จมกับงานได้ทีละหลายชั่วโมง', color: '#5B8DEF' },
  grind: { th: 'สายปั่นไม่พัก', en: 'THE GRINDER', line: 'ปั่นหนักมาก อย่าลืมพักด้วยนะ', color: '#E5673A' },
  scroll: { th: 'ราชาไถฟีด', en: 'SCROLL KING', line: 'ฟีดสนุกไปหน่อย สัปดาห์หน้าเอาคืน', color: '#D9824A' },
  chill: { th: 'สัปดาห์พักใจ', en: 'CHILL WEEK', line: 'พักบ้างก็ได้ ไม่ผิดอะไร', color: '#9B8AE0' },
  steady: { th: 'สายสม่ำเสมอ', en: 'STEADY ONE', line: 'มาเรื่อยๆ แต่มาทุกวัน', color: '#3FB37F' },
};

const INK = '#F2F4F7';
const MUTED = '#8A9199';
const WORK = '#3FB37F';
const PLAY = '#D9824A';
const DAY_SHORT = ['อา', 'จ', 'อ', 'พ', 'พฤ', 'ศ', 'ส'];
const NEXT = 'แตะเพื่อดูต่อ →';

function personaOf(s) {
  if (s.work < 7200) return 'chill';
  if (s.focus != null && s.focus < 45) return 'scroll';
  if (s.golden != null && (s.golden >= 21 || s.golden < 4)) return 'owl';
  if (s.golden != null && s.golden < 10) return 'bird';
  if (s.work >= 126000) return 'grind';
  if (s.deep >= 7200) return 'deep';
  return 'steady';
}

export function wrappedStats(input) {
  const days = ((input && input.days) || []).slice(-7);
  const s = { work: 0, play: 0, deep: 0, active: 0, hours: new Array(24).fill(0), best: null, golden: null };
  let bestWork = 0;
  days.forEach((d, i) => {
    const work = num(d.work);
    s.work += work;
    s.play += num(d.play);
    s.deep = Math.max(s.deep, num(d.deep));
    if (work >= 600) s.active++;
    if (work > bestWork) {
      bestWork = work;
      s.best = i;
    }
    (d.hours || []).forEach((b, h) => {
      if (h < 24) s.hours[h] += num(b && b.work);
    });
  });
  let top = 0;
  s.hours.forEach((v, h) => {
    if (v > top) {
      top = v;
      s.golden = h;
    }
  });
  s.focus = s.work + s.play > 0 ? Math.round((s.work / (s.work + s.play)) * 100) : null;
  s.persona = personaOf(s);
  s.movies = Math.round(s.work / 7200);
  s.start = days.length ? days[0].date : undefined;
  s.end = days.length ? days[days.length - 1].date : undefined;
  s.days = days;
  return s;
}

// ---- pieces ----------------------------------------------------------------------------

function bg(ctx, color, y = 760) {
  ctx.fillStyle = '#0E1013';
  ctx.fillRect(0, 0, 1080, 1920);
  const g = ctx.createRadialGradient(594, y, 0, 594, y, 1100);
  g.addColorStop(0, `${color}55`);
  g.addColorStop(0.5, `${color}14`);
  g.addColorStop(1, 'rgba(14,16,19,0)');
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 1080, 1920);
}

function top(ctx, page) {
  drawWordmark(ctx, 96, 120, 30, INK);
  text(ctx, 'WEEKLY WRAPPED', 984, 146, T(600, 22), MUTED, 6, 'right');
  for (let i = 0; i < 4; i++) rrect(ctx, 96 + 226 * i, 60, 210, 6, 3, i <= page ? 'rgba(242,244,247,.9)' : 'rgba(242,244,247,.2)');
}

function foot(ctx, s = MARK) {
  text(ctx, s, 540, 1810, T(600, 24), MUTED, 6, 'center');
}

const ascii = (s) => /^[\x00-\x7F]*$/.test(s);

function label(ctx, s, x, y, color = MUTED, align = 'left') {
  if (ascii(s)) text(ctx, s, x, y, T(600, 24), color, 6, align);
  else text(ctx, s, x, y, T(500, 34), color, 0, align);
}

// The display size at which a text fits the width, not below 30.
function fit(ctx, s, weight, size, width, sp) {
  while (measure(ctx, s, D(weight, size), sp) > width && size > 30) size -= 4;
  return D(weight, size);
}

function range(s) {
  if (!s.start || !s.end) return '';
  const f = (k) => dateOf(k).toLocaleDateString('th-TH', { day: 'numeric', month: 'short' });
  return `${f(s.start)} – ${f(s.end)}`;
}

const catColor = (c) => (c === 'play' ? PLAY : c === 'work' ? WORK : MUTED);

// ---- pages -----------------------------------------------------------------------------

function pageHours(ctx, s) {
  bg(ctx, WORK, 700);
  top(ctx, 0);
  label(ctx, range(s), 96, 330);
  text(ctx, 'สัปดาห์นี้คุณทำงาน', 96, 430, D(300, 64), INK, -1.5);
  const n = fmtHM(s.work);
  text(ctx, n, 80, 720, D(300, 300), INK, -14);
  text(ctx, 'ชม.', 96 + measure(ctx, n, D(300, 300), -14) + 10, 720, T(400, 48), MUTED, 0);
  text(ctx, s.movies >= 1 ? `≈ ดูหนังติดกัน ${s.movies} เรื่อง` : 'สัปดาห์เบาๆ ก็นับนะ', 96, 800, T(400, 40), WORK);
  const max = Math.max(3600, ...s.days.map((d) => num(d.work)));
  const gap = (1080 - 192 - 7 * 104) / 6;
  s.days.forEach((d, i) => {
    const x = 96 + i * (104 + gap);
    const h = Math.max(10, (num(d.work) / max) * 520);
    const best = i === s.best;
    rrect(ctx, x, 1040, 104, 520, 22, 'rgba(242,244,247,.06)');
    rrect(ctx, x, 1560 - h, 104, h, 22, best ? WORK : 'rgba(63,179,127,.45)');
    text(ctx, DAY_SHORT[dateOf(d.date).getDay()] || '', x + 52, 1616, T(600, 28), best ? INK : MUTED, 0, 'center');
    if (best) text(ctx, 'BEST', x + 52, 1560 - h - 22, T(600, 22), WORK, 4, 'center');
  });
  if (s.best != null) {
    const d = s.days[s.best];
    const wd = dateOf(d.date).toLocaleDateString('th-TH', { weekday: 'long' });
    text(ctx, `วันที่ไหวสุด: ${wd} ${fmtHM(d.work)} ชม.`, 96, 1720, T(400, 34), MUTED);
  }
  foot(ctx, NEXT);
}

function pagePersona(ctx, s) {
  const p = PERSONAS[s.persona];
  bg(ctx, p.color, 640);
  top(ctx, 1);
  const g = ctx.createRadialGradient(540, 640, 20, 540, 640, 300);
  g.addColorStop(0, p.color);
  g.addColorStop(0.6, `${p.color}88`);
  g.addColorStop(1, `${p.color}00`);
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.arc(540, 640, 300, 0, Math.PI * 2);
  ctx.fill();
  ctx.strokeStyle = 'rgba(242,244,247,.25)';
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.arc(540, 640, 340, 0, Math.PI * 2);
  ctx.stroke();
  text(ctx, 'สัปดาห์นี้คุณคือ', 540, 1100, T(400, 40), MUTED, 0, 'center');
  text(ctx, p.th, 540, 1260, fit(ctx, p.th, 600, 150, 920, -4), INK, -4, 'center');
  text(ctx, p.en, 540, 1330, T(600, 34), p.color, 12, 'center');
  text(ctx, p.line, 540, 1410, T(400, 38), INK, 0, 'center');
  if (s.golden != null) {
    const gh = s.golden;
    label(ctx, 'ชั่วโมงทอง', 96, 1530);
    label(ctx, `${hh(gh)}:00 – ${hh((gh + 1) % 24)}:00`, 984, 1530, INK, 'right');
    const max = Math.max(...s.hours) || 1;
    s.hours.forEach((v, h) => {
      const height = Math.max(4, (v / max) * 120);
      rrect(ctx, 99 + 37 * h, 1700 - height, 31, height, 4, h === gh ? p.color : 'rgba(242,244,247,.18)');
    });
    for (const h of [0, 6, 12, 18]) text(ctx, `${hh(h)}:00`, 96 + 37 * h, 1740, T(400, 22), MUTED);
  }
  foot(ctx, NEXT);
}

// Cuts two characters at a time while too wide, marking a cut name with "…".
function cutTo(ctx, name, font, width, sp = 0) {
  let chars = Array.from(String(name));
  let cut = false;
  const shown = () => chars.join('') + (cut ? '…' : '');
  while (measure(ctx, shown(), font, sp) > width && chars.length > 3) {
    chars = chars.slice(0, -2);
    cut = true;
  }
  return shown();
}

// Draws a name at the display size that fits the width; a name still too wide at the
// smallest size is cut as well, so it stays inside the width.
function fitted(ctx, s, x, y, weight, size, width, sp) {
  const font = fit(ctx, s, weight, size, width, sp);
  text(ctx, cutTo(ctx, s, font, width, sp), x, y, font, INK, sp);
}

function pageTop(ctx, s, apps) {
  bg(ctx, '#5B8DEF', 820);
  top(ctx, 2);
  if (apps.length) {
    const first = apps[0];
    label(ctx, 'เบอร์ 1 ของคุณสัปดาห์นี้', 96, 360);
    fitted(ctx, first.name, 96, 520, 600, 140, 888, -4);
    text(ctx, `${fmtHM(first.sec)} ชม.`, 96, 610, D(300, 64), first.cat === 'play' ? PLAY : WORK, -1);
    apps.forEach((a, i) => {
      const y = 940 + 280 * i;
      text(ctx, String(i + 1), 96, y + 40, D(300, 120), 'rgba(242,244,247,.16)', -4);
      text(ctx, cutTo(ctx, a.name, T(600, 46), 560), 220, y, T(600, 46), INK, 0);
      text(ctx, `${fmtHM(a.sec)} ชม.`, 984, y, T(400, 34), MUTED, 0, 'right');
      rrect(ctx, 220, y + 34, 764, 12, 6, 'rgba(242,244,247,.08)');
      const w = num(first.sec) > 0 ? (764 * num(a.sec)) / num(first.sec) : 0;
      rrect(ctx, 220, y + 34, Math.max(12, w), 12, 6, catColor(a.cat));
    });
  } else {
    label(ctx, 'ตัวเลขเด่นสัปดาห์นี้', 96, 360);
    const rows = [
      ['FOCUS เฉลี่ย', WORK, s.focus == null ? '—' : `${s.focus}%`],
      ['DEEP RUN ยาวสุด', '#5B8DEF', `${fmtHM(s.deep)} ชม.`],
      ['วันที่ได้ทำงาน', '#9B8AE0', `${s.active}/7 วัน`],
    ];
    rows.forEach(([k, c, v], i) => {
      const y = 560 + 380 * i;
      label(ctx, k, 96, y, c);
      text(ctx, v, 80, y + 200, D(300, 200), INK, -10);
    });
  }
  foot(ctx, NEXT);
}

function pageSummary(ctx, s, apps, fire) {
  const p = PERSONAS[s.persona];
  bg(ctx, p.color, 520);
  top(ctx, 3);
  label(ctx, range(s), 96, 300);
  text(ctx, p.th, 96, 440, fit(ctx, p.th, 600, 120, 888, -3), INK, -3);
  text(ctx, p.en, 96, 500, T(600, 28), p.color, 10);

  ctx.save();
  ctx.lineWidth = 22;
  ctx.lineCap = 'round';
  ctx.strokeStyle = 'rgba(242,244,247,.1)';
  ctx.beginPath();
  ctx.arc(800, 820, 170, 0, Math.PI * 2);
  ctx.stroke();
  if (s.focus > 0) {
    ctx.strokeStyle = WORK;
    ctx.shadowColor = WORK;
    ctx.shadowBlur = 30;
    ctx.beginPath();
    ctx.arc(800, 820, 170, -Math.PI / 2, -Math.PI / 2 + (Math.PI * 2 * s.focus) / 100);
    ctx.stroke();
  }
  ctx.restore();
  text(ctx, s.focus == null ? '—' : String(s.focus), 790, 850, D(300, 110), INK, -5, 'center');
  text(ctx, '% FOCUS', 800, 900, T(400, 36), MUTED, 0, 'center');

  label(ctx, 'ทำงานรวม', 96, 700, WORK);
  text(ctx, fmtHM(s.work), 84, 850, D(300, 150), INK, -8);
  text(ctx, 'ชม. ใน 7 วัน', 96, 910, T(400, 34), MUTED, 0);

  const streak = num(fire && fire.streak);
  const first = apps[0];
  const tiles = [
    ['DEEP RUN', fmtHM(s.deep), 'ชม. ยาวสุด'],
    ['ชั่วโมงทอง', s.golden == null ? '—' : `${hh(s.golden)}:00`, 'ช่วงที่ไหวสุด'],
    ['ไฟ STREAK', String(streak), `วันติด · LV ${num(fire && fire.lv) || 1}`],
    first ? ['ใช้มากสุด', first.name, `${fmtHM(first.sec)} ชม.`] : ['วันที่ได้ทำงาน', `${s.active}/7`, 'วัน'],
  ];
  tiles.forEach(([k, v, sub], i) => {
    const x = 96 + 452 * (i % 2);
    const y = 1080 + 300 * Math.floor(i / 2);
    rrect(ctx, x, y, 436, 270, 36, 'rgba(242,244,247,.06)');
    ctx.strokeStyle = 'rgba(242,244,247,.1)';
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.roundRect(x, y, 436, 270, 36);
    ctx.stroke();
    label(ctx, k, x + 36, y + 64);
    if (i === 2 && streak > 0) {
      drawFlame(ctx, x + 36, y + 96, 76, streak);
      text(ctx, v, x + 110, y + 172, D(300, 96), INK, -3);
    } else {
      fitted(ctx, v, x + 36, y + 172, 300, 96, 364, -3);
    }
    text(ctx, sub, x + 36, y + 226, T(400, 28), MUTED, 0);
  });
  text(ctx, 'สัปดาห์ของคุณออร์เวน? วัดได้ที่', 540, 1760, T(400, 38), INK, 0, 'center');
  foot(ctx);
}

export async function renderWrapped(canvas, input, i, opts = {}) {
  const ctx = await sized(canvas);
  const s = wrappedStats(input);
  const names = opts.names !== false;
  const apps = names ? ((input && input.apps) || []).slice(0, 3) : [];
  if (i === 0) pageHours(ctx, s);
  else if (i === 1) pagePersona(ctx, s);
  else if (i === 2) pageTop(ctx, s, apps);
  else pageSummary(ctx, s, apps, input && input.fire);
  return canvas;
}

export function openWrapped(input, opts) {
  const s = wrappedStats(input);
  const hasApps = ((input && input.apps) || []).length > 0;
  const end = s.end || 'week';
  return sheet({
    cls: 'wwr',
    cssId: 'wwr-css',
    css: sheetCss('wwr', {
      backdrop: 'rgba(6,7,9,.7)',
      button: 'font:700 13px "Orven Text",system-ui,sans-serif;letter-spacing:.1em',
      thaiLabels: false,
    }),
    name: 'ORVEN Wrapped',
    canvasName: 'ORVEN Wrapped สรุปสัปดาห์',
    lab: 'WEEKLY WRAPPED',
    title: ['สรุปสัปดาห์', 'ของคุณ'],
    n: 4,
    pages: WRAP_PAGES,
    pageLab: 'หน้า (แตะรูปเพื่อเลื่อน)',
    bars: false,
    groups: hasApps ? [{ key: 'names', lab: 'ชื่อโปรแกรม/เว็บ', options: [[true, 'โชว์ชื่อ'], [false, 'ซ่อนชื่อ']] }] : [],
    st: { names: true },
    render: (c, i, st) => renderWrapped(c, input, i, { names: st.names }),
    fileName: (i) => `orven-wrapped-${end}-${i + 1}.png`,
    save: opts.save,
    extra: [],
    allLabel: 'บันทึกทั้ง 4 หน้า',
    allMessage: (last) => String(last).replace('บันทึกแล้ว', 'บันทึก 4 รูปแล้ว'),
    msgMs: 3000,
    tiny: 'สรุป 7 วันล่าสุด · ลงสตอรี่ทีละหน้าเรียง 1→4 หรือหน้า 4 หน้าเดียวก็ครบ',
    labFor: () => 'lab',
  });
}

