// Debian's Chromium with the extension loaded unpacked from extension/, on a profile that
// `vellumtrace browser-setup --chromium-profile` prepared, beside a running Vellumtrace that the
// extension's bridge finds through a shared runtime folder; and the questions tests ask the
// running process directly.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, paths } from './chromium.mjs';
import { startVellumtrace } from './shell-run.mjs';

export const EXTENSION_ID = 'ecnfnjhdhkajhhekdljjaaifnghngabp';
export const extensionDir = () => join(paths.source, 'extension');

// A temporary folder with a `runtime` folder for the bridge's socket; answers { root, runtime }.
export function bridgeRoot(prefix = 'vt-ext-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const runtime = join(root, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  return { root, runtime };
}

// Starts Vellumtrace with its bridge socket in `runtime`.
export function startWithBridge(runtime, options = {}) {
  return startVellumtrace({ ...options, env: { ...(options.env || {}), XDG_RUNTIME_DIR: runtime } });
}

// Chromium with the extension, its native-messaging host set up inside the profile. `args`: more
// command-line switches; `later`: the browser starts without the extension, which
// installExtension() then installs as a user does. Answers the persistent context.
export async function launchWithExtension({ root, runtime, args = [], viewport, later = false } = {}) {
  const profile = join(root, 'profile');
  mkdirSync(profile, { recursive: true });
  execFileSync(paths.exe, ['browser-setup', '--chromium-profile', profile], {
    encoding: 'utf8', env: { ...process.env, HOME: root },
  });
  const dir = extensionDir();
  return chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport,
    ignoreDefaultArgs: ['--disable-extensions'],
    args: [
      '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
      ...(later ? ['--enable-unsafe-extension-debugging']
        : [`--disable-extensions-except=${dir}`, `--load-extension=${dir}`]),
      ...args,
    ],
    env: { ...process.env, HOME: root, XDG_RUNTIME_DIR: runtime },
  });
}

// Installs the extension into a browser that launchWithExtension started with `later`.
export async function installExtension(context) {
  const cdp = await context.browser().newBrowserCDPSession();
  const { id } = await cdp.send('Extensions.loadUnpacked', { path: extensionDir() });
  assert.equal(id, EXTENSION_ID);
  await cdp.detach();
}

// The extension's background (its service worker), waited for when it has not started yet.
export async function background(context) {
  const [worker] = context.serviceWorkers().filter((w) => w.url().startsWith(`chrome-extension://${EXTENSION_ID}/`));
  return worker ?? context.waitForEvent('serviceworker', {
    predicate: (w) => w.url().startsWith(`chrome-extension://${EXTENSION_ID}/`), timeout: 30000,
  });
}

// Opens `url` in a new tab; answers the page and the browser's id of its tab (the one tab that
// was not there before, so that the extension needs no permission to read addresses).
export async function openTab(context, url, options = {}) {
  const worker = await background(context);
  const tabIds = () => worker.evaluate(async () => (await chrome.tabs.query({})).map((t) => t.id));
  const before = new Set(await tabIds());
  const page = await context.newPage();
  const added = (await tabIds()).filter((id) => !before.has(id));
  assert.equal(added.length, 1, `one new tab, not ${added.length}`);
  await page.goto(url, options);
  return { page, tab: added[0] };
}

// The side panel's page showing the band of tab `tab`.
export const panelUrl = (tab) => `chrome-extension://${EXTENSION_ID}/sidepanel.html?tab=${tab}`;

// Asks the running Vellumtrace `vt` as its display does: GET without `body`, else POST of `body`
// as JSON. Answers the JSON (or the text) of the answer.
export async function ask(vt, path, body) {
  const r = await fetch(`${vt.origin}${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'X-Vellumtrace-Token': vt.token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  assert.equal(r.status, 200, `${path}: ${text}`);
  return (r.headers.get('content-type') || '').includes('json') ? JSON.parse(text) : text;
}

// The process's windows as the display's state lists them.
export async function windows(vt) {
  return (await ask(vt, '/api/state')).windows;
}

// What the band of the side panel `panel` shows: the band's status bar, the panel's status line
// (what the tab's window says) and the filter tree's rows.
export async function band(panel) {
  return panel.evaluate(() => {
    const panelOf = document.querySelector('[data-control="sb1"] [data-panel="0"]');
    const line = document.querySelector('[data-control="status-text"]');
    return {
      status: panelOf ? panelOf.textContent : null,
      statusLine: line ? line.textContent : null,
      rows: [...document.querySelectorAll('[data-control="tv"] [data-node]')]
        .map((r) => r.textContent.replace(/^[▸▾\s]+/, '').trim()),
    };
  });
}
