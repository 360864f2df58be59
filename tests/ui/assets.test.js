// The page's file set, its one module script, the inline wordmarks and the served policy.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { WORDMARK, WORDMARK_BOX } from '../../ui/shared/brand.js';
import { UI_DIR, buildCsp } from './server.js';

const ASSETS = [
  'index.html', 'app.css', 'app.js',
  ...['score', 'fire', 'history', 'categories', 'share', 'story', 'recap', 'wrapped', 'receipt', 'brand'].map((m) => `shared/${m}.js`),
  ...['Display-Light', 'Display-Regular', 'Display-SemiBold', 'Display-Bold', '-Light', '-Regular', '-Medium', '-SemiBold']
    .map((f) => `fonts/orven-sans/OrvenSans${f}.woff2`),
  'fonts/inter-latin-400-normal.woff2', 'fonts/inter-latin-500-normal.woff2', 'fonts/inter-latin-600-normal.woff2',
  'fonts/figtree-latin-300-normal.woff2', 'fonts/figtree-latin-400-normal.woff2', 'fonts/figtree-latin-600-normal.woff2',
  'fonts/anuphan-thai-300-normal.woff2', 'fonts/anuphan-thai-400-normal.woff2', 'fonts/anuphan-thai-600-normal.woff2',
];

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    return statSync(file).isDirectory() ? walk(file) : [path.relative(UI_DIR, file).split(path.sep).join('/')];
  });
}

const html = readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');

test('ui/ holds exactly the 30 files of the asset table', () => {
  assert.equal(ASSETS.length, 30);
  assert.deepEqual(walk(UI_DIR).sort(), [...ASSETS].sort());
});

test('the fonts are WOFF2 files', () => {
  for (const file of ASSETS.filter((f) => f.endsWith('.woff2'))) {
    assert.equal(readFileSync(path.join(UI_DIR, file)).subarray(0, 4).toString('latin1'), 'wOF2', file);
  }
});

test('the page has no inline script and ends with the module app.js', () => {
  const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
  assert.equal(scripts.length, 1);
  assert.match(scripts[0][1], /^ type="module" src="app.js"$/);
  assert.equal(scripts[0][2], '');
  assert.doesNotMatch(html, /\son[a-z]+=/i, 'no inline event handler');
  assert.match(html, /<script type="module" src="app.js"><\/script>\s*<\/body>\s*<\/html>\s*$/);
});

test('both inline wordmarks are the outlines of brand.js', () => {
  const marks = [...html.matchAll(/<svg class="wm"([^>]*)>([\s\S]*?)<\/svg>/g)];
  assert.equal(marks.length, 2, 'title bar and splash');
  for (const [, attrs, body] of marks) {
    assert.match(attrs, new RegExp(`viewBox="0 0 ${WORDMARK_BOX.w} ${WORDMARK_BOX.h}"`));
    assert.match(attrs, /role="img"/);
    assert.match(attrs, /aria-label="ORVEN"/);
    assert.match(attrs, /fill="currentColor"/);
    const paths = [...body.matchAll(/<path fill-rule="(\w+)" d="([^"]+)"\/>/g)].map((m) => ({ rule: m[1], d: m[2] }));
    assert.deepEqual(paths, WORDMARK.map(({ rule, d }) => ({ rule, d })));
  }
  assert.equal(WORDMARK.length, 5);
});

test('the policy admits only the page itself and its hashed modules', async () => {
  const csp = await buildCsp();
  assert.match(csp, /^default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; connect-src 'none'$/);
  const modules = 1 + readdirSync(path.join(UI_DIR, 'shared')).filter((f) => f.endsWith('.js')).length;
  assert.equal(csp.match(/'sha256-/g).length, modules);
});

// The program's asset generator writes the policy it serves; the page tests must use the same.
const generated = path.resolve(UI_DIR, '../build/page/csp.txt');
test('the served policy equals the one the program builds', { skip: !existsSync(generated) && 'no generated page in build/' }, async () => {
  assert.equal(await buildCsp(), readFileSync(generated, 'utf8').trim());
});
