// The page view as a new user meets it: a frameset shows both its frames every time, Back and
// Forward (buttons, Alt+Left/Alt+Right and the history list) move through the pages with the
// filter tree following, the title and the tree never run ahead of the page view, the node a
// click on the page picks is the one that looks picked, and the lamp is red while the band
// dissects a page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { paths } from './lib/chromium.mjs';
import { openDisplay, until, endRun } from './lib/display.mjs';

let vt;
let browser;
let page;
let server;
let site;
const output = paths.output || join(process.cwd(), 'e2e-output', 'page-view');

function tables(n, title) {
  let body = '';
  for (let i = 1; i <= n; i++) body += `<table><tr><td id="t${i}">${title} cell ${i}</td></tr></table>`;
  return `<html><head><title>${title}</title></head><body><h1 id="mark">${title}</h1>${body}</body></html>`;
}

// A page the band takes a while to dissect: many tables and links.
function bigPage(title) {
  let body = '';
  for (let i = 0; i < 1500; i++) body += `<table><tr><td>${title} row ${i}</td><td><a href="/x${i}">link ${i}</a></td></tr></table>\n`;
  return `<html><head><title>${title}</title></head><body><h1 id="mark">${title}</h1>${body}</body></html>`;
}

const PAGES = {
  '/frames.html': `<html><head><title>Two frames</title></head><frameset cols="50%,50%">
<frame name="left" src="/left.html"><frame name="right" src="/right.html"></frameset></html>`,
  '/left.html': '<html><body><p id="l">Left frame text</p><table><tr><td>west</td></tr></table></body></html>',
  '/right.html': '<html><body><p id="r">Right frame text</p><a href="/one.html">one</a></body></html>',
  '/one.html': tables(1, 'One'),
  '/two.html': tables(2, 'Two'),
  '/three.html': tables(3, 'Three'),
  '/cells.html': `<html><head><title>Cells</title></head><body>
<table><tr><td id="north">north</td><td id="south">south</td></tr></table>
<table><tr><td id="east">east</td><td id="west">west</td></tr></table></body></html>`,
  '/big-a.html': bigPage('Big A'),
  '/big-b.html': bigPage('Big B'),
};

function serve(req, res) {
  const path = new URL(req.url, 'http://x').pathname;
  const body = PAGES[path];
  if (!body) { res.writeHead(404); res.end('not here'); return; }
  // The frames answer at varied times, so their documents arrive before or after the frameset's
  // page view asks for them.
  const delay = path === '/left.html' || path === '/right.html' ? Math.floor(Math.random() * 250) : 0;
  setTimeout(() => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(body);
  }, delay);
}

const win = () => page.locator('section.bw.active');
const band = (name) => win().locator(`.band-site [data-control="${name}"]`);
const pageFrame = () => win().frameLocator('[data-control="page"] iframe').first();
const caption = () => win().locator('.bw-caption').textContent();
const rows = () => band('tv').locator('.tree-node .tree-text').allTextContents();

async function go(url) {
  await win().locator('[data-control="address"]').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(url);
  await page.keyboard.press('Enter');
}

async function shows(title, tableCount) {
  await until(async () => (await caption()) === `${title} - Vellumtrace` &&
    (await pageFrame().locator('#mark').textContent().catch(() => null)) === title &&
    (await rows()).includes(`Tables (${tableCount})`) &&
    (await band('led1').getAttribute('data-color')) === 'green', `the page ${title}`, 20000);
}

before(async () => {
  mkdirSync(output, { recursive: true });
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site = `http://127.0.0.1:${server.address().port}`;
  ({ vt, browser, page } = await openDisplay({ viewport: { width: 1280, height: 860 } }));
  await until(async () => (await band('led1').count()) > 0, 'the bar');
});

after(() => endRun({ browser, vt, server }));

test('a frameset shows both frames on ten loads in a row', async () => {
  for (let load = 1; load <= 10; load++) {
    await go(`${site}/frames.html?load=${load}`);
    await until(async () => {
      const names = await rows();
      return names.includes('Frame 1 (left)') && names.includes('Frame 2 (right)');
    }, `the frames in the tree (load ${load})`, 20000);
    const frameset = pageFrame();
    await until(async () =>
      (await frameset.frameLocator('frame[name="left"]').locator('#l').textContent().catch(() => null)) === 'Left frame text' &&
      (await frameset.frameLocator('frame[name="right"]').locator('#r').textContent().catch(() => null)) === 'Right frame text',
    `both frames in the page view (load ${load})`, 8000);
  }
  await page.screenshot({ path: join(output, 'frameset.png') });
});

test('Back and Forward, by buttons, keys and the history list, move through three pages with the tree', async () => {
  await go(`${site}/one.html`);
  await shows('One', 1);
  await go(`${site}/two.html`);
  await shows('Two', 2);
  await go(`${site}/three.html`);
  await shows('Three', 3);
  assert.equal(await win().locator('[data-control="forward"]').isDisabled(), true);

  await win().locator('[data-control="back"]').click();
  await shows('Two', 2);
  assert.equal(await win().locator('[data-control="address"]').inputValue(), `${site}/two.html`);
  await pageFrame().locator('#mark').click();  // the keyboard is in the page view
  await page.keyboard.press('Alt+ArrowLeft');
  await shows('One', 1);
  assert.equal(await win().locator('[data-control="back"]').isDisabled(), false, 'the blank first page is before it');
  await page.keyboard.press('Alt+ArrowRight');
  await shows('Two', 2);
  await win().locator('[data-control="forward"]').click();
  await shows('Three', 3);
  await page.screenshot({ path: join(output, 'back-forward.png') });

  // The list of a right click on Back: nearest page first; a pick goes there at once.
  await win().locator('[data-control="back"]').click({ button: 'right' });
  const menu = page.locator('.menu[data-control="history-back"]');
  await menu.waitFor();
  assert.deepEqual((await menu.locator('.menu-item').allTextContents()).slice(0, 2).map((t) => t.trim()), ['Two', 'One']);
  await page.screenshot({ path: join(output, 'history-list.png') });
  await menu.locator('[data-control="history-back-1"]').click();
  await shows('One', 1);
  // A long press on Forward opens its list too.
  const forward = await win().locator('[data-control="forward"]').boundingBox();
  await page.mouse.move(forward.x + forward.width / 2, forward.y + forward.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(700);
  await page.mouse.up();
  const list = page.locator('.menu[data-control="history-forward"]');
  await list.waitFor();
  assert.deepEqual((await list.locator('.menu-item').allTextContents()).map((t) => t.trim()), ['Two', 'Three']);
  await list.locator('[data-control="history-forward-1"]').click();
  await shows('Three', 3);
});

test('the title and the tree never show a page the page view does not show yet', async () => {
  await go(`${site}/big-a.html`);
  await until(async () => (await caption()) === 'Big A - Vellumtrace' &&
    (await band('led1').getAttribute('data-color')) === 'green', 'the first big page', 30000);
  // Watch every frame the display draws while the next page comes.
  await page.evaluate(() => {
    window.samples = [];
    const view = document.querySelector('section.bw.active');
    const tick = () => {
      let shown = null;
      try { shown = view.querySelector('[data-control="page"] iframe').contentDocument.querySelector('#mark').textContent; } catch { /* loading */ }
      const tree = [...view.querySelectorAll('.band-site [data-control="tv"] .tree-text')].map((t) => t.textContent);
      window.samples.push({ caption: view.querySelector('.bw-caption').textContent, shown, tree: tree.length });
      if (window.samples.length < 2000) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await go(`${site}/big-b.html`);
  await until(async () => (await caption()) === 'Big B - Vellumtrace' &&
    (await band('led1').getAttribute('data-color')) === 'green', 'the second big page', 30000);
  await page.waitForTimeout(300);
  const samples = await page.evaluate(() => window.samples);
  const ahead = samples.filter((s) => s.caption === 'Big B - Vellumtrace' && s.shown !== 'Big B');
  assert.deepEqual(ahead.slice(0, 3), [], 'the title of the new page over the old page');
  const newTree = samples.findIndex((s) => s.tree > 0 && samples.slice(0, samples.indexOf(s)).some((p) => p.tree === 0));
  if (newTree >= 0) assert.equal(samples[newTree].shown, 'Big B', 'the new tree over the old page');
});

test('a click on the page in filter mode, and Select Table, make the picked node look picked', async () => {
  await go(`${site}/cells.html`);
  await until(async () => (await rows()).includes('Tables (2)') &&
    (await band('led1').getAttribute('data-color')) === 'green', 'the cells page', 20000);
  if ((await band('sb_Filter').locator('[aria-pressed="true"]').count()) === 0) await band('sb_Filter').locator('button').click();
  await until(async () => (await band('sb_Filter').locator('[aria-pressed="true"]').count()) > 0, 'the Filter toggle down');
  const picked = async () => band('tv').evaluate((tree) => ({
    selected: [...tree.querySelectorAll('.tree-node.selected .tree-text')].map((t) => t.textContent),
    focused: [...tree.querySelectorAll('.tree-node.focused-node .tree-text')].map((t) => t.textContent),
  }));
  await band('tv').locator('.tree-node', { hasText: 'Tables (2)' }).first().click();
  await until(async () => (await picked()).selected.join() === 'Tables (2)', 'the group clicked in the tree');
  await until(async () => (await pageFrame().locator('#west').count()) > 0, 'the cells in the page view');
  await pageFrame().locator('#west').click();
  await until(async () => {
    const p = await picked();
    return p.focused.length === 1 && p.focused[0].includes('west') && p;
  }, 'the clicked cell picked in the tree');
  const afterClick = await picked();
  assert.deepEqual(afterClick.selected, afterClick.focused, 'the picked node is the one with the selection colour');
  await page.screenshot({ path: join(output, 'picked-cell.png') });

  await pageFrame().locator('#west').click({ button: 'right' });
  await page.locator('.menu[data-control="Popup_IE_Filter"]').waitFor();
  await page.hover('.menu [data-control="PageFilter"]');
  await page.click('.menu [data-control="SelectTable"]');
  await until(async () => {
    const p = await picked();
    return p.focused.length === 1 && p.focused[0].includes('east west') && p;
  }, 'the table picked');
  const afterTable = await picked();
  assert.deepEqual(afterTable.selected, afterTable.focused);
  await page.screenshot({ path: join(output, 'picked-table.png') });
  await band('sb_Filter').locator('button').click();
});

test('the lamp is red while the band dissects the page, then green', async () => {
  await page.evaluate(() => {
    window.lamp = [];
    const seen = () => {
      const led = document.querySelector('section.bw.active .band-site [data-control="led1"]');
      const last = window.lamp[window.lamp.length - 1];
      const now = led ? `${led.dataset.color} ${led.dataset.hint || ''}` : '';
      if (now !== last) window.lamp.push(now);
    };
    window.lampWatch = setInterval(seen, 5);
  });
  await go(`${site}/big-a.html?again=1`);
  await until(async () => (await caption()) === 'Big A - Vellumtrace' &&
    (await band('led1').getAttribute('data-color')) === 'green', 'the page dissected', 30000);
  const lamp = await page.evaluate(() => { clearInterval(window.lampWatch); return window.lamp; });
  const red = lamp.indexOf('red Parsing document...');
  assert.ok(red > 0, `the lamp went ${lamp.join(' -> ')}`);
  // Yellow shows while the browser loads, when a tick falls in it; never after the parse began.
  assert.ok(lamp.lastIndexOf('yellow Waiting for browser...') < red, lamp.join(' -> '));
  assert.equal(lamp[lamp.length - 1], 'green Ready...');
  await page.screenshot({ path: join(output, 'lamp-green.png') });
});
