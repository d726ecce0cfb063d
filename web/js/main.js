// The display of Vellumtrace: draws the shell's windows and controls and sends the user's input
// back. One page is the whole screen; every browser window of the shell is a window on it.
import { fetchState, openStream, send, hasToken } from './net.js';
import { BrowserWindowView } from './windows.js';
import { Controls } from './widgets.js';
import { embeddedView, noteRevision } from './page.js';
import { menuKey, anyMenuOpen, closeMenus } from './menus.js';
import { Dialogs } from './dialogs.js';
import { Tooltips } from './tooltip.js';
import { DesktopClipboard } from './clipboard.js';
import './htmledit.js';
import { ShellScreen } from './screen.js';

class App extends ShellScreen {
  constructor() {
    super();
    this.desktop = document.getElementById('desktop');
    this.connection = document.getElementById('connection');
    this.windows = new Map();
    this.tabBars = new Map();  // window id -> bar form of the windows that are tabs of a browser
    this.embedded = new Map();
    this.controls = new Controls(this);
    this.dialogs = new Dialogs(this);
    this.tooltips = new Tooltips(document.getElementById('tooltip'));
    this.clipboard = new DesktopClipboard(this.desktop);
    this.stream = null;
    this.toolbarButtons = [];
  }

  async start() {
    this.connection.hidden = false;
    if (!hasToken()) throw new Error("open the address that 'vellumtrace run' printed.");
    const state = await fetchState();
    this.testHooks = !!state.testHooks;
    if (typeof state.version === 'string') this.version = state.version;
    this.applyState(state);
    this.stream = openStream(state.seq, (event) => this.handle(event), (up) => {
      this.connection.hidden = up;
      this.connection.textContent = up ? '' : 'Vellumtrace is not answering. Reconnecting…';
    });
    this.connection.hidden = true;
    this.reportScreen();
    new ResizeObserver(() => this.reportScreen()).observe(this.desktop);
    document.addEventListener('keydown', (event) => this.key(event, this.activeWindow()));
    window.vellumtrace = this;  // for the display tests
  }

  reportScreen() {
    clearTimeout(this.screenTimer);
    this.screenTimer = setTimeout(() => {
      send({ type: 'screen', width: this.desktop.clientWidth, height: this.desktop.clientHeight })
        .catch(() => {});
    }, 50);
  }

  applyState(state) {
    this.controls.store.clear();
    this.controls.loadTrees(state.controls || []);
    this.#toolbarButtons(state.toolbarButtons);
    const seen = new Set();
    this.tabBars.clear();
    for (const w of state.windows || []) {
      seen.add(w.id);
      this.#window(w);
    }
    for (const id of [...this.windows.keys()]) if (!seen.has(id)) this.#closed(id);
    this.drawTopLevel();
    this.#emptyDesktop();
  }

  handle(event) {
    switch (event.type) {
      case 'window': this.#window(event.window); break;
      case 'window-closed': this.#closed(event.id); break;
      case 'page': this.#newDocument(event.browser, event.rev); break;
      case 'page-attr': this.#page(event.browser, (v) => v.applyAttribute(event.si, event.name, event.value)); break;
      case 'controls': this.#controls(event.changed || [], event.removed || []); break;
      case 'toolbar-buttons': this.#toolbarButtons(event.buttons); break;
      case 'print': this.#page(event.browser, (v) => v.print()); break;
      case 'select-all': this.#page(event.browser, (v) => v.selectAll()); break;
      case 'clipboard': this.#clipboard(event); break;
      case 'resync': fetchState().then((s) => { this.stream.seq = s.seq; this.applyState(s); }); break;
      case 'quit': this.#quit(); break;
      default: break;
    }
  }

  // A browser shows a new document: its page view loads it; a page that holds it as a frame
  // brings that frame up to it.
  #newDocument(id, rev) {
    noteRevision(id, rev);
    this.#page(id, (v) => v.load(rev));
    for (const view of this.windows.values()) view.page.syncFrames();
    for (const view of this.embedded.values()) if (view.host.isConnected) view.syncFrames();
  }

  // The lamps and status bars say what the system is doing now; the other controls (the filter
  // tree of a page) follow the page view.
  #controls(changed, removed) {
    const now = (d) => d.kind === 'led' || d.kind === 'statusbar';
    const atOnce = changed.filter(now);
    if (atOnce.length) this.controls.apply(atOnce, []);
    const rest = changed.filter((d) => !now(d));
    if (rest.length || removed.length) this.#afterPages(() => this.controls.apply(rest, removed));
  }

  // What the bar shows of a page changes no sooner than the page view shows that page: while a
  // window's page view is loading a new document, the controls' changes wait for it (a few
  // tenths of a second, six seconds at most), then follow in their order.
  #afterPages(apply) {
    this.heldControls = this.heldControls || [];
    const loading = [...this.windows.values()].filter((v) => v.page.pending);
    if (!loading.length && !this.heldControls.length) { apply(); return; }
    this.heldControls.push(apply);
    if (this.holding) return;
    // The held changes are drawn one frame after the other, so each state they passed through
    // (the lamp red while the page was dissected) is seen.
    const flush = () => {
      const next = this.heldControls.shift();
      if (!next) { this.holding = null; return; }
      next();
      requestAnimationFrame(flush);
    };
    this.holding = Promise.all(loading.map((v) => v.page.whenShown(v.page.rev))).then(flush);
  }

  #window(state) {
    // A tab of the user's own browser is drawn by that browser's side panel, not here.
    if (state.tab === true) {
      if (this.windows.has(state.id)) this.#closed(state.id);
      this.tabBars.set(state.id, state.bar ? state.bar.form : null);
      return;
    }
    let view = this.windows.get(state.id);
    if (!view) {
      view = new BrowserWindowView(this, state);
      this.windows.set(state.id, view);
      if (state.visible !== false) view.activate();
    } else {
      const wasHidden = view.state.visible === false;
      view.update(state);
      if (wasHidden && state.visible !== false) view.activate();
    }
    this.#emptyDesktop();
  }

  #toolbarButtons(buttons) {
    this.toolbarButtons = buttons || [];
    for (const view of this.windows.values()) view.barButtons.set(this.toolbarButtons);
  }

  #closed(id) {
    this.tabBars.delete(id);
    const view = this.windows.get(id);
    if (view) view.destroy();
    this.windows.delete(id);
    this.#emptyDesktop();
  }

  #emptyDesktop() {
    let empty = this.desktop.querySelector('.empty-desktop');
    const none = [...this.windows.values()].every((v) => v.state.visible === false);
    if (none && !empty) {
      empty = document.createElement('div');
      empty.className = 'empty-desktop';
      empty.innerHTML = '<div>No window is open.</div><button type="button" class="push">New Window</button>';
      empty.querySelector('button').addEventListener('click', () => send({ type: 'new-window' }));
      this.desktop.append(empty);
    } else if (!none && empty) {
      empty.remove();
    }
  }

  // Every view of browser `id`: a window's page view or a preview browser inside a form.
  #page(id, fn) {
    for (const view of this.windows.values()) if (view.page.browserId === id) fn(view.page);
    const embedded = this.embedded.get(id);
    if (embedded && embedded.host.isConnected) fn(embedded);
  }

  // A browser control inside a form (a preview): its own page view.
  embedPage(host, browserId) {
    embeddedView(this.embedded, host, browserId, {
      status: () => {},
      contextMenu: () => {},
      key: (event) => this.key(event, this.activeWindow()),
      screenPoint: (x, y, frame) => this.screenPoint(x, y, frame),
    });
  }

  // The popup menus of a tab's bar belong to that tab's side panel.
  popupPlace(d) {
    const forms = new Set(this.tabBars.values());
    for (let c = d; c; c = this.controls.get(c.parent)) if (forms.has(c.id)) return 'none';
    return 'here';
  }

  activeWindow() {
    return [...this.windows.values()].find((v) => v.el.classList.contains('active')) || null;
  }

  async closeWindow(id) {
    await send({ type: 'window-close', window: id }).catch(() => {});
  }


  drawTopLevel() { this.dialogs.draw(); }

  key(event, view) {
    if (anyMenuOpen() && menuKey(event)) return;
    if (this.dialogs.key(event)) return;
    if (!view) return;
    const inBar = event.target && event.target.closest && event.target.closest('.band-site');
    // The bar's controls route their own keys to the band; Tab pressed anywhere in the bar goes
    // to the band too, which leaves it to the window (the focus moves on).
    if (inBar && !event.vtRouted && event.key === 'Tab') {
      send({ type: 'key', window: view.id, key: event.key, ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey })
        .catch(() => {});
    }
    if (event.altKey && !event.ctrlKey && (event.key === 'ArrowLeft' || event.key === 'ArrowRight')) {
      event.preventDefault();
      send({ type: event.key === 'ArrowLeft' ? 'back' : 'forward', window: view.id }).catch(() => {});
      return;
    }
    if (event.altKey && event.key.length === 1 && view.menubar.accelerator(event.key)) {
      event.preventDefault();
      return;
    }
    if (event.key === 'F5') { event.preventDefault(); send({ type: 'refresh', window: view.id }); return; }
    if (event.key === 'Escape' && !inBar && view.state.busy) { send({ type: 'stop', window: view.id }); return; }
    if (event.ctrlKey && !event.altKey) {
      const k = event.key.toLowerCase();
      const inField = event.target && (event.target.tagName === 'INPUT' || event.target.tagName === 'TEXTAREA');
      if (k === 'p') { event.preventDefault(); send({ type: 'exec', window: view.id, command: 'print' }); }
      else if (k === 'c' && !inField && !inBar) { event.preventDefault(); send({ type: 'exec', window: view.id, command: 'copy' }); }
      else if (k === 'n') { event.preventDefault(); send({ type: 'new-window', window: view.id }); }
      else if (k === 'l') { event.preventDefault(); view.address.focus(); view.address.select(); }
    }
    if (event.key === 'Escape') closeMenus();
  }

  #clipboard(event) {
    this.clipboard.put({ html: event.html || '', text: event.text || '' });
  }

  about() {
    this.dialogs.about();
  }

  #quit() {
    for (const id of [...this.windows.keys()]) this.#closed(id);
    this.stream.close();
    this.desktop.querySelector('.empty-desktop')?.remove();
    const bye = document.createElement('div');
    bye.className = 'empty-desktop';
    bye.textContent = 'Vellumtrace has ended. You can close this page.';
    this.desktop.append(bye);
  }
}

const app = new App();
app.start().catch((error) => {
  const box = document.getElementById('connection');
  box.hidden = false;
  box.textContent = `Vellumtrace could not start the display: ${error.message}`;
});
