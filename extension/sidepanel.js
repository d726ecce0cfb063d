// The side panel: shows the state of the connection to Vellumtrace that the background keeps,
// and follows it live.
const api = globalThis.browser ?? globalThis.chrome;
const status = document.querySelector('[data-control="connection"]');

// The line the panel shows for a state of the background.
function describe(state) {
  if (state.running) return `Connected to Vellumtrace ${state.version}`.trim();
  return state.message || 'Connecting to Vellumtrace...';
}

function show(state) {
  status.textContent = describe(state);
  status.dataset.state = state.running ? 'connected' : state.bridge === 'down' ? 'failed' : 'waiting';
  status.title = state.lastError ? `Last error: ${state.lastError}` : '';
}

// The background may be restarted by the browser: the panel then connects to the new one.
function listen() {
  const port = api.runtime.connect({ name: 'panel' });
  port.onMessage.addListener((message) => {
    if (message?.type === 'state' && message.state) show(message.state);
  });
  port.onDisconnect.addListener(() => setTimeout(listen, 500));
}

listen();
