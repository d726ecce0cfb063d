// The page view: the mirror of a browser object's document in an iframe. No script of the page
// runs there (the server's policy forbids it); this module watches the mirror from outside and
// reports the user's mouse, clicks, selection and context-menu requests by the elements'
// sourceIndex (their data-vt-si attribute). Where the mirrors come as pages (the extension's
// pages, of another origin than the server), the frame is sandboxed: none of its scripts, forms
// or plug-ins can run, yet this page reaches into it as into a mirror of its own origin.
import { send, LatestWins, mirrorAddress, mirrorsComeAsPages, mirrorPage } from './net.js';

const SI = 'data-vt-si';

// The latest revision of every browser's document the shell announced (frames included): a
// frame of a shown page whose mirror is older is brought up to it, whichever of the page and the
// frame's new document came first.
const latestRevs = new Map();
export function noteRevision(browserId, rev) {
  if (!(latestRevs.get(browserId) >= rev)) latestRevs.set(browserId, rev);
}

// The page view of the preview browser `browserId` drawn into `host`: the one `views` (browser
// id -> view) holds while it is on the page, else a new one with `hooks`.
export function embeddedView(views, host, browserId, hooks) {
  let view = views.get(browserId);
  if (!view || !view.host.isConnected) {
    view = new PageView(host, browserId, hooks);
    views.set(browserId, view);
    view.load(0);
  } else if (view.host !== host) {
    // The control was drawn again while its old drawing was still on the page: the page moves
    // into the new drawing (and loads the document as it is now).
    view.host = host;
    host.appendChild(view.frame);
    view.reload();
  }
  return view;
}

export class PageView {
  // `host`: the element that holds the iframe; `browserId`: the browser object shown;
  // `hooks`: { status(text), contextMenu(x, y, answer), key(event), screenPoint(x, y) }.
  constructor(host, browserId, hooks) {
    this.host = host;
    this.browserId = browserId;
    this.hooks = hooks;
    this.rev = -1;
    this.shownRev = -1;  // the revision on show (its document parsed)
    this.waiters = [];
    this.index = new Map();
    this.frame = document.createElement('iframe');
    this.frame.className = 'page-frame';
    this.frame.title = 'Page';
    this.frame.setAttribute('data-control', 'page-frame');
    this.asPage = mirrorsComeAsPages();
    if (this.asPage) this.frame.setAttribute('sandbox', 'allow-same-origin allow-modals');
    this.pageRev = -1;  // the revision of the page last put into the frame
    this.showing = 0;   // the latest load asked for
    this.address = null;
    this.frame.addEventListener('load', () => this.#attach());
    host.appendChild(this.frame);
    this.moves = new LatestWins((input) => send(input));
    this.moveTimes = [];  // round trips of the latest mouse moves, in ms (the display tests read them)
    this.moves.onAnswer = (input, answer, ms) => {
      this.moveTimes.push(ms);
      if (this.moveTimes.length > 1000) this.moveTimes.shift();
      if (answer && typeof answer.status === 'string') this.hooks.status(answer.status);
    };
    this.selectionTimer = 0;
    this.lastSelection = '';
  }

  // Shows revision `rev` of the document (a new document or a changed tree).
  load(rev) {
    if (rev <= this.rev) return;  // an announcement that arrived late
    this.rev = rev;
    this.#show(rev, false);
  }

  // Whether a revision asked for is not yet on show.
  get pending() { return this.rev > this.shownRev; }

  // Resolves once revision `rev` (or a later one) is on show, or after `ms` at the latest: a page
  // view that cannot show it then counts as showing it, so nothing waits for it again.
  whenShown(rev, ms = 6000) {
    if (this.shownRev >= rev) return Promise.resolve();
    return new Promise((resolve) => {
      this.waiters.push({ rev, resolve });
      setTimeout(() => this.#shown(rev), ms);
    });
  }

  #shown(rev) {
    if (rev <= this.shownRev) return;
    this.shownRev = rev;
    const ready = this.waiters.filter((w) => w.rev <= rev);
    this.waiters = this.waiters.filter((w) => w.rev > rev);
    for (const w of ready) w.resolve();
  }

  // Watches the frame until the document of `rev` is parsed (before its pictures have loaded): the
  // one whose address names `rev`, or for a mirror put in as a page, any but `previous`.
  #watchShown(rev, previous = null) {
    clearInterval(this.shownTimer);
    const started = performance.now();
    this.shownTimer = setInterval(() => {
      const doc = this.document;
      const search = doc && doc.location ? doc.location.search : '';
      const showing = doc && doc.readyState !== 'loading' && (this.asPage
        ? doc !== previous && doc.location.href === 'about:srcdoc'
        : new URLSearchParams(search).get('rev') === String(rev));
      if (showing) this.syncFrames();
      if (showing || performance.now() - started > 5000 || rev !== this.rev) {
        clearInterval(this.shownTimer);
        if (showing) requestAnimationFrame(() => this.#shown(rev));
      }
    }, 20);
  }

  // Brings every frame of the shown page (at any depth) up to its browser's latest document.
  syncFrames() {
    const visit = (doc) => {
      if (!doc) return;
      for (const frame of doc.querySelectorAll('iframe, frame')) {
        const src = frame.getAttribute('src') || '';
        let url;
        try { url = new URL(src, location.href); } catch { continue; }
        const m = url.pathname.match(/^\/mirror\/(\d+)$/);
        if (!m) continue;
        const latest = latestRevs.get(Number(m[1]));
        if (latest !== undefined && Number(url.searchParams.get('rev')) < latest) {
          url.searchParams.set('rev', String(latest));
          frame.setAttribute('src', url.href);
          continue;
        }
        let inner = null;
        try { inner = frame.contentDocument; } catch { /* not ours */ }
        visit(inner);
      }
    };
    visit(this.document);
  }

  reload() {
    this.#show(this.rev, true);
  }

  async #show(rev, fresh) {
    const ticket = ++this.showing;
    try {
      if (this.asPage) {
        const html = await mirrorPage(this.browserId);
        if (ticket !== this.showing) return;  // a later load overtook this one
        const previous = this.document;
        this.pageRev = rev;
        this.frame.srcdoc = html;
        this.#watchShown(rev, previous);
        return;
      }
      // One request for the address; loads asked for meanwhile follow it in their order.
      if (!this.address) this.address = mirrorAddress(this.browserId);
      this.frame.src = `${await this.address}&rev=${rev}${fresh ? `&t=${Date.now()}` : ''}`;
      this.#watchShown(this.rev);
    } catch (error) {
      this.address = null;
      console.warn('page view:', error.message);
    }
  }

  get document() {
    try { return this.frame.contentDocument; } catch { return null; }
  }

  // An attribute changed in the process's document (a style, a re-pointed image).
  applyAttribute(si, name, value) {
    const element = this.index.get(si);
    if (!element) return;
    if (value === null || value === undefined) element.removeAttribute(name);
    else element.setAttribute(name, value);
  }

  print() {
    try { this.frame.contentWindow.focus(); this.frame.contentWindow.print(); } catch (e) {
      console.warn('print failed', e);
    }
  }

  #attach() {
    const doc = this.document;
    const href = doc && doc.location ? doc.location.href : '';
    if (this.asPage) {
      if (href === 'about:blank') return;  // the frame's first, empty document
      if (href !== 'about:srcdoc') {
        // The frame was sent somewhere else (a link followed by the keyboard): show the mirror again.
        this.reload();
        return;
      }
      this.#shown(this.pageRev);
    } else {
      if (!doc) return;
      const path = doc.location ? doc.location.pathname : '';
      if (path !== '' && !path.startsWith('/mirror/') && href !== 'about:blank') {
        this.reload();  // sent somewhere else, as above
        return;
      }
      this.#shown(Number(new URLSearchParams(doc.location ? doc.location.search : '').get('rev')) || -1);
    }
    this.syncFrames();
    // A frame that loads later may hold frames of its own.
    doc.addEventListener('load', (event) => {
      if (event.target && (event.target.tagName === 'IFRAME' || event.target.tagName === 'FRAME')) this.syncFrames();
    }, true);
    this.index = new Map();
    for (const element of doc.querySelectorAll(`[${SI}]`)) {
      this.index.set(Number(element.getAttribute(SI)), element);
    }
    const tagged = (target) => {
      let node = target;
      if (node && node.nodeType !== 1) node = node.parentElement;
      return node && node.closest ? node.closest(`[${SI}]`) : null;
    };
    const pointer = (event, type) => {
      const element = tagged(event.target);
      if (!element) return null;
      const screen = this.hooks.screenPoint(event.clientX, event.clientY, this.frame);
      return {
        type, browser: this.browserId, si: Number(element.getAttribute(SI)),
        x: Math.round(event.clientX), y: Math.round(event.clientY),
        screenX: screen.x, screenY: screen.y, button: event.button,
        ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey,
        sent: performance.now(),
      };
    };
    doc.addEventListener('mousemove', (event) => {
      const input = pointer(event, 'page-mousemove');
      if (input) this.moves.push(input);
    }, { passive: true });
    doc.addEventListener('mouseover', (event) => {
      const link = event.target.closest ? event.target.closest('a[href], area[href]') : null;
      this.hooks.status(link ? link.href : '');
    });
    doc.addEventListener('click', async (event) => {
      event.preventDefault();
      const button = event.target && event.target.closest
        ? event.target.closest('button, input[type="submit"], input[type="image"]') : null;
      if (button && button.form && (button.type === 'submit' || button.type === 'image')) {
        this.#submit(button.form, button);
        return;
      }
      const input = pointer(event, 'page-click');
      if (!input) return;
      try {
        // The page hears the mouse over the clicked element before the click, as in a browser,
        // even when the latest move is still on its way; and it knows the selection the press
        // left (a click collapses a text selection) rather than the one before it.
        await this.#flushSelection();
        await send({ ...input, type: 'page-mousemove' });
        const answer = await send(input);
        if (answer && typeof answer.status === 'string') this.hooks.status(answer.status);
      } catch (error) { console.warn(error); }
    });
    doc.addEventListener('auxclick', (event) => event.preventDefault());
    // Forms: the mirror may not send them itself, so Enter in a field and a press on a submit
    // button are taken here and the process sends the form with what was typed into it.
    doc.addEventListener('submit', (event) => {
      event.preventDefault();
      this.#submit(event.target, event.submitter || null);
    });
    doc.addEventListener('keydown', (event) => {
      const field = event.target;
      if (event.key !== 'Enter' || !field || !field.form || field.tagName !== 'INPUT') return;
      event.preventDefault();
      this.#submit(field.form, null);
    }, true);
    doc.addEventListener('contextmenu', async (event) => {
      event.preventDefault();
      const input = pointer(event, 'page-contextmenu');
      if (!input) return;
      try {
        // The menu's commands depend on what is selected and on the element under the mouse,
        // which the page hears of before the menu, as with a click.
        await this.#flushSelection();
        await send({ ...input, type: 'page-mousemove' });
        const answer = await send(input);
        this.hooks.contextMenu(input.screenX, input.screenY, answer || {});
      } catch (error) { console.warn(error); }
    });
    doc.addEventListener('selectionchange', () => {
      clearTimeout(this.selectionTimer);
      this.selectionTimer = setTimeout(() => {
        this.selectionTimer = 0;
        this.#reportSelection().catch((error) => console.warn(error));
      }, 60);
    });
    doc.addEventListener('keydown', (event) => this.hooks.key(event));
    doc.addEventListener('dragstart', (event) => event.preventDefault());
    // The page listens from here on: the display tests wait for this before they click.
    this.frame.dataset.attached = String(this.rev);
  }

  async #submit(form, submitter) {
    if (!form || !form.getAttribute || !form.hasAttribute(SI)) return;
    const fields = [];
    try {
      for (const [name, value] of new FormData(form, submitter)) {
        if (typeof value === 'string') fields.push([name, value]);
      }
      const answer = await send({
        type: 'page-submit', browser: this.browserId, si: Number(form.getAttribute(SI)), fields,
      });
      if (answer && typeof answer.status === 'string') this.hooks.status(answer.status);
    } catch (error) { console.warn(error); }
  }

  // Reports the selection now when it differs from the one last reported (a change may still be
  // waiting for its timer, or not yet announced).
  async #flushSelection() {
    clearTimeout(this.selectionTimer);
    this.selectionTimer = 0;
    try { await this.#reportSelection(); } catch (error) { console.warn(error); }
  }

  // Where a point of the selection lies: its element and the characters of that element's text
  // before it.
  #position(node, offset) {
    const doc = this.document;
    let element = node.nodeType === 1 ? node : node.parentElement;
    element = element ? element.closest(`[${SI}]`) : null;
    if (!element) return null;
    const range = doc.createRange();
    range.setStart(element, 0);
    range.setEnd(node, offset);
    return { si: Number(element.getAttribute(SI)), offset: [...range.toString()].length };
  }

  async #reportSelection() {
    const doc = this.document;
    if (!doc) return;
    const selection = doc.getSelection();
    let input;
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) {
      input = { type: 'page-selection', browser: this.browserId, none: true };
    } else {
      const anchor = this.#position(selection.anchorNode, selection.anchorOffset);
      const focus = this.#position(selection.focusNode, selection.focusOffset);
      if (!anchor || !focus) return;
      input = { type: 'page-selection', browser: this.browserId, anchor, focus };
    }
    const key = JSON.stringify(input);
    if (key === this.lastSelection) return;
    this.lastSelection = key;
    await send(input);
  }

  selectAll() {
    const doc = this.document;
    if (doc && doc.body) doc.getSelection().selectAllChildren(doc.body);
  }
}
