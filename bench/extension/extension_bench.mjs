// The band on the live pages of Debian's Chromium, with the extension loaded, against the display
// on the same pages in the same run.
//
//   node bench/extension/extension_bench.mjs [--exe build/bin/vellumtrace] [--corpus DIR]
//        [--pages a.html,b.html] [--limit N] [--runs N] [--timeout MS]
//
// Needs `npm ci` in tests/e2e (playwright-core). The corpus defaults to $VT_CORPUS_DIR. Every page
// (a generated page of 2,000 elements first, then the corpus pages) is served from 127.0.0.1;
// anything else a page asks for fails at once (the browser resolves no other host). For each page:
//   elements   the page's elements after its scripts ran
//   hand-over  the content script's time in the page (its slices of work together, the sending
//              included), how many slices, the longest, and the bytes it sent (its own report)
//   ext tree   the tab's load event -> the finished filter tree in the side panel page (?tab=ID)
//   disp tree  the display: the address entered -> the finished filter tree in its band
//   gap        the longest gap between the page's own animation frames while it scrolls: over the
//              hand-over, and from the load to the finished tree (which includes the page's own
//              work). A frame is 16.7 ms; a frame's delay is its gap beyond that.
// The tree counts as finished when the lamp is green and the tree has rows (so a page without
// tables or links shows "-"); where the side panel's status line says why there is no tree (a
// page refused), the reason is listed below the table.
import { createServer } from 'node:http';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
process.env.VT_EXE = option('exe', process.env.VT_EXE || join(root, 'build', 'bin', 'vellumtrace'));
process.env.VT_SOURCE_DIR = process.env.VT_SOURCE_DIR || root;
const corpus = option('corpus', process.env.VT_CORPUS_DIR || '/work/shared/corpus/pages');
const runs = Number(option('runs', 1));
const limit = Number(option('limit', 0));
const chosen = option('pages', '');

const lib = (name) => import(join(root, 'tests', 'e2e', 'lib', name));
const { launchChromium } = await lib('chromium.mjs');
const { until } = await lib('display.mjs');
const { bridgeRoot, launchWithExtension, openTab, panelUrl, startWithBridge } = await lib('extension-run.mjs');

const FRAME_MS = 1000 / 60;
const TREE_TIMEOUT_MS = Number(option('timeout', 30000));

// html, head, title, body, table, tbody: 6; 664 rows of two cells: 1992; two links: 2000.
function page2000() {
  let rows = '';
  for (let r = 0; r < 664; r++) rows += `<tr><td>r${r} a</td><td>r${r} b</td></tr>`;
  return `<!DOCTYPE html><html><head><title>Two thousand</title></head><body><table>${rows}</table>` +
    '<a href="/x">x</a><a href="/y">y</a></body></html>';
}

let names = readdirSync(corpus).filter((f) => f.endsWith('.html')).sort();
if (chosen) names = chosen.split(',');
if (limit) names = names.slice(0, limit);
const pages = new Map([['2000-elements.html', page2000()]]);
for (const n of names) pages.set(n, readFileSync(join(corpus, n)));

const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const body = path.startsWith('/corpus/') ? pages.get(path.slice(8)) : null;
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(body ?? '<!DOCTYPE html><html><head><title>blank</title></head><body></body></html>');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const site = `http://127.0.0.1:${server.address().port}`;

// In every corpus tab, from its start: scroll a little each animation frame and keep the frames'
// times, so the page's own scrolling is what the hand-over competes with.
function frameRecorder() {
  if (!location.pathname.startsWith('/corpus/')) return;
  const frames = [];
  window.__vtFrames = frames;
  // The time the frame's callback ran, not the frame's planned time: a busy page runs it late.
  const tick = () => {
    frames.push(performance.now());
    if (document.scrollingElement) {
      const s = document.scrollingElement;
      s.scrollTop = s.scrollTop + 4 >= s.scrollHeight - s.clientHeight ? 0 : s.scrollTop + 4;
    }
    if (frames.length < 20000) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

// Resolves, in a band's page, with the time (ms since the epoch) when the tree is next finished
// after it was seen empty; `scope` is the band's element.
function treeFinished({ scope, timeout }) {
  const band = () => document.querySelector(scope);
  const state = () => {
    const b = band();
    if (!b) return 'none';
    const rows = b.querySelectorAll('[data-control="tv"] [data-node]').length;
    const led = b.querySelector('[data-control="led1"]');
    return rows === 0 ? 'empty' : led && led.dataset.color === 'green' ? 'done' : 'drawing';
  };
  return new Promise((resolve) => {
    let seenEmpty = state() !== 'done';
    const check = () => {
      const s = state();
      if (s !== 'done') seenEmpty = seenEmpty || s === 'empty';
      if (seenEmpty && s === 'done') {
        observer.disconnect();
        resolve(performance.timeOrigin + performance.now());
      }
    };
    const observer = new MutationObserver(check);
    observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    setTimeout(() => { observer.disconnect(); resolve(null); }, timeout);
    check();
  });
}

async function measureExtension(context, tab, panel, name, run) {
  await tab.goto(`${site}/blank?e${run}-${name}`);
  await until(async () => (await panel.evaluate(() =>
    document.querySelectorAll('[data-control="tv"] [data-node]').length)) === 0, 'an empty tree', 15000);
  const finished = panel.evaluate(treeFinished, { scope: 'body', timeout: TREE_TIMEOUT_MS });
  await tab.goto(`${site}/corpus/${name}?e${run}`, { waitUntil: 'load', timeout: 60000 });
  const treeAt = await finished;
  // Without a tree the panel's status line says why (a page refused, or one without tables and
  // links, whose tree stays empty).
  const note = treeAt ? null : await panel.evaluate(() =>
    document.querySelector('[data-control="status-text"]')?.textContent ?? null);
  await tab.waitForTimeout(100);
  const measured = await tab.evaluate(({ treeAt, frame }) => {
    const nav = performance.getEntriesByType('navigation')[0];
    const loadAt = performance.timeOrigin + nav.loadEventStart;
    const measures = performance.getEntriesByName('vellumtrace-handover', 'measure');
    const last = measures[measures.length - 1];
    // The script's slices of work in the page (the walk's and the sending's), of every hand-over.
    const slices = performance.getEntriesByName('vellumtrace-slice', 'measure');
    const end = treeAt ? treeAt - performance.timeOrigin : performance.now();
    const frames = window.__vtFrames || [];
    // The longest gap between two frames: over all of load -> tree, and over the frames whose gap
    // spans a slice of the script's work (the script's own share).
    let gap = null;
    let handoverGap = null;
    for (let i = 1; i < frames.length; i++) {
      const [a, b] = [frames[i - 1], frames[i]];
      if (b >= nav.loadEventStart && a <= end) gap = Math.max(gap ?? 0, b - a);
      if (slices.some((m) => a <= m.startTime + m.duration && b >= m.startTime)) {
        handoverGap = Math.max(handoverGap ?? 0, b - a);
      }
    }
    return {
      elements: document.getElementsByTagName('*').length,
      // The time the page spent on the hand-over: its slices together.
      handoverMs: last ? last.detail.busyMs : null,
      handoverWallMs: last ? last.duration : null,
      slices: last ? last.detail.slices : null,
      longestSlice: slices.length ? Math.max(...slices.map((m) => m.duration)) : null,
      handovers: measures.length,
      bytes: last?.detail?.bytes ?? null,
      loadToTree: treeAt ? treeAt - loadAt : null,
      frameGap: gap,
      handoverGap,
      frameDelay: handoverGap === null ? null : Math.max(0, handoverGap - frame),
    };
  }, { treeAt, frame: FRAME_MS });
  return { ...measured, note };
}

async function measureDisplay(display, name, run) {
  const go = async (url) => {
    await display.fill('[data-control="address"]', url);
    await display.press('[data-control="address"]', 'Enter');
  };
  await go(`${site}/blank?d${run}-${name}`);
  await display.waitForFunction(() =>
    document.querySelectorAll('.band-site [data-control="tv"] [data-node]').length === 0, null, { timeout: 15000 });
  await display.waitForTimeout(300);
  return display.evaluate(async ({ url, timeout, finishedSrc }) => {
    // eslint-disable-next-line no-new-func
    const finished = new Function(`return (${finishedSrc})`)();
    const input = document.querySelector('[data-control="address"]');
    const t0 = performance.timeOrigin + performance.now();
    const done = finished({ scope: '.band-site', timeout });
    input.value = url;
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    const at = await done;
    return at ? at - t0 : null;
  }, { url: `${site}/corpus/${name}?d${run}`, timeout: TREE_TIMEOUT_MS, finishedSrc: treeFinished.toString() });
}

// What the hand-over's work costs at the least: each part done alone in one go, in a fresh
// isolated world of the tab's page (an extension's world: its own wrapper for every node, made on
// first touch, as the content script meets the page). No slicing, no sending.
//   read   the tree without style: elements, attributes and texts into a flat list
//   style  the computed display and visibility of every element
//   json   the list written out as the message would be
function floorWork(part) {
  const t0 = performance.now();
  if (part === 'style') {
    let hidden = 0;
    const all = document.getElementsByTagName('*');
    for (let i = 0; i < all.length; i++) {
      const style = getComputedStyle(all[i]);
      if (style.display === 'none' || style.visibility === 'hidden') hidden++;
    }
    return { style: performance.now() - t0, hidden };
  }
  const out = [];
  const stack = [];
  let cur = document.documentElement;
  while (cur) {
    if (cur.nodeType === 1) {
      out.push(1, cur.localName, '');
      const names = cur.getAttributeNames();
      out.push(names.length);
      for (const n of names) out.push(n, cur.getAttribute(n));
      if (cur.firstChild) { stack.push(cur); cur = cur.firstChild; continue; }
      out.push(0);
    } else if (cur.nodeType === 3) {
      out.push(cur.data);
    }
    while (cur && !cur.nextSibling && stack.length) { cur = stack.pop(); out.push(0); }
    cur = stack.length ? cur.nextSibling : null;
  }
  const t1 = performance.now();
  const json = JSON.stringify(out).length;
  return { read: t1 - t0, json: performance.now() - t1, bytes: json };
}

async function measureFloor(tab, times) {
  const cdp = await tab.context().newCDPSession(tab);
  const samples = { read: [], style: [], json: [] };
  try {
    const { frameTree } = await cdp.send('Page.getFrameTree');
    for (let i = 0; i < times; i++) {
      for (const part of ['read', 'style']) {
        const { executionContextId } = await cdp.send('Page.createIsolatedWorld',
          { frameId: frameTree.frame.id, worldName: `vt-floor-${part}-${i}` });
        const { result } = await cdp.send('Runtime.evaluate', {
          contextId: executionContextId, returnByValue: true, expression: `(${floorWork})(${JSON.stringify(part)})`,
        });
        for (const [k, v] of Object.entries(result.value || {})) samples[k]?.push(v);
      }
    }
  } finally {
    await cdp.detach().catch(() => {});
  }
  return samples;
}

const fmt = (v, digits = 0) => (v === null || v === undefined ? '-' : Number(v).toFixed(digits));
const median = (xs) => {
  const ys = xs.filter((x) => x !== null && x !== undefined).sort((a, b) => a - b);
  return ys.length ? ys[Math.floor(ys.length / 2)] : null;
};

const { root: home, runtime } = bridgeRoot('vt-bench-ext-');
const vt = await startWithBridge(runtime);
let context;
let plain;
const rows = [];
try {
  context = await launchWithExtension({
    root: home, runtime, viewport: { width: 1280, height: 800 },
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
  await context.addInitScript(frameRecorder);
  const { page: tab, tab: tabId } = await openTab(context, `${site}/blank?start`);
  const panel = await context.newPage();
  await panel.goto(panelUrl(tabId));
  await tab.bringToFront();

  plain = await launchChromium({ args: ['--no-sandbox', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'] });
  const display = await (await plain.newContext({ viewport: { width: 1280, height: 860 } })).newPage();
  await display.goto(vt.address);
  await display.waitForSelector('.band-site [data-control="tv"]');

  console.log('page                                elements  hand-over ms  slices  longest  KB sent  ext tree ms  disp tree ms  gap in hand-over  gap to tree');
  for (const name of pages.keys()) {
    const samples = [];
    for (let run = 0; run < runs; run++) {
      const ext = await measureExtension(context, tab, panel, name, run);
      ext.display = await measureDisplay(display, name, run);
      samples.push(ext);
    }
    const pick = (k) => median(samples.map((s) => s[k]));
    const row = {
      name, elements: pick('elements'), handoverMs: pick('handoverMs'), bytes: pick('bytes'),
      slices: pick('slices'), longestSlice: pick('longestSlice'),
      loadToTree: pick('loadToTree'), display: pick('display'), frameGap: pick('frameGap'),
      handoverGap: pick('handoverGap'), frameDelay: pick('frameDelay'),
      note: samples.map((x) => x.note).find((n) => n && n !== 'Done') ?? null,
    };
    const floor = await measureFloor(tab, runs);
    row.floor = { read: median(floor.read), style: median(floor.style), json: median(floor.json) };
    rows.push(row);
    console.log(`${name.padEnd(34).slice(0, 34)}${fmt(row.elements).padStart(10)}${fmt(row.handoverMs, 1).padStart(14)}` +
      `${fmt(row.slices).padStart(8)}${fmt(row.longestSlice, 1).padStart(9)}` +
      `${fmt(row.bytes === null ? null : row.bytes / 1024).padStart(9)}${fmt(row.loadToTree).padStart(13)}` +
      `${fmt(row.display).padStart(14)}${fmt(row.handoverGap, 1).padStart(18)}${fmt(row.frameGap, 1).padStart(13)}`);
  }
} finally {
  if (context) await context.close();
  if (plain) await plain.close();
  await vt.stop();
  server.close();
  rmSync(home, { recursive: true, force: true });
}

console.log('\nthe same work at the least: each part alone, in one go, in a fresh extension world (median ms)');
console.log('page                                  read tree   style    json     sum');
for (const r of rows) {
  const { read, style, json } = r.floor;
  console.log(`${r.name.padEnd(34).slice(0, 34)}${fmt(read, 1).padStart(11)}${fmt(style, 1).padStart(8)}` +
    `${fmt(json, 1).padStart(8)}${fmt(read + style + json, 1).padStart(8)}`);
}

const notes = rows.filter((r) => r.note);
if (notes.length) console.log(`\nno tree in the side panel:\n${notes.map((r) => `  ${r.name}: ${r.note}`).join('\n')}`);

// The aims: the 2,000-element page's tree within 400 ms of its load; the hand-over of the largest
// corpus page under 30 ms in the page; no frame of the page's scrolling delayed over 16 ms.
const first = rows[0];
const corpusRows = rows.slice(1);
const largest = corpusRows.reduce((a, b) => (a && a.elements >= b.elements ? a : b), null);
const worstDelay = rows.reduce((a, b) => ((b.frameDelay ?? -1) > (a?.frameDelay ?? -1) ? b : a), null);
const verdict = (ok) => (ok === null ? 'n/a' : ok ? 'met' : 'missed');
const check = (v, limit) => (v === null || v === undefined ? null : v <= limit);
console.log(
  `\nsummary: 2,000-element page tree ${fmt(first?.loadToTree)} ms after load (aim 400: ${verdict(check(first?.loadToTree, 400))}); ` +
  `largest corpus page ${largest?.name ?? '-'} (${fmt(largest?.elements)} elements) handed over in ${fmt(largest?.handoverMs, 1)} ms ` +
  `(aim 30: ${verdict(check(largest?.handoverMs, 30))}); longest frame delay ${fmt(worstDelay?.frameDelay, 1)} ms on ` +
  `${worstDelay?.name ?? '-'} (aim 16: ${verdict(check(worstDelay?.frameDelay, 16))}); ` +
  `median tree: extension ${fmt(median(rows.map((r) => r.loadToTree)))} ms from load, ` +
  `display ${fmt(median(rows.map((r) => r.display)))} ms from navigate`);
