// The checks the background runs on every message before anything acts on it: from Vellumtrace
// (through the native port) and from the frames' scripts. A message is an object whose "type" is
// known and whose fields have the kinds that type expects; fields a type does not name are left
// alone. `check` answers '' for a good message and otherwise why it was refused.
//
// A classic script that sets `VellumtraceChecks` on the global object: the background loads it
// before itself (importScripts in Chromium's worker, listed first in Firefox's scripts), and the
// tests load it into a plain context.
'use strict';

(() => {
  const MAX_ID = 2 ** 31 - 1;
  const SAFE_SCHEMES = new Set(['http:', 'https:', 'file:', 'ftp:']);

  // An address the browser may be sent to: never a script or data address, nor the browser's own
  // pages.
  function navigable(text) {
    if (typeof text !== 'string' || text.length > 65536) return false;
    if (text === 'about:blank') return true;
    try { return SAFE_SCHEMES.has(new URL(text).protocol); } catch { return false; }
  }

  // An attribute the process may set on a live element: never an event handler or a frame's
  // inline document, and never an address that runs script.
  const URL_ATTRIBUTES = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'data', 'poster', 'background']);
  function settableAttribute(name, value) {
    if (typeof name !== 'string' || !/^[A-Za-z_:][-A-Za-z0-9_:.]{0,127}$/.test(name)) return false;
    const lower = name.toLowerCase();
    if (lower.startsWith('on') || lower === 'srcdoc') return false;
    if (value === null) return true;
    if (typeof value !== 'string' || value.length > 1048576) return false;
    if (URL_ATTRIBUTES.has(lower)) {
      // Browsers drop control characters and blanks before reading a scheme.
      const scheme = value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
      if (/^(javascript|vbscript|data):/.test(scheme) && !/^data:image\//.test(scheme)) return false;
    }
    return true;
  }

  const KINDS = {
    id: [(v) => Number.isInteger(v) && v >= 0 && v <= MAX_ID, 'a whole number'],
    int: [(v) => Number.isInteger(v) && Math.abs(v) <= MAX_ID, 'a whole number'],
    frame: [(v) => Number.isInteger(v) && v >= -1 && v <= Number.MAX_SAFE_INTEGER, 'a frame id'],
    number: [(v) => typeof v === 'number' && Number.isFinite(v), 'a number'],
    bool: [(v) => typeof v === 'boolean', 'true or false'],
    string: [(v) => typeof v === 'string', 'a text'],
    object: [(v) => v !== null && typeof v === 'object' && !Array.isArray(v), 'an object'],
    list: [(v) => Array.isArray(v), 'a list'],
    any: [() => true, ''],
    strings: [(v) => Array.isArray(v) && v.length <= 10000 && v.every((s) => typeof s === 'string'), 'a list of texts'],
    frames: [(v) => Array.isArray(v) && v.every((f) => Number.isInteger(f) && f >= -1), 'a list of frame ids'],
    url: [navigable, 'an http, https, file or ftp address'],
  };

  // type -> { field: kind }; a kind ending in "?" may be absent.
  const FROM_PROCESS = {
    status: { running: 'bool', message: 'string?' },
    hello: { version: 'any', neverRecord: 'strings?', paused: 'bool?' },
    pong: {},
    privacy: { neverRecord: 'strings', paused: 'bool?' },
    'tab-window': { tab: 'id', window: 'id', browser: 'id' },
    'page-shown': { tab: 'id', frame: 'frame', browser: 'id', rev: 'int?' },
    'page-refused': { tab: 'id', frame: 'frame', message: 'string' },
    'tab-navigate': { tab: 'id', url: 'url' },
    'tab-stop': { tab: 'id' },
    'tab-travel': { tab: 'id', offset: 'int' },
    'open-tab': { window: 'id', url: 'string' },
    patch: { tab: 'id', frame: 'frame', si: 'id', name: 'string', value: 'any' },
    'filter-mode': { tab: 'id', on: 'bool' },
    state: { re: 'int', state: 'object' },
    answer: { re: 'int', answer: 'any' },
    error: { re: 'int?', message: 'string' },
    mirror: { re: 'int', address: 'string' },
    'mirror-page': { re: 'int', html: 'string' },
    event: { seq: 'int', event: 'object' },
    events: { since: 'int?' },
    part: { id: 'int', index: 'id', count: 'id', data: 'string' },
  };

  const PAGE_INPUTS = new Set(['page-mousemove', 'page-click', 'page-selection', 'page-contextmenu']);

  const FROM_FRAME = {
    'page-part': { hand: 'id', items: 'list' },
    page: { url: 'string', title: 'string', tree: 'list?', hand: 'id?', parts: 'id?', refused: 'string?', frames: 'frames', probes: 'strings?', handoverMs: 'number?' },
    'page-input': { re: 'int', input: 'object' },
    'frame-probe': { nonce: 'string' },
    'menu-choose': { control: 'id', item: 'id' },
    'menu-dismiss': { control: 'id' },
  };

  function checkAgainst(table, message, from) {
    if (message === null || typeof message !== 'object' || Array.isArray(message)) return `a message from ${from} that is not an object`;
    const type = message.type;
    if (typeof type !== 'string') return `a message from ${from} without a "type"`;
    const fields = Object.hasOwn(table, type) ? table[type] : null;
    if (!fields) return `a message from ${from} of unknown type "${type.slice(0, 40)}"`;
    for (const [name, kind] of Object.entries(fields)) {
      const optional = kind.endsWith('?');
      const [fits, what] = KINDS[optional ? kind.slice(0, -1) : kind];
      if (!Object.hasOwn(message, name)) {
        if (optional) continue;
        return `"${type}" from ${from}: "${name}" is missing`;
      }
      if (!fits(message[name])) return `"${type}" from ${from}: "${name}" must be ${what}`;
    }
    return '';
  }

  // A message of Vellumtrace.
  function fromProcess(message) {
    const why = checkAgainst(FROM_PROCESS, message, 'Vellumtrace');
    if (why) return why;
    if (message.type === 'patch' && !settableAttribute(message.name, message.value)) {
      return `"patch" from Vellumtrace: the attribute "${String(message.name).slice(0, 40)}" may not be set to that value`;
    }
    if (message.type === 'part' && (message.count < 1 || message.count > 4096 || message.index >= message.count)) {
      return '"part" from Vellumtrace: its index or count is out of range';
    }
    if (message.type === 'tab-travel' && ![-1, 0, 1].includes(message.offset)) {
      return '"tab-travel" from Vellumtrace: "offset" must be -1, 0 or 1';
    }
    // The extension's pages show a mirror in a frame: only one of the process's own, on loopback.
    if (message.type === 'mirror' && !/^http:\/\/127\.0\.0\.1:\d{1,5}\/mirror\/\d+\?/.test(message.address)) {
      return '"mirror" from Vellumtrace: "address" is not a mirror of the process';
    }
    return '';
  }

  // A message of a frame's script.
  function fromFrame(message) {
    const why = checkAgainst(FROM_FRAME, message, 'a page');
    if (why) return why;
    if (message.type === 'page' && (message.tree === undefined) === (message.refused === undefined)) {
      return '"page" from a page: it must hold either a tree or a refusal';
    }
    if (message.type === 'page-input' && !PAGE_INPUTS.has(message.input.type)) {
      return '"page-input" from a page: not an input of a page';
    }
    return '';
  }

  // "bank.example" and "*.bank.example" match that host and every host below it; other patterns
  // with "*" or "?" match the whole host. Letter case is ignored.
  function hostMatches(hostIn, patternIn) {
    const host = String(hostIn).toLowerCase();
    const pattern = String(patternIn).toLowerCase();
    if (!host || !pattern) return false;
    const domain = pattern.startsWith('*.') ? pattern.slice(2) : pattern;
    if (!/[*?[]/.test(domain)) return host === domain || host.endsWith(`.${domain}`);
    const glob = new RegExp(`^${[...pattern].map((c) => (c === '*' ? '.*' : c === '?' ? '.' : c.replace(/[\\^$.|+()[\]{}]/g, '\\$&'))).join('')}$`, 's');
    return glob.test(host);
  }

  function neverRecorded(address, patterns) {
    let host;
    try { host = new URL(address).hostname; } catch { return false; }
    return patterns.some((p) => hostMatches(host, p));
  }

  globalThis.VellumtraceChecks = { fromProcess, fromFrame, navigable, settableAttribute, hostMatches, neverRecorded };
})();
