// Start-up: the font wait, the first answer, showing the window, the splash and the
// first-run introduction.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { busyHistory, busyToday, makeHistory, makeToday } from './fixtures.js';
import { launch, openMain, openPage } from './harness.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const basic = (o = {}) => {
  const today = busyToday(o);
  return { today, history: busyHistory(today), get_autostart: false, finish_onboarding: null, sign_in: null };
};

const hasClass = (p, sel, cls) => p.page.$eval(sel, (el, c) => el.classList.contains(c), cls);
const isHidden = (p, sel) => p.page.$eval(sel, (el) => el.hidden);
const names = (p) => p.calls.filter((c) => c.kind !== 'listen').map((c) => `${c.kind}:${c.name}`);

test('boot: events wired, fonts, today, show, then the splash leaves after 1500 ms', async () => {
  const p = await openPage(browser, { fixtures: basic() });
  try {
    await p.until(() => p.invoked('today').length > 0, 'the first today call');
    assert.deepEqual(p.calls.filter((c) => c.kind === 'listen').map((c) => c.name).sort(), ['auth', 'synced']);
    assert.deepEqual(names(p), ['invoke:today', 'window:show']);
    assert.equal(await isHidden(p, '#app'), true);
    assert.equal(await isHidden(p, '#onb'), true);
    assert.equal(await p.page.textContent('#now'), 'กำลังเริ่ม…');

    await p.run(1499);
    assert.equal(await hasClass(p, '#splash', 'out'), false, 'splash still up at 1499 ms');
    assert.deepEqual(names(p), ['invoke:today', 'window:show']);
    await p.run(1);
    assert.equal(await hasClass(p, '#splash', 'out'), true);
    assert.equal(await isHidden(p, '#app'), false);
    assert.equal(await hasClass(p, '[data-page="today"]', 'on'), true);
    assert.deepEqual(names(p).slice(2), ['invoke:today', 'invoke:history']);
    assert.deepEqual(p.invoked('history')[0].args, { n: 400 });
    assert.equal(await p.page.textContent('#now'), 'Visual Studio Code · งาน');
    assert.deepEqual(p.pageErrors, []);
  } finally {
    await p.close();
  }
});

test('boot: fonts that never arrive are waited for 1500 ms at most', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const p = await openPage(browser, { fixtures: basic(), hold: (rel) => (rel.endsWith('.woff2') ? held : null) });
  try {
    await p.settle();
    await p.run(1499);
    assert.equal(p.invoked('today').length, 0, 'no answer asked for while the fonts may still come');
    await p.run(1);
    assert.equal(p.invoked('today').length, 1);
    assert.deepEqual(names(p), ['invoke:today', 'window:show']);
  } finally {
    release();
    await p.close();
  }
});

test('boot: with reduced motion the splash stays 150 ms', async () => {
  const p = await openPage(browser, { fixtures: basic(), reduced: true });
  try {
    await p.until(() => p.invoked('today').length > 0, 'the first today call');
    await p.run(149);
    assert.equal(await hasClass(p, '#splash', 'out'), false);
    await p.run(1);
    assert.equal(await hasClass(p, '#splash', 'out'), true);
    assert.equal(await isHidden(p, '#app'), false);
  } finally {
    await p.close();
  }
});

test('boot: without a first answer the window is never shown and the splash stays', async () => {
  const fixtures = basic();
  fixtures.today = () => { throw 'store not ready'; };
  const p = await openPage(browser, { fixtures });
  try {
    await p.until(() => p.invoked('today').length > 0, 'the first today call');
    await p.run(10000);
    assert.equal(p.calls.filter((c) => c.kind === 'window').length, 0);
    assert.equal(await hasClass(p, '#splash', 'out'), false);
    assert.equal(p.invoked('today').length, 1, 'no refresh runs behind the splash');
  } finally {
    await p.close();
  }
});

test('window buttons minimise and close the window', async () => {
  const p = await openMain(browser, { fixtures: basic() });
  try {
    await p.page.click('#wmin');
    await p.page.click('#wclose');
    await p.settle();
    assert.deepEqual(p.calls.filter((c) => c.kind === 'window').map((c) => c.name), ['show', 'minimize', 'close']);
    const drag = await p.page.$$eval('[data-orven-drag-region]', (els) => els.map((e) => e.className));
    assert.deepEqual(drag, ['bar', 'brand', 'live']);
    // What a press lands on: the brand takes no pointer input, so its mark and wordmark give the
    // press to the title bar (which drags); the status text and the window buttons keep theirs.
    const landsOn = await p.page.evaluate(() => ['.brand .mark', '.brand .wm', '#now', '#dot', '#wmin svg'].map((sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return `${el.closest('[id]')?.id || el.tagName.toLowerCase()}:${el.hasAttribute('data-orven-drag-region')}`;
    }));
    assert.deepEqual(landsOn, ['header:true', 'header:true', 'now:false', 'dot:false', 'wmin:false']);
  } finally {
    await p.close();
  }
});

// A first start: the introduction, which the 2-second timer leaves alone.
function firstRun(extra = {}) {
  const today = makeToday({ onboarded: false });
  const fixtures = { today, history: makeHistory(today.date, 400), get_autostart: true, finish_onboarding: null, sign_in: null, ...extra };
  return fixtures;
}

async function openIntro(fixtures) {
  const p = await openPage(browser, { fixtures });
  await p.until(() => p.invoked('today').length > 0, 'the first today call');
  await p.run(1500);
  return p;
}

const slideState = (p) => p.page.evaluate(() => ({
  on: [...document.querySelectorAll('.slide')].findIndex((s) => s.classList.contains('on')),
  dot: [...document.querySelectorAll('#onbDots i')].findIndex((s) => s.classList.contains('on')),
  track: document.getElementById('onbTrack').style.transform,
  next: document.getElementById('onbNext').textContent,
  skip: getComputedStyle(document.getElementById('onbSkip')).visibility,
}));

test('introduction: next three times, then start; the timer does nothing meanwhile', async () => {
  const p = await openIntro(firstRun());
  try {
    assert.equal(await isHidden(p, '#onb'), false);
    assert.equal(await isHidden(p, '#app'), true);
    assert.equal(p.invoked('get_autostart').length, 1);
    assert.equal(await p.page.isChecked('#onbAuto'), true, 'the switch takes the answer');
    assert.deepEqual(await slideState(p), { on: 0, dot: 0, track: 'translateX(0%)', next: 'ต่อไป', skip: 'visible' });

    await p.run(6000);
    assert.equal(p.invoked('today').length, 1, 'no refresh while the introduction shows');

    for (let i = 1; i <= 3; i++) {
      await p.page.click('#onbNext');
      await p.settle();
    }
    assert.deepEqual(await slideState(p), { on: 3, dot: 3, track: 'translateX(-300%)', next: 'เริ่มเลย', skip: 'hidden' });
    assert.equal(p.invoked('finish_onboarding').length, 0);
    await p.page.click('#onbNext');
    await p.settle();
    assert.equal(p.invoked('finish_onboarding').length, 1);
    assert.equal(await isHidden(p, '#onb'), true);
    assert.equal(await isHidden(p, '#app'), false);
    assert.equal(await hasClass(p, '[data-page="today"]', 'on'), true);
    assert.equal(p.invoked('history').length, 1);
  } finally {
    await p.close();
  }
});

test('introduction: skip ends it at once, and only once', async () => {
  const p = await openIntro(firstRun());
  try {
    await p.page.click('#onbNext');
    await p.page.click('#onbSkip');
    await p.settle();
    assert.equal(p.invoked('finish_onboarding').length, 1);
    assert.equal(await isHidden(p, '#app'), false);
    await p.run(2000);
    assert.ok(p.invoked('today').length >= 3, 'the timer runs once the main screen shows');
  } finally {
    await p.close();
  }
});

test('introduction: a successful sign-in ends it by itself', async () => {
  const q = await openIntro(firstRun());
  try {
    for (let i = 0; i < 3; i++) await q.page.click('#onbNext');
    await q.page.click('#onbSignin');
    await q.settle();
    assert.equal(await q.page.textContent('#onbSignin'), 'รอเข้าสู่ระบบในเบราว์เซอร์…');
    assert.equal(await q.page.isDisabled('#onbSignin'), true);
    await q.emit('auth', { ok: true });
    assert.equal(q.invoked('finish_onboarding').length, 1);
    assert.equal(await isHidden(q, '#onb'), true);
    assert.equal(await isHidden(q, '#app'), false);
  } finally {
    await q.close();
  }
});

test('introduction: a failed sign-in keeps the waiting button and tells the You page', async () => {
  const p = await openIntro(firstRun());
  try {
    for (let i = 0; i < 3; i++) await p.page.click('#onbNext');
    await p.page.click('#onbSignin');
    await p.settle();
    await p.emit('auth', { ok: false, error: 'timed out' });
    assert.equal(await isHidden(p, '#onb'), false);
    assert.equal(await p.page.isDisabled('#onbSignin'), true);
    assert.equal(await p.page.textContent('#onbSignin'), 'รอเข้าสู่ระบบในเบราว์เซอร์…');
    await p.page.click('#onbNext');
    await p.settle();
    await p.page.click('#tabs [data-tab="me"]');
    await p.settle();
    assert.equal(await p.page.textContent('#account .err'), 'เข้าสู่ระบบไม่สำเร็จ: timed out');
  } finally {
    await p.close();
  }
});

test('introduction: a sign-in that cannot start offers a retry', async () => {
  const p = await openIntro(firstRun({ sign_in: () => { throw 'port 47321 in use'; } }));
  try {
    for (let i = 0; i < 3; i++) await p.page.click('#onbNext');
    await p.page.click('#onbSignin');
    await p.settle();
    assert.equal(await p.page.textContent('#onbSignin'), 'ลองอีกครั้ง');
    assert.equal(await p.page.isDisabled('#onbSignin'), false);
    await p.page.click('#onbNext');
    await p.settle();
    await p.page.click('#tabs [data-tab="me"]');
    await p.settle();
    assert.equal(await p.page.textContent('#account .err'), 'port 47321 in use');
  } finally {
    await p.close();
  }
});

test('introduction: the launch switch takes the answer and flips back on failure', async () => {
  let fail = false;
  const p = await openIntro(firstRun({
    get_autostart: false,
    set_autostart: ({ on }) => { if (fail) throw 'no autostart folder'; return on; },
  }));
  try {
    for (let i = 0; i < 3; i++) await p.page.click('#onbNext');
    await p.page.click('#onbAuto + i');
    await p.settle();
    assert.deepEqual(p.invoked('set_autostart').map((c) => c.args), [{ on: true }]);
    assert.equal(await p.page.isChecked('#onbAuto'), true);
    fail = true;
    await p.page.click('#onbAuto + i');
    await p.settle();
    assert.deepEqual(p.invoked('set_autostart').at(-1).args, { on: false });
    assert.equal(await p.page.isChecked('#onbAuto'), true, 'flipped back');
  } finally {
    await p.close();
  }
});

test('the You page replays the introduction, and finishing returns to Today', async () => {
  const p = await openMain(browser, { fixtures: basic() });
  try {
    await p.page.click('#tabs [data-tab="me"]');
    await p.settle();
    await p.page.click('#replay');
    await p.settle();
    assert.equal(await isHidden(p, '#onb'), false);
    assert.equal(await isHidden(p, '#app'), true);
    assert.deepEqual(await slideState(p), { on: 0, dot: 0, track: 'translateX(0%)', next: 'ต่อไป', skip: 'visible' });
    await p.page.click('#onbSkip');
    await p.settle();
    assert.equal(p.invoked('finish_onboarding').length, 1);
    assert.equal(await hasClass(p, '[data-page="today"]', 'on'), true);
    assert.equal(await hasClass(p, '#tabs [data-tab="today"]', 'on'), true);
  } finally {
    await p.close();
  }
});
