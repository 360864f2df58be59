// The Programs page: split bar, filters, the category buttons' "auto" rule, rebuilding only
// on a changed signature, and the 60-row cut.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeHistory, makeToday, summary } from './fixtures.js';
import { launch, openMain } from './harness.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// A tiny desktop side: categories set through set_category change the next today answer.
function desk(apps) {
  const rows = apps.map((a) => ({ ...a }));
  const base = new Map(rows.map((a) => [a.key, { cat: a.cat, source: a.source }]));
  const own = summary({ work: 3600, play: 1800, other: 600 });
  const today = () => makeToday({ apps: rows.map((a) => ({ ...a })), own, all: own });
  return {
    rows,
    fixtures: {
      today,
      history: makeHistory('2025-02-05', 400),
      set_category: ({ key, cat }) => {
        const row = rows.find((a) => a.key === key);
        if (['work', 'play', 'neutral'].includes(cat)) Object.assign(row, { cat, source: 'user' });
        else Object.assign(row, base.get(key));
        return null;
      },
    },
  };
}

async function openApps(fixtures) {
  const p = await openMain(browser, { fixtures });
  await p.page.click('#tabs [data-tab="apps"]');
  await p.settle();
  return p;
}

const rowsOf = (p) => p.page.$$eval('#apps .app-row', (rows) => rows.map((r) => ({
  ic: r.querySelector('.ic').className,
  letter: r.querySelector('.ic').textContent,
  name: r.querySelector('.name').firstChild.textContent,
  small: r.querySelector('.name small') ? r.querySelector('.name small').textContent : null,
  t: r.querySelector('.t').textContent,
  pressed: [...r.querySelectorAll('.seg button')].filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.dataset.cat),
  note: r.querySelector('.unset').className.replace('unset ', '') + ' ' + r.querySelector('.unset').textContent,
})));

const press = async (p, key, cat) => {
  await p.page.click(`#apps button[data-key="${key}"][data-cat="${cat}"]`);
  await p.settle();
};

test('rows: initial, name and small key, time, lit button and source note', async () => {
  const { fixtures } = desk([
    { cat: 'work', key: 'Code', name: 'Visual Studio Code', sec: 3930, source: 'default' },
    { cat: 'work', key: 'code', name: 'Code', sec: 1200, source: 'user' },
    { cat: 'neutral', key: 'mystery', name: '', sec: 600, source: 'unknown' },
    { cat: 'play', key: 'Steam', name: '  steam  ', sec: 29, source: 'default' },
  ]);
  const p = await openApps(fixtures);
  try {
    assert.deepEqual(await rowsOf(p), [
      { ic: 'ic work', letter: 'V', name: 'Visual Studio Code', small: 'Code', t: '1:06', pressed: ['work'], note: 'src-default อัตโนมัติ' },
      { ic: 'ic work', letter: 'C', name: 'Code', small: null, t: '0:20', pressed: ['work'], note: 'src-user ● คุณตั้งเอง' },
      { ic: 'ic', letter: 'M', name: 'mystery', small: null, t: '0:10', pressed: [], note: 'src-unknown ยังไม่ได้ตั้ง · กดเลือก' },
      { ic: 'ic play', letter: 'S', name: '  steam  ', small: 'Steam', t: '0:00', pressed: ['play'], note: 'src-default อัตโนมัติ' },
    ]);
    assert.deepEqual(await p.page.$$eval('#splitbar i', (is) => is.map((i) => i.style.width)), ['60%', '30%', '10%']);
    assert.deepEqual(await p.page.$$eval('.splitnums .num', (els) => els.map((e) => e.textContent)), ['1:00', '0:30', '0:10']);
  } finally {
    await p.close();
  }
});

test('category buttons: an unset program gets the category, its lit button then gives back auto', async () => {
  const { fixtures } = desk([
    { cat: 'neutral', key: 'mystery', name: '', sec: 600, source: 'unknown' },
    { cat: 'work', key: 'figma', name: 'Figma', sec: 500, source: 'default' },
  ]);
  const p = await openApps(fixtures);
  try {
    await press(p, 'mystery', 'work');
    await press(p, 'mystery', 'work');
    await press(p, 'figma', 'work');
    await press(p, 'figma', 'play');
    assert.deepEqual(p.invoked('set_category').map((c) => c.args), [
      { key: 'mystery', cat: 'work' },
      { key: 'mystery', cat: 'auto' },
      { key: 'figma', cat: 'work' },
      { key: 'figma', cat: 'play' },
    ]);
    const [mystery, figma] = await rowsOf(p);
    assert.equal(mystery.note, 'src-unknown ยังไม่ได้ตั้ง · กดเลือก');
    assert.deepEqual(figma.pressed, ['play']);
    assert.equal(figma.note, 'src-user ● คุณตั้งเอง');
    // Each change forces a refresh that repaints with the new source.
    assert.equal(p.invoked('history').length, 2 + 4);
  } finally {
    await p.close();
  }
});

test('filters: unknown programs are listed under their own filter only; empty texts', async () => {
  const { fixtures } = desk([
    { cat: 'neutral', key: 'mystery', name: '', sec: 600, source: 'unknown' },
    { cat: 'neutral', key: 'explorer', name: '', sec: 500, source: 'default' },
    { cat: 'work', key: 'figma', name: 'Figma', sec: 400, source: 'user' },
  ]);
  const p = await openApps(fixtures);
  try {
    const listed = async (f) => {
      await p.page.click(`#filters [data-f="${f}"]`);
      await p.settle();
      return (await rowsOf(p)).map((r) => r.name);
    };
    assert.equal(await p.page.$eval('#filters .sel', (el) => el.dataset.f), 'all');
    assert.deepEqual(await listed('neutral'), ['explorer']);
    assert.deepEqual(await listed('unknown'), ['mystery']);
    assert.deepEqual(await listed('work'), ['Figma']);
    assert.deepEqual(await p.page.$$eval('#filters .sel', (els) => els.map((e) => e.dataset.f)), ['work']);
    assert.deepEqual(await listed('play'), []);
    assert.equal(await p.page.textContent('#apps .empty'), 'ไม่มีโปรแกรมในหมวดนี้วันนี้');
    assert.equal(p.invoked('set_category').length, 0, 'filters call nothing');
  } finally {
    await p.close();
  }
  const none = await openApps(desk([]).fixtures);
  try {
    assert.equal(await none.page.innerHTML('#apps'), '<p class="empty">ยังไม่มีเวลาในโปรแกรมวันนี้<br>เปิดโปรแกรมทำงานได้เลย ORVEN นับให้เอง</p>');
    assert.deepEqual(await none.page.$$eval('#splitbar i', (is) => is.map((i) => i.style.width)), ['60%', '30%', '10%']);
  } finally {
    await none.close();
  }
});

test('61 programs: 60 rows; the list is rebuilt only when a listed minute or category changes', async () => {
  const apps = Array.from({ length: 61 }, (_, i) => ({ cat: 'work', key: `p${i}`, name: `Program ${i}`, sec: 6100 - i * 60, source: 'default' }));
  const { rows, fixtures } = desk(apps);
  const p = await openApps(fixtures);
  try {
    assert.equal((await rowsOf(p)).length, 60);
    const marked = () => p.page.$eval('#apps .app-row', (el) => el.dataset.probe === 'kept');
    await p.page.$eval('#apps .app-row', (el) => { el.dataset.probe = 'kept'; });

    rows[60].sec += 20; // 2500 → 2520 s: still 42 minutes
    await p.run(2000);
    assert.equal(await marked(), true, 'same minutes: the list stays under the mouse');

    rows[60].sec += 40; // 43 minutes, in the 61st row that is not shown
    await p.run(2000);
    assert.equal(await marked(), false, 'a changed minute in the 61st program rebuilds');
    assert.equal((await rowsOf(p)).length, 60);
  } finally {
    await p.close();
  }
});

test('a failed set_category changes nothing and forces no refresh', async () => {
  const { fixtures } = desk([{ cat: 'neutral', key: 'mystery', name: '', sec: 600, source: 'unknown' }]);
  fixtures.set_category = () => { throw 'invalid args'; };
  const p = await openApps(fixtures);
  try {
    const before = p.invoked('history').length;
    await press(p, 'mystery', 'play');
    assert.equal(p.invoked('history').length, before);
    assert.deepEqual((await rowsOf(p))[0].pressed, []);
  } finally {
    await p.close();
  }
});
