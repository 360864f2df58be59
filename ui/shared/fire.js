// The fire streak: consecutive fire days make the flame count, every fire day counts towards
// a level that never drops, and the user's rest weekdays never break the streak. Also the
// flame itself, the day's mood, the Today page's fire card with its style, and the rest
// weekdays, which live only in this computer's local storage.

export const REST_KEY = 'orven.restDays';
const DEFAULT_REST = [0, 6];

export const LEVELS = [
  { at: 0, name: 'จุดไฟ' },
  { at: 3, name: 'ไฟติดแล้ว' },
  { at: 7, name: 'ไฟลุก' },
  { at: 14, name: 'ไฟแรง' },
  { at: 30, name: 'ไฟไม่มอด' },
  { at: 60, name: 'เตาหลอม' },
  { at: 100, name: 'ภูเขาไฟ' },
  { at: 180, name: 'ดวงอาทิตย์' },
  { at: 365, name: 'ตำนาน' },
];

export const DAY_TH = ['อา', 'จ', 'อ', 'พ', 'พฤ', 'ศ', 'ส'];

export const FLAME_OUTER = 'M12 0.5C13.4 6.6 20.6 10.6 20.6 19.6a8.6 8.6 0 0 1-17.2 0c0-4.2 2-7.4 4.4-9.6 0 3 1.1 5.2 3.2 6.3C10.6 10 11.6 5.4 12 0.5z';
export const FLAME_INNER = 'M12.3 15.2c1.2 3 4.1 4.3 4.1 8.1a4.4 4.4 0 0 1-8.8 0c0-2 1-3.4 2.2-4.3 0 1.2.7 2.2 1.8 2.6-.1-2.3.1-4.4.7-6.4z';
const MOON_PATH = 'M15 9a8 8 0 1 0 6 13 9 9 0 0 1-6-13z';
export const MOON = `<svg width="20" height="26" viewBox="0 0 24 32" aria-hidden="true"><path d="${MOON_PATH}" fill="#9B8AE0" opacity=".8"/></svg>`;

const esc = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => (
  { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

// Day keys are local calendar dates; new Date('YYYY-MM-DD') would be UTC midnight.
function localDate(key) {
  const [y, m, d] = String(key).split('-').map(Number);
  return new Date(y, m - 1, d);
}

// The flame turns orange, red, purple and blue as the streak grows.
export function flameColor(n) {
  if (!(n > 0)) return { outer: '#3A3F46', inner: '#555B63', glow: 'rgba(0,0,0,0)' };
  if (n <= 2) return { outer: '#D9824A', inner: '#F2C48D', glow: 'rgba(217,130,74,.45)' };
  if (n <= 6) return { outer: '#E5673A', inner: '#F6B36B', glow: 'rgba(229,103,58,.55)' };
  if (n <= 13) return { outer: '#E0505A', inner: '#F7A66A', glow: 'rgba(224,80,90,.55)' };
  if (n <= 29) return { outer: '#9B8AE0', inner: '#E7C8FF', glow: 'rgba(155,138,224,.6)' };
  return { outer: '#5B8DEF', inner: '#CFE3FF', glow: 'rgba(91,141,239,.65)' };
}

function storage() {
  try {
    return globalThis.localStorage || null;
  } catch {
    return null;
  }
}

// Unreadable storage falls back to Saturday and Sunday; a stored empty list means none.
export function getRestDays() {
  let raw = null;
  try {
    const store = storage();
    raw = store ? store.getItem(REST_KEY) : null;
  } catch {
    raw = null;
  }
  if (raw === null) return [...DEFAULT_REST];
  let list;
  try {
    list = JSON.parse(raw);
  } catch {
    return [...DEFAULT_REST];
  }
  if (!Array.isArray(list)) return [...DEFAULT_REST];
  return list.filter((d) => Number.isInteger(d) && d >= 0 && d <= 6);
}

// A failed write leaves the former list in force.
export function setRestDays(list) {
  const clean = [...new Set(list)].sort((a, b) => a - b);
  try {
    const store = storage();
    if (store) store.setItem(REST_KEY, JSON.stringify(clean));
  } catch {
    // Storage refused the write: nothing to do.
  }
}

export function isRest(key, rest = getRestDays()) {
  if (!key) return false;
  return rest.includes(localDate(key).getDay());
}

export function level(total) {
  let i = 0;
  while (i + 1 < LEVELS.length && LEVELS[i + 1].at <= total) i++;
  const here = LEVELS[i];
  const next = LEVELS[i + 1];
  return {
    total,
    lv: i + 1,
    name: here.name,
    next: next ? next.name : null,
    toNext: next ? next.at - total : 0,
    pct: next ? Math.round(((total - here.at) / (next.at - here.at)) * 100) : 100,
  };
}

// flags and dates run newest first: index 0 is today.
export function fireStats(flags, dates, rest = getRestDays()) {
  const n = flags.length;
  const skip = (i) => !flags[i] && isRest(dates[i], rest);
  const total = flags.filter(Boolean).length;

  // Today, not yet done, never breaks the streak, and neither does an idle rest day.
  let streak = 0;
  for (let i = 0; i < n; i++) {
    if (flags[i]) streak++;
    else if (i === 0 || skip(i)) continue;
    else break;
  }
  let best = 0;
  let run = 0;
  for (let i = n - 1; i >= 0; i--) {
    if (flags[i]) {
      run++;
      best = Math.max(best, run);
    } else if (!(i === 0 || skip(i))) {
      run = 0;
    }
  }
  return {
    streak,
    best,
    today: Boolean(flags[0]),
    restToday: isRest(dates[0], rest),
    rest,
    ...level(total),
    total,
  };
}

export function mood(day) {
  const work = (day && day.work) || 0;
  const f = day ? day.focus : null;
  const f0 = f ?? 0;
  const load = (day && day.load) || 0;
  if ((work >= 14400 && f0 >= 60) || load >= 15) {
    return { id: 'fire', en: 'WORK HARD', th: 'วันนี้ไฟลุก', color: '#E5673A' };
  }
  if (f0 >= 80 && work >= 3600) return { id: 'locked', en: 'LOCKED IN', th: 'โหมดล็อกอิน', color: '#3FB37F' };
  if (work < 3600) return { id: 'chill', en: 'CHILLING', th: 'วันชิลๆ', color: '#9B8AE0' };
  if (f !== null && f !== undefined && f < 45) {
    return { id: 'scroll', en: 'SCROLL MODE', th: 'ไถเพลินไปหน่อย', color: '#D9824A' };
  }
  return { id: 'steady', en: 'STEADY', th: 'ไปเรื่อยๆ ไม่รีบ', color: '#5B8DEF' };
}

export function flameSVG(size = 24, streak = 1, cls = 'flame') {
  const c = flameColor(streak);
  return `<svg class="${esc(cls)}" width="${(size * 0.75).toFixed(1)}" height="${size}" viewBox="0 0 24 32" aria-hidden="true">`
    + `<path d="${FLAME_OUTER}" fill="${c.outer}"/><path d="${FLAME_INNER}" fill="${c.inner}"/></svg>`;
}

export function drawFlame(ctx, left, top, height, streak = 1) {
  const c = flameColor(streak);
  const k = height / 32;
  ctx.save();
  ctx.translate(left, top);
  ctx.scale(k, k);
  ctx.fillStyle = c.outer;
  ctx.shadowColor = c.glow;
  ctx.shadowBlur = (18 / k) * (height / 60);
  ctx.fill(new Path2D(FLAME_OUTER));
  ctx.shadowBlur = 0;
  ctx.shadowColor = 'rgba(0,0,0,0)';
  ctx.fillStyle = c.inner;
  ctx.fill(new Path2D(FLAME_INNER));
  ctx.restore();
}

const REST_ORDER = [1, 2, 3, 4, 5, 6, 0];

function message(s) {
  const n = s.streak;
  if (s.restToday && !s.today) {
    const kept = n > 0 ? ` (ไฟ ${n} วันยังอยู่)` : '';
    return { ok: true, text: `วันนี้วันพัก ไฟไม่ดับ พักให้เต็มที่${kept} · ถ้าทำงานก็ได้ไฟโบนัส` };
  }
  if (n > 0 && !s.today) {
    return { ok: false, text: `ไฟใกล้มอด! วันนี้ยังไม่ติดไฟ — ทำงานให้ถึง 1 ชม. Focus 60% เพื่อรักษาไฟ ${n} วัน` };
  }
  if (s.today) return { ok: true, text: 'วันนี้ติดไฟแล้ว เก่งมาก พรุ่งนี้มาต่อ' };
  return { ok: false, text: 'ยังไม่มีไฟ — ทำงาน 1 ชม. ให้ Focus ถึง 60% แล้วจุดไฟวันแรกเลย' };
}

// week: seven days oldest first, each { label, fire, rest }.
export function fireCardHTML(s, week) {
  const n = s.streak;
  const c = flameColor(n);
  const nextLine = s.next
    ? `ไฟสะสม ${s.total} วัน · อีก ${s.toNext} วันไฟ ถึง LV ${s.lv + 1} ${esc(s.next)}`
    : `ไฟสะสม ${s.total} วัน · เลเวลสูงสุดแล้ว ตำนานตัวจริง`;
  const days = (week || []).map((d) => {
    const cls = d.fire ? '' : (d.rest ? 'off rest' : 'off');
    let icon;
    if (!d.fire && d.rest) icon = MOON;
    else icon = flameSVG(26, d.fire ? Math.max(1, n) : 0);
    return `<div${cls ? ` class="${cls}"` : ''}>${icon}<span>${esc(d.label)}</span></div>`;
  }).join('');
  const msg = message(s);
  const rest = s.rest || [];
  const chips = REST_ORDER.map((d) => {
    const on = rest.includes(d);
    return `<button type="button" data-rest="${d}"${on ? ' class="on"' : ''} aria-pressed="${on}">${DAY_TH[d]}</button>`;
  }).join('');
  return `<div class="fire-card${n === 0 ? ' out' : ''}" style="--fg:${c.glow}">`
    + `<div class="fc-top"><i class="fc-glow"></i>${flameSVG(64, n, 'fc-flame')}`
    + `<div class="fc-main"><div class="fc-n">${n}</div><div class="fc-u">วันติด · ดีสุด ${s.best} วัน</div></div>`
    + `<div class="fc-lv"><span class="fc-pill">LV ${s.lv}</span><span class="fc-name">${esc(s.name)}</span></div></div>`
    + `<div class="fc-bar"><i style="width:${s.pct}%"></i></div>`
    + `<div class="fc-next">${nextLine}</div>`
    + (days ? `<div class="fc-days">${days}</div>` : '')
    + `<div class="fc-msg${msg.ok ? ' ok' : ''}">${msg.text}</div>`
    + `<div class="fc-rest"><span>วันพัก</span>${chips}</div>`
    + '<div class="fc-foot">วันไฟ = Focus ถึง 60% และทำงานอย่างน้อย 1 ชม. · ติดกันยิ่งนาน ไฟยิ่งเปลี่ยนสี ส้ม → แดง → ม่วง → ฟ้า · เลเวลไม่ลดแม้ไฟดับ · วันพักไม่ทำให้ไฟดับ (ตั้งได้ด้านบน)</div>'
    + '</div>';
}

export const FIRE_CSS = `
.fire-card{position:relative;display:flex;flex-direction:column;gap:18px;padding:26px;border-radius:26px;
  background:linear-gradient(to bottom,rgba(255,255,255,.055),rgba(255,255,255,.02));
  border:1px solid rgba(255,255,255,.09);box-shadow:inset 0 1px 0 rgba(255,255,255,.08);overflow:hidden}
.fc-top{position:relative;display:flex;align-items:center;gap:16px}
.fc-glow{position:absolute;left:-14px;top:-14px;width:92px;height:92px;border-radius:50%;pointer-events:none;
  background:radial-gradient(circle,var(--fg,rgba(229,103,58,.5)),transparent 68%)}
.fc-flame{position:relative;flex:none;transform-origin:50% 90%;animation:fc-flicker 2.4s ease-in-out infinite}
.fire-card.out .fc-flame{animation:none;opacity:.6}
@keyframes fc-flicker{30%{transform:scale(1.04,.97) rotate(-2deg)}60%{transform:scale(.98,1.04) rotate(2deg)}}
@media (prefers-reduced-motion: reduce){.fc-flame{animation:none}}
.fc-main{flex:1;min-width:0}
.fc-n{font-family:"Orven Display",sans-serif;font-weight:300;font-size:64px;line-height:1;letter-spacing:-.04em;color:#F2F4F7}
.fc-u{font-size:14px;color:#8A9199;margin-top:4px}
.fc-lv{display:flex;flex-direction:column;align-items:flex-end;gap:6px}
.fc-pill{font:700 11px "Orven Text",sans-serif;letter-spacing:.16em;padding:8px 12px;border-radius:999px;
  background:rgba(255,255,255,.07);box-shadow:inset 0 0 0 1px rgba(255,255,255,.12)}
.fc-name{font-size:13px;color:#F2F4F7}
.fc-bar{height:8px;border-radius:999px;background:rgba(255,255,255,.07);overflow:hidden}
.fc-bar i{display:block;height:100%;border-radius:999px;background:linear-gradient(to right,#D9824A,#E5673A);
  transition:width 1s cubic-bezier(.2,.8,.2,1)}
.fc-next{font-size:13px;color:#8A9199}
.fc-days{display:grid;grid-template-columns:repeat(7,1fr);gap:6px}
.fc-days div{display:flex;flex-direction:column;align-items:center;gap:4px;font-size:11px;color:#8A9199}
.fc-days div.off:not(.rest) svg{opacity:.35}
.fc-msg{font-size:14px;padding:12px 14px;border-radius:14px;background:rgba(229,103,58,.10);
  box-shadow:inset 0 0 0 1px rgba(229,103,58,.22)}
.fc-msg.ok{background:rgba(63,179,127,.09);box-shadow:inset 0 0 0 1px rgba(63,179,127,.22)}
.fc-rest{display:flex;flex-wrap:wrap;align-items:center;gap:6px;font-size:12px;color:#8A9199}
.fc-rest span{margin-right:4px}
.fc-rest button{font:600 12px "Orven Text",sans-serif;color:#8A9199;background:rgba(255,255,255,.05);border:0;
  box-shadow:inset 0 0 0 1px rgba(255,255,255,.10);border-radius:999px;padding:7px 10px;min-width:34px;cursor:pointer}
.fc-rest button.on{color:#0E1013;background:#9B8AE0;box-shadow:none}
.fc-foot{font-size:12px;color:#8A9199;line-height:1.6}
`;

export function injectFireCSS(doc = globalThis.document) {
  if (!doc || doc.getElementById('fire-css')) return;
  const style = doc.createElement('style');
  style.id = 'fire-css';
  style.textContent = FIRE_CSS;
  doc.head.appendChild(style);
}

// The container, not the card, carries the listener, so the chips keep working after the
// card's mark-up is replaced.
export function bindRestChips(container, repaint) {
  if (!container || container.dataset.restChips === 'on') return;
  container.dataset.restChips = 'on';
  container.addEventListener('click', (e) => {
    const chip = e.target.closest('[data-rest]');
    if (!chip || !container.contains(chip)) return;
    const d = Number(chip.dataset.rest);
    const now = getRestDays();
    setRestDays(now.includes(d) ? now.filter((x) => x !== d) : [...now, d]);
    repaint();
  });
}
