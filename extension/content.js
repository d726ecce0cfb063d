// The part of the extension that runs in every frame of every tab. It hands the frame's document
// over as a tree (each element numbered in tree order from the root element, the same numbering
// the band uses), keeps the live elements by that number so that the band's changes (marks,
// outlines, borders) land on them, and in filter mode reports the mouse, clicks, the selection and
// the context menu to the band, drawing the band's page menu where the page cannot reach it.
//
// Content scripts run in an isolated world: the page's scripts cannot replace the functions and
// prototypes this script sees, nor read its variables. They still own the document itself: they
// can change the tree at any time, remove or rewrite the attributes the band set, listen to events
// before this script does (their capturing listeners registered earlier run first) and stop
// them.
'use strict';

(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  // The script may come twice into one frame: the browser's own injection and the background's,
  // which brings frames that were open before the extension (re)started into play. A script of an
  // earlier start that the browser cut off from the extension may still sit in this world; only a
  // live one keeps this one out.
  const earlier = globalThis.__vellumtraceFrame;
  if (!api?.runtime?.connect || (typeof earlier === 'function' && earlier())) return;
  globalThis.__vellumtraceFrame = () => {
    try { return Boolean(api.runtime.id); } catch { return false; }
  };

  const MAX_ELEMENTS = 250000;
  const MAX_DEPTH = 512;
  const MAX_BYTES = 32 * 1024 * 1024;
  const QUIET_MS = 1000;
  const MIN_OFFER_GAP_MS = 2000;
  const MOVE_GAP_MS = 30;

  // ---- the DOM as this script reads it -------------------------------------------------------
  // Straight through the DOM's own properties: in this world they are the browser's, whatever the
  // page did to its prototypes.
  const computedStyle = globalThis.getComputedStyle.bind(globalThis);
  const now = performance.now.bind(performance);
  const HTML_NS = 'http://www.w3.org/1999/xhtml';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const MATH_NS = 'http://www.w3.org/1998/Math/MathML';

  // ---- never-recorded hosts --------------------------------------------------------------------
  let neverRecord = [];

  // checks.js, loaded before this script into the same world, matches hosts as the process does.
  const neverRecorded = () => {
    const { neverRecorded: matches } = globalThis.VellumtraceChecks;
    // A blank or script-made frame has its parent's origin: that origin's host counts.
    return matches(location.href, neverRecord) || matches(location.origin, neverRecord);
  };

  // ---- the tree ----------------------------------------------------------------------------------
  // `elements[si]` is the live element numbered si in the tree last handed over; the map back
  // from element to number is made when first asked (input in filter mode), not while handing
  // over. Patches that arrive while a newer tree is on its way still refer to the older one, so
  // the older numbering stays in force until the process says it shows the newer.
  let elements = [];
  let numbers = null;
  let offered = null;  // the elements of the tree on its way
  let menuHost = null;  // the band's page menu: never part of the tree

  class Refused extends Error {}

  const tooMany = () => new Refused(
    `Page too large to dissect: more than ${MAX_ELEMENTS.toLocaleString('en-US')} elements.`);

  // The tree is sent flat, in document order (extension/PROTOCOL.md, "The tree"): an element is
  // its kind (1 HTML, 2 SVG, 3 MathML; 4 added when its visibility is hidden), its name, its
  // computed display, the number of its attributes and their names and values; a text is a
  // string; 0 closes the element opened last. A flat list of strings and numbers costs the page
  // far less to build and to send than nested objects.
  //
  // A walk runs in slices of a few milliseconds, so that the page's own frames go on between
  // them. A page that changes its tree between two slices has the walk started again; after
  // RESTARTS of those, the walk goes on through the changes, so that a page that never rests is
  // still handed over (as it was while walked; its changes make it offered again once quiet).
  const SLICE_MS = 6;
  const RESTARTS = 2;
  // What a slice walked goes to the background at its end once this many items are waiting, as a
  // part of the tree: sending the tree whole would write it out in one go.
  const PART_ITEMS = 4096;
  // Or once this many bytes are waiting: long texts and attribute values make long parts.
  const PART_BYTES = 128 * 1024;
  let walks = 0;

  class Walk {
    constructor() {
      const root = document.documentElement;
      if (!root) throw new Refused('The page has no document to dissect.');
      const count = document.getElementsByTagName('*').length;
      if (count > MAX_ELEMENTS) {
        throw new Refused(`Page too large to dissect: ${count.toLocaleString('en-US')} elements ` +
          `(the most is ${MAX_ELEMENTS.toLocaleString('en-US')}).`);
      }
      this.root = root;
      this.id = ++walks;
      this.parts = 0;     // parts of the list sent ahead
      this.started = false;
      this.out = [];      // the list from the last part sent on
      this.list = [];
      this.frames = [];
      this.bytes = 0;
      this.sentBytes = 0;  // of `bytes`, what went ahead in parts
      this.hidden = [];  // per open element: whether it is not shown (display none)
      this.parent = null;
      this.cur = root;
      this.stale = false;  // the page's tree changed since the walk began
    }

    // Whether enough of the list is waiting to go ahead as a part.
    partDue() {
      return this.out.length >= PART_ITEMS || this.bytes - this.sentBytes >= PART_BYTES;
    }

    // Describes `el` into the list; answers whether its descendants are not shown. Under an
    // element that is not shown, nothing is: its descendants are not asked (which costs the
    // browser a style computation for each).
    open(el, hiddenAbove) {
      const { out } = this;
      if (this.list.length >= MAX_ELEMENTS) throw tooMany();
      this.list.push(el);
      const ns = el.namespaceURI;
      const name = el.localName;
      this.html = ns === HTML_NS || (ns !== SVG_NS && ns !== MATH_NS);
      let kind = this.html ? 1 : ns === SVG_NS ? 2 : 3;
      let display = 'none';
      if (!hiddenAbove) {
        const style = computedStyle(el);
        display = style.display;
        if (style.visibility === 'hidden') kind += 4;
      }
      out.push(kind, name, display);
      let bytes = name.length + display.length + 12;
      if (el.hasAttributes()) {
        // By name, which makes no attribute nodes; a name the lookup does not find as it stands (a
        // foreign attribute's upper case, or the same name twice in two namespaces) is read from
        // the attribute nodes.
        const names = el.getAttributeNames();
        const n = names.length;
        const at = out.length;
        out.push(n);
        for (let i = 0; i < n; i++) {
          const an = names[i];
          const av = el.getAttribute(an);
          if (av === null || (this.html && an !== an.toLowerCase()) || (i > 0 && names.indexOf(an) < i)) {
            out.length = at + 1;
            bytes = name.length + display.length + 12;
            const attrs = el.attributes;
            for (let k = 0; k < n; k++) out.push(attrs[k].name, attrs[k].value);
            for (let k = at + 1; k < out.length; k++) bytes += out[k].length + 3;
            break;
          }
          out.push(an, av);
          bytes += an.length + av.length + 6;
        }
      } else {
        out.push(0);
      }
      if (this.html && (name === 'iframe' || name === 'frame')) this.frames.push(el);
      this.bytes += bytes;
      return display === 'none';
    }

    // Walks on until done (true) or past `deadline` (false). Depth-first without recursion: a
    // deeply nested page must not exhaust the stack.
    run(deadline) {
      const { out, hidden, root } = this;
      let { cur, parent } = this;
      let steps = 0;
      try {
        if (!this.started) {
          this.started = true;
          hidden.push(this.open(root, false));
          parent = root;
          cur = root.firstChild;
        }
        for (;;) {
          if ((++steps & 63) === 0 && now() > deadline) return false;
          if (cur === null) {
            out.push(0);
            hidden.pop();
            if (hidden.length === 0) return true;
            cur = parent.nextSibling;
            parent = parent.parentNode;
            // The page took the element away meanwhile (a walk that no longer starts again on
            // changes): what was opened is closed, and the walk ends there.
            if (parent === null) {
              while (hidden.length) { out.push(0); hidden.pop(); }
              return true;
            }
            continue;
          }
          const type = cur.nodeType;
          if (type === 1) {
            if (cur !== menuHost) {
              const none = this.open(cur, hidden[hidden.length - 1]);
              // A script keeps its attributes but not its text; a template's content is not the
              // page's.
              const name = cur.localName;
              const first = this.html && (name === 'script' || name === 'template') ? null : cur.firstChild;
              if (first !== null) {
                if (hidden.length >= MAX_DEPTH) {
                  throw new Refused(`Page too deeply nested to dissect: more than ${MAX_DEPTH} levels.`);
                }
                hidden.push(none);
                parent = cur;
                cur = first;
                continue;
              }
              out.push(0);
            }
          } else if (type === 3 || type === 4) {
            const text = cur.data;
            this.bytes += text.length + 3;
            out.push(text);
          }
          if (this.bytes > MAX_BYTES) {
            throw new Refused(`Page too large to dissect: more than ${MAX_BYTES / 1048576} MiB of text and attributes.`);
          }
          cur = cur.nextSibling;
        }
      } finally {
        this.cur = cur;
        this.parent = parent;
      }
    }
  }

  // ---- frame ids of the frame elements ----------------------------------------------------------
  // Where the browser can say which frame an element holds, it is asked; elsewhere each child frame
  // is sent a probe it answers through the background, which pairs them.
  const directFrameIds = typeof api.runtime.getFrameId === 'function';

  function frameIds(frameElements) {
    if (directFrameIds) {
      return { frames: frameElements.map((el) => { try { return api.runtime.getFrameId(el); } catch { return -1; } }) };
    }
    const probes = frameElements.map((el) => {
      const nonce = crypto.randomUUID();
      try { el.contentWindow?.postMessage({ vellumtraceProbe: nonce }, '*'); } catch { /* gone */ }
      return nonce;
    });
    return { frames: frameElements.map(() => -1), probes };
  }

  // A probe from the parent frame: its nonce goes to the background with this frame's id.
  addEventListener('message', (event) => {
    const nonce = event.data?.vellumtraceProbe;
    if (typeof nonce !== 'string' || event.source !== window.parent || window.parent === window) return;
    post({ type: 'frame-probe', nonce });
  }, true);

  // ---- hand-over ---------------------------------------------------------------------------------
  let ready = false;
  let lastOffer = -Infinity;
  let dirty = false;
  let quietTimer = 0;
  let handing = null;  // the hand-over under way: { walk, restarts, busy, started, slices }

  const mark = (name, start, end, detail) => {
    // The page's own timeline shows the hand-over (for measuring it from outside).
    try { performance.measure(name, { start, end, detail }); } catch { /* an older timeline */ }
  };

  // A page that is going: what it was handing over is no longer the tab's.
  addEventListener('pagehide', () => { handing = null; }, true);

  function offer() {
    if (!ready || !loaded || !port) return;
    clearTimeout(quietTimer);
    quietTimer = 0;
    dirty = false;
    lastOffer = now();
    if (neverRecorded()) {
      handing = null;
      post({ type: 'page', url: location.href, title: '', refused: 'This site is never recorded (Settings).', frames: [] });
      return;
    }
    const h = { walk: null, restarts: 0, busy: 0, started: now(), slices: 0 };
    handing = h;
    // The first slice does not wait for a frame: one slice holds a frame back by a few
    // milliseconds at most; it is a run of them that would keep the page from drawing.
    setTimeout(() => slice(h), 0);
  }

  function slice(h) {
    if (h !== handing) return;  // a newer hand-over began
    if (!ready || !port) { handing = null; return; }
    const started = now();
    let done = false;
    let refused = null;
    try {
      if (h.walk?.stale && h.restarts < RESTARTS) {
        h.restarts++;
        h.walk = null;
      }
      // What the page changes from the walk's start on is watched (not while its mark-up is still
      // coming); what it did before, the walk sees.
      if (!h.walk && document.readyState !== 'loading') watch();
      h.walk ??= new Walk();
      done = h.walk.run(started + SLICE_MS);
    } catch (error) {
      if (!(error instanceof Refused)) { handing = null; throw error; }
      refused = error.message;
    }
    if (!done && refused === null && h.walk.partDue()) {
      post({ type: 'page-part', hand: h.walk.id, items: h.walk.out });
      h.walk.out = [];
      h.walk.parts++;
      h.walk.sentBytes = h.walk.bytes;
    }
    const ended = now();
    h.busy += ended - started;
    h.slices++;
    mark('vellumtrace-slice', started, ended);
    // A walk that ended early in its slice sends at once (what is left to send is less than a
    // part); else the sending waits for the next frame as a slice would.
    if (refused !== null || (done && ended - started < SLICE_MS / 2 && !h.walk.partDue())) send(h, refused);
    else if (done) soon(() => send(h, refused));
    else soon(() => slice(h));
  }

  // The next slice comes after the page's next frame where it is shown (a busy page's timers
  // would otherwise keep its frames waiting), else as soon as the page is idle.
  function soon(fn) {
    if (document.visibilityState === 'visible') requestAnimationFrame(() => setTimeout(fn, 0));
    else setTimeout(fn, 0);
  }

  function send(h, refused) {
    if (h !== handing) return;
    handing = null;
    const started = now();
    const message = { type: 'page', url: location.href, title: document.title, frames: [] };
    if (refused !== null) {
      message.refused = refused;
    } else {
      // A change the page made since the last slice makes it offered again once quiet; what is
      // sent is the page as the walk ended.
      const { walk } = h;
      const ids = frameIds(walk.frames);
      message.tree = walk.out;
      // The tree is the parts sent ahead, then this list.
      if (walk.parts) Object.assign(message, { hand: walk.id, parts: walk.parts });
      message.frames = ids.frames;
      if (ids.probes) message.probes = ids.probes;
      offered = walk.list;
      // The first tree is in force at once; later ones once the process shows them.
      if (!elements.length) adopt();
    }
    message.handoverMs = Math.round(h.busy * 100) / 100;
    post(message);
    const ended = now();
    h.busy += ended - started;
    mark('vellumtrace-slice', started, ended);
    mark('vellumtrace-handover', h.started, ended, {
      busyMs: h.busy, slices: h.slices + 1, restarts: h.restarts, bytes: h.walk ? h.walk.bytes : 0,
    });
  }

  function adopt() {
    if (!offered) return;
    elements = offered;
    numbers = null;
    offered = null;
  }

  // The page changed: offered again once it has been quiet for a second, and not more often than
  // every two seconds.
  function changed() {
    dirty = true;
    clearTimeout(quietTimer);
    const wait = Math.max(QUIET_MS, lastOffer + MIN_OFFER_GAP_MS - now());
    quietTimer = setTimeout(() => { if (dirty) offer(); }, wait);
  }

  // What the page changed; `own`: a record of this script's own change, which makes nothing new.
  function noted(records, own = () => false) {
    let any = false;
    for (const record of records) {
      if (own(record)) continue;
      any = true;
      if (record.type === 'childList' && handing?.walk) handing.walk.stale = true;
    }
    if (any) changed();
  }

  // Watched from the first walk after the page's mark-up ended: while it loads, its parse would
  // be a record per node.
  const observer = new MutationObserver((records) => noted(records));
  let watching = false;
  const watch = () => {
    if (watching) return;
    watching = true;
    observer.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
  };

  // This script starts with the document, so that the band can stop a page while it loads. The
  // page is first offered once loaded; a page whose images never come, 1 s after its mark-up
  // ended; a page whose mark-up is still coming 3 s after it began, as the browser shows it then,
  // and again once its mark-up has ended and it has been quiet.
  let loaded = false;
  let early = false;  // offered before its mark-up ended
  const whenLoaded = (ended) => {
    if (!loaded) {
      loaded = true;
      early = !ended;
      offer();
    } else if (ended && early) {
      early = false;
      watch();
      changed();
    }
  };
  if (document.readyState === 'complete') {
    loaded = true;
  } else {
    addEventListener('load', () => whenLoaded(true), { once: true });
    document.addEventListener('DOMContentLoaded', () => setTimeout(() => whenLoaded(true), 1000), { once: true });
    setTimeout(() => whenLoaded(document.readyState !== 'loading'), 3000);
  }

  // ---- the band's changes ------------------------------------------------------------------------
  function patch({ si, name, value }) {
    const el = elements[si];
    if (!el || typeof name !== 'string') return;
    try {
      if (value === null) el.removeAttribute(name);
      else el.setAttribute(name, String(value));
    } catch { /* a name the page's document does not take */ }
    // The band's own change does not make the page new.
    noted(observer.takeRecords(), (r) => r.type === 'attributes' && r.target === el && r.attributeName === name);
  }

  // ---- input -------------------------------------------------------------------------------------
  let browserId = -1;
  let filterMode = false;

  // The number of `target`'s element, or of its nearest numbered ancestor; -1 for none.
  function numbered(target) {
    if (!numbers) {
      numbers = new WeakMap();
      for (let i = 0; i < elements.length; i++) numbers.set(elements[i], i);
    }
    for (let node = target; node; node = node.parentNode) {
      const si = numbers.get(node);
      if (si !== undefined) return si;
    }
    return -1;
  }

  function pointer(event, type) {
    if (browserId < 0 || (menuHost && event.target === menuHost)) return null;
    const si = numbered(event.target);
    if (si < 0) return null;
    const x = Math.round(event.clientX), y = Math.round(event.clientY);
    return {
      type, browser: browserId, si, x, y, screenX: x, screenY: y, button: event.button,
      ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey, sent: now(),
    };
  }

  // Mouse moves: at most one on its way, the newest replacing those not yet sent.
  let moveWaiting = null;
  let moveBusy = false;
  async function pumpMoves() {
    moveBusy = true;
    while (moveWaiting) {
      const input = moveWaiting;
      moveWaiting = null;
      await request({ type: 'page-input', input });
      await new Promise((resolve) => setTimeout(resolve, MOVE_GAP_MS));
    }
    moveBusy = false;
  }
  addEventListener('mousemove', (event) => {
    const input = pointer(event, 'page-mousemove');
    if (!input) return;
    moveWaiting = input;
    if (!moveBusy) pumpMoves();
  }, { capture: true, passive: true });

  // Where a point of the selection lies: its numbered element and the characters before it.
  function position(node, offset) {
    const si = numbered(node);
    if (si < 0) return null;
    const range = document.createRange();
    range.setStart(elements[si], 0);
    range.setEnd(node, offset);
    return { si, offset: [...range.toString()].length };
  }

  // The selection is the band's to know in and out of filter mode (a snippet of the selection).
  let lastSelection = '';
  async function reportSelection() {
    if (browserId < 0) return;
    const selection = document.getSelection();
    let input;
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) {
      input = { type: 'page-selection', browser: browserId, none: true };
    } else {
      let anchor, focus;
      try {
        anchor = position(selection.anchorNode, selection.anchorOffset);
        focus = position(selection.focusNode, selection.focusOffset);
      } catch { return; }
      if (!anchor || !focus) return;
      input = { type: 'page-selection', browser: browserId, anchor, focus };
    }
    const key = JSON.stringify(input);
    if (key === lastSelection) return;
    lastSelection = key;
    await request({ type: 'page-input', input });
  }
  let selectionTimer = 0;
  document.addEventListener('selectionchange', () => {
    clearTimeout(selectionTimer);
    selectionTimer = setTimeout(() => reportSelection(), 60);
  });

  // A click or the context menu is heard after the mouse over its element and the selection it
  // left, as the band expects.
  async function pointerThen(input) {
    clearTimeout(selectionTimer);
    await reportSelection();
    await request({ type: 'page-input', input: { ...input, type: 'page-mousemove' } });
    return request({ type: 'page-input', input });
  }

  addEventListener('click', (event) => {
    if (!filterMode || (menuHost && event.target === menuHost)) return;
    const input = pointer(event, 'page-click');
    if (!input) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    pointerThen(input);
  }, true);
  addEventListener('auxclick', (event) => { if (filterMode) event.preventDefault(); }, true);

  let menuPoint = { x: 0, y: 0 };
  addEventListener('contextmenu', (event) => {
    if (!filterMode || (menuHost && event.target === menuHost)) return;
    const input = pointer(event, 'page-contextmenu');
    if (!input) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    menuPoint = { x: input.x, y: input.y };
    pointerThen(input);
  }, true);

  // ---- the band's page menu ----------------------------------------------------------------------
  // Drawn in a closed shadow root under a host whose own styles are all reset: the page's scripts
  // cannot reach into it, and none of the page's style rules apply inside.
  const MENU_STYLE = `
    :host { all: initial !important; position: fixed !important; z-index: 2147483647 !important;
      left: 0 !important; top: 0 !important; width: 0 !important; height: 0 !important;
      display: block !important; }
    .menu { position: fixed; min-width: 180px; padding: 3px 0; background: #fff; color: #1b1b1b;
      border: 1px solid #a0a0a0; box-shadow: 2px 3px 8px rgba(0,0,0,.25);
      font: 12px "Segoe UI", "DejaVu Sans", "Liberation Sans", Arial, sans-serif; cursor: default;
      user-select: none; }
    .item { display: flex; align-items: center; height: 22px; padding: 0 10px 0 4px;
      white-space: nowrap; }
    .item.active { background: #2f6db5; color: #fff; }
    .item.disabled { color: #9a9a9a; }
    .check { width: 18px; text-align: center; }
    .label { flex: 1; }
    .more { padding-left: 16px; }
    .sep { height: 1px; margin: 3px 2px; background: #d0d0d0; }`;

  let menuState = null;  // { control, root, menus: [element per level] }

  // The menu's host coming or going is this script's own change.
  const ownMenuRecord = (r, host) => r.type === 'childList' &&
    [...r.addedNodes, ...r.removedNodes].every((node) => node === host);

  function closeMenu(dismissed) {
    if (!menuState) return;
    const { control } = menuState;
    menuState = null;
    if (menuHost) {
      const host = menuHost;
      try { host.parentNode.removeChild(host); } catch { /* the page took it away */ }
      noted(observer.takeRecords(), (r) => ownMenuRecord(r, host));
    }
    menuHost = null;
    if (dismissed) post({ type: 'menu-dismiss', control });
  }

  function captionText(caption) {
    // "&Copy" shows as "Copy" with the C underlined; "&&" is a literal ampersand.
    const frag = [];
    let underlined = false;
    for (let i = 0; i < caption.length; i++) {
      const c = caption[i];
      if (c === '&' && caption[i + 1] === '&') { frag.push(['', '&']); i++; continue; }
      if (c === '&' && i + 1 < caption.length && !underlined) { frag.push(['u', caption[++i]]); underlined = true; continue; }
      frag.push(['', c]);
    }
    return frag;
  }

  function drawMenuLevel(root, items, x, y, level) {
    while (menuState.menus.length > level) menuState.menus.pop().remove();
    const box = document.createElement('div');
    box.className = 'menu';
    box.setAttribute('role', 'menu');
    for (const item of items) {
      if (item.visible === false) continue;
      if (item.separator) {
        const sep = document.createElement('div');
        sep.className = 'sep';
        box.append(sep);
        continue;
      }
      const row = document.createElement('div');
      row.className = 'item';
      row.setAttribute('role', 'menuitem');
      if (typeof item.name === 'string') row.dataset.control = item.name;
      const enabled = item.enabled !== false;
      if (!enabled) row.classList.add('disabled');
      const check = document.createElement('span');
      check.className = 'check';
      check.textContent = item.checked ? (item.group ? '•' : '✓') : '';
      const label = document.createElement('span');
      label.className = 'label';
      for (const [tag, text] of captionText(String(item.caption ?? ''))) {
        if (tag) { const u = document.createElement('u'); u.textContent = text; label.append(u); }
        else label.append(text);
      }
      row.append(check, label);
      const sub = Array.isArray(item.items) && item.items.length ? item.items : null;
      if (sub) {
        const more = document.createElement('span');
        more.className = 'more';
        more.textContent = '▸';
        row.append(more);
      }
      row.addEventListener('mouseenter', () => {
        for (const other of box.children) other.classList.toggle('active', other === row);
        if (sub && enabled) {
          const r = row.getBoundingClientRect();
          drawMenuLevel(root, sub, r.right - 2, r.top - 3, level + 1);
        } else {
          while (menuState && menuState.menus.length > level + 1) menuState.menus.pop().remove();
        }
      });
      row.addEventListener('mousedown', (event) => event.preventDefault());
      row.addEventListener('click', (event) => {
        event.stopPropagation();
        if (!enabled || sub || !menuState) return;
        const { control } = menuState;
        closeMenu(false);
        post({ type: 'menu-choose', control, item: item.id });
      });
      box.append(row);
    }
    root.append(box);
    const r = box.getBoundingClientRect();
    box.style.left = `${Math.max(0, Math.min(x, innerWidth - r.width - 2))}px`;
    box.style.top = `${Math.max(0, y + r.height > innerHeight ? y - r.height : y)}px`;
    menuState.menus.push(box);
  }

  function showMenu({ control, items }) {
    closeMenu(false);
    if (!Array.isArray(items)) return;
    const host = document.createElement('div');
    const root = host.attachShadow({ mode: 'closed' });
    const style = document.createElement('style');
    style.textContent = MENU_STYLE;
    root.append(style);
    menuHost = host;
    menuState = { control, root, menus: [] };
    document.documentElement.appendChild(host);
    noted(observer.takeRecords(), (r) => ownMenuRecord(r, host));
    drawMenuLevel(root, items, menuPoint.x, menuPoint.y, 0);
  }

  // A press anywhere else, Escape, or the page's scrolling closes the menu without a choice.
  addEventListener('mousedown', (event) => {
    if (menuState && event.target !== menuHost) closeMenu(true);
  }, true);
  addEventListener('keydown', (event) => {
    if (menuState && event.key === 'Escape') { event.preventDefault(); closeMenu(true); }
  }, true);
  addEventListener('blur', () => { if (menuState) closeMenu(true); });

  // ---- the background ----------------------------------------------------------------------------
  let port = null;
  let nextRe = 1;
  const waiting = new Map();

  function post(message) {
    try { port?.postMessage(message); } catch { /* reconnects */ }
  }

  // Sends a message whose answer matters; resolves with the answer, or null when none comes.
  function request(message) {
    if (!port) return Promise.resolve(null);
    const re = nextRe++;
    return new Promise((resolve) => {
      const timer = setTimeout(() => { waiting.delete(re); resolve(null); }, 10000);
      waiting.set(re, (answer) => { clearTimeout(timer); resolve(answer); });
      post({ ...message, re });
    });
  }

  function onMessage(message) {
    if (!message || typeof message.type !== 'string') return;
    switch (message.type) {
      case 'ready':
        neverRecord = Array.isArray(message.neverRecord) ? message.neverRecord.map(String) : [];
        if (!ready || message.offer) { ready = true; if (loaded) offer(); }
        break;
      case 'privacy':
        neverRecord = Array.isArray(message.neverRecord) ? message.neverRecord.map(String) : [];
        if (neverRecorded()) offer();
        break;
      case 'down':
        ready = false;
        browserId = -1;
        filterMode = false;
        closeMenu(false);
        break;
      case 'stop':
        window.stop();
        break;
      case 'leave':
        // A frame of the extension's own pages: not the user's page, and never will be.
        left = true;
        break;
      case 'offer':
        // A navigation inside the page (pushState): offered once the page has settled.
        changed();
        break;
      case 'page-shown':
        if (Number.isInteger(message.browser)) browserId = message.browser;
        adopt();
        break;
      case 'page-refused':
        offered = null;
        break;
      case 'patch':
        patch(message);
        break;
      case 'filter-mode':
        filterMode = message.on === true;
        if (!filterMode) closeMenu(false);
        break;
      case 'menu':
        if (filterMode) showMenu(message);
        break;
      case 'menu-close':
        if (menuState && menuState.control === message.control) closeMenu(false);
        break;
      case 'answer': {
        const done = waiting.get(message.re);
        if (done) { waiting.delete(message.re); done(message.answer ?? null); }
        break;
      }
      default:
        break;
    }
  }

  let left = false;

  function connect() {
    try {
      port = api.runtime.connect({ name: 'frame' });
    } catch {
      // The extension was reloaded or removed: this script is done, and leaves the page as the
      // page had it.
      port = null;
      filterMode = false;
      closeMenu(false);
      observer.disconnect();
      return;
    }
    port.onMessage.addListener(onMessage);
    port.onDisconnect.addListener(() => {
      port = null;
      ready = false;
      for (const done of waiting.values()) done(null);
      waiting.clear();
      // A background that the browser stopped comes back when asked.
      if (!left) setTimeout(connect, 1000);
    });
  }

  connect();
})();
