// The extension's one connection to Vellumtrace: a native-messaging port to `vellumtrace bridge`,
// which relays to the running process. It keeps the connection's state and tells every open
// side panel whenever it changes. A classic script (no imports), so that Chromium runs it as the
// service worker and Firefox as the background script.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;

const HOST = 'org.vellumtrace.bridge';
const PROTOCOL_VERSION = 1;
const RETRY_FIRST_MS = 1000;
const RETRY_MAX_MS = 30000;
const NOT_RUNNING = 'Vellumtrace is not running. Start it with ./scripts/run.sh (or vellumtrace run).';

// bridge: 'connecting' | 'up' (the bridge runs) | 'down' (the browser could not start it or it ended)
let state = { bridge: 'connecting', running: false, version: '', message: 'Connecting to Vellumtrace...' };
let nativePort = null;
let retryMs = RETRY_FIRST_MS;
let retryTimer = null;
const panels = new Set();

function setState(change) {
  state = { ...state, ...change };
  for (const panel of panels) panel.postMessage({ type: 'state', state });
}

// What the panel says when the bridge itself is gone.
function describeLoss(error) {
  if (/not found|not registered|No such native application/i.test(error)) {
    return 'The browser cannot start Vellumtrace\'s bridge. Run "vellumtrace browser-setup", ' +
      'then reload this extension.';
  }
  return 'Lost the connection to Vellumtrace\'s bridge' + (error ? ` (${error})` : '') +
    '. Trying again...';
}

function onNativeMessage(message) {
  if (!message || typeof message !== 'object' || typeof message.type !== 'string') return;
  retryMs = RETRY_FIRST_MS;
  switch (message.type) {
    case 'status':
      if (message.running === true) {
        setState({ bridge: 'up', running: false, version: '', message: 'Connecting to Vellumtrace...' });
        nativePort?.postMessage({ type: 'hello', version: PROTOCOL_VERSION });
      } else {
        setState({
          bridge: 'up', running: false, version: '',
          message: typeof message.message === 'string' ? message.message : NOT_RUNNING,
        });
      }
      break;
    case 'hello':
      setState({ bridge: 'up', running: true, version: String(message.version ?? ''), message: '' });
      break;
    case 'error':
      setState({ lastError: String(message.message ?? '') });
      break;
    default:
      break;
  }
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
    const error = api.runtime.lastError?.message ?? gone?.error?.message ?? '';
    setState({ bridge: 'down', running: false, version: '', message: describeLoss(error) });
    scheduleConnect();
  });
}

api.runtime.onConnect.addListener((port) => {
  if (port.name !== 'panel' || port.sender?.id !== api.runtime.id) return port.disconnect();
  panels.add(port);
  port.onDisconnect.addListener(() => panels.delete(port));
  port.postMessage({ type: 'state', state });
});

// The toolbar button opens the panel: Chromium's side panel, Firefox's sidebar.
if (api.sidePanel?.setPanelBehavior) {
  api.sidePanel.setPanelBehavior({ openPanelOnActionClick: true }).catch(() => {});
} else if (api.sidebarAction?.toggle) {
  api.action.onClicked.addListener(() => api.sidebarAction.toggle());
}

connect();
