// The band of a tab of Debian's Chromium, in the extension's side panel (opened as a tab of its
// own), against a running Vellumtrace: a page its script builds after load is dissected as the
// user sees it and recorded with the title the script set; filter mode acts on the real page (a
// click selects the cell's node, the red mark comes and goes, the page's styles are as before);
// a navigation inside the page reaches the band; the filter preview follows a link clicked in it.
// From the panel, the script-built table is saved as a snippet and compiled into an article that
// opens in a tab, spy mode names the element under the mouse on the page, outlines follow the
// mouse and give each element its own style back, and the Indexer's words and the full text find
// the page. A page that never finishes loading shows what arrived, and the band stops it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { paths } from './lib/chromium.mjs';
import { until, endRun, sql, serveSite } from './lib/display.mjs';
import {
  bridgeRoot, startWithBridge, launchWithExtension, openTab, panelUrl, band, windows, ask,
} from './lib/extension-run.mjs';

const BUILT = `<!DOCTYPE html><html><head><title>Loading</title></head><body><script>
addEventListener('load', () => {
  const table = document.createElement('table');
  for (const [a, b] of [['north', 'south'], ['east', 'west']]) {
    const tr = table.insertRow();
    tr.insertCell().textContent = a;
    tr.insertCell().textContent = b;
  }
  table.rows[0].cells[0].id = 'north';
  table.rows[0].cells[0].setAttribute('style', 'color: green');
  table.rows[0].cells[1].id = 'south';
  table.rows[1].cells[0].id = 'east';
  table.rows[1].cells[1].id = 'west';
  table.setAttribute('border', '1');
  document.body.append(table);
  const p = document.createElement('p');
  for (const n of ['one', 'two', 'three']) {
    const a = document.createElement('a');
    a.href = '/' + n + '.html';
    a.textContent = n;
    p.append(a, ' ');
  }
  const img = document.createElement('img');
  img.src = '/pic.png';
  img.alt = 'picture';
  document.body.append(p, img);
  document.title = 'Built by script';
});
</script></body></html>`;

let root;
let vt;
let context;
let server;
let site;
let tab;
let tabId;
let panel;
let endlessClosed = false;

before(async () => {
  ({ server, site } = await serveSite({
    '/built.html': BUILT,
    '/plain.html': '<!DOCTYPE html><title>Plain</title><p>plain',
    // Its script runs only where the page itself is loaded, never in a mirror.
    '/two.html': '<!DOCTYPE html><title>Two</title><p>the second page</p><script>document.querySelector("p").append(" ran")</script>',
    // A page whose mark-up never ends.
    '/endless.html': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.write('<!DOCTYPE html><title>Endless</title><table><tr><td>first</td><td>row</td></tr></table>');
      const more = setInterval(() => res.write('<!-- more -->'), 300);
      req.on('close', () => { clearInterval(more); endlessClosed = true; });
    },
  }));
  const folders = bridgeRoot('vt-ext-band-');
  root = folders.root;
  vt = await startWithBridge(folders.runtime);
  context = await launchWithExtension({ ...folders, viewport: { width: 1000, height: 800 } });
  ({ page: tab, tab: tabId } = await openTab(context, `${site}/built.html`));
  panel = await context.newPage();
  await panel.goto(panelUrl(tabId));
});

after(async () => {
  if (context) await context.close();
  server?.closeAllConnections();
  await endRun({ vt, server });
  if (root) rmSync(root, { recursive: true, force: true });
});

const focusedNode = () => panel.locator('[data-control="tv"] .tree-node.focused-node').textContent().catch(() => '');
// The look of every element but the cells the band selected (whose own styles the band itself
// neutralises when the selection moves on).
const styles = () => tab.evaluate(() => [...document.querySelectorAll('*:not(#north):not(#south)')]
  .map((e) => `${e.nodeName}:${e.getAttribute('style') ?? '-'}:${e.getAttribute('border') ?? '-'}`).join(' '));
const styleOf = (id) => tab.evaluate((i) => document.getElementById(i).getAttribute('style') || '', id);

test('a page built by its script shows in the band and is recorded with the title the script set', async () => {
  const shown = await until(async () => {
    const b = await band(panel);
    return b.rows.includes('Links (3)') && b;
  }, 'the filter tree in the panel', 30000);
  assert.deepEqual(shown.rows.filter((r) => /^(Tables|Links|Images) /.test(r)), ['Tables (1)', 'Images (1)', 'Links (3)']);
  await until(() => sql(vt, `SELECT Title FROM URL WHERE URL = '${site}/built.html'`) === 'Built by script',
    'the visit recorded with the script\'s title', 15000);
  const mine = (await windows(vt)).find((w) => w.tab === true && w.url === `${site}/built.html`);
  assert.equal(mine.title, 'Built by script');
  assert.equal(mine.bar.open, true, 'the panel opened the bar');
});

// What the page view in `iframe` (a locator) shows, read by `read` in its document, once
// `ready(value)` holds; the read and its check are one step, since the view may reload meanwhile.
const viewShows = (iframe, read, ready, what) => until(async () => {
  const f = await (await iframe.elementHandle().catch(() => null))?.contentFrame();
  const v = f && await f.evaluate(read).catch(() => null);
  return v && ready(v) && v;
}, what, 15000);

test('the band\'s filter preview shows the filter view in the panel and follows a link clicked there', async () => {
  const errors = [];
  panel.on('pageerror', (error) => errors.push(error.message));
  await panel.locator('[data-control="tv"] .tree-node', { hasText: 'Tables (1)' }).first().click();
  const frame = panel.locator('[data-control="wb2"] iframe');
  const shown = await viewShows(frame, () => ({
    title: document.title, cells: [...document.querySelectorAll('td')].map((td) => td.textContent),
  }), (v) => v.title.startsWith('All Tables at') && v.cells.length > 0, 'the filter view in the preview');
  assert.deepEqual(shown, { title: 'All Tables at Built by script', cells: ['north', 'south', 'east', 'west'] });
  // Nothing of the mirrored page can run there.
  assert.equal(await frame.getAttribute('sandbox'), 'allow-same-origin allow-modals');

  // As in the display, the preview hears the mouse: a link clicked in it is followed there, by the
  // preview's browser, and the page it leads to is mirrored in turn.
  await panel.locator('[data-control="tv"] .tree-node', { hasText: 'Links (3)' }).first().click();
  await viewShows(frame, () => document.title, (t) => t.startsWith('All Links at'), 'the links in the preview');
  await until(async () => Number(await frame.getAttribute('data-attached')) >= 0, 'the preview listening');
  await panel.frameLocator('[data-control="wb2"] iframe').locator('a', { hasText: 'two' }).click();
  const followed = await viewShows(frame, () => document.querySelector('p')?.textContent,
    (t) => t.includes('the second page'), 'the followed link in the preview');
  assert.equal(followed, 'the second page');
  assert.equal(new URL(await panel.evaluate(() => location.href)).pathname, '/sidepanel.html');
  assert.deepEqual(errors, []);
});

// The tab of the extension's own page that shows a window of the private host, opened by the
// band (none of the tabs `before`): { view, windowId, mine (the window in the state) }; and the
// texts of the cells shown in its mirror, once `ready(cells)` holds.
async function ownPageTab(what, before) {
  const view = await until(() => context.pages().find((p) => !before.has(p) && p.url().includes('/view.html?window=')),
    `the ${what}'s tab`, 15000);
  const windowId = Number(new URL(view.url()).searchParams.get('window'));
  const mine = await until(async () => (await windows(vt)).find((w) => w.id === windowId), `the ${what}'s window`);
  return { view, windowId, mine };
}
const mirroredCells = ({ view }, what, ready) => viewShows(view.locator('[data-control="view-page"] iframe'),
  () => [...document.querySelectorAll('td')].map((td) => td.textContent.trim()), ready, what);

test('a filter view opened in a new window shows in a tab of its own until the window closes', async () => {
  const row = panel.locator('[data-control="tv"] .tree-node', { hasText: 'Tables (1)' }).first();
  await row.click();
  await row.click({ button: 'right' });
  const before = new Set(context.pages());
  await panel.click('.menu[data-control="Popup_TvFilter"] [data-control="FilterInNewWindow"]');
  const shown = await ownPageTab('view', before);
  const { view, windowId, mine } = shown;
  // The window loads the page itself: the display shows it as any window of its own.
  assert.equal(mine.tab, undefined);
  assert.match(mine.url, /^http:\/\/vellumtrace\.localhost\/filter\?/);
  await until(async () => (await view.title()) === 'All Tables at Built by script', 'the window\'s title on the tab', 15000);
  const cells = await mirroredCells(shown, 'the mirrored filter view in the tab', (v) => v.length > 0);
  assert.deepEqual(cells, ['north', 'south', 'east', 'west']);
  await ask(vt, '/api/input', { type: 'window-close', window: windowId });
  await until(async () => (await view.locator('[data-control="own-page"]').textContent()) === 'Vellumtrace has closed this window.',
    'the tab saying the window closed', 10000);
  assert.equal(await view.locator('iframe').count(), 0);
  await view.close();
});

test('filter mode on the real page: a click selects the cell, the red mark comes and goes, the styles stay', async () => {
  const before = await styles();
  await panel.locator('[data-control="sb_Filter"] button').click();
  await tab.click('#north');
  await until(async () => (await focusedNode()).includes('north'), 'the clicked cell\'s node');
  await until(async () => (await styleOf('north')).includes('red'), 'the red mark on the cell');
  await tab.click('#south');
  await until(async () => (await focusedNode()).includes('south'), 'the next cell\'s node');
  await until(async () => (await styleOf('south')).includes('red'), 'the red mark on the next cell');
  assert.ok(!(await styleOf('north')).includes('red'), 'the mark left the first cell');
  // The page never heard the clicks (no link was followed, nothing selected in it).
  assert.equal(tab.url(), `${site}/built.html`);
  // The band's page menu replaces the browser's, drawn in the page out of the page's reach.
  const menuHost = () => tab.evaluate(() => {
    const last = document.documentElement.lastElementChild;
    return last.nodeName === 'DIV' && last.shadowRoot === null && last;
  });
  await tab.click('#north', { button: 'right' });
  await until(menuHost, 'the band\'s menu in the page');
  if (paths.output) {
    mkdirSync(paths.output, { recursive: true });
    await tab.screenshot({ path: join(paths.output, 'page-menu.png') });
  }
  assert.equal(await panel.locator('.menu').count(), 0, 'the menu is not drawn in the panel');
  await tab.keyboard.press('Escape');
  await until(async () => !(await menuHost()), 'the menu closed');
  await panel.locator('[data-control="sb_Filter"] button').click();
  await until(async () => !/[1-9]px solid red/.test(await styleOf('south')), `the mark gone (${await styleOf('south')})`, 10000);
  assert.equal(await styles(), before);
});

const q = (name) => `[data-control="${name}"]`;
// The mouse of the tab over the element with id `id`.
async function over(id) {
  const box = await tab.locator(`#${id}`).boundingBox();
  await tab.mouse.move(box.x + 4, box.y + 4);
}

// Brings a tab of the band's bar to the front once the band has made it the active page.
async function showTab(name) {
  await panel.click(q(`${name}-tab`));
  await until(async () => (await panel.getAttribute(q(`${name}-tab`), 'aria-selected')) === 'true' &&
    await panel.locator(q(name)).isVisible(), `the ${name} page`);
}

test('the script-built table saved from the filter tree is a snippet with the script-built rows', async () => {
  await showTab('filter_tab');
  const filterNode = (text) => panel.locator(`${q('tv')} .tree-node`, { hasText: text }).first();
  const table = filterNode('north south east west');
  // The selections of the cells before may have unfolded the table's node already.
  if (!(await table.isVisible())) await filterNode('Tables (1)').locator('.twisty').click();
  await table.click();
  await until(async () => (await focusedNode()).includes('north south'), 'the picked table');
  await table.click({ button: 'right' });
  await panel.click('.menu [data-control="SaveToSnippets"]');
  await until(() => sql(vt, 'SELECT count(*) FROM SNIPPETS') === '1', 'the saved table');
  const saved = sql(vt, 'SELECT Snippet FROM SNIPPETS');
  assert.match(saved, /<table[^>]*>/);
  assert.deepEqual([...saved.matchAll(/<td[^>]*>([^<]*)<\/td>/g)].map((m) => m[1]), ['north', 'south', 'east', 'west']);
  await showTab('snippet_tab');
  await until(async () => (await panel.locator(`${q('DBTL1')} .tree-text`).count()) === 1, 'the snippet in the panel\'s tree');
  await showTab('filter_tab');
});

test('Compile to Article opens the compiled article in a tab of its own', async () => {
  await showTab('snippet_tab');
  const snippet = panel.locator(`${q('DBTL1')} .tree-text`).first();
  await snippet.click();
  await snippet.click({ button: 'right' });
  const before = new Set(context.pages());
  await panel.click('.menu [data-control="SnCompile"]');
  const shown = await ownPageTab('article', before);
  const { view, windowId } = shown;
  const cells = await mirroredCells(shown, 'the compiled article in the tab', (v) => v.includes('west'));
  for (const cell of ['north', 'south', 'east', 'west']) assert.ok(cells.includes(cell), cells.join('|'));
  await ask(vt, '/api/input', { type: 'window-close', window: windowId });
  await view.close();
  await showTab('filter_tab');
});

test('spy mode names the live element under the mouse in the band\'s status bar', async () => {
  const spy = async () => {
    await panel.locator(q('sb_menu')).click();
    await panel.hover(q('Tools'));
    await panel.click(q('SpyMode'));
  };
  await spy();
  await over('south');
  await until(async () => (await band(panel)).status === 'TD  (south)', 'the spy text of the cell', 10000);
  await over('north');
  await until(async () => (await band(panel)).status === 'TD  (north)', 'the spy text of the next cell', 10000);
  await spy();
});

// Runs an item of the band's menu drawn in the page: a person's click on the item, found through
// the browser's view of the page, as the menu's shadow root is closed to the page and to scripts.
async function pageMenuClick(on, name) {
  await tab.click(`#${on}`, { button: 'right' });
  const cdp = await context.newCDPSession(tab);
  try {
    const find = (n) => {
      const a = n.attributes || [];
      for (let i = 0; i < a.length; i += 2) if (a[i] === 'data-control' && a[i + 1] === name) return n;
      for (const c of [...(n.children || []), ...(n.shadowRoots || [])]) { const f = find(c); if (f) return f; }
      return null;
    };
    const item = await until(async () => find((await cdp.send('DOM.getDocument', { depth: -1, pierce: true })).root),
      `the page menu's ${name}`);
    const { model } = await cdp.send('DOM.getBoxModel', { backendNodeId: item.backendNodeId });
    const [x1, y1, , , x3, y3] = model.content;
    await tab.mouse.click((x1 + x3) / 2, (y1 + y3) / 2);
  } finally {
    await cdp.detach();
  }
}

test('in filter mode the outline follows the mouse over the live page and gives each cell its style back', async () => {
  const filter = () => panel.locator(`${q('sb_Filter')} button`).click();
  await filter();
  await pageMenuClick('east', 'ShowMouseBorders');
  const own = await styleOf('north');
  await over('north');
  await until(async () => (await styleOf('north')).includes('solid'), 'the outline of the cell');
  await over('east');
  await until(async () => (await styleOf('east')).includes('solid'), 'the outline of the next cell');
  await until(async () => (await styleOf('north')) === own, `the first cell's own style back (${await styleOf('north')})`);
  await over('west');
  await until(async () => (await styleOf('west')).includes('solid'), 'the outline of the last cell');
  await until(() => tab.evaluate(() => !document.getElementById('east').hasAttribute('style')),
    `the next cell without a style again (${await styleOf('east')})`);
  // Outlines off, the last outlined element has its own style back too.
  await pageMenuClick('north', 'ShowMouseBorders');
  await until(() => tab.evaluate(() => !document.getElementById('west').hasAttribute('style')),
    `the last cell without a style again (${await styleOf('west')})`);
  await filter();
});

test('the Indexer indexes the tab\'s page and the band\'s searches find it', async () => {
  await panel.click(`${q('sb_IndexPage')} button`);
  await until(async () => (await panel.getAttribute(`${q('sb_IndexPage')} button`, 'aria-pressed')) === 'true', 'the Indexer down');
  await tab.reload();
  await until(() => sql(vt, `SELECT Indexed FROM URL WHERE URL = '${site}/built.html'`) === '1', 'the page indexed', 30000);
  await showTab('search_tab');
  const box = `${q('RegCombo2')} input`;
  await panel.selectOption(`${q('Drop_SearchFilterField')} select`, { label: 'Indexer' });
  await until(async () => !(await panel.locator(box).isDisabled()), 'the search box enabled');
  await panel.fill(box, 'tw');
  await panel.press(box, 'Enter');
  await panel.click(`${q('lb1')} li:text-is("two")`);
  const titles = () => panel.$$eval(`${q('dxDBGrid3')} .grid-row`, (rows) => rows.map((r) => r.querySelector('tr td').textContent));
  assert.deepEqual(await until(async () => { const t = await titles(); return t.length > 0 && t; }, 'the word\'s page'), ['Built by script']);
  await panel.selectOption(`${q('Drop_SearchFilterField')} select`, { label: 'Full Text' });
  await panel.fill(box, 'three');
  await panel.press(box, 'Enter');
  await until(async () => (await band(panel)).status === 'Full text: 1 result', 'the full-text result', 10000);
  assert.deepEqual(await titles(), ['Built by script']);
  await panel.click(`${q('sb_IndexPage')} button`);
  await showTab('filter_tab');
});

test('a navigation inside the page reaches the band', async () => {
  await tab.evaluate(() => history.pushState({}, '', '/moved.html'));
  await until(async () => (await windows(vt)).some((w) => w.tab === true && w.url === `${site}/moved.html`),
    'the tab\'s window at the new address', 15000);
  const b = await until(async () => {
    const now = await band(panel);
    return now.rows.includes('Links (3)') && now;
  }, 'the tree of the page at its new address', 15000);
  assert.ok(b.rows.includes('Tables (1)'));
});

test('the band\'s navigations and travels go to the tab', async () => {
  const mine = (await windows(vt)).find((w) => w.tab === true && w.url === `${site}/moved.html`);
  await ask(vt, '/api/input', { type: 'navigate', window: mine.id, url: `${site}/plain.html` });
  await until(() => tab.url() === `${site}/plain.html`, 'the tab at the address the band asked for', 10000);
  await until(async () => (await windows(vt)).some((w) => w.id === mine.id && w.title === 'Plain'), 'the window\'s new page', 10000);
  await ask(vt, '/api/input', { type: 'back', window: mine.id });
  await until(() => tab.url() === `${site}/moved.html`, 'the tab one step back', 10000);
});

test('a page that never finishes loading shows what arrived, and the band\'s Stop stops it', async () => {
  await tab.goto(`${site}/endless.html`, { waitUntil: 'commit' });
  const mine = await until(async () => (await windows(vt)).find((w) => w.tab === true && w.url === `${site}/endless.html`),
    'the tab\'s window at the endless page', 15000);
  await until(async () => (await band(panel)).rows.includes('Tables (1)'), 'the tree of what arrived', 15000);
  assert.equal(endlessClosed, false);
  await ask(vt, '/api/input', { type: 'stop', window: mine.id });
  await until(() => endlessClosed, 'the page\'s loading stopped', 10000);
  assert.equal(await tab.evaluate(() => document.readyState), 'complete');
});

test('the display leaves the tab to the panel, and the bar closes with the panel', async () => {
  const mine = (await windows(vt)).find((w) => w.tab === true && w.url.startsWith(site));
  const display = await context.newPage();
  await display.goto(vt.address);
  await display.locator('[data-control="window"]').first().waitFor();
  assert.equal(await display.locator(`[data-control="window"][data-window="${mine.id}"]`).count(), 0);
  await display.close();
  await panel.close();
  await until(async () => (await windows(vt)).find((w) => w.id === mine.id).bar.open === false, 'the bar closed', 10000);
});
