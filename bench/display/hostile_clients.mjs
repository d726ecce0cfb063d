// Hostile clients on 127.0.0.1 against a fresh `vellumtrace run`: how long a valid request waits
// while idle, slow, header-flooding, range-flooding, chunked-flooding and slow-body connections
// are open, and what the process holds in memory.
// Every loop is bounded and stops by itself; nothing leaves loopback.
//   VT_EXE=build-dev/bin/vellumtrace node bench/display/hostile_clients.mjs
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { startVellumtrace } from '../../tests/e2e/lib/shell-run.mjs';
const vt = await startVellumtrace();
const rss = () => { const s = readFileSync(`/proc/${vt.child.pid}/status`, 'utf8'); return [s.match(/VmRSS:\s+(\d+)/)[1], s.match(/VmHWM:\s+(\d+)/)[1]].map((k) => `${(k / 1024).toFixed(0)} MB`).join(' / peak '); };
async function valid() {
  const t = Date.now();
  const r = await fetch(`${vt.origin}/api/state`, { headers: { 'X-Vellumtrace-Token': vt.token }, signal: AbortSignal.timeout(120000) }).catch((e) => ({ status: e.name }));
  return `${r.status} in ${Date.now() - t} ms`;
}
console.log('idle:', await valid(), 'rss', rss());
// 30 idle connections that never send a byte
let socks = [];
for (let i = 0; i < 30; i++) socks.push(net.connect(vt.port, '127.0.0.1'));
await new Promise((r) => setTimeout(r, 300));
console.log('30 idle connections:', await valid());
socks.forEach((s) => s.destroy()); socks = [];
// 150 idle connections: more than the server keeps at once
for (let i = 0; i < 150; i++) { const s = net.connect(vt.port, '127.0.0.1'); s.on('error', () => {}); socks.push(s); }
await new Promise((r) => setTimeout(r, 500));
console.log('150 idle connections:', await valid(), 'rss', rss());
socks.forEach((s) => s.destroy()); socks = [];
// 30 slow connections: one header byte every 2 s
for (let i = 0; i < 30; i++) {
  const s = net.connect(vt.port, '127.0.0.1'); socks.push(s);
  s.write('GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n');
  const timer = setInterval(() => { if (!s.destroyed) s.write('X'); }, 2000); s.on('close', () => clearInterval(timer)); s.on('error', () => {});
}
await new Promise((r) => setTimeout(r, 300));
console.log('30 slow connections:', await valid());
socks.forEach((s) => s.destroy()); socks = [];
// header flood without token: 4 connections x 50,000 lines of 1 KB (bounded, ~200 MB sent)
const line = `X-F: ${'a'.repeat(1000)}\r\n`;
const floods = [];
for (let i = 0; i < 4; i++) {
  floods.push(new Promise((resolve) => {
    const s = net.connect(vt.port, '127.0.0.1', async () => {
      s.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${vt.port}\r\n`);
      for (let k = 0; k < 50000 && !s.destroyed && !got; k++) if (!s.write(line)) await new Promise((r) => s.once('drain', r));
      s.end('\r\n');
    });
    let got = ''; s.on('data', (d) => { got += d; }); s.on('close', () => resolve(got.split('\r\n')[0]));
    // Node drops an answer that arrives while its write fails: a bare code means the server
    // closed the connection mid-head (tests/shell/bounded_server_test.cpp reads its 431).
    s.on('error', (e) => resolve(got ? `${got.split('\r\n')[0]} (then ${e.code})` : `closed mid-head (${e.code})`));
  }));
}
const answers = await Promise.all(floods);
console.log('4 x 50,000-line header floods answered:', answers.map((a) => a || '(closed, no answer)').join(' | '), 'rss', rss());
console.log('after floods:', await valid());

// Range flood without token: 30 requests for an 8 KB file of the display, each naming the whole
// file as often as one header line holds (1,150 times), whose answers are never read.
const ranges = ['bytes=0-8127'];
for (let i = 1; i < 1150; i++) ranges.push('0-8127');
for (let i = 0; i < 30; i++) {
  const s = net.connect(vt.port, '127.0.0.1'); s.on('error', () => {}); s.pause(); socks.push(s);
  s.write(`GET /js/page.js HTTP/1.1\r\nHost: 127.0.0.1:${vt.port}\r\nRange: ${ranges.join(',')}\r\n\r\n`);
}
await new Promise((r) => setTimeout(r, 2000));
console.log('30 unread 1,150-range requests:', await valid(), 'rss', rss());
socks.forEach((s) => s.destroy()); socks = [];

// Chunked flood without token: 2 connections each sending a 150 MB chunked body to a path of the
// display, as fast as they are taken; then one with the token to /api/input.
async function chunked(path, headers, megabytes) {
  return new Promise((resolve) => {
    let sent = 0; let got = '';
    const s = net.connect(vt.port, '127.0.0.1', async () => {
      s.write(`POST ${path} HTTP/1.1\r\nHost: 127.0.0.1:${vt.port}\r\n${headers}Transfer-Encoding: chunked\r\n\r\n`);
      const chunk = `100000\r\n${'c'.repeat(0x100000)}\r\n`;
      for (let k = 0; k < megabytes && !s.destroyed; k++) {
        if (!s.write(chunk)) {
          await new Promise((r) => {
            const go = () => { s.off('drain', go); s.off('close', go); r(); };
            s.on('drain', go); s.on('close', go);
          });
        }
        sent += 1;
      }
      if (!s.destroyed) s.end('0\r\n\r\n');
    });
    s.on('data', (d) => { got += d; });
    const done = (e) => resolve(`${(got.split('\r\n')[0] || `no answer (${e ? e.code : 'closed'})`)} after ${sent} MB`);
    s.on('close', () => done()); s.on('error', done);
  });
}
const flooding = [chunked('/', '', 150), chunked('/api/input', '', 150)];
await new Promise((r) => setTimeout(r, 1000));
console.log('chunked floods running:', await valid(), 'rss', rss());
console.log('2 x 150 MB chunked bodies without token:', (await Promise.all(flooding)).join(' | '), 'rss', rss());
console.log('150 MB chunked body with the token:', await chunked('/api/input', `X-Vellumtrace-Token: ${vt.token}\r\n`, 150), 'rss', rss());

// 100 slow bodies: each announces 100,000 bytes and sends one every 2 s, reconnecting when cut
// off, for 40 s; half go to the display's own page without the token, half to its input with the
// token. The display asks every 2 s meanwhile.
let slowOn = true; let slowCut = 0;
function slowBody(path, headers) {
  if (!slowOn) return;
  const s = net.connect(vt.port, '127.0.0.1'); socks.push(s);
  s.on('error', () => {});
  s.write(`POST ${path} HTTP/1.1\r\nHost: 127.0.0.1:${vt.port}\r\n${headers}Content-Length: 100000\r\n\r\n`);
  const timer = setInterval(() => { if (!s.destroyed) s.write('b'); }, 2000);
  s.on('close', () => { clearInterval(timer); slowCut += 1; setTimeout(() => slowBody(path, headers), 100); });
}
for (let i = 0; i < 50; i++) slowBody('/', '');
for (let i = 0; i < 50; i++) slowBody('/api/input', `X-Vellumtrace-Token: ${vt.token}\r\n`);
const times = []; let refused = 0;
for (const end = Date.now() + 40000; Date.now() < end;) {
  const t = Date.now();
  const r = await fetch(`${vt.origin}/api/state`, { headers: { 'X-Vellumtrace-Token': vt.token }, signal: AbortSignal.timeout(30000) }).catch(() => ({ status: 0 }));
  times.push(Date.now() - t); if (r.status !== 200) refused += 1;
  await new Promise((res) => setTimeout(res, 2000));
}
slowOn = false; socks.forEach((s) => s.destroy()); socks = [];
console.log(`100 slow bodies for 40 s: ${times.length} asks, ${refused} not answered 200, slowest ${Math.max(...times)} ms, ${slowCut} slow connections cut off; rss`, rss());
await vt.stop();
