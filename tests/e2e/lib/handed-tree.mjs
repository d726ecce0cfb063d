// Trees as the extension hands them over (extension/PROTOCOL.md, "The tree"), for the tests.
import assert from 'node:assert/strict';

// The flat list of a hand-over read back into nested elements, for reading:
// { n, ns (not HTML), a (attributes), d, v (hidden), c (children) }.
export function nested(list) {
  const NS = { 2: 'svg', 3: 'math' };
  const root = { c: [] };
  const open = [root];
  for (let i = 0; i < list.length;) {
    const item = list[i];
    if (typeof item === 'string') { (open.at(-1).c ??= []).push(item); i++; continue; }
    if (item === 0) { open.pop(); i++; continue; }
    const e = { n: list[i + 1] };
    if (NS[item & 3]) e.ns = NS[item & 3];
    const count = list[i + 3];
    if (count) e.a = Array.from({ length: count }, (_, k) => [list[i + 4 + 2 * k], list[i + 5 + 2 * k]]);
    e.d = list[i + 2];
    if (item & 4) e.v = 1;
    (open.at(-1).c ??= []).push(e);
    open.push(e);
    i += 4 + 2 * count;
  }
  assert.equal(open.length, 1, 'every element is closed');
  assert.equal(root.c.length, 1, 'one root element');
  return root.c[0];
}
