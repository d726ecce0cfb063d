// Tabs that were open before the extension was installed or updated: the browser gives them no
// frame script (or cuts off the one they had), so the background brings it; their pages are
// dissected as they stand, without a reload, frames included, and a page no extension may read
// says so in its band.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { until, endRun, serveSite } from './lib/display.mjs';
import {
  bridgeRoot, startWithBridge, launchWithExtension, installExtension, panelUrl, band, background,
} from './lib/extension-run.mjs';

let root;
let vt;
let context;
let server;
let site;

before(async () => {
  ({ server, site } = await serveSite({
    '/open.html': '<!DOCTYPE html><html><head><title>Open before</title></head>'
      + '<frameset cols="50%,50%"><frame src="/table.html"><frame src="/links.html"></frameset></html>',
    '/table.html': '<!DOCTYPE html><table><tr><td>kept</td><td>cells</td></tr></table>',
    '/links.html': '<!DOCTYPE html><p><a href="/x.html">a link</a></p>',
  }));
  const folders = bridgeRoot('vt-ext-reload-');
  root = folders.root;
  vt = await startWithBridge(folders.runtime);
  context = await launchWithExtension({ ...folders, later: true });
});

after(async () => {
  if (context) await context.close();
  await endRun({ vt, server });
  if (root) rmSync(root, { recursive: true, force: true });
});

test('tabs open when the extension is installed are dissected without a reload', async () => {
  const page = await context.newPage();
  await page.goto(`${site}/open.html`);
  const own = await context.newPage();
  await own.goto('chrome://version/');
  // The page's script changes it after it loaded: a reload would lose both.
  await page.evaluate(() => { globalThis.kept = 'not reloaded'; });
  await page.frames()[1].evaluate(() => { document.querySelector('td').textContent = 'changed'; });

  await installExtension(context);
  const worker = await background(context);
  await until(() => worker.evaluate(() => state.running).catch(() => false), 'the connection', 30000);
  const tabOf = (url) => worker.evaluate(async (u) => (await chrome.tabs.query({ url: u }))[0]?.id, url);
  const tab = await tabOf(`${site}/open.html`);
  const settings = await tabOf('chrome://version/');

  const panel = await context.newPage();
  await panel.goto(panelUrl(tab));
  await until(async () => (await band(panel)).rows.includes('Frame 2 ()'), 'the open tab\'s frames', 20000, 200);
  const expand = (label) => panel.locator('[data-control="tv"] .tree-node', { hasText: label }).first()
    .locator('.twisty').click();
  await expand('Frame 1 ()');
  await expand('Frame 2 ()');
  await expand('Tables (1)');
  const { rows } = await band(panel);
  assert.deepEqual(rows.slice(0, 5), ['Frame 1 ()', 'Tables (1)', 'changed cells', 'Frame 2 ()', 'Links (1)']);
  assert.equal(await page.evaluate(() => globalThis.kept), 'not reloaded');

  await panel.goto(panelUrl(settings));
  await until(async () => (await band(panel)).statusLine
    === 'This page cannot be dissected: the browser does not let extensions read it.',
  'the refusal of the browser\'s own page', 20000, 200);
});

test('after an update of the extension the open tabs still hand their pages over', async () => {
  // Loaded after the install: the browser gave it the frame script, which the update cuts off.
  const page = await context.newPage();
  await page.goto(`${site}/table.html`);
  const old = await background(context);
  const next = context.waitForEvent('serviceworker', { predicate: (w) => w !== old, timeout: 30000 });
  await installExtension(context);  // the same folder again: an update
  const worker = await next;
  await until(() => worker.evaluate(() => state.running).catch(() => false), 'the new connection', 30000);
  const tab = await worker.evaluate(async (u) => (await chrome.tabs.query({ url: u }))[0]?.id, `${site}/table.html`);
  const panel = await context.newPage();
  await panel.goto(panelUrl(tab));
  await until(async () => (await band(panel)).rows.includes('Tables (1)'), 'the tab\'s tree after the update', 20000, 200);
});
