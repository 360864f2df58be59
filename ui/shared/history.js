// The month calendar of the Today page's HISTORY card: one month at a time, Monday first,
// each used day coloured by its Focus, the month's totals, the comparison with the month
// before and the numbers of a tapped day. Works on a plain day list; calls nothing.

import { fmtHM } from './score.js';

export const TH_MONTHS = ['มกราคม', 'กุมภาพันธ์', 'มีนาคม', 'เมษายน', 'พฤษภาคม', 'มิถุนายน',
  'กรกฎาคม', 'สิงหาคม', 'กันยายน', 'ตุลาคม', 'พฤศจิกายน', 'ธันวาคม'];
const WEEKDAYS = ['จ', 'อ', 'พ', 'พฤ', 'ศ', 'ส', 'อา'];

const pad2 = (n) => String(n).padStart(2, '0');
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const esc = (s) => (s === null || s === undefined ? '' : String(s)).replace(/[&<>"']/g, (c) => (
  { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

const hm = fmtHM;

const keyOf = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

export const ymOf = (key) => String(key).slice(0, 7);

export function shiftYM(ym, by) {
  const [y, m] = ym.split('-').map(Number);
  const d = new Date(y, m - 1 + by, 1);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}`;
}

// The Thai month name and the year of the Buddhist era.
export function monthTitle(ym) {
  const [y, m] = ym.split('-').map(Number);
  return `${TH_MONTHS[m - 1]} ${y + 543}`;
}

export const localToday = () => keyOf(new Date());

const used = (d) => num(d.work) !== 0 || num(d.play) !== 0;

export function levelOf(focus) {
  if (focus === null || focus === undefined) return 0;
  if (focus < 40) return 1;
  if (focus < 60) return 2;
  if (focus < 75) return 3;
  return 4;
}

export function monthStats(days, ym) {
  const inMonth = (days || []).filter((d) => used(d) && ymOf(d.date) === ym);
  const work = inMonth.reduce((a, d) => a + num(d.work), 0);
  const play = inMonth.reduce((a, d) => a + num(d.play), 0);
  return {
    days: inMonth.length,
    work,
    play,
    focus: work + play === 0 ? null : Math.round((work / (work + play)) * 100),
    deep: inMonth.reduce((a, d) => Math.max(a, num(d.deep)), 0),
  };
}

export function compare(days, ym) {
  const now = monthStats(days, ym);
  const before = monthStats(days, shiftYM(ym, -1));
  if (before.days === 0 || before.work === 0) return null;
  return { pct: Math.round(((now.work - before.work) / before.work) * 100) };
}

function stat(label, value, unit) {
  return `<div class="hx-box"><span class="hx-k">${label}</span><b class="hx-v">${value}</b><span class="hx-u">${unit}</span></div>`;
}

function detail(day) {
  const [y, m, d] = day.date.split('-').map(Number);
  const when = new Date(y, m - 1, d).toLocaleDateString('th-TH', { weekday: 'short', day: 'numeric', month: 'short' });
  const focus = day.focus === null || day.focus === undefined ? '–' : esc(day.focus);
  let text = `<b>${esc(when)}</b> · ทำงาน ${hm(day.work)} · ไถฟีด ${hm(day.play)} · Focus ${focus}%`
    + ` · Load ${esc(day.load ?? 0)} · Rest ${esc(day.rest ?? 0)}%`;
  if (num(day.deep) > 0) text += ` · Deep run ${hm(day.deep)}`;
  return `<div class="hx-detail">${text}</div>`;
}

export function historyHTML(days, ym, today, pick, oldest) {
  const list = days || [];
  const byDate = new Map(list.map((d) => [d.date, d]));
  const prev = shiftYM(ym, -1);
  const canPrev = Boolean(oldest) && prev >= ymOf(oldest);
  const canNext = ym < ymOf(today);
  const st = monthStats(list, ym);
  const cmp = compare(list, ym);

  let html = '<div class="hx">';
  html += '<div class="hx-top">'
    + `<button type="button" class="hx-nav" data-h="prev" aria-label="เดือนก่อน"${canPrev ? '' : ' disabled'}>‹</button>`
    + `<b class="hx-title">${esc(monthTitle(ym))}</b>`
    + `<button type="button" class="hx-nav" data-h="next" aria-label="เดือนถัดไป"${canNext ? '' : ' disabled'}>›</button>`
    + '</div>';
  html += '<div class="hx-stats">'
    + stat('ทำงานรวม', hm(st.work), 'ชม.')
    + stat('Focus เฉลี่ย', st.focus === null ? '–' : st.focus, '%')
    + stat('ใช้คอม', st.days, 'วัน')
    + stat('Deep run ยาวสุด', hm(st.deep), 'ชม.')
    + '</div>';
  if (cmp) {
    const up = cmp.pct >= 0;
    html += `<div class="hx-cmp ${up ? 'up' : 'down'}">${up ? '▲' : '▼'} ${Math.abs(cmp.pct)}% เวลาทำงานจากเดือนก่อน</div>`;
  }

  const [y, m] = ym.split('-').map(Number);
  const count = new Date(y, m, 0).getDate();
  const pads = (new Date(y, m - 1, 1).getDay() + 6) % 7;
  html += '<div class="hx-grid">';
  html += WEEKDAYS.map((w) => `<span class="hx-wd">${w}</span>`).join('');
  html += '<span class="hx-pad"></span>'.repeat(pads);
  for (let n = 1; n <= count; n++) {
    const key = `${ym}-${pad2(n)}`;
    const day = byDate.get(key);
    const isUsed = Boolean(day) && used(day);
    const cls = ['hx-day', `l${isUsed ? levelOf(day.focus) : 0}`];
    const future = key > today;
    if (future) cls.push('fut');
    if (key === today) cls.push('now');
    if (key === pick) cls.push('on');
    const focus = isUsed && day.focus !== null && day.focus !== undefined ? esc(day.focus) : '–';
    const title = isUsed ? `${n} · ทำงาน ${hm(day.work)} · Focus ${focus}%` : `${n}`;
    html += `<button type="button" class="${cls.join(' ')}" data-h="day" data-date="${key}" title="${title}"${future ? ' disabled' : ''}>`
      + `<span>${n}</span>${isUsed ? `<small>${hm(day.work)}</small>` : ''}</button>`;
  }
  html += '</div>';
  const picked = pick ? byDate.get(pick) : null;
  html += picked ? detail(picked) : '<div class="hx-detail muted">แตะวันไหนก็ได้เพื่อดูรายละเอียด</div>';
  return `${html}</div>`;
}

export const HISTORY_CSS = `
.hx{display:flex;flex-direction:column;gap:14px;font-family:"Orven Text",sans-serif;color:#F2F4F7}
.hx-top{display:flex;align-items:center;justify-content:space-between;gap:10px}
.hx-title{font:400 22px "Orven Display",sans-serif;letter-spacing:-.01em}
.hx-nav{width:36px;height:36px;border-radius:50%;border:0;background:rgba(255,255,255,.06);color:inherit;font-size:20px;line-height:1;cursor:pointer}
.hx-nav:disabled{opacity:.25;cursor:default}
.hx-stats{display:grid;grid-template-columns:repeat(4,1fr);gap:8px}
.hx-box{display:flex;flex-direction:column;gap:2px;padding:10px;border-radius:16px;background:rgba(255,255,255,.04)}
.hx-k{font-size:11px;color:#8A9199}
.hx-v{font:300 24px "Orven Display",sans-serif}
.hx-u{font-size:10.5px;color:#8A9199}
.hx-cmp{font-size:12.5px;font-weight:600}
.hx-cmp.up{color:#3FB37F}
.hx-cmp.down{color:#D9824A}
.hx-grid{display:grid;grid-template-columns:repeat(7,1fr);gap:5px}
.hx-wd{font-size:11px;color:#8A9199;text-align:center}
.hx-day{aspect-ratio:1;border-radius:12px;border:0;background:rgba(255,255,255,.04);color:inherit;display:flex;
  flex-direction:column;align-items:center;justify-content:center;gap:1px;padding:0;cursor:pointer;
  transition:transform .2s}
.hx-day span{font-size:12.5px;font-weight:600}
.hx-day small{font-size:9.5px;opacity:.8;font-variant-numeric:tabular-nums}
.hx-day:not(:disabled):hover{transform:translateY(-2px)}
.hx-day.l1{background:#1E3A2D}
.hx-day.l2{background:#25583F}
.hx-day.l3{background:#2F8058}
.hx-day.l4{background:#3FB37F;color:#0E1013}
.hx-day.fut{opacity:.25;cursor:default}
.hx-day.now{box-shadow:inset 0 0 0 1.5px #F2F4F7}
.hx-day.on{box-shadow:inset 0 0 0 2px #9B8AE0;transform:scale(1.04)}
.hx-detail{font-size:13px;line-height:1.5;color:#C4C9CF}
.hx-detail.muted{color:#8A9199}
@media (max-width:520px){.hx-stats{grid-template-columns:repeat(2,1fr)}.hx-day small{display:none}}
`;

export function injectHistoryCSS(doc) {
  if (!doc || doc.getElementById('hx-css')) return;
  const style = doc.createElement('style');
  style.id = 'hx-css';
  style.textContent = HISTORY_CSS;
  doc.head.appendChild(style);
}

// Mounting again on the same container replaces its click listener. The month shown and the
// pick survive every reload, so the regular repaint never moves them.
export function mountHistory(el, supplier, todayKey = localToday) {
  injectHistoryCSS(el.ownerDocument);
  const state = { days: [], ym: ymOf(todayKey()), pick: null };

  const repaint = () => {
    const usedDates = state.days.filter(used).map((d) => d.date).sort();
    el.innerHTML = historyHTML(state.days, state.ym, todayKey(), state.pick, usedDates[0] || null);
  };
  const onClick = (e) => {
    const target = e.target.closest('[data-h]');
    if (!target || !el.contains(target) || target.disabled) return;
    const action = target.dataset.h;
    if (action === 'prev') { state.ym = shiftYM(state.ym, -1); state.pick = null; }
    else if (action === 'next') { state.ym = shiftYM(state.ym, 1); state.pick = null; }
    else if (action === 'day') state.pick = state.pick === target.dataset.date ? null : target.dataset.date;
    else return;
    repaint();
  };
  if (el.hxClick) el.removeEventListener('click', el.hxClick);
  el.hxClick = onClick;
  el.addEventListener('click', onClick);

  const reload = async () => {
    const list = await supplier();
    state.days = Array.isArray(list) ? list : [];
    repaint();
  };
  repaint();
  reload();
  return { repaint, reload };
}
