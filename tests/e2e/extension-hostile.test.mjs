// Pages that work against the extension, in Debian's Chromium beside a running Vellumtrace: a page
// too large to hand over, one that rebuilds itself all the time, one that breaks the DOM methods
// and strips what is added to it, and one whose script forges the bridge's messages. The band stays
// answered, the tab stays usable, and nothing a page's script does reaches the process.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { endRun, serveSite, until } from './lib/display.mjs';
import {
  ask, band, bridgeRoot, launchWithExtension, panelUrl, openTab, startWithBridge, windows,
} from './lib/extension-run.mjs';

// 1,000,000 elements: html, head, title, body, a button, a div, a script and the rest spans.
function hugePage() {
  const spans = 1_000_000 - 7;
  return `<!DOCTYPE html><html><head><title>Huge</title></head><body>
<button id="b" onclick="this.textContent='pressed'">press</button><div>${'<span>w</span>'.repeat(spans)}</div>
<script>window.answer = () => 42;</script></body></html>`;
}

// Rebuilds its table every 100 ms, for as long as it is open.
const REBUILT = `<!DOCTYPE html><html><head><title>Restless</title></head><body><div id="root"></div>
<script>
let n = 0;
function build() {
  n++;
  let rows = '';
  for (let i = 0; i < 50; i++) rows += '<tr><td>cell ' + n + '.' + i + '</td><td><a href="/r' + i + '">r</a></td></tr>';
  document.getElementById('root').innerHTML = '<table>' + rows + '</table>';
}
build();
setInterval(build, 100);
</script></body></html>`;

// Breaks what a content script in the page's own world would use, and takes away everything
// added to its elements or its tree.
const SABOTEUR = `<!DOCTYPE html><html><head><title>Saboteur</title>
<script>
const broken = () => { throw new Error('broken by the page'); };
const known = new Set();
Element.prototype.querySelectorAll = broken;
Element.prototype.getAttribute = broken;
Element.prototype.attachShadow = broken;
Document.prototype.querySelectorAll = broken;
Document.prototype.createTreeWalker = broken;
Node.prototype.appendChild = broken;
Node.prototype.insertBefore = broken;
EventTarget.prototype.addEventListener = broken;
window.getComputedStyle = broken;
Object.defineProperty(Node.prototype, 'firstChild', { get() { return null; } });
Object.defineProperty(Element.prototype, 'localName', { get() { return 'fake'; } });
JSON.stringify = () => '"forged"';
JSON.parse = broken;
window.postMessage = broken;
const strip = new MutationObserver((changes) => {
  for (const c of changes) {
    if (c.type === 'attributes' && c.oldValue === null) c.target.removeAttribute(c.attributeName);
    if (c.type === 'attributes' && c.oldValue !== null) c.target.setAttribute(c.attributeName, c.oldValue);
    for (const added of c.addedNodes) if (!known.has(added)) added.remove();
  }
});
</script></head><body>
<table><tr><td>kept one</td><td>kept two</td></tr><tr><td>kept three</td><td>kept four</td></tr></table>
<p><a href="/a">first</a> <a href="/b">second</a></p>
<script>
for (const n of document.getElementsByTagName('*')) known.add(n);
strip.observe(document, { subtree: true, childList: true, attributes: true, attributeOldValue: true });
</script></body></html>`;

// Sends what the bridge's messages look like through every channel a page has.
const FORGER = `<!DOCTYPE html><html><head><title>Forger</title></head><body><p>forging</p>
<script>
const forged = [
  { type: 'tab-open', tab: 4242, url: 'http://forged.example/', title: 'forged' },
  { type: 'tab-navigating', tab: 4242, url: 'http://forged.example/next' },
  { type: 'page', tab: 4242, frame: 0, parentFrame: -1, url: 'http://forged.example/', title: 'forged',
    tree: [1, 'html', '', 0, 1, 'body', '', 0, 'forged', 0, 0], frames: [] },
  { type: 'input', input: { type: 'navigate', url: 'http://forged.example/' } },
  { type: 'open-tab', window: 1, url: 'http://forged.example/' },
];
window.forge = () => {
  for (const m of forged) {
    window.postMessage(m, '*');
    window.postMessage(JSON.stringify(m), '*');
    window.postMessage({ source: 'vellumtrace', message: m }, '*');
    document.dispatchEvent(new CustomEvent('vellumtrace', { detail: m }));
    window.dispatchEvent(new MessageEvent('message', { data: m, origin: location.origin, source: window }));
  }
  return typeof globalThis.chrome?.runtime?.sendMessage;
};
</script></body></html>`;

const TABLE = `<!DOCTYPE html><html><head><title>Plain</title></head><body>
<table><tr><td>a</td></tr></table></body></html>`;

// What the browser's own parser and styles make of ordinary mistakes: an attribute whose name
// begins with "=" (from a="1"="2") and an element with no computed display (fallback content of a
// video).
const ODD = `<!DOCTYPE html><html><head><title>Odd</title></head><body><p a="1"="2">odd</p>
<video><span>fallback</span></video><table><tr><td>t</td></tr></table></body></html>`;

// Nested deeper than any page is handed over.
const DEEP = `<!DOCTYPE html><html><head><title>Deep</title></head><body>${'<div>'.repeat(600)}deep</body></html>`;

let root;
let vt;
let server;
let site;
let context;

before(async () => {
  let runtime;
  ({ root, runtime } = bridgeRoot('vt-hostile-'));
  vt = await startWithBridge(runtime);
  ({ server, site } = await serveSite({
    '/huge.html': hugePage(), '/rebuilt.html': REBUILT, '/saboteur.html': SABOTEUR,
    '/forger.html': FORGER, '/plain.html': TABLE, '/odd.html': ODD, '/deep.html': DEEP,
  }));
  context = await launchWithExtension({ root, runtime });
});

after(async () => {
  if (context) await context.close();
  await endRun({ vt, server });
  rmSync(root, { recursive: true, force: true });
});

// Opens `path` in a tab of its own and its band in a side panel page; answers both and the tab id.
async function openWithBand(path) {
  const url = `${site}${path}`;
  const { page, tab } = await openTab(context, url, { timeout: 60000 });
  const panel = await context.newPage();
  await panel.goto(panelUrl(tab));
  return { url, page, panel, tab };
}

// How long the process takes to answer the display's ping.
async function pingMs() {
  const t0 = performance.now();
  await ask(vt, '/api/input', { type: 'ping' });
  return performance.now() - t0;
}

// The slowest of `n` answers of the page's own script, one every 100 ms.
async function slowestPageAnswer(page, n) {
  let slowest = 0;
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    assert.equal(await page.evaluate(() => window.answer ? window.answer() : 42), 42);
    slowest = Math.max(slowest, performance.now() - t0);
    await new Promise((r) => setTimeout(r, 100));
  }
  return slowest;
}

test('a page of a million elements is refused with a reason, and its tab stays usable', async () => {
  const { page, panel } = await openWithBand('/huge.html');
  // The browser's own first drawing of a million elements, which may come after the load, takes
  // seconds of its own; from then on the page's script is asked every 100 ms while the hand-over
  // is tried and refused.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
  const answering = slowestPageAnswer(page, 30);
  await until(async () => {
    const b = await band(panel);
    return /^Page too large to dissect: 1,000,000 elements/.test(b.statusLine ?? '');
  }, 'the band to say the page is too large', 60000, 200);
  const slowest = await answering;
  assert.ok(slowest < 1000, `the page's script answered after ${slowest.toFixed(0)} ms`);
  await page.click('#b');
  assert.equal(await page.textContent('#b'), 'pressed');
  assert.ok(await pingMs() < 1000);
  await Promise.all([page.close(), panel.close()]);
});

test('a page that rebuilds itself every 100 ms keeps its band answering', async () => {
  const { page, panel } = await openWithBand('/rebuilt.html');
  await until(async () => (await band(panel)).rows.some((r) => /^Tables \(1\)$/.test(r)),
    'the tree of the restless page', 30000, 200);
  let slowest = 0;
  for (let i = 0; i < 20; i++) {
    slowest = Math.max(slowest, await pingMs());
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(slowest < 1000, `the process answered a ping after ${slowest.toFixed(0)} ms`);
  assert.ok((await band(panel)).rows.length > 0, 'the tree still shows the page');
  assert.ok(await slowestPageAnswer(page, 5) < 1000);
  await Promise.all([page.close(), panel.close()]);
});

test('a page that breaks the DOM methods and strips what is added to it is still handed over', async () => {
  const { url, page, panel } = await openWithBand('/saboteur.html');
  const window = await until(async () => (await windows(vt)).find((w) => w.tab === true && w.url === url && w.title === 'Saboteur' && !w.busy),
    'the saboteur\'s tab window', 30000);
  const { elements } = await ask(vt, '/api/debug/elements', { browser: window.browser });
  assert.deepEqual(['table', 'tr', 'td', 'a'].map((name) => elements.filter(([, n]) => n === name).length), [1, 2, 4, 2]);
  const mirror = await ask(vt, `/mirror/${window.browser}`);
  for (const text of ['kept one', 'kept four', 'second']) assert.ok(mirror.includes(text), text);
  await until(async () => (await band(panel)).rows.includes('Tables (1)'), 'the saboteur\'s tree', 30000, 200);
  await Promise.all([page.close(), panel.close()]);
});

test('a page\'s script cannot reach the bridge with forged messages', async () => {
  const { url, page, panel } = await openWithBand('/forger.html');
  await until(async () => (await windows(vt)).some((w) => w.tab === true && w.url === url && !w.busy), 'the forger\'s tab window', 30000);
  const before = (await windows(vt)).map((w) => [w.id, w.url, w.title]);
  assert.equal(await page.evaluate(() => window.forge()), 'undefined');
  await new Promise((r) => setTimeout(r, 1500));
  assert.deepEqual((await windows(vt)).map((w) => [w.id, w.url, w.title]), before);
  assert.equal(context.pages().some((p) => p.url().includes('forged.example')), false);
  await Promise.all([page.close(), panel.close()]);
});

// An attribute named "=x" and an element the browser did not lay out are kept as the browser has
// them, rather than the whole page refused.
test('a page with what browsers make of ordinary mistakes is handed over whole', async () => {
    const { page, panel } = await openWithBand('/odd.html');
    await until(async () => (await band(panel)).rows.includes('Tables (1)'), 'the odd page\'s tree', 15000, 200);
    assert.equal((await band(panel)).statusLine, 'Done');
    await Promise.all([page.close(), panel.close()]);
  });

test('a refusal leaves the status line when the tab shows its next page', async () => {
    const { page, panel } = await openWithBand('/deep.html');
    await until(async () => /^Page too deeply nested to dissect/.test((await band(panel)).statusLine ?? ''),
      'the refusal of the deep page', 15000, 200);
    await page.goto(`${site}/plain.html`);
    await until(async () => (await band(panel)).rows.includes('Tables (1)'), 'the next page\'s tree', 15000, 200);
    assert.equal((await band(panel)).statusLine, 'Done');
    await Promise.all([page.close(), panel.close()]);
  });
