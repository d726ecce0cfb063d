// The extension's one connection to Vellumtrace: a native-messaging port to `vellumtrace bridge`,
// which relays to the running process. The background routes between it, the scripts of every
// frame (by tab and frame) and the side panels (by tab): it makes each tab a window of
// Vellumtrace, hands the frames' pages over, carries the band's changes back to the live
// elements, and answers the panels' requests for the band's state, input and changes. Every
// message from Vellumtrace and from the frames is checked (checks.js) before anything acts on it.
//
// A classic script, so that Chromium runs it as the service worker and Firefox as the background
// script (where checks.js is listed before it).
'use strict';

if (typeof importScripts === 'function' && !globalThis.VellumtraceChecks) importScripts('checks.js');

const api = globalThis.browser ?? globalThis.chrome;
const checks = globalThis.VellumtraceChecks;

const HOST = 'org.vellumtrace.bridge';
const PROTOCOL_VERSION = 1;
const RETRY_FIRST_MS = 1000;
const RETRY_MAX_MS = 30000;
const REQUEST_MS = 30000;
const MAX_PAGE_BYTES = 32 * 1024 * 1024;
const PROBE_WAIT_MS = 400;
const NO_PAGE_MS = 3000;
const EVENT_BUFFER = 2000;
const NOT_RUNNING = 'Vellumtrace is not running. Start it with ./scripts/run.sh (or vellumtrace run).';
const OWN_PAGES = api.runtime.getURL('');

// bridge: 'connecting' | 'up' (the bridge runs) | 'down' (the browser could not start it or it ended)
let state = { bridge: 'connecting', running: false, version: '', message: 'Connecting to Vellumtrace...' };
let nativePort = null;
let retryMs = RETRY_FIRST_MS;
let retryTimer = null;

// What holds for one connection to the process; all of it goes when the connection does.
let session = freshSession();
function freshSession() {
  return {
    neverRecord: [],
    opened: new Set(),        // tabs Vellumtrace has been told of
    windows: new Map(),       // tab -> { window, browser }
    filterMode: new Set(),    // tabs whose pages belong to the band
    nextRe: 1,
    requests: new Map(),      // re -> { resolve, timer }
    parts: new Map(),         // id -> { count, pieces, got }
    subscribed: false,        // the process streams its changes
    events: [],               // the latest changes, for panels that come later
  };
}

const frames = new Map();     // `${tab}:${frame}` -> port of that frame's script
const parts = new Map();      // `${tab}:${frame}` -> { hand, lists } of the tree on its way
const MAX_PARTS = 10000;
const panels = new Set();     // ports of the side panels; port.tab is the tab it shows
const probes = new Map();     // nonce -> { tab, frame, at }: frames that answered their parent's probe
let pendingCreates = [];      // tabs.create calls on the way (their tabs are not announced twice)
const created = new Set();    // tabs made for Vellumtrace's open-tab, announced with their window

// ---- the side panels -------------------------------------------------------------------------
function setState(change) {
  state = { ...state, ...change };
  for (const panel of panels) panel.postMessage({ type: 'state', state });
}

function tellPanels(tab, message) {
  for (const panel of panels) if (tab === null || panel.tab === tab) panel.postMessage(message);
}

// A line for the panels' status: refusals and dropped messages.
function report(text, tab = null) {
  setState({ lastError: text });
  tellPanels(tab, { type: 'status', text });
}

// ---- the native port -------------------------------------------------------------------------
function toProcess(message) {
  if (!nativePort) return false;
  try { nativePort.postMessage(message); return true; } catch { return false; }
}

// Sends a request and resolves with the process's answer message (state, answer or error).
function ask(message) {
  return new Promise((resolve) => {
    const re = session.nextRe++;
    const requests = session.requests;
    const timer = setTimeout(() => {
      requests.delete(re);
      resolve({ type: 'error', message: 'Vellumtrace did not answer in time.' });
    }, REQUEST_MS);
    requests.set(re, { resolve, timer });
    if (!toProcess({ ...message, re })) {
      clearTimeout(timer);
      requests.delete(re);
      resolve({ type: 'error', message: 'Vellumtrace is not connected.' });
    }
  });
}

function describeLoss(error) {
  if (/not found|not registered|No such native application/i.test(error)) {
    return 'The browser cannot start Vellumtrace\'s bridge. Run "vellumtrace browser-setup", ' +
      'then reload this extension.';
  }
  return 'Lost the connection to Vellumtrace\'s bridge' + (error ? ` (${error})` : '') +
    '. Trying again...';
}

function onNativeMessage(raw) {
  retryMs = RETRY_FIRST_MS;
  const why = checks.fromProcess(raw);
  if (why) { report(`Refused ${why}.`); return; }
  const message = raw;
  switch (message.type) {
    case 'status':
      if (message.running) {
        setState({ bridge: 'up', running: false, version: '', message: 'Connecting to Vellumtrace...' });
        toProcess({ type: 'hello', version: PROTOCOL_VERSION });
      } else {
        endSession();
        setState({ bridge: 'up', running: false, version: '', message: message.message ?? NOT_RUNNING });
      }
      break;
    case 'hello':
      session.neverRecord = message.neverRecord ?? [];
      setState({ bridge: 'up', running: true, version: String(message.version ?? ''), message: '' });
      announceTabs();
      break;
    case 'privacy':
      session.neverRecord = message.neverRecord;
      for (const port of frames.values()) port.postMessage({ type: 'privacy', neverRecord: session.neverRecord });
      break;
    case 'part':
      joinPart(message);
      break;
    case 'state': case 'answer': case 'error': case 'mirror': case 'mirror-page': {
      const request = message.re !== undefined ? session.requests.get(message.re) : null;
      if (request) {
        session.requests.delete(message.re);
        clearTimeout(request.timer);
        request.resolve(message);
      } else if (message.type === 'error') {
        report(message.message);
      }
      break;
    }
    case 'event':
      session.events.push(message);
      if (session.events.length > EVENT_BUFFER) session.events.shift();
      tellPanels(null, { type: 'event', seq: message.seq, event: message.event });
      break;
    case 'tab-window':
      session.windows.set(message.tab, { window: message.window, browser: message.browser });
      tellPanels(message.tab, { type: 'tab', tab: message.tab, window: message.window, browser: message.browser });
      break;
    case 'page-shown':
      toFrame(message.tab, message.frame, { type: 'page-shown', browser: message.browser, rev: message.rev });
      break;
    case 'page-refused':
      toFrame(message.tab, message.frame, { type: 'page-refused' });
      report(message.message, message.tab);
      break;
    case 'patch':
      toFrame(message.tab, message.frame, { type: 'patch', si: message.si, name: message.name, value: message.value });
      break;
    case 'filter-mode':
      if (message.on) session.filterMode.add(message.tab); else session.filterMode.delete(message.tab);
      for (const [key, port] of frames) {
        if (key.startsWith(`${message.tab}:`)) port.postMessage({ type: 'filter-mode', on: message.on });
      }
      break;
    case 'tab-navigate':
      api.tabs.update(message.tab, { url: message.url }).catch((e) => report(`Could not open ${message.url}: ${e.message}`, message.tab));
      break;
    case 'tab-stop':
      // The frame's script stops it: it starts with the document, so a page is stopped while it
      // loads; a tab still waiting for its page's first bytes has no document to stop yet.
      toFrame(message.tab, 0, { type: 'stop' });
      break;
    case 'tab-travel': {
      const tab = message.tab;
      const go = message.offset < 0 ? api.tabs.goBack(tab) : message.offset > 0 ? api.tabs.goForward(tab) : api.tabs.reload(tab);
      go.catch(() => {});
      break;
    }
    case 'open-tab':
      openTab(message.window, message.url);
      break;
    default:
      break;
  }
}

// Long messages come in parts, joined here and read as one message.
function joinPart({ id, index, count, data }) {
  let entry = session.parts.get(id);
  if (!entry) {
    if (session.parts.size >= 16) session.parts.delete(session.parts.keys().next().value);
    entry = { count, pieces: new Array(count), got: 0 };
    session.parts.set(id, entry);
  }
  if (entry.count !== count) { session.parts.delete(id); report('Refused a message of parts that do not fit together.'); return; }
  if (entry.pieces[index] === undefined) { entry.pieces[index] = data; entry.got++; }
  if (entry.got < count) return;
  session.parts.delete(id);
  let whole;
  try { whole = JSON.parse(entry.pieces.join('')); } catch { report('Refused a message of parts that is not JSON.'); return; }
  if (whole?.type === 'part') { report('Refused a part inside parts.'); return; }
  onNativeMessage(whole);
}

function endSession() {
  for (const { resolve, timer } of session.requests.values()) {
    clearTimeout(timer);
    resolve({ type: 'error', message: 'Vellumtrace is not connected.' });
  }
  session = freshSession();
  for (const port of frames.values()) port.postMessage({ type: 'down' });
}

function scheduleConnect() {
  if (retryTimer !== null) return;
  retryTimer = setTimeout(connect, retryMs);
  retryMs = Math.min(retryMs * 2, RETRY_MAX_MS);
}

function connect() {
  retryTimer = null;
  let port;
  try {
    port = api.runtime.connectNative(HOST);
  } catch (e) {
    setState({ bridge: 'down', running: false, version: '', message: describeLoss(String(e?.message ?? e)) });
    scheduleConnect();
    return;
  }
  nativePort = port;
  port.onMessage.addListener(onNativeMessage);
  port.onDisconnect.addListener((gone) => {
    if (nativePort !== port) return;
    nativePort = null;
    endSession();
    const error = api.runtime.lastError?.message ?? gone?.error?.message ?? '';
    setState({ bridge: 'down', running: false, version: '', message: describeLoss(error) });
    scheduleConnect();
  });
}

// ---- tabs ---------------------------------------------------------------------------------------
function ownPage(tab) {
  const url = tab.pendingUrl || tab.url || '';
  return url.startsWith(OWN_PAGES);
}

function openTabMessage(tab, window) {
  const message = { type: 'tab-open', tab: tab.id, url: tab.pendingUrl || tab.url || 'about:blank', title: tab.title || '' };
  if (window !== undefined) message.window = window;
  return message;
}

// Makes the tab a window of Vellumtrace (once per connection).
function announce(tab, window) {
  if (!state.running || tab.incognito || ownPage(tab) || session.opened.has(tab.id)) return;
  session.opened.add(tab.id);
  toProcess(openTabMessage(tab, window));
  if (unreadable.has(tab.id)) refuseUnreadable(tab.id, tab.url || '');
}

// ---- tabs open before this extension started ---------------------------------------------------
// The browser gives the frame script only to documents that load after the extension was
// installed, updated or reloaded: the tabs already open then are given it here, so that the band
// shows their pages without a reload. A tab where no script of this extension may run (the
// browser's own pages) says so once it is a window.
const UNREADABLE = 'This page cannot be dissected: the browser does not let extensions read it.';
const unreadable = new Set();  // tabs whose open page the frame script could not be given

function refuseUnreadable(tabId, url) {
  api.tabs.get(tabId).then((tab) => {
    toProcess({
      type: 'page', tab: tabId, frame: 0, parentFrame: -1, url: url || tab.url || '', title: tab.title || '',
      frames: [], refused: UNREADABLE,
    });
  }).catch(() => {});
}

async function adoptOpenTabs() {
  let tabs = [];
  try { tabs = await api.tabs.query({}); } catch { return; }
  await Promise.all(tabs.map(async (tab) => {
    const url = tab.url || '';
    if (tab.incognito || ownPage(tab) || tab.discarded || url === '' || url.startsWith('about:')) return;
    try {
      await api.scripting.executeScript({
        target: { tabId: tab.id, allFrames: true }, files: ['checks.js', 'content.js'],
      });
    } catch {
      if (navigations.has(tab.id)) return;  // it navigated meanwhile: its new page speaks for itself
      unreadable.add(tab.id);
      if (session.opened.has(tab.id)) refuseUnreadable(tab.id, url);
    }
  }));
}

api.runtime.onInstalled.addListener(() => { adoptOpenTabs(); });

async function announceTabs() {
  const tabs = await api.tabs.query({});
  for (const tab of tabs) announce(tab);
  for (const port of frames.values()) port.postMessage({ type: 'ready', neverRecord: session.neverRecord, offer: true });
}

async function ensureAnnounced(tabId) {
  if (session.opened.has(tabId)) return;
  try { announce(await api.tabs.get(tabId)); } catch { /* closed meanwhile */ }
}

api.tabs.onCreated.addListener(async (tab) => {
  // A tab Vellumtrace asked for is announced with its window once tabs.create says which it is.
  if (pendingCreates.length) await Promise.allSettled(pendingCreates);
  if (created.has(tab.id)) return;
  announce(tab);
});

api.tabs.onRemoved.addListener((tabId) => {
  created.delete(tabId);
  unreadable.delete(tabId);
  frameNumbers.delete(tabId);
  navigations.delete(tabId);
  topDocuments.delete(tabId);
  session.windows.delete(tabId);
  session.filterMode.delete(tabId);
  if (session.opened.delete(tabId)) toProcess({ type: 'tab-closed', tab: tabId });
});

// tab -> { started, paged, committed }: the top frame's latest navigation; `committed` is false
// until its document is the tab's.
const navigations = new Map();
const topDocuments = new Map();  // tab -> the id of the top frame's document (where the browser says)

api.webNavigation.onBeforeNavigate.addListener(({ tabId, frameId, url }) => {
  if (frameId !== 0) return;
  unreadable.delete(tabId);
  navigations.set(tabId, { started: Date.now(), paged: false, committed: false });
  // A tab that goes to one of this extension's own pages (a side panel opened as a tab) is no
  // window of Vellumtrace while it shows it; one that leaves such a page becomes one again.
  if (url.startsWith(OWN_PAGES)) {
    if (session.opened.delete(tabId)) toProcess({ type: 'tab-closed', tab: tabId });
    return;
  }
  if (session.opened.has(tabId)) {
    toProcess({ type: 'tab-navigating', tab: tabId, url });
  } else if (!created.has(tabId) && !pendingCreates.length) {
    api.tabs.get(tabId).then((tab) => announce({ ...tab, url, pendingUrl: url })).catch(() => {});
  }
});

api.webNavigation.onCommitted.addListener(({ tabId, frameId, documentId }) => {
  if (frameId !== 0) return;
  const navigation = navigations.get(tabId);
  if (navigation) navigation.committed = true;
  if (documentId) topDocuments.set(tabId, documentId);
});
api.webNavigation.onErrorOccurred.addListener(({ tabId, frameId }) => {
  const navigation = navigations.get(tabId);
  if (frameId === 0 && navigation) navigation.committed = true;  // the page it left stays
});

// Whether a page sent from a tab's top frame comes from a document the tab has left or is
// leaving: a hand-over that was under way when the tab began its next navigation arrives after
// the navigation began, and must not pass for its page. Where the browser names no documents,
// every page counts.
function staleTopPage(port, tab) {
  const id = port.sender?.documentId;
  if (!id) return false;
  const navigation = navigations.get(tab);
  if (navigation && !navigation.committed) return true;
  const current = topDocuments.get(tab);
  return current !== undefined && current !== id;
}

// A page where no script of this extension runs (the browser's own pages, a PDF, a page the
// browser keeps extensions from) never hands itself over: once it has loaded and nothing came,
// the band hears why instead of waiting for it.
api.webNavigation.onCompleted.addListener(({ tabId, frameId, url }) => {
  if (frameId !== 0 || url.startsWith('about:')) return;
  const navigation = navigations.get(tabId);
  setTimeout(() => {
    if (!navigation || navigation.paged || navigations.get(tabId) !== navigation) return;
    if (!state.running || !session.opened.has(tabId)) return;
    refuseUnreadable(tabId, url);
  }, NO_PAGE_MS);
});

// A navigation inside the page: the band hears of it, and the page is offered again once it has
// settled.
api.webNavigation.onHistoryStateUpdated.addListener(({ tabId, frameId, url }) => {
  if (frameId !== 0 || !session.opened.has(tabId)) return;
  toProcess({ type: 'tab-navigating', tab: tabId, url });
  toFrame(tabId, 0, { type: 'offer' });
});

// Vellumtrace opened a window (Open in New Window, a filter view): a tab of this browser shows it.
// The private host's pages are Vellumtrace's own and stay in its display.
async function openTab(window, url) {
  let private_ = false;
  try { private_ = new URL(url).hostname === 'vellumtrace.localhost'; } catch { /* checked below */ }
  if (private_) {
    api.tabs.create({ url: api.runtime.getURL(`view.html?window=${window}`) }).catch(() => {});
    return;
  }
  if (!checks.navigable(url)) { report(`Refused to open ${String(url).slice(0, 200)} in a tab.`); return; }
  const creating = api.tabs.create({ url });
  pendingCreates.push(creating);
  try {
    const tab = await creating;
    created.add(tab.id);
    session.opened.delete(tab.id);
    announce(tab, window);
  } catch (e) {
    report(`Could not open a tab for ${url}: ${e.message}`);
  } finally {
    pendingCreates = pendingCreates.filter((p) => p !== creating);
  }
}

// ---- the frames' scripts ----------------------------------------------------------------------
// Vellumtrace knows a tab's frames by small numbers of their own (0 the top): the browser's frame
// ids can be larger than the process takes (Firefox's are 64-bit).
const frameNumbers = new Map();  // tab -> { small: Map(browser id -> number), real: Map(number -> browser id), next }

function frameNumber(tab, id) {
  if (id === 0) return 0;
  if (!Number.isInteger(id) || id < 0) return -1;
  let numbers = frameNumbers.get(tab);
  if (!numbers) { numbers = { small: new Map(), real: new Map(), next: 1 }; frameNumbers.set(tab, numbers); }
  let n = numbers.small.get(id);
  if (n === undefined) {
    n = numbers.next++;
    numbers.small.set(id, n);
    numbers.real.set(n, id);
  }
  return n;
}

function frameId(tab, number) {
  return number === 0 ? 0 : frameNumbers.get(tab)?.real.get(number);
}

// `frame`: Vellumtrace's number of the frame.
function toFrame(tab, frame, message) {
  const port = frames.get(`${tab}:${frameId(tab, frame)}`);
  if (port) port.postMessage(message);
}

async function parentFrame(tab, frame) {
  if (frame === 0) return -1;
  try {
    const info = await api.webNavigation.getFrame({ tabId: tab, frameId: frame });
    return info ? info.parentFrameId : -1;
  } catch { return -1; }
}

// The frame ids of a page's frame elements, from the probes its children answered.
async function pairProbes(tab, message) {
  const nonces = message.probes;
  const deadline = Date.now() + PROBE_WAIT_MS;
  while (nonces.some((n) => !probes.has(n)) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  message.frames = nonces.map((n, i) => {
    const answer = probes.get(n);
    probes.delete(n);
    return answer && answer.tab === tab ? answer.frame : message.frames[i];
  });
}

async function onPage(port, tab, frame, message) {
  const ahead = parts.get(`${tab}:${frame}`);
  parts.delete(`${tab}:${frame}`);
  if (frame === 0 && staleTopPage(port, tab)) return;
  if (frame === 0 && navigations.has(tab)) navigations.get(tab).paged = true;
  const out = {
    type: 'page', tab, frame, parentFrame: await parentFrame(tab, frame), url: message.url,
    title: message.title, frames: message.frames,
  };
  if (message.probes) await pairProbes(tab, message);
  out.frames = message.frames;
  const sender = port.sender;
  const neverRecorded = [sender.url, sender.origin, message.url]
    .some((address) => address && checks.neverRecorded(address, session.neverRecord));
  if (neverRecorded) {
    out.title = '';
    out.refused = 'This site is never recorded (Settings).';
    out.frames = [];
  } else if (message.tree) {
    out.tree = message.tree;
    if (message.parts) {
      // The parts sent ahead of the page, then its own list: all of them or nothing.
      if (!ahead || ahead.hand !== message.hand || ahead.lists.length !== message.parts) {
        delete out.tree;
        out.refused = 'The page could not be read: parts of its tree went missing on the way.';
        out.frames = [];
      } else {
        out.tree = [].concat(...ahead.lists, message.tree);
      }
    }
  } else {
    out.refused = message.refused;
  }
  out.frame = frameNumber(tab, frame);
  out.parentFrame = frameNumber(tab, out.parentFrame);
  out.frames = out.frames.map((id) => frameNumber(tab, id));
  if (typeof message.handoverMs === 'number') out.handoverMs = message.handoverMs;
  if (out.tree) {
    // The bytes the page costs on its way; above the limit the page is refused here already.
    out.bytes = JSON.stringify(out.tree).length;
    if (out.bytes > MAX_PAGE_BYTES) {
      delete out.tree;
      out.refused = `Page too large to dissect: ${Math.ceil(out.bytes / 1048576)} MiB (the most is 32 MiB).`;
      out.frames = [];
    }
  }
  await ensureAnnounced(tab);
  toProcess(out);
}

async function onPageInput(port, tab, id, message) {
  const frame = frameNumber(tab, id);
  if (message.input.type === 'page-contextmenu' && session.filterMode.has(tab)) {
    // The band's menu for this click is to be drawn in the page.
    tellPanels(tab, { type: 'page-menu-pending', frame });
  }
  const answer = await ask({ type: 'page-input', tab, frame, input: message.input });
  if (answer.type === 'error') report(answer.message, tab);
  // What the band says of the element under the mouse (spy mode) shows in the tab's panels.
  const said = answer.type === 'answer' ? answer.answer?.status : undefined;
  if (typeof said === 'string') tellPanels(tab, { type: 'page-status', text: said });
  port.postMessage({ type: 'answer', re: message.re, answer: answer.type === 'answer' ? answer.answer : null });
}

function onFrameMessage(port, raw) {
  const tab = port.sender?.tab?.id;
  const frame = port.sender?.frameId ?? 0;
  if (tab === undefined || port.sender.tab.incognito) return;
  const why = checks.fromFrame(raw);
  if (why) { report(`Refused ${why}.`, tab); return; }
  if (!state.running) return;
  switch (raw.type) {
    case 'page': onPage(port, tab, frame, raw); break;
    case 'page-part': {
      // A part of a tree on its way; a part of a newer walk of the page replaces the older's.
      const key = `${tab}:${frame}`;
      let ahead = parts.get(key);
      if (!ahead || ahead.hand !== raw.hand) parts.set(key, ahead = { hand: raw.hand, lists: [] });
      if (ahead.lists.length < MAX_PARTS) ahead.lists.push(raw.items);
      break;
    }
    case 'page-input': onPageInput(port, tab, frame, raw); break;
    case 'frame-probe':
      if (probes.size > 10000) probes.clear();
      probes.set(raw.nonce, { tab, frame, at: Date.now() });
      break;
    case 'menu-choose':
      ask({ type: 'input', input: { type: 'control', id: raw.control, input: { type: 'choose', item: raw.item } } });
      break;
    case 'menu-dismiss':
      ask({ type: 'input', input: { type: 'control', id: raw.control, input: { type: 'dismiss' } } });
      break;
    default: break;
  }
}

function onFrameConnect(port) {
  const tab = port.sender?.tab;
  // The extension's own pages frame Vellumtrace's mirrors: those frames are not the user's pages.
  if (!tab || tab.incognito || ownPage(tab)) {
    port.postMessage({ type: 'leave' });
    port.disconnect();
    return;
  }
  const key = `${tab.id}:${port.sender.frameId ?? 0}`;
  frames.set(key, port);
  port.onMessage.addListener((message) => onFrameMessage(port, message));
  port.onDisconnect.addListener(() => {
    if (frames.get(key) !== port) return;
    frames.delete(key);
    parts.delete(key);
  });
  if (session.filterMode.has(tab.id)) port.postMessage({ type: 'filter-mode', on: true });
  if (state.running) port.postMessage({ type: 'ready', neverRecord: session.neverRecord });
}

// ---- the panels' requests ---------------------------------------------------------------------
// The changes a panel missed between its state and its subscription come from the buffer; when
// the buffer does not reach back that far the panel is told to fetch the state again.
function subscribe(panel, since) {
  if (!session.subscribed) {
    session.subscribed = true;
    toProcess({ type: 'events', since });
    return;
  }
  const first = session.events[0];
  if (first && first.seq > since + 1) { panel.postMessage({ type: 'event', seq: since, event: { type: 'resync' } }); return; }
  for (const e of session.events) if (e.seq > since) panel.postMessage({ type: 'event', seq: e.seq, event: e.event });
}

// A panel goes: the bars it opened close unless another panel still shows their tabs.
function releaseBars(panel) {
  for (const tab of panel.opened) {
    const others = [...panels].some((p) => p !== panel && p.tab === tab);
    const known = session.windows.get(tab);
    if (!others && known) ask({ type: 'input', input: { type: 'bar', window: known.window, open: false } });
  }
  panel.opened.clear();
}

async function onPanelMessage(panel, message) {
  if (!message || typeof message.type !== 'string') return;
  switch (message.type) {
    case 'watch':
      panel.tab = Number.isInteger(message.tab) ? message.tab : null;
      if (panel.tab !== null) {
        await ensureAnnounced(panel.tab);
        const known = session.windows.get(panel.tab);
        if (known) panel.postMessage({ type: 'tab', tab: panel.tab, ...known });
      }
      break;
    case 'request': {
      const request = message.request;
      let answer;
      if (request?.type === 'state') answer = await ask({ type: 'state' });
      else if (request?.type === 'input' && request.input && typeof request.input === 'object') answer = await ask({ type: 'input', input: request.input });
      else if (request?.type === 'events' && Number.isInteger(request.since)) { subscribe(panel, request.since); answer = { type: 'answer', answer: {} }; }
      else if ((request?.type === 'mirror' || request?.type === 'mirror-page') && Number.isInteger(request.browser)) {
        // A mirror's address, or the mirror itself: the panel gets the reply's fields.
        answer = await ask({ type: request.type, browser: request.browser });
        if (answer.type === request.type) {
          const { type, re, ...fields } = answer;
          answer = { type: 'answer', answer: fields };
        }
      } else answer = { type: 'error', message: 'unknown request' };
      panel.postMessage({ type: 'answer', re: message.re, ok: answer.type !== 'error', value: answer.state ?? answer.answer ?? null, error: answer.message ?? '' });
      break;
    }
    case 'menu':
      if (Number.isInteger(message.tab) && Number.isInteger(message.frame)) {
        toFrame(message.tab, message.frame, { type: 'menu', control: message.control, items: message.items });
      }
      break;
    case 'menu-close':
      for (const [key, port] of frames) if (key.startsWith(`${message.tab}:`)) port.postMessage({ type: 'menu-close', control: message.control });
      break;
    case 'opened':
      if (Number.isInteger(message.tab)) panel.opened.add(message.tab);
      break;
    case 'release':
      releaseBars(panel);
      break;
    default: break;
  }
}

api.runtime.onConnect.addListener((port) => {
  if (port.sender?.id !== api.runtime.id) { port.disconnect(); return; }
  if (port.name === 'frame') { onFrameConnect(port); return; }
  if (port.name !== 'panel' || port.sender.tab?.incognito) { port.disconnect(); return; }
  // A panel is a page of this extension, never a frame script.
  if (!String(port.sender.url ?? '').startsWith(OWN_PAGES)) { port.disconnect(); return; }
  port.tab = null;
  port.opened = new Set();  // tabs whose bars this panel opened
  panels.add(port);
  port.onMessage.addListener((message) => onPanelMessage(port, message));
  // A panel that went without saying so (its page was torn down first) releases its bars too.
  port.onDisconnect.addListener(() => { panels.delete(port); releaseBars(port); });
  port.postMessage({ type: 'state', state });
});

// The toolbar button opens the panel: Chromium's side panel, Firefox's sidebar.
if (api.sidePanel?.setPanelBehavior) {
  api.sidePanel.setPanelBehavior({ openPanelOnActionClick: true }).catch(() => {});
} else if (api.sidebarAction?.toggle) {
  api.action.onClicked.addListener(() => api.sidebarAction.toggle());
}

connect();
