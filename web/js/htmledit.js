// The HTML edit control: the document is an editable frame in which no script runs (a sandbox
// without scripts), carried out by the browser's own editing engine. The control's requests come
// with its state; each is carried out once and answered. Changes of the document and the
// formatting at the caret go back to the control.
import { registerKind } from './widgets.js';
import { send, DISPLAY_ID } from './net.js';

const BLOCK_FORMATS = [
  ['Normal', 'div'], ['Paragraph', 'p'], ['Heading 1', 'h1'], ['Heading 2', 'h2'],
  ['Heading 3', 'h3'], ['Heading 4', 'h4'], ['Heading 5', 'h5'], ['Heading 6', 'h6'],
  ['Address', 'address'], ['Formatted', 'pre'],
];
// Numbered document commands and the engine's names for them.
const DOCUMENT_COMMANDS = {
  29: 'redo', 43: 'undo', 2150: 'insertHorizontalRule', 2168: 'insertImage',
  2184: 'insertOrderedList', 2185: 'insertUnorderedList', 2186: 'indent', 2187: 'outdent',
  2234: 'formatBlock',
};
const EDITOR_COMMANDS = { 5002: 'copy', 5003: 'cut', 5004: 'forwardDelete', 5032: 'paste' };
const SUPPORTED = 1, ENABLED = 2, LATCHED = 4;
const MARK = 'data-vt-editor';
const STATES = new Map();  // control id -> { frame, generation, html, handled, timer }

// Every input names this display: the display that first shows a document edits it, and any
// other display open at the same time only looks at it (it can never mark the document changed).
function input(d, value) {
  return send({ type: 'control', id: d.id, input: { ...value, display: DISPLAY_ID } })
    .catch((e) => { console.warn(e); return null; });
}

// A key of the document goes to the band of the window the editor is shown over, as a browser
// routes keys to its bars; without a window it goes to the control.
function pressKey(d, event) {
  const key = { key: event.key, ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey };
  const win = window.document.querySelector('.bw.active');
  const message = win
    ? { type: 'key', window: Number(win.dataset.window), control: d.id, ...key }
    : { type: 'control', id: d.id, input: { type: 'key', ...key } };
  return send(message).catch((e) => console.warn(e));
}

function doc(state) {
  return state.frame && state.frame.contentDocument;
}

// The process gives the page in the form the display may load: every address absolute (as the
// mirror writes them) and whatever the page holds that would load or run inertly kept aside, as
// data-vt-parked-<name> attributes and, for the text of style sheets and scripts, data-vt-text.
// Handed back, the page is put together again as it was. This happens in a document without a
// window, so that nothing put back is fetched.
const PARKED = 'data-vt-parked-';
const PARKED_TEXT = 'data-vt-text';

function restoreParked(root) {
  for (const element of [root, ...root.querySelectorAll('*')]) {
    const parked = [...element.attributes]
      .filter((a) => a.name.startsWith(PARKED) || a.name === PARKED_TEXT)
      .map((a) => [a.name, a.value]);
    for (const [name] of parked) element.removeAttribute(name);
    for (const [name, value] of parked) {
      if (name === PARKED_TEXT) element.textContent = value;
      else element.setAttribute(name.slice(PARKED.length), value);
    }
  }
}

// Blocks that a paragraph cannot hold: the editing engine may leave a list or a table inside a
// paragraph, which no parser reads back as written. The paragraph gives way to what it holds.
const NOT_IN_PARAGRAPH = 'address, article, aside, blockquote, div, dl, fieldset, figure, footer, '
  + 'form, h1, h2, h3, h4, h5, h6, header, hr, main, nav, ol, p, pre, section, table, ul';

function unwrapBlocksInParagraphs(root) {
  for (const p of [...root.querySelectorAll('p')].reverse()) {
    if (![...p.children].some((c) => c.matches(NOT_IN_PARAGRAPH))) continue;
    p.replaceWith(...p.childNodes);
  }
}

// The frame's document as the display shows it (`shown`) and as the user made it (`html`),
// without what the display added for editing.
function documentTexts(state) {
  const document = doc(state);
  if (!document || !document.documentElement) return { shown: state.shown, html: state.html };
  const inert = document.implementation.createHTMLDocument('');
  const copy = inert.importNode(document.documentElement, true);
  for (const added of copy.querySelectorAll(`[${MARK}]`)) added.remove();
  const shown = copy.outerHTML;
  restoreParked(copy);
  unwrapBlocksInParagraphs(copy);
  return { shown, html: copy.outerHTML };
}

function documentHtml(state) {
  const texts = documentTexts(state);
  state.shown = texts.shown;
  return texts.html;
}

function colourText(value) {
  // 0x00BBGGRR: red in the low byte.
  const n = Number(value) >>> 0;
  const hex = (v) => v.toString(16).padStart(2, '0');
  return `#${hex(n & 255)}${hex((n >> 8) & 255)}${hex((n >> 16) & 255)}`;
}

function blockName(document) {
  const tag = String(document.queryCommandValue('formatBlock') || '').toLowerCase();
  const found = BLOCK_FORMATS.find(([, t]) => t === tag);
  return found ? found[0] : (tag ? null : 'Normal');
}

// The element that holds the caret (or the start of the selection); the body when there is none.
function caretElement(document) {
  const selection = document.getSelection();
  let node = selection && selection.rangeCount ? selection.getRangeAt(0).startContainer : null;
  if (node && node.nodeType !== 1) node = node.parentElement;
  return node || document.body;
}

// The sizes 1 to 7 of a font element, in CSS pixels.
const LEGACY_SIZES = [10, 13, 16, 18, 24, 32, 48];

function fontSize(document) {
  const v = Number(document.queryCommandValue('fontSize'));
  if (v >= 1 && v <= 7) return v;
  // No size of the scale at the caret: the nearest one to the size shown.
  const element = caretElement(document);
  const px = element ? parseFloat(document.defaultView.getComputedStyle(element).fontSize) : NaN;
  if (!(px > 0)) return null;
  let best = 0;
  LEGACY_SIZES.forEach((size, i) => { if (Math.abs(size - px) < Math.abs(LEGACY_SIZES[best] - px)) best = i; });
  return best + 1;
}

const GENERIC_FAMILIES = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy',
  'system-ui', 'ui-serif', 'ui-sans-serif', 'ui-monospace', '-webkit-standard']);

// The first family the text at the caret asks for, as its style says (not the font the engine
// fell back to); null when it names only a generic family.
function fontName(document) {
  const element = caretElement(document);
  const families = element ? document.defaultView.getComputedStyle(element).fontFamily : '';
  const first = String(families || '').split(',')[0].trim().replace(/^["']|["']$/g, '');
  return first && !GENERIC_FAMILIES.has(first.toLowerCase()) ? first : null;
}

function commandStatus(document, name) {
  if (!name) return 0;
  let status = SUPPORTED;
  try {
    if (name === 'paste') status |= navigator.clipboard ? ENABLED : 0;
    else if (name === 'undo' || name === 'redo' || document.queryCommandEnabled(name)) status |= ENABLED;
    if ((name === 'insertOrderedList' || name === 'insertUnorderedList') && document.queryCommandState(name)) status |= LATCHED;
  } catch { return 0; }
  return status;
}

// The formatting at the caret: what the control's tool bar asks for.
function caret(state) {
  const document = doc(state);
  if (!document) return null;
  const c = {};
  for (const name of ['Bold', 'Italic', 'Underline', 'JustifyLeft', 'JustifyCenter', 'JustifyRight']) {
    c[name] = document.queryCommandState(name.toLowerCase());
  }
  c.FontName = fontName(document);
  c.FontSize = fontSize(document);
  for (const [n, name] of Object.entries(DOCUMENT_COMMANDS)) c[`status:${n}`] = commandStatus(document, name);
  for (const [n, name] of Object.entries(EDITOR_COMMANDS)) c[`editorStatus:${n}`] = commandStatus(document, name);
  c.blockFormat = blockName(document);
  return c;
}

function reportDocument(d, state) {
  clearTimeout(state.timer);
  state.timer = null;
  if (state.viewOnly) return;
  const html = documentHtml(state);
  if (html === state.html) return;
  state.html = html;
  input(d, { type: 'document', generation: state.generation, html, caret: caret(state) });
}

function rangeValue(document, name) {
  const lower = name.toLowerCase();
  if (['bold', 'italic', 'underline', 'justifyleft', 'justifycenter', 'justifyright'].includes(lower)) {
    return document.queryCommandState(lower);
  }
  if (lower === 'fontsize') return fontSize(document);
  if (lower === 'fontname') return fontName(document);
  const v = document.queryCommandValue(lower);
  return v === '' ? null : v;
}

async function carryOut(d, state, request) {
  const document = doc(state);
  const { op, args } = request;
  if (!document) return null;
  const done = (value) => ({ value, caret: caret(state), html: documentHtml(state) });
  switch (op) {
    case 'rangeValue': return rangeValue(document, args.name);
    case 'status': return commandStatus(document, DOCUMENT_COMMANDS[args.command]);
    case 'editorStatus': return commandStatus(document, EDITOR_COMMANDS[args.command]);
    case 'rangeExec': {
      let value = args.value;
      const name = String(args.name).toLowerCase();
      if (name === 'forecolor') value = colourText(value);
      if (typeof value === 'boolean') value = null;
      state.frame.contentWindow.focus();
      const ok = document.execCommand(name, false, value === null ? undefined : String(value));
      return done(ok);
    }
    case 'exec': {
      const n = args.command;
      if (n === 2233) return BLOCK_FORMATS.map(([name]) => name);
      const name = DOCUMENT_COMMANDS[n];
      if (!name) return done(null);
      let value;
      if (n === 2234) {
        const found = BLOCK_FORMATS.find(([label]) => label === args.input);
        if (!found) return done(false);
        value = `<${found[1]}>`;
      }
      if (n === 2168) {
        if (!args.prompt) return done(false);
        value = window.prompt('Picture address:', 'https://');
        if (!value) return done(false);
      }
      state.frame.contentWindow.focus();
      return done(document.execCommand(name, false, value));
    }
    case 'editorExec': {
      const n = args.command;
      if (n === 5011) return blockName(document);
      const name = EDITOR_COMMANDS[n];
      if (name === 'paste') {
        try {
          const items = await navigator.clipboard.read();
          for (const item of items) {
            if (item.types.includes('text/html')) {
              const html = await (await item.getType('text/html')).text();
              return done(document.execCommand('insertHTML', false, html));
            }
          }
          const text = await navigator.clipboard.readText();
          return done(document.execCommand('insertText', false, text));
        } catch (e) {
          return done(false);
        }
      }
      return done(name ? document.execCommand(name) : null);
    }
    default: return null;
  }
}

function serve(d, state) {
  if (state.viewOnly) return;
  for (const request of d.requests || []) {
    if (state.handled.has(request.id)) continue;
    state.handled.add(request.id);
    Promise.resolve(carryOut(d, state, request))
      .catch((e) => { console.warn(e); return null; })
      .then((value) => input(d, { type: 'answer', request: request.id, value }));
  }
}

function applyBorders(state, on) {
  const document = doc(state);
  if (!document || !document.head) return;
  let style = document.querySelector(`style[${MARK}]`);
  if (on && !style) {
    style = document.createElement('style');
    style.setAttribute(MARK, '');
    style.textContent = 'table, td, th { border: 1px dotted #9aa4b1; }';
    document.head.append(style);
  } else if (!on && style) {
    style.remove();
  }
}

function load(el, d, state, html) {
  if (state.frame) state.frame.remove();
  state.viewOnly = false;
  const frame = document.createElement('iframe');
  frame.className = 'htmledit-frame';
  // No allow-scripts: nothing of the page runs. Same origin, so the display can edit it.
  frame.setAttribute('sandbox', 'allow-same-origin');
  frame.setAttribute('data-control', `${d.name}-document`);
  frame.srcdoc = html;
  state.frame = frame;
  frame.addEventListener('load', () => {
    const document = frame.contentDocument;
    if (!document) return;
    document.designMode = 'on';
    applyBorders(state, state.showBorders);
    state.html = documentHtml(state);
    const changed = () => {
      if (!state.timer) state.timer = setTimeout(() => reportDocument(d, state), 150);
    };
    new MutationObserver(changed).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    const selection = () => input(d, { type: 'selectionchange', caret: caret(state) });
    document.addEventListener('mouseup', selection);
    document.addEventListener('keyup', (event) => {
      if (event.key === 'Escape') return;
      reportDocument(d, state);
      selection();
    });
    document.addEventListener('keydown', (event) => {
      // Delete, Ctrl+B, Ctrl+I, Ctrl+U and Escape are the band's to carry out (through the
      // editor's commands and buttons, so the tool bar follows), not the editing engine's.
      const letter = event.ctrlKey && !event.altKey && /^[biu]$/i.test(event.key);
      if (!letter && event.key !== 'Delete' && event.key !== 'Escape') return;
      event.preventDefault();
      pressKey(d, event);
    });
    document.addEventListener('contextmenu', (event) => event.preventDefault());
    input(d, { type: 'loaded', generation: state.generation, caret: caret(state) }).then((answer) => {
      // Another display edits this document: this one only shows it.
      if (answer && answer.handled === false && state.frame === frame) {
        state.viewOnly = true;
        document.designMode = 'off';
      }
    });
    serve(d, state);
  });
  el.append(frame);
}

function draw(el, d) {
  let state = STATES.get(d.id);
  const fresh = !state || state.generation !== d.generation;
  if (!state) {
    state = { frame: null, generation: d.generation, html: d.html, shown: d.html, handled: new Set(), timer: null };
    STATES.set(d.id, state);
  }
  state.showBorders = !!d.showBorders;
  // A new document, or this control drawn anew (the frame was moved and lost its content):
  // load what the control holds.
  state.generation = d.generation;
  if (fresh) state.shown = d.html;
  load(el, d, state, state.shown);
  return document.createElement('div');
}

draw.update = function update(el, d) {
  const state = STATES.get(d.id);
  if (!state || !state.frame || state.generation !== d.generation || !el.contains(state.frame)) {
    el.replaceChildren();
    draw.call(this, el, d);
    return;
  }
  state.showBorders = !!d.showBorders;
  applyBorders(state, state.showBorders);
  if (doc(state) && doc(state).designMode === 'on') serve(d, state);
};

registerKind('htmledit', draw);
