// What the day test reads of the headless desktop and how it acts on it: a private user,
// child processes, the program's window found with xdotool, screenshots as pixels, and the
// tray item as the SNI host sees it on the session bus.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until `check` gives something truthy, and gives it; fails naming `what`, also
// when a look itself fails (a tool that gave no answer, say).
export async function until(check, what, ms = 20000, every = 100) {
  const end = Date.now() + ms;
  for (;;) {
    let v;
    try {
      v = await check();
    } catch (e) {
      e.message = `while waiting for ${what}: ${e.message}`;
      throw e;
    }
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(every);
  }
}

// Every tool gets a time limit: `import` on a window that went away, or a bus call to a
// process that stopped, would otherwise never return and hide the cause behind ctest's.
export const TOOL_LIMIT_MS = 15000;

// A tool's output as bytes, or null when it fails; an error naming the tool when it gives
// no answer within the limit. Tools print Thai in the locale's character set, so they run
// in a UTF-8 one.
export function runTool(command, args, { input, limitMs = TOOL_LIMIT_MS } = {}) {
  try {
    return execFileSync(command, args.map(String), {
      env: { ...process.env, LC_ALL: 'C.UTF-8' },
      input,
      maxBuffer: 1 << 26,
      stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'ignore'],
      timeout: limitMs,
      killSignal: 'SIGKILL',
    });
  } catch (e) {
    if (e.code === 'ETIMEDOUT') throw new Error(`${[command, ...args].join(' ')} gave no answer within ${limitMs} ms`);
    return null;
  }
}

// A tool's output as text, or '' when it fails: a window or bus name may be gone between
// two looks.
export function tool(command, args, options) {
  const out = runTool(command, args, options);
  return out === null ? '' : out.toString('utf8');
}

// A user of their own: HOME, the XDG folders and a 0700 runtime folder in a temp folder.
export function makeUser() {
  const home = mkdtempSync(path.join(tmpdir(), 'orven-day-'));
  mkdirSync(path.join(home, 'run'), { mode: 0o700 });
  const config = path.join(home, '.config');
  const data = path.join(home, '.local/share');
  return {
    home,
    config,
    data,
    folder: path.join(config, 'app.orven.desktop'),
    store: path.join(config, 'app.orven.desktop/orven.json'),
    env: {
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: data,
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: path.join(home, 'run'),
      TZ: 'Asia/Bangkok',
    },
  };
}

export function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

export function writeFile(file, text, mode = 0o644) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text, { mode });
}

// A child process with the user's environment. With `lines`, each line of its standard
// output that is a JSON object is kept, in order; `quiet` drops its standard error.
export class Child {
  constructor(binary, args, env, { lines = false, quiet = false } = {}) {
    this.lines = [];
    this.child = spawn(binary, args, {
      env: { ...process.env, ...env },
      stdio: ['ignore', lines ? 'pipe' : 'ignore', quiet ? 'ignore' : 'inherit'],
    });
    this.status = new Promise((resolve) => {
      this.child.once('exit', (code, signal) => resolve({ code, signal }));
    });
    if (lines) {
      createInterface({ input: this.child.stdout }).on('line', (line) => {
        try {
          const v = JSON.parse(line);
          if (v && typeof v === 'object') this.lines.push(v);
        } catch {
          // not a report
        }
      });
    }
  }

  get pid() {
    return this.child.pid;
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  // The exit code (or 128 + the signal) once it ended within the time; null otherwise.
  async exit(ms = 10000) {
    const ended = await Promise.race([this.status, sleep(ms).then(() => null)]);
    if (!ended) return null;
    return ended.code !== null ? ended.code : 128 + (signalNumber[ended.signal] ?? 0);
  }

  kill(signal = 'SIGKILL') {
    if (this.running) this.child.kill(signal);
  }
}

const signalNumber = { SIGHUP: 1, SIGINT: 2, SIGKILL: 9, SIGTERM: 15 };

export function childrenOf(pid) {
  return tool('pgrep', ['-P', pid]).split('\n').filter(Boolean).map(Number);
}

function geometry(id) {
  const v = Object.fromEntries(tool('xdotool', ['getwindowgeometry', '--shell', id]).trim().split('\n').map((l) => l.split('=')));
  return { id, x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
}

// The program's visible main window: it belongs to the page host, a child of the program
// (a hidden 10 × 10 group leader carries the name too).
export function mainWindow(pid) {
  for (const owner of [...childrenOf(pid), pid]) {
    const ids = tool('xdotool', ['search', '--onlyvisible', '--pid', owner, '--name', '^ORVEN$']).split('\n').filter(Boolean);
    for (const id of ids) {
      const g = geometry(id);
      if (g.width > 100 && g.height > 100) return g;
    }
  }
  return null;
}

// Whether the program or its page host has its main window, shown or not. xdotool matches
// names ignoring case, and the toolkit's hidden leader window is "orven".
export function anyWindow(pid) {
  return [...childrenOf(pid), pid].some((owner) => tool('xdotool', ['search', '--pid', owner, '--name', '^ORVEN$'])
    .split('\n').filter(Boolean).some((id) => tool('xprop', ['-id', id, '_NET_WM_NAME']).includes('= "ORVEN"')));
}

// The window of `pid` that the window manager has made the active one.
export function activate(pid) {
  for (const id of tool('xdotool', ['search', '--onlyvisible', '--pid', pid]).split('\n').filter(Boolean)) {
    tool('xdotool', ['windowactivate', '--sync', id]);
  }
  const active = tool('xdotool', ['getactivewindow']).trim();
  return active !== '' && tool('xdotool', ['getwindowpid', active]).trim() === String(pid);
}

// A press of the left button at a point of the window, as the user makes it.
export function press(win, [x, y]) {
  tool('xdotool', ['mousemove', '--window', win.id, Math.round(x), Math.round(y), 'click', '1']);
}

// Wheel clicks at the middle of the window: down for a positive count, up for a negative.
export function wheel(win, clicks) {
  tool('xdotool', ['mousemove', '--window', win.id, Math.round(win.width / 2), Math.round(win.height / 2),
    'click', '--repeat', Math.abs(clicks), '--delay', 30, clicks > 0 ? '5' : '4']);
}

// One screenshot of the window as 8-bit RGB (or other pixels of that size).
export class Shot {
  constructor(win, rgb) {
    this.w = win.width;
    this.h = win.height;
    this.rgb = rgb || runTool('import', ['-window', win.id, '-depth', '8', 'rgb:-']) || Buffer.alloc(0);
  }

  get valid() {
    return this.w > 0 && this.h > 0 && this.rgb.length === this.w * this.h * 3;
  }

  at(x, y) {
    const i = (y * this.w + x) * 3;
    return [this.rgb[i], this.rgb[i + 1], this.rgb[i + 2]];
  }

  // How many pixels of a box (page coordinates, as the oracle measures) pass a test.
  count(box, test) {
    if (!this.valid || !box) return 0;
    let n = 0;
    const x1 = Math.min(this.w, Math.round(box.x + box.width));
    const y1 = Math.min(this.h, Math.round(box.y + box.height));
    for (let y = Math.max(0, Math.round(box.y)); y < y1; y++) {
      for (let x = Math.max(0, Math.round(box.x)); x < x1; x++) n += test(...this.at(x, y)) ? 1 : 0;
    }
    return n;
  }

  // The share of a box's pixels that pass a test.
  share(box, test) {
    const area = Math.max(1, Math.round(box.width) * Math.round(box.height));
    return this.count(box, test) / area;
  }

  // Kept as PNG to be looked at.
  keep(file) {
    if (!this.valid) return;
    mkdirSync(path.dirname(file), { recursive: true });
    runTool('convert', ['-size', `${this.w}x${this.h}`, '-depth', '8', 'rgb:-', file], { input: this.rgb });
  }
}

// The window stops changing (animations, smooth scrolling), or `ms` passed; the last
// screenshot.
export async function settled(win, ms = 4000) {
  let last = new Shot(win);
  const end = Date.now() + ms;
  while (Date.now() < end) {
    await sleep(250);
    const next = new Shot(win);
    if (next.valid && last.valid && next.rgb.equals(last.rgb)) return next;
    last = next;
  }
  return last;
}

// A picture file, a PNG or the page of a PDF as poppler draws it, as 8-bit RGB of the given
// size; transparency lies over black, so a transparent picture is as blank as a black one.
// A picture of another size is not valid.
export function picture(file, width, height) {
  let png = file;
  if (file.endsWith('.pdf')) {
    png = `${file}.page.png`;
    runTool('pdftoppm', ['-png', '-singlefile', '-scale-to-x', width, '-scale-to-y', height, file, png.slice(0, -4)]);
  }
  return new Shot({ width, height }, runTool('convert', [png, '-background', 'black', '-alpha', 'remove', '-depth', '8', 'rgb:-']));
}

// How far two pictures of one size agree, block by block (mean colours within
// `tolerance`): the share of all blocks, and of the blocks where `a` shows a colour of its
// own rather than a grey, and how many of those there are.
export function blocksAlike(a, b, { block = 24, tolerance = 24 } = {}) {
  const mean = (s, bx, by) => {
    const m = [0, 0, 0];
    for (let y = by; y < by + block; y++) {
      for (let x = bx; x < bx + block; x++) s.at(x, y).forEach((v, c) => { m[c] += v; });
    }
    return m.map((v) => v / (block * block));
  };
  let all = 0;
  let alike = 0;
  let coloured = 0;
  let colouredAlike = 0;
  if (!a.valid || !b.valid || a.w !== b.w || a.h !== b.h) return { all: 0, coloured: 0 };
  for (let by = 0; by + block <= a.h; by += block) {
    for (let bx = 0; bx + block <= a.w; bx += block) {
      const ma = mean(a, bx, by);
      const mb = mean(b, bx, by);
      const same = ma.every((v, c) => Math.abs(v - mb[c]) <= tolerance);
      all++;
      alike += same ? 1 : 0;
      if (Math.max(...ma) - Math.min(...ma) > 40) {
        coloured++;
        colouredAlike += same ? 1 : 0;
      }
    }
  }
  return { all: alike / all, coloured: coloured ? colouredAlike / coloured : 0, colouredBlocks: coloured };
}

// How alike a box of `seen` is to the same box of `truth`, from -1 to 1: the best correlation
// of their brightness there, `seen` shifted up to `slack` pixels each way. Two engines that
// draw the same button there come to about 0.8 or more, for all they differ in (a pixel or
// two of placement, Thai text a little wider, another page behind a translucent one); other
// things there, or the same button five pixels away, stay under 0.4. -1 when the box lies
// mostly outside the pictures or they differ in size.
export function likeness(seen, truth, box, slack = 4) {
  if (!seen.valid || !truth.valid || seen.w !== truth.w || seen.h !== truth.h) return -1;
  const x0 = Math.max(slack, Math.round(box.x));
  const y0 = Math.max(slack, Math.round(box.y));
  const x1 = Math.min(truth.w - slack, Math.round(box.x + box.width));
  const y1 = Math.min(truth.h - slack, Math.round(box.y + box.height));
  const n = (x1 - x0) * (y1 - y0);
  if (x1 <= x0 || y1 <= y0 || n < (box.width * box.height) / 2) return -1;
  const light = (s, x, y) => {
    const i = (y * s.w + x) * 3;
    return 0.299 * s.rgb[i] + 0.587 * s.rgb[i + 1] + 0.114 * s.rgb[i + 2];
  };
  const t = new Float64Array(n);
  let k = 0;
  let mean = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) mean += (t[k++] = light(truth, x, y)) / n;
  let tt = 0;
  for (k = 0; k < n; k++) tt += (t[k] -= mean) ** 2;
  if (tt === 0) return 0;
  let best = -1;
  for (let dy = -slack; dy <= slack; dy++) {
    for (let dx = -slack; dx <= slack; dx++) {
      let s = 0;
      let ss = 0;
      let st = 0;
      k = 0;
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          const v = light(seen, x + dx, y + dy);
          s += v;
          ss += v * v;
          st += v * t[k++];
        }
      }
      const vv = ss - (s * s) / n;
      if (vv > 0) best = Math.max(best, st / Math.sqrt(vv * tt));
    }
  }
  return best;
}

// How far apart the ink of two pictures on light paper is inside a box: the darkness of
// cells of 6 × 6 pixels, their differences summed over the darker one's. About a quarter
// for the same text drawn by two engines (edges, JPEG noise), near a half for other text.
export function inkDistance(a, b, box) {
  let apart = 0;
  let ink = 0;
  eachCell([a, b], box, ([u, v]) => {
    apart += Math.abs(u - v);
    ink += Math.max(u, v);
  });
  return ink ? apart / ink : 1;
}

// Where two drawings, `truth` and `other`, differ inside a box, how much nearer `seen` is
// to `truth`: 1 where it is `truth` there, -1 where it is `other`, about 0 where it is
// neither; null when the drawings do not differ there. Darkness on light paper, summed in
// cells, each cell weighed by how much the drawings differ in it, so that
// what two engines draw alike (edges, JPEG noise) weighs little against what differs.
export function nearer(seen, truth, other, box) {
  let toward = 0;
  let apart = 0;
  eachCell([seen, truth, other], box, ([s, t, o]) => {
    const weight = Math.abs(t - o);
    toward += weight * (Math.abs(s - o) - Math.abs(s - t));
    apart += weight * weight;
  });
  return apart ? toward / apart : null;
}

// Calls `f` with the darkness of each picture in each cell of 6 × 6 pixels of a box.
function eachCell(pictures, box, f) {
  const cell = 6;
  const dark = (s, x, y) => {
    const [r, g, b] = s.at(x, y);
    return Math.max(0, 720 - r - g - b);
  };
  for (let y = Math.round(box.y); y < box.y + box.height; y += cell) {
    for (let x = Math.round(box.x); x < box.x + box.width; x += cell) {
      const sums = pictures.map(() => 0);
      for (let j = 0; j < cell; j++) {
        for (let i = 0; i < cell; i++) pictures.forEach((p, k) => { sums[k] += dark(p, x + i, y + j); });
      }
      f(sums);
    }
  }
}

// Colour tests, for pixels of the page's own colours (with room for blending and hover).
export const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
export const near = (colour, tolerance = 24) => {
  const [cr, cg, cb] = typeof colour === 'string' ? hex(colour) : colour;
  return (r, g, b) => Math.abs(r - cr) <= tolerance && Math.abs(g - cg) <= tolerance && Math.abs(b - cb) <= tolerance;
};
// Far from the page's ground #0E1013: something is drawn there.
export const drawn = (r, g, b) => Math.abs(r - 14) + Math.abs(g - 16) + Math.abs(b - 19) > 60;
export const white = (r, g, b) => r > 225 && g > 225 && b > 225;

// The program's StatusNotifierItem on the session bus.
const item = (pid) => `org.kde.StatusNotifierItem-${pid}-1`;

export function trayRegistered(pid) {
  return tool('gdbus', ['call', '--session', '--dest', 'org.kde.StatusNotifierWatcher', '--object-path', '/StatusNotifierWatcher',
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems']).includes(item(pid));
}

// The title of the item's ToolTip, as the host shows it; null while it cannot be read.
export function tooltip(pid) {
  const text = tool('gdbus', ['call', '--session', '--dest', item(pid), '--object-path', '/StatusNotifierItem',
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'ToolTip']);
  const m = /\(<\('[^']*', @a\(iiay\) \[\], '([^']*)'/.exec(text);
  return m ? m[1] : null;
}

// Chooses a tray menu entry by its text, as the host does when the user clicks it.
export function chooseMenuEntry(pid, label) {
  const layout = tool('gdbus', ['call', '--session', '--dest', item(pid), '--object-path', '/MenuBar',
    '--method', 'com.canonical.dbusmenu.GetLayout', '0', '--', '-1', '[]']);
  const m = new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`).exec(layout);
  if (!m) return false;
  tool('gdbus', ['call', '--session', '--dest', item(pid), '--object-path', '/MenuBar',
    '--method', 'com.canonical.dbusmenu.Event', m[1], '"clicked"', '<0>', '0']);
  return true;
}
