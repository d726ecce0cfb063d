// The display of a fresh `vellumtrace run` in Debian's Chromium, and the waiting the display
// tests share.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { launchChromium } from './chromium.mjs';
import { startVellumtrace } from './shell-run.mjs';

// Starts Vellumtrace and opens its display; `close()` ends both and answers Vellumtrace's exit.
// `permissions`: what the display's page may use without asking (e.g. 'clipboard-read').
// `colorScheme`: the desktop's preference the display sees ('light' or 'dark').
export async function openDisplay({ viewport = { width: 1280, height: 800 }, env = {}, permissions = [],
  colorScheme = 'light' } = {}) {
  const vt = await startVellumtrace({ env });
  const browser = await launchChromium();
  const page = await (await browser.newContext({ viewport, permissions, colorScheme })).newPage();
  await page.goto(vt.address);
  await page.waitForSelector('[data-control="address"]');
  return {
    vt, browser, page,
    async close() {
      await browser.close();
      return vt.stop();
    },
  };
}

// Polls `fn` until it answers something truthy, which it returns.
export async function until(fn, what, ms = 15000, every = 50) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// Ends a display test's run: closes the browser, stops Vellumtrace (which must end with 0) and
// closes the test's own web server. Each part may be missing when the start failed half way.
export async function endRun({ browser, vt, server } = {}) {
  if (browser) await browser.close();
  if (server) server.close();
  if (!vt) return null;
  const result = await vt.stop();
  assert.equal(result.code, 0, `vellumtrace did not end cleanly:\n${vt.stderr}`);
  return result;
}

// A request handler answering `pages`, which maps paths to their mark-up (HTML, served as UTF-8);
// other paths answer 404.
export function servePages(pages) {
  return (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (!(path in pages)) { res.writeHead(404); res.end('not here'); return; }
    // A function answers by itself (a page that never ends, for one).
    if (typeof pages[path] === 'function') { pages[path](req, res); return; }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(pages[path]);
  };
}

// The answer of the sqlite3 tool to `query` on the database of the Vellumtrace run `vt`.
export function sql(vt, query) {
  const db = join(vt.home, 'data', 'vellumtrace', 'vellumtrace.mdb');
  return execFileSync('sqlite3', [db, query], { encoding: 'utf8' }).trim();
}

// A web site on 127.0.0.1 for a display test serving `pages` (see servePages). Answers
// { server, site } (site: the origin, no slash).
export async function serveSite(pages) {
  const server = createServer(servePages(pages));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, site: `http://127.0.0.1:${server.address().port}` };
}
