// The page controller: starts the page, runs the first-run introduction, switches the four
// tabs and keeps the current one up to date. It reaches the desktop side only through the
// shell's bridge object; the pages below paint what the last answers hold.

import { BREAK_EVERY_MIN, STREAK_FOCUS, STREAK_MIN_WORK_SEC, coachLine, dayClock, fmtHM } from './shared/score.js';
import { bindRestChips, fireCardHTML, fireStats, getRestDays, injectFireCSS, isRest } from './shared/fire.js';
import { mountHistory } from './shared/history.js';
import { openRecap, recapLabel } from './shared/recap.js';
import { openReceipt } from './shared/receipt.js';
import { PASTELS, TEMPLATES, THEMES, captions, loadPhoto, renderCard } from './shared/share.js';
import { blobOf } from './shared/story.js';
import { openWrapped } from './shared/wrapped.js';

// ---- Page-wide helpers ----

const $ = (id) => document.getElementById(id);

const CAT_TH = { work: 'งาน', play: 'เล่น', neutral: 'กลางๆ' };

const hm = fmtHM;

// Every outside text (program names and keys, e-mail, error texts, captions) passes through
// here before it enters mark-up.
function esc(s) {
  return String(s ?? '').replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const pad2 = (n) => String(n).padStart(2, '0');
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const errText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));

// Day keys are local dates; new Date('YYYY-MM-DD') would be UTC midnight.
function localDate(key) {
  const [y, m, d] = String(key).split('-').map(Number);
  return new Date(y, m - 1, d);
}

// A day key as a Thai date: long weekday, day and long month, no year.
function thDate(key, opts = { weekday: 'long', day: 'numeric', month: 'long' }) {
  return localDate(key).toLocaleDateString('th-TH', opts);
}

const thTime = (ms) => new Date(ms).toLocaleTimeString('th-TH', { hour: '2-digit', minute: '2-digit' });

// ---- Bridge ----

// A command by name with one object of arguments; fails with the command's error text.
async function call(command, args = {}) {
  return window.__ORVEN__.invoke(command, args);
}

function listen(event, callback) {
  return window.__ORVEN__.listen(event, callback);
}

const win = window.__ORVEN__ ? window.__ORVEN__.window : null;

function windowAction(action) {
  if (!win) return;
  Promise.resolve().then(() => win[action]()).catch(() => {});
}

// ---- State ----

const ORDER = ['today', 'apps', 'share', 'me'];
const HISTORY_EVERY_MS = 60000;

const state = {
  S: null, // the last `today` answer
  H: null, // the last `history` answer (400 days)
  tab: 'today',
  authError: '',
  lastHist: 0,
  slide: 0,
};

const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;

// ---- Start-up ----

function waitFonts() {
  const faces = ['300 40px "Orven Display"', '400 14px "Orven Text"', '600 14px "Orven Text"'];
  // The sample holds Thai and Latin so both parts of each face are fetched.
  const loads = faces.map((f) => document.fonts.load(f, 'ออร์เวน ORVEN').catch(() => null));
  return Promise.race([Promise.all(loads), new Promise((resolve) => setTimeout(resolve, 1500))]);
}

async function boot() {
  await waitFonts();
  let first;
  try {
    first = await call('today');
  } catch {
    // Without a first answer the page stays hidden behind its splash.
    return;
  }
  state.S = first;
  windowAction('show');
  setTimeout(() => {
    $('splash').classList.add('out');
    if (first && first.onboarded === false) startOnboarding();
    else showApp();
  }, reduced ? 150 : 1500);
}

let splashTimer = 0;

function replaySplash() {
  const splash = $('splash');
  splash.classList.remove('out');
  const animated = [splash.querySelector('.s-ring circle'), ...splash.querySelectorAll('.s-word span'), splash.querySelector('.s-sub')];
  for (const el of animated) {
    el.style.animation = 'none';
    // Read the layout to flush, so the animation starts again from its beginning (the ring is
    // an SVG element, which has no offsetWidth).
    void el.getBoundingClientRect();
    el.style.animation = '';
  }
  clearTimeout(splashTimer);
  splashTimer = setTimeout(() => splash.classList.add('out'), 1100);
}

// ---- Introduction ----

let ending = false;

function startOnboarding() {
  $('app').hidden = true;
  $('onb').hidden = false;
  state.slide = 0;
  paintSlide();
  call('get_autostart').then((on) => { $('onbAuto').checked = Boolean(on); }).catch(() => {});
}

function paintSlide() {
  $('onbTrack').style.transform = `translateX(${-100 * state.slide}%)`;
  $('onbTrack').querySelectorAll('.slide').forEach((s, i) => s.classList.toggle('on', i === state.slide));
  $('onbDots').querySelectorAll('i').forEach((d, i) => d.classList.toggle('on', i === state.slide));
  const last = state.slide === 3;
  $('onbNext').textContent = last ? 'เริ่มเลย' : 'ต่อไป';
  // The skip button keeps its room on the last slide.
  $('onbSkip').style.visibility = last ? 'hidden' : 'visible';
}

async function endOnboarding() {
  if (ending) return;
  ending = true;
  try {
    await call('finish_onboarding');
  } catch {
    // The introduction shows again at the next start; the user is not held here.
  }
  ending = false;
  $('onb').hidden = true;
  showApp();
}

async function onbSignIn() {
  const button = $('onbSignin');
  try {
    await call('sign_in');
    button.textContent = 'รอเข้าสู่ระบบในเบราว์เซอร์…';
    button.disabled = true;
  } catch (e) {
    button.textContent = 'ลองอีกครั้ง';
    state.authError = errText(e);
  }
}

// The switch takes the desktop side's answer; a failure flips it back.
async function autostartSwitch(box) {
  const wanted = box.checked;
  try {
    box.checked = Boolean(await call('set_autostart', { on: wanted }));
  } catch {
    box.checked = !wanted;
  }
}

// ---- Tabs ----

function showApp() {
  $('app').hidden = false;
  switchTab('today');
  refresh(true);
}

function switchTab(name) {
  const index = ORDER.indexOf(name);
  if (index < 0) return false;
  const changed = state.tab !== name;
  state.tab = name;
  document.querySelectorAll('.page').forEach((page) => {
    const i = ORDER.indexOf(page.dataset.page);
    page.classList.toggle('on', i === index);
    page.classList.toggle('left', i < index);
    if (i === index) page.scrollTop = 0;
  });
  document.querySelectorAll('#tabs [data-tab]').forEach((b) => b.classList.toggle('on', b.dataset.tab === name));
  $('tabInd').style.transform = `translateX(${84 * index}px)`;
  return changed;
}

function go(name) {
  const changed = switchTab(name);
  if (name === 'share') openStudio();
  else if (changed) refresh(true);
}

// ---- Refresh ----

async function refresh(force = false) {
  try {
    state.S = await call('today');
  } catch {
    return;
  }
  paintStatus(state.S);
  if ($('app').hidden) return;
  if (force || !state.H || Date.now() - state.lastHist > HISTORY_EVERY_MS) {
    try {
      state.H = await call('history', { n: 400 });
    } catch {
      return;
    }
    state.lastHist = Date.now();
  }
  if (state.tab === 'today') {
    renderToday(state.S);
    renderWeek(state.H);
    renderHistory();
  } else if (state.tab === 'apps') {
    renderApps(state.S);
  } else if (state.tab === 'me') {
    renderMe(state.S, force);
  }
}

function paintStatus(S) {
  $('openRecap').textContent = recapLabel(new Date());
  const dot = $('dot');
  dot.className = 'dot';
  let text;
  const cur = S && S.current;
  if (S && S.paused) text = 'หยุดนับชั่วคราว';
  else if (S && S.idle) text = 'พักอยู่ · ไม่นับ';
  else if (!cur) text = 'กำลังนับ';
  else if (cur.cat === 'browser') {
    dot.classList.add('browser');
    text = 'เบราว์เซอร์ · ส่วนขยายนับให้';
  } else {
    if (Object.hasOwn(CAT_TH, cur.cat)) dot.classList.add(cur.cat);
    text = `${cur.name || cur.key} · ${CAT_TH[cur.cat] ?? ''}`;
  }
  $('now').textContent = text;
}

// ---- Today page ----

const APP_COLORS = ['#3FB37F', '#5B8DEF', '#9B8AE0', '#E8B04A', '#4FB6C4'];
const PLAY_COLOR = '#D9824A';
const OTHERS_COLOR = '#59616B';

const shownValue = new WeakMap();
const running = new WeakMap();

// Counts a number from the value it last showed to the new one over 900 ms (ease-out cubic).
function countTo(el, target, format = (v) => String(Math.round(v))) {
  const start = shownValue.get(el) ?? 0;
  shownValue.set(el, target);
  cancelAnimationFrame(running.get(el));
  if (reduced || start === target) {
    el.innerHTML = format(target);
    return;
  }
  const t0 = performance.now();
  const step = (now) => {
    // A frame stamped before the count began counts as its start, never before it.
    const k = clamp((now - t0) / 900, 0, 1);
    const e = 1 - (1 - k) ** 3;
    el.innerHTML = format(start + (target - start) * e);
    if (k < 1) running.set(el, requestAnimationFrame(step));
  };
  running.set(el, requestAnimationFrame(step));
}

// The value goes into the inline style: the style sheet's start value would win over the attribute.
function setRing(el, p) {
  el.style.strokeDasharray = `${clamp(num(p), 0, 100)} 100`;
}

function timeWord(h) {
  if (h < 5) return 'ดึกแล้ว';
  if (h < 12) return 'เช้านี้';
  if (h < 17) return 'บ่ายนี้';
  if (h < 21) return 'เย็นนี้';
  return 'คืนนี้';
}

function greeting(t, hour) {
  const when = timeWord(hour);
  let lines;
  if (num(t.active) < 900) lines = [when, 'ออร์เวน?'];
  else if (num(t.load) >= 17) lines = [`${when}หนักแล้ว`, 'พักหน่อยนะ'];
  else if (num(t.load) >= 13) lines = [`${when}เริ่มหนัก`, 'ยังไหวอยู่'];
  else if (t.focus !== null && t.focus !== undefined && t.focus >= 75) lines = [when, 'ล็อกอินสุดๆ'];
  else lines = [when, 'ยังไหวอยู่'];
  return `${lines[0]}<br><em>${lines[1]}</em>`;
}

// The day clock with the answer's hours, and the seconds since the last break.
function clockOf(S, nowSec) {
  const c = S.clock || {};
  const dc = dayClock({ ...c, hours: S.hours }, S.all, nowSec, true);
  if (!dc) return { dc: null, since: 0 };
  // A return stamped after now (the clock was set back) counts as no time since.
  const since = Math.max(0, Math.min(dc.span, nowSec - Math.max(num(c.first), num(c.back))));
  return { dc, since };
}

function renderToday(S) {
  const t = S.all || {};
  const now = new Date();
  const nowSec = Math.floor(now.getTime() / 1000);
  $('dateLabel').textContent = thDate(S.date);
  $('greet').innerHTML = greeting(t, now.getHours());

  const focus = $('focus');
  if (t.focus === null || t.focus === undefined) {
    cancelAnimationFrame(running.get(focus));
    focus.textContent = '—';
    shownValue.set(focus, 0);
    $('focusSub').textContent = num(t.active) > 0 ? 'ใช้คอมอีกสักพัก' : 'ยังไม่มีข้อมูลวันนี้';
    setRing($('ringFocus'), 0);
  } else {
    countTo(focus, t.focus, (v) => `${Math.round(v)}<small>%</small>`);
    $('focusSub').textContent = `งาน ${hm(t.work)} · เล่น ${hm(t.play)}`;
    setRing($('ringFocus'), t.focus);
  }
  const load = num(t.load);
  setRing($('ringLoad'), (load / 21) * 100);
  setRing($('ringRest'), t.rest);
  countTo($('load'), load, (v) => v.toFixed(1));
  $('loadSub').textContent = load >= 17 ? '/21 · หนักมาก' : load >= 13 ? '/21 · เริ่มหนัก' : '/21';
  countTo($('rest'), num(t.rest));
  $('restSub').textContent = `% · พัก ${num(t.breaks)} ครั้ง`;
  $('deep').textContent = hm(t.deepMax);
  document.querySelector('.glow.g1').style.backgroundColor = load >= 17 ? 'var(--play)' : 'var(--work)';

  const { dc, since } = clockOf(S, nowSec);
  $('coach').textContent = coachLine({ hours: S.hours }, t, t.focus ?? null, {
    now,
    sinceBreak: S.idle ? 0 : since,
    away: num((S.clock || {}).away),
  });
  renderClock(S, dc, since);
  renderAppMix(S);
  renderRhythm(S, now.getHours());
  $('scope').textContent = S.hasOthers
    ? 'รวมเวลาเบราว์เซอร์และทุกเครื่องในบัญชีแล้ว'
    : S.account
      ? 'เวลาโปรแกรมบนคอมนี้ · ยังไม่มีข้อมูลจากเครื่องอื่นวันนี้'
      : 'เวลาโปรแกรมบนคอมนี้ · เข้าสู่ระบบ (แท็บ ฉัน) เพื่อรวมกับเบราว์เซอร์';
}

function renderClock(S, dc, since) {
  const card = $('clockCard');
  if (!dc) {
    card.hidden = true;
    return;
  }
  card.hidden = false;
  const t = S.all || {};
  const c = S.clock || {};
  $('clockStart').textContent = `เริ่มใช้คอม ${dc.start} น.`;
  $('clockSpan').textContent = hm(dc.span);
  $('clockPct').textContent = dc.pct === null ? '' : `ทำงาน ${dc.pct}% ของเวลานี้`;
  const work = num(t.work);
  const play = num(t.play);
  const active = num(t.active);
  const other = Math.max(0, active - work - play);
  const away = Math.max(0, dc.span - active);
  const total = Math.max(1, work + play + other + away);
  const parts = $('clockBar').children;
  [work, play, other, away].forEach((v, i) => { parts[i].style.width = `${(v / total) * 100}%`; });
  $('cWork').textContent = hm(work);
  $('cPlay').textContent = hm(play);
  $('cOther').textContent = hm(other);
  $('cAway').textContent = hm(away);

  const expected = Math.floor(active / 60 / BREAK_EVERY_MIN);
  const last = num(c.back) ? thTime(num(c.back) * 1000) : null;
  let html = '<b>REST นับเอง ไม่ต้องกดอะไร</b> — ลุกจากคอม 5 นาทีขึ้นไป = พัก 1 ครั้ง · 30 นาที = 2 ครั้ง · พักเที่ยง 1 ชม. = 3 ครั้ง'
    + `<br>วันนี้พักแล้ว ${num(t.breaks)} จากที่ควร ${expected} ครั้ง (1 ครั้งต่อการใช้คอม ${BREAK_EVERY_MIN} นาที)`;
  if (last) html += ` · พักล่าสุดกลับมา ${esc(last)} น. · นั่งต่อมา ${hm(since)} ชม.`;
  else if (since > 0) html += ` · ยังไม่ได้พักเลย นั่งมา ${hm(since)} ชม.`;
  $('restHow').innerHTML = html;
}

function renderAppMix(S) {
  const apps = (S.apps || []).filter((a) => num(a.sec) > 0);
  const total = apps.reduce((a, b) => a + b.sec, 0);
  const card = $('nowCard');
  if (total === 0) {
    card.hidden = true;
    return;
  }
  card.hidden = false;
  const rows = apps.slice(0, 5).map((a, i) => ({
    name: a.name || a.key,
    key: a.key,
    sec: a.sec,
    cat: a.cat,
    color: a.cat === 'play' ? PLAY_COLOR : APP_COLORS[i],
  }));
  const others = total - rows.reduce((a, b) => a + b.sec, 0);
  if (others > 0) rows.push({ name: 'อื่นๆ', key: null, sec: others, cat: null, color: OTHERS_COLOR });

  const cur = S.current;
  const front = cur && cur.key !== 'browser' ? cur.key : null;
  if (cur && cur.key === 'browser') $('nowApp').textContent = 'ตอนนี้: เบราว์เซอร์';
  else if (cur) $('nowApp').textContent = `ตอนนี้: ${cur.name || cur.key}`;
  else $('nowApp').textContent = S.idle ? 'ตอนนี้: พักอยู่' : '';

  $('appStack').innerHTML = rows.map((r) => {
    const p = (r.sec / total) * 100;
    return `<i style="width:${p}%;background:${r.color}" title="${esc(r.name)} ${Math.round(p)}%"></i>`;
  }).join('');
  $('appPcts').innerHTML = rows.map((r) => {
    const p = Math.round((r.sec / total) * 100);
    const live = front !== null && r.key === front;
    const label = (r.cat && CAT_TH[r.cat]) || '';
    return `<div class="ap${live ? ' live' : ''}"><i class="sq" style="background:${r.color}"></i>`
      + `<span class="nm"><span>${esc(r.name)}</span></span><small>${label} · ${hm(r.sec)}</small><b>${p}%</b></div>`;
  }).join('');
}

function renderRhythm(S, hourNow) {
  const bars = $('bars');
  if (bars.children.length !== 24) {
    bars.innerHTML = '<div class="b"><i class="w"></i><i class="p"></i><i class="o"></i></div>'.repeat(24);
  }
  const hours = Array.from({ length: 24 }, (_, h) => {
    const b = (S.hours && S.hours[h]) || {};
    return { work: num(b.work), play: num(b.play), other: num(b.other) };
  });
  const scale = Math.max(1800, ...hours.map((b) => b.work + b.play + b.other));
  hours.forEach((b, h) => {
    const col = bars.children[h];
    col.classList.toggle('now', h === hourNow);
    col.title = `${pad2(h)}:00 · งาน ${hm(b.work)} · เล่น ${hm(b.play)}`;
    const [w, p, o] = col.children;
    w.style.height = `${(b.work / scale) * 100}%`;
    p.style.height = `${(b.play / scale) * 100}%`;
    o.style.height = `${(b.other / scale) * 100}%`;
  });
}

const isFireDay = (s) => Boolean(s) && s.focus !== null && s.focus !== undefined
  && s.focus >= STREAK_FOCUS && num(s.work) >= STREAK_MIN_WORK_SEC;

const narrowDay = (key) => localDate(key).toLocaleDateString('th-TH', { weekday: 'narrow' });

// The fire statistics and the fire card's week; the page counts its own streak with rest days.
function fireOf(H) {
  const days = (H && H.days) || [];
  const rest = getRestDays();
  const flags = days.map((d) => isFireDay(d.s));
  const week = days.slice(0, 7).map((d, i) => ({
    date: d.date,
    label: i === 0 ? 'วันนี้' : narrowDay(d.date),
    fire: flags[i],
    rest: isRest(d.date, rest),
  })).reverse();
  return { stats: fireStats(flags, days.map((d) => d.date), rest), week };
}

let lastFireHTML = '';

function renderWeek(H) {
  const days = ((H && H.days) || []).slice(0, 7).reverse();
  const scale = Math.max(3600, ...days.map((d) => num(d.s && d.s.work)));
  const week = $('week');
  if (week.children.length !== days.length) {
    week.innerHTML = '<div class="d"><b></b><div class="col"><i></i></div><span></span></div>'.repeat(days.length);
  }
  days.forEach((d, i) => {
    const col = week.children[i];
    const work = num(d.s && d.s.work);
    const focus = d.s && d.s.focus !== null && d.s.focus !== undefined ? d.s.focus : '—';
    col.classList.toggle('today', i === days.length - 1);
    col.title = `${thDate(d.date)} · งาน ${hm(work)}`;
    col.querySelector('b').textContent = String(focus);
    col.querySelector('i').style.height = `${(work / scale) * 100}%`;
    col.querySelector('span').textContent = narrowDay(d.date);
  });

  const { stats, week: fireWeek } = fireOf(H);
  $('streak').textContent = `STREAK ${stats.streak}`;
  const html = fireCardHTML(stats, fireWeek);
  if (html !== lastFireHTML) {
    injectFireCSS(document);
    $('fire').innerHTML = html;
    lastFireHTML = html;
  }
  bindRestChips($('fire'), () => renderWeek(state.H));
}

let calendar = null;

function calendarDays() {
  return ((state.H && state.H.days) || []).filter((d) => d.s).map((d) => ({
    date: d.date,
    work: d.s.work,
    play: d.s.play,
    focus: d.s.focus,
    load: Math.round(num(d.s.load)),
    rest: d.s.rest,
    deep: d.s.deepMax,
  }));
}

function renderHistory() {
  if (!calendar) calendar = mountHistory($('histBox'), calendarDays);
  else calendar.reload();
}

// ---- Programs page ----

let appsFilter = 'all';
let lastAppsSig = '';

function passes(a) {
  if (appsFilter === 'all') return true;
  if (appsFilter === 'unknown') return a.source === 'unknown';
  return a.source !== 'unknown' && a.cat === appsFilter;
}

function appRow(a) {
  const name = a.name || a.key;
  const set = a.source !== 'unknown';
  const initial = (Array.from(String(name).trim())[0] || '').toUpperCase();
  const showKey = Boolean(a.name) && a.name.toLowerCase() !== String(a.key).toLowerCase();
  const icCat = set && Object.hasOwn(CAT_TH, a.cat) ? ` ${a.cat}` : '';
  const buttons = ['work', 'play', 'neutral'].map((c) => (
    `<button type="button" class="${c}" data-cat="${c}" data-key="${esc(a.key)}" data-user="${a.source === 'user'}"`
    + ` aria-pressed="${set && a.cat === c}">${CAT_TH[c]}</button>`)).join('');
  const note = { user: '● คุณตั้งเอง', default: 'อัตโนมัติ', unknown: 'ยังไม่ได้ตั้ง · กดเลือก' }[a.source] ?? '';
  return `<div class="app-row"><span class="ic${icCat}">${esc(initial)}</span>`
    + `<span class="name" title="${esc(name)}">${esc(name)}${showKey ? `<small>${esc(a.key)}</small>` : ''}</span>`
    + `<span class="t">${hm(a.sec)}</span><span class="seg">${buttons}</span>`
    + `<span class="unset src-${esc(a.source)}">${note}</span></div>`;
}

function renderApps(S) {
  const own = S.own || {};
  const total = Math.max(1, num(own.active));
  const parts = $('splitbar').children;
  [own.work, own.play, own.other].forEach((v, i) => { parts[i].style.width = `${(num(v) / total) * 100}%`; });
  $('sWork').textContent = hm(own.work);
  $('sPlay').textContent = hm(own.play);
  $('sOther').textContent = hm(own.other);

  const all = S.apps || [];
  const listed = all.filter(passes);
  // Rebuilt only when a listed minute, category or source changes, so buttons stay put under the mouse.
  const sig = appsFilter + JSON.stringify(listed.map((a) => [a.key, Math.round(num(a.sec) / 60), a.cat, a.source]));
  if (sig === lastAppsSig) return;
  lastAppsSig = sig;
  if (listed.length === 0) {
    $('apps').innerHTML = all.length
      ? '<p class="empty">ไม่มีโปรแกรมในหมวดนี้วันนี้</p>'
      : '<p class="empty">ยังไม่มีเวลาในโปรแกรมวันนี้<br>เปิดโปรแกรมทำงานได้เลย ORVEN นับให้เอง</p>';
    return;
  }
  $('apps').innerHTML = listed.slice(0, 60).map(appRow).join('');
}

async function onCategoryClick(e) {
  const button = e.target.closest('button[data-cat]');
  if (!button || !$('apps').contains(button)) return;
  // The lit button of a program the user set gives it back its automatic category.
  const cat = button.getAttribute('aria-pressed') === 'true' && button.dataset.user === 'true' ? 'auto' : button.dataset.cat;
  try {
    await call('set_category', { key: button.dataset.key, cat });
  } catch {
    return;
  }
  lastAppsSig = '';
  refresh(true);
}

function onFilterClick(e) {
  const chip = e.target.closest('[data-f]');
  if (!chip || !$('filters').contains(chip)) return;
  appsFilter = chip.dataset.f;
  $('filters').querySelectorAll('[data-f]').forEach((c) => c.classList.toggle('sel', c === chip));
  lastAppsSig = '';
  if (state.S) renderApps(state.S);
}

// ---- Share studio ----
// The studio paints its preview and chips from the held answers each time the tab opens,
// and hands today's numbers to the Day Recap, the Weekly Wrapped and the Work Receipt.

const SHOW_TH = { apps: 'แอปที่ใช้บ่อย', load: 'Load', rest: 'Rest', work: 'ชั่วโมงงาน', deep: 'Deep run', streak: 'Streak' };
const THEME_TH = { night: 'กลางคืน', forest: 'ป่า', dusk: 'ม่วง' };
const SAVED_PNG = 'บันทึกแล้วที่ Pictures\\ORVEN';
const SAVED_PDF = 'บันทึก PDF แล้วที่ Documents\\ORVEN';
const BLANK_DAY = { focus: null, load: 0, rest: 100, work: 0, play: 0, deepMax: 0 };

const st = {
  template: 'today',
  theme: 'night',
  capI: 0,
  noCap: false,
  dayI: 0,
  pastel: 'peach',
  photo: null,
  show: { apps: true, load: true, rest: true, work: true, deep: true, streak: true },
};

async function heldHistory() {
  if (!state.H) state.H = await call('history', { n: 400 });
  return state.H;
}

// The card data of the history entry at index i (today first).
function shareData(i) {
  const S = state.S || {};
  const days = (state.H && state.H.days) || [];
  const list = days[i] ? days.slice(i, i + 7) : [{ date: S.date, s: S.all }];
  const entry = list[0];
  const today = i === 0 || !days[i];
  const s = entry.s || BLANK_DAY;
  const { stats } = fireOf(state.H);
  const d = {
    date: entry.date,
    focus: s.focus ?? null,
    load: num(s.load),
    rest: num(s.rest),
    work: num(s.work),
    play: num(s.play),
    deep: num(s.deepMax),
    streak: today ? stats.streak : 0,
    level: stats.lv,
    hours: today ? S.hours || null : null,
    week: list.slice().reverse().map((x) => ({ date: x.date, work: x.s ? num(x.s.work) : 0, focus: x.s ? x.s.focus ?? null : null })),
    total: 0,
    top: [],
  };
  if (today) {
    const own = S.own || {};
    d.total = num(own.work) + num(own.play) + num(own.other);
    const dc = S.clock ? dayClock({ ...S.clock, hours: S.hours }, s, Math.floor(Date.now() / 1000), true) : null;
    if (dc) {
      d.span = dc.span;
      d.start = dc.start;
    }
    d.top = (S.apps || []).slice(0, 3).map((a) => ({ key: a.key, name: a.name || a.key, sec: a.sec, cat: a.cat }));
  }
  return d;
}

const chip = (label, sel, attr) => `<button type="button" class="chip${sel ? ' sel' : ''}" ${attr}>${label}</button>`;
const usesPhoto = (id) => id.startsWith('frame') || id === 'nowplaying' || id === 'lyrics';

// Until the first paint has drawn the preview, its canvas is blank: nothing to save or copy.
let cardDrawn = false;

async function paintStudio() {
  const d = shareData(st.dayI);
  const caps = captions(d);
  st.capI %= caps.length;
  await renderCard($('card'), d, {
    template: st.template,
    theme: st.theme,
    caption: st.noCap ? '' : caps[st.capI],
    mark: true,
    show: st.show,
    pastel: st.pastel,
    photo: st.photo,
  });
  cardDrawn = true;
  $('tpls').innerHTML = TEMPLATES.map((t) => chip(esc(t.name), t.id === st.template, `data-tpl="${esc(t.id)}"`)).join('');
  $('colorOpt').hidden = !st.template.startsWith('frame');
  $('photoOpt').hidden = !usesPhoto(st.template);
  $('photos').innerHTML = chip(st.photo ? 'เปลี่ยนรูป' : '+ ใส่รูปของคุณ', true, 'data-photo="pick"')
    + (st.photo ? chip('เอารูปออก', false, 'data-photo="clear"') : '');
  $('colors').innerHTML = Object.entries(PASTELS).map(([id, p]) => chip(
    `<i style="display:inline-block;width:11px;height:11px;border-radius:50%;background:${p.b};margin-right:6px"></i>${esc(p.th)}`,
    id === st.pastel, `data-pastel="${esc(id)}"`)).join('');
  const days = ((state.H && state.H.days) || []).slice(0, 7);
  $('days').innerHTML = days.map((x, i) => {
    const label = i === 0 ? 'วันนี้' : i === 1 ? 'เมื่อวาน' : thDate(x.date, { weekday: 'short', day: 'numeric' });
    return chip(esc(label), i === st.dayI, `data-day="${i}"`);
  }).join('');
  $('caps').innerHTML = chip('ไม่ใส่แคปชัน · โชว์แค่สกอร์', st.noCap, 'data-cap="none"')
    + caps.map((c, i) => chip(esc(c.replace('|', ' ')), !st.noCap && i === st.capI, `data-cap="${i}"`)).join('');
  $('themes').innerHTML = Object.keys(THEMES).map((id) => chip(esc(THEME_TH[id] || id), id === st.theme, `data-theme="${esc(id)}"`)).join('');
  $('shows').innerHTML = Object.keys(st.show).map((k) => chip(esc(SHOW_TH[k]), st.show[k], `data-show="${k}"`)).join('');
}

async function openStudio() {
  try {
    await heldHistory();
  } catch {
    // Without a history the card shows today from the `today` answer, with no DAY chips.
  }
  await paintStudio();
}

function onStudioOption(e) {
  const c = e.target.closest('.chip');
  if (!c || !e.currentTarget.contains(c)) return;
  const o = c.dataset;
  if (o.tpl !== undefined) st.template = o.tpl;
  else if (o.day !== undefined) st.dayI = Number(o.day);
  else if (o.cap === 'none') st.noCap = true;
  else if (o.cap !== undefined) {
    st.noCap = false;
    st.capI = Number(o.cap);
  } else if (o.photo === 'pick') {
    $('photoIn').click();
    return;
  } else if (o.photo === 'clear') st.photo = null;
  else if (o.pastel !== undefined) st.pastel = o.pastel;
  else if (o.theme !== undefined) st.theme = o.theme;
  else if (o.show !== undefined) st.show[o.show] = !st.show[o.show];
  else return;
  paintStudio();
}

// The photo is decoded in the page and kept only in memory.
async function onPhotoPicked() {
  const input = $('photoIn');
  const file = input.files && input.files[0];
  try {
    st.photo = await loadPhoto(file);
  } catch (e) {
    flash(errText(e), false);
    return;
  } finally {
    input.value = '';
  }
  paintStudio();
}

let flashTimer = 0;

function flash(text, good = true) {
  const m = $('shareMsg');
  m.textContent = text;
  m.style.color = good ? 'var(--work)' : '#E8A07A';
  clearTimeout(flashTimer);
  flashTimer = setTimeout(() => {
    m.textContent = '';
  }, 3500);
}

const pngBase64 = (canvas) => canvas.toDataURL('image/png').split(',')[1];

// One character per byte, in slices, so no single call takes too many arguments.
function bytesBase64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
  return btoa(s);
}

async function savePng(canvas, name) {
  await call('save_png', { name, b64: pngBase64(canvas) });
  return SAVED_PNG;
}

async function savePdf(bytes, name) {
  await call('save_pdf', { name, b64: bytesBase64(bytes) });
  return SAVED_PDF;
}

async function saveCard() {
  if (!cardDrawn) return;
  const name = `orven-${shareData(st.dayI).date}-${st.template}.png`;
  try {
    await call('save_png', { name, b64: pngBase64($('card')) });
    flash('บันทึกแล้วที่ Pictures\\ORVEN — เอาไปลงสตอรี่ได้เลย');
  } catch (e) {
    flash(`บันทึกไม่ได้: ${errText(e)}`, false);
  }
}

// The item is handed over while the click is still being handled; its picture follows.
function copyCard() {
  if (!cardDrawn) return;
  let job;
  try {
    job = navigator.clipboard.write([new ClipboardItem({ 'image/png': blobOf($('card')) })]);
  } catch (e) {
    job = Promise.reject(e);
  }
  job.then(
    () => flash('คัดลอกรูปแล้ว — วางในแชท/LINE ได้เลย'),
    () => flash('คัดลอกไม่ได้ ลองกด “บันทึกรูป” แทน', false),
  );
}

async function onOpenWrapped() {
  let week;
  try {
    week = await call('week');
    await heldHistory();
  } catch {
    return;
  }
  const days = (week.days || []).map((x) => ({
    date: x.date,
    work: x.s ? num(x.s.work) : 0,
    play: x.s ? num(x.s.play) : 0,
    focus: x.s ? x.s.focus ?? null : null,
    deep: x.s ? num(x.s.deepMax) : 0,
    hours: (x.hours || []).map((b) => ({ work: num(b.work), play: num(b.play) })),
  }));
  const apps = (week.apps || []).map((a) => ({ name: a.name || a.key, sec: a.sec, cat: a.cat }));
  const { stats } = fireOf(state.H);
  openWrapped({ days, apps, fire: { streak: stats.streak, lv: stats.lv } }, { save: savePng });
}

async function onOpenRecap() {
  try {
    await heldHistory();
  } catch {
    return;
  }
  openRecap(shareData(0), { save: savePng });
}

async function onOpenReceipt() {
  try {
    await heldHistory();
  } catch {
    return;
  }
  const days = state.H.days.filter((x) => x.s).map((x) => ({
    date: x.date, work: num(x.s.work), play: num(x.s.play), focus: x.s.focus ?? null, deep: num(x.s.deepMax),
  }));
  openReceipt(days, {
    apps: async (from, to) => (await call('apps_range', { from, to }))
      .filter((a) => a.cat !== 'neutral')
      .map((a) => ({ name: a.name || a.key, sec: a.sec })),
    save: savePng,
    savePdf,
  });
}

function wireStudio() {
  document.querySelector('.opts').addEventListener('click', onStudioOption);
  $('photoIn').addEventListener('change', onPhotoPicked);
  $('saveCard').addEventListener('click', saveCard);
  $('copyCard').addEventListener('click', copyCard);
  $('openWrapped').addEventListener('click', onOpenWrapped);
  $('openRecap').addEventListener('click', onOpenRecap);
  $('openReceipt').addEventListener('click', onOpenReceipt);
}

// ---- You page ----

let lastAccountSig = '';

function renderMe(S, force) {
  const sig = JSON.stringify([S.account, S.syncedAt, S.signingIn, state.authError]);
  if (force || sig !== lastAccountSig) {
    lastAccountSig = sig;
    renderAccount(S);
  }
  $('paused').checked = Boolean(S.paused);
  $('ver').textContent = `ORVEN v${S.version ?? ''}`;
  call('get_autostart').then((on) => { $('autostart').checked = Boolean(on); }).catch(() => {});
}

function renderAccount(S) {
  const box = $('account');
  if (S.account) {
    const email = S.account.email || 'Google';
    const letter = (Array.from(email)[0] || '').toUpperCase();
    const synced = num(S.syncedAt) ? thTime(num(S.syncedAt)) : '—';
    box.innerHTML = `<div class="acct-row"><span class="avatar">${esc(letter)}</span>`
      + `<p class="acct-text">เข้าสู่ระบบเป็น<br><b>${esc(email)}</b></p></div>`
      + `<p class="acct-text">ซิงก์อัตโนมัติทุก 5 นาที · ล่าสุด ${esc(synced)}<br>ส่งแค่สรุปรายวัน (คะแนน + เวลา) ไม่ส่งชื่อโปรแกรม</p>`
      + '<div class="btns"><button id="web" class="pill solid" type="button">ดูแดชบอร์ดบนเว็บ ↗</button>'
      + '<button id="sync" class="pill" type="button">ซิงก์ตอนนี้</button></div>'
      + '<button id="out" class="link" type="button">ออกจากระบบ</button>';
    return;
  }
  const waiting = Boolean(S.signingIn);
  box.innerHTML = '<span class="label">ACCOUNT</span>'
    + '<p class="acct-text">เข้าสู่ระบบเพื่อรวมเวลาโปรแกรมกับเบราว์เซอร์ ดูย้อนหลังได้ทุกเครื่อง และเปิดดูบนเว็บ</p>'
    + `<button id="in" class="pill solid" type="button"${waiting ? ' disabled' : ''}>`
    + `${waiting ? 'รอเข้าสู่ระบบในเบราว์เซอร์…' : 'เข้าสู่ระบบด้วย Google'}</button>`
    + (state.authError ? `<p class="err">${esc(state.authError)}</p>` : '');
}

async function onAccountClick(e) {
  const button = e.target.closest('button');
  if (!button || !$('account').contains(button) || button.disabled) return;
  if (button.id === 'web') {
    call('open_web').catch(() => {});
  } else if (button.id === 'sync') {
    // The button comes back when the card is rebuilt after the `synced` event.
    button.disabled = true;
    button.textContent = 'กำลังซิงก์…';
    call('sync_now').catch(() => {});
  } else if (button.id === 'out') {
    try {
      await call('sign_out');
    } catch {
      return;
    }
    state.H = null; // the other devices' time leaves the page
    refresh(true);
  } else if (button.id === 'in') {
    state.authError = '';
    try {
      await call('sign_in');
    } catch (err) {
      state.authError = errText(err);
    }
    refresh(true);
  }
}

async function onPausedChange() {
  try {
    await call('set_paused', { paused: $('paused').checked });
  } catch {
    return;
  }
  refresh(true);
}

// ---- Wiring ----

function wire() {
  $('wmin').addEventListener('click', () => windowAction('minimize'));
  $('wclose').addEventListener('click', () => windowAction('close'));
  $('onbNext').addEventListener('click', () => {
    if (state.slide < 3) {
      state.slide += 1;
      paintSlide();
    } else {
      endOnboarding();
    }
  });
  $('onbSkip').addEventListener('click', () => endOnboarding());
  $('onbSignin').addEventListener('click', onbSignIn);
  $('onbAuto').addEventListener('change', () => autostartSwitch($('onbAuto')));
  $('tabs').addEventListener('click', (e) => {
    const button = e.target.closest('[data-tab]');
    if (button) go(button.dataset.tab);
  });
  $('goShare').addEventListener('click', () => go('share'));
  wireStudio();
  $('apps').addEventListener('click', onCategoryClick);
  $('filters').addEventListener('click', onFilterClick);
  $('account').addEventListener('click', onAccountClick);
  $('paused').addEventListener('change', onPausedChange);
  $('autostart').addEventListener('change', () => autostartSwitch($('autostart')));
  $('replay').addEventListener('click', () => startOnboarding());

  const root = document.documentElement;
  window.addEventListener('blur', () => root.classList.add('idle'));
  window.addEventListener('focus', () => root.classList.remove('idle'));
  if (!document.hasFocus()) root.classList.add('idle');

  // The window is built hidden: the page's first showing is its start, not a return.
  let seen = document.visibilityState === 'visible';
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') return;
    const again = seen;
    seen = true;
    if (!again || reduced) return;
    replaySplash();
    refresh(true);
  });

  listen('auth', async (payload) => {
    const ok = Boolean(payload && payload.ok);
    state.authError = ok ? '' : `เข้าสู่ระบบไม่สำเร็จ: ${payload && payload.error !== undefined ? payload.error : ''}`;
    if (ok && !$('onb').hidden) await endOnboarding();
    refresh(true);
  });
  listen('synced', () => {
    state.H = null;
    refresh(true);
  });

  setInterval(() => {
    if (document.visibilityState === 'visible' && !$('app').hidden && state.tab !== 'share') refresh(false);
  }, 2000);
}

wire();
boot();
