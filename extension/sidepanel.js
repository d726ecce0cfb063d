// The side panel: the band of one tab of this browser, drawn by the display's own widgets. With
// `?tab=TABID` it shows that tab's band; without, the band of the active tab of its window, and
// follows the user from tab to tab. It reaches Vellumtrace through the background's connection
// (panelport.js). The band's previews are the display's page views: the mirrors come through that
// connection as pages and hear the mouse as in the display.
import { useTransport, fetchState, openStream, send } from './web/js/net.js';
import { Background } from './panelport.js';
import { Controls } from './web/js/widgets.js';
import { Dialogs } from './web/js/dialogs.js';
import { Tooltips } from './web/js/tooltip.js';
import { DesktopClipboard } from './web/js/clipboard.js';
import { menuKey, anyMenuOpen, closeMenus } from './web/js/menus.js';
import { BandSite } from './web/js/bandsite.js';
import './web/js/htmledit.js';
import { ShellScreen } from './web/js/screen.js';
import { embeddedView, noteRevision } from './web/js/page.js';

const api = globalThis.browser ?? globalThis.chrome;
const MENU_WAIT_MS = 5000;

// ---- the panel ---------------------------------------------------------------------------------
class Panel extends ShellScreen {
  constructor() {
    super();
    this.desktop = document.getElementById('desktop');
    this.connection = document.querySelector('[data-control="connection"]');
    this.refusal = document.querySelector('[data-control="refusal"]');
    this.statusText = document.querySelector('[data-control="status-text"]');
    this.windows = new Map();   // the tab's window: { id, state, el }
    this.barForms = new Map();  // window id -> its bar's form, for every window of the shell
    this.embedded = new Map();
    this.opened = new Set();    // tabs whose bars this panel keeps open
    this.controls = new Controls(this);
    this.dialogs = new Dialogs(this);
    this.tooltips = new Tooltips(document.getElementById('tooltip'));
    this.clipboard = new DesktopClipboard(this.desktop);
    this.tab = null;
    this.windowId = null;
    this.band = null;
    this.stream = null;
    this.running = false;
    this.menuPending = null;
    this.background = new Background((message) => this.#message(message));
    useTransport(this.background.transport());
    document.addEventListener('keydown', (event) => this.key(event));
    addEventListener('pagehide', () => this.background.post({ type: 'release' }));
    window.vellumtrace = this;  // for the tests
  }

  async start() {
    const asked = new URLSearchParams(location.search).get('tab');
    if (asked !== null) {
      this.watch(Number(asked));
      return;
    }
    // The active tab of this panel's window, then whichever tab the user turns to.
    const own = await api.windows.getCurrent();
    const [active] = await api.tabs.query({ active: true, windowId: own.id });
    if (active) this.watch(active.id);
    api.tabs.onActivated.addListener(({ tabId, windowId }) => { if (windowId === own.id) this.watch(tabId); });
  }

  watch(tab) {
    if (!Number.isInteger(tab) || tab === this.tab) return;
    this.tab = tab;
    this.windowId = null;
    this.#clearBand();
    this.background.post({ type: 'watch', tab });
  }

  #message(message) {
    switch (message.type) {
      case 'state': this.#connection(message.state); break;
      case 'reconnected': if (this.tab !== null) this.background.post({ type: 'watch', tab: this.tab }); break;
      case 'tab':
        if (message.tab === this.tab && message.window !== this.windowId) {
          this.windowId = message.window;
          this.#load();
        }
        break;
      case 'status': this.#refused(message.text); break;
      case 'page-status': this.#status(message.text); break;
      case 'page-menu-pending': this.menuPending = { frame: message.frame, until: performance.now() + MENU_WAIT_MS }; break;
      default: break;
    }
  }

  #connection(state) {
    const text = state.running ? `Connected to Vellumtrace ${state.version}`.trim()
      : state.message || 'Connecting to Vellumtrace...';
    this.connection.textContent = text;
    this.connection.dataset.state = state.running ? 'connected' : state.bridge === 'down' ? 'failed' : 'waiting';
    this.connection.title = state.lastError ? `Last error: ${state.lastError}` : '';
    const was = this.running;
    this.running = !!state.running;
    if (!this.running) {
      // A new run of Vellumtrace makes new windows: the tab's is announced again.
      this.#clearBand();
      this.windowId = null;
      this.opened.clear();
    } else if (!was && this.tab !== null) {
      this.background.post({ type: 'watch', tab: this.tab });
    }
  }

  #refused(text) {
    this.refusal.textContent = text;
    this.refusal.hidden = !text;
  }

  #clearBand() {
    if (this.stream) this.stream.close();
    this.stream = null;
    if (this.band) this.band.el.remove();
    this.band = null;
    this.windows.clear();
    this.statusText.textContent = '';
    this.desktop.replaceChildren();
  }

  async #load() {
    const windowId = this.windowId;
    let state;
    try {
      state = await fetchState();
    } catch (error) {
      this.#refused(`Vellumtrace did not answer: ${error.message}`);
      return;
    }
    if (windowId !== this.windowId) return;  // the panel moved on meanwhile
    this.#clearBand();
    if (typeof state.version === 'string') this.version = state.version;
    this.controls.store.clear();
    this.controls.loadTrees(state.controls || []);
    for (const w of state.windows || []) this.barForms.set(w.id, w.bar ? w.bar.form : null);
    const mine = (state.windows || []).find((w) => w.id === windowId);
    if (!mine) { this.#note('This tab has no window in Vellumtrace.'); return; }
    this.band = new BandSite(this.controls, windowId);
    this.desktop.append(this.band.el);
    this.windows.set(windowId, { id: windowId, state: mine, el: this.band.el });
    this.#window(mine);
    this.stream = openStream(state.seq, (event) => this.handle(event), () => {});
    this.drawTopLevel();
    // Showing the tab's band opens its bar (once: the user may close it here); the bar closes
    // again when the panel goes.
    if (!this.opened.has(this.tab)) {
      this.opened.add(this.tab);
      this.background.post({ type: 'opened', tab: this.tab });
      if (!(mine.bar && mine.bar.open)) send({ type: 'bar', window: windowId, open: true }).catch((e) => this.#refused(e.message));
    }
  }

  // With the bar closed (its own close button), the panel offers to open it again.
  #reopener(wanted) {
    let button = this.desktop.querySelector('[data-control="open-bar"]');
    if (!wanted) { button?.remove(); return; }
    if (button) return;
    button = document.createElement('button');
    button.type = 'button';
    button.className = 'push panel-open-bar';
    button.setAttribute('data-control', 'open-bar');
    button.textContent = 'Open the band';
    button.addEventListener('click', () => send({ type: 'bar', window: this.windowId, open: true }).catch((e) => this.#refused(e.message)));
    this.desktop.append(button);
  }

  #note(text) {
    const note = document.createElement('div');
    note.className = 'panel-note';
    note.textContent = text;
    this.desktop.replaceChildren(note);
  }

  #window(state) {
    this.barForms.set(state.id, state.bar ? state.bar.form : null);
    const view = this.windows.get(state.id);
    if (!view) return;
    view.state = { ...view.state, ...state };
    const bar = view.state.bar || { open: false };
    this.band.update(bar);
    this.#reopener(!bar.open);
    this.#status('');
  }

  // The status line: what the band said last of the page (spy mode), else the window's status.
  #status(text) {
    const view = this.windows.get(this.windowId);
    this.statusText.textContent = text || (view ? view.state.status || '' : '');
  }

  handle(event) {
    switch (event.type) {
      case 'window': this.#window(event.window); break;
      case 'window-closed':
        this.barForms.delete(event.id);
        if (event.id === this.windowId) { this.#clearBand(); this.#note('This tab\'s window has closed.'); }
        break;
      case 'controls': this.controls.apply(event.changed || [], event.removed || []); break;
      case 'page': {
        // A preview's new document.
        noteRevision(event.browser, event.rev);
        const view = this.embedded.get(event.browser);
        if (view && view.host.isConnected) view.load(event.rev);
        break;
      }
      case 'clipboard': this.clipboard.put({ html: event.html || '', text: event.text || '' }); break;
      case 'resync': this.#load(); break;
      case 'quit': this.#clearBand(); this.#note('Vellumtrace has ended.'); break;
      default: break;
    }
  }

  // Where a popup menu of the shell is drawn: the menus of this tab's bar here, or in the page
  // when the band opened it for a right click there in filter mode; other windows' menus are
  // not this panel's.
  popupPlace(d) {
    const mine = this.windowId !== null ? this.barForms.get(this.windowId) : undefined;
    const others = new Set([...this.barForms].filter(([id]) => id !== this.windowId).map(([, form]) => form));
    let owner = 'unknown';
    for (let c = d; c; c = this.controls.get(c.parent)) {
      if (c.id === mine) { owner = 'mine'; break; }
      if (others.has(c.id)) { owner = 'other'; break; }
    }
    if (owner === 'other' || this.windowId === null) return 'none';
    const pending = this.menuPending;
    if (pending && performance.now() < pending.until) {
      this.menuPending = null;
      const tab = this.tab;
      this.background.post({ type: 'menu', tab, frame: pending.frame, control: d.id, items: d.items || [] });
      return { close: () => this.background.post({ type: 'menu-close', tab, control: d.id }) };
    }
    return owner === 'mine' || document.hasFocus() ? 'here' : 'none';
  }

  // What the display's widgets ask of the page that draws them.
  drawTopLevel() { this.dialogs.draw(); }
  activeWindow() { return this.windows.get(this.windowId) || null; }
  embedPage(host, browserId) {
    // As in the display: the previews' clicks, selections and keys reach the band; their menus
    // are their own.
    embeddedView(this.embedded, host, browserId, {
      status: () => {}, contextMenu: () => {},
      key: (event) => this.key(event),
      screenPoint: (x, y, frame) => this.screenPoint(x, y, frame),
    });
  }
  about() { this.dialogs.about(); }

  key(event) {
    if (anyMenuOpen() && menuKey(event)) return;
    if (this.dialogs.key(event)) return;
    if (this.windowId === null) return;
    const inBar = event.target && event.target.closest && event.target.closest('.band-site');
    // Tab pressed in the bar goes to the band, which leaves it to the window (the focus moves on).
    if (inBar && !event.vtRouted && event.key === 'Tab') {
      send({ type: 'key', window: this.windowId, key: event.key, ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey })
        .catch(() => {});
    }
    if (event.key === 'Escape') closeMenus();
  }
}

new Panel().start().catch((error) => {
  document.querySelector('[data-control="refusal"]').textContent = `The panel could not start: ${error.message}`;
});
