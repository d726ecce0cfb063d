// Full-text search in the display against `vellumtrace run` on a fresh home: pages of several
// languages browsed with the Indexer down are found by words, a phrase, a prefix while typing,
// site:, title: and -word, ranked with the title match first and shown with their matches marked;
// a snippet is found by its content and focused when opened; hostile queries answer in the status
// bar; a never-recorded host, a forgotten site and an error page leave no row behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { paths } from './lib/chromium.mjs';
import { openDisplay, until, endRun, servePages, sql as sqlOf } from './lib/display.mjs';

let vt;
let browser;
let page;
const servers = [];
let port;
const output = paths.output || join(process.cwd(), 'e2e-output', 'fulltext');

const page_ = (title, body) => `<html><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`;
const PAGES = {
  '/de.html': page_('Straßenbahn in München', '<p>Die Straßenbahn fährt durch München. Grüße aus Bayern.</p>'),
  '/el.html': page_('Αθήνα', '<p>Η Ακρόπολη της Αθήνας είναι πολύ παλιά.</p>'),
  '/ru.html': page_('Москва', '<p>Красная площадь в Москве очень большая.</p>'),
  '/cs.html': page_('Praha', '<p>Karlův most v Praze je krásný a starý.</p>'),
  '/ja.html': page_('東京タワー', '<p>東京タワーは日本の電波塔です。</p>'),
  '/tea.html': page_('Green tea', '<p>Green tea leaves steep in a kettle of hot water.</p>'),
  '/kettle.html': page_('Kettle notes', '<p>Notes on copper and iron.</p>'),
  '/recipe.html': page_('Scone recipe', '<p>Bake the scones for twelve minutes.</p>'),
  '/secret.html': page_('Secret account', '<p>Balance and secret numbers.</p>'),
  '/forget.html': page_('Forgettable', '<p>Forgettable sandwiches.</p>'),
};

const serve = servePages(PAGES);
const sql = (query) => sqlOf(vt, query);

const q = (name) => `section.bw.active .band-site [data-control="${name}"]`;
const site = (host, path) => `http://${host}:${port}${path}`;

// The result grid and the status bar.
async function results() {
  return page.evaluate(() => {
    const band = document.querySelector('section.bw.active .band-site');
    const grid = band.querySelector('[data-control="dxDBGrid3"]');
    const heads = [...grid.querySelectorAll('th')].map((th) => th.textContent);
    const rows = [...grid.querySelectorAll('.grid-row')].map((r) => {
      const cells = [...r.querySelector('tr').querySelectorAll('td')];
      const at = (name) => cells[heads.indexOf(name)];
      return {
        title: at('Title').textContent,
        kind: at('Kind').textContent,
        url: at('Address').textContent,
        text: (r.querySelector('.grid-preview td') || {}).textContent || null,
        marks: [...r.querySelectorAll('.grid-preview td mark')].map((m) => m.textContent),
      };
    });
    const panel = band.querySelector('[data-control="sb1"] [data-panel="0"]');
    return { heads, rows, status: panel ? panel.textContent : null };
  });
}

async function status() {
  return page.evaluate(() => {
    const p = document.querySelector('section.bw.active .band-site [data-control="sb1"] [data-panel="0"]');
    return p ? p.textContent : null;
  });
}

// Types a query (Enter when asked) and waits for the grid to satisfy `pred`.
async function search(text, pred, what, enter = true) {
  const box = `${q('RegCombo2')} input`;
  await page.fill(box, text);
  if (enter) await page.press(box, 'Enter');
  let last = null;
  try {
    return await until(async () => { last = await results(); return pred(last) && last; }, what, 15000);
  } catch (e) {
    e.message += `; last seen: ${JSON.stringify(last)}`;
    throw e;
  }
}
const titles = (r) => r.rows.map((x) => x.title).join('|');

async function browse(url) {
  await page.fill('[data-control="address"]', url);
  await page.press('[data-control="address"]', 'Enter');
  await until(async () => (await status()) !== null && await page.$eval('[data-control="address"]', (a) => a.value) === url,
    `the address ${url}`);
}

async function showTab(name) {
  await page.click(q(`${name}-tab`));
  await until(async () => (await page.getAttribute(q(`${name}-tab`), 'aria-selected')) === 'true', `the ${name} page`);
}

async function resultMenu(row, item) {
  await page.click(`${q('dxDBGrid3')} .grid-row:has-text("${row}")`, { button: 'right' });
  await page.click(`.menu[data-control="Popup_SearchResults"] .menu-item:has-text("${item}")`);
}

before(async () => {
  mkdirSync(output, { recursive: true });
  // 127.0.0.1 serves the pages; localhost (never recorded) and 127.0.0.2 (forgotten) are other
  // hosts of the same machine.
  const main = createServer(serve);
  await new Promise((resolve) => main.listen(0, '127.0.0.1', resolve));
  port = main.address().port;
  const second = createServer(serve);
  await new Promise((resolve) => second.listen(port, '127.0.0.2', resolve));
  servers.push(main, second);
  ({ vt, browser, page } = await openDisplay({ viewport: { width: 1400, height: 900 } }));
  await until(async () => ['Vellumtrace is Ready', 'Parsing complete.'].includes(await status()), 'the band to start', 20000);
});

after(() => endRun({ browser, vt, server: servers[1] }).then(() => new Promise((r) => servers[0].close(r))));

test('pages browsed with the Indexer down are found in every language, ranked, with the matches marked', async () => {
  await page.click(`${q('sb_IndexPage')} button`);
  for (const path of ['/de.html', '/el.html', '/ru.html', '/cs.html', '/ja.html', '/tea.html', '/kettle.html', '/forget.html']) {
    const host = path === '/forget.html' ? '127.0.0.2' : '127.0.0.1';
    await browse(site(host, path));
    await until(() => sql(`SELECT count(*) FROM FT_DOCS d JOIN URL u ON u.ID = d.RefID AND d.Kind = 0 WHERE u.URL = '${site(host, path)}'`) === '1',
      `${path} in the full-text index`, 30000);
  }
  await showTab('search_tab');
  await page.selectOption(`${q('Drop_SearchFilterField')} select`, { label: 'Full Text' });
  assert.deepEqual(await page.$$eval(`${q('Drop_SearchFilterField')} option`, (o) => o.map((x) => x.textContent)),
    ['[None]', 'Indexer', 'Keywords', 'Url', 'Title', 'Full Text']);

  let r = await search('MUNCHEN', (x) => x.rows.length === 1, 'German without accents');
  assert.deepEqual(r.heads, ['Title', 'Kind', 'Last Visit', 'Address']);
  assert.equal(r.rows[0].text, 'Die Straßenbahn fährt durch München. Grüße aus Bayern.');
  assert.equal(r.rows[0].title, 'Straßenbahn in München');
  assert.equal(r.rows[0].kind, 'Page');
  assert.equal(r.rows[0].url, site('127.0.0.1', '/de.html'));
  assert.deepEqual(r.rows[0].marks, ['München']);
  assert.equal(r.status, 'Full text: 1 result');
  await page.screenshot({ path: join(output, 'fulltext-german.png') });

  r = await search('ακροπολη', (x) => titles(x) === 'Αθήνα', 'Greek without accents');
  assert.deepEqual(r.rows[0].marks, ['Ακρόπολη']);
  await search('МОСКВЕ', (x) => titles(x) === 'Москва', 'Cyrillic in capitals');
  await search('"Karlův most"', (x) => titles(x) === 'Praha', 'a Czech phrase');
  await search('"most Karlův"', (x) => x.rows.length === 0 && x.status === 'Full text: nothing found', 'the phrase reversed');
  r = await search('電波塔', (x) => titles(x) === '東京タワー', 'Japanese characters');
  assert.deepEqual(r.rows[0].marks, ['電波塔']);

  // Ranked with the title match first.
  r = await search('kettle', (x) => x.rows.length === 2, 'both kettle pages');
  assert.equal(titles(r), 'Kettle notes|Green tea');
  await page.screenshot({ path: join(output, 'fulltext-ranked.png') });
  await search('kettle -copper', (x) => titles(x) === 'Green tea', '-word');
  await search('title:kettle', (x) => titles(x) === 'Kettle notes', 'title:');
  await search('sandwiches site:127.0.0.2', (x) => titles(x) === 'Forgettable', 'site:');
  await search('green site:127.0.0.2', (x) => x.rows.length === 0 && x.status === 'Full text: nothing found', 'site: of another host');
  // The last word is matched as a prefix while it is typed: no Enter.
  r = await search('green ste', (x) => titles(x) === 'Green tea', 'the prefix while typing', false);
  assert.deepEqual(r.rows[0].marks, ['Green', 'steep']);
});

test('hostile queries answer in the status bar or with results, never with an error dialog', async () => {
  await search('*', (x) => x.status === 'Type a word to search for.', 'a lone star');
  await search('-kettle', (x) => x.status === 'Add a word to search for: a query cannot only exclude words.', 'only an exclusion');
  await search('tea before:someday', (x) => x.status.startsWith('before: needs a date'), 'a bad date');
  for (const text of ['NEAR(', '"unbalanced quote', "'; DROP TABLE URL; --", 'x'.repeat(10000), '{Title}:tea OR']) {
    await search(text, (x) => x.status.startsWith('Full text: '), `the query ${text.slice(0, 20)}`);
    assert.equal(await page.$('.dialog'), null);
  }
  assert.equal(sql('SELECT count(*) FROM URL') > '0', true);
});

test('a snippet is found by a word of its content and focused in the Snippets tab when opened', async () => {
  await browse(site('127.0.0.1', '/recipe.html'));
  await showTab('snippet_tab');
  await page.locator(q('DBTL1')).click({ button: 'right' });
  await page.hover('[data-control="SnAdd"]');
  await page.click('[data-control="SnRootSnippet"]');
  const box = page.locator(`${q('Edit7')} input`);
  await box.waitFor();
  await box.fill('Kitchen');
  await box.press('Enter');
  await until(() => sql("SELECT count(*) FROM SNIPPETS WHERE Name = 'Kitchen'") === '1', 'the root snippet');
  await page.locator(`${q('DBTL1')} .tree-node:has-text("Kitchen")`).click({ button: 'right' });
  await page.hover('[data-control="SnAdd"]');
  await page.click('[data-control="SnThisPage"]');
  await until(() => sql("SELECT count(*) FROM SNIPPETS WHERE Name = 'Scone recipe'") === '1', 'the page saved as a snippet');

  await showTab('search_tab');
  const r = await search('scones in:snippets', (x) => x.rows.length === 1, 'the snippet');
  assert.equal(r.rows[0].title, 'Scone recipe');
  assert.equal(r.rows[0].kind, 'Snippet');
  assert.deepEqual(r.rows[0].marks, ['scones']);
  await page.dblclick(`${q('dxDBGrid3')} .grid-row`);
  await until(async () => (await page.getAttribute(q('snippet_tab-tab'), 'aria-selected')) === 'true', 'the Snippets tab');
  await until(() => page.evaluate(() => {
    const n = document.querySelector('section.bw.active .band-site [data-control="DBTL1"] .tree-node.focused-node .tree-text');
    return n && n.textContent === 'Scone recipe';
  }), 'the snippet focused');
  await page.screenshot({ path: join(output, 'fulltext-snippet-focused.png') });
  await showTab('search_tab');
});

test('a never-recorded host and an error page leave no row anywhere', async () => {
  const rows = () => sql("SELECT (SELECT count(*) FROM URL) || ' ' || (SELECT count(*) FROM DICTIONARY) || ' ' || (SELECT count(*) FROM FT_DOCS) || ' ' || (SELECT count(*) FROM KEYWORDS)");
  // The list is set in Settings.
  await page.click(q('sb_menu'));
  await page.hover('[data-control="Tools"]');
  await page.click('[data-control="Settings"]');
  const dialog = page.locator('.dialog[data-control="frmSettings"]');
  await dialog.waitFor();
  await dialog.locator('[data-control="tab_Privacy-tab"]').click();
  await dialog.locator('[data-control="mem_NeverRecord"] textarea').fill('*.localhost\nlocalhost');
  await page.screenshot({ path: join(output, 'fulltext-settings-privacy.png') });
  await dialog.locator('[data-control="btn_OK"] button').click();
  await dialog.waitFor({ state: 'detached' });

  const before = rows();
  await browse(site('localhost', '/secret.html'));
  await page.waitForTimeout(2500);  // ten ticks: time to record and index, were it allowed
  assert.equal(sql("SELECT count(*) FROM URL WHERE URL LIKE '%secret%' OR Title LIKE '%Secret%'"), '0');
  await browse(site('127.0.0.1', '/missing.html'));
  await page.waitForTimeout(2500);
  assert.equal(sql("SELECT count(*) FROM URL WHERE URL LIKE '%missing%'"), '0');
  assert.equal(rows(), before);
  await search('secret', (x) => x.status === 'Full text: nothing found', 'nothing of the secret page');
});

test('Forget This Site asks, then removes that host and nothing else', async () => {
  const others = sql("SELECT group_concat(ID) FROM URL WHERE Domain <> '127.0.0.2'");
  await search('sandwiches', (x) => titles(x) === 'Forgettable', 'the page to forget');
  await resultMenu('Forgettable', 'Forget This Site');
  const question = page.locator('.dialog', { hasText: 'Remove every trace of 127.0.0.2' });
  await question.waitFor();
  await page.screenshot({ path: join(output, 'fulltext-forget-question.png') });
  await question.locator('[data-control="button-yes"]').click();
  await until(() => sql("SELECT count(*) FROM URL WHERE Domain = '127.0.0.2'") === '0', 'the site forgotten');
  assert.equal(sql("SELECT count(*) FROM FT_DOCS WHERE Host = '127.0.0.2'"), '0');
  assert.equal(sql("SELECT count(*) FROM DICTIONARY d LEFT JOIN URL u ON u.ID = d.UrlID WHERE u.ID IS NULL"), '0');
  assert.equal(sql("SELECT count(*) FROM WORDS WHERE Word LIKE 'sandwiches'"), '0');
  assert.equal(sql("SELECT group_concat(ID) FROM URL WHERE Domain <> '127.0.0.2'"), others);
  await search('sandwiches', (x) => x.status === 'Full text: nothing found', 'the forgotten page gone');
  await search('kettle', (x) => x.rows.length === 2, 'everything else still found');
});

test('pausing recording shows in the status bar and records nothing until resumed', async () => {
  await search('kettle', (x) => x.rows.length === 2, 'a row for the menu');
  await resultMenu('Green tea', 'Pause Recording');
  await until(() => page.evaluate(() => {
    const p = document.querySelector('section.bw.active .band-site [data-control="sb1"] [data-panel="1"]');
    return p && p.textContent === 'Recording paused';
  }), 'the paused state shown');
  const count = sql('SELECT count(*) FROM URL');
  await browse(site('127.0.0.1', '/recipe.html?paused'));
  await page.waitForTimeout(2000);
  assert.equal(sql('SELECT count(*) FROM URL'), count);
  await page.screenshot({ path: join(output, 'fulltext-paused.png') });
  await resultMenu('Green tea', 'Pause Recording');
  await until(() => page.evaluate(() => !document.querySelector('section.bw.active .band-site [data-control="sb1"] [data-panel="1"]')), 'the paused state gone');
});
