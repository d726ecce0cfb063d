// The extension's checks of the messages it receives, loaded as the browser loads them (a classic
// script setting a global) into a plain context: what may reach a tab, a live element or the
// band, and which hosts are never handed over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { paths } from './lib/chromium.mjs';

const context = vm.createContext({ URL });
vm.runInContext(readFileSync(join(paths.source, 'extension', 'checks.js'), 'utf8'), context);
const checks = context.VellumtraceChecks;

test('hosts match never-record patterns as the settings do', () => {
  const cases = [
    ['bank.example', 'bank.example', true],
    ['www.bank.example', 'bank.example', true],
    ['a.b.bank.example', '*.bank.example', true],
    ['bank.example', '*.bank.example', true],
    ['notbank.example', 'bank.example', false],
    ['bank.example.org', 'bank.example', false],
    ['BANK.Example', 'bank.EXAMPLE', true],
    ['mail.corp.example', 'mail.*', true],
    ['webmail.corp.example', 'mail.*', false],
    ['intranet7', 'intranet?', true],
    ['intranet77', 'intranet?', false],
    ['a+b.example', 'a+b.*', true],
    ['aab.example', 'a+b.*', false],
    ['', 'bank.example', false],
  ];
  for (const [host, pattern, expected] of cases) {
    assert.equal(checks.hostMatches(host, pattern), expected, `${host} against ${pattern}`);
  }
  assert.equal(checks.neverRecorded('https://login.bank.example:8443/a?b', ['news.example', 'bank.example']), true);
  assert.equal(checks.neverRecorded('about:blank', ['bank.example']), false);
  assert.equal(checks.neverRecorded('not an address', ['*']), false);
});

test('the band may never set a script on a live element through an attribute', () => {
  const allowed = [
    ['style', 'outline: 2px solid red'], ['style', null], ['class', 'x'], ['data-vt-mark', '1'],
    ['src', 'https://example.org/a.png'], ['src', 'data:image/png;base64,AAAA'], ['href', '/next'],
  ];
  for (const [name, value] of allowed) assert.equal(checks.settableAttribute(name, value), true, `${name}=${value}`);
  const refused = [
    ['onclick', 'alert(1)'], ['ONMOUSEOVER', 'x'], ['onload', null], ['srcdoc', '<script>x</script>'],
    ['href', 'javascript:alert(1)'], ['href', ' jav\tascript:alert(1)'], ['src', 'data:text/html,<script>x</script>'],
    ['formaction', 'VBScript:x'], ['xlink:href', 'javascript:x'], ['style', 42], ['a b', 'x'], ['', 'x'],
  ];
  for (const [name, value] of refused) assert.equal(checks.settableAttribute(name, value), false, `${name}=${value}`);
  const patch = { type: 'patch', tab: 3, frame: 0, si: 7, name: 'onclick', value: 'steal()' };
  assert.match(checks.fromProcess(patch), /may not be set/);
  assert.equal(checks.fromProcess({ ...patch, name: 'style', value: 'outline: 1px solid red' }), '');
});

test('a tab is only sent to addresses a user could type', () => {
  for (const url of ['https://example.org/', 'http://127.0.0.1:8080/x', 'file:///tmp/a.html', 'about:blank']) {
    assert.equal(checks.fromProcess({ type: 'tab-navigate', tab: 1, url }), '', url);
  }
  for (const url of ['javascript:alert(1)', 'data:text/html,x', 'chrome://settings', 'about:config', 'relative/path', 42]) {
    assert.match(checks.fromProcess({ type: 'tab-navigate', tab: 1, url }), /"url" must be/, String(url));
  }
});

test('the extension\'s pages frame only a mirror of the process on loopback', () => {
  const mirror = (address) => checks.fromProcess({ type: 'mirror', re: 1, address });
  assert.equal(mirror('http://127.0.0.1:8470/mirror/12?grant=abc'), '');
  for (const address of ['https://127.0.0.1:8470/mirror/12?grant=a', 'http://127.0.0.1.evil.example/mirror/1?g',
    'http://127.0.0.1:8470/file?path=/etc/passwd', 'javascript:alert(1)', 'http://127.0.0.1:8470/mirror/12']) {
    assert.match(mirror(address), /is not a mirror of the process/, address);
  }
});

test('malformed messages from either side are refused with the reason', () => {
  const fromProcess = [
    [null, 'a message from Vellumtrace that is not an object'],
    [[1, 2], 'a message from Vellumtrace that is not an object'],
    [{ tab: 1 }, 'a message from Vellumtrace without a "type"'],
    [{ type: 'format-disk' }, 'a message from Vellumtrace of unknown type "format-disk"'],
    [{ type: 'toString' }, 'a message from Vellumtrace of unknown type "toString"'],
    [{ type: 'tab-window', tab: 1, window: 2 }, '"tab-window" from Vellumtrace: "browser" is missing'],
    [{ type: 'patch', tab: 1, frame: 0, si: -1, name: 'style', value: 'x' }, '"patch" from Vellumtrace: "si" must be a whole number'],
    [{ type: 'patch', tab: 1, frame: 0, si: 1.5, name: 'style', value: 'x' }, '"patch" from Vellumtrace: "si" must be a whole number'],
    [{ type: 'tab-travel', tab: 1, offset: 5 }, '"tab-travel" from Vellumtrace: "offset" must be -1, 0 or 1'],
    [{ type: 'part', id: 1, index: 3, count: 3, data: '' }, '"part" from Vellumtrace: its index or count is out of range'],
    [{ type: 'privacy', neverRecord: 'bank.example' }, '"privacy" from Vellumtrace: "neverRecord" must be a list of texts'],
    [{ type: 'filter-mode', tab: 1, on: 'yes' }, '"filter-mode" from Vellumtrace: "on" must be true or false'],
  ];
  for (const [message, why] of fromProcess) assert.equal(checks.fromProcess(message), why, JSON.stringify(message));
  assert.equal(checks.fromProcess({ type: 'page-shown', tab: 1, frame: 0, browser: 4, rev: 2, extra: 'ignored' }), '');

  const page = { type: 'page', url: 'http://a/', title: 't', frames: [] };
  assert.equal(checks.fromFrame({ ...page, tree: [1, 'html', '', 0, 0] }), '');
  assert.equal(checks.fromFrame({ ...page, refused: 'Page too large to dissect: 2 elements.' }), '');
  assert.equal(checks.fromFrame(page), '"page" from a page: it must hold either a tree or a refusal');
  assert.equal(checks.fromFrame({ ...page, tree: [1, 'html', '', 0, 0], refused: 'x' }), '"page" from a page: it must hold either a tree or a refusal');
  assert.equal(checks.fromFrame({ ...page, tree: { n: 'html' }, frames: [] }), '"page" from a page: "tree" must be a list');
  assert.equal(checks.fromFrame({ ...page, tree: [1, 'html', '', 0, 0], frames: [0, -2] }), '"page" from a page: "frames" must be a list of frame ids');
  assert.equal(checks.fromFrame({ type: 'page-input', re: 1, input: { type: 'window-close', window: 1 } }),
    '"page-input" from a page: not an input of a page');
  assert.equal(checks.fromFrame({ type: 'page-input', re: 1, input: { type: 'page-click', si: 3 } }), '');
});
