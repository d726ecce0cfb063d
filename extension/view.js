// A tab that shows a page of Vellumtrace's own (a filter view, a snippet, a compiled article):
// the window `?window=ID` that Vellumtrace opened loads it in the process, and this tab shows
// that window's mirror, titled as the window is, until the window closes.
import { useTransport, fetchState, openStream } from './web/js/net.js';
import { Background } from './panelport.js';
import { PageView, noteRevision } from './web/js/page.js';

const windowId = Number(new URLSearchParams(location.search).get('window'));
const note = document.querySelector('[data-control="own-page"]');
const host = document.querySelector('[data-control="view-page"]');

class View {
  constructor() {
    this.page = null;
    this.stream = null;
    this.running = false;
    this.gone = false;
    this.background = new Background((message) => this.#message(message));
    useTransport(this.background.transport());
    window.vellumtrace = this;  // for the tests
  }

  #say(text) {
    note.textContent = text;
    note.hidden = !text;
  }

  #message(message) {
    if (message.type === 'state') {
      const was = this.running;
      this.running = !!message.state.running;
      if (this.running && !was) this.start();
      if (!this.running) this.#say(message.state.message || 'Vellumtrace is not running.');
    }
  }

  async start() {
    if (!Number.isInteger(windowId)) { this.#say('This tab names no window of Vellumtrace.'); return; }
    let state;
    try {
      state = await fetchState();
    } catch (error) {
      this.#say(`Vellumtrace did not answer: ${error.message}`);
      return;
    }
    const mine = (state.windows || []).find((w) => w.id === windowId);
    if (!mine) { this.#closed(); return; }
    this.#say('');
    if (this.stream) this.stream.close();
    this.#title(mine.title);
    host.replaceChildren();
    this.page = new PageView(host, mine.browser, {
      status: () => {}, contextMenu: () => {}, key: () => {}, screenPoint: (x, y) => ({ x, y }),
    });
    this.page.load(Number.isInteger(mine.rev) ? mine.rev : 0);
    this.stream = openStream(state.seq, (event) => this.#handle(event), () => {});
  }

  #title(title) {
    document.title = title || 'Vellumtrace';
  }

  #closed() {
    this.gone = true;
    if (this.stream) this.stream.close();
    this.stream = null;
    this.page = null;
    host.replaceChildren();
    this.#say('Vellumtrace has closed this window.');
  }

  #handle(event) {
    switch (event.type) {
      case 'window': if (event.window.id === windowId && this.page) this.#title(event.window.title); break;
      case 'window-closed': if (event.id === windowId) this.#closed(); break;
      case 'page':
        noteRevision(event.browser, event.rev);
        if (this.page && event.browser === this.page.browserId) this.page.load(event.rev);
        break;
      case 'resync': this.start(); break;
      case 'quit': this.#closed(); this.#say('Vellumtrace has ended.'); break;
      default: break;
    }
  }
}

new View();
