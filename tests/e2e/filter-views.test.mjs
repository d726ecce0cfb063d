// Filter views in the display: a node picked in the filter tree is shown alone in the filter
// preview and marked on the page; in filter mode the page answers the mouse (outline, a click
// selects the element's node, the band's page menu), and Spy Mode names the element under the
// mouse in the status bar.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paths } from './lib/chromium.mjs';
import { openDisplay, until, endRun } from './lib/display.mjs';

let vt;
let browser;
let page;
let server;
let site;
const output = paths.output || join(process.cwd(), 'e2e-output', 'filter-views');

// A 1x1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

function bigTable() {
  let rows = '';
  for (let r = 1; r <= 30; r++) {
    let cells = '';
    for (let c = 1; c <= 30; c++) {
      const own = r === 3 && c === 3 ? ' style="color: green"' : '';
      cells += `<td id="c${r}_${c}"${own}>r${r}c${c}</td>`;
    }
    rows += `<tr>${cells}</tr>`;
  }
  return `<table id="big">${rows}</table>`;
}

const PAGE = `<html><head><title>Filter page</title></head><body>
<table id="first"><tr><td id="a1">Alpha one</td><td id="a2"><a id="inlink" href="/slow.html">Alpha link</a></td></tr></table>
<p><img src="/logo.png" id="logo"> <img src="/missing.png"></p>
<p><a href="/one.html">One</a> <a href="/two.html">Two</a> <a href="three.html">Three</a></p>
<script>document.title = 'script ran';</script>
${bigTable()}
</body></html>`;

function serve(req, res) {
  const url = new URL(req.url, 'http://x');
  if (url.pathname === '/page.html') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(PAGE);
  } else if (url.pathname === '/logo.png') {
    res.writeHead(200, { 'Content-Type': 'image/png' });
    res.end(PNG);
  } else if (url.pathname === '/slow.html') {
    setTimeout(() => { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end('<p>slow</p>'); }, 4000);
  } else {
    res.writeHead(404);
    res.end('not here');
  }
}

const bandSite = () => page.locator('section.bw.active .band-site');
const tree = () => bandSite().locator('[data-control="tv"]');
const row = (text) => tree().locator('.tree-node', { hasText: text }).first();

async function status() {
  return (await bandSite().locator('[data-control="sb1"] [data-panel="0"]').textContent()) || '';
}

// The frame showing browser `id`'s document.
async function frameOf(id, ready = () => true) {
  return until(async () => {
    const f = page.frames().find((x) => x.url().includes(`/mirror/${id}?`));
    return f && (await ready(f).catch(() => false)) && f;
  }, `the frame of browser ${id}`, 15000);
}

// Reads `read` in the frame showing browser `id` until `ok` holds for what it answers. The read
// and the check are one step: the preview may reload between finding its frame and reading it.
async function readFrame(id, read, ok) {
  return until(async () => {
    const f = page.frames().find((x) => x.url().includes(`/mirror/${id}?`));
    const value = f && (await f.evaluate(read).catch(() => null));
    return value && ok(value) && value;
  }, `the frame of browser ${id}`, 15000);
}

async function wb2Id() {
  return until(async () => {
    const src = await bandSite().locator('[data-control="wb2"] iframe').getAttribute('src').catch(() => null);
    const m = src && src.match(/\/mirror\/(\d+)/);
    return m && Number(m[1]);
  }, 'the filter preview', 15000);
}

async function mainFrame() {
  const id = await page.evaluate(() => window.vellumtrace.activeWindow().page.browserId);
  return frameOf(id, (f) => f.$('#c30_30'));
}

async function styleOf(frame, id) {
  return frame.evaluate((i) => document.getElementById(i).getAttribute('style') || '', id);
}

before(async () => {
  mkdirSync(output, { recursive: true });
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site = `http://127.0.0.1:${server.address().port}`;
  ({ vt, browser, page } = await openDisplay({ viewport: { width: 1400, height: 900 } }));
  await page.fill('[data-control="address"]', `${site}/page.html`);
  await page.press('[data-control="address"]', 'Enter');
  await until(async () => (await tree().textContent().catch(() => '')).includes('Links (4)'), 'the filter tree', 20000);
});

after(() => endRun({ browser, vt, server }));

test('outside filter mode the page shows the display\'s own menu', async () => {
  const frame = await mainFrame();
  await frame.click('#a1', { button: 'right' });
  await page.locator('[data-control="page-menu"]').waitFor();
  await page.keyboard.press('Escape');
});

test('a picked table is shown alone in the preview and marked red on the page', async () => {
  await bandSite().locator('[data-control="sb_Filter"]').click();
  await row('Tables (2)').locator('.twisty').click();
  const second = row('r1c1');
  await second.waitFor();
  const preview = await wb2Id();
  const start = Date.now();
  await second.click();
  const frame = await frameOf(preview, (f) => f.$('#big'));
  const elapsed = Date.now() - start;
  console.log(`table shown in the preview ${elapsed} ms after the click`);
  assert.ok(elapsed >= 500, `the preview came after ${elapsed} ms, before the band's three ticks`);
  assert.ok(elapsed < 3000, `the preview took ${elapsed} ms`);
  assert.equal(await frame.evaluate(() => document.querySelectorAll('table').length), 1);
  assert.equal(await frame.evaluate(() => document.querySelectorAll('td').length), 900);
  assert.equal(await frame.evaluate(() => document.querySelector('#first')), null);
  const main = await mainFrame();
  await until(async () => (await styleOf(main, 'big')).includes('red'), 'the red mark on the page');
  assert.equal(await styleOf(main, 'first'), '');
  await page.screenshot({ path: join(output, 'table-preview.png') });
});

test('the groups show the lists of all images, tables and links', async () => {
  const preview = await wb2Id();
  await row('Images (2)').click();
  const srcs = await readFrame(preview, () => [...document.images].map((i) => i.getAttribute('src')),
    (v) => v.length === 2);
  assert.ok(srcs.some((s) => s.includes('_blank.gif')), `placeholder for the missing picture: ${srcs}`);
  assert.ok(srcs.some((s) => s.includes('logo')), `the cached picture is shown from its copy: ${srcs}`);
  await row('Links (4)').click();
  const { hrefs } = await readFrame(preview,
    () => ({ anchors: document.querySelectorAll('a').length, hrefs: [...document.links].map((a) => a.getAttribute('href')) }),
    (v) => v.anchors === 4);
  assert.ok(hrefs.some((h) => h.endsWith('/three.html') && h.startsWith('http')), `absolute addresses: ${hrefs}`);
  await row('Tables (2)').click();
  const tables = await readFrame(preview,
    () => ({ big: document.querySelectorAll('#big').length, first: document.querySelectorAll('#first').length, title: document.title }),
    (v) => v.big === 1 && v.first === 1);
  assert.equal(tables.title, 'All Tables at Filter page');
});

test('a quick walk down the tree loads only the last node', async () => {
  const preview = await wb2Id();
  await row('Tables (2)').click();
  const start = await frameOf(preview, async (f) => (await f.evaluate(() => document.title)) === 'All Tables at Filter page');
  assert.ok(start);
  const seen = new Set();
  const watch = setInterval(async () => {
    const f = page.frames().find((x) => x.url().includes(`/mirror/${preview}?`));
    const t = f && await f.evaluate(() => document.title).catch(() => null);
    if (t) seen.add(t);
  }, 20);
  for (let i = 0; i < 4; i++) {
    // The arrow key as the tree hears it, wherever the keyboard focus is.
    await tree().locator('.tree-node.focused-node').evaluate((n) => n.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true })));
    await page.waitForTimeout(150);
  }
  await until(async () => seen.has('All Links at Filter page'), 'the preview of the last node', 5000);
  await page.waitForTimeout(500);
  clearInterval(watch);
  seen.delete('All Tables at Filter page');
  assert.deepEqual([...seen], ['All Links at Filter page']);
  assert.ok((await tree().locator('.tree-node.focused-node').textContent()).includes('Links (4)'));
});

test('in filter mode the page menu, mouse outlines and clicks act on the page', async () => {
  const main = await mainFrame();
  // The band's own page menu replaces the display's.
  await main.click('#c5_5', { button: 'right' });
  const menu = page.locator('.menu:has([data-control="ShowMouseBorders"])');
  await menu.waitFor();
  assert.equal(await page.locator('[data-control="page-menu"]').count(), 0);
  await page.hover('[data-control="PageFilter"]');
  assert.equal(await page.getAttribute('[data-control="ItemInNewWindow"]', 'aria-disabled'), 'false');
  await page.click('[data-control="ShowMouseBorders"]');

  const cell = async (id) => (await main.locator(`#${id}`).boundingBox());
  const a = await cell('c3_3');
  await page.mouse.move(a.x + 5, a.y + 5);
  await until(async () => (await styleOf(main, 'c3_3')).includes('solid'), 'the outline of the cell');
  const b = await cell('c3_4');
  await page.mouse.move(b.x + 5, b.y + 5);
  await until(async () => (await styleOf(main, 'c3_4')).includes('solid'), 'the outline of the next cell');
  // Leaving, the outline gives each cell its own style back: the first its own, the next none.
  await until(async () => (await styleOf(main, 'c3_3')) === 'color: green',
    `the outline leaving the first cell (${await styleOf(main, 'c3_3')})`);
  const after = await cell('c3_5');
  await page.mouse.move(after.x + 5, after.y + 5);
  await until(async () => (await styleOf(main, 'c3_4')) === '',
    `the outline leaving the next cell (${await styleOf(main, 'c3_4')})`);
  assert.equal(await main.evaluate(() => document.getElementById('c3_4').hasAttribute('style')), false);

  // The mouse-move round trip over the 900-cell table with outlines on.
  await page.evaluate(() => { window.vellumtrace.activeWindow().page.moveTimes = []; });
  const first = await cell('c2_2');
  const last = await cell('c28_28');
  for (let i = 0; i <= 120; i++) {
    await page.mouse.move(first.x + (last.x - first.x) * (i / 120), first.y + (last.y - first.y) * (i / 120));
    await page.waitForTimeout(8);
  }
  await page.waitForTimeout(300);
  const times = (await page.evaluate(() => window.vellumtrace.activeWindow().page.moveTimes)).sort((x, y) => x - y);
  const median = times[Math.floor(times.length / 2)];
  const p95 = times[Math.floor(times.length * 0.95)];
  console.log(`filter-mode mouse move round trip with outlines, 900-cell table: ${times.length} moves, ` +
    `median ${median.toFixed(1)} ms, 95th percentile ${p95.toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms`);
  writeFileSync(join(output, 'filter-mousemove-roundtrip.txt'),
    `moves ${times.length}\nmedian_ms ${median.toFixed(2)}\np95_ms ${p95.toFixed(2)}\n`);
  assert.ok(median < 150, `median round trip ${median} ms`);

  // A click on a cell selects its node.
  await main.click('#c7_9');
  await until(async () => (await tree().locator('.tree-node.focused-node').textContent().catch(() => '')).includes('Col 9 (r7c9)'),
    'the clicked cell\'s node');
  await until(async () => (await styleOf(main, 'c7_9')).includes('red'), 'the red mark on the clicked cell');
});

test('Spy Mode names the element under the mouse in the status bar', async () => {
  await bandSite().locator('[data-control="sb_menu"]').click();
  await page.hover('[data-control="Tools"]');
  await page.click('[data-control="SpyMode"]');
  const main = await mainFrame();
  const c = await main.locator('#c9_2').boundingBox();
  await page.mouse.move(c.x + 4, c.y + 4);
  await until(async () => (await status()) === 'TD  (r9c2)', 'the spy text', 5000);
});

test('a click on a cell inside a link selects nothing', async () => {
  const main = await mainFrame();
  const before = (await tree().locator('.tree-node.focused-node').textContent()).trim();
  await main.click('#inlink');
  await page.waitForTimeout(700);
  assert.ok(!(await styleOf(main, 'a2')).includes('red'), 'the cell of the link is not marked');
  assert.ok((await styleOf(main, 'c7_9')).includes('red'), `the selection stays where it was (${await styleOf(main, 'c7_9')})`);
  assert.ok(before.includes('Col 9'));
});
