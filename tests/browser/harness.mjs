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
// The shared data generator: VTQ_GEN_DATA where it lies elsewhere, else beside the checkout or
// beside the folder of its worktrees.
export const GENERATOR = process.env.VTQ_GEN_DATA || ['../shared/tools/gen_data.py', '../../shared/tools/gen_data.py'].map((p) => path.resolve(SOURCE_DIR, p))
  .find((p) => fs.existsSync(p)) || path.resolve(SOURCE_DIR, '../shared/tools/gen_data.py');
export const BUILD_DIR = process.env.VTQ_BUILD_DIR || path.join(SOURCE_DIR, 'build');
// VTQ_ARTEFACTS: elsewhere than beside the build (a build shared with others, read-only to a run).
export const ARTEFACTS = process.env.VTQ_ARTEFACTS || path.join(BUILD_DIR, 'browser-artefacts');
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

// The shared generator's scale-S body (seed 1), with its cash desk made one this workstation can
// sell on, as the demo shop's is: the first till alone (the page assigns a workstation to the one
// till of its data), its session closed. It sells with the affair the generator names for it.
export function sellableShopData() {
  const data = sellableShopData.generated();
  data.DEVICES = [{...data.DEVICES[0], SITE_SESSION: null, SITE_SESSION_ETAT: 0, CAISSE_SESSION: null, CAISSE_SESSION_ETAT: 0,
                   CAISSE_SESSION_OUVERTURE: null, CAISSE_SESSION_CLOTURE: null, CAISSE_SESSION_OUVERTURE_PAR_LOCALGID: null,
                   LASTSEQ_TICKET: 0, LASTSEQ_DUPLICATA: 0, RUN_ONLY_ON_DEVICE: false, DEVICE_ID_ALLOWED: null}];
  return data;
}
// The body as the generator writes it.
sellableShopData.generated = () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-shop-'));
  const file = path.join(dir, 'syncdown-S.json');
  spawnSync('python3', [GENERATOR, 'syncdown', '--scale', 'S', '--seed', '1', '--out', file], {stdio: 'ignore'});
  const data = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.rmSync(dir, {recursive: true, force: true});
  return data;
};

export function missingTools() {
  const missing = [];
  if (!fs.existsSync(CHROMIUM)) missing.push(CHROMIUM);
  if (!fs.existsSync(path.join(SOURCE_DIR, 'node_modules/playwright-core'))) missing.push('playwright-core');
  if (spawnSync('sh', ['-c', 'command -v Xvfb']).status !== 0) missing.push('Xvfb');
  return missing;
}

// A step of the rig that waits on something outside this process, bounded: it rejects with an
// error naming the step when no answer came in time, so that a stuck child shows as a failure
// instead of a run that never ends. `onTimeout` may clean up what the step left behind.
export function within(ms, step, promise, onTimeout = null) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => {
      try { onTimeout?.(); } catch { /* best effort */ }
      reject(new Error(step + ': no answer within ' + Math.round(ms / 1000) + ' s'));
    }, ms);
  });
  return Promise.race([Promise.resolve(promise), late]).finally(() => clearTimeout(timer));
}

// Runs a start-up step up to `attempts` times: a start that loses a race with another run on
// the machine (a display, a port) or that a loaded machine makes miss its bound starts again;
// the last failure is the one reported.
export async function retried(step, attempts, start) {
  let last;
  for (let i = 1; i <= attempts; i++) {
    try { return await start(i); } catch (e) { last = e; }
  }
  throw new Error(step + ' failed after ' + attempts + ' attempts: ' + last.message, {cause: last});
}

// The bounds of the start-up steps; a loaded machine (several browser files at once) is slow.
export const START_MS = 60000;
export const STOP_MS = 20000;
const XVFB_MS = 30000;

export function startXvfb() {
  return retried('Xvfb', 3, () => startXvfbOnce());
}

async function startXvfbOnce() {
  const proc = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1440x900x24', '-nolisten', 'tcp', '-noreset'],
                           {stdio: ['ignore', 'ignore', 'ignore', 'pipe'], detached: true}));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => { kill(proc); reject(new Error('Xvfb gave no display within ' + XVFB_MS / 1000 + ' s')); }, XVFB_MS);
    proc.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) { clearTimeout(timer); resolve(':' + text.trim()); }
    });
    proc.on('error', (e) => { clearTimeout(timer); reject(new Error('Xvfb: ' + e.message)); });
    proc.on('exit', (code, signal) => { clearTimeout(timer); reject(new Error('Xvfb ended (' + (signal || code) + ') before it gave a display')); });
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

// The port the page's files are served from is known before the back end starts: the back end
// serves a web origin only when it is in VTQ_ALLOWED_ORIGINS. The server that serves them is
// opened then and stays open for the whole test process (startStatic only sets what it serves):
// a port probed and closed could be taken by another run on the machine before it is listened
// on again, and a listen that fails leaves a hook waiting for ever.
let webServer = null;
let webHandler = null;
async function reserveWebPort() {
  if (!webServer) {
    const server = http.createServer((req, res) => {
      // A request that breaks the handler (a path that does not decode) is answered, not left
      // open with the error thrown into whichever test runs.
      try {
        if (webHandler) webHandler(req, res);
        else { res.writeHead(503); res.end(); }
      } catch (e) {
        if (!res.headersSent) res.writeHead(400, {'content-type': 'text/plain'});
        res.end(String(e.message));
      }
    });
    await within(START_MS, 'static server listen', new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', resolve);
    }));
    server.unref();
    webServer = server;
  }
  return webServer.address().port;
}

// The back end with its own data folder; resolves once its start line names the real port.
// Started again on the same home with the token of the first start, it stands for the same
// workstation's back end after a crash.
export async function startBackend(home, {token: fixedToken = null} = {}) {
  home = home || fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-browser-'));
  const env = {PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
               VTQ_LISTEN_ADDR: '127.0.0.1:0', LANG: 'C.UTF-8',
               VTQ_ALLOWED_ORIGINS: 'http://127.0.0.1:' + (await reserveWebPort())};
  if (fixedToken) env.VTQ_LOCAL_TOKEN = fixedToken;
  const proc = track(spawn(path.join(BUILD_DIR, 'vtq-local-api'), [], {env, stdio: ['ignore', 'pipe', 'pipe'], detached: true}));
  let stderr = '';
  proc.stderr.on('data', (c) => { stderr += c.toString(); });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      kill(proc);
      reject(new Error('back end start: no start line within ' + START_MS / 1000 + ' s; stdout: ' + out + '; stderr: ' + stderr));
    }, START_MS);
    proc.stdout.on('data', (chunk) => {
      out += chunk.toString();
      const m = /Server started on (http:\/\/[0-9.]+:\d+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    proc.on('error', (e) => { clearTimeout(timer); reject(new Error('back end start: ' + e.message)); });
    proc.on('exit', (code, signal) => { clearTimeout(timer); reject(new Error('back end ended with ' + (signal || code) + ': ' + stderr)); });
  });
  const dataDir = path.join(env.XDG_DATA_HOME, 'com.atelierverdalsoft.verdaltessanworkspaceapp');
  const tokenFile = path.join(dataDir, 'local-api.token');
  const token = fs.existsSync(tokenFile) ? fs.readFileSync(tokenFile, 'utf8').trim() : null;
  return {url, token, home, dataDir, db: path.join(dataDir, 'db.sqlite'), stop: () => kill(proc),
          crash: () => new Promise((resolve) => {
            if (proc.exitCode !== null || proc.signalCode !== null) { resolve(); return; }
            proc.once('exit', resolve);
            process.kill(-proc.pid, 'SIGKILL');
          })};
}

// Rows of a query on the back end's database file, through the sqlite3 command.
export function query(dbFile, sql) {
  const r = spawnSync('sqlite3', ['-json', dbFile, sql], {encoding: 'utf8'});
  if (r.status !== 0) throw new Error('sqlite3: ' + r.stderr);
  return r.stdout.trim() ? JSON.parse(r.stdout) : [];
}

// Forwards every request to the back end unchanged and keeps what it received and answered.
// A test may refuse a path (answered here, never received by the back end, so not kept), hold
// its requests back until it lets them go (a gate: no test waits on a time), or lose their
// answers (the back end does the request; the page gets a gateway error), in whichever engine. Faults of the wire,
// each for the next requests of a path: an answer lost (the back end did the work, the connection
// closes before the page has a byte of it), a request lost (closed before the back end gets it),
// an answer cut (its head and half its body, then closed), a request held at a gate until the test
// opens it. `arrival(p)` and `answered(p)` resolve on the next such event, so that a test waits
// for what happens rather than for a time.
export async function startProxy(target) {
  let t = new URL(target);
  const log = [];
  const rules = new Map();
  const faults = new Map();
  const gates = new Map();
  const waiters = [];
  const pathOf = (url) => new URL(url, 'http://x').pathname;
  const notify = (event, entry) => {
    for (let i = waiters.length - 1; i >= 0; i--) {
      const w = waiters[i];
      if (w.event === event && w.path === pathOf(entry.path)) { waiters.splice(i, 1); w.resolve(entry); }
    }
  };
  const until = (event, p) => new Promise((resolve) => waiters.push({event, path: p, resolve}));
  const takeFault = (p) => {
    const list = faults.get(p);
    if (!list || !list.length) return null;
    const f = list[0];
    if (--f.left <= 0) list.shift();
    return f.kind;
  };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      const p = pathOf(req.url);
      const rule = req.method === 'OPTIONS' ? null : rules.get(p);
      if (rule?.refuse) {
        res.writeHead(rule.refuse.status, {'content-type': 'application/json', 'access-control-allow-origin': req.headers.origin || '*'});
        res.end(rule.refuse.body);
        return;
      }
      const fault = req.method === 'OPTIONS' ? null : takeFault(p);
      if (fault === 'request') { req.socket.destroy(); return; }
      const entry = {method: req.method, path: req.url, headers: req.headers, bodyText: body.length ? body.toString('utf8') : null};
      log.push(entry);
      if (req.method !== 'OPTIONS') notify('arrival', entry);
      // A back end that breaks off its answer (stopped or restarted by a test) gives the page a
      // gateway error: the page's request never stays unanswered.
      const gatewayError = () => {
        if (entry.status === undefined) entry.status = 502;
        if (!res.headersSent) res.writeHead(502, {'access-control-allow-origin': req.headers.origin || '*'});
        res.end();
      };
      const gate = req.method === 'OPTIONS' ? null : gates.get(p);
      if (gate) await gate.opened;
      if (gate?.dropped) { entry.status = 'dropped'; req.socket.destroy(); return; }
      const fwd = http.request({host: t.hostname, port: t.port, method: req.method, path: req.url, headers: req.headers}, (up) => {
        const back = [];
        up.on('error', gatewayError);
        up.on('aborted', gatewayError);
        up.on('data', (c) => back.push(c));
        up.on('end', () => {
          entry.status = up.statusCode;
          entry.answerText = Buffer.concat(back).toString('utf8');
          entry.lost = fault === 'answer' || fault === 'cut' || !!rule?.lose;
          const all = Buffer.concat(back);
          if (rule?.lose) {
            res.writeHead(502, {'access-control-allow-origin': req.headers.origin || '*'});
            res.end();
          } else if (fault === 'answer') res.socket.destroy();
          else if (fault === 'cut') {
            res.writeHead(up.statusCode, up.headers);
            res.write(all.subarray(0, Math.floor(all.length / 2)), () => res.socket.destroy());
          } else {
            res.writeHead(up.statusCode, up.headers);
            res.end(all);
          }
          if (req.method !== 'OPTIONS') notify('answered', entry);
        });
      });
      fwd.on('error', () => {
        gatewayError();
        if (req.method !== 'OPTIONS') notify('answered', entry);
      });
      fwd.end(body);
    });
  });
  await within(START_MS, 'proxy listen', new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  }));
  const url = 'http://127.0.0.1:' + server.address().port;
  const addFault = (kind) => (p, times = 1) => {
    if (!faults.has(p)) faults.set(p, []);
    faults.get(p).push({kind, left: times});
  };
  function closeGate(p) {
    let open;
    const opened = new Promise((r) => { open = r; });
    gates.set(p, {opened, open});
  }
  function openGate(p) { const g = gates.get(p); gates.delete(p); g?.open(); }
  return {
    url, log,
    setTarget: (next) => { t = new URL(next); },
    refuse: (p, status, body) => rules.set(p, {refuse: {status, body}}),
    lose: (p) => rules.set(p, {lose: true}),
    release: (p) => rules.delete(p),
    loseAnswer: addFault('answer'),
    loseRequest: addFault('request'),
    cutAnswer: addFault('cut'),
    clearFaults: (p) => faults.delete(p),
    // Requests of `p` wait at the gate until it is opened (those waiting then go on, in order).
    closeGate,
    openGate,
    // The same gate, with the function that opens it.
    gate: (p) => { closeGate(p); return () => openGate(p); },
    // The requests waiting at the gate stay held while the later ones of `p` pass; the function
    // answered lets the held ones go on (a save overtaken on the way).
    holdWaiting: (p) => { const g = gates.get(p); gates.delete(p); return () => g?.open(); },
    // The requests waiting at the gate never reach the back end (the page went away first).
    dropGate: (p) => { const g = gates.get(p); gates.delete(p); if (g) { g.dropped = true; g.open(); } },
    arrival: (p) => until('arrival', p),
    answered: (p) => until('answered', p),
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
  let handOver = null;
  const handler = (req, res) => {
    let p = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/$/, '');
    if (p === '/__rig/local-api') {
      // Nothing handed over is no content, not a failure the page's console would show.
      res.writeHead(handOver ? 200 : 204, {'content-type': 'application/json', 'cache-control': 'no-store'});
      res.end(handOver ? JSON.stringify(handOver) : '');
      return;
    }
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
  };
  const port = await reserveWebPort();
  webHandler = handler;
  return {url: 'http://127.0.0.1:' + port,
          // What the stand-in hands the next documents as the local API's address and secret.
          setLocalApi: (given) => { handOver = given; },
          setStandIn: (config, extra = null) => {
            standIn = config ? '(' + installStandIn + ')(' + JSON.stringify(config) + ');\n' + (extra ? extra + '\n' : '') : null;
          },
          // The server stays open for the next rig of this process; this one's files are no
          // longer served and the browser's connections are dropped.
          stop: async () => {
            if (webHandler === handler) webHandler = null;
            webServer.closeAllConnections();
          }};
}

const PLACEHOLDER_PUBLISHER = 'https://ressources.verdaltessan.invalid';
const RIG_PUBLISHER = 'https://ressources.verdaltessan.test';

// Chromium's launch has its own bound (playwright's timeout, which kills what it started); a
// launch that misses it on a loaded machine is tried again.
export async function launchBrowser(display) {
  const {chromium} = await import(path.join(SOURCE_DIR, 'node_modules/playwright-core/index.mjs'));
  return retried('Chromium launch', 2, () => within(START_MS + 10000, 'Chromium launch',
    chromium.launch({executablePath: CHROMIUM, headless: false, timeout: START_MS,
                     env: {...process.env, DISPLAY: display},
                     args: ['--no-sandbox', '--disable-gpu', '--window-size=1400,880', '--no-first-run']})));
}

// A browser's page with its context, each step bounded (playwright does not bound these).
export async function newChromiumPage(browser, {viewport, initScripts, manifest}) {
  const context = await within(START_MS, 'Chromium new context', browser.newContext({viewport}));
  try {
    for (const [script, arg] of initScripts) await within(START_MS, 'Chromium init script', context.addInitScript(script, arg));
    // The build names no publisher's server (its placeholder address is in the reserved domain
    // "invalid"), as the page is shipped. With a manifest (or an HTTP status to answer) the page's
    // settings name one, as a release build's would, and the test answers for it.
    await within(START_MS, 'Chromium route', context.route(PLACEHOLDER_PUBLISHER + '/**', (route) => route.abort('namenotresolved')));
    if (manifest) {
      await within(START_MS, 'Chromium route', context.route('**/js/settings.js', async (route) => {
        const r = await route.fetch();
        route.fulfill({response: r, body: (await r.text()).replace(PLACEHOLDER_PUBLISHER, RIG_PUBLISHER)});
      }));
      await within(START_MS, 'Chromium route', context.route(RIG_PUBLISHER + '/**', (route) => route.fulfill(typeof manifest === 'number'
        ? {status: manifest, body: '', headers: {'access-control-allow-origin': '*'}}
        : {status: 200, contentType: 'application/json', body: JSON.stringify(manifest), headers: {'access-control-allow-origin': '*'}})));
    }
    const page = await within(START_MS, 'Chromium new page', context.newPage());
    return {context, page};
  } catch (e) {
    within(STOP_MS, 'Chromium context close', context.close()).catch(() => {});
    throw e;
  }
}

// A page under a stand-in of the shell: the page-interface global (its calls recorded) and the
// hand-over of the local API's address and secret that the workstation injects.
// The sync-up timers' clock is multiplied by timerScale: the default puts their periods hours
// away, so that they stay out of the flows' request sequences; a sync-up test shortens it.
// A print is recorded (session storage "test.printed": the print area's text) instead of reaching a
// printer: the shell's print command (its arguments in "test.print-calls") or, without the shell,
// window.print(). The shell's print answers "printed" on the printer "Imprimante du banc"; a test
// makes it answer otherwise with setPrintOutcome (then nothing is recorded as printed).
// The shell's answers to page commands can be set by a test: window.__shellAnswers[command] is
// called with the arguments and its promise is the answer (a rejection is the shell's error text).
export function installStandIn({apiUrl, token, shell, timerScale, keysKept = true}) {
  // The hand-over of this document: the one the test set last (a back end started anew gives a
  // new secret), else the rig's first.
  let handed = null;
  try {
    const x = new XMLHttpRequest();
    x.open('GET', '/__rig/local-api', false);
    x.send();
    if (x.status === 200) handed = JSON.parse(x.responseText);
  } catch { /* no page origin yet (the blank page before the first load) */ }
  window.__VTQ_LOCAL_API__ = Object.freeze(handed || {url: apiUrl, token});
  window.__VTQ_TIMER_SCALE__ = timerScale;
  // Kept in the tab's session storage: a Z closing reloads the page after printing.
  const recordPrint = () => {
    const area = document.getElementById('print-area');
    const printed = JSON.parse(sessionStorage.getItem('test.printed') || '[]');
    printed.push(area ? area.textContent : '');
    sessionStorage.setItem('test.printed', JSON.stringify(printed));
  };
  window.print = recordPrint;
  // The shell's print: its outcome as the test set it ({outcome, printer, error}), else printed.
  const printPage = (args) => {
    const calls = JSON.parse(sessionStorage.getItem('test.print-calls') || '[]');
    calls.push(args || {});
    sessionStorage.setItem('test.print-calls', JSON.stringify(calls));
    const set = JSON.parse(sessionStorage.getItem('test.print-outcome') || 'null');
    if (set && set.outcome !== 'printed') return Promise.resolve({printer: null, ...set});
    recordPrint();
    return Promise.resolve({outcome: 'printed', printer: 'Imprimante du banc'});
  };
  if (!shell) return;
  const calls = [];
  const listeners = {};
  window.__shellCalls = calls;
  window.__shellAnswers = {};
  window.__shellEmit = (name, payload) => (listeners[name] || []).forEach((h) => h({event: name, payload}));
  // The shell's keys, made and used as the shell does (ECDSA P-256, signatures as r || s in base64,
  // the public key as its SPKI in base64), kept as the browser's key objects in the database
  // 'vtq-rig-shell-keys' of the rig's page. They outlive the page's reloads (the shell runs on)
  // and, with keysKept (the default), the rig's restarts too, as the desktop's secret store keeps
  // them; without it (or once setKeysKept turned it off for the tab) the rig's restart
  // (restartWorkstation) deletes that database, as a shell that kept them in its memory only loses
  // them. Not recorded in the calls.
  const keptNow = () => keysKept !== false && sessionStorage.getItem('test.keys-kept') !== 'false';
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
  const spkiOf = (pair) => crypto.subtle.exportKey('spki', pair.publicKey).then(b64);
  const publicOf = (pair) => pair ? spkiOf(pair).then((publicKey) => ({publicKey, kept: keptNow()})) : null;
  const sessionKeys = {
    // One key a session: a second make is refused and the key held stays (checked and put in one
    // transaction, so that two makes at once cannot both pass).
    session_key_make: ({session}) => crypto.subtle.generateKey(ALG, false, ['sign', 'verify']).then((pair) => keyStore().then((db) =>
      new Promise((resolve, reject) => {
        const tx = db.transaction('keys', 'readwrite');
        const store = tx.objectStore('keys');
        let refused = false;
        store.getKey(session).onsuccess = (e) => { if (e.target.result !== undefined) refused = true; else store.put(pair, session); };
        tx.oncomplete = () => { db.close(); if (refused) reject('Cette session a déjà une clé de signature.'); else resolve(publicOf(pair)); };
        tx.onerror = tx.onabort = () => { db.close(); reject(tx.error); };
      }))),
    session_key_public: ({session}) => keyRun('readonly', (s) => s.get(session)).then(publicOf),
    session_key_sign: ({session, data}) => keyRun('readonly', (s) => s.get(session)).then((pair) => {
      if (!pair) throw "Cette session n'a pas de clé de signature.";
      return crypto.subtle.sign({name: 'ECDSA', hash: 'SHA-256'}, pair.privateKey, new TextEncoder().encode(data)).then(b64);
    }),
    session_key_forget: ({session}) => keyRun('readwrite', (s) => s.delete(session)).then(() => null),
    session_key_list: () => keyStore().then((db) => new Promise((resolve, reject) => {
      const tx = db.transaction('keys', 'readonly');
      const keys = tx.objectStore('keys').getAllKeys(), values = tx.objectStore('keys').getAll();
      tx.oncomplete = () => {
        db.close();
        Promise.all(values.result.map(spkiOf)).then((spki) => resolve({kept: keptNow(), sessions: keys.result.map((session, i) => ({session, publicKey: spki[i]}))}), reject);
      };
      tx.onerror = tx.onabort = () => { db.close(); reject(tx.error); };
    }))
  };
  window.__VTQ__ = {
    core: {invoke: (cmd, args) => {
      if (sessionKeys[cmd] && !window.__shellAnswers[cmd]) return sessionKeys[cmd](args);
      if (cmd === 'print_page' && !window.__shellAnswers[cmd]) return printPage(args);
      // A printer is chosen (no dialog) unless a test says otherwise; a print given up on frees nothing here.
      if (cmd === 'print_state' && !window.__shellAnswers[cmd]) return Promise.resolve({chosen: true, printer: 'Imprimante du banc'});
      if (cmd === 'print_release' && !window.__shellAnswers[cmd]) { calls.push({cmd, args}); return Promise.resolve(null); }
      calls.push({cmd, args});
      return window.__shellAnswers[cmd] ? window.__shellAnswers[cmd](args) : Promise.resolve(null);
    }},
    event: {listen: (name, h) => { (listeners[name] = listeners[name] || []).push(h); calls.push({cmd: 'plugin:event|listen', args: {event: name}}); return Promise.resolve(() => {}); }},
    window: {getCurrentWindow: () => ({label: 'main', minimize: () => { calls.push({cmd: 'plugin:window|minimize', args: {label: 'main'}}); return Promise.resolve(); }})},
    process: {exit: (code) => { calls.push({cmd: 'plugin:process|exit', args: {code}}); return Promise.resolve(); }},
    path: {appLocalDataDir: () => Promise.resolve('/tmp/vtq'), join: (...p) => Promise.resolve(p.join('/'))}
  };
}

// Whether the stand-in's keys outlive the rig's restarts, for the page's tab from now on (false: a
// shell without a secret store), kept across its reloads.
export function setKeysKept(page, kept) {
  return page.evaluate((k) => sessionStorage.setItem('test.keys-kept', String(k)), kept);
}

// How the stand-in's next prints end, for the page's tab ({outcome: 'cancelled' | 'failed',
// printer, error}, or null for printed), kept across its reloads.
export function setPrintOutcome(page, outcome) {
  return page.evaluate((o) => sessionStorage.setItem('test.print-outcome', JSON.stringify(o)), outcome);
}

export async function openPage(browser, {appUrl, apiUrl, token = null, shell = true, manifest = null, timerScale = 1000, keysKept = true}) {
  const {context, page} = await newChromiumPage(browser, {viewport: {width: 1400, height: 860}, manifest,
                                                           initScripts: [[installStandIn, {apiUrl, token, shell, timerScale, keysKept}]]});
  await page.goto(appUrl + '/', {timeout: START_MS});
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
  rig.keysKept = options.keysKept !== false;
  rig.page.setDefaultTimeout(timeoutMs);
  return rig;
}

// The workstation restarted, as a crash or an update restarts it, on a Chromium rig: the back end
// killed and started again on its data folder (a new secret handed to the page), the shell's keys
// lost unless the rig keeps them as a secret store would (startChromiumRig's keysKept), and the
// page loaded anew; the webview's storage is kept. Back on whatever first screen the page opens.
export async function restartWorkstation(rig) {
  const {home} = rig.backend;
  await rig.backend.crash();
  if (!rig.keysKept || await rig.page.evaluate(() => sessionStorage.getItem('test.keys-kept') === 'false')) {
    await rig.page.evaluate(() => new Promise((resolve, reject) => {
      const r = indexedDB.deleteDatabase('vtq-rig-shell-keys');
      r.onsuccess = resolve;
      r.onerror = () => reject(r.error);
    }));
  }
  rig.backend = await startBackend(home);
  rig.proxy.setTarget(rig.backend.url);
  rig.web.setLocalApi({url: rig.proxy.url, token: rig.backend.token});
  await rig.page.reload({timeout: START_MS});
  await rig.page.waitForFunction(() => window.VTQ && document.querySelector('section[id$="-page"]:not([hidden])') &&
                                       !document.body.classList.contains('busy'), undefined, {timeout: START_MS});
}

// Stops whatever of a rig was started, the browser first. Every step is bounded and the later
// ones run whatever an earlier one did (a browser that does not answer its close is killed with
// the rest when the process ends); the first failure is reported once all are done.
export async function stopRig(rig) {
  const steps = [['browser context close', () => rig.context?.close()], ['browser close', () => rig.browser?.close()],
                 ['static server stop', () => rig.web?.stop()], ['proxy stop', () => rig.proxy?.stop()],
                 ['back end stop', () => rig.backend?.stop()], ['Xvfb stop', () => rig.xvfb?.stop()]];
  let first = null;
  for (const [step, stop] of steps) {
    try { await within(STOP_MS, step, stop()); } catch (e) { first = first || e; }
  }
  if (first) throw first;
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

// A fresh workstation with `shop` loaded from a data-set file, this workstation assigned to its
// cash desk, back on the landing page; `rig` is filled as it starts (a Chromium rig).
export async function startWithShop(rig, shop) {
  await startChromiumRig(rig);
  await loadShop(rig.page, shop);
}

// From the first start: the local account, then the shop's data set posted through the sync-down
// page (this workstation assigned to its cash desk), back on the landing page.
export async function loadShop(page, shop, {timeout = 90000} = {}) {
  await createAccountAndSignIn(page);
  await page.click('#tile-sync');
  await page.setInputFiles('#sync-file-input', {name: 'boutique.json', mimeType: 'application/json',
                                                buffer: Buffer.from(JSON.stringify(shop))});
  await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Poste affecté'), null, {timeout});
  await waitIdle(page);
  await page.click('#sync-back');
}

// The shop loaded, then a session opened with the float given: the cash-desk screen.
export async function openShopSession(page, shop, openingFloat) {
  await loadShop(page, shop);
  await openSession(page, openingFloat);
}

// From the landing page: a session opened with the float given, then the cash-desk screen.
async function openSession(page, openingFloat) {
  await page.click('#tile-session');
  await page.fill('#session-float', openingFloat);
  await page.click('#session-open');
  await page.waitForSelector('#cashdesk-page:not([hidden])');
  await waitIdle(page);
}

export const waitIdle = (page) => page.waitForFunction(() => !document.body.classList.contains('busy'));

// The stock each article line of the ticket on the screen shows under its name ("stock N"), as
// [AR_REF, N], N null where it shows none (components, the stamp and gift cards left out).
export const stockShown = (page) => page.evaluate(() => window.VTQ.currentTicket().LIGNES
  .filter((l) => !window.VTQ.money.isComponent(l) && !l.DL_TIMBRE && !l.DL_GIFTCARD).map((l) => {
    const detail = document.querySelector(`#lines-body [data-line="${l.PK_ID}"]`).closest('tr').querySelector('.line-detail').textContent;
    const m = / · stock (-?[\d,]+)$/.exec(detail);
    return [l.AR_REF, m ? Number(m[1].replace(',', '.')) : null];
  }));

// From the first start to the cash-desk screen: the local account, the demo shop loaded (this
// workstation assigned to its cash desk), then a session opened with the float given.
export async function openDemoSession(page, openingFloat) {
  await createAccountAndSignIn(page);
  await page.click('#landing-demo');
  await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Poste affecté'));
  await waitIdle(page);
  await page.click('#sync-back');
  await openSession(page, openingFloat);
}

// One article scanned and the ticket paid with one payment mode; answers the ticket's number.
// One article scanned onto the open ticket and part of it paid: the ticket stays open, holding a
// payment. Answers the ticket's number.
export async function ringUpAndPayPart(page, barcode, mode, amount) {
  const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  await page.scanner(barcode);
  await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length > 0);
  await waitIdle(page);
  await page.fill('#pay-amount', amount);
  await page.click(`#pay-modes button[data-mode="${mode}"]`);
  await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 1);
  await waitIdle(page);
  return piece;
}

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

// The page's database refuses every write (full or unavailable), so that the local tenant
// refuses each upload of the sync-up; tenantAnswers gives it its storage back.
export function tenantRefuses(page) {
  return page.evaluate(() => {
    const real = IDBObjectStore.prototype.put;
    window.__restoreStorage = () => { IDBObjectStore.prototype.put = real; };
    IDBObjectStore.prototype.put = function () { throw new DOMException('quota', 'QuotaExceededError'); };
  });
}
export const tenantAnswers = (page) => page.evaluate(() => window.__restoreStorage());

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

// The public key the session's opening receipt printed.
export async function openingKey(page) {
  const [opening] = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
  return /Clé publique : ((?:\S{8} ){10}\S{8})/.exec(opening)[1];
}

// tools/verify-chain.mjs run with `args`: its status, all it wrote, and its last line.
export function verifyChain(args) {
  const r = spawnSync(process.execPath, [path.join(SOURCE_DIR, 'tools/verify-chain.mjs'), ...args], {encoding: 'utf8'});
  return {status: r.status, out: (r.stdout + r.stderr).trim(), last: r.stdout.trim().split('\n').at(-1)};
}

// The page's own check of the session's signatures, with the public key its opening receipt
// printed: what it answers.
export async function verifyWithOpeningKey(page) {
  const key = await openingKey(page);
  await act(page, '#act-verify');
  await page.fill('#verify-key', key);
  await page.click('#verify-run');
  await page.waitForSelector('#verify-result');
  await waitIdle(page);
  return page.textContent('#verify-result');
}

// Every record of the page's database, {near: {key: value}, far: {key: value}}, read apart from the
// page's own connection.
export function pageRecords(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const r = indexedDB.open('vtq-page');
    r.onerror = () => reject(r.error);
    r.onsuccess = () => {
      const db = r.result;
      const out = {};
      const tx = db.transaction(['near', 'far'], 'readonly');
      let left = 2;
      for (const name of ['near', 'far']) {
        const store = tx.objectStore(name);
        const keys = store.getAllKeys(), values = store.getAll();
        values.onsuccess = () => {
          out[name] = Object.fromEntries(keys.result.map((k, i) => [k, values.result[i]]));
          if (--left === 0) { db.close(); resolve(out); }
        };
      }
    };
  }));
}

// A closed session as the local tenant keeps it, its tickets whole.
export const closedSession = (page, session) =>
  page.evaluate((s) => window.VTQ.tenant.exportSession(s).then((x) => x.closings[s] || null), session);
