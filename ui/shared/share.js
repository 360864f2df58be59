// Story cards: the drawing kit every saved picture shares (palette, themes, pastels, seeded
// noise, day art, player pieces, the dark-card frame, captions, photo loading) and the seven
// card templates drawn by renderCard. Everything is drawn in the page; nothing leaves it.
import { WORDMARK } from './brand.js';
import { drawFlame, mood } from './fire.js';
import { dayRecap, fmtHM } from './score.js';

// The asset generator writes the build's dashboard host over this literal.
export const DASHBOARD_HOST = 'orven.app';
export const MARK = DASHBOARD_HOST.toUpperCase();

export const W = 1080;
export const H = 1920;

export const PAL = {
  bg: '#0E1013', text: '#F2F4F7', muted: '#8A9199',
  work: '#3FB37F', play: '#D9824A', load: '#5B8DEF', rest: '#9B8AE0',
};

export const THEMES = {
  night: { bg: '#0E1013', glow: 'rgba(63,179,127,.20)', text: '#F2F4F7', muted: '#8A9199' },
  forest: { bg: '#0F1F18', glow: 'rgba(63,179,127,.32)', text: '#F2F4F7', muted: '#93A89D' },
  dusk: { bg: '#15131F', glow: 'rgba(155,138,224,.30)', text: '#F2F4F7', muted: '#9C97AE' },
};

export const PASTELS = {
  peach: { a: '#FFE3D3', b: '#FFB9A3', deep: '#F49B83', th: 'พีช' },
  lilac: { a: '#ECE5FF', b: '#C8B6FF', deep: '#A992F5', th: 'ม่วง' },
  mint: { a: '#DDF7EA', b: '#A6E6C6', deep: '#6FCFA0', th: 'มิ้นต์' },
  sky: { a: '#DFF0FF', b: '#A7D0FF', deep: '#79B2F5', th: 'ฟ้า' },
  butter: { a: '#FFF6D2', b: '#FFDF86', deep: '#F2C14E', th: 'เนย' },
};

export const themeOf = (id) => THEMES[id] || THEMES.night;

// ---- small pieces ----------------------------------------------------------------------

export const D = (w, s) => `${w} ${s}px "Orven Display", system-ui, sans-serif`;
export const T = (w, s) => `${w} ${s}px "Orven Text", system-ui, sans-serif`;
export const white = (a) => `rgba(255,255,255,${a})`;
export const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
export const hasThai = (s) => /[\u0E00-\u0E7F]/.test(s);
export const hh = (h) => String(h).padStart(2, '0');
const rad = (deg) => (deg * Math.PI) / 180;
const TOP = -Math.PI / 2;
const pct = (f) => (f == null ? '—' : `${Math.round(f)}%`);

// The same colour at alpha 0, for gradients that fade to nothing.
export function clear(color) {
  const m = /^rgba?\(([^,]+),([^,]+),([^,)]+)/.exec(color.replace(/\s/g, ''));
  if (m) return `rgba(${m[1]},${m[2]},${m[3]},0)`;
  return `${color.slice(0, 7)}00`;
}

// The wordmark's outlines with the top-left of its 470 × 100 box at (x, y), h the cap
// height; answers the width drawn.
export function drawWordmark(ctx, x, y, h, fill) {
  const k = h / 100;
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(k, k);
  ctx.fillStyle = fill;
  for (const p of WORDMARK) ctx.fill(new Path2D(p.d), p.rule);
  ctx.restore();
  return 470 * k;
}

export function spaced(ctx, px) {
  if ('letterSpacing' in ctx) ctx.letterSpacing = `${px}px`;
}

// One run of text in one style; the drawing state is left as it was.
export function text(ctx, s, x, y, font, fill, sp = 0, align = 'left', baseline = 'alphabetic') {
  ctx.save();
  ctx.font = font;
  spaced(ctx, sp);
  ctx.fillStyle = fill;
  ctx.textAlign = align;
  ctx.textBaseline = baseline;
  ctx.fillText(s, x, y);
  ctx.restore();
}

export function measure(ctx, s, font, sp = 0) {
  ctx.save();
  ctx.font = font;
  spaced(ctx, sp);
  const w = ctx.measureText(s).width;
  ctx.restore();
  return w;
}

export function rrect(ctx, x, y, w, h, r, fill) {
  ctx.fillStyle = fill;
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
  ctx.fill();
}

// A filled rounded rectangle casting a shadow; the shadow goes no further.
function shadowRect(ctx, x, y, w, h, r, fill, shadow, blur, dy = 0) {
  ctx.save();
  ctx.shadowColor = shadow;
  ctx.shadowBlur = blur;
  ctx.shadowOffsetY = dy;
  rrect(ctx, x, y, w, h, r, fill);
  ctx.restore();
}

function circle(ctx, x, y, r, fill) {
  ctx.fillStyle = fill;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fill();
}

// A full ring, then the arc over f percent from the top, clockwise.
function ring(ctx, cx, cy, r, lw, track, f, color, glow, blur) {
  ctx.save();
  ctx.lineWidth = lw;
  ctx.lineCap = 'round';
  ctx.strokeStyle = track;
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, Math.PI * 2);
  ctx.stroke();
  if (f > 0) {
    if (glow) {
      ctx.shadowColor = glow;
      ctx.shadowBlur = blur;
    }
    ctx.strokeStyle = color;
    ctx.beginPath();
    ctx.arc(cx, cy, r, TOP, TOP + (Math.PI * 2 * Math.min(f, 100)) / 100);
    ctx.stroke();
  }
  ctx.restore();
}

// Text split at " · " with the separators kept, for labels that mix Thai and tracked Latin.
export function splitDot(s) {
  return String(s).split(/( · )/).filter((p) => p !== '');
}

// A day key as a local date; keys are never read as UTC.
export function dateOf(key) {
  const [y, m, d] = String(key).split('-').map(Number);
  return new Date(y, m - 1, d);
}

export function thDate(key, opts = { weekday: 'long', day: 'numeric', month: 'short' }) {
  if (!key) return '';
  return dateOf(key).toLocaleDateString('th-TH', opts);
}

export function offscreen(ctx, w, h) {
  const doc = ctx.canvas && ctx.canvas.ownerDocument;
  const c = doc ? doc.createElement('canvas') : new OffscreenCanvas(w, h);
  c.width = w;
  c.height = h;
  return c;
}

const FACES = ['300 40px "Orven Display"', '600 40px "Orven Display"', '400 20px "Orven Text"', '600 20px "Orven Text"'];
const SAMPLE = 'ออร์เวน ORVEN 0123';

// Waits for the four faces the pictures use; a face that fails is drawn in a fallback.
export async function waitFonts(canvas) {
  const fonts = canvas.ownerDocument && canvas.ownerDocument.fonts;
  if (!fonts || !fonts.load) return;
  await Promise.all(FACES.map((f) => fonts.load(f, SAMPLE).catch(() => null)));
}

export async function sized(canvas) {
  await waitFonts(canvas);
  canvas.width = W;
  canvas.height = H;
  return canvas.getContext('2d');
}

// ---- seeded noise ----------------------------------------------------------------------

// FNV-1a over the seed, then a 32-bit mix whose state keeps each result.
export function rng(seed) {
  let h = 0x811c9dc5;
  for (let i = 0; i < seed.length; i++) h = Math.imul(h ^ seed.charCodeAt(i), 0x01000193) >>> 0;
  return () => {
    h = (h ^ (h >>> 15)) >>> 0;
    h = Math.imul(h, 0x85ebca6b) >>> 0;
    h = (h ^ (h >>> 13)) >>> 0;
    h = Math.imul(h, 0xc2b2ae35) >>> 0;
    h = (h ^ (h >>> 16)) >>> 0;
    return h / 4294967296;
  };
}

export function grain(ctx, opacity = 0.06) {
  const r = rng('grain');
  ctx.save();
  ctx.globalAlpha = opacity;
  for (let i = 0; i < 9000; i++) {
    ctx.fillStyle = r() > 0.5 ? '#FFFFFF' : '#000000';
    const x = r() * W;
    const y = r() * H;
    ctx.fillRect(x, y, 2, 2);
  }
  ctx.restore();
}

export function embers(ctx, cx, cy, r, seed, color = '#E5673A') {
  const g = rng(seed);
  ctx.save();
  ctx.shadowColor = color;
  ctx.shadowBlur = 24;
  for (let i = 0; i < 54; i++) {
    const a = rad(-90 + (g() - 0.5) * 306);
    const dist = r + 34 + g() * 210 * (0.4 + 0.6 * (1 - Math.abs(Math.cos(a))));
    const x = cx + Math.cos(a) * dist;
    const y = cy + Math.sin(a) * dist - g() * 60;
    const dot = 2.5 + g() * 7;
    ctx.globalAlpha = 0.25 + g() * 0.7;
    circle(ctx, x, y, dot, g() > 0.35 ? color : '#F6B36B');
  }
  ctx.restore();
}

export function zzz(ctx, cx, cy, r, color) {
  const k = [0.55, 0.72, 0.92];
  const size = [54, 74, 104];
  const alpha = [0.35, 0.55, 0.8];
  ctx.save();
  for (let i = 0; i < 3; i++) {
    ctx.globalAlpha = alpha[i];
    text(ctx, 'z', cx + 0.62 * r + 52 * i, cy - r * k[i] - 20 * i, D(300, size[i]), color);
  }
  ctx.restore();
}

// ---- art -------------------------------------------------------------------------------

export function coverImage(ctx, img, x, y, w, h) {
  const iw = img.naturalWidth || img.width;
  const ih = img.naturalHeight || img.height;
  const s = Math.max(w / iw, h / ih);
  const dw = iw * s;
  const dh = ih * s;
  ctx.drawImage(img, x + (w - dw) / 2, y + (h - dh) / 2, dw, dh);
}

export function ringArt(ctx, d, x, y, w, h, p) {
  ctx.save();
  const g = ctx.createLinearGradient(x, y, x + w, y + h);
  g.addColorStop(0, p.b);
  g.addColorStop(1, p.deep);
  ctx.fillStyle = g;
  ctx.fillRect(x, y, w, h);
  const cx = x + w / 2;
  const cy = y + h / 2;
  const r = 0.3 * w;
  ring(ctx, cx, cy, r, 30, white(0.35), d.focus == null ? 0 : d.focus, '#FFFFFF');
  text(ctx, 'FOCUS', cx, cy - 0.42 * r, T(600, 26), '#FFFFFF', 8, 'center');
  text(ctx, pct(d.focus), cx, cy + 0.24 * r, D(300, Math.round(0.62 * r)), '#FFFFFF', -5, 'center');
  ctx.restore();
}

function hoursOf(d) {
  const src = Array.isArray(d.hours) ? d.hours : [];
  const out = [];
  for (let i = 0; i < 24; i++) {
    const b = src[i] || {};
    out.push({ work: num(b.work), play: num(b.play) });
  }
  return out;
}

function glowFill(ctx, x, y, s, cx, cy, color, alpha) {
  const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, 0.6 * s);
  g.addColorStop(0, color);
  g.addColorStop(1, clear(color));
  ctx.globalAlpha = alpha;
  ctx.fillStyle = g;
  ctx.fillRect(x, y, s, s);
  ctx.globalAlpha = 1;
}

export function dayArt(ctx, d, x, y, s, photo) {
  ctx.save();
  ctx.beginPath();
  ctx.roundRect(x, y, s, s, 0.045 * s);
  ctx.clip();
  if (photo) {
    coverImage(ctx, photo, x, y, s, s);
    ctx.restore();
    return;
  }
  const work = num(d.work);
  const play = num(d.play);
  const wf = work / (work + play || 1);
  const bg = ctx.createLinearGradient(x, y, x + s, y + s);
  bg.addColorStop(0, '#0B1A14');
  bg.addColorStop(0.55, wf >= 0.5 ? '#123527' : '#3A2416');
  bg.addColorStop(1, '#1B1530');
  ctx.fillStyle = bg;
  ctx.fillRect(x, y, s, s);
  glowFill(ctx, x, y, s, x + 0.2 * s, y + 0.25 * s, PAL.work, 0.55);
  glowFill(ctx, x, y, s, x + 0.85 * s, y + 0.8 * s, PAL.rest, 0.45);
  glowFill(ctx, x, y, s, x + 0.8 * s, y + 0.15 * s, PAL.play, 0.25 + 0.4 * (1 - wf));

  const r0 = 0.2 * s;
  const cx = x + s / 2;
  const cy = y + s / 2;
  const hours = hoursOf(d);
  const max = Math.max(1800, ...hours.map((b) => b.work + b.play));
  ctx.lineWidth = 0.012 * s;
  ctx.lineCap = 'round';
  const spoke = (a, from, to) => {
    ctx.beginPath();
    ctx.moveTo(cx + Math.cos(a) * from, cy + Math.sin(a) * from);
    ctx.lineTo(cx + Math.cos(a) * to, cy + Math.sin(a) * to);
    ctx.stroke();
  };
  hours.forEach((b, h) => {
    const a = rad(-90 + 15 * h);
    ctx.strokeStyle = white(0.1);
    spoke(a, 1.25 * r0, 2.2 * r0);
    const len = (0.22 * s * (b.work + b.play)) / max;
    if (len > 2) {
      const c = b.work >= b.play ? PAL.work : PAL.play;
      ctx.save();
      ctx.strokeStyle = c;
      ctx.shadowColor = c;
      ctx.shadowBlur = 0.02 * s;
      spoke(a, 1.25 * r0, 1.25 * r0 + len);
      ctx.restore();
    }
  });
  const f = d.focus == null ? 0 : d.focus;
  ring(ctx, cx, cy, r0, 0.018 * s, white(0.12), f, '#FFFFFF');
  text(ctx, f > 0 ? `${Math.round(f)}%` : '—', cx, cy + 0.22 * r0, D(300, Math.round(0.62 * r0)), '#FFFFFF', -2, 'center');
  const [, mm, dd] = String(d.date || '').split('-');
  const md = mm && dd ? `${mm}/${dd}` : '';
  text(ctx, `ORVEN · ${md}`, cx, y + 0.93 * s, T(600, Math.round(0.022 * s)), white(0.7), 0.006 * s, 'center');
  ctx.restore();
}

export function artBackdrop(ctx, d, photo) {
  ctx.save();
  ctx.fillStyle = '#07080A';
  ctx.fillRect(0, 0, W, H);
  const off = offscreen(ctx, 360, 360);
  dayArt(off.getContext('2d'), d, 0, 0, 360, photo);
  ctx.filter = 'blur(70px) saturate(160%)';
  ctx.drawImage(off, -360, -200, 1800, 1800);
  ctx.drawImage(off, -360, 320, 1800, 1800);
  ctx.filter = 'none';
  const g = ctx.createLinearGradient(0, 0, 0, H);
  g.addColorStop(0, 'rgba(5,6,8,.35)');
  g.addColorStop(0.5, 'rgba(5,6,8,.55)');
  g.addColorStop(1, 'rgba(5,6,8,.85)');
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, W, H);
  ctx.restore();
  grain(ctx, 0.035);
}

// ---- player pieces ---------------------------------------------------------------------

const GOAL = 8 * 3600;

export function playerScrubber(ctx, d, x, y, w) {
  const work = num(d.work);
  const f = Math.min(1, work / GOAL);
  ctx.save();
  rrect(ctx, x, y, w, 10, 5, white(0.22));
  rrect(ctx, x, y, Math.max(10, w * f), 10, 5, white(0.92));
  const ink = white(0.55);
  text(ctx, fmtHM(work), x, y + 54, T(600, 26), ink);
  const rest = work < GOAL ? `-${fmtHM(GOAL - work)}` : `+${fmtHM(work - GOAL)}`;
  text(ctx, rest, x + w, y + 54, T(600, 26), ink, 0, 'right');
  text(ctx, 'WORK · เป้า 8 ชม.', x + w / 2, y + 54, T(600, 22), ink, 3, 'center');
  ctx.restore();
}

function triangle(ctx, pts) {
  ctx.beginPath();
  ctx.moveTo(pts[0][0], pts[0][1]);
  ctx.lineTo(pts[1][0], pts[1][1]);
  ctx.lineTo(pts[2][0], pts[2][1]);
  ctx.closePath();
  ctx.fill();
}

export function playerControls(ctx, cy, ink = '#FFFFFF', k = 1) {
  const s = 26 * k;
  // Two right-pointing triangles centred on c; dir -1 mirrors them about c.
  const double = (c, dir) => {
    for (const x of [c - 1.5 * s, c]) {
      const m = (px) => c + dir * (px - c);
      triangle(ctx, [[m(x), cy - s], [m(x + 1.5 * s), cy], [m(x), cy + s]]);
    }
  };
  ctx.save();
  ctx.fillStyle = ink;
  double(540 - 250 * k, -1);
  double(540 + 250 * k, 1);
  rrect(ctx, 540 - 34 * k, cy - 44 * k, 24 * k, 88 * k, 6, ink);
  rrect(ctx, 540 + 10 * k, cy - 44 * k, 24 * k, 88 * k, 6, ink);
  ctx.restore();
}

// ---- dark-card frame -------------------------------------------------------------------

export function base(ctx, th, gy = 1000) {
  ctx.save();
  ctx.fillStyle = th.bg;
  ctx.fillRect(0, 0, W, H);
  const g = ctx.createRadialGradient(540, gy, 0, 540, gy, 820);
  g.addColorStop(0, th.glow);
  g.addColorStop(1, clear(th.glow));
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, W, H);
  ctx.restore();
}

export function logo(ctx, x, y, th) {
  ctx.save();
  ctx.lineWidth = 6;
  ctx.lineCap = 'round';
  ctx.strokeStyle = PAL.work;
  ctx.beginPath();
  ctx.arc(x + 20, y, 17, TOP, rad(225));
  ctx.stroke();
  circle(ctx, x + 20, y, 5, th.text);
  drawWordmark(ctx, x + 58, y - 14, 28, th.text);
  ctx.restore();
}

export function header(ctx, d, th) {
  logo(ctx, 90, 170, th);
  text(ctx, thDate(d.date), 990, 172, T(400, 30), th.muted, 0, 'right', 'middle');
}

export function caption(ctx, s, th, y, size = 128) {
  if (!s) return;
  const lines = String(s).split('|');
  const widest = (sz) => Math.max(...lines.map((l) => measure(ctx, l, D(300, sz), -0.04 * sz)));
  while (widest(size) > 908 && size > 56) size -= 6;
  lines.forEach((l, i) => text(ctx, l, 86, y + i * size * 1.12, D(300, size), th.text, -0.04 * size));
}

export function footer(ctx, th, mark) {
  if (mark) text(ctx, MARK, 540, 1800, T(600, 26), th.muted, 6, 'center', 'middle');
}

// ---- captions and photos ---------------------------------------------------------------

export function captions(d) {
  const out = [];
  const f = d.focus;
  const work = num(d.work);
  if (work < 1800) out.push('วันนี้ขอชิล|พักก็งานนะ');
  if (num(d.load) >= 17) out.push('หนักจริง|ออร์เวน?', 'งานล้นแต่ยังยืนไหว');
  if (f != null && f >= 80) out.push('โหมดล็อกอิน|ห้ามกวน', 'โฟกัสระดับ|บอสต้องขึ้นเงินเดือน');
  if (f != null && f >= 65) out.push('ทำงานจริง|ไม่ได้มโน', 'คนนี้ทำงาน|จริงว่ะ');
  if (f != null && f >= 45 && f < 65) out.push('ทำงานบ้าง|ไถบ้าง ตามสูตร', 'ครึ่งงาน|ครึ่งฟีด');
  if (f != null && f < 45) out.push('วันนี้ไถ|เก่งกว่าทำงาน', 'พรุ่งนี้|เอาใหม่');
  if (num(d.deep) >= 3600) out.push(`ทำยาว ${fmtHM(d.deep)} ชม.|ไม่แตะฟีด`);
  out.push('งานหนักแค่ไหน|ออร์เวน?');
  return [...new Set(out)];
}

export const NOT_IMAGE = 'ไฟล์นี้ไม่ใช่รูป';

export async function loadPhoto(file) {
  if (!file || !String(file.type || '').startsWith('image/')) throw new Error(NOT_IMAGE);
  return createImageBitmap(file);
}

// ---- templates: shared pieces of the dark cards ----------------------------------------

const oneLine = (s) => String(s).replace('|', ' ');

function stat(ctx, th, x, y, label, color, value, unit) {
  text(ctx, label, x, y, T(600, 26), color, 5);
  text(ctx, value, x - 4, y + 112, D(300, 100), th.text, -3);
  const vw = measure(ctx, value, D(300, 100), -3);
  text(ctx, unit, x + vw + 8, y + 112, T(400, 32), th.muted, 0);
}

function badges(ctx, d, th, streak) {
  if (streak > 0) {
    const n = String(streak);
    text(ctx, n, 990, 291, D(300, 64), th.text, -2, 'right', 'middle');
    const nw = measure(ctx, n, D(300, 64), -2);
    drawFlame(ctx, 990 - nw - 52, 257, 58, streak);
    const sub = d.level ? `วันติด · LV ${d.level}` : 'วันติด';
    text(ctx, sub, 990, 341, T(400, 24), th.muted, 0, 'right', 'middle');
  }
  return mood(d);
}

// Shortens a name to maxW: two characters off, trailing blanks trimmed, "…" added.
export function cutName(ctx, name, font, maxW) {
  let s = String(name);
  while (measure(ctx, s, font) > maxW && Array.from(s).length > 4) {
    s = `${Array.from(s).slice(0, -2).join('').replace(/\s+$/, '')}…`;
    if (s.endsWith('……')) s = s.slice(0, -1);
  }
  return s;
}

const CAT = { work: ['งาน', PAL.work], play: ['เล่น', PAL.play] };

function topApps(ctx, d, th, y) {
  const list = (d.top || []).filter((a) => num(a.sec) > 0).slice(0, 3);
  if (!list.length) return;
  const total = num(d.total) || list.reduce((t, a) => t + num(a.sec), 0) || 1;
  text(ctx, 'ใช้บ่อยวันนี้', 90, y, T(600, 24), th.muted, 6);
  list.forEach((a, i) => {
    const ry = y + 62 + 64 * i;
    const p = Math.max(1, Math.round((num(a.sec) / total) * 100));
    const name = cutName(ctx, a.name || a.key || '', T(400, 34), 470);
    text(ctx, name, 90, ry, T(400, 34), th.text, 0);
    const cat = CAT[a.cat];
    rrect(ctx, 590, ry - 16, 220, 12, 6, white(0.07));
    rrect(ctx, 590, ry - 16, Math.max(12, (220 * p) / 100), 12, 6, cat ? cat[1] : white(0.35));
    text(ctx, cat ? cat[0] : 'อื่นๆ', 832, ry - 3, T(600, 22), cat ? cat[1] : th.muted, 2);
    text(ctx, `${p}%`, 990, ry, D(300, 40), th.text, -1, 'right');
  });
}

const on = (show, k) => !show || show[k] !== false;

// ---- templates -------------------------------------------------------------------------

function drawToday(ctx, d, o) {
  const th = themeOf(o.theme);
  const show = o.show;
  const hasTop = on(show, 'apps') && (d.top || []).some((a) => num(a.sec) > 0);
  base(ctx, th, 900);
  header(ctx, d, th);
  const md = badges(ctx, d, th, on(show, 'streak') ? num(d.streak) : 0);
  caption(ctx, o.caption, th, 470, 116);
  const big = !o.caption;
  const [cy, r] = big ? (hasTop ? [730, 270] : [830, 320]) : hasTop ? [870, 175] : [960, 240];
  if (md.id === 'fire') embers(ctx, 540, cy, r, String(d.date));
  else if (md.id === 'chill') zzz(ctx, 540, cy, r, PAL.rest);
  const f = d.focus;
  ring(ctx, 540, cy, r, big ? 26 : 22, white(0.07), f == null ? 0 : f, PAL.work, 'rgba(63,179,127,.75)', 46);
  text(ctx, 'FOCUS', 540, cy - 0.44 * r, big ? T(600, 28) : T(600, 24), th.muted, 8, 'center');
  const ns = Math.round(0.95 * r);
  const n = f == null ? '—' : String(Math.round(f));
  const nw = measure(ctx, n, D(300, ns), -0.05 * ns);
  text(ctx, n, 540 - nw / 2 - (f == null ? 0 : 0.1 * ns), cy + 0.36 * ns, D(300, ns), th.text, -0.05 * ns);
  if (f != null) text(ctx, '%', 540 + nw / 2 - 0.06 * ns, cy + 0.35 * ns, D(300, Math.round(0.33 * ns)), th.text, 0);
  if (hasTop) topApps(ctx, d, th, 1120);

  const span = num(d.span);
  const clock = on(show, 'work') && span >= 600;
  const shift = clock ? -50 : 0;
  ctx.fillStyle = white(0.1);
  ctx.fillRect(90, 1440 + shift, 900, 2);
  const stats = [];
  if (on(show, 'load')) stats.push(['LOAD', PAL.load, num(d.load).toFixed(1), '/21']);
  if (on(show, 'rest')) stats.push(['REST', PAL.rest, String(Math.round(num(d.rest))), '%']);
  if (on(show, 'work')) stats.push(['WORK', th.muted, fmtHM(d.work), 'ชม.']);
  const cw = 900 / stats.length;
  stats.forEach((s, i) => stat(ctx, th, 90 + i * cw, 1505 + shift, ...s));

  const deep = num(d.deep);
  const deepOn = on(show, 'deep') && deep > 0;
  if (clock) {
    const work = num(d.work);
    const p = Math.min(100, Math.round((work / span) * 100));
    text(ctx, `ทำงาน ${fmtHM(work)} จาก ${fmtHM(span)} ชม. ที่เปิดคอม`, 90, 1672, T(400, 32), th.text);
    text(ctx, `${p}%`, 990, 1672, T(600, 32), PAL.work, 0, 'right');
    rrect(ctx, 90, 1698, 900, 10, 5, white(0.08));
    rrect(ctx, 90, 1698, Math.max(10, (900 * p) / 100), 10, 5, PAL.work);
    if (deepOn) {
      const pre = d.start ? `เริ่ม ${d.start} น.   ·   ` : '';
      text(ctx, `${pre}Deep run สุด ${fmtHM(deep)} ชม.`, 90, 1752, T(400, 28), th.muted);
    }
  } else if (deepOn) {
    text(ctx, `Deep run สุด ${fmtHM(deep)} ชม.`, 90, 1700, T(400, 32), th.muted);
  }
  footer(ctx, th, o.mark);
}

function drawRhythm(ctx, d, o) {
  const th = themeOf(o.theme);
  base(ctx, th, 1100);
  header(ctx, d, th);
  const hours = hoursOf(d);
  let best = -1;
  hours.forEach((b, h) => {
    if (b.work > 0 && (best < 0 || b.work > hours[best].work)) best = h;
  });
  if (o.caption) caption(ctx, best >= 0 ? `ช่วงทองของฉัน|${hh(best)}:00` : o.caption, th, 400, 128);
  const max = Math.max(3600, ...hours.map((b) => b.work + b.play));
  hours.forEach((b, h) => {
    const x = 94 + 37.5 * h;
    rrect(ctx, x, 760, 29.5, 620, 8, white(0.05));
    const wh = (b.work / max) * 620;
    const ph = (b.play / max) * 620;
    if (wh > 0) rrect(ctx, x, 1380 - wh, 29.5, wh, 8, PAL.work);
    if (ph > 0) rrect(ctx, x, 1380 - wh - (wh > 0 ? 6 : 0) - ph, 29.5, ph, 8, PAL.play);
  });
  for (const h of [0, 6, 12, 18]) text(ctx, hh(h), 94 + 37.5 * h + 29.5 / 2, 1430, T(400, 26), th.muted, 0, 'center');
  stat(ctx, th, 90, 1530, 'FOCUS', PAL.work, d.focus == null ? '—' : String(Math.round(d.focus)), '%');
  stat(ctx, th, 390, 1530, 'WORK', th.muted, fmtHM(d.work), 'ชม.');
  stat(ctx, th, 690, 1530, 'ไถฟีด', PAL.play, fmtHM(d.play), 'ชม.');
  footer(ctx, th, o.mark);
}

function drawReceiptCard(ctx, d, o) {
  const th = themeOf(o.theme);
  base(ctx, th, 900);
  header(ctx, d, th);
  if (o.caption) caption(ctx, 'หัวหน้าบอก|ว่าไม่ทำงาน?', th, 400, 116);
  ctx.save();
  ctx.translate(540, 1190);
  ctx.rotate(-0.035);
  ctx.translate(-540, -1190);
  shadowRect(ctx, 150, 690, 780, 1000, 34, '#F2F4F7', 'rgba(0,0,0,.55)', 80, 30);
  text(ctx, 'WORK RECEIPT', 210, 780, T(600, 30), '#0E1013', 8);
  text(ctx, `7 วันล่าสุด · ${thDate(d.date)}`, 210, 826, T(400, 26), '#5A6068', 0);
  const rows = (d.week || []).slice(-7);
  let sum = 0;
  rows.forEach((r, i) => {
    const y = 910 + 74 * i;
    const work = num(r.work);
    sum += work;
    text(ctx, thDate(r.date, { weekday: 'short', day: 'numeric' }), 210, y, T(400, 32), '#0E1013');
    text(ctx, pct(r.focus), 680, y, T(400, 32), '#5A6068', 0, 'right');
    text(ctx, work > 0 ? `${fmtHM(work)} ชม.` : '—', 870, y, T(400, 32), '#0E1013', 0, 'right');
  });
  ctx.strokeStyle = '#B9BEC4';
  ctx.lineWidth = 2;
  ctx.setLineDash([10, 10]);
  ctx.beginPath();
  ctx.moveTo(210, 1450);
  ctx.lineTo(870, 1450);
  ctx.stroke();
  ctx.setLineDash([]);
  text(ctx, 'ทำงานรวม', 210, 1520, T(600, 26), '#5A6068', 5);
  text(ctx, fmtHM(sum), 800, 1560, D(300, 110), '#0E1013', -4, 'right');
  text(ctx, 'ชม.', 870, 1560, T(400, 30), '#5A6068', 0, 'right');
  ctx.restore();
  footer(ctx, th, o.mark);
}

function playerBody(ctx, d, o, x, y, w, c) {
  const title = o.caption ? oneLine(o.caption) : d.focus == null ? 'วันนี้ออร์เวน?' : `Focus ${Math.round(d.focus)}% วันนี้`;
  let size = 58;
  while (measure(ctx, title, D(600, size), -1.5) > w && size > 36) size -= 2;
  text(ctx, title, x, y, D(600, size), c.ink, -1.5);
  text(ctx, `${mood(d).en} · ${thDate(d.date)}`, x, y + 52, T(400, 30), c.muted, 0);
  const by = y + 120;
  const f = Math.min(1, num(d.work) / GOAL);
  rrect(ctx, x, by, w, 8, 4, c.track);
  rrect(ctx, x, by, Math.max(8, w * f), 8, 4, c.fill);
  circle(ctx, x + w * f, by + 4, 14, c.fill);
  text(ctx, fmtHM(d.work), x, by + 52, T(400, 26), c.muted);
  text(ctx, '8:00', x + w, by + 52, T(400, 26), c.muted, 0, 'right');
  const stats = [
    ['LOAD', num(d.load).toFixed(1)],
    ['REST', `${Math.round(num(d.rest))}%`],
    ['DEEP', fmtHM(d.deep)],
  ];
  stats.forEach(([k, v], i) => {
    text(ctx, k, x + (i * w) / 3, by + 118, T(600, 22), c.muted, 4);
    text(ctx, v, x + (i * w) / 3, by + 168, D(300, 44), c.ink, -1);
  });
  return by + 168;
}

function playerIcons(ctx, d, y, ink, pause) {
  ctx.save();
  ctx.strokeStyle = ink;
  ctx.lineWidth = 5;
  ctx.beginPath();
  ctx.moveTo(210, y + 14);
  ctx.bezierCurveTo(176, y - 8, 196, y - 34, 210, y - 16);
  ctx.bezierCurveTo(224, y - 34, 244, y - 8, 210, y + 14);
  ctx.stroke();
  ctx.fillStyle = ink;
  triangle(ctx, [[390, y - 20], [366, y], [390, y + 20]]);
  ctx.fillRect(354, y - 20, 7, 40);
  triangle(ctx, [[690, y - 20], [714, y], [690, y + 20]]);
  ctx.fillRect(719, y - 20, 7, 40);
  circle(ctx, 540, y, 54, ink);
  ctx.fillStyle = pause;
  ctx.fillRect(523, y - 22, 11, 44);
  ctx.fillRect(546, y - 22, 11, 44);
  const streak = num(d.streak);
  if (streak > 0) {
    drawFlame(ctx, 830, y - 26, 48, streak);
    text(ctx, String(streak), 870, y + 11, T(600, 30), ink);
  }
  ctx.restore();
}

function squareArt(ctx, d, o, p) {
  ctx.save();
  ctx.beginPath();
  ctx.roundRect(160, 320, 760, 760, 34);
  ctx.clip();
  if (o.photo) coverImage(ctx, o.photo, 160, 320, 760, 760);
  else ringArt(ctx, d, 160, 320, 760, 760, p);
  ctx.restore();
}

function frameHead(ctx, ink, muted) {
  drawWordmark(ctx, 120, 150, 30, ink);
  text(ctx, 'NOW WORKING', 960, 176, T(600, 24), muted, 6, 'right');
}

function drawFrame(ctx, d, o) {
  const p = PASTELS[o.pastel] || PASTELS.peach;
  const ink = '#14161A';
  const muted = 'rgba(20,22,26,.55)';
  const g = ctx.createLinearGradient(0, 0, 432, H);
  g.addColorStop(0, p.a);
  g.addColorStop(1, p.b);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, W, H);
  frameHead(ctx, ink, muted);
  shadowRect(ctx, 110, 270, 860, 1390, 56, white(0.92), 'rgba(80,40,30,.18)', 80, 30);
  squareArt(ctx, d, o, p);
  if (o.photo) {
    rrect(ctx, 188, 980, 300, 72, 36, 'rgba(20,22,26,.62)');
    text(ctx, 'FOCUS', 218, 1024, T(600, 22), '#FFFFFF', 5);
    text(ctx, pct(d.focus), 360, 1032, D(300, 44), '#FFFFFF', -1);
  }
  const end = playerBody(ctx, d, o, 160, 1176, 760, { ink, muted, track: 'rgba(20,22,26,.12)', fill: ink });
  playerIcons(ctx, d, Math.min(end + 92, 1590), ink, '#FFFFFF');
  if (o.mark) text(ctx, MARK, 540, 1800, T(600, 26), muted, 6, 'center', 'middle');
}

function drawFramePlus(ctx, d, o) {
  const p = PASTELS[o.pastel] || PASTELS.lilac;
  ctx.fillStyle = '#0E1013';
  ctx.fillRect(0, 0, W, H);
  if (o.photo) {
    ctx.save();
    ctx.filter = 'blur(60px) saturate(140%)';
    coverImage(ctx, o.photo, -120, -120, 1320, 2160);
    ctx.restore();
  } else {
    for (const [c, x, y] of [[p.deep, 200, 300], [p.b, 900, 900], ['#3FB37F', 300, 1600]]) {
      const g = ctx.createRadialGradient(x, y, 0, x, y, 900);
      g.addColorStop(0, c);
      g.addColorStop(1, 'rgba(14,16,19,0)');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, W, H);
    }
  }
  ctx.fillStyle = 'rgba(8,9,12,.35)';
  ctx.fillRect(0, 0, W, H);
  const ink = '#FFFFFF';
  const muted = white(0.66);
  frameHead(ctx, ink, muted);
  rrect(ctx, 110, 270, 860, 1390, 56, white(0.12));
  ctx.save();
  ctx.strokeStyle = white(0.28);
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.roundRect(111, 271, 858, 1388, 56);
  ctx.stroke();
  ctx.restore();
  shadowRect(ctx, 160, 320, 760, 760, 34, '#000000', 'rgba(0,0,0,.45)', 60, 20);
  squareArt(ctx, d, o, p);
  if (mood(d).id === 'fire') embers(ctx, 540, 700, 418, String(d.date));
  const end = playerBody(ctx, d, o, 160, 1176, 760, { ink, muted, track: white(0.22), fill: '#FFFFFF' });
  playerIcons(ctx, d, Math.min(end + 92, 1590), ink, '#14161A');
  grain(ctx, 0.05);
  if (o.mark) text(ctx, MARK, 540, 1800, T(600, 26), muted, 6, 'center', 'middle');
}

function drawNowPlaying(ctx, d, o) {
  artBackdrop(ctx, d, o.photo);
  rrect(ctx, 500, 118, 80, 10, 5, white(0.35));
  text(ctx, 'PLAYING FROM', 540, 200, T(600, 22), white(0.55), 5, 'center');
  text(ctx, `วันนี้ของฉัน · ${thDate(d.date)}`, 540, 244, T(600, 30), '#FFFFFF', 0, 'center');
  shadowRect(ctx, 110, 320, 860, 860, 38.7, '#000000', 'rgba(0,0,0,.6)', 90, 40);
  dayArt(ctx, d, 110, 320, 860, o.photo);
  if (mood(d).id === 'fire') embers(ctx, 540, 750, 516, String(d.date));
  const f = d.focus;
  const title = o.caption
    ? oneLine(o.caption)
    : f == null ? 'วันนี้ออร์เวน?' : f >= 70 ? 'Locked In' : f >= 45 ? 'Half Work, Half Feed' : 'Scroll Session';
  let size = 62;
  while (measure(ctx, title, D(600, size), -1.5) > 710 && size > 38) size -= 2;
  text(ctx, title, 110, 1300, D(600, size), '#FFFFFF', -1.5);
  const streak = num(d.streak);
  const tail = streak > 0 ? `🔥${streak}` : 'ออร์เวน?';
  const fs = f == null ? '–' : String(Math.round(f));
  text(ctx, `Focus ${fs}% · Deep ${fmtHM(d.deep)} · ${tail}`, 110, 1356, T(400, 36), white(0.6), 0);
  circle(ctx, 930, 1282, 40, white(0.16));
  for (const x of [914, 930, 946]) circle(ctx, x, 1282, 5, '#FFFFFF');
  playerScrubber(ctx, d, 110, 1430, 860);
  playerControls(ctx, 1630);
  const load = num(d.load);
  const lf = Math.min(1, load / 21);
  rrect(ctx, 180, 1780, 720, 10, 5, white(0.22));
  rrect(ctx, 180, 1780, Math.max(10, 720 * lf), 10, 5, lf >= 17 / 21 ? PAL.play : white(0.9));
  text(ctx, 'LOAD', 110, 1790, T(600, 22), white(0.55), 3);
  text(ctx, load.toFixed(1), 970, 1790, T(600, 22), white(0.55), 3, 'right');
  if (o.mark) text(ctx, MARK, 540, 1850, T(600, 24), white(0.4), 6, 'center');
}

export function lyricLines(d) {
  const r = dayRecap(d);
  const out = [];
  if (r.start) out.push({ text: `เปิดคอม ${r.start} น.`, lit: false });
  out.push({ text: `ทำงานไป ${fmtHM(r.work)} ชม.`, lit: true });
  if (r.golden) out.push({ text: `เวลาทอง ${r.golden.label}`, lit: true });
  if (r.slack) out.push({ text: `อู้นิดนึงตอน ${r.slack.label}`, lit: false });
  if (r.focus != null) out.push({ text: `Focus ${Math.round(r.focus)}%`, lit: r.focus >= 70 });
  if (num(r.deep) >= 1800) out.push({ text: `ทำรวด ${fmtHM(r.deep)} ชม. ไม่แตะฟีด`, lit: false });
  out.push({ text: oneLine(r.grade.title), lit: true });
  return out;
}

// Breaks a line into rows at blanks; a word wider than the row stands alone.
function rowsOf(ctx, s, font, sp, maxW) {
  const rows = [];
  let cur = '';
  for (const word of s.split(' ')) {
    const cand = cur ? `${cur} ${word}` : word;
    if (!cur || measure(ctx, cand, font, sp) <= maxW) cur = cand;
    else {
      rows.push(cur);
      cur = word;
    }
  }
  rows.push(cur);
  return rows;
}

export function lyricLayout(ctx, lines, b) {
  let y = 470;
  const out = lines.map((l, i) => {
    const size = l.lit ? Math.round(b) : Math.round(0.92 * b);
    const rows = rowsOf(ctx, l.text, D(700, size), -2, 900);
    if (i > 0) y += 0.34 * b;
    const top = y;
    y += rows.length * size * 1.08;
    return { ...l, size, rows, top };
  });
  return { lines: out, end: y };
}

function drawLyrics(ctx, d, o) {
  artBackdrop(ctx, d, o.photo);
  shadowRect(ctx, 90, 150, 150, 150, 14, '#000000', 'rgba(0,0,0,.5)', 30);
  dayArt(ctx, d, 90, 150, 150, o.photo);
  const title = o.caption ? Array.from(oneLine(o.caption)).slice(0, 22).join('') : 'วันนี้ของฉัน';
  text(ctx, title, 274, 214, D(600, 40), '#FFFFFF', -1);
  text(ctx, thDate(d.date), 274, 262, T(400, 30), white(0.6), 0);
  const lines = lyricLines(d);
  let b = 100;
  let lay = lyricLayout(ctx, lines, b);
  while (lay.end > 1540 && b > 56) {
    b -= 4;
    lay = lyricLayout(ctx, lines, b);
  }
  for (const l of lay.lines) {
    ctx.save();
    if (l.lit) {
      ctx.shadowColor = white(0.35);
      ctx.shadowBlur = 24;
    }
    l.rows.forEach((row, k) => {
      text(ctx, row, 90, l.top + l.size + k * l.size * 1.08, D(700, l.size), l.lit ? '#FFFFFF' : white(0.32), -2);
    });
    ctx.restore();
  }
  playerScrubber(ctx, d, 90, 1620, 900);
  playerControls(ctx, 1770, '#FFFFFF', 0.7);
  if (o.mark) text(ctx, MARK, 540, 1874, T(600, 22), white(0.4), 6, 'center');
}

export const TEMPLATES = [
  { id: 'today', name: 'TODAY', draw: drawToday },
  { id: 'frame', name: 'FRAME', draw: drawFrame },
  { id: 'nowplaying', name: 'NOW PLAYING', draw: drawNowPlaying },
  { id: 'frameplus', name: 'FRAME+', draw: drawFramePlus },
  { id: 'lyrics', name: 'LYRICS', draw: drawLyrics },
  { id: 'rhythm', name: 'RHYTHM', draw: drawRhythm },
  { id: 'receipt', name: 'RECEIPT', draw: drawReceiptCard },
];

export async function renderCard(canvas, d, o = {}) {
  const ctx = await sized(canvas);
  const t = TEMPLATES.find((x) => x.id === o.template) || TEMPLATES[0];
  t.draw(ctx, d || {}, o);
  return canvas;
}
