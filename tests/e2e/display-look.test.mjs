// The display as a new user first meets it: the start page and what it says, the empty snippet
// tree and search saying what would fill them, every tab and dialog in the light and the dark
// theme (kept as screenshots), and the snippet editor as a person uses it: the font at the caret,
// a list stored as valid mark-up, a sign that Save worked, a window that can be made larger, and
// a second display that never marks the document modified.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { paths } from './lib/chromium.mjs';
import { openDisplay, until, endRun, serveSite, sql as sqlOf } from './lib/display.mjs';

let vt;
let browser;
let page;
let server;
let site;
const output = paths.output || join(process.cwd(), 'e2e-output', 'display-look');

const PAGES = {
  '/list.html': `<html><head><title>Prices and links</title></head><body>
<h1>Prices</h1><table border="1"><tr><td>July</td><td>12.50</td></tr><tr><td>June</td><td>4.20</td></tr></table>
<p id="words">alpha beta gamma</p><p><a href="/list.html">again</a></p></body></html>`,
};

const sql = (query) => sqlOf(vt, query);

const band = (name) => page.locator(`.band-site [data-control="${name}"]`);
const pageFrame = () => page.frameLocator('.bw [data-control="page"] > [data-control="page-frame"]');
// A screenshot once the display has laid out what the last step changed (layout follows a frame).
async function shot(name) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: join(output, `${name}.png`) });
}

async function tab(name) {
  await band(`${name}-tab`).click();
}

before(async () => {
  mkdirSync(output, { recursive: true });
  ({ server, site } = await serveSite(PAGES));
  ({ vt, browser, page } = await openDisplay({ viewport: { width: 1280, height: 860 } }));
});

after(() => endRun({ browser, vt, server }));

test('the first start shows the start page, the empty tree and search say what fills them, and the page box opens what is typed', async () => {
  await until(async () => ((await pageFrame().locator('body').textContent().catch(() => '')) || '')
    .includes('How to begin'), 'the start page');
  const text = await pageFrame().locator('body').textContent();
  assert.ok(text.includes('No page visited yet.'));
  assert.ok(text.includes('No snippet saved yet.'));
  assert.match(await page.locator('.bw-caption').first().textContent(), /^Welcome to Vellumtrace/);
  await shot('light-start');

  await tab('snippet_tab');
  assert.equal(await band('DBTL1').locator('[data-control="empty-text"]').textContent(),
    'No snippets yet. Right-click here and choose Add › This Page to keep the page you see.');
  await tab('search_tab');
  assert.equal(await band('lb1').locator('[data-control="empty-text"]').textContent(),
    'Pick what to search by, type a text and press Enter.');
  await tab('filter_tab');

  // Typed into the start page's own box, as into the address bar.
  const box = pageFrame().locator('input[name="address"]');
  await box.click();
  await page.keyboard.type(`${site.replace('http://', '')}/list.html`);
  await page.keyboard.press('Enter');
  await until(async () => (await page.locator('.bw-caption').first().textContent()).startsWith('Prices and links'),
    'the typed page');
  await until(async () => (await band('tv').locator('.tree-node').count()) > 0, 'the filter tree');
  assert.equal(sql("SELECT count(*) FROM URL WHERE URL LIKE 'file:%'"), '0', 'the start page is never recorded');
});

test('every tab and dialog is drawn in the light and the dark theme, with icons and a readable font', async () => {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    const look = await page.evaluate(() => {
      const style = getComputedStyle(document.body);
      return { size: style.fontSize, background: style.backgroundColor };
    });
    assert.equal(look.size, '13px');
    assert.equal(look.background, scheme === 'light' ? 'rgb(245, 246, 248)' : 'rgb(32, 35, 41)');
    // The page shown keeps its own look.
    assert.equal(await pageFrame().locator('body').evaluate((b) => getComputedStyle(b).backgroundColor),
      'rgba(0, 0, 0, 0)');
    await tab('filter_tab');
    await band('tv').locator('.tree-node').first().waitFor();
    assert.ok(await band('tv').locator('.tree-icon[data-image="table"]').count() > 0, 'the tables icon');
    assert.ok(await band('tv').locator('.tree-icon[data-image="link"]').count() > 0, 'the links icon');
    await shot(`${scheme}-filter`);
    await tab('snippet_tab');
    await shot(`${scheme}-snippets`);
    await tab('search_tab');
    await shot(`${scheme}-search`);
    await tab('filter_tab');

    await page.click('.band-site [data-control="sb_menu"]');
    await page.hover('[data-control="Tools"]');
    await shot(`${scheme}-menu`);
    await page.click('[data-control="Settings"]');
    const settings = page.locator('.dialog[data-control="frmSettings"]');
    await settings.waitFor();
    await shot(`${scheme}-settings`);
    await settings.locator('[data-control="tab_StyleSheet-tab"]').click();
    const selectFont = settings.locator('[data-control="btn_SelectFont"] button');
    assert.notEqual(await selectFont.evaluate((b) => getComputedStyle(b).borderTopStyle), 'none');
    assert.notEqual(await selectFont.evaluate((b) => getComputedStyle(b).borderTopColor), 'rgba(0, 0, 0, 0)',
      'Select Font looks like a button');
    await shot(`${scheme}-settings-style`);
    await settings.locator('[data-control="btnCancel"] button, [data-control="btn_Cancel"] button').first().click();
    await settings.waitFor({ state: 'detached' });

    await page.locator('[data-control="menubar"] .menubar-item', { hasText: 'Help' }).click();
    await page.locator('.menu .menu-item', { hasText: 'About Vellumtrace' }).click();
    const about = page.locator('.dialog[data-control="about"]');
    await about.waitFor();
    assert.match(await about.locator('[data-control="about-version"]').textContent(), /^Version \d+\.\d+\.\d+$/);
    assert.equal(await about.locator('.msg-body').evaluate((b) => getComputedStyle(b).whiteSpace), 'normal');
    await shot(`${scheme}-about`);
    await about.locator('.push').click();
  }
  await page.emulateMedia({ colorScheme: 'light' });
});

test('the snippet editor shows the font at the caret, stores a list as valid mark-up, says when it saved, and grows', async () => {
  await tab('snippet_tab');
  await band('DBTL1').click({ button: 'right' });
  await page.locator('.menu [data-control="SnAdd"]').click();
  await page.locator('.menu [data-control="SnThisPage"]').click();
  await until(async () => (await band('DBTL1').locator('.tree-node').count()) > 0, 'the snippet');
  await band('DBTL1').locator('.tree-node').first().click();
  await band('DBTL1').locator('.tree-node').first().click({ button: 'right' });
  await page.locator('.menu [data-control="SnEdit"]').click();
  await page.locator('.menu [data-control="SnEditSnippet"]').click();
  const editor = page.locator('.dialog[data-control="frmEditor"]');
  await editor.waitFor();
  const doc = page.frameLocator('[data-control="DHTML-document"]');
  await until(async () => ((await doc.locator('body').textContent().catch(() => '')) || '').includes('alpha'),
    'the snippet in the editor');

  // The caret in a word: the size box shows a size of the scale, the font box a real family.
  await doc.locator('#words').click();
  await page.keyboard.press('End');
  const combo = (name) => editor.locator(`[data-control="${name}"] select, [data-control="${name}"] input`).first();
  await until(async () => ['1', '2', '3', '4', '5', '6', '7'].includes(await combo('cbFontSize').inputValue()),
    'a font size of the scale at the caret');
  // No font of the list is asked for at the caret: the box shows none rather than the list's first.
  assert.equal(await combo('cbFontName').evaluate((s) => s.options[s.selectedIndex].textContent), '');

  // A list made inside a paragraph is stored as a list, never inside the paragraph.
  await editor.locator('[data-control="btnBullet"] button').click();
  await until(async () => (await doc.locator('ul').count()) === 1, 'the list');
  await editor.locator('[data-control="btnSave"] button').click();
  await until(() => sql('SELECT Snippet FROM SNIPPETS').includes('<ul>'), 'the list to be stored');
  assert.doesNotMatch(sql('SELECT Snippet FROM SNIPPETS'), /<p>\s*<ul>/);
  await until(async () => /^Saved at \d\d:\d\d:\d\d$/.test(
    (await editor.locator('[data-control="sbEditor"]').textContent()).trim()), 'the saved state');

  // A second display opened meanwhile shows the editor but never changes the document.
  const second = await (await browser.newContext({ viewport: { width: 1280, height: 860 } })).newPage();
  await second.goto(vt.address);
  const secondDoc = second.frameLocator('[data-control="DHTML-document"]');
  await until(async () => ((await secondDoc.locator('body').textContent().catch(() => '')) || '').includes('alpha'),
    'the editor in the second display');
  assert.equal(await secondDoc.locator('body').evaluate((b) => b.ownerDocument.designMode), 'off');
  await second.close();

  // The editor's corner makes it larger and the document takes the room.
  const before = await page.locator('[data-control="DHTML-document"]').boundingBox();
  const grip = await editor.locator('[data-control="dialog-grip"]').boundingBox();
  await page.mouse.move(grip.x + 5, grip.y + 5);
  await page.mouse.down();
  await page.mouse.move(grip.x + 125, grip.y + 85, { steps: 5 });
  await page.mouse.up();
  await until(async () => {
    const now = await page.locator('[data-control="DHTML-document"]').boundingBox();
    return now.width >= before.width + 100 && now.height >= before.height + 60;
  }, 'the editor to grow');
  await shot('light-editor');

  // Closing asks nothing: the second display changed nothing.
  await editor.locator('.bw-close').click();
  await editor.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.dialog[data-control="Confirm"], .dialog:has-text("The document was modified")').count(), 0);
});
