// The story viewer: a modal sheet that previews 9:16 pages, flips through them, switches the
// story's options and saves the pages through the caller's save callback. Weekly Wrapped
// builds its own sheet from the same pieces (sheet, sheetCss).

export const FAILED = 'ทำไม่สำเร็จ ลองใหม่อีกที';
const SAVE_GAP_MS = 250;

const EASE = 'cubic-bezier(.16,1,.3,1)';

// The sheet's style; `v` carries the few values in which the Weekly Wrapped sheet differs.
export function sheetCss(c, v = {}) {
  const backdrop = v.backdrop || 'rgba(6,7,9,.72)';
  const btn = v.button || 'font:600 14px "Orven Text",system-ui,sans-serif';
  const thLab = v.thaiLabels === false ? '' : `.${c} .lab.th{font-size:13px;letter-spacing:0}`;
  return `
.${c}{position:fixed;inset:0;z-index:210;display:flex;align-items:center;justify-content:center;padding:24px;box-sizing:border-box;background:${backdrop};-webkit-backdrop-filter:blur(18px) saturate(140%);backdrop-filter:blur(18px) saturate(140%);font-family:"Orven Text",system-ui,sans-serif;color:#F2F4F7;opacity:0;transition:opacity .45s ${EASE}}
.${c}.on{opacity:1}
.${c} .box{display:grid;grid-template-columns:auto minmax(0,340px);gap:36px;align-items:center;transform:translateY(28px) scale(.97);transition:transform .6s ${EASE}}
.${c}.on .box{transform:none}
.${c} .prev{position:relative;height:min(80vh,780px);aspect-ratio:9/16;border-radius:28px;overflow:hidden;cursor:pointer;box-shadow:0 0 0 1px rgba(255,255,255,.12),0 40px 120px rgba(0,0,0,.6)}
.${c} .prev canvas{display:block;width:100%;height:100%;transition:opacity .2s}
.${c} .prev canvas.swap{opacity:.25}
.${c} .bars{position:absolute;top:10px;left:12px;right:12px;display:flex;gap:4px}
.${c} .bars i{flex:1;height:3px;border-radius:2px;background:rgba(255,255,255,.28)}
.${c} .bars i.lit{background:#fff}
.${c} .side{display:flex;flex-direction:column;gap:22px;min-width:0}
.${c} .title{font-family:"Orven Display",system-ui,sans-serif;font-weight:300;font-size:40px;letter-spacing:-.04em;line-height:1.1;margin:0}
.${c} .lab{display:block;font-size:11px;font-weight:700;letter-spacing:.16em;color:#8A9199;margin-bottom:10px;text-transform:uppercase}
${thLab}
.${c} .chips{display:flex;flex-wrap:wrap;gap:8px}
.${c} .chip{border:0;cursor:pointer;font:500 13px "Orven Text",system-ui,sans-serif;color:#C4C9CF;background:rgba(255,255,255,.06);box-shadow:inset 0 0 0 1px rgba(255,255,255,.12);padding:11px 15px;border-radius:999px;transition:background .3s,color .3s,transform .2s}
.${c} .chip:hover{background:rgba(255,255,255,.11)}
.${c} .chip:active{transform:scale(.96)}
.${c} .chip.sel{color:#0E1013;background:#F2F4F7;box-shadow:none}
.${c} .acts{display:flex;flex-wrap:wrap;gap:10px}
.${c} .btn{border:0;cursor:pointer;${btn};padding:16px 22px;border-radius:999px;transition:transform .2s}
.${c} .btn:active{transform:scale(.96)}
.${c} .btn.solid{color:#0E1013;background:#F2F4F7}
.${c} .btn.line{color:#F2F4F7;background:transparent;box-shadow:inset 0 0 0 1px rgba(255,255,255,.22)}
.${c} .x{position:absolute;top:18px;right:18px;width:44px;height:44px;border-radius:50%;border:0;cursor:pointer;background:rgba(255,255,255,.08);color:#F2F4F7;font-size:20px;line-height:44px;padding:0}
.${c} .msg{font-size:13px;color:#3FB37F;min-height:18px}
.${c} .tiny{font-size:12px;color:#8A9199;line-height:1.5;margin:0}
@media (max-width:760px){
.${c}{align-items:flex-start;overflow-y:auto}
.${c} .box{grid-template-columns:1fr;justify-items:center;gap:22px}
.${c} .prev{height:min(60vh,560px)}
.${c} .side{width:min(100%,380px)}
}
@media (prefers-reduced-motion:reduce){
.${c},.${c} .box,.${c} .prev canvas,.${c} .chip,.${c} .btn{transition:none}
}`;
}

export function blobOf(canvas, type = 'image/png', quality) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(`cannot encode ${type}`))), type, quality);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function el(doc, tag, cls, txt) {
  const e = doc.createElement(tag);
  if (cls) e.className = cls;
  if (txt != null) e.textContent = txt;
  return e;
}

const THAI = /[\u0E00-\u0E7F]/;
export const labClass = (s) => (THAI.test(s) ? 'lab th' : 'lab');

// Builds and opens a sheet. `o` describes it completely:
//   cls, cssId, css            root class, style element id and text
//   name, canvasName, lab      dialog name, preview name, heading label
//   title [a, b], n, pages     page count and page names
//   pageLab, bars              label over the page chips; progress bars over the preview
//   groups, st                 option groups {key, lab, options: [[value, label]]}, start values
//   render(canvas, i, state)   draws page i
//   fileName(i, state), save(canvas, name), extra [{label, run(state, canvas)}]
//   allLabel, allMessage(last) save-all button text and its message from the last save's
//   msgMs, tiny, labFor(s)     message lifetime, note, label class of a text
export function sheet(o) {
  const doc = document;
  if (!doc.getElementById(o.cssId)) {
    const s = el(doc, 'style');
    s.id = o.cssId;
    s.textContent = o.css;
    doc.head.appendChild(s);
  }
  const state = { page: 0, ...(o.st || {}) };
  const n = o.n;
  const labFor = o.labFor || labClass;

  const root = el(doc, 'div', o.cls);
  root.setAttribute('role', 'dialog');
  root.setAttribute('aria-modal', 'true');
  root.setAttribute('aria-label', o.name);
  const x = el(doc, 'button', 'x', '×');
  x.type = 'button';
  x.setAttribute('aria-label', 'ปิด');
  const box = el(doc, 'div', 'box');
  const prev = el(doc, 'div', 'prev');
  if (n > 1) prev.title = 'แตะเพื่อดูหน้าถัดไป';
  const canvas = el(doc, 'canvas');
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', o.canvasName);
  prev.appendChild(canvas);
  const bars = el(doc, 'div', 'bars');
  if (o.bars && n > 1) prev.appendChild(bars);

  const side = el(doc, 'div', 'side');
  const head = el(doc, 'div');
  head.appendChild(el(doc, 'span', labFor(o.lab), o.lab));
  const h = el(doc, 'h2', 'title');
  h.append(o.title[0], el(doc, 'br'), o.title[1]);
  head.appendChild(h);
  side.appendChild(head);

  const pageChips = el(doc, 'div', 'chips');
  if (n > 1) {
    const g = el(doc, 'div');
    g.append(el(doc, 'span', labFor(o.pageLab), o.pageLab), pageChips);
    side.appendChild(g);
  }
  const groupRows = (o.groups || []).map((grp) => {
    const g = el(doc, 'div');
    const row = el(doc, 'div', 'chips');
    g.append(el(doc, 'span', labFor(grp.lab), grp.lab), row);
    side.appendChild(g);
    return { grp, row };
  });

  const acts = el(doc, 'div', 'acts');
  const all = el(doc, 'button', 'btn solid', o.allLabel);
  all.type = 'button';
  acts.appendChild(all);
  let one = null;
  if (n > 1) {
    one = el(doc, 'button', 'btn line', 'บันทึกหน้านี้');
    one.type = 'button';
    acts.appendChild(one);
  }
  const extras = (o.extra || []).map((ex) => {
    const b = el(doc, 'button', 'btn line', ex.label);
    b.type = 'button';
    acts.appendChild(b);
    return { ex, b };
  });
  side.appendChild(acts);
  const msg = el(doc, 'div', 'msg');
  msg.setAttribute('role', 'status');
  msg.setAttribute('aria-live', 'polite');
  side.appendChild(msg);
  if (o.tiny) side.appendChild(el(doc, 'p', 'tiny', o.tiny));

  box.append(prev, side);
  root.append(x, box);

  let msgTimer = 0;
  const say = (t) => {
    msg.textContent = t;
    clearTimeout(msgTimer);
    msgTimer = setTimeout(() => {
      msg.textContent = '';
    }, o.msgMs);
  };

  const chip = (label, sel, act) => {
    const c = el(doc, 'button', sel ? 'chip sel' : 'chip', label);
    c.type = 'button';
    c.addEventListener('click', act);
    return c;
  };

  async function redraw() {
    canvas.classList.add('swap');
    try {
      await o.render(canvas, state.page, state);
    } finally {
      canvas.classList.remove('swap');
    }
    if (o.bars && n > 1) {
      bars.replaceChildren(...o.pages.map((_, i) => el(doc, 'i', i <= state.page ? 'lit' : '')));
    }
    if (n > 1) {
      pageChips.replaceChildren(...o.pages.map((name, i) => chip(`${i + 1} · ${name}`, i === state.page, () => {
        state.page = i;
        redraw();
      })));
    }
    for (const { grp, row } of groupRows) {
      row.replaceChildren(...grp.options.map(([v, label]) => chip(label, state[grp.key] === v, () => {
        state[grp.key] = v;
        redraw();
      })));
    }
  }

  const step = (by) => {
    if (n <= 1) return;
    state.page = (state.page + by + n) % n;
    redraw();
  };

  // Each action reports its own failure; the sheet keeps its state for another try.
  const guarded = (fn) => async () => {
    try {
      say(await fn());
    } catch (e) {
      console.warn('story:', e);
      say(FAILED);
    }
  };

  all.addEventListener('click', guarded(async () => {
    const snap = { ...state };
    const pages = [];
    for (let i = 0; i < n; i++) {
      const c = doc.createElement('canvas');
      await o.render(c, i, snap);
      pages.push(c);
    }
    let last = '';
    for (let i = 0; i < n; i++) {
      last = await o.save(pages[i], o.fileName(i, snap));
      await sleep(SAVE_GAP_MS);
    }
    return o.allMessage(last);
  }));
  if (one) one.addEventListener('click', guarded(() => o.save(canvas, o.fileName(state.page, state))));
  for (const { ex, b } of extras) b.addEventListener('click', guarded(() => ex.run({ ...state }, canvas)));

  prev.addEventListener('click', (e) => {
    const r = prev.getBoundingClientRect();
    step(e.clientX - r.left < r.width / 3 ? -1 : 1);
  });

  let closed = false;
  const onKey = (e) => {
    if (e.key === 'Escape') close();
    else if (e.key === 'ArrowRight') step(1);
    else if (e.key === 'ArrowLeft') step(-1);
  };
  function close() {
    if (closed) return;
    closed = true;
    root.classList.remove('on');
    doc.removeEventListener('keydown', onKey);
    setTimeout(() => root.remove(), 450);
  }
  x.addEventListener('click', close);
  root.addEventListener('click', (e) => {
    if (e.target === root) close();
  });

  doc.addEventListener('keydown', onKey);
  doc.body.appendChild(root);
  redraw().then(() => {
    void root.offsetWidth;
    root.classList.add('on');
  });
  return { close, root, canvas, redraw };
}

export function openStory(cfg) {
  const n = cfg.pages.length;
  return sheet({
    cls: 'wst',
    cssId: 'wst-css',
    css: sheetCss('wst'),
    name: cfg.lab,
    canvasName: cfg.lab,
    lab: cfg.lab,
    title: cfg.title,
    n,
    pages: cfg.pages,
    pageLab: 'หน้า · แตะรูปเพื่อเลื่อน',
    bars: true,
    groups: cfg.groups,
    st: cfg.st,
    render: cfg.render,
    fileName: cfg.fileName,
    save: cfg.save,
    extra: cfg.extra,
    allLabel: n > 1 ? `บันทึกทั้ง ${n} หน้า` : 'บันทึกรูป',
    allMessage: (last) => (n > 1 ? `บันทึก ${n} รูปแล้ว · ${String(last).replace(/^บันทึกแล้ว\s*/, '')}` : last),
    msgMs: 3200,
    tiny: cfg.tiny,
  });
}
