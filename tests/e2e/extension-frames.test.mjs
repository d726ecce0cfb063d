// What the extension in Debian's Chromium tells Vellumtrace of its tabs, read where it leaves for
// the bridge: every frame's page (a cross-origin iframe and a frameset's frames included) with the
// frame ids its parent lists for its frame elements, a navigation inside a page, a closed tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { until, endRun, serveSite } from './lib/display.mjs';
import { bridgeRoot, startWithBridge, launchWithExtension, openTab, background } from './lib/extension-run.mjs';
import { nested } from './lib/handed-tree.mjs';

let root;
let vt;
let context;
let worker;
let server;
let site;
let other;  // the same server under another origin

before(async () => {
  ({ server, site } = await serveSite({
    '/frames.html': '<!DOCTYPE html><title>Frames</title><p>top</p><iframe id="far"></iframe><iframe src="/near.html"></iframe>'
      + '<script>document.getElementById("far").src = location.href.replace("127.0.0.1", "localhost").replace("frames", "far");</script>',
    '/far.html': '<!DOCTYPE html><p>far away</p>',
    '/near.html': '<!DOCTYPE html><p>near</p>',
    '/set.html': '<!DOCTYPE html><html><head><title>Set</title></head><frameset cols="50%,50%"><frame src="/near.html"><frame src="/far.html"></frameset></html>',
  }));
  other = site.replace('127.0.0.1', 'localhost');
  const folders = bridgeRoot('vt-ext-frames-');
  root = folders.root;
  vt = await startWithBridge(folders.runtime);
  context = await launchWithExtension(folders);
  worker = await background(context);
  // Each message to the bridge is kept as it leaves.
  await until(() => worker.evaluate(() => state.running), 'the connection', 30000);
  await worker.evaluate(() => {
    const leave = toProcess;
    globalThis.left = [];
    toProcess = (message) => { globalThis.left.push(message); return leave(message); };
  });
});

after(async () => {
  if (context) await context.close();
  await endRun({ vt, server });
  if (root) rmSync(root, { recursive: true, force: true });
});

const left = (tab, type) => worker.evaluate(([t, k]) => globalThis.left.filter((m) => m.tab === t && m.type === k), [tab, type]);

// The latest page of each address of tab `tab` once all of `wanted` came (this site's origin is
// left out of the keys, the other one is "OTHER").
async function pages(tab, wanted) {
  const byUrl = async () => Object.fromEntries((await left(tab, 'page'))
    .map((p) => [p.url.replace(/^http:\/\/[^/]+/, (o) => (o === site ? '' : 'OTHER')), p]));
  return until(async () => { const got = await byUrl(); return wanted.every((u) => got[u]) && got; },
    `the pages ${wanted.join(' ')}`, 15000);
}

test('each frame, of any origin, sends its page, and its parent lists it by the same id', async () => {
  const { tab } = await openTab(context, `${site}/frames.html`);
  const byUrl = await pages(tab, ['/frames.html', 'OTHER/far.html', '/near.html']);
  const top = byUrl['/frames.html'];
  const far = byUrl['OTHER/far.html'];
  const near = byUrl['/near.html'];
  assert.deepEqual([top.frame, top.parentFrame, top.title], [0, -1, 'Frames']);
  assert.deepEqual(top.frames, [far.frame, near.frame]);
  assert.deepEqual([far.parentFrame, near.parentFrame], [0, 0]);
  assert.notEqual(far.frame, near.frame);
  assert.equal(nested(far.tree).c[1].c[0].c[0], 'far away');
  assert.equal(typeof top.bytes, 'number');
  const [open] = await left(tab, 'tab-open');
  assert.equal(open.tab, tab);
});

test('a frameset lists its frames in order', async () => {
  const { tab } = await openTab(context, `${site}/set.html`);
  const byUrl = await pages(tab, ['/set.html', '/near.html', '/far.html']);
  const top = byUrl['/set.html'];
  assert.deepEqual(nested(top.tree).c.map((c) => c.n), ['head', 'frameset']);
  assert.deepEqual(top.frames, [byUrl['/near.html'].frame, byUrl['/far.html'].frame]);
});

test('a navigation inside a page is a navigation, and the page is offered again at its new address', async () => {
  const { page, tab } = await openTab(context, `${site}/near.html`);
  await pages(tab, ['/near.html']);
  await page.evaluate(() => { history.pushState({}, '', '/moved.html'); document.body.append('more'); });
  await until(async () => (await left(tab, 'tab-navigating')).some((m) => m.url === `${site}/moved.html`),
    'the navigation', 10000);
  const moved = await until(async () => (await left(tab, 'page')).find((p) => p.url === `${site}/moved.html`),
    'the page at its new address', 10000);
  assert.deepEqual(nested(moved.tree).c[1].c, [{ n: 'p', d: 'block', c: ['near'] }, 'more']);
  await page.close();
  await until(async () => (await left(tab, 'tab-closed')).length === 1, 'the tab closed');
});
