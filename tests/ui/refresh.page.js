// Tab switching and the refresh schedule: the 2-second timer, history once a minute unless
// forced, the Share tab's quiet, the events, and the page becoming visible again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { busyHistory, busyToday } from './fixtures.js';
import { START, launch, openMain, openPage } from './harness.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const fixtures = () => {
  const today = busyToday();
  return { today, history: busyHistory(today), get_autostart: false };
};

const since = (p, mark) => p.calls.slice(mark).filter((c) => c.kind === 'invoke').map((c) => c.name);

async function setVisibility(p, state) {
  await p.page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
  await p.settle();
}

const SPLASH_PARTS = '.s-ring circle, .s-word span, .s-sub';

// Makes the page visible again and reads the splash in the same task: its CSS animations and
// transitions run on the real clock, which goes on while the test waits for the bridge.
async function comeBack(p) {
  const seen = await p.page.evaluate((parts) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
    document.dispatchEvent(new Event('visibilitychange'));
    const splash = document.getElementById('splash');
    return {
      out: splash.classList.contains('out'),
      opacity: getComputedStyle(splash).opacity,
      restarted: [...document.querySelectorAll(parts)].map((el) => el.getAnimations()
        .some((a) => a.playState !== 'finished' && a.currentTime === 0)),
    };
  }, SPLASH_PARTS);
  await p.settle();
  return seen;
}

test('tabs: classes, indicator, scroll to top, and a forced refresh on a change', async () => {
  const p = await openMain(browser, { fixtures: fixtures() });
  try {
    await p.page.$eval('[data-page="apps"]', (el) => { el.scrollTop = 300; });
    let mark = p.calls.length;
    await p.page.click('#tabs [data-tab="apps"] span');
    await p.settle();
    const layout = await p.page.evaluate(() => ({
      pages: [...document.querySelectorAll('.page')].map((s) => `${s.dataset.page}:${[...s.classList].filter((c) => c !== 'page').join(',')}`),
      tabs: [...document.querySelectorAll('#tabs [data-tab]')].map((b) => b.classList.contains('on')),
      ind: document.getElementById('tabInd').style.transform,
      top: document.querySelector('[data-page="apps"]').scrollTop,
    }));
    assert.deepEqual(layout, { pages: ['today:left', 'apps:on', 'share:', 'me:'], tabs: [false, true, false, false], ind: 'translateX(84px)', top: 0 });
    assert.deepEqual(since(p, mark), ['today', 'history']);

    mark = p.calls.length;
    await p.page.click('#tabs [data-tab="me"]');
    await p.settle();
    assert.equal(await p.page.$eval('#tabInd', (el) => el.style.transform), 'translateX(252px)');
    assert.deepEqual((await p.page.$$eval('.page', (els) => els.map((e) => e.className))), ['page left', 'page left', 'page left', 'page on']);
    assert.deepEqual(since(p, mark), ['today', 'history', 'get_autostart']);

    mark = p.calls.length;
    await p.page.click('#tabs [data-tab="me"]');
    await p.settle();
    assert.deepEqual(since(p, mark), [], 'the current tab again only scrolls to the top');
  } finally {
    await p.close();
  }
});

test('share: no today while it is open; back to Today forces today and history', async () => {
  const p = await openMain(browser, { fixtures: fixtures() });
  try {
    let mark = p.calls.length;
    await p.page.click('#goShare');
    await p.settle();
    assert.equal(await p.page.$eval('[data-page="share"]', (el) => el.classList.contains('on')), true);
    await p.run(20000);
    assert.deepEqual(since(p, mark), [], 'the Share tab asks nothing of the timer');
    mark = p.calls.length;
    await p.page.click('#tabs [data-tab="today"]');
    await p.settle();
    assert.deepEqual(since(p, mark), ['today', 'history']);
  } finally {
    await p.close();
  }
});

test('history: not again exactly 60,000 ms after the last fetch, but on the refresh after that', async () => {
  const p = await openMain(browser, { fixtures: fixtures() });
  try {
    await p.run(500); // the timer's tick at START + 2000
    // A forced fetch at a tick's time, so a later tick falls exactly 60,000 ms after it.
    assert.equal(await p.page.evaluate(() => Date.now()), START + 2000);
    await p.page.click('#tabs [data-tab="apps"]');
    await p.settle();
    const mark = p.calls.length;
    await p.run(60000);
    const ticks = since(p, mark);
    assert.equal(ticks.filter((n) => n === 'today').length, 30);
    assert.equal(ticks.filter((n) => n === 'history').length, 0, 'at +60,000 ms the answer is still fresh');
    await p.run(2000);
    assert.deepEqual(since(p, mark).slice(30), ['today', 'history']);
  } finally {
    await p.close();
  }
});

test('events: synced clears the history and the next refresh fetches it; auth forces a refresh', async () => {
  const f = fixtures();
  let historyFails = false;
  const history = f.history;
  f.history = () => { if (historyFails) throw 'busy'; return history; };
  const p = await openMain(browser, { fixtures: f });
  try {
    let mark = p.calls.length;
    await p.emit('auth', { ok: true });
    assert.deepEqual(since(p, mark), ['today', 'history']);

    historyFails = true;
    mark = p.calls.length;
    await p.emit('synced', { ok: true, msg: 'ok' });
    assert.deepEqual(since(p, mark), ['today', 'history']);
    historyFails = false;
    mark = p.calls.length;
    await p.run(2000);
    assert.deepEqual(since(p, mark), ['today', 'history'], 'a cleared history is fetched at the next tick');
    mark = p.calls.length;
    await p.run(2000);
    assert.deepEqual(since(p, mark), ['today']);
  } finally {
    await p.close();
  }
});

test('a hidden page skips the timer; becoming visible replays the splash and forces a refresh', async () => {
  const p = await openMain(browser, { fixtures: fixtures() });
  try {
    await setVisibility(p, 'hidden');
    let mark = p.calls.length;
    await p.run(10000);
    assert.deepEqual(since(p, mark), []);
    await p.page.$$eval(SPLASH_PARTS, (els) => els.forEach((el) => el.getAnimations().forEach((a) => a.finish())));
    mark = p.calls.length;
    const back = await comeBack(p);
    assert.equal(back.out, false);
    assert.deepEqual(since(p, mark), ['today', 'history']);
    assert.deepEqual(back.restarted, [true, true, true, true], 'ring, both word parts and subtitle play again from their start');
    await p.run(1099);
    assert.equal(await p.page.$eval('#splash', (el) => el.classList.contains('out')), false);
    await p.run(1);
    assert.equal(await p.page.$eval('#splash', (el) => el.classList.contains('out')), true);
  } finally {
    await p.close();
  }
});

test('coming back from a minimise covers the page with the splash at once; only its leaving fades', async () => {
  const p = await openMain(browser, { fixtures: fixtures() });
  const splash = () => p.page.$eval('#splash', (el) => ({ out: el.classList.contains('out'), fade: getComputedStyle(el).transitionDuration }));
  try {
    assert.deepEqual(await splash(), { out: true, fade: '0.7s, 0s' });
    await setVisibility(p, 'hidden');
    const back = await comeBack(p);
    assert.deepEqual([back.out, back.opacity], [false, '1'], 'no fade-in for the page to show through');
    await p.run(1100);
    assert.deepEqual(await splash(), { out: true, fade: '0.7s, 0s' }, 'it leaves after 1100 ms over 0.7 s');
    // Coming back again while it fades out covers the page again at once.
    await setVisibility(p, 'hidden');
    assert.deepEqual([(await comeBack(p)).opacity], ['1']);
  } finally {
    await p.close();
  }
});

test('a window built hidden: showing it the first time is no return, so the splash keeps its 1500 ms', async () => {
  const p = await openPage(browser, { fixtures: fixtures(), builtHidden: true });
  const out = () => p.page.$eval('#splash', (el) => el.classList.contains('out'));
  try {
    await p.until(() => p.invoked('today').length > 0, 'the first today call');
    assert.equal(await p.page.evaluate(() => document.visibilityState), 'visible', 'the page became visible with its window');
    await p.run(1499);
    assert.equal(await out(), false, 'the splash is not cut short');
    assert.deepEqual(p.calls.filter((c) => c.kind !== 'listen').map((c) => `${c.kind}:${c.name}`), ['invoke:today', 'window:show'],
      'no refresh behind the splash');
    await p.run(1);
    assert.equal(await out(), true);
    await setVisibility(p, 'hidden');
    const mark = p.calls.length;
    await setVisibility(p, 'visible');
    assert.equal(await out(), false, 'a later return replays the splash');
    assert.deepEqual(since(p, mark), ['today', 'history']);
  } finally {
    await p.close();
  }
});

test('with reduced motion, becoming visible shows no splash and forces nothing', async () => {
  const p = await openMain(browser, { fixtures: fixtures(), reduced: true });
  try {
    await p.run(50); // clear of the timer's tick
    const mark = p.calls.length;
    await setVisibility(p, 'visible');
    assert.equal(await p.page.$eval('#splash', (el) => el.classList.contains('out')), true);
    assert.deepEqual(since(p, mark), []);
  } finally {
    await p.close();
  }
});

test('the window losing the focus marks the root idle', async () => {
  const p = await openMain(browser, { fixtures: fixtures() });
  try {
    await p.page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.equal(await p.page.evaluate(() => document.documentElement.classList.contains('idle')), true);
    const paused = await p.page.evaluate(() => {
      document.getElementById('dot').className = 'dot work';
      return getComputedStyle(document.getElementById('dot')).animationPlayState;
    });
    assert.equal(paused, 'paused');
    assert.equal(await p.page.$eval('.fc-flame', (el) => getComputedStyle(el).animationPlayState), 'paused',
      'the fire card\'s own style is paused too');
    await p.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    assert.equal(await p.page.evaluate(() => document.documentElement.classList.contains('idle')), false);
  } finally {
    await p.close();
  }
});
