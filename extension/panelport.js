// The connection of an extension page (the side panel, a view of one of Vellumtrace's own
// pages) to the background, which carries its requests to Vellumtrace: the display's state,
// input, changes and mirror addresses travel as messages instead of requests to its server.
const api = globalThis.browser ?? globalThis.chrome;

export class Background {
  constructor(onMessage) {
    this.onMessage = onMessage;
    this.nextRe = 1;
    this.waiting = new Map();
    this.streams = new Set();
    this.connect();
  }

  connect() {
    this.port = api.runtime.connect({ name: 'panel' });
    this.port.onMessage.addListener((message) => this.#receive(message));
    this.port.onDisconnect.addListener(() => {
      for (const { reject } of this.waiting.values()) reject(new Error('the extension restarted'));
      this.waiting.clear();
      // The browser may stop the background; it starts again when called.
      setTimeout(() => { this.connect(); this.onMessage({ type: 'reconnected' }); }, 500);
    });
  }

  post(message) {
    try { this.port.postMessage(message); } catch { /* reconnecting */ }
  }

  request(request) {
    const re = this.nextRe++;
    return new Promise((resolve, reject) => {
      this.waiting.set(re, { resolve, reject });
      this.post({ type: 'request', re, request });
    });
  }

  #receive(message) {
    if (!message || typeof message.type !== 'string') return;
    if (message.type === 'answer') {
      const waiter = this.waiting.get(message.re);
      if (!waiter) return;
      this.waiting.delete(message.re);
      if (message.ok) waiter.resolve(message.value ?? {});
      else waiter.reject(new Error(message.error || 'refused'));
      return;
    }
    if (message.type === 'event') {
      for (const stream of this.streams) stream.deliver(message.seq, message.event);
      return;
    }
    this.onMessage(message);
  }

  // The display's calls over this connection, and the mirror's page itself.
  transport() {
    return {
      fetchState: () => this.request({ type: 'state' }),
      send: (input) => this.request({ type: 'input', input }),
      mirrorAddress: (browser) => this.request({ type: 'mirror', browser }).then((answer) => answer.address),
      mirrorPage: (browser) => this.request({ type: 'mirror-page', browser }).then((answer) => answer.html),
      openStream: (since, onEvent, onState) => {
        let lastSeq = since;
        const stream = {
          deliver: (seq, event) => {
            if (event?.type !== 'resync' && seq <= lastSeq) return;
            lastSeq = Math.max(lastSeq, seq);
            onEvent(event, seq);
          },
        };
        this.streams.add(stream);
        this.request({ type: 'events', since }).then(() => onState(true), () => onState(false));
        return {
          close: () => this.streams.delete(stream),
          get seq() { return lastSeq; },
          set seq(value) { lastSeq = value; },
        };
      },
    };
  }
}
