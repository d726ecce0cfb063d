// The extension's background in a plain context with a stand-in for the browser: long messages of
// Vellumtrace arrive in parts and are read once whole, malformed ones are dropped and reported to
// the side panels, and the panels' requests are answered by the replies that carry their ids.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { paths } from './lib/chromium.mjs';

const listener = () => {
  const fns = [];
  return { addListener: (fn) => fns.push(fn), fire: (...args) => fns.forEach((fn) => fn(...args)), fns };
};

// Starts the background; answers the native port's stand-in and a way to connect a panel.
function startBackground() {
  const native = { sent: [], onMessage: listener(), onDisconnect: listener() };
  native.postMessage = (m) => native.sent.push(JSON.parse(JSON.stringify(m)));
  const onConnect = listener();
  const chrome = {
    runtime: {
      id: 'self', getURL: (p) => `chrome-extension://self/${p}`, connectNative: () => native, onConnect, lastError: undefined,
      onInstalled: listener(),
    },
    tabs: {
      query: async () => [], get: async (id) => ({ id, url: 'http://a/', title: '' }), onCreated: listener(), onRemoved: listener(),
      update: async () => {}, create: async () => ({ id: 99 }),
    },
    webNavigation: {
      onBeforeNavigate: listener(), onCommitted: listener(), onErrorOccurred: listener(), onHistoryStateUpdated: listener(),
      onCompleted: listener(), getFrame: async () => ({ parentFrameId: 0 }),
    },
  };
  const context = vm.createContext({ chrome, URL, setTimeout, clearTimeout, console, JSON, Promise });
  for (const file of ['checks.js', 'background.js']) {
    vm.runInContext(readFileSync(join(paths.source, 'extension', file), 'utf8'), context, { filename: file });
  }
  const connectPanel = () => {
    const port = { name: 'panel', sender: { id: 'self', url: 'chrome-extension://self/sidepanel.html' }, got: [], onMessage: listener(), onDisconnect: listener() };
    port.postMessage = (m) => port.got.push(JSON.parse(JSON.stringify(m)));
    port.disconnect = () => {};
    onConnect.fire(port);
    return port;
  };
  const connectFrame = (tab, frameId, url, documentId) => {
    const port = { name: 'frame', sender: { id: 'self', tab: { id: tab, incognito: false }, frameId, url, documentId }, got: [], onMessage: listener(), onDisconnect: listener() };
    port.postMessage = (m) => port.got.push(JSON.parse(JSON.stringify(m)));
    port.disconnect = () => {};
    onConnect.fire(port);
    return port;
  };
  return { native, connectPanel, connectFrame, chrome, hear: (m) => native.onMessage.fire(m) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 10));

test('a message in parts is read once all its parts came, in any order', async () => {
  const { connectPanel, hear, native } = startBackground();
  hear({ type: 'status', running: true });
  assert.deepEqual(native.sent, [{ type: 'hello', version: 1 }]);
  hear({ type: 'hello', app: 'Vellumtrace', version: '0.1.0', neverRecord: [] });
  const panel = connectPanel();
  panel.onMessage.fire({ type: 'request', re: 5, request: { type: 'events', since: 0 } });
  await settle();
  const whole = JSON.stringify({ type: 'event', seq: 1, event: { type: 'window', window: { id: 3, title: 'ä'.repeat(30) } } });
  const cut = [whole.slice(0, 20), whole.slice(20, 41), whole.slice(41)];
  hear({ type: 'part', id: 7, index: 2, count: 3, data: cut[2] });
  hear({ type: 'part', id: 7, index: 0, count: 3, data: cut[0] });
  assert.equal(panel.got.filter((m) => m.type === 'event').length, 0);
  hear({ type: 'part', id: 7, index: 1, count: 3, data: cut[1] });
  const events = panel.got.filter((m) => m.type === 'event');
  assert.deepEqual(events, [{ type: 'event', seq: 1, event: JSON.parse(whole).event }]);
});

test('malformed messages are dropped and the panels told why', async () => {
  const { connectPanel, hear } = startBackground();
  hear({ type: 'status', running: true });
  hear({ type: 'hello', app: 'Vellumtrace', version: '0.1.0' });
  const panel = connectPanel();
  hear({ type: 'patch', tab: 1, frame: 0, si: 2, name: 'onclick', value: 'x()' });
  hear({ type: 'part', id: 1, index: 0, count: 1, data: '{not json' });
  hear({ type: 'part', id: 2, index: 0, count: 1, data: JSON.stringify({ type: 'tab-navigate', tab: 1, url: 'javascript:x()' }) });
  const said = panel.got.filter((m) => m.type === 'status').map((m) => m.text);
  assert.deepEqual(said, [
    'Refused "patch" from Vellumtrace: the attribute "onclick" may not be set to that value.',
    'Refused a message of parts that is not JSON.',
    'Refused "tab-navigate" from Vellumtrace: "url" must be an http, https, file or ftp address.',
  ]);
});

test('a panel\'s requests are answered by the replies carrying their ids, and end when the connection does', async () => {
  const { connectPanel, hear, native } = startBackground();
  hear({ type: 'status', running: true });
  hear({ type: 'hello', app: 'Vellumtrace', version: '0.1.0' });
  const panel = connectPanel();
  panel.onMessage.fire({ type: 'request', re: 1, request: { type: 'state' } });
  panel.onMessage.fire({ type: 'request', re: 2, request: { type: 'input', input: { type: 'bar', window: 3, open: true } } });
  panel.onMessage.fire({ type: 'request', re: 3, request: { type: 'state' } });
  await settle();
  const asked = native.sent.filter((m) => m.type !== 'hello');
  assert.deepEqual(asked.map((m) => m.type), ['state', 'input', 'state']);
  hear({ type: 'answer', re: asked[1].re, answer: { open: true } });
  hear({ type: 'error', re: asked[0].re, message: 'busy' });
  await settle();
  const answers = () => panel.got.filter((m) => m.type === 'answer').map(({ re, ok, value, error }) => ({ re, ok, value, error }));
  assert.deepEqual(answers(), [
    { re: 2, ok: true, value: { open: true }, error: '' },
    { re: 1, ok: false, value: null, error: 'busy' },
  ]);
  native.onDisconnect.fire({});
  await settle();
  assert.deepEqual(answers()[2], { re: 3, ok: false, value: null, error: 'Vellumtrace is not connected.' });
});

test('frames are numbered for Vellumtrace within its range, whatever ids the browser gives them', async () => {
  const { connectFrame, hear, native } = startBackground();
  hear({ type: 'status', running: true });
  hear({ type: 'hello', app: 'Vellumtrace', version: '0.1.0' });
  const big = 15032385537;  // a frame id as Firefox gives it
  const top = connectFrame(2, 0, 'http://a/');
  const child = connectFrame(2, big, 'http://b/');
  child.onMessage.fire({ type: 'page', url: 'http://b/', title: '', tree: [1, 'html', '', 0, 0], frames: [] });
  top.onMessage.fire({ type: 'page', url: 'http://a/', title: 'A', tree: [1, 'html', '', 0, 0], frames: [big, -1] });
  await settle();
  const pages = native.sent.filter((m) => m.type === 'page').map(({ frame, parentFrame, frames }) => ({ frame, parentFrame, frames }))
    .sort((a, b) => a.frame - b.frame);
  assert.deepEqual(pages, [{ frame: 0, parentFrame: -1, frames: [1, -1] }, { frame: 1, parentFrame: 0, frames: [] }]);
  hear({ type: 'patch', tab: 2, frame: 1, si: 0, name: 'style', value: 'outline: 1px solid red' });
  hear({ type: 'page-shown', tab: 2, frame: 0, browser: 9, rev: 1 });
  assert.deepEqual(child.got.filter((m) => m.type === 'patch'), [{ type: 'patch', si: 0, name: 'style', value: 'outline: 1px solid red' }]);
  assert.deepEqual(top.got.filter((m) => m.type === 'page-shown'), [{ type: 'page-shown', browser: 9, rev: 1 }]);
});

test('a tree sent in parts reaches Vellumtrace whole, and one whose parts went missing is refused', async () => {
  const { connectFrame, hear, native } = startBackground();
  hear({ type: 'status', running: true });
  hear({ type: 'hello', app: 'Vellumtrace', version: '0.1.0' });
  const frame = connectFrame(4, 0, 'http://a/');
  // A part of a walk that started again is dropped for the newer walk's parts.
  frame.onMessage.fire({ type: 'page-part', hand: 1, items: [1, 'html', '', 0, 'stale'] });
  frame.onMessage.fire({ type: 'page-part', hand: 2, items: [1, 'html', '', 0] });
  frame.onMessage.fire({ type: 'page-part', hand: 2, items: [1, 'body', '', 0, 'text'] });
  frame.onMessage.fire({ type: 'page', url: 'http://a/', title: 'A', tree: [0, 0], hand: 2, parts: 2, frames: [] });
  frame.onMessage.fire({ type: 'page-part', hand: 3, items: [1, 'html', '', 0] });
  frame.onMessage.fire({ type: 'page', url: 'http://a/', title: 'A', tree: [0], hand: 3, parts: 2, frames: [] });
  await settle();
  const pages = native.sent.filter((m) => m.type === 'page').map(({ tree, refused }) => ({ tree, refused }));
  assert.deepEqual(pages, [
    { tree: [1, 'html', '', 0, 1, 'body', '', 0, 'text', 0, 0], refused: undefined },
    { tree: undefined, refused: 'The page could not be read: parts of its tree went missing on the way.' },
  ]);
});

test('a page of the document a tab is leaving does not pass for the page of its next navigation', async () => {
  const { connectFrame, hear, native, chrome } = startBackground();
  hear({ type: 'status', running: true });
  hear({ type: 'hello', app: 'Vellumtrace', version: '0.1.0' });
  const nav = chrome.webNavigation;
  nav.onCommitted.fire({ tabId: 5, frameId: 0, documentId: 'blank' });
  const left = connectFrame(5, 0, 'about:blank', 'blank');
  nav.onBeforeNavigate.fire({ tabId: 5, frameId: 0, url: 'http://a/next' });
  left.onMessage.fire({ type: 'page', url: 'about:blank', title: '', tree: [1, 'html', '', 0, 0], frames: [] });
  nav.onCommitted.fire({ tabId: 5, frameId: 0, documentId: 'next' });
  left.onMessage.fire({ type: 'page', url: 'about:blank', title: '', tree: [1, 'html', '', 0, 0], frames: [] });
  const next = connectFrame(5, 0, 'http://a/next', 'next');
  next.onMessage.fire({ type: 'page', url: 'http://a/next', title: 'Next', tree: [1, 'html', '', 0, 0], frames: [] });
  await settle();
  assert.deepEqual(native.sent.filter((m) => m.type === 'page').map((m) => m.url), ['http://a/next']);
});
