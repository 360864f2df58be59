// Helpers for the picture tests in the browser: draw a picture with one of the page's
// modules inside the real page, keep it as a PNG under build/, and read PNG headers.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { SHOTS } from './harness.js';

export const PICTURES = path.join(SHOTS, 'pictures');

// Width and height from a PNG's header, after checking its signature.
export function pngSize(buf) {
  assert.deepEqual([...buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal(buf.subarray(12, 16).toString('latin1'), 'IHDR');
  return [buf.readUInt32BE(16), buf.readUInt32BE(20)];
}

// Standard base64 as the export commands accept it: whole groups, padding, nothing else.
export function strictBase64(s) {
  assert.match(s, /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/);
  return Buffer.from(s, 'base64');
}

export function keep(name, buf) {
  mkdirSync(PICTURES, { recursive: true });
  const file = path.join(PICTURES, name);
  writeFileSync(file, buf);
  return file;
}

// Runs `fn` of the module at `mod` (a path under ui/) with a fresh canvas and the given
// arguments; the string "photo" among them stands for a portrait test photo drawn in the page.
export async function draw(page, mod, fn, args) {
  const b64 = await page.evaluate(async ([m, f, a]) => {
    const photo = document.createElement('canvas');
    photo.width = 600;
    photo.height = 900;
    const g = photo.getContext('2d');
    const grad = g.createLinearGradient(0, 0, 600, 900);
    grad.addColorStop(0, '#F49B83');
    grad.addColorStop(1, '#2E4A7A');
    g.fillStyle = grad;
    g.fillRect(0, 0, 600, 900);
    g.fillStyle = '#FFF6D2';
    g.beginPath();
    g.arc(300, 330, 120, 0, Math.PI * 2);
    g.fill();
    const fix = (v) => {
      if (v === 'photo') return photo;
      if (v && typeof v === 'object' && !Array.isArray(v)) return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, fix(x)]));
      return v;
    };
    const mod = await import(m);
    const c = document.createElement('canvas');
    await mod[f](c, ...a.map(fix));
    return c.toDataURL('image/png').split(',')[1];
  }, [mod, fn, args]);
  return Buffer.from(b64, 'base64');
}

// From now on, every text the page draws on a canvas is recorded with where that canvas is:
// its id, "sheet" inside a story sheet, "" off screen. `drawnTexts` reads them for one place.
export async function recordTexts(page) {
  await page.evaluate(() => {
    window.__orvenTexts = [];
    const proto = CanvasRenderingContext2D.prototype;
    const fillText = proto.fillText;
    proto.fillText = function record(t, ...rest) {
      const c = this.canvas;
      const where = c.id || (c.closest('[role="dialog"]') ? 'sheet' : '');
      window.__orvenTexts.push({ text: String(t), where });
      return fillText.call(this, t, ...rest);
    };
  });
}

export const drawnTexts = (page, where) => page.evaluate((w) => window.__orvenTexts.filter((t) => t.where === w).map((t) => t.text), where);
export const forgetTexts = (page) => page.evaluate(() => { window.__orvenTexts = []; });

// The share of pixels that are fully transparent in a PNG given as base64, decoded in the page.
export async function transparentShare(page, b64) {
  return page.evaluate(async (s) => {
    const bytes = Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const c = document.createElement('canvas');
    c.width = bitmap.width;
    c.height = bitmap.height;
    const g = c.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const { data } = g.getImageData(0, 0, c.width, c.height);
    let clear = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] === 0) clear++;
    return clear / (data.length / 4);
  }, b64);
}
