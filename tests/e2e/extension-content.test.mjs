// The extension's frame script in Chromium, on pages built by their own scripts: the tree it hands
// over and its numbering, the band's changes on the live elements, the page offered again after
// it changed, the limits, never-recorded hosts and filter mode with the band's page menu. The
// script runs here in the page itself with a stand-in for the browser's messaging, so each test
// sees exactly what it sends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, paths } from './lib/chromium.mjs';
import { serveSite, until } from './lib/display.mjs';
import { nested } from './lib/handed-tree.mjs';

const scripts = ['checks.js', 'content.js'].map((f) => readFileSync(join(paths.source, 'extension', f), 'utf8'));

const BUILT = `<!DOCTYPE html><html><head><title>t</title></head><body><script>
  const el = (name, attrs = {}, ...kids) => {
    const e = document.createElement(name);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    e.append(...kids);
    return e;
  };
  const table = el('table', {}, el('tr', {}, el('div', {}, 'in row')));
  const p = el('p', {}, 'a', el('table'));
  const gone = el('section', { style: 'display:none' }, el('span', {}, 'x'));
  const ghost = el('span', { style: 'visibility:hidden' }, 'ghost');
  const template = el('template');
  template.innerHTML = '<b>t</b>';
  template.appendChild(el('i'));
  const host = el('div', {}, 'light');
  host.attachShadow({ mode: 'open' }).innerHTML = '<b>shadow</b>';
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'g'));
  const link = el('a', { href: '/x', id: 'l', class: 'c' }, 'go');
  document.body.append(table, p, gone, ghost, template, document.createComment('no'), host, svg, link,
    el('iframe', { 'data-fid': '7' }), el('iframe'));
</script></body></html>`;

const CELLS = `<!DOCTYPE html><html><head><title>cells</title><style>
  div { display: none !important; font-size: 60px !important; color: red !important; }
</style></head><body><table><tr><td id="cell" style="padding:20px">north</td><td>south</td></tr></table>
<script>
  document.getElementById('cell').addEventListener('click', () => { window.pageClicked = true; });
</script></body></html>`;

let browser;
let server;
let site;

before(async () => {
  browser = await launchChromium();
  ({ server, site } = await serveSite({
    '/built.html': BUILT,
    '/cells.html': CELLS,
    '/huge.html': '<!DOCTYPE html><html><head></head><body><script>document.body.insertAdjacentHTML("beforeend", "<i></i>".repeat(250001));</script></body></html>',
    '/many.html': '<!DOCTYPE html><html><head><title>many</title></head><body><script>document.body.insertAdjacentHTML("beforeend", "<p><b>word</b> <i>word</i></p>".repeat(12000));</script></body></html>',
    '/deep.html': '<!DOCTYPE html><html><head></head><body><script>let e = document.body; for (let i = 0; i < 600; i++) e = e.appendChild(document.createElement("div"));</script></body></html>',
  }));
});

after(async () => {
  await browser?.close();
  server?.close();
});

// Opens `path` and starts the frame script with a messaging stand-in: what it sends collects in
// window.sent, page inputs are answered at once, and window.deliver(message) plays the background.
async function open(path) {
  const page = await browser.newPage();
  await page.goto(`${site}${path}`);
  await page.evaluate(() => {
    window.sent = [];
    let listener = null;
    const port = {
      postMessage(message) {
        const copy = JSON.parse(JSON.stringify(message));
        window.sent.push(copy);
        if (copy.type === 'page-input') setTimeout(() => listener({ type: 'answer', re: copy.re, answer: {} }), 0);
      },
      onMessage: { addListener(fn) { listener = fn; } },
      onDisconnect: { addListener() {} },
    };
    window.deliver = (message) => listener(message);
    const { getAttribute, hasAttribute } = Element.prototype;
    window.browser = {
      runtime: {
        connect: () => port,
        getFrameId: (el) => (hasAttribute.call(el, 'data-fid') ? Number(getAttribute.call(el, 'data-fid')) : -1),
      },
    };
  });
  for (const content of scripts) await page.addScriptTag({ content });
  // The script elements that brought them in are not the page's.
  await page.evaluate(() => { for (const s of [...document.head.children].filter((e) => e.nodeName === 'SCRIPT')) s.remove(); });
  return page;
}

const sentOf = (page, type) => page.evaluate((t) => window.sent.filter((m) => m.type === t), type);

test('a page its script built is handed over as the tree the browser holds, numbered in tree order', async () => {
  // (The page's scripts replacing the DOM's methods is tested with the real extension, whose
  // script runs in a world of its own: here it shares the page's.)
  const page = await open('/built.html');
  await page.evaluate(() => window.deliver({ type: 'ready', neverRecord: ['bank.example'] }));
  const [handed] = await until(async () => { const p = await sentOf(page, 'page'); return p.length && p; }, 'the hand-over');
  assert.equal(handed.url, `${site}/built.html`);
  assert.equal(handed.title, 't');
  assert.equal(typeof handed.handoverMs, 'number');
  assert.deepEqual(handed.frames, [7, -1]);
  assert.deepEqual(nested(handed.tree), {
    n: 'html', d: 'block', c: [
      { n: 'head', d: 'none', c: [{ n: 'title', d: 'none', c: ['t'] }] },
      { n: 'body', d: 'block', c: [
        { n: 'script', d: 'none' },
        { n: 'table', d: 'table', c: [{ n: 'tr', d: 'table-row', c: [{ n: 'div', d: 'block', c: ['in row'] }] }] },
        { n: 'p', d: 'block', c: ['a', { n: 'table', d: 'table' }] },
        { n: 'section', a: [['style', 'display:none']], d: 'none', c: [{ n: 'span', d: 'none', c: ['x'] }] },
        { n: 'span', a: [['style', 'visibility:hidden']], d: 'inline', v: 1, c: ['ghost'] },
        { n: 'template', d: 'none' },
        { n: 'div', d: 'block', c: ['light'] },
        { n: 'svg', ns: 'svg', d: 'inline', c: [{ n: 'g', ns: 'svg', d: 'inline' }] },
        { n: 'a', a: [['href', '/x'], ['id', 'l'], ['class', 'c']], d: 'inline', c: ['go'] },
        { n: 'iframe', a: [['data-fid', '7']], d: 'inline' },
        { n: 'iframe', d: 'inline' },
      ] },
    ],
  });
  // The band's change to element 7 lands on the live element numbered 7: the div in the row.
  await page.evaluate(() => window.deliver({ type: 'patch', si: 7, name: 'data-mark', value: 'red' }));
  const marked = await page.evaluate(() => {
    const tags = [];
    for (const e of document.querySelectorAll('[data-mark]')) tags.push(e.parentNode.nodeName + '>' + e.nodeName);
    return tags;
  });
  assert.deepEqual(marked, ['TR>DIV']);
  await page.close();
});

test('a page that changes is offered again once quiet, while the band\'s changes keep to the tree it holds', async () => {
  const page = await open('/built.html');
  await page.evaluate(() => window.deliver({ type: 'ready', neverRecord: [] }));
  await until(async () => (await sentOf(page, 'page')).length === 1, 'the first hand-over');
  const mark = (si, value) => page.evaluate(([s, v]) => window.deliver({ type: 'patch', si: s, name: 'data-mark', value: v }), [si, value]);
  const marks = () => page.evaluate(() => [...document.querySelectorAll('[data-mark]')].map((e) => `${e.nodeName}=${e.getAttribute('data-mark')}`));
  // The band's own marks do not make the page new.
  await mark(7, 'one');
  await page.evaluate(() => document.body.prepend(document.createElement('p')));
  const second = await until(async () => { const p = await sentOf(page, 'page'); return p.length === 2 && p[1]; }, 'the page offered again', 6000);
  assert.equal(nested(second.tree).c[1].c[0].n, 'p');
  // Until the process shows the new tree, its numbers are the old ones.
  await mark(7, null);
  await mark(6, 'old');
  assert.deepEqual(await marks(), ['TR=old']);
  await mark(6, null);
  await page.evaluate(() => window.deliver({ type: 'page-shown', browser: 3, rev: 2 }));
  await mark(8, 'new');
  assert.deepEqual(await marks(), ['DIV=new']);
  await new Promise((r) => setTimeout(r, 2500));
  assert.equal((await sentOf(page, 'page')).length, 2, 'the marks made the page be offered again');
  await page.close();
});

test('a page handed over in slices and parts that changes its tree meanwhile is walked again, and sent as one state', async () => {
  const page = await open('/many.html');
  const result = await page.evaluate(async () => {
    window.deliver({ type: 'ready', neverRecord: [] });
    // Runs between two slices of the walk: after the first.
    const prepend = () => {
      if (!performance.getEntriesByName('vellumtrace-slice').length) { requestAnimationFrame(prepend); return; }
      const late = document.createElement('p');
      late.id = 'late';
      document.body.prepend(late);
    };
    requestAnimationFrame(prepend);
    while (!window.sent.some((m) => m.type === 'page')) await new Promise((r) => setTimeout(r, 20));
    const handover = performance.getEntriesByName('vellumtrace-handover', 'measure').at(-1);
    return { detail: handover.detail, elements: document.getElementsByTagName('*').length };
  });
  assert.ok(result.detail.slices > 2, `${result.detail.slices} slices`);
  assert.equal(result.detail.restarts, 1);
  // The tree went in parts as it was walked: those of the walk that was sent, then its end.
  const [handed] = await sentOf(page, 'page');
  const parts = (await sentOf(page, 'page-part')).filter((p) => p.hand === handed.hand).map((p) => p.items);
  assert.ok(parts.length > 1 && handed.parts === parts.length, `${parts.length} parts, the page says ${handed.parts}`);
  const tree = nested([].concat(...parts, handed.tree));
  const body = tree.c[1];
  assert.deepEqual(body.c[0], { n: 'p', a: [['id', 'late']], d: 'block' });
  let count = 0;
  const countOf = (e) => { count++; for (const c of e.c ?? []) if (typeof c !== 'string') countOf(c); };
  countOf(tree);
  assert.equal(count, result.elements);
  await page.close();
});

test('a page above the limits or of a never-recorded host is refused, with no tree', async () => {
  const huge = await open('/huge.html');
  const count = await huge.evaluate(() => document.getElementsByTagName('*').length);
  await huge.evaluate(() => window.deliver({ type: 'ready', neverRecord: [] }));
  const [refused] = await until(() => sentOf(huge, 'page').then((p) => p.length && p), 'the refusal');
  assert.equal(refused.refused, `Page too large to dissect: ${count.toLocaleString('en-US')} elements (the most is 250,000).`);
  assert.equal(refused.tree, undefined);
  assert.deepEqual(refused.frames, []);
  await huge.close();

  const deep = await open('/deep.html');
  await deep.evaluate(() => window.deliver({ type: 'ready', neverRecord: [] }));
  const [tooDeep] = await until(() => sentOf(deep, 'page').then((p) => p.length && p), 'the refusal');
  assert.equal(tooDeep.refused, 'Page too deeply nested to dissect: more than 512 levels.');
  await deep.close();

  const kept = await open('/built.html');
  await kept.evaluate(() => window.deliver({ type: 'ready', neverRecord: ['news.example', '127.0.0.1'] }));
  const [never] = await until(() => sentOf(kept, 'page').then((p) => p.length && p), 'the refusal');
  assert.deepEqual(never, {
    type: 'page', url: `${site}/built.html`, title: '', refused: 'This site is never recorded (Settings).',
    frames: [],
  });
  await kept.close();
});

test('in filter mode clicks and the menu belong to the band, whose menu the page cannot touch', async () => {
  const page = await open('/cells.html');
  await page.evaluate(() => {
    window.deliver({ type: 'ready', neverRecord: [] });
    window.deliver({ type: 'page-shown', browser: 5, rev: 1 });
  });
  const inputs = async (type) => (await sentOf(page, 'page-input')).map((m) => m.input).filter((i) => i.type === type);
  // Outside filter mode the page has its clicks.
  await page.click('#cell');
  assert.equal(await page.evaluate(() => window.pageClicked), true);
  assert.equal((await inputs('page-click')).length, 0);
  assert.ok((await inputs('page-mousemove')).length > 0, 'mouse moves go to the band');
  // The selection is told by element and characters before each end, in and out of filter mode.
  await page.evaluate(() => {
    const text = document.getElementById('cell').firstChild;
    getSelection().setBaseAndExtent(text, 3, text, 1);
  });
  const selected = await until(() => inputs('page-selection').then((s) => s.find((i) => i.anchor)), 'the selection');
  assert.deepEqual(selected, { type: 'page-selection', browser: 5, anchor: { si: 8, offset: 3 }, focus: { si: 8, offset: 1 } });
  await page.evaluate(() => getSelection().removeAllRanges());
  await until(() => inputs('page-selection').then((s) => s[s.length - 1].none === true), 'no selection');

  await page.evaluate(() => { window.pageClicked = false; window.deliver({ type: 'filter-mode', on: true }); });
  await page.click('#cell');
  const [click] = await until(() => inputs('page-click').then((c) => c.length && c), 'the click');
  assert.equal(click.browser, 5);
  assert.equal(click.si, 8);  // html, head, title, style, body, table, tbody, tr, td
  assert.equal(await page.evaluate(() => window.pageClicked), false);
  const moves = await inputs('page-mousemove');
  assert.equal(moves[moves.length - 1].si, 8, 'the band hears the mouse over the cell before the click');

  // The band's menu for a right click is drawn at the click, out of the page's reach and styles.
  const box = await page.locator('#cell').boundingBox();
  const at = { x: Math.round(box.x + 10), y: Math.round(box.y + 10) };
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await until(() => inputs('page-contextmenu').then((c) => c.length), 'the context menu');
  const items = [
    { id: 1, caption: '&Copy', visible: true, enabled: true }, { id: 2, separator: true },
    { id: 3, caption: 'Nothing', enabled: false }, { id: 4, caption: 'More', items: [{ id: 5, caption: 'Deep' }] },
  ];
  await page.evaluate((list) => window.deliver({ type: 'menu', control: 9, items: list }), items);
  const host = await page.evaluate(() => {
    const el = document.documentElement.lastElementChild;
    const box = el.getBoundingClientRect();
    return { tag: el.nodeName, open: el.shadowRoot !== null, z: getComputedStyle(el).zIndex, display: getComputedStyle(el).display, width: box.width };
  });
  assert.deepEqual(host, { tag: 'DIV', open: false, z: '2147483647', display: 'block', width: 0 });
  // The first item lies just below the click, a row of the menu's own size (not the page's 60px).
  await page.mouse.click(at.x + 30, at.y + 3 + 11);
  const chosen = await until(() => sentOf(page, 'menu-choose').then((c) => c.length && c), 'the choice');
  assert.deepEqual(chosen.map(({ control, item }) => ({ control, item })), [{ control: 9, item: 1 }]);
  assert.equal(await page.evaluate(() => document.documentElement.lastElementChild.nodeName), 'BODY');

  // Escape closes it without a choice, which the band hears of.
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await page.evaluate((list) => window.deliver({ type: 'menu', control: 9, items: list }), items);
  await page.keyboard.press('Escape');
  const dismissed = await until(() => sentOf(page, 'menu-dismiss').then((c) => c.length && c), 'the dismissal');
  assert.deepEqual(dismissed.map(({ control }) => control), [9]);
  assert.equal(await page.evaluate(() => document.documentElement.lastElementChild.nodeName), 'BODY');

  // Filter mode off: the page has its clicks again.
  await page.evaluate(() => window.deliver({ type: 'filter-mode', on: false }));
  await page.click('#cell');
  assert.equal(await page.evaluate(() => window.pageClicked), true);
  assert.equal((await inputs('page-click')).length, 1);
  await page.close();
});
