// Work Receipt: a week or a month of work as a till receipt with a barcode drawn from its
// number, saved as PNG or as a one-page PDF written here byte by byte.
import { fmtHM } from './score.js';
import { MARK, drawWordmark, dateOf, hasThai, measure, num, offscreen, sized, splitDot, text, white, D, T } from './share.js';
import { blobOf, openStory } from './story.js';

export const RANGES = [
  ['week', 'สัปดาห์นี้'],
  ['lastweek', 'สัปดาห์ที่แล้ว'],
  ['month', 'เดือนนี้'],
  ['lastmonth', 'เดือนที่แล้ว'],
];

const PAPER = '#F3F1EC';
const INK = '#121417';
const SUB = '#6B7078';
const WORK = '#2E9A6A';
const PLAY = '#C9733D';
const FUTURE = '#B0B4B9';
const RULE = '#B9BDC2';

// ---- calendar --------------------------------------------------------------------------

const pad = (n) => String(n).padStart(2, '0');
export const keyOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

// Calendar steps from local midnight, so a daylight-saving change never skips a day.
export function addDays(key, n) {
  const d = dateOf(key);
  return keyOf(new Date(d.getFullYear(), d.getMonth(), d.getDate() + n));
}

const weekIndex = (key) => (dateOf(key).getDay() + 6) % 7;

// ISO 8601: the week belongs to the year of its Thursday.
export function isoWeek(key) {
  const thu = dateOf(addDays(key, 3 - weekIndex(key)));
  const year = thu.getFullYear();
  const dayOfYear = Math.round((Date.UTC(year, thu.getMonth(), thu.getDate()) - Date.UTC(year, 0, 1)) / 86400000);
  return { week: 1 + Math.floor(dayOfYear / 7), year };
}

export function rangeOf(kind, today) {
  if (kind === 'week' || kind === 'lastweek') {
    const from = addDays(today, -weekIndex(today) - (kind === 'lastweek' ? 7 : 0));
    return { from, to: addDays(from, 6), kind: 'week' };
  }
  const t = dateOf(today);
  const m = t.getMonth() - (kind === 'lastmonth' ? 1 : 0);
  return {
    from: keyOf(new Date(t.getFullYear(), m, 1)),
    to: keyOf(new Date(t.getFullYear(), m + 1, 0)),
    kind: 'month',
  };
}

export function receiptNo(r) {
  const f = dateOf(r.from);
  if (r.kind === 'week') {
    const w = isoWeek(r.from);
    return `WK${pad(w.week)}-${w.year}`;
  }
  return `M${pad(f.getMonth() + 1)}-${f.getFullYear()}`;
}

const fmt = (key, o) => dateOf(key).toLocaleDateString('th-TH', o);

export function receiptData(days, id, today) {
  const r = rangeOf(id, today);
  const byDate = new Map((days || []).map((d) => [d.date, d]));
  const list = [];
  for (let k = r.from; k <= r.to; k = addDays(k, 1)) {
    const e = byDate.get(k) || {};
    list.push({
      date: k,
      work: num(e.work),
      play: num(e.play),
      focus: e.focus == null ? null : e.focus,
      deep: num(e.deep),
      future: k > today,
    });
  }
  const past = list.filter((d) => !d.future);
  const work = past.reduce((t, d) => t + d.work, 0);
  const play = past.reduce((t, d) => t + d.play, 0);
  const worked = past.filter((d) => d.work >= 600);
  const focusOf = (w, p) => (w + p > 0 ? Math.round((w / (w + p)) * 100) : null);

  let rows;
  if (r.kind === 'week') {
    rows = list.map((d) => ({ label: fmt(d.date, { weekday: 'short', day: 'numeric' }), work: d.work, focus: d.focus, future: d.future }));
  } else {
    const groups = [];
    for (const d of list) {
      if (!groups.length || weekIndex(d.date) === 0) groups.push([]);
      groups[groups.length - 1].push(d);
    }
    rows = groups.map((g) => {
      const done = g.filter((d) => !d.future);
      const w = done.reduce((t, d) => t + d.work, 0);
      const p = done.reduce((t, d) => t + d.play, 0);
      const first = dateOf(g[0].date).getDate();
      const last = fmt(g[g.length - 1].date, { day: 'numeric', month: 'short' });
      return { label: `${first}–${last}`, work: w, focus: focusOf(w, p), future: done.length === 0 };
    });
  }
  const title = r.kind === 'week'
    ? `${fmt(r.from, { day: 'numeric', month: 'short' })} – ${fmt(r.to, { day: 'numeric', month: 'short', year: 'numeric' })}`
    : fmt(r.from, { month: 'long', year: 'numeric' });
  return {
    kind: r.kind,
    from: r.from,
    to: r.to,
    rows,
    work,
    play,
    focus: focusOf(work, play),
    deep: past.reduce((t, d) => Math.max(t, d.deep), 0),
    days: worked.length,
    perDay: worked.length ? Math.round(worked.reduce((t, d) => t + d.work, 0) / worked.length) : 0,
    no: receiptNo(r),
    title,
  };
}

// ---- drawing ---------------------------------------------------------------------------

// The bars follow the arithmetic as written: the step is formed in double precision, so
// for a large state the low bits are those of the rounded product. Most bars come out 2 px.
export function barcode(ctx, x, y, w, h, seed) {
  let v = 0;
  for (const ch of String(seed)) v = (v * 31 + ch.charCodeAt(0)) % 4294967296;
  let cx = x;
  while (cx < x + w) {
    v = (v * 1103515245 + 12345) % 4294967296;
    const bw = 2 + 2 * (v % 4);
    if (((v | 0) >> 5) % 3 !== 0) ctx.fillRect(cx, y, bw, h);
    cx += bw + 3;
  }
}

// Small tracked capitals; Thai pieces go larger and untracked.
function tag(ctx, s, x, y, size, tracking, align, color) {
  const pieces = splitDot(s).map((p) => {
    const [font, sp] = hasThai(p) ? [T(600, size + 4), 0] : [T(600, size), tracking];
    return { p, font, sp, w: measure(ctx, p, font, sp) };
  });
  let px = align === 'right' ? x - pieces.reduce((t, q) => t + q.w, 0) : x;
  for (const q of pieces) {
    text(ctx, q.p, px, y, q.font, color, q.sp);
    px += q.w;
  }
}

function background(ctx) {
  ctx.fillStyle = '#0B0C0E';
  ctx.fillRect(0, 0, 1080, 1920);
  const g = ctx.createRadialGradient(540, 700, 0, 540, 700, 1000);
  g.addColorStop(0, 'rgba(63,179,127,.16)');
  g.addColorStop(1, 'rgba(63,179,127,0)');
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 1080, 1920);
}

const X = 120;
const PW = 840;
const L = 180;
const R = 900;

function teeth(ctx, y, out) {
  for (let i = 28; i >= 0; i--) ctx.lineTo(X + 30 * i, i % 2 ? y + out : y);
}

// Paints the paper with its top at y and height h; answers the height of its content.
function paint(ctx, rec, progs, y, h) {
  const rowH = rec.rows.length > 6 ? 62 : 70;
  ctx.save();
  ctx.shadowColor = 'rgba(0,0,0,.6)';
  ctx.shadowBlur = 70;
  ctx.shadowOffsetY = 26;
  ctx.fillStyle = PAPER;
  ctx.beginPath();
  ctx.moveTo(X, y);
  ctx.lineTo(X + PW, y);
  teeth(ctx, y, -14);
  ctx.closePath();
  ctx.fill();
  ctx.beginPath();
  ctx.moveTo(X, y);
  ctx.lineTo(X + PW, y);
  ctx.lineTo(X + PW, y + h);
  teeth(ctx, y + h, 14);
  ctx.closePath();
  ctx.fill();
  ctx.restore();

  const rule = (ry) => {
    ctx.save();
    ctx.strokeStyle = RULE;
    ctx.lineWidth = 2;
    ctx.setLineDash([8, 8]);
    ctx.beginPath();
    ctx.moveTo(L, ry);
    ctx.lineTo(R, ry);
    ctx.stroke();
    ctx.restore();
  };
  const lr = (k, v, ly, color = INK) => {
    text(ctx, k, L, ly, T(400, 30), SUB, 0);
    text(ctx, v, R, ly, T(600, 30), color, 0, 'right');
  };

  drawWordmark(ctx, L, y + 70, 34, INK);
  text(ctx, `NO. ${rec.no}`, R, y + 98, T(600, 22), SUB, 5, 'right');
  text(ctx, 'WORK RECEIPT', L, y + 175, T(600, 30), INK, 9);
  text(ctx, `${rec.kind === 'week' ? 'สัปดาห์ ' : 'เดือน '}${rec.title}`, L, y + 222, T(400, 30), SUB, 0);
  rule(y + 262);

  let yy = y + 322;
  tag(ctx, rec.kind === 'week' ? 'วัน' : 'สัปดาห์', L, yy, 22, 4, 'left', SUB);
  tag(ctx, 'FOCUS', R - 230, yy, 22, 4, 'right', SUB);
  tag(ctx, 'ชม. ทำงาน', R, yy, 22, 4, 'right', SUB);
  for (const row of rec.rows) {
    yy += rowH;
    const ink = row.future ? FUTURE : INK;
    text(ctx, row.label, L, yy, T(400, 32), ink, 0);
    if (!row.future) text(ctx, row.focus == null ? '—' : `${row.focus}%`, R - 230, yy, T(400, 32), SUB, 0, 'right');
    const w = row.future ? '·' : row.work > 0 ? fmtHM(row.work) : '—';
    text(ctx, w, R, yy, T(600, 32), ink, 0, 'right');
  }
  // Below the last row: half a row up from its baseline would strike through its text.
  rule(yy + rowH / 2 - 10);
  yy += 40;

  tag(ctx, 'TOTAL · ทำงานรวม', L, yy + 20, 26, 6, 'left', SUB);
  text(ctx, fmtHM(rec.work), R - 70, yy + 150, D(300, 132), INK, -5, 'right');
  text(ctx, 'ชม.', R, yy + 150, T(400, 32), SUB, 0, 'right');
  yy += 220;

  lr('Focus เฉลี่ย', rec.focus == null ? '—' : `${rec.focus}%`, yy, WORK);
  lr('วันที่ทำงาน', `${rec.days} วัน · เฉลี่ย ${fmtHM(rec.perDay)} ชม./วัน`, yy + 52);
  lr('Deep run ยาวสุด', `${fmtHM(rec.deep)} ชม.`, yy + 104);
  lr('ไถฟีด', `${fmtHM(rec.play)} ชม.`, yy + 156, PLAY);
  yy += 4 * 52 + 20;

  if (progs.length) {
    rule(yy + 24);
    yy += 80;
    tag(ctx, 'ใช้มากสุด', L, yy, 22, 4, 'left', SUB);
    yy += 52;
    for (const p of progs) {
      lr(Array.from(String(p.name)).slice(0, 26).join(''), `${fmtHM(p.sec)} ชม.`, yy);
      yy += 52;
    }
    yy -= 20;
  }

  rule(yy + 34);
  ctx.fillStyle = INK;
  barcode(ctx, L, yy + 74, 720, 80, rec.no);
  text(ctx, 'COUNTED ON-DEVICE BY ORVEN', 540, yy + 196, T(600, 20), SUB, 5, 'center');
  text(ctx, 'นับจากโปรแกรม/เว็บที่อยู่ด้านหน้าจริง · เจ้าของข้อมูลเลือกส่งเอง', 540, yy + 234, T(400, 22), SUB, 0, 'center');
  return yy + 234 - y;
}

export async function renderReceipt(canvas, rec, opts = {}) {
  const ctx = await sized(canvas);
  background(ctx);
  const progs = opts.names ? (opts.apps || []).filter((p) => num(p.sec) > 0).slice(0, 3) : [];
  const probe = offscreen(ctx, 1080, 1920).getContext('2d');
  const h = paint(probe, rec, progs, 0, 0) + 60;
  background(ctx);
  const top = Math.max(60, Math.round((1920 - 120 - h) / 2));
  paint(ctx, rec, progs, top, h);
  if (top + h + 40 < 1830) text(ctx, MARK, 540, 1860, T(600, 24), white(0.4), 6, 'center');
  return canvas;
}

// ---- PDF -------------------------------------------------------------------------------

// The smallest PDF 1.4 that shows one JPEG filling one page: five objects, a plain
// cross-reference table, LF line ends only.
export function pdfFromJpeg(jpeg, w, h) {
  const enc = new TextEncoder();
  const parts = [];
  const offsets = [];
  let size = 0;
  const put = (p) => {
    const b = typeof p === 'string' ? enc.encode(p) : p;
    parts.push(b);
    size += b.length;
  };
  const obj = (n, body) => {
    offsets[n] = size;
    put(`${n} 0 obj\n`);
    for (const b of body) put(b);
    put('\nendobj\n');
  };
  const pw = 420;
  const ph = Math.round((420 * h) / w);
  const content = `q ${pw} 0 0 ${ph} 0 0 cm /Im0 Do Q`;
  put('%PDF-1.4\n');
  obj(1, ['<< /Type /Catalog /Pages 2 0 R >>']);
  obj(2, ['<< /Type /Pages /Kids [3 0 R] /Count 1 >>']);
  obj(3, [`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pw} ${ph}] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>`]);
  obj(4, [
    `<< /Type /XObject /Subtype /Image /Width ${w} /Height ${h} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`,
    jpeg,
    '\nendstream',
  ]);
  obj(5, [`<< /Length ${enc.encode(content).length} >>\nstream\n${content}\nendstream`]);
  const xref = size;
  let table = 'xref\n0 6\n0000000000 65535 f \n';
  for (let n = 1; n <= 5; n++) table += `${String(offsets[n]).padStart(10, '0')} 00000 n \n`;
  put(table);
  put(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export async function pdfOf(canvas) {
  const blob = await blobOf(canvas, 'image/jpeg', 0.92);
  const jpeg = new Uint8Array(await blob.arrayBuffer());
  return pdfFromJpeg(jpeg, canvas.width, canvas.height);
}

// ---- viewer ----------------------------------------------------------------------------

export function openReceipt(days, opts) {
  const today = keyOf(new Date());
  const cache = new Map();
  const programs = (from, to) => {
    const k = `${from}|${to}`;
    if (!cache.has(k)) cache.set(k, Promise.resolve().then(() => opts.apps(from, to)).catch(() => []));
    return cache.get(k);
  };
  const draw = async (canvas, st) => {
    const rec = receiptData(days, st.range, today);
    const apps = st.names && opts.apps ? await programs(rec.from, rec.to) : [];
    return renderReceipt(canvas, rec, { apps, names: st.names });
  };
  const name = (st, ext) => `orven-receipt-${receiptNo(rangeOf(st.range, today)).toLowerCase()}.${ext}`;
  const groups = [{ key: 'range', lab: 'ช่วงเวลา', options: RANGES }];
  if (opts.apps) groups.push({ key: 'names', lab: 'โปรแกรม/เว็บที่ใช้มากสุด', options: [[true, 'โชว์ชื่อ'], [false, 'ซ่อนชื่อ']] });
  return openStory({
    lab: 'WORK RECEIPT',
    title: ['ใบเสร็จการทำงาน', 'หลักฐานว่าทำจริง'],
    pages: ['ใบเสร็จ'],
    render: (c, i, st) => draw(c, st),
    groups,
    st: { range: 'week', names: true },
    fileName: (i, st) => name(st, 'png'),
    tiny: 'คุณเลือกเองว่าจะส่งให้ใคร · ORVEN ไม่ส่งใบเสร็จไปไหนเอง · PDF เหมาะแนบอีเมล/ออกบิล',
    save: opts.save,
    extra: [{
      label: 'บันทึก PDF',
      run: async (st) => {
        const c = document.createElement('canvas');
        await draw(c, st);
        return opts.savePdf(await pdfOf(c), name(st, 'pdf'));
      },
    }],
  });
}
