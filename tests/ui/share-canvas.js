// A recording stand-in for a 2D canvas: it keeps the drawing state as a canvas does (save and
// restore included), records every call with the state it ran under, and measures text
// deterministically: each character is 0.5 × the font size wide, plus the letter spacing.

const STATE = ['font', 'fillStyle', 'strokeStyle', 'textAlign', 'textBaseline', 'letterSpacing', 'globalAlpha',
  'shadowColor', 'shadowBlur', 'shadowOffsetY', 'filter', 'lineWidth', 'lineCap'];

const initial = () => ({
  font: '10px sans-serif', fillStyle: '#000000', strokeStyle: '#000000', textAlign: 'start',
  textBaseline: 'alphabetic', letterSpacing: '0px', globalAlpha: 1, shadowColor: 'rgba(0, 0, 0, 0)',
  shadowBlur: 0, shadowOffsetY: 0, filter: 'none', lineWidth: 1, lineCap: 'butt', dash: [],
  // Transform as [a, b, c, d, e, f], the canvas's own form.
  m: [1, 0, 0, 1, 0, 0],
});

export const fontSize = (font) => Number(/(\d+(?:\.\d+)?)px/.exec(font)[1]);
export const fontWeight = (font) => Number(/^(\d+)/.exec(font)[1]);
export const fontFamily = (font) => /"([^"]+)"/.exec(font)[1];

export function textWidth(s, font, spacing = 0) {
  const n = Array.from(String(s)).length;
  return n * fontSize(font) * 0.5 + n * spacing;
}

class Gradient {
  constructor(kind, args) {
    this.kind = kind;
    this.args = args;
    this.stops = [];
  }
  addColorStop(at, color) {
    this.stops.push([at, color]);
  }
}

export class RecordingContext {
  constructor(canvas) {
    this.canvas = canvas;
    this.ops = [];
    this.stack = [];
    this.s = initial();
    this.path = [];
    for (const k of STATE) {
      Object.defineProperty(this, k, {
        get: () => this.s[k],
        set: (v) => { this.s[k] = v; },
        enumerable: true,
      });
    }
  }

  rec(op, args, extra = {}) {
    const s = { ...this.s, m: [...this.s.m], dash: [...this.s.dash] };
    this.ops.push({ op, args, state: s, ...extra });
  }

  save() { this.stack.push({ ...this.s, m: [...this.s.m], dash: [...this.s.dash] }); }
  restore() { if (this.stack.length) this.s = this.stack.pop(); }

  transform(a, b, c, d, e, f) {
    const [A, B, C, D, E, F] = this.s.m;
    this.s.m = [A * a + C * b, B * a + D * b, A * c + C * d, B * c + D * d, A * e + C * f + E, B * e + D * f + F];
  }
  translate(x, y) { this.transform(1, 0, 0, 1, x, y); }
  scale(x, y) { this.transform(x, 0, 0, y, 0, 0); }
  rotate(a) { this.transform(Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0); this.rec('rotate', [a]); }

  setLineDash(d) { this.s.dash = [...d]; }
  getLineDash() { return [...this.s.dash]; }

  measureText(t) {
    return { width: textWidth(t, this.s.font, parseFloat(this.s.letterSpacing) || 0) };
  }
  fillText(t, x, y) { this.rec('fillText', [String(t), x, y]); }

  fillRect(x, y, w, h) { this.rec('fillRect', [x, y, w, h]); }
  clearRect(x, y, w, h) { this.rec('clearRect', [x, y, w, h]); }
  drawImage(img, ...args) { this.rec('drawImage', args, { img }); }

  beginPath() { this.path = []; }
  closePath() { this.path.push(['closePath']); }
  moveTo(x, y) { this.path.push(['moveTo', x, y]); }
  lineTo(x, y) { this.path.push(['lineTo', x, y]); }
  bezierCurveTo(...a) { this.path.push(['bezierCurveTo', ...a]); }
  arc(...a) { this.path.push(['arc', ...a]); }
  roundRect(...a) { this.path.push(['roundRect', ...a]); }
  rect(...a) { this.path.push(['rect', ...a]); }
  fill(p, rule) {
    if (p instanceof Path2D) this.rec('fill', [rule], { path2d: p.d });
    else this.rec('fill', [p], { path: [...this.path] });
  }
  stroke() { this.rec('stroke', [], { path: [...this.path] }); }
  clip() { this.rec('clip', [], { path: [...this.path] }); }

  createLinearGradient(...a) { return new Gradient('linear', a); }
  createRadialGradient(...a) { return new Gradient('radial', a); }
}

export class FakeCanvas {
  constructor(doc = fakeDocument()) {
    this.width = 300;
    this.height = 150;
    this.ownerDocument = doc;
    this.ctx = null;
    doc.made.push(this);
  }
  getContext(kind) {
    if (kind !== '2d') return null;
    if (!this.ctx) this.ctx = new RecordingContext(this);
    return this.ctx;
  }
}

export function fakeDocument(fonts = null) {
  const doc = { made: [], fonts };
  doc.createElement = (tag) => {
    if (tag !== 'canvas') throw new Error(`no ${tag} here`);
    return new FakeCanvas(doc);
  };
  return doc;
}

// Path2D as the kit uses it: made from path data and handed to fill.
export class Path2D {
  constructor(d) { this.d = d; }
}
globalThis.Path2D = globalThis.Path2D || Path2D;

// The text runs drawn, with what the reader of a picture would see of them.
export function texts(ctx) {
  return ctx.ops.filter((o) => o.op === 'fillText').map((o) => ({
    text: o.args[0],
    x: o.args[1],
    y: o.args[2],
    font: o.state.font,
    size: fontSize(o.state.font),
    fill: o.state.fillStyle,
    align: o.state.textAlign,
    baseline: o.state.textBaseline,
    spacing: parseFloat(o.state.letterSpacing) || 0,
    alpha: o.state.globalAlpha,
    m: o.state.m,
  }));
}

export const textAt = (ctx, s) => texts(ctx).filter((t) => t.text === s);
export const oneText = (ctx, s) => {
  const found = textAt(ctx, s);
  if (found.length !== 1) throw new Error(`"${s}" drawn ${found.length} times; drawn: ${texts(ctx).map((t) => t.text).join(' | ')}`);
  return found[0];
};

// The arcs of stroked paths, as [cx, cy, r, start, end] with the line width used.
export function strokedArcs(ctx) {
  const out = [];
  for (const o of ctx.ops) {
    if (o.op !== 'stroke') continue;
    for (const p of o.path) if (p[0] === 'arc') out.push({ cx: p[1], cy: p[2], r: p[3], start: p[4], end: p[5], lw: o.state.lineWidth, color: o.state.strokeStyle });
  }
  return out;
}

// Filled rounded rectangles, as {x, y, w, h, r, fill}.
export function filledRects(ctx) {
  const out = [];
  for (const o of ctx.ops) {
    if (o.op !== 'fill' || !o.path) continue;
    for (const p of o.path) if (p[0] === 'roundRect') out.push({ x: p[1], y: p[2], w: p[3], h: p[4], r: p[5], fill: o.state.fillStyle });
  }
  return out;
}

export async function drawn(render, ...args) {
  const doc = fakeDocument();
  const c = new FakeCanvas(doc);
  await render(c, ...args);
  return c.getContext('2d');
}
