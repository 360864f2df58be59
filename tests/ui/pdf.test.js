// The receipt's PDF writer: the exact byte layout, then real files checked by qpdf and
// drawn by poppler.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { pdfFromJpeg } from '../../ui/shared/receipt.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const out = join(root, 'build', 'pictures', 'pdf');
const latin1 = (b) => Buffer.from(b).toString('latin1');

// A stand-in JPEG body: the writer must copy it untouched, line feeds and all.
const fakeJpeg = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 37 + 11) % 256);

describe('pdfFromJpeg byte layout', () => {
  const jpeg = fakeJpeg(1000);
  const pdf = pdfFromJpeg(jpeg, 1080, 1920);
  const s = latin1(pdf);

  it('puts the objects, the table and the end where the layout says', () => {
    assert.equal(pdf.length, 1679);
    const at = (n) => s.indexOf(`\n${n} 0 obj\n`) + 1;
    assert.deepEqual([1, 2, 3, 4, 5].map(at), [9, 58, 115, 245, 1415]);
    assert.equal(s.indexOf('\nxref\n') + 1, 1495);
    assert.ok(s.startsWith('%PDF-1.4\n1 0 obj\n'));
    assert.ok(s.endsWith('startxref\n1495\n%%EOF\n'));
  });

  it('has a table whose entries point at their objects and a startxref that points at it', () => {
    const x = Number(/startxref\n(\d+)\n/.exec(s)[1]);
    assert.equal(s.slice(x, x + 5), 'xref\n');
    const table = s.slice(x).split('\n');
    assert.deepEqual(table.slice(0, 3), ['xref', '0 6', '0000000000 65535 f ']);
    for (let n = 1; n <= 5; n++) {
      const entry = table[2 + n];
      assert.match(entry, /^\d{10} 00000 n $/);
      const off = Number(entry.slice(0, 10));
      assert.equal(s.slice(off, off + `${n} 0 obj\n`.length), `${n} 0 obj\n`, `object ${n}`);
    }
    assert.equal(s.slice(x).length, 20 * 6 + 'xref\n0 6\n'.length + 'trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n1495\n%%EOF\n'.length);
  });

  it('writes the page, the image header and the content of a 1080 × 1920 picture', () => {
    assert.ok(s.includes('/MediaBox [0 0 420 747]'));
    assert.ok(s.includes('<< /Length 30 >>\nstream\nq 420 0 0 747 0 0 cm /Im0 Do Q\nendstream\nendobj\n'));
    assert.ok(s.includes('<< /Type /XObject /Subtype /Image /Width 1080 /Height 1920 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length 1000 >>\nstream\n'));
    const start = s.indexOf('/Length 1000 >>\nstream\n') + '/Length 1000 >>\nstream\n'.length;
    assert.deepEqual(pdf.subarray(start, start + 1000), jpeg);
    assert.equal(s.slice(start + 1000, start + 1000 + 17), '\nendstream\nendobj');
  });

  it('uses line feeds only outside the image data and no high-bit bytes', () => {
    const start = s.indexOf('stream\n') + 7;
    const text = s.slice(0, start) + s.slice(start + 1000);
    assert.ok(!text.includes('\r'));
    assert.ok(/^[\x00-\x7F]*$/.test(text));
  });

  it('sizes the page from the picture: a square gives 420 × 420, digits of n move object 5', () => {
    const sq = latin1(pdfFromJpeg(fakeJpeg(12345), 1000, 1000));
    assert.ok(sq.includes('/MediaBox [0 0 420 420]'));
    assert.ok(sq.includes('q 420 0 0 420 0 0 cm /Im0 Do Q'));
    const big = latin1(pdfFromJpeg(fakeJpeg(12345), 1080, 1920));
    assert.equal(big.indexOf('\n5 0 obj\n') + 1, 245 + 166 + 5 + 12345);
  });
});

describe('PDF files a reader opens', () => {
  mkdirSync(out, { recursive: true });

  it('passes qpdf --check and draws the picture on one page', () => {
    const jpg = join(out, 'two-tone.jpg');
    // Top half green, bottom half orange, like a receipt's two ends.
    execFileSync('convert', ['-size', '1080x960', 'xc:#3FB37F', '-size', '1080x960', 'xc:#D9824A', '-append', '-quality', '92', jpg]);
    const pdfPath = join(out, 'two-tone.pdf');
    writeFileSync(pdfPath, pdfFromJpeg(new Uint8Array(readFileSync(jpg)), 1080, 1920));

    const check = execFileSync('qpdf', ['--check', pdfPath], { encoding: 'utf8' });
    assert.match(check, /No syntax or stream encoding errors found/);
    const info = execFileSync('pdfinfo', [pdfPath], { encoding: 'utf8' });
    assert.match(info, /Pages:\s+1\n/);
    assert.match(info, /Page size:\s+420 x 747 pts/);
    assert.match(info, /PDF version:\s+1\.4/);

    execFileSync('pdftoppm', ['-png', '-r', '72', '-singlefile', pdfPath, join(out, 'two-tone')]);
    const png = join(out, 'two-tone.png');
    assert.equal(execFileSync('identify', ['-format', '%wx%h', png], { encoding: 'utf8' }), '420x747');
    const pixel = (x, y) => execFileSync('convert', [png, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
    const rgb = (t) => /\((\d+),(\d+),(\d+)/.exec(t).slice(1).map(Number);
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 6);
    assert.ok(near(rgb(pixel(210, 100)), [0x3f, 0xb3, 0x7f]), pixel(210, 100));
    assert.ok(near(rgb(pixel(210, 650)), [0xd9, 0x82, 0x4a]), pixel(210, 650));
  });
});
