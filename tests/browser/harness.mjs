// The browser tests' rig: Xvfb, the real back end (build/vtq-local-api on a free port with a
// temporary data folder), a recording proxy between the page and the back end (what the back end
// received, in order, with the answers), a static server for ui/ with the asset scheme's fallback
// to the start page, and the browsers of engines.mjs (Debian's Chromium driven by playwright-core,
// WebKitGTK's MiniBrowser driven by WebKitWebDriver) showing their windows on Xvfb.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {isDeepStrictEqual} from 'node:util';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = path.resolve(here, '../..');
export const BUILD_DIR = process.env.VTQ_BUILD_DIR || path.join(SOURCE_DIR, 'build');
export const ARTEFACTS = path.join(BUILD_DIR, 'browser-artefacts');
export const CHROMIUM = process.env.VTQ_CHROMIUM || '/usr/bin/chromium';
export const DEFAULT_ERROR = 'Une erreur est survenue lors de la requete au serveur';

// Every child the rig starts runs in its own process group (detached), so it would outlive a test
// process that ends early (a failed hook, a timeout, a signal): each is killed when this process
// exits, however it exits.
const children = new Set();
export function track(proc) {
  children.add(proc);
  proc.once('exit', () => children.delete(proc));
  return proc;
}
function killAll() {
  for (const proc of children) {
    try { process.kill(-proc.pid, 'SIGKILL'); } catch { try { proc.kill('SIGKILL'); } catch { /* gone */ } }
  }
  children.clear();
}
process.once('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => { killAll(); process.exit(128 + (signal === 'SIGINT' ? 2 : signal === 'SIGTERM' ? 15 : 1)); });
}

export function missingTools() {
  const missing = [];
  if (!fs.existsSync(CHROMIUM)) missing.push(CHROMIUM);
  if (!fs.existsSync(path.join(SOURCE_DIR, 'node_modules/playwright-core'))) missing.push('playwright-core');
  if (spawnSync('sh', ['-c', 'command -v Xvfb']).status !== 0) missing.push('Xvfb');
  return missing;
}

export async function startXvfb() {
  const proc = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1440x900x24', '-nolisten', 'tcp', '-noreset'],
                           {stdio: ['ignore', 'ignore', 'ignore', 'pipe'], detached: true}));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 20000);
    proc.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) { clearTimeout(timer); resolve(':' + text.trim()); }
    });
    proc.on('exit', () => reject(new Error('Xvfb ended')));
  });
  return {display, stop: () => kill(proc)};
}

export function kill(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    proc.once('exit', resolve);
    try { process.kill(-proc.pid, 'SIGTERM'); } catch { proc.kill('SIGTERM'); }
    setTimeout(() => { try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ } }, 5000).unref();
  });
}

// The port the page's files are served from, chosen before the back end starts: the back end
// serves a web origin only when it is in VTQ_ALLOWED_ORIGINS.
let webPort = null;
async function reserveWebPort() {
  if (webPort) return webPort;
  const probe = http.createServer();
  await new Promise((r) => probe.listen(0, '127.0.0.1', r));
  webPort = probe.address().port;
  await new Promise((r) => probe.close(r));
  return webPort;
}

// The back end with its own data folder; resolves once its start line names the real port.
export async function startBackend(home) {
  home = home || fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-browser-'));
  const env = {PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
               VTQ_LISTEN_ADDR: '127.0.0.1:0', LANG: 'C.UTF-8',
               VTQ_ALLOWED_ORIGINS: 'http://127.0.0.1:' + (await reserveWebPort())};
  const proc = track(spawn(path.join(BUILD_DIR, 'vtq-local-api'), [], {env, stdio: ['ignore', 'pipe', 'pipe'], detached: true}));
  let stderr = '';
  proc.stderr.on('data', (c) => { stderr += c.toString(); });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no start line; stderr: ' + stderr)), 30000);
    proc.stdout.on('data', (chunk) => {
      out += chunk.toString();
      const m = /Server started on (http:\/\/[0-9.]+:\d+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    proc.on('exit', (code) => reject(new Error('back end ended with ' + code + ': ' + stderr)));
  });
  const dataDir = path.join(env.XDG_DATA_HOME, 'com.atelierverdalsoft.verdaltessanworkspaceapp');
  const tokenFile = path.join(dataDir, 'local-api.token');
  const token = fs.existsSync(tokenFile) ? fs.readFileSync(tokenFile, 'utf8').trim() : null;
  return {url, token, home, dataDir, db: path.join(dataDir, 'db.sqlite'), stop: () => kill(proc)};
}

// Rows of a query on the back end's database file, through the sqlite3 command.
export function query(dbFile, sql) {
  const r = spawnSync('sqlite3', ['-json', dbFile, sql], {encoding: 'utf8'});
  if (r.status !== 0) throw new Error('sqlite3: ' + r.stderr);
  return r.stdout.trim() ? JSON.parse(r.stdout) : [];
}

// Forwards every request to the back end unchanged and keeps what it received and answered.
// A test may refuse a path (answered here, never received by the back end, so not kept), hold
// its requests back for a while before they go on, or lose their answers (the back end does the
// request; the page gets a gateway error), in whichever engine the page runs.
export async function startProxy(target) {
  let t = new URL(target);
  const log = [];
  const rules = new Map();
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      const rule = req.method === 'OPTIONS' ? null : rules.get(new URL(req.url, 'http://x').pathname);
      if (rule?.refuse) {
        res.writeHead(rule.refuse.status, {'content-type': 'application/json', 'access-control-allow-origin': req.headers.origin || '*'});
        res.end(rule.refuse.body);
        return;
      }
      const entry = {method: req.method, path: req.url, headers: req.headers, bodyText: body.length ? body.toString('utf8') : null};
      log.push(entry);
      if (rule?.holdMs) await new Promise((r) => setTimeout(r, rule.holdMs));
      const fwd = http.request({host: t.hostname, port: t.port, method: req.method, path: req.url, headers: req.headers}, (up) => {
        const back = [];
        up.on('data', (c) => back.push(c));
        up.on('end', () => {
          entry.status = up.statusCode;
          entry.answerText = Buffer.concat(back).toString('utf8');
          if (rule?.lose) {
            res.writeHead(502, {'access-control-allow-origin': req.headers.origin || '*'});
            res.end();
            return;
          }
          res.writeHead(up.statusCode, up.headers);
          res.end(Buffer.concat(back));
        });
      });
      fwd.on('error', () => { entry.status = 502; res.writeHead(502); res.end(); });
      fwd.end(body);
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = 'http://127.0.0.1:' + server.address().port;
  return {
    url, log,
    setTarget: (next) => { t = new URL(next); },
    refuse: (p, status, body) => rules.set(p, {refuse: {status, body}}),
    hold: (p, ms) => rules.set(p, {holdMs: ms}),
    lose: (p) => rules.set(p, {lose: true}),
    release: (p) => rules.delete(p),
    // The requests of the page, without the browser's preflights.
    requests: () => log.filter((e) => e.method !== 'OPTIONS'),
    mark: () => log.filter((e) => e.method !== 'OPTIONS').length,
    since: (mark) => log.filter((e) => e.method !== 'OPTIONS').slice(mark),
    stop: () => new Promise((r) => { server.closeAllConnections(); server.close(r); })
  };
}

const TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
               '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml', '.ico': 'image/x-icon'};

// Serves ui/ like the shell's asset scheme: a path that names no file answers the start page.
// With a stand-in set (an engine that has no init scripts of its own), the start page loads it
// first, before any script of the page, followed by the caller's own script when one is given.
const STAND_IN_PATH = '/__rig/stand-in.js';
export async function startStatic(root = path.join(SOURCE_DIR, 'ui')) {
  let standIn = null;
  const server = http.createServer((req, res) => {
    let p = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/$/, '');
    if (p === STAND_IN_PATH && standIn) {
      res.writeHead(200, {'content-type': 'text/javascript', 'cache-control': 'no-store'});
      res.end(standIn);
      return;
    }
    let file = path.join(root, path.normalize(p || '/index.html'));
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(root, 'index.html');
    let content = fs.readFileSync(file);
    if (standIn && file.endsWith('index.html')) {
      content = content.toString('utf8').replace('<head>', '<head>\n  <script src="' + STAND_IN_PATH + '"></script>');
    }
    res.writeHead(200, {'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store'});
    res.end(content);
  });
  const port = await reserveWebPort();
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  return {url: 'http://127.0.0.1:' + server.address().port,
          setStandIn: (config, extra = null) => {
            standIn = config ? '(' + installStandIn + ')(' + JSON.stringify(config) + ');\n' + (extra ? extra + '\n' : '') : null;
          },
          stop: () => new Promise((r) => { server.closeAllConnections(); server.close(r); })};
}

export async function launchBrowser(display) {
  const {chromium} = await import(path.join(SOURCE_DIR, 'node_modules/playwright-core/index.mjs'));
  return chromium.launch({executablePath: CHROMIUM, headless: false,
                          env: {...process.env, DISPLAY: display},
                          args: ['--no-sandbox', '--disable-gpu', '--window-size=1400,880', '--no-first-run']});
}

// A page under a stand-in of the shell: the page-interface global (its calls recorded) and the
// hand-over of the local API's address and secret that the workstation injects.
// The sync-up timers' clock is multiplied by timerScale: the default puts their periods hours
// away, so that they stay out of the flows' request sequences; a sync-up test shortens it.
// window.print() is recorded (session storage "test.printed") instead of opening the print view.
// The shell's answers to page commands can be set by a test: window.__shellAnswers[command] is
// called with the arguments and its promise is the answer (a rejection is the shell's error text).
export function installStandIn({apiUrl, token, shell, timerScale}) {
  window.__VTQ_LOCAL_API__ = Object.freeze({url: apiUrl, token});
  window.__VTQ_TIMER_SCALE__ = timerScale;
  // Kept in the tab's session storage: a Z closing reloads the page after printing.
  window.print = () => {
    const area = document.getElementById('print-area');
    const printed = JSON.parse(sessionStorage.getItem('test.printed') || '[]');
    printed.push(area ? area.textContent : '');
    sessionStorage.setItem('test.printed', JSON.stringify(printed));
  };
  if (!shell) return;
  const calls = [];
  const listeners = {};
  window.__shellCalls = calls;
  window.__shellAnswers = {};
  window.__shellEmit = (name, payload) => (listeners[name] || []).forEach((h) => h({event: name, payload}));
  // The shell's session keys, made and used as the shell does (ECDSA P-256, signatures as r || s
  // in base64, the public key as its SPKI in base64), kept as the browser's key objects for the
  // rig's page across its reloads (the shell keeps them in its memory). Not recorded in the calls.
  const keyStore = () => new Promise((resolve, reject) => {
    const r = indexedDB.open('vtq-rig-shell-keys', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('keys');
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  const keyRun = (mode, act) => keyStore().then((db) => new Promise((resolve, reject) => {
    const tx = db.transaction('keys', mode);
    const req = act(tx.objectStore('keys'));
    tx.oncomplete = () => { db.close(); resolve(req.result); };
    tx.onerror = tx.onabort = () => { db.close(); reject(tx.error); };
  }));
  const b64 = (buf) => btoa(String.fromCharCode(...new Uint8Array(buf)));
  const ALG = {name: 'ECDSA', namedCurve: 'P-256'};
  const publicOf = (pair) => pair ? crypto.subtle.exportKey('spki', pair.publicKey).then((spki) => ({publicKey: b64(spki)})) : null;
  const sessionKeys = {
    session_key_make: ({session}) => crypto.subtle.generateKey(ALG, false, ['sign', 'verify'])
      .then((pair) => keyRun('readwrite', (s) => s.put(pair, session)).then(() => publicOf(pair))),
    session_key_public: ({session}) => keyRun('readonly', (s) => s.get(session)).then(publicOf),
    session_key_sign: ({session, data}) => keyRun('readonly', (s) => s.get(session)).then((pair) => {
      if (!pair) throw "Cette session n'a pas de clé de signature.";
      return crypto.subtle.sign({name: 'ECDSA', hash: 'SHA-256'}, pair.privateKey, new TextEncoder().encode(data)).then(b64);
    }),
    session_key_forget: ({session}) => keyRun('readwrite', (s) => s.delete(session)).then(() => null)
  };
  window.__VTQ__ = {
    core: {invoke: (cmd, args) => {
      if (sessionKeys[cmd] && !window.__shellAnswers[cmd]) return sessionKeys[cmd](args);
      calls.push({cmd, args});
      return window.__shellAnswers[cmd] ? window.__shellAnswers[cmd](args) : Promise.resolve(null);
    }},
    event: {listen: (name, h) => { (listeners[name] = listeners[name] || []).push(h); calls.push({cmd: 'plugin:event|listen', args: {event: name}}); return Promise.resolve(() => {}); }},
    window: {getCurrentWindow: () => ({label: 'main', minimize: () => { calls.push({cmd: 'plugin:window|minimize', args: {label: 'main'}}); return Promise.resolve(); }})},
    process: {exit: (code) => { calls.push({cmd: 'plugin:process|exit', args: {code}}); return Promise.resolve(); }},
    path: {appLocalDataDir: () => Promise.resolve('/tmp/vtq'), join: (...p) => Promise.resolve(p.join('/'))}
  };
}

export async function openPage(browser, {appUrl, apiUrl, token = null, shell = true, manifest = null, timerScale = 1000}) {
  const context = await browser.newContext({viewport: {width: 1400, height: 860}});
  await context.addInitScript(installStandIn, {apiUrl, token, shell, timerScale});
  // The publisher's manifest: answered by the test, or unreachable.
  await context.route('https://ressources.verdaltessan.invalid/**', (route) => {
    if (manifest) route.fulfill({status: 200, contentType: 'application/json', body: JSON.stringify(manifest), headers: {'access-control-allow-origin': '*'}});
    else route.abort('namenotresolved');
  });
  const page = await context.newPage();
  await page.goto(appUrl + '/');
  return {context, page};
}

// The rig of a Chromium-only test file that drives playwright-core's own page (engines.mjs's
// startRig is the one of the files that run in both engines), filled into `rig` as it starts so
// that stopRig stops what started when a later step fails: Xvfb, the back end, the proxy, the
// static server, Chromium and a page under the shell stand-in (openPage's options besides the addresses).
export async function startChromiumRig(rig = {}, {timeoutMs = 15000, ...options} = {}) {
  rig.xvfb = await startXvfb();
  rig.backend = await startBackend();
  rig.proxy = await startProxy(rig.backend.url);
  rig.web = await startStatic();
  rig.browser = await launchBrowser(rig.xvfb.display);
  ({page: rig.page, context: rig.context} = await openPage(rig.browser, {appUrl: rig.web.url, apiUrl: rig.proxy.url,
                                                                          token: rig.backend.token, ...options}));
  rig.page.setDefaultTimeout(timeoutMs);
  return rig;
}

// Stops whatever of a rig was started, the browser first.
export async function stopRig(rig) {
  await rig.context?.close();
  await rig.browser?.close();
  await rig.web?.stop();
  await rig.proxy?.stop();
  await rig.backend?.stop();
  await rig.xvfb?.stop();
}

// The first start's screens: the local account created, then signed in with, up to the landing page.
export async function createAccountAndSignIn(page) {
  await page.waitForSelector('#create-account-form:not([hidden])');
  await page.fill('#create-login', 'caisse1');
  await page.fill('#create-password', 'mot-de-passe');
  await page.fill('#create-confirm', 'mot-de-passe');
  await page.click('#create-account-button');
  await page.fill('#signin-password', 'mot-de-passe');
  await page.click('#signin-button');
  await page.waitForSelector('#landing-page:not([hidden])');
}

export const waitIdle = (page) => page.waitForFunction(() => !document.body.classList.contains('busy'));

// From the first start to the cash-desk screen: the local account, the demo shop loaded (this
// workstation assigned to its cash desk), then a session opened with the float given.
export async function openDemoSession(page, openingFloat) {
  await createAccountAndSignIn(page);
  await page.click('#landing-demo');
  await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Poste affecté'));
  await waitIdle(page);
  await page.click('#sync-back');
  await page.click('#tile-session');
  await page.fill('#session-float', openingFloat);
  await page.click('#session-open');
  await page.waitForSelector('#cashdesk-page:not([hidden])');
  await waitIdle(page);
}

// One article scanned and the ticket paid with one payment mode; answers the ticket's number.
export async function sell(page, barcode, mode, amount) {
  await page.fill('#code-input', barcode);
  await page.press('#code-input', 'Enter');
  await page.waitForFunction(() => document.getElementById('code-input').value === '');
  await waitIdle(page);
  const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  await page.fill('#pay-amount', amount);
  await page.click(`#pay-modes button[data-mode="${mode}"]`);
  await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith('Ticket ' + p), piece);
  await waitIdle(page);
  return piece;
}

// Screenshots go into one folder per engine; a page of engines.mjs names its engine and size.
export async function shot(page, name) {
  const dir = path.join(ARTEFACTS, page.engineName || 'chromium');
  fs.mkdirSync(dir, {recursive: true});
  const file = path.join(dir, name + (page.sizeName ? '-' + page.sizeName : '') + '.png');
  if (page.engineName) await page.screenshot(file);
  else await page.screenshot({path: file});
}

// Waits until the back end has received at least `count` requests since the mark (the sync-up's
// work that follows a flow), then a short while more so that an extra request would show.
export async function waitForRequests(proxy, mark, count, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (proxy.since(mark).filter((e) => e.status !== undefined).length < count && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 50));
  }
  await new Promise((r) => setTimeout(r, 150));
  return proxy.since(mark);
}

// A recorded request as the comparisons read it: method, path and parsed body.
export function shape(entry) {
  let body;
  if (entry.bodyText === null) body = undefined;
  else { try { body = JSON.parse(entry.bodyText); } catch { body = entry.bodyText; } }
  return {method: entry.method, path: entry.path, body};
}

// Checks the received requests against an expected list: each expected item names method and path
// and, when given, the exact body or a predicate on it.
export function expectRequests(assert, received, expected) {
  const got = received.map(shape);
  assert.deepEqual(got.map((g) => g.method + ' ' + g.path), expected.map((e) => e.method + ' ' + e.path),
                   'requests in order');
  expected.forEach((e, i) => {
    if (e.body === undefined && !('body' in e)) return;
    if (typeof e.body === 'function') assert.ok(e.body(got[i].body), 'body of request ' + i + ' ' + e.path + ': ' + JSON.stringify(got[i].body));
    else assert.deepEqual(got[i].body, e.body, 'body of request ' + i + ' ' + e.path);
  });
  return got;
}

function bodyMatches(e, body) {
  if (e.body === undefined && !('body' in e)) return true;
  return typeof e.body === 'function' ? !!e.body(body) : isDeepStrictEqual(body, e.body);
}

// The same check where the page sends look-ups together, so that their order on the wire is the
// engine's: the same requests (method, path and body or predicate), in any order. Answers the
// received entry of each expected item, in the order expected.
export function expectRequestSet(assert, received, expected) {
  const got = received.map(shape);
  const key = (x) => x.method + ' ' + x.path;
  assert.deepEqual(got.map(key).sort(), expected.map(key).sort(), 'the same requests, in any order');
  const used = new Set();
  return expected.map((e) => {
    const i = got.findIndex((g, j) => !used.has(j) && key(g) === key(e) && bodyMatches(e, g.body));
    assert.ok(i >= 0, 'a request ' + key(e) + ' with the body expected, among: ' +
              JSON.stringify(got.filter((g) => key(g) === key(e)).map((g) => g.body)));
    used.add(i);
    return received[i];
  });
}

// The first received request of a method and path.
export function findRequest(received, method, p) {
  return received.find((e) => e.method === method && e.path === p);
}

// A ticket of the session on the cash-desk screen, through the session's tickets.
export async function showTicket(page, piece) {
  await act(page, '#act-session');
  await page.waitForSelector('#panel:not([hidden])');
  await page.click(`#panel-body button[data-piece="${piece}"]`);
  await page.waitForSelector('#panel', {state: 'hidden'});
  await waitIdle(page);
  await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent === p, piece);
}

// An action button of the cash desk, as a cashier reaches it: its group's tab first when the
// group shown is another one.
export async function act(page, selector) {
  const tab = await page.evaluate((s) => {
    const group = document.querySelector(s).closest('.action-group');
    return group && group.hidden ? '#tab-' + group.getAttribute('data-group') : null;
  }, selector);
  if (tab) await page.click(tab);
  await page.click(selector);
}
