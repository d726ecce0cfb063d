// The extension in Debian's Firefox ESR: its content scripts hand a page and its frame of another
// origin over as their scripts left them, Vellumtrace makes the tab a window of its own holding
// that page, and records the visit under the title the script set. Firefox cannot open the
// extension's own pages from a script, so everything is read back through Vellumtrace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { lstatSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { paths } from './lib/chromium.mjs';
import { endRun, serveSite, sql, until } from './lib/display.mjs';
import { ask, bridgeRoot, startWithBridge, windows } from './lib/extension-run.mjs';
import { firefoxExtension, launchFirefox } from './lib/firefox.mjs';

const ROWS = 12;
const TITLE = 'Rows built by script';

// The mark-up has an empty table; the rows, a link and the title come from the script after load.
const BUILT_PAGE = `<!DOCTYPE html><html><head><title>Loading</title></head><body>
<h1>Built here</h1><table id="t"><tbody></tbody></table>
<script>
addEventListener('load', () => {
  const body = document.querySelector('#t tbody');
  for (let i = 1; i <= ${ROWS}; i++) {
    const tr = document.createElement('tr');
    for (const text of ['row ' + i, 'value ' + i * 7]) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
  const a = document.createElement('a');
  a.href = '/elsewhere';
  a.textContent = 'Elsewhere';
  document.body.appendChild(a);
  document.title = '${TITLE}';
});
</script></body></html>`;

// A page with a frame of another origin (the same server under another name), whose text the
// frame's own script writes.
const framedPage = (frameSite) => `<!DOCTYPE html><html><head><title>Framed</title></head><body>
<p>outer</p><iframe src="${frameSite}/inner.html"></iframe></body></html>`;
const INNER_PAGE = `<!DOCTYPE html><html><head><title>Inner</title></head><body><script>
const p = document.createElement('p');
p.textContent = 'written in the frame';
document.body.appendChild(p);
</script></body></html>`;

let root;
let vt;
let server;
let site;
let firefox;

before(async () => {
  let runtime;
  ({ root, runtime } = bridgeRoot('vt-firefox-'));
  const profileDir = join(root, 'profile');
  mkdirSync(profileDir);
  const setup = execFileSync(paths.exe, ['browser-setup', '--firefox-profile', profileDir], {
    encoding: 'utf8', env: { ...process.env, HOME: root },
  });
  assert.match(setup, /Firefox: wrote .*\.mozilla\/native-messaging-hosts\/org\.vellumtrace\.bridge\.json/);
  const pages = { '/built.html': BUILT_PAGE, '/inner.html': INNER_PAGE, '/elsewhere': '<p>x</p>' };
  ({ server, site } = await serveSite(pages));
  pages['/framed.html'] = framedPage(site.replace('127.0.0.1', 'localhost'));
  vt = await startWithBridge(runtime);
  const extension = firefoxExtension(join(root, 'extension'));
  firefox = await launchFirefox({ root, extension, env: { XDG_RUNTIME_DIR: runtime } });
});

after(async () => {
  if (firefox) await firefox.close();
  await endRun({ vt, server });
  if (root) rmSync(root, { recursive: true, force: true });
});

// Opens `url` in a new tab and answers its window in Vellumtrace once that shows the page with
// `title`; first the page's own timeline must show the content script's hand-over.
async function tabWindow(url, title) {
  const page = await firefox.browser.newPage();
  await page.goto(url);
  await until(() => page.evaluate(() => performance.getEntriesByName('vellumtrace-handover').length > 0),
    'the content script\'s hand-over in the page', 20000);
  const window = await until(async () => (await windows(vt))
    .find((w) => w.tab === true && w.url === url && w.title === title && !w.busy),
  `the tab's window showing "${title}"`, 20000);
  return { page, window };
}

test('Firefox\'s copy of the extension holds real files only, the display\'s widgets among them', () => {
  // A link left in it would be a file Firefox refuses.
  const dir = join(root, 'extension');
  const files = readdirSync(dir, { recursive: true }).map((f) => join(dir, f));
  assert.deepEqual(files.filter((f) => lstatSync(f).isSymbolicLink()), []);
  assert.ok(files.includes(join(dir, 'web', 'js', 'widgets.js')));
});

test('a page built by its script reaches Vellumtrace from Firefox as a tab window, and its visit is recorded', async () => {
  const url = `${site}/built.html`;
  const { page, window } = await tabWindow(url, TITLE);
  const { elements } = await ask(vt, '/api/debug/elements', { browser: window.browser });
  const count = (name) => elements.filter(([, n]) => n === name).length;
  assert.deepEqual([count('table'), count('tr'), count('td'), count('a')], [1, ROWS, 2 * ROWS, 1]);
  const mirror = await ask(vt, `/mirror/${window.browser}`);
  for (const text of ['row 1', 'value 7', `row ${ROWS}`, `value ${ROWS * 7}`, 'Elsewhere']) {
    assert.ok(mirror.includes(text), `the tab's document holds "${text}"`);
  }
  await until(() => sql(vt, `SELECT Title FROM URL WHERE URL = '${url}'`) === TITLE,
    'the visit recorded with the script\'s title', 15000);
  await page.close();
});

// Firefox numbers a tab's frames far beyond 2^31, beyond the ids the process takes.
test('a frame of another origin reaches Vellumtrace from Firefox through its own content script', async () => {
  const { page, window } = await tabWindow(`${site}/framed.html`, 'Framed');
  const mirror = await ask(vt, `/mirror/${window.browser}`);
  const frameAddress = mirror.match(/<iframe[^>]*\ssrc="(?:http:\/\/127\.0\.0\.1:\d+)?(\/mirror\/\d+[^"]*)"/);
  assert.ok(frameAddress, `the frame is shown from its own document:\n${mirror}`);
  const frame = await ask(vt, frameAddress[1].replaceAll('&amp;', '&'));
  assert.match(frame, /written in the frame/);
  await page.close();
});
