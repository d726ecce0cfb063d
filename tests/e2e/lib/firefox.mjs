// Debian's Firefox ESR (never a downloaded browser) under puppeteer-core over WebDriver BiDi, with
// the Vellumtrace extension installed from the folder scripts/firefox-extension.sh writes.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { paths } from './chromium.mjs';

export const FIREFOX = process.env.VT_FIREFOX || '/usr/bin/firefox-esr';
export const GECKO_ID = 'bridge@vellumtrace.org';

// Writes the Firefox copy of extension/ into `dir` (Firefox does not follow extension/web, a link
// out of the folder) and answers `dir`.
export function firefoxExtension(dir) {
  execFileSync(join(paths.source, 'scripts', 'firefox-extension.sh'), [dir], { encoding: 'utf8' });
  return dir;
}

// Starts Firefox headless on a fresh profile inside `root` with HOME=`root` (where `vellumtrace
// browser-setup` wrote the native-messaging manifest) and installs the extension from
// `extension`. Answers { browser, close() }; close() ends Firefox, also when it does not answer.
export async function launchFirefox({ root, extension, env = {} }) {
  const profile = join(root, 'firefox-profile');
  mkdirSync(profile, { recursive: true });
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: FIREFOX,
    headless: true,
    userDataDir: profile,
    env: { ...process.env, HOME: root, ...env },
    extraPrefsFirefox: {
      // Nothing but loopback: no update checks, no telemetry, no captive portal probes.
      'app.update.enabled': false,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
      'datareporting.policy.dataSubmissionEnabled': false,
    },
  });
  let installed;
  try {
    installed = await browser.installExtension(extension);
  } catch (e) {
    await closeFirefox(browser);
    throw e;
  }
  if (installed !== GECKO_ID) {
    await closeFirefox(browser);
    throw new Error(`the extension was installed as ${installed}, not ${GECKO_ID}`);
  }
  return { browser, close: () => closeFirefox(browser) };
}

async function closeFirefox(browser) {
  const child = browser.process();
  const gone = browser.close().then(() => true, () => false);
  const closed = await Promise.race([gone, new Promise((r) => setTimeout(() => r(false), 15000))]);
  if (!closed && child && child.exitCode === null) child.kill('SIGKILL');
}
