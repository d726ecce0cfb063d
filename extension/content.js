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
// them. The DOM accessors below are nevertheless taken once at start from the prototypes, so that
// nothing this script itself defines later can change what it reads.
'use strict';

(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  if (!api?.runtime?.connect || globalThis.__vellumtraceFrame) return;
  globalThis.__vellumtraceFrame = true;

  const MAX_ELEMENTS = 250000;
  const MAX_DEPTH = 512;
  const MAX_BYTES = 32 * 1024 * 1024;
  const QUIET_MS = 1000;
  const MIN_OFFER_GAP_MS = 2000;
  const MOVE_GAP_MS = 30;

  // ---- the DOM as this script reads it -------------------------------------------------------
  const apply = Reflect.apply;
  const getter = (proto, name) => {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    return (target) => apply(d.get, target, []);
  };
  const method = (proto, name) => {
    const fn = proto[name];
    return (target, ...args) => apply(fn, target, args);
  };
  const nodeType = getter(Node.prototype, 'nodeType');
  const firstChild = getter(Node.prototype, 'firstChild');
  const nextSibling = getter(Node.prototype, 'nextSibling');
  const parentNode = getter(Node.prototype, 'parentNode');
  const textData = getter(CharacterData.prototype, 'data');
  const localName = getter(Element.prototype, 'localName');
  const namespaceURI = getter(Element.prototype, 'namespaceURI');
  const attributes = getter(Element.prototype, 'attributes');
  const attrCount = getter(NamedNodeMap.prototype, 'length');
  const attrAt = method(NamedNodeMap.prototype, 'item');
  const attrName = getter(Attr.prototype, 'name');
  const attrValue = getter(Attr.prototype, 'value');
  const setAttribute = method(Element.prototype, 'setAttribute');
  const removeAttribute = method(Element.prototype, 'removeAttribute');
  const documentElement = getter(Document.prototype, 'documentElement');
  const byTagName = method(Document.prototype, 'getElementsByTagName');
  const collectionLength = getter(HTMLCollection.prototype, 'length');
  const createRange = method(Document.prototype, 'createRange');
  const rangeSetStart = method(Range.prototype, 'setStart');
  const rangeSetEnd = method(Range.prototype, 'setEnd');
  const rangeText = method(Range.prototype, 'toString');
  const computedStyle = globalThis.getComputedStyle.bind(globalThis);
  const getSelection = method(Document.prototype, 'getSelection');
  const createElement = method(Document.prototype, 'createElement');
  const appendChild = method(Node.prototype, 'appendChild');
  const removeChild = method(Node.prototype, 'removeChild');
  const attachShadow = method(Element.prototype, 'attachShadow');
  const now = performance.now.bind(performance);
  const HTML_NS = 'http://www.w3.org/1999/xhtml';
  const NS_NAMES = { 'http://www.w3.org/2000/svg': 'svg', 'http://www.w3.org/1998/Math/MathML': 'math' };

  // ---- never-recorded hosts --------------------------------------------------------------------
  let neverRecord = [];

  // checks.js, loaded before this script into the same world, matches hosts as the process does.
  const neverRecorded = () => {
    const { neverRecorded: matches } = globalThis.VellumtraceChecks;
    // A blank or script-made frame has its parent's origin: that origin's host counts.
    return matches(location.href, neverRecord) || matches(location.origin, neverRecord);
  };

  // ---- the tree ----------------------------------------------------------------------------------
  // `elements[si]` is the live element numbered si in the tree last handed over; `numbers` maps
  // back. Patches that arrive while a newer tree is on its way still refer to the older one, so
  // the older numbering stays in force until the process says it shows the newer.
  let elements = [];
  let numbers = new WeakMap();
  let offered = null;  // { elements, numbers } of the tree on its way
  let menuHost = null;  // the band's page menu: never part of the tree

  class Refused extends Error {}

  function elementCount() {
    return collectionLength(byTagName(document, '*'));
  }

  function buildTree() {
    const root = documentElement(document);
    if (!root) throw new Refused('The page has no document to dissect.');
    const count = elementCount();
    if (count > MAX_ELEMENTS) {
      throw new Refused(`Page too large to dissect: ${count.toLocaleString('en-US')} elements ` +
        `(the most is ${MAX_ELEMENTS.toLocaleString('en-US')}).`);
    }
    const list = [];
    const map = new WeakMap();
    const frames = [];
    let bytes = 0;
    const describe = (el, hiddenAbove) => {
      if (list.length >= MAX_ELEMENTS) {
        throw new Refused(`Page too large to dissect: more than ${MAX_ELEMENTS.toLocaleString('en-US')} elements.`);
      }
      map.set(el, list.length);
      list.push(el);
      const ns = namespaceURI(el);
      const name = localName(el);
      const node = { n: name };
      bytes += name.length + 8;
      if (ns !== HTML_NS && NS_NAMES[ns]) node.ns = NS_NAMES[ns];
      const attrs = attributes(el);
      const n = attrCount(attrs);
      if (n) {
        node.a = new Array(n);
        for (let i = 0; i < n; i++) {
          const a = attrAt(attrs, i);
          const pair = [attrName(a), attrValue(a)];
          bytes += pair[0].length + pair[1].length + 8;
          node.a[i] = pair;
        }
      }
      // Under an element that is not shown, nothing is: its descendants are not asked (which
      // costs the browser a style computation for each).
      if (hiddenAbove) {
        node.d = 'none';
      } else {
        const style = computedStyle(el);
        node.d = style.display;
        if (style.visibility === 'hidden') node.v = 1;
      }
      bytes += node.d.length + 7;
      if ((name === 'iframe' || name === 'frame') && ns === HTML_NS) frames.push(el);
      if (bytes > MAX_BYTES) {
        throw new Refused(`Page too large to dissect: more than ${MAX_BYTES / 1048576} MiB of text and attributes.`);
      }
      return node;
    };
    // Depth-first without recursion: a deeply nested page must not exhaust the stack.
    const tree = describe(root, false);
    const stack = [{ el: root, node: tree, child: firstChild(root), hidden: tree.d === 'none' }];
    while (stack.length) {
      const top = stack[stack.length - 1];
      const child = top.child;
      if (child === null) { stack.pop(); continue; }
      top.child = nextSibling(child);
      const type = nodeType(child);
      if (type === 3 || type === 4) {
        const text = textData(child);
        bytes += text.length + 3;
        (top.node.c ??= []).push(text);
        continue;
      }
      if (type !== 1 || child === menuHost) continue;
      if (stack.length >= MAX_DEPTH) {
        throw new Refused(`Page too deeply nested to dissect: more than ${MAX_DEPTH} levels.`);
      }
      const node = describe(child, top.hidden);
      (top.node.c ??= []).push(node);
      const name = node.n;
      // A script keeps its attributes but not its text; a template's content is not the page's.
      const skip = !node.ns && (name === 'script' || name === 'template');
      stack.push({ el: child, node, child: skip ? null : firstChild(child), hidden: node.d === 'none' });
    }
    return { tree, list, map, frames, bytes };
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

  function offer() {
    if (!ready || !port) return;
    clearTimeout(quietTimer);
    quietTimer = 0;
    dirty = false;
    lastOffer = now();
    const started = now();
    let estimate = 0;
    const message = { type: 'page', url: location.href, title: document.title };
    if (neverRecorded()) {
      message.title = '';
      message.refused = 'This site is never recorded (Settings).';
      message.frames = [];
    } else {
      try {
        const built = buildTree();
        const ids = frameIds(built.frames);
        message.tree = built.tree;
        message.frames = ids.frames;
        estimate = built.bytes;
        if (ids.probes) message.probes = ids.probes;
        offered = { elements: built.list, numbers: built.map };
        // The first tree is in force at once; later ones once the process shows them.
        if (!elements.length) adopt();
      } catch (error) {
        if (!(error instanceof Refused)) throw error;
        message.refused = error.message;
        message.frames = [];
      }
    }
    const ended = now();
    message.handoverMs = Math.round((ended - started) * 100) / 100;
    // The page's own timeline shows the hand-over too (for measuring it from outside); `bytes` is
    // this script's estimate of the tree's size as JSON.
    try {
      performance.measure('vellumtrace-handover', { start: started, end: ended, detail: { handoverMs: message.handoverMs, bytes: estimate } });
    } catch { /* an older timeline */ }
    post(message);
  }

  function adopt() {
    if (!offered) return;
    ({ elements, numbers } = offered);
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

  const observer = new MutationObserver(() => changed());
  observer.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });

  // ---- the band's changes ------------------------------------------------------------------------
  function patch({ si, name, value }) {
    const el = elements[si];
    if (!el || typeof name !== 'string') return;
    try {
      if (value === null) removeAttribute(el, name);
      else setAttribute(el, name, String(value));
    } catch { /* a name the page's document does not take */ }
    observer.takeRecords();  // the band's own change does not make the page new
  }

  // ---- input -------------------------------------------------------------------------------------
  let browserId = -1;
  let filterMode = false;

  function numbered(target) {
    for (let node = target; node; node = parentNode(node)) {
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
    const range = createRange(document);
    rangeSetStart(range, elements[si], 0);
    rangeSetEnd(range, node, offset);
    return { si, offset: [...rangeText(range)].length };
  }

  // The selection is the band's to know in and out of filter mode (a snippet of the selection).
  let lastSelection = '';
  async function reportSelection() {
    if (browserId < 0) return;
    const selection = getSelection(document);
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

  function closeMenu(dismissed) {
    if (!menuState) return;
    const { control } = menuState;
    menuState = null;
    if (menuHost) {
      try { removeChild(parentNode(menuHost), menuHost); } catch { /* the page took it away */ }
      observer.takeRecords();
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
    const host = createElement(document, 'div');
    const root = attachShadow(host, { mode: 'closed' });
    const style = document.createElement('style');
    style.textContent = MENU_STYLE;
    root.append(style);
    menuHost = host;
    menuState = { control, root, menus: [] };
    appendChild(documentElement(document), host);
    observer.takeRecords();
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
        if (!ready || message.offer) { ready = true; offer(); }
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

  function connect() {
    try {
      port = api.runtime.connect({ name: 'frame' });
    } catch {
      port = null;  // the extension was reloaded or removed: this script is done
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
      setTimeout(connect, 1000);
    });
  }

  connect();
})();
