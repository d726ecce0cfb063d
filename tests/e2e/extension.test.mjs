// The extension in Debian's Chromium, loaded unpacked into a profile that `vellumtrace
// browser-setup` prepared: its side panel says when Vellumtrace is not running, connects by
// itself once it runs, and again after it restarts. A web page reaches neither the extension nor
// the bridge. Its sources pass the extension linter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { chromium } from 'playwright-core';
import { CHROMIUM, paths } from './lib/chromium.mjs';
import { until, endRun } from './lib/display.mjs';
import { startVellumtrace } from './lib/shell-run.mjs';

const EXTENSION_ID = 'ecnfnjhdhkajhhekdljjaaifnghngabp';
const NOT_RUNNING = 'Vellumtrace is not running. Start it with ./scripts/run.sh (or vellumtrace run).';
const extensionDir = join(paths.source, 'extension');

test('the side panel follows Vellumtrace as it starts, ends and starts again', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vt-ext-'));
  const profile = join(root, 'profile');
  const runtime = join(root, 'runtime');
  mkdirSync(profile);
  mkdirSync(runtime, { mode: 0o700 });
  const setup = execFileSync(paths.exe, ['browser-setup', '--chromium-profile', profile], {
    encoding: 'utf8', env: { ...process.env, HOME: root },
  });
  assert.match(setup, new RegExp(`The extension is in ${extensionDir}`));

  let context;
  let vt;
  let server;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      ignoreDefaultArgs: ['--disable-extensions'],
      args: [
        '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
        `--disable-extensions-except=${extensionDir}`, `--load-extension=${extensionDir}`,
      ],
      // The bridge the browser starts finds the running process through this folder.
      env: { ...process.env, HOME: root, XDG_RUNTIME_DIR: runtime },
    });
    const page = await context.newPage();
    await page.goto(`chrome-extension://${EXTENSION_ID}/sidepanel.html`);
    const shown = () => page.locator('[data-control="connection"]').textContent();
    await until(async () => (await shown()) === NOT_RUNNING, 'the not-running notice', 30000);

    vt = await startVellumtrace({ env: { XDG_RUNTIME_DIR: runtime } });
    await until(async () => (await shown()) === 'Connected to Vellumtrace 0.1.0', 'the connection', 30000);

    const { code } = await vt.stop();
    assert.equal(code, 0, vt.stderr);
    await until(async () => (await shown()) === NOT_RUNNING, 'the notice after the end', 30000);

    vt = await startVellumtrace({ env: { XDG_RUNTIME_DIR: runtime } });
    await until(async () => (await shown()) === 'Connected to Vellumtrace 0.1.0', 'the reconnection', 30000);
    assert.equal(await page.locator('[data-control="connection"]').getAttribute('data-state'), 'connected');

    // A page of a local origin, in the same browser, finds no way in.
    server = http.createServer((req, res) => res.end('<!DOCTYPE html><title>local</title>'));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const web = await context.newPage();
    await web.goto(`http://127.0.0.1:${server.address().port}/`);
    const reach = await web.evaluate(async (id) => {
      const found = { runtime: typeof globalThis.chrome?.runtime?.connect };
      try {
        await fetch(`chrome-extension://${id}/sidepanel.html`);
        found.fetch = 'read';
      } catch {
        found.fetch = 'refused';
      }
      return found;
    }, EXTENSION_ID);
    assert.deepEqual(reach, { runtime: 'undefined', fetch: 'refused' });
  } finally {
    if (context) await context.close();
    await endRun({ vt, server });
    rmSync(root, { recursive: true, force: true });
  }
});

test('the extension passes the extension linter without errors', () => {
  const linter = join(process.cwd(), 'node_modules', '.bin', 'addons-linter');
  let out;
  try {
    out = execFileSync(linter, ['--output', 'json', extensionDir], { encoding: 'utf8' });
  } catch (e) {
    out = e.stdout;  // the linter ends non-zero when it finds errors; its report says which
  }
  const report = JSON.parse(out);
  assert.deepEqual(report.errors.map((e) => `${e.code}: ${e.message} (${e.file ?? ''})`), []);
});
