// The day test's user's own default browser and file manager, which the program opens
// through the desktop's handlers. Each notes what it was given as one JSON line in its log;
// the browser also visits the address as a top-level navigation, following redirects as a
// browser does, and notes where it ended and the page it was shown.
//
// usage: node user-apps.js <log> <address>
import { appendFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';

// One navigation step: the answer's status, its Location and its body.
function get(address) {
  return new Promise((resolve, reject) => {
    const client = address.startsWith('https:') ? https : http;
    const request = client.get(address, {
      headers: { Accept: 'text/html', 'Sec-Fetch-Mode': 'navigate', 'Sec-Fetch-Dest': 'document' },
      timeout: 30000,
    }, (answer) => {
      let body = '';
      answer.setEncoding('utf8');
      answer.on('data', (chunk) => { body += chunk; });
      answer.on('end', () => resolve({ status: answer.statusCode, location: answer.headers.location, body }));
    });
    request.on('timeout', () => request.destroy(new Error('timed out')));
    request.on('error', reject);
  });
}

const [log, address] = process.argv.slice(2);
const seen = { address };
if (/^https?:/.test(address)) {
  try {
    let at = address;
    for (let hops = 0; hops < 10; hops++) {
      const answer = await get(at);
      Object.assign(seen, { ended: at, status: answer.status, page: answer.body });
      if (answer.status < 300 || answer.status > 399 || !answer.location) break;
      at = new URL(answer.location, at).href;
    }
  } catch (e) {
    seen.error = String(e);
  }
}
appendFileSync(log, `${JSON.stringify(seen)}\n`);
