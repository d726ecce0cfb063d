// The export commands as a person uses them in the display, on a page served from loopback:
// Export › Table as CSV… from the filter tree (read back with Python's csv module and compared
// with the cells' text as the browser shows it), the confirmation before an existing file is
// replaced, Copy Table (the clipboard's text read back as tab-separated cells), and Save Images…
// into a folder picked in the folder dialog, with the count shown at the end.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paths } from './lib/chromium.mjs';
import { openDisplay, until, endRun } from './lib/display.mjs';

let vt;
let browser;
let page;
let server;
let site;
let mainId;
const output = paths.output || join(process.cwd(), 'e2e-output', 'exports');

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==', 'base64');
const OTHER_PNG = Buffer.concat([PNG, Buffer.from('second picture')]);

const PAGE = `<html><head><title>Prices</title></head><body>
<table id="prices">
<thead><tr><th>Item, kind</th><th>Say</th><th>Note</th></tr></thead>
<tbody>
<tr><td>  apples </td><td>the "best"</td><td>one<br>two</td></tr>
<tr><td>pears</td><td></td><td><p>para</p><p>next</p></td></tr>
<tr><td>only</td></tr>
<tr><td>caf\u00e9 \u20ac</td><td>a,b,"c"</td><td>end</td></tr>
</tbody></table>
<p><img src="/img/a.png"><img src="/img/b.png?size=1"><img src="/img/a.png"><img src="/img/gone.png"></p>
</body></html>`;

function serve(req, res) {
  const path = new URL(req.url, 'http://x').pathname;
  if (path === '/prices.html') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(PAGE);
  } else if (path === '/img/a.png' || path === '/img/b.png') {
    res.writeHead(200, { 'Content-Type': 'image/png' });
    res.end(path === '/img/a.png' ? PNG : OTHER_PNG);
  } else {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not here');
  }
}

const win = () => page.locator(`section.bw[data-window="${mainId}"]`);
const band = (name) => win().locator(`.band-site [data-control="${name}"]`);
const treeRow = (text) => band('tv').locator('.tree-node', { hasText: text }).first();
const pageFrame = () => win().frameLocator('[data-control="page"] iframe').first();
const status = () => band('sb1').locator('[data-panel="0"]').textContent().catch(() => null);
const exportDialog = () => page.locator('.dialog[data-control="frmExport"]');

// Python's csv module reading `text` with `delimiter`.
function readCsv(text, delimiter = ',') {
  const script = 'import csv,sys,json; print(json.dumps(list(csv.reader(sys.stdin, delimiter=sys.argv[1], strict=True))))';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, delimiter], { input: text }).toString());
}

async function treeMenu(row, ...items) {
  await treeRow(row).click();
  await treeRow(row).click({ button: 'right' });
  await page.locator('.menu[data-control="Popup_TvFilter"]').waitFor();
  for (const item of items.slice(0, -1)) await page.hover(`.menu [data-control="${item}"]`);
  await page.click(`.menu [data-control="${items[items.length - 1]}"]`);
}

// The table's cells as the browser shows them (the page view's own innerText).
const shownCells = () => pageFrame().locator('#prices').evaluate((t) =>
  [...t.rows].map((r) => [...r.cells].map((c) => c.innerText.trim())));

async function exportTableTo(file) {
  await treeMenu('Item, kind', 'ExportMenu', 'ExportTableCsv');
  await exportDialog().waitFor();
  await exportDialog().locator('[data-control="edt_File"] input').fill(file);
  await exportDialog().locator('[data-control="btn_OK"] button').click();
}

before(async () => {
  rmSync(output, { recursive: true, force: true });
  mkdirSync(join(output, 'pictures'), { recursive: true });
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site = `http://127.0.0.1:${server.address().port}`;
  ({ vt, browser, page } = await openDisplay({
    viewport: { width: 1280, height: 860 },
    permissions: ['clipboard-read', 'clipboard-write'],
  }));
  mainId = await until(() => page.evaluate(() => window.vellumtrace && window.vellumtrace.activeWindow()?.id),
    'the main window');
  await band('tv').waitFor();
  const address = `section.bw[data-window="${mainId}"] [data-control="address"]`;
  await page.fill(address, `${site}/prices.html`);
  await page.press(address, 'Enter');
  await until(async () => {
    if ((await band('led1').getAttribute('data-color')) !== 'green') return false;
    if ((await band('tv').locator('.tree-node', { hasText: 'Item, kind' }).count()) > 0) return true;
    const group = band('tv').locator('.tree-node', { hasText: 'Tables (' }).first();
    if ((await group.count()) > 0 && (await group.locator('.twisty').textContent()) === '▸') {
      await group.locator('.twisty').click().catch(() => {});
    }
    return false;
  }, 'the tree with the table', 20000);
  await pageFrame().locator('#prices').waitFor();
});

after(() => endRun({ browser, vt, server }));

test('Export › Table as CSV… writes the cells as the browser shows them', async () => {
  const file = join(output, 'prices.csv');
  await exportTableTo(file);
  await exportDialog().waitFor({ state: 'detached' });
  await until(async () => (await status())?.startsWith('Exported 5 rows to '), 'the export to be told');
  const csv = readFileSync(file, 'utf8');
  assert.ok(csv.endsWith('\r\n'));
  assert.deepEqual(readCsv(csv), await shownCells());
  assert.deepEqual(readCsv(csv)[1], ['apples', 'the "best"', 'one\ntwo']);
  assert.deepEqual(readdirSync(output).sort(), ['pictures', 'prices.csv']);
});

test('an existing file is replaced only after the user says yes', async () => {
  const file = join(output, 'prices.csv');
  writeFileSync(file, 'mine');
  await exportTableTo(file);
  const question = page.locator('.dialog[data-control="Confirm"], .dialog', { hasText: 'exists already' }).last();
  await question.waitFor();
  assert.equal(await question.locator('.msg-text').textContent(),
    `"${file}" exists already. Do you want to replace it?`);
  await question.locator('[data-control="button-no"]').click();
  // The dialog stays for another name; Cancel leaves the file as it was.
  await exportDialog().locator('[data-control="btn_Cancel"] button').click();
  await exportDialog().waitFor({ state: 'detached' });
  assert.equal(readFileSync(file, 'utf8'), 'mine');

  await exportTableTo(file);
  await question.waitFor();
  await question.locator('[data-control="button-yes"]').click();
  await exportDialog().waitFor({ state: 'detached' });
  await until(() => readFileSync(file, 'utf8') !== 'mine', 'the file to be replaced');
  assert.deepEqual(readCsv(readFileSync(file, 'utf8')), await shownCells());
});

test('Copy Table puts tab-separated cells beside the HTML on the clipboard', async () => {
  await page.evaluate(() => navigator.clipboard.writeText('stale'));
  await treeMenu('Item, kind', 'CopyTable');
  const clip = await until(() => page.evaluate(async () => {
    try {
      const out = {};
      for (const item of await navigator.clipboard.read()) {
        for (const type of item.types) out[type] = await (await item.getType(type)).text();
      }
      return out['text/plain'] !== 'stale' && out['text/html'] ? out : null;
    } catch (error) {
      return null;
    }
  }), 'the copied table on the clipboard');
  assert.deepEqual(readCsv(clip['text/plain'], '\t'), await shownCells());
  assert.match(clip['text/html'], /<th>Item, kind<\/th>/);
  assert.equal(await status(), 'Table copied to clipboard');
});

test('Save Images… saves every picture once into the chosen folder and tells the count', async () => {
  await treeMenu('Images (', 'SaveImages');
  const picker = page.locator('.dialog[data-control="FolderDialog1"]');
  await picker.waitFor();
  // It opens on the folder of the last export.
  await until(async () => (await picker.locator('[data-control="folder-path"]').textContent()).replace(/\/$/, '') === output,
    'the folder of the last export');
  await picker.locator('[data-control="folder-list"] li', { hasText: 'pictures' }).click();
  await until(async () => (await picker.locator('[data-control="folder-path"]').textContent()) === join(output, 'pictures'),
    'the pictures folder');
  await picker.locator('[data-control="button-ok"]').click();
  const done = page.locator('.dialog', { hasText: 'Saved 2 pictures' });
  await done.waitFor({ timeout: 30000 });
  const text = await done.locator('.msg-text').textContent();
  assert.ok(text.startsWith(`Saved 2 pictures to ${join(output, 'pictures')}; 1 failed.`), text);
  assert.match(text, /img\/gone\.png: The server answered 404 Not Found\./);
  await done.locator('[data-control="button-ok"]').click();
  assert.deepEqual(readdirSync(join(output, 'pictures')).sort(), ['a.png', 'b.png']);
  assert.deepEqual(readFileSync(join(output, 'pictures', 'a.png')), PNG);
  assert.deepEqual(readFileSync(join(output, 'pictures', 'b.png')), OTHER_PNG);
});
