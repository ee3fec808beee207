// The rig's own waits: a step that waits on something outside ends, with an error that names
// it, instead of leaving the test file pending for ever.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {after, test} from 'node:test';
import * as h from './harness.mjs';
import {startDriver} from './webdriver.mjs';

const never = new Promise(() => {});

test('a bounded step that gets no answer fails naming the step; one that answers gives its value', async () => {
  let cleaned = false;
  await assert.rejects(h.within(50, 'the step', never, () => { cleaned = true; }), /^Error: the step: no answer within/);
  assert.equal(cleaned, true, 'what the step left is cleaned up');
  assert.equal(await h.within(60000, 'the step', Promise.resolve(7)), 7);
  await assert.rejects(h.within(60000, 'the step', Promise.reject(new Error('its own error'))), /its own error/);
});

test('a start that fails is tried again; the last failure is reported with the step', async () => {
  const tries = [];
  assert.equal(await h.retried('start', 3, async (i) => { tries.push(i); if (i < 2) throw new Error('lost a race'); return 'up'; }), 'up');
  assert.deepEqual(tries, [1, 2]);
  await assert.rejects(h.retried('start', 2, async (i) => { throw new Error('failure ' + i); }), /^Error: start failed after 2 attempts: failure 2$/);
});

test('a driver that ends, or never says it is ready, is stopped and its start fails', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-rig-'));
  const silent = path.join(dir, 'silent-driver');
  fs.writeFileSync(silent, '#!/bin/sh\nexec sleep 1000\n', {mode: 0o755});
  t.after(() => fs.rmSync(dir, {recursive: true, force: true}));
  for (const [binary, timeoutMs, error] of [[silent, 300, /WebKitWebDriver on port \d+ not ready within/],
                                            ['false', 60000, /WebKitWebDriver on port \d+ ended/]]) {
    let started = null;
    await assert.rejects(startDriver({binary, env: process.env, timeoutMs, kill: h.kill, track: (p) => { started = p; return p; }}), error);
    assert.ok(started.exitCode !== null || started.signalCode !== null, binary + ': the driver process is gone');
  }
});

test('the page files keep one port for the process, served again by the next rig', async () => {
  const first = await h.startStatic();
  const a = await fetch(first.url + '/');
  assert.equal(a.status, 200);
  await a.text();
  await first.stop();
  const second = await h.startStatic();
  assert.equal(second.url, first.url, 'the port the back end allows stays the one served');
  const b = await fetch(second.url + '/no/such/file');
  assert.match(await b.text(), /<html/i, 'a path that names no file answers the start page');
  const bad = await fetch(second.url + '/%E0%A4%A');
  assert.equal(bad.status, 400, 'a path that does not decode is answered');
  await second.stop();
});

// A back end that starts an answer and breaks it off.
const broken = http.createServer((req, res) => {
  res.writeHead(200, {'content-type': 'application/json', 'content-length': '100'});
  res.write('{"half":');
  setImmediate(() => res.socket.destroy());
});
after(() => new Promise((r) => { broken.closeAllConnections(); broken.close(r); }));

test('the proxy answers a gateway error when the back end breaks off its answer', async () => {
  await new Promise((r) => broken.listen(0, '127.0.0.1', r));
  const proxy = await h.startProxy('http://127.0.0.1:' + broken.address().port);
  try {
    const r = await fetch(proxy.url + '/api/x', {method: 'POST', body: '{}', signal: AbortSignal.timeout(60000)});
    assert.equal(r.status, 502);
    assert.deepEqual(proxy.requests().map((e) => [e.method, e.path, e.status]), [['POST', '/api/x', 502]]);
  } finally {
    await proxy.stop();
  }
});
