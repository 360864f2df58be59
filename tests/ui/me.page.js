// The You page: account card, sync and sign-out, sign-in, the pause and launch switches.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { busyHistory, busyToday } from './fixtures.js';
import { launch, openMain } from './harness.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// A desktop side whose answers follow the commands the page sends.
function desk(o = {}) {
  const side = { account: null, syncedAt: 0, signingIn: false, paused: false, autostart: false, ...o };
  const today = () => busyToday({
    account: side.account, syncedAt: side.syncedAt, signingIn: side.signingIn, paused: side.paused,
    ...(side.paused ? { current: null } : {}),
  });
  return {
    side,
    fixtures: {
      today,
      history: () => busyHistory(today()),
      get_autostart: () => side.autostart,
      set_autostart: ({ on }) => {
        if (side.failAutostart) throw 'could not write the autostart entry';
        side.autostart = side.stuckAutostart ? false : on;
        return side.autostart;
      },
      set_paused: ({ paused }) => { side.paused = paused; return null; },
      sign_in: () => { if (side.signInError) throw side.signInError; side.signingIn = true; return null; },
      sign_out: () => { side.account = null; return null; },
      sync_now: null,
      open_web: null,
    },
  };
}

async function openMe(fixtures) {
  const p = await openMain(browser, { fixtures });
  await p.page.click('#tabs [data-tab="me"]');
  await p.settle();
  return p;
}

test('launch switch: takes the answer, flips back on failure, follows the desktop side', async () => {
  const { side, fixtures } = desk();
  const p = await openMe(fixtures);
  try {
    assert.equal(await p.page.isChecked('#autostart'), false);
    await p.page.click('#autostart + i');
    await p.settle();
    assert.deepEqual(p.invoked('set_autostart').map((c) => c.args), [{ on: true }]);
    assert.equal(await p.page.isChecked('#autostart'), true);

    side.failAutostart = true;
    await p.page.click('#autostart + i');
    await p.settle();
    assert.deepEqual(p.invoked('set_autostart').at(-1).args, { on: false });
    assert.equal(await p.page.isChecked('#autostart'), true, 'a failed change flips back');

    side.failAutostart = false;
    side.stuckAutostart = true;
    await p.page.click('#autostart + i');
    await p.settle();
    await p.page.click('#autostart + i');
    await p.settle();
    assert.deepEqual(p.invoked('set_autostart').at(-1).args, { on: true });
    assert.equal(await p.page.isChecked('#autostart'), false, 'the switch shows what the desktop side answered');

    side.autostart = true;
    await p.run(2000);
    assert.equal(await p.page.isChecked('#autostart'), true, 'every paint asks get_autostart');
  } finally {
    await p.close();
  }
});

test('signed in without e-mail or sync: Google, G, and a dash for the last sync', async () => {
  const { fixtures } = desk({ account: { email: '' } });
  const p = await openMe(fixtures);
  try {
    assert.equal(await p.page.textContent('#account .avatar'), 'G');
    assert.equal(await p.page.textContent('#account b'), 'Google');
    assert.match(await p.page.textContent('#account'), /ซิงก์อัตโนมัติทุก 5 นาที · ล่าสุด —/);
    assert.equal(await p.page.textContent('#ver'), 'ORVEN v0.3.9');
  } finally {
    await p.close();
  }
});

test('sync now: the button waits until the synced event rebuilds the card', async () => {
  const { side, fixtures } = desk({ account: { email: 'nok@example.com' }, syncedAt: Date.parse('2025-02-05T03:25:00Z') });
  const p = await openMe(fixtures);
  try {
    assert.equal(await p.page.textContent('#account .avatar'), 'N');
    assert.match(await p.page.textContent('#account'), /ล่าสุด 10:25/);
    await p.page.click('#sync');
    await p.settle();
    assert.equal(p.invoked('sync_now').length, 1);
    await p.run(6000);
    assert.equal(await p.page.isDisabled('#sync'), true);
    assert.equal(await p.page.textContent('#sync'), 'กำลังซิงก์…');
    side.syncedAt = Date.parse('2025-02-05T03:30:05Z');
    await p.emit('synced', { ok: true, msg: 'ok' });
    assert.equal(await p.page.isDisabled('#sync'), false);
    assert.equal(await p.page.textContent('#sync'), 'ซิงก์ตอนนี้');
    assert.match(await p.page.textContent('#account'), /ล่าสุด 10:30/);
    await p.page.click('#web');
    await p.settle();
    assert.equal(p.invoked('open_web').length, 1);
  } finally {
    await p.close();
  }
});

test('sign-out clears the held history and the Today note returns to signed out', async () => {
  const { fixtures } = desk({ account: { email: 'nok@example.com' } });
  const p = await openMe(fixtures);
  try {
    const mark = p.calls.length;
    await p.page.click('#out');
    await p.settle();
    assert.deepEqual(p.calls.slice(mark).filter((c) => c.kind === 'invoke').map((c) => c.name), ['sign_out', 'today', 'history', 'get_autostart']);
    assert.equal(await p.page.textContent('#in'), 'เข้าสู่ระบบด้วย Google');
    await p.page.click('#tabs [data-tab="today"]');
    await p.settle();
    assert.equal(await p.page.textContent('#scope'), 'เวลาโปรแกรมบนคอมนี้ · เข้าสู่ระบบ (แท็บ ฉัน) เพื่อรวมกับเบราว์เซอร์');
  } finally {
    await p.close();
  }
});

test('sign-in: waits while the desktop side reports it; a failure shows its text; a new click clears it', async () => {
  const { side, fixtures } = desk({ signInError: 'port 47321 in use' });
  const p = await openMe(fixtures);
  try {
    await p.page.click('#in');
    await p.settle();
    assert.equal(await p.page.textContent('#account .err'), 'port 47321 in use');
    side.signInError = null;
    await p.page.click('#in');
    await p.settle();
    assert.equal(await p.page.$('#account .err'), null, 'the old error is gone');
    assert.equal(await p.page.isDisabled('#in'), true);
    assert.equal(await p.page.textContent('#in'), 'รอเข้าสู่ระบบในเบราว์เซอร์…');
    await p.run(4000);
    assert.equal(await p.page.isDisabled('#in'), true, 'still waiting on every refresh');

    side.signingIn = false;
    await p.emit('auth', { ok: false, error: 'access_denied' });
    assert.equal(await p.page.textContent('#account .err'), 'เข้าสู่ระบบไม่สำเร็จ: access_denied');
    assert.equal(await p.page.isDisabled('#in'), false);

    side.account = { email: 'nok@example.com' };
    await p.emit('auth', { ok: true });
    assert.equal(await p.page.textContent('#account b'), 'nok@example.com');
  } finally {
    await p.close();
  }
});

test('pause: the switch sends its state and the status line shows the pause at once', async () => {
  const { fixtures } = desk();
  const p = await openMe(fixtures);
  try {
    assert.equal(await p.page.textContent('#now'), 'Visual Studio Code · งาน');
    await p.page.click('#paused + i');
    await p.settle();
    assert.deepEqual(p.invoked('set_paused').map((c) => c.args), [{ paused: true }]);
    assert.equal(await p.page.textContent('#now'), 'หยุดนับชั่วคราว');
    assert.equal(await p.page.isChecked('#paused'), true);
    assert.equal(await p.page.$eval('#dot', (el) => el.className), 'dot');
  } finally {
    await p.close();
  }
});
