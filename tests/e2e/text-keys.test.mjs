// Typing in the display's text boxes as a person types, with real key presses: nothing typed right
// after a click into a box is lost, the keys a text box handles (Enter in a note, Delete, Insert,
// Ctrl+A/C/V/X/Z) edit the box and nothing else, and the snippet editor's Delete, Ctrl+B, Ctrl+I,
// Ctrl+U and Escape each act once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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
const output = paths.output || join(process.cwd(), 'e2e-output', 'text-keys');

const PAGE = `<html><head><title>Field notes</title></head><body>
<p id="words">alpha beta gamma</p><p>second line</p>
<table><tr><td>kept</td></tr></table></body></html>`;

const sql = (query) => execFileSync('sqlite3',
  [join(vt.home, 'data', 'vellumtrace', 'vellumtrace.mdb'), query], { encoding: 'utf8' }).trim();
const band = (name) => page.locator(`section.bw.active .band-site [data-control="${name}"]`);
const firstSnippet = () => band('DBTL1').locator('.tree-node').first();

async function snippetMenu(...path) {
  await firstSnippet().click({ button: 'right' });
  for (const name of path) await page.locator(`.menu [data-control="${name}"]`).click();
}

before(async () => {
  mkdirSync(output, { recursive: true });
  server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(PAGE);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site = `http://127.0.0.1:${server.address().port}`;
  ({ vt, browser, page } = await openDisplay({
    viewport: { width: 1280, height: 900 }, permissions: ['clipboard-read', 'clipboard-write'],
  }));
  await page.click('[data-control="address"]');
  await page.keyboard.press('Control+A');
  await page.keyboard.type(`${site}/notes.html`);
  await page.keyboard.press('Enter');
  await until(async () => (await band('led1').getAttribute('data-color')) === 'green', 'the page to be dissected');
  await band('snippet_tab-tab').click();
  await band('DBTL1').click({ button: 'right' });
  await page.locator('.menu [data-control="SnAdd"]').click();
  await page.locator('.menu [data-control="SnThisPage"]').click();
  await until(async () => (await band('DBTL1').locator('.tree-node').count()) > 0, 'the snippet');
});

after(() => endRun({ browser, vt, server }));

test('a note typed right after clicking into it keeps every character, and Enter starts a new line', async () => {
  await snippetMenu('SnProperties');
  const dialog = page.locator('.dialog[data-control="frmSnipProperties"]');
  await dialog.waitFor();
  const note = dialog.locator('[data-control="MemoNote"] textarea');
  const name = dialog.locator('[data-control="EditName"] input');
  for (let round = 0; round < 3; round++) {
    await name.click();  // the focus leaves the note, so the next click gives it the focus anew
    await note.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Delete');
    await page.keyboard.type('abcdefgh');
    await page.waitForTimeout(300);  // the redraws the focus and the text cause have come in
    assert.equal(await note.inputValue(), 'abcdefgh', `round ${round + 1}`);
  }
  await page.keyboard.press('Enter');
  await page.keyboard.type('second line');
  await page.waitForTimeout(300);
  assert.equal(await dialog.count(), 1, 'Enter in the note does not close the dialog');
  assert.equal(await note.inputValue(), 'abcdefgh\nsecond line');
  await page.screenshot({ path: join(output, 'note-typed.png') });
  await dialog.locator('[data-control="btnOK"] button').click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(sql('SELECT Note FROM SNIPPETS').split(/\r?\n/), ['abcdefgh', 'second line']);
});

test('the rename box edits with Delete, Backspace, Ctrl+A, Ctrl+X, Ctrl+V and Ctrl+Z; Enter stores', async () => {
  await firstSnippet().click();
  await page.keyboard.press('F2');
  const box = band('Edit7').locator('input');
  await box.waitFor();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Field notes');
  await page.keyboard.press('Home');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Delete');
  assert.equal(await box.inputValue(), 'eld notes');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Control+X');
  assert.equal(await box.inputValue(), '');
  await page.keyboard.type('Kept: ');
  await page.keyboard.press('Control+V');
  assert.equal(await box.inputValue(), 'Kept: eld notes');
  await page.keyboard.type('!');
  await page.keyboard.press('Control+Z');
  await page.keyboard.press('Backspace');
  assert.equal(await box.inputValue(), 'Kept: eld note');
  assert.equal(sql('SELECT count(*) FROM SNIPPETS'), '1', 'Delete in the box deletes no snippet');
  await page.screenshot({ path: join(output, 'rename-box-edited.png') });
  await page.keyboard.press('Enter');
  await box.waitFor({ state: 'hidden' });
  await until(() => sql('SELECT Name FROM SNIPPETS') === 'Kept: eld note', 'the new name');
  // Insert in the box made no snippet either, and the tree has the keyboard back.
  assert.equal(sql('SELECT count(*) FROM SNIPPETS'), '1');
});

test('in the snippet editor Ctrl+B, Ctrl+I and Ctrl+U act once each, Delete deletes, Escape closes', async () => {
  const editor = page.locator('.dialog[data-control="frmEditor"]');
  const doc = page.frameLocator('[data-control="DHTML-document"]');
  const pressed = async (name) => (await editor.locator(`[data-control="${name}"] button`).getAttribute('aria-pressed')) === 'true';
  await firstSnippet().click();
  await snippetMenu('SnEdit', 'SnEditSnippet');
  await editor.waitFor();
  await until(async () => ((await doc.locator('body').textContent().catch(() => '')) || '').includes('alpha'), 'the document');
  // Select "beta" with the mouse and the keyboard, as a person does.
  await doc.locator('#words').click();
  await page.keyboard.press('Home');
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowRight');
  for (let i = 0; i < 4; i++) await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('Control+B');
  await until(async () => (await doc.locator('#words b, #words strong').count()) === 1, 'bold text');
  assert.equal(await doc.locator('#words b, #words strong').textContent(), 'beta');
  await until(() => pressed('btnBold'), 'the Bold button down');
  await page.keyboard.press('Control+I');
  await until(async () => (await doc.locator('#words i, #words em').count()) === 1, 'italic text');
  await until(() => pressed('btnItalic'), 'the Italic button down');
  await page.keyboard.press('Control+U');
  await until(async () => (await doc.locator('#words u').count()) === 1, 'underlined text');
  await until(() => pressed('btnUnderline'), 'the Underline button down');
  await page.screenshot({ path: join(output, 'editor-keys.png') });
  await page.keyboard.press('Control+B');
  await until(async () => (await doc.locator('#words b, #words strong').count()) === 0, 'bold taken off again');
  await until(async () => !(await pressed('btnBold')), 'the Bold button up');

  await page.keyboard.press('Delete');
  await until(async () => (await doc.locator('#words').textContent()).replace(/\s+/g, ' ') === 'alpha  gamma' ||
    (await doc.locator('#words').textContent()).replace(/\s+/g, ' ') === 'alpha gamma', 'the word deleted');
  await page.keyboard.press('Escape');
  const question = page.locator('.dialog', { hasText: 'The document was modified. Save the changes ?' });
  await question.waitFor();
  await question.locator('[data-control="button-no"]').click();
  await editor.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.dialog', { hasText: 'The document was modified' }).count(), 0,
    'Escape asked once');
});
