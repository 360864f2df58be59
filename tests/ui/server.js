// A small server for the page tests: serves ui/ on 127.0.0.1 under the program's content
// security policy, with the script hashes made the way the asset generator makes them.

import { createHash } from 'node:crypto';
import { readFile, readdir } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui');

export const POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
  + "img-src 'self' data: blob:; script-src 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.woff2': 'font/woff2',
};

const HOST_LINE = "export const DASHBOARD_HOST = 'orven.app';";

// The build writes its dashboard host into the card kit before the hashes are taken.
export function processScript(relPath, text, dashboardHost = 'orven.app') {
  const lf = text.replace(/\r\n?/g, '\n');
  if (relPath !== 'shared/share.js') return lf;
  return lf.replace(HOST_LINE, `export const DASHBOARD_HOST = '${dashboardHost}';`);
}

export const scriptHash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// The modules in the asset table's order, as the program lists their hashes.
const TABLE_ORDER = ['score', 'fire', 'history', 'categories', 'share', 'story', 'recap', 'wrapped', 'receipt', 'brand'];
const rank = (f) => {
  const i = TABLE_ORDER.indexOf(f.replace(/\.js$/, ''));
  return i < 0 ? TABLE_ORDER.length : i;
};

async function scriptPaths() {
  const shared = (await readdir(path.join(UI_DIR, 'shared'))).filter((f) => f.endsWith('.js'))
    .sort((a, b) => rank(a) - rank(b) || (a < b ? -1 : 1));
  return ['app.js', ...shared.map((f) => `shared/${f}`)];
}

// The full policy header: the configured policy, one hash per script module, no connections.
export async function buildCsp() {
  const hashes = [];
  for (const rel of await scriptPaths()) {
    hashes.push(scriptHash(processScript(rel, await readFile(path.join(UI_DIR, rel), 'utf8'))));
  }
  return `${POLICY} ${hashes.join(' ')}; connect-src 'none'`;
}

// Starts the server on a free port. `hold(relPath)` may return a promise that delays a file.
export async function startServer({ hold } = {}) {
  const csp = await buildCsp();
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let rel = decodeURIComponent(url.pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.resolve(UI_DIR, rel);
    if (!file.startsWith(UI_DIR + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    rel = path.relative(UI_DIR, file).split(path.sep).join('/');
    let body;
    try {
      body = await readFile(file);
    } catch {
      res.writeHead(404, { 'Content-Security-Policy': csp }).end();
      return;
    }
    if (hold) await hold(rel);
    const ext = path.extname(file);
    if (ext === '.js') body = Buffer.from(processScript(rel, body.toString('utf8')), 'utf8');
    res.writeHead(200, {
      'Content-Type': TYPES[ext] || 'application/octet-stream',
      'Content-Security-Policy': csp,
      'X-Content-Type-Options': 'nosniff',
      'Cache-Control': 'no-store',
    });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    csp,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
