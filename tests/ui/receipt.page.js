// The Work Receipt in Chromium: its one-page sheet, the range and names choices, the program
// lookup, and the PNG and PDF it saves (the PDF checked by qpdf and drawn by poppler).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';

import { busyHistory, busyToday } from './fixtures.js';
import { launch, openMain } from './harness.js';
import { drawnTexts, forgetTexts, keep, pngSize, recordTexts, strictBase64 } from './share-page-support.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const sheet = '.wst';

function fixtures(o = {}) {
  const today = busyToday();
  return {
    today,
    history: busyHistory(today),
    apps_range: () => [
      { cat: 'work', key: 'Code', name: 'Visual Studio Code - Insiders Preview Build', sec: 40000 },
      { cat: 'neutral', key: 'explorer', name: 'File Explorer', sec: 30000 },
      { cat: 'play', key: 'Steam', name: '', sec: 9000 },
      { cat: 'work', key: 'figma', name: 'Figma', sec: 7000 },
    ],
    save_png: ({ name }) => `/home/u/Pictures/ORVEN/${name}`,
    save_pdf: ({ name }) => `/home/u/Documents/ORVEN/${name}`,
    ...o,
  };
}

async function openReceiptSheet(p) {
  await p.page.click('#openReceipt');
  await p.until(async () => (await p.page.locator(`${sheet}.on`).count()) === 1, 'the receipt sheet');
}

const drawnNow = (p) => p.until(async () => (await p.page.locator(`${sheet} canvas.swap`).count()) === 0, 'the receipt drawn');

describe('Work Receipt', () => {
  it('is a one-page story: no page chips or bars, presses and arrows do nothing', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await openReceiptSheet(p);
      const texts = await p.page.locator(`${sheet} .chip`).allTextContents();
      assert.deepEqual(texts, ['สัปดาห์นี้', 'สัปดาห์ที่แล้ว', 'เดือนนี้', 'เดือนที่แล้ว', 'โชว์ชื่อ', 'ซ่อนชื่อ']);
      assert.deepEqual(await p.page.locator(`${sheet} .btn`).allTextContents(), ['บันทึกรูป', 'บันทึก PDF']);
      assert.equal(await p.page.locator(`${sheet} .bars`).count(), 0);
      assert.equal(await p.page.getAttribute(`${sheet} .prev`, 'title'), null);
      const before = await p.page.$eval(`${sheet} canvas`, (c) => c.toDataURL());
      await p.page.click(`${sheet} .prev`);
      await p.page.keyboard.press('ArrowRight');
      await p.settle();
      assert.equal(await p.page.$eval(`${sheet} canvas`, (c) => c.toDataURL()), before);
      assert.equal(p.invoked('apps_range').length, 1);
      assert.deepEqual(p.invoked('apps_range')[0].args, { from: '2025-02-03', to: '2025-02-09' });
    } finally {
      await p.close();
    }
  });

  it('lists the range\'s programs without neutral ones, an unnamed one by its key, and hides them on request', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await recordTexts(p.page);
      await openReceiptSheet(p);
      await drawnNow(p);
      const drawn = await drawnTexts(p.page, 'sheet');
      assert.ok(drawn.includes('ใช้มากสุด'), drawn.join(' | '));
      const listed = ['Visual Studio Code - Insid', 'File Explorer', 'Steam', 'Figma'].filter((n) => drawn.includes(n));
      assert.deepEqual(listed, ['Visual Studio Code - Insid', 'Steam', 'Figma']);
      await forgetTexts(p.page);
      await p.page.click(`${sheet} .chip:text-is("ซ่อนชื่อ")`);
      await p.until(async () => (await drawnTexts(p.page, 'sheet')).includes('WORK RECEIPT'), 'the receipt without names');
      const hidden = await drawnTexts(p.page, 'sheet');
      assert.deepEqual(hidden.filter((t) => ['ใช้มากสุด', 'Steam', 'Figma'].includes(t) || t.startsWith('Visual')), []);
    } finally {
      await p.close();
    }
  });

  it('saves the PNG and a PDF that qpdf accepts and poppler draws', async () => {
    const p = await openMain(browser, { fixtures: fixtures() });
    try {
      await openReceiptSheet(p);
      await drawnNow(p);
      await p.page.click(`${sheet} .btn.solid`);
      await p.until(() => p.invoked('save_png').length === 1, 'the PNG');
      const png = p.invoked('save_png')[0];
      assert.equal(png.args.name, 'orven-receipt-wk06-2025.png');
      assert.deepEqual(pngSize(strictBase64(png.args.b64)), [1080, 1920]);
      keep('receipt-week.png', strictBase64(png.args.b64));
      // Even a one-page save waits its 250 ms after the save before it reports.
      await p.run(300);
      assert.equal(await p.page.textContent(`${sheet} .msg`), 'บันทึกแล้วที่ Pictures\\ORVEN');

      await p.page.click(`${sheet} .btn:text-is("บันทึก PDF")`);
      await p.until(() => p.invoked('save_pdf').length === 1, 'the PDF', 10000);
      const pdf = p.invoked('save_pdf')[0];
      assert.equal(pdf.args.name, 'orven-receipt-wk06-2025.pdf');
      const bytes = strictBase64(pdf.args.b64);
      assert.equal(bytes.subarray(0, 9).toString('latin1'), '%PDF-1.4\n');
      const file = keep('receipt-week.pdf', bytes);
      assert.match(execFileSync('qpdf', ['--check', file], { encoding: 'utf8' }), /No syntax or stream encoding errors found/);
      const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
      assert.match(info, /Pages:\s+1\n/);
      assert.match(info, /Page size:\s+420 x 747 pts/);
      const images = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' });
      assert.match(images, /\n\s+1\s+0 image\s+1080\s+1920\s+rgb\s+3\s+8\s+jpeg /);
      execFileSync('pdftoppm', ['-png', '-r', '144', '-singlefile', file, file.replace(/\.pdf$/, '-pdf')]);
      assert.equal(execFileSync('identify', ['-format', '%wx%h', file.replace(/\.pdf$/, '-pdf.png')], { encoding: 'utf8' }), '840x1494');
      await p.until(async () => (await p.page.textContent(`${sheet} .msg`)) === 'บันทึก PDF แล้วที่ Documents\\ORVEN', 'the PDF message');
      assert.equal(p.invoked('apps_range').length, 1, 'programs fetched once for the range');
    } finally {
      await p.close();
    }
  });

  it('fetches programs once per range, leaves them out with names hidden, and survives a failed fetch', async () => {
    let calls = 0;
    const f = fixtures({
      apps_range: ({ from }) => {
        calls++;
        if (from === '2025-01-01') throw new Error('no');
        return [{ cat: 'work', key: 'Code', name: '', sec: 1000 }];
      },
    });
    const p = await openMain(browser, { fixtures: f });
    try {
      await openReceiptSheet(p);
      await p.page.click(`${sheet} .chip:text-is("เดือนที่แล้ว")`);
      await drawnNow(p);
      await p.page.click(`${sheet} .chip:text-is("เดือนนี้")`);
      await drawnNow(p);
      await p.page.click(`${sheet} .chip:text-is("เดือนที่แล้ว")`);
      await drawnNow(p);
      await p.page.click(`${sheet} .chip:text-is("ซ่อนชื่อ")`);
      await drawnNow(p);
      await p.settle();
      assert.deepEqual(p.invoked('apps_range').map((c) => c.args.from), ['2025-02-03', '2025-01-01', '2025-02-01']);
      assert.equal(calls, 3);
      await p.page.click(`${sheet} .btn.solid`);
      await p.until(() => p.invoked('save_png').length === 1, 'the PNG');
      assert.equal(p.invoked('save_png')[0].args.name, 'orven-receipt-m01-2025.png');
      keep('receipt-lastmonth-hidden.png', strictBase64(p.invoked('save_png')[0].args.b64));
      assert.deepEqual(p.pageErrors, []);
    } finally {
      await p.close();
    }
  });

  it('shows the failure text when the PDF cannot be saved', async () => {
    const p = await openMain(browser, { fixtures: fixtures({ save_pdf: () => { throw new Error('not a pdf'); } }) });
    try {
      await openReceiptSheet(p);
      await drawnNow(p);
      await p.page.click(`${sheet} .btn:text-is("บันทึก PDF")`);
      await p.until(async () => (await p.page.textContent(`${sheet} .msg`)) === 'ทำไม่สำเร็จ ลองใหม่อีกที', 'the failure text', 10000);
    } finally {
      await p.close();
    }
  });
});
