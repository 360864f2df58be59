// Outside texts stay text, the policy holds, and the four tabs as a user sees them.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { busyHistory, busyToday, summary } from './fixtures.js';
import { launch, openMain } from './harness.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const EVIL_NAME = '<img src=x onerror="window.__pwned=1">';
const EVIL_KEY = `"'&<b>tool`;
const EVIL_MAIL = '<img src=x onerror=window.__pwned=2>&amp;"\'@x.com';
const EVIL_ERROR = '<script>window.__pwned=3</script> & "quoted" \'single\'';

function hostile() {
  const all = summary({ work: 5000, play: 1200, other: 300 });
  const today = busyToday({
    all,
    own: all,
    apps: [
      { cat: 'work', key: EVIL_KEY, name: EVIL_NAME, sec: 4000, source: 'default' },
      { cat: 'play', key: '<i>k</i>', name: '', sec: 1200, source: 'unknown' },
    ],
    current: { cat: 'work', key: EVIL_KEY, name: EVIL_NAME },
    account: { email: EVIL_MAIL },
  });
  let signedIn = true;
  return {
    today: () => ({ ...today, account: signedIn ? today.account : null }),
    history: busyHistory(today),
    get_autostart: false,
    set_category: null,
    sign_out: () => { signedIn = false; return null; },
    sign_in: () => { throw EVIL_ERROR; },
  };
}

const injected = (p) => p.page.evaluate(() => ({
  imgs: document.querySelectorAll('img').length,
  scripts: document.querySelectorAll('script').length,
  bold: document.querySelectorAll('.name b, .nm b, #account b b').length,
  italic: document.querySelectorAll('#apps i:not(.sq)').length,
  pwned: window.__pwned ?? null,
}));

test('hostile names, e-mail and error texts are shown as text and run nothing', async () => {
  const fixtures = hostile();
  const p = await openMain(browser, { fixtures });
  try {
    assert.equal(await p.page.textContent('#now'), `${EVIL_NAME} · งาน`);
    assert.equal(await p.page.textContent('#nowApp'), `ตอนนี้: ${EVIL_NAME}`);
    assert.equal(await p.page.textContent('#appPcts .ap .nm'), EVIL_NAME);
    assert.equal(await p.page.getAttribute('#appStack i', 'title'), `${EVIL_NAME} 77%`);

    await p.page.click('#tabs [data-tab="apps"]');
    await p.settle();
    assert.equal(await p.page.getAttribute('#apps .app-row .name', 'title'), EVIL_NAME);
    assert.equal(await p.page.textContent('#apps .app-row .name small'), EVIL_KEY);
    assert.equal(await p.page.textContent('#apps .app-row:nth-child(2) .name'), '<i>k</i>');
    assert.equal(await p.page.textContent('#apps .app-row:nth-child(2) .ic'), '<');
    await p.page.click('#apps .app-row button[data-cat="play"]');
    await p.settle();
    assert.deepEqual(p.invoked('set_category')[0].args, { key: EVIL_KEY, cat: 'play' }, 'the raw key goes back');

    await p.page.click('#tabs [data-tab="me"]');
    await p.settle();
    assert.equal(await p.page.textContent('#account .avatar'), '<');
    assert.equal(await p.page.textContent('#account .acct-text b'), EVIL_MAIL);
    await p.page.click('#out');
    await p.settle();
    await p.page.click('#in');
    await p.settle();
    assert.equal(await p.page.textContent('#account .err'), EVIL_ERROR);
    await p.emit('auth', { ok: false, error: EVIL_NAME });
    assert.equal(await p.page.textContent('#account .err'), `เข้าสู่ระบบไม่สำเร็จ: ${EVIL_NAME}`);

    assert.deepEqual(await injected(p), { imgs: 0, scripts: 1, bold: 0, italic: 0, pwned: null });
    assert.deepEqual(await p.violations(), []);
    assert.deepEqual(p.pageErrors, []);
  } finally {
    await p.close();
  }
});

test('the policy is in force: an inline script and a connection are refused', async () => {
  const p = await openMain(browser, { fixtures: hostile() });
  try {
    assert.deepEqual(await p.violations(), [], 'the page itself breaks no rule');
    const ran = await p.page.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.__inline = true';
      document.body.appendChild(s);
      let fetched = true;
      try {
        await fetch('/index.html');
      } catch {
        fetched = false;
      }
      const img = new Image();
      const loaded = await new Promise((resolve) => {
        img.onload = () => resolve(true);
        img.onerror = () => resolve(false);
        img.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
      });
      return { inline: window.__inline ?? false, fetched, dataImage: loaded };
    });
    assert.deepEqual(ran, { inline: false, fetched: false, dataImage: true });
    const directives = (await p.violations()).map((v) => v.directive.replace(/-elem$/, '')).sort();
    assert.deepEqual(directives, ['connect-src', 'script-src']);
  } finally {
    await p.close();
  }
});

test('the four tabs at 440 × 820', async () => {
  const today = busyToday({ account: { email: 'nok@example.com' }, syncedAt: Date.parse('2025-02-05T03:25:00Z') });
  const p = await openMain(browser, { fixtures: { today, history: busyHistory(today), get_autostart: true } });
  try {
    for (const tab of ['today', 'apps', 'share', 'me']) {
      await p.page.click(`#tabs [data-tab="${tab}"]`);
      await p.run(1000); // the numbers count up on the page's own clock
      // Let the page slide finish in real time, then take the picture with motion at its end.
      await p.page.waitForFunction((t) => {
        const page = document.querySelector(`[data-page="${t}"]`);
        return getComputedStyle(page).opacity === '1' && getComputedStyle(page).transform === 'none';
      }, tab);
      const box = await p.page.$eval(`[data-page="${tab}"] .greet`, (el) => el.getBoundingClientRect().toJSON());
      assert.ok(box.top >= 44 && box.bottom < 820, `${tab}: its greeting is on screen`);
      const file = await p.shot(tab);
      assert.ok(statSync(file).size > 20000, `${tab}: the picture holds more than a blank window`);
    }
    assert.deepEqual(await p.violations(), []);
  } finally {
    await p.close();
  }
});
