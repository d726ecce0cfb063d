// `vellumtrace export PAGE ID --format csv` on the tables of corpus pages, read back with Python's
// csv module, against the cells' text as Chromium shows it (scripts off). Cells that span
// columns or rows are laid on the table's grid as the export does (the places they cover beyond
// the first left empty), from Chromium's own reading of the spans. The row and cell counts must
// agree for every table, the texts for nearly every cell (a few pages style their cells from
// style sheets that the dissection does not apply). The test run takes every third page with
// tables, three tables each; VT_EXPORT_CORPUS_PAGES=all takes every page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium, paths } from './lib/chromium.mjs';

const MIN_MATCH = 0.98;
const exe = process.env.VT_EXE;

function readCsv(text) {
  const script = 'import csv,sys,json; print(json.dumps(list(csv.reader(sys.stdin, strict=True))))';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script], { input: text }).toString());
}

// The table's rows as the export lays them on the grid, from Chromium's cells and spans.
function shownGrid(k) {
  const t = document.getElementsByTagName('table')[k - 1];
  if (!t) return null;
  const trim = (s) => s.replace(/^[ \t\n\r\f]+|[ \t\n\r\f]+$/g, '');
  const carried = [];  // column -> rows left
  const rows = [...t.rows];
  return rows.map((row, r) => {
    const out = [];
    let col = 0;
    const covered = (c) => (carried[c] || 0) > 0;
    const take = (c) => { out[c] = ''; carried[c] -= 1; };
    for (const cell of row.cells) {
      while (covered(col)) take(col++);
      const span = Math.min(Math.max(1, cell.colSpan), 1000);
      const down = cell.rowSpan === 0 ? rows.length - r : cell.rowSpan;
      for (let k2 = 0; k2 < span; k2++, col++) {
        out[col] = k2 === 0 ? trim(cell.innerText) : '';
        carried[col] = down - 1;
      }
    }
    let last = carried.length;
    while (last > col && !covered(last - 1)) last--;
    for (; col < last; col++) { if (covered(col)) take(col); else out[col] = ''; }
    return out;
  });
}

test('the CSV of corpus tables reads back as the browser shows their cells', { timeout: 3600000 }, async () => {
  assert.ok(paths.corpus && fs.existsSync(paths.corpus), 'VT_CORPUS_DIR names the corpus');
  const all = fs.readdirSync(paths.corpus).filter((f) => /\.html?$/.test(f)).sort();
  const browser = await launchChromium();
  const page = await (await browser.newContext({ javaScriptEnabled: false, offline: true })).newPage();
  let tables = 0;
  let cells = 0;
  let same = 0;
  let withTables = 0;
  const misses = [];
  try {
    for (const file of all) {
      const source = path.join(paths.corpus, file);
      const dissect = spawnSync(exe, ['dissect', source, '--json'], { encoding: 'utf8', maxBuffer: 1 << 28 });
      if (dissect.status !== 0) continue;
      const entries = JSON.parse(dissect.stdout).entries
        .filter((e) => e.table > 0 && e.row === 0 && e.frame === 0).slice(0, 3);
      if (entries.length === 0) continue;
      if (process.env.VT_EXPORT_CORPUS_PAGES !== 'all' && withTables++ % 3 !== 0) continue;
      await page.goto(pathToFileURL(source).href, { waitUntil: 'load', timeout: 30000 }).catch(() => {});
      for (const e of entries) {
        const shown = await page.evaluate(shownGrid, e.table);
        if (!shown) continue;
        const run = spawnSync(exe, ['export', source, String(e.position), '--format', 'csv'],
          { encoding: 'utf8', maxBuffer: 1 << 28 });
        assert.equal(run.status, 0, `${file} entry ${e.position}: ${run.stderr}`);
        const ours = readCsv(run.stdout);
        tables++;
        assert.equal(ours.length, shown.length, `${file} table ${e.table}: rows`);
        shown.forEach((row, r) => {
          assert.equal(ours[r].length, row.length, `${file} table ${e.table} row ${r + 1}: cells`);
          row.forEach((text, c) => {
            cells++;
            if (ours[r][c] === text) same++;
            else misses.push(`${file} table ${e.table} (${r + 1}, ${c + 1}): ${JSON.stringify(ours[r][c]).slice(0, 80)} vs ${JSON.stringify(text).slice(0, 80)}`);
          });
        });
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`${tables} tables, ${cells} cells, ${same} the same`);
  for (const miss of misses.slice(0, 20)) console.log(`  ${miss}`);
  assert.ok(tables > 5, `only ${tables} tables were compared`);
  assert.ok(same / cells >= MIN_MATCH, `${same} of ${cells} cells match`);
});
