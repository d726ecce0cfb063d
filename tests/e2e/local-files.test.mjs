// The program's own local files in the display: a picked element's picture (a copy in the image
// cache) and the font of the style sheet in the program folder show in the filter preview and, once
// the element is saved, in the snippet preview. Both come through the display's guarded file
// route.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openDisplay, until, endRun } from './lib/display.mjs';

let vt;
let browser;
let page;
let server;
let site;

// A 1 x 1 red PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const PAGE = `<html><head><title>Pictures</title></head><body>
<table id="t"><tr><td><img id="p" src="/red.png" width="20" height="20"></td><td>caption words</td></tr></table>
</body></html>`;
const FONT = 'VtProbeFont';

function serve(req, res) {
  const path = new URL(req.url, 'http://x').pathname;
  if (path === '/red.png') {
    res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'max-age=3600' });
    res.end(PNG);
  } else if (path === '/pictures.html') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(PAGE);
  } else {
    res.writeHead(404);
    res.end();
  }
}

const sql = (query) => execFileSync('sqlite3',
  [join(vt.home, 'data', 'vellumtrace', 'vellumtrace.mdb'), query], { encoding: 'utf8' }).trim();
const q = (name) => `section.bw.active .band-site [data-control="${name}"]`;

async function showTab(name) {
  await page.click(q(`${name}-tab`));
  await until(async () => (await page.getAttribute(q(`${name}-tab`), 'aria-selected')) === 'true' &&
    await page.locator(q(name)).isVisible(), `the ${name} page`);
}

// What the frame of control `name` (a preview) shows once its picture has loaded: the picture's
// address and size and the computed font of its text.
async function shown(name) {
  return until(async () => {
    const src = await page.locator(`${q(name)} iframe`).getAttribute('src').catch(() => null);
    const m = src && src.match(/\/mirror\/(\d+)/);
    const f = m && page.frames().find((x) => x.url().includes(`/mirror/${m[1]}?`));
    const look = f && await f.evaluate(() => {
      const img = document.querySelector('img');
      const cell = [...document.querySelectorAll('td')].find((td) => td.textContent.includes('caption'));
      if (!img || !cell || !img.complete) return null;
      return { src: img.getAttribute('src'), width: img.naturalWidth, font: getComputedStyle(cell).fontFamily };
    }).catch(() => null);
    return look && look.width > 0 && look.font.includes(FONT) && look;
  }, `${name} to show the picture in ${FONT}`, 20000);
}

before(async () => {
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site = `http://127.0.0.1:${server.address().port}`;
  ({ vt, browser, page } = await openDisplay({ viewport: { width: 1400, height: 900 } }));
  // The font the settings dialog would have written into the program folder's style sheet.
  const family = `font-family: ${FONT}; `;
  writeFileSync(join(vt.home, 'data', 'vellumtrace', 'Vellumtrace.css'),
    [`p  {${family}font-size: 12px; }`, `td {${family}font-size: 12px; }`,
      `body  {${family}font-size: 12px; color: #000000}`].join('\r\n') + '\r\n');
  await page.fill('[data-control="address"]', `${site}/pictures.html`);
  await page.press('[data-control="address"]', 'Enter');
  await until(async () => (await page.locator(`${q('tv')} .tree-node`, { hasText: 'Tables (1)' }).count()) > 0,
    'the filter tree', 20000);
});

after(() => endRun({ browser, vt, server }));

test('a picked table shows its picture copy and the style sheet\'s font, and so does its snippet', async () => {
  await showTab('filter_tab');
  const tables = page.locator(`${q('tv')} .tree-node`, { hasText: 'Tables (1)' }).first();
  await tables.locator('.twisty').click();
  const table = page.locator(`${q('tv')} .tree-node`, { hasText: 'caption words' }).first();
  await table.click();
  const filtered = await shown('wb2');
  assert.match(filtered.src, /^http:\/\/127\.0\.0\.1:\d+\/file\?path=.*\.png&grant=[0-9a-f]{32}$/);
  assert.ok(!filtered.src.includes(vt.token), 'the token never travels in an address');

  await table.click({ button: 'right' });
  await page.click('.menu [data-control="SaveToSnippets"]');
  await until(() => sql("SELECT count(*) FROM SNIPPETS WHERE Snippet LIKE '%caption words%'") === '1',
    'the saved table');
  assert.match(sql('SELECT Snippet FROM SNIPPETS'), /src="file:\/\/\/[^"]+\.png"/);
  await showTab('snippet_tab');
  await page.locator(`${q('DBTL1')} .tree-node`).first().click();
  await page.click(`${q('btnPreview')} button`);
  const saved = await shown('wb3');
  assert.equal(saved.width, 1);
});
