// The page benchmark (`make bench`, or alone: node bench/page_bench.mjs [--reps N] [--engines a,b]
// [--trace]; or a day of tickets: node bench/page_bench.mjs --day N [--days D], see runDay below):
// the demo shop's cash desk in each engine of the browser rig (Chromium, and WebKitGTK through
// WebKitWebDriver where it is installed), talking straight to the real back end (build/vtq-local-api
// on a free port, no recording proxy). Each repetition is one cash-desk session: a scan adding a
// line, a scan adding to that line, nine more lines, a customer chosen on the ten-line ticket, the
// ticket paused and resumed, its closing payment, then the Z closing (after which the next
// repetition opens a new session). Each of these six actions is timed in the page (bench/page_probe.mjs
// says how: from the key or click to the first frame of the settled screen) and set beside its
// limit: the same requests replayed with node's http against a copy of the database taken just
// before the action, served by a second back end, wave after wave as the page sent them (the
// requests of one wave at once). A wave is a request chained after another: a request's wave is one
// more than the latest wave among the requests that had ended before it started; the action's
// waves are the longest such chain, its critical path.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {performance} from 'node:perf_hooks';
import * as h from '../tests/browser/harness.mjs';
import {ENGINES, startRig} from '../tests/browser/engines.mjs';
import {benchProbe} from './page_probe.mjs';
import {fillTickets} from '../tests/browser/fill_day.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
}
const REPS = Number(option('reps', process.env.VTQ_PAGE_BENCH_REPS || 5));
const ENGINE_NAMES = option('engines', process.env.VTQ_PAGE_BENCH_ENGINES || ENGINES.map((e) => e.name).join(',')).split(',');
// --trace: each timed action's requests on stderr, with their waves and times from the start.
const TRACE = process.argv.includes('--trace');
if (!(REPS >= 1)) throw new Error('--reps: a number of repetitions, at least 1');

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const codeOf = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
// Ten plain articles (no variants, no components): the ten lines of the ticket.
const TEN = ['AR000001', 'AR000003', 'AR000004', 'AR000005', 'AR000008', 'AR000009', 'AR000010', 'AR000011', 'AR000013', 'AR000014'];
// A customer on other prices than the counter's: every line is priced again.
const CUSTOMER = demo.CLIENTS.find((c) => c.CT_NUM === 'CL000012');
const CASH_MODE = 1;
const ACTION_TIMEOUT_MS = 30000;

// The actions in the order of the table, with the goals they are held to (ms, waves); every action
// is also held to three times its limit plus 50 ms.
const ACTIONS = [
  {name: 'scan adding a line', goal: {ms: 100, waves: 3}},
  {name: 'scan adding to a line'},
  {name: 'customer on ten lines', goal: {ms: 250}},
  {name: 'resumed ten-line ticket', goal: {ms: 250}},
  {name: 'closing payment'},
  {name: 'Z closing'}
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- the limit: the action's requests against a copy of the database --------------------------------
function snapshot(db) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-bench-limit-'));
  const dataDir = path.join(home, 'data', 'com.atelierverdalsoft.verdaltessanworkspaceapp');
  fs.mkdirSync(dataDir, {recursive: true});
  const r = spawnSync('sqlite3', [db, ".backup '" + path.join(dataDir, 'db.sqlite') + "'"], {encoding: 'utf8'});
  if (r.status !== 0) throw new Error('sqlite3 .backup: ' + r.stderr);
  return home;
}

function send(agent, base, token, rec) {
  const headers = {...rec.headers};
  for (const k of Object.keys(headers)) if (k.toLowerCase() === 'x-vtq-local-token') delete headers[k];
  if (token) headers['X-VTQ-Local-Token'] = token;
  const body = rec.body === null ? null : Buffer.from(rec.body, 'utf8');
  if (body) headers['Content-Length'] = body.length;
  const u = new URL(base + rec.path);
  return new Promise((resolve, reject) => {
    const req = http.request({host: u.hostname, port: u.port, path: u.pathname + u.search, method: rec.method, headers, agent}, (res) => {
      res.on('data', () => {});
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end(body || undefined);
  });
}

// The waves of the requests (kept in the order they started), numbered from 1. WebKit gives the
// page's clock to the millisecond: a request that starts in the millisecond another ends counts as
// chained after it.
function wavesOf(requests) {
  const waves = [];
  requests.forEach((r, i) => {
    let before = 0;
    for (let j = 0; j < i; j++) if (requests[j].t1 !== null && requests[j].t1 <= r.t0) before = Math.max(before, waves[j]);
    waves.push(before + 1);
  });
  return waves;
}

const isRead = (rec) => rec.method === 'GET' || /\/get$/.test(rec.path);

// Serves the copy, warms it with the action's reads (untimed, they change nothing), then times the
// action's requests wave by wave. Answers the time and how many answers' statuses differ from the page's.
async function limitOf(home, requests, waves) {
  const backend = await h.startBackend(home);
  const agent = new http.Agent({keepAlive: true, maxSockets: 6});
  try {
    for (const rec of requests.filter(isRead)) await send(agent, backend.url, backend.token, rec);
    const byWave = [];
    requests.forEach((rec, i) => { (byWave[waves[i] - 1] = byWave[waves[i] - 1] || []).push(rec); });
    let differ = 0;
    const t0 = performance.now();
    for (const wave of byWave) {
      if (!wave) continue;
      const statuses = await Promise.all(wave.map((rec) => send(agent, backend.url, backend.token, rec)));
      wave.forEach((rec, i) => { if (rec.status !== undefined && rec.status !== statuses[i]) differ += 1; });
    }
    return {ms: performance.now() - t0, differ};
  } finally {
    agent.destroy();
    await backend.stop();
  }
}

// --- driving the cash desk -----------------------------------------------------------------------------
// No request in flight and not busy, twice 100 ms apart: nothing of the last step runs on.
async function settle(page) {
  for (let calm = 0; calm < 2;) {
    calm = (await page.evaluate(() => window.__vtqBench.settled())) ? calm + 1 : 0;
    await sleep(100);
  }
}

// One timed action: the database copied, the probe armed with the screen condition, the trigger
// (the key or click), then the probe's figures and the limit.
async function timed(rig, figures, name, plan, trigger) {
  const {page} = rig;
  await settle(page);
  const home = snapshot(rig.backend.db);
  try {
    await page.evaluate((s) => window.__vtqBench.arm(s), {cond: plan.cond, key: plan.key || null});
    await trigger();
    if (plan.reload) await page.waitForFunction(() => window.__vtqBench && window.__vtqBench.reloaded(), null, {timeout: ACTION_TIMEOUT_MS});
    const out = await page.evaluate((ms) => window.__vtqBench.wait(ms), ACTION_TIMEOUT_MS);
    const fail = (why) => new Error(page.engineName + ': ' + name + ': ' + why + ': ' +
                                    JSON.stringify(out && {...out, requests: out.requests.map((r) => r.method + ' ' + r.path)}));
    if (!out || !out.done) throw fail('the screen did not settle');
    if (!out.requests.length) throw fail('no request to the local API was seen');
    if (out.requests.some((r) => r.t1 === null || r.t1 > out.end)) throw fail('a request ended after the end');
    const waves = wavesOf(out.requests);
    if (TRACE) {
      process.stderr.write(`${page.engineName}: ${name}: ${Math.round(out.end - out.start)} ms\n` + out.requests.map((r, i) =>
        `  wave ${waves[i]}  ${(r.t0 - out.start).toFixed(1)} .. ${(r.t1 - out.start).toFixed(1)} ms  ${r.method} ${r.path}\n`).join(''));
    }
    const limit = await limitOf(home, out.requests, waves);
    figures[name].push({ms: out.end - out.start, limit: limit.ms, differ: limit.differ, requests: out.requests.length,
                        waves: Math.max(...waves)});
  } finally {
    fs.rmSync(home, {recursive: true, force: true});
  }
}

async function typeCode(page, ref) {
  await page.fill('#code-input', codeOf(ref));
}

async function scanUntimed(page, ref) {
  const before = await page.count('#lines-body tr');
  await typeCode(page, ref);
  await page.press('#code-input', 'Enter');
  await page.waitForFunction((n) => document.querySelectorAll('#lines-body tr').length === n + 1, before);
  await settle(page);
}

async function repetition(rig, figures) {
  const {page} = rig;
  const t = (name, plan, trigger) => timed(rig, figures, name, plan, trigger);
  const lines = await page.count('#lines-body tr');
  if (lines !== 0) throw new Error('the repetition starts on a ticket with ' + lines + ' line(s)');

  await typeCode(page, TEN[0]);
  await t('scan adding a line', {key: 'Enter', cond: [{sel: '#lines-body tr', count: 1}]},
          () => page.press('#code-input', 'Enter'));
  const total = await page.textContent('#total-ttc');
  await typeCode(page, TEN[0]);
  await t('scan adding to a line', {key: 'Enter', cond: [{sel: '#total-ttc', notText: total}, {sel: '#lines-body tr', count: 1}]},
          () => page.press('#code-input', 'Enter'));
  for (const ref of TEN.slice(1)) await scanUntimed(page, ref);

  await page.click('#customer-button');
  await page.fill('#customer-search', CUSTOMER.CT_NUM);
  await page.click('#customer-search-button');
  const choice = `#customer-results button[data-ct="${CUSTOMER.CT_NUM}"]`;
  await page.waitForSelector(choice);
  await t('customer on ten lines', {cond: [{sel: '#ticket-customer', text: CUSTOMER.CT_INTITULE}]}, () => page.click(choice));

  const {piece, paused} = await pauseAndList(page);
  await t('resumed ten-line ticket', {cond: [{sel: '#panel', shown: false}, {sel: '#ticket-piece', text: piece},
                                             {sel: '#lines-body tr', count: TEN.length}]}, () => page.click(paused));

  await page.fill('#pay-amount', '1000');
  await t('closing payment', {cond: [{sel: '#message-bar.success', shown: true}, {sel: '#ticket-piece', notText: piece}]},
          () => page.click(`#pay-modes button[data-mode="${CASH_MODE}"]`));

  await h.act(page, '#act-z');
  await page.click('#modal-yes');
  await page.waitForSelector('#count-confirm');
  // The closing reloads the page; it is over on the session page with its notice.
  await t('Z closing', {reload: true, cond: [{sel: '#session-page', shown: true}, {sel: '#message-bar.success', shown: true}]},
          () => page.click('#count-confirm'));

  // The next session, for the next repetition.
  await page.fill('#session-float', '100');
  await page.click('#session-open');
  await page.waitForSelector('#cashdesk-page:not([hidden])');
  await settle(page);
}

async function runEngine(engine) {
  const rig = {};
  const figures = Object.fromEntries(ACTIONS.map((a) => [a.name, []]));
  try {
    await startRig(engine, rig, {proxy: false, initScript: '(' + benchProbe + ')();'});
    rig.page.setDefaultTimeout(ACTION_TIMEOUT_MS);
    await h.openDemoSession(rig.page, '100');
    for (let r = 1; r <= REPS; r++) {
      process.stderr.write(`page bench: ${engine.name}, repetition ${r}/${REPS}\n`);
      await repetition(rig, figures);
    }
  } finally {
    await h.stopRig(rig);
  }
  return figures;
}

// --- the table -------------------------------------------------------------------------------------------
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const spread = (xs) => [Math.min(...xs), median(xs), Math.max(...xs)].map((x) => Math.round(x)).join(' / ');

function goalText(action, ms, limit, waves) {
  const misses = [];
  if (action.goal?.ms !== undefined && ms > action.goal.ms) misses.push('> ' + action.goal.ms + ' ms');
  if (action.goal?.waves !== undefined && waves > action.goal.waves) misses.push('> ' + action.goal.waves + ' waves');
  if (ms > 3 * limit + 50) misses.push('> 3×limit+50');
  return misses.length ? 'no: ' + misses.join(', ') : 'yes';
}

function table(engineName, figures, load) {
  const head = ['action', 'page ms min/med/max', 'limit ms min/med/max', 'page/limit', 'waves', 'requests', 'goal (medians)'];
  const rows = ACTIONS.map((a) => {
    const f = figures[a.name];
    const ms = median(f.map((x) => x.ms));
    const limit = median(f.map((x) => x.limit));
    const waves = median(f.map((x) => x.waves));
    const differ = f.reduce((n, x) => n + x.differ, 0);
    return [a.name + (differ ? ` (${differ} replayed answers differ)` : ''), spread(f.map((x) => x.ms)), spread(f.map((x) => x.limit)),
            (ms / limit).toFixed(1) + '×', String(waves), String(median(f.map((x) => x.requests))), goalText(a, ms, limit, waves)];
  });
  const widths = head.map((_, i) => Math.max(...[head, ...rows].map((r) => r[i].length)));
  const line = (r) => r.map((c, i) => (i === 0 || i === r.length - 1 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ').trimEnd();
  return [`${engineName}: ${REPS} repetition(s), page against build/vtq-local-api, limit = the same requests replayed; ` +
          `load average ${load.map((x) => x.toFixed(1)).join(' then ')} on ${os.cpus().length} cores`,
          line(head), ...rows.map(line)].join('\n');
}

// --- a day of tickets ------------------------------------------------------------------------------------
// --day N: one session of N tickets of 3 to 8 lines, paid cash, in Chromium against the real back
// end. Tickets 1-10 and the last 10 go through the screen, each scan (Enter -> line shown, page
// idle) and each closing (payment pressed -> next ticket ready) timed; at each end a ticket paused
// and resumed from the list and the X report are timed once; the tickets between are stored
// through the page's own save path (tests/browser/fill_day.mjs). Then the Z through the screen,
// and the session's chain checked by tools/verify-chain.mjs from the tenant's record of it.
// --days D: D - 1 sessions of N tickets filled and closed before the measured one (a month), then
// a lone day of N tickets in a fresh rig, the baseline.
// Prints one JSON line a day: medians over each end, the Z, the verifier, the storage the page
// holds, the load average when its measured session began and ended; with --days, a last line of
// the month's figures over the lone day's.
const DAY = Number(option('day', 0));
const DAYS = Number(option('days', 1));

// --profile X,Z,…: the page's processor profile of each action so named (Chromium's DevTools
// protocol), its functions by their own time on stderr, the whole profile in the temporary folder.
const PROFILE = (option('profile', '') || '').split(',').filter(Boolean);
let profiled = 0;
function ownTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const own = new Map();
  const dt = profile.timeDeltas || [];
  (profile.samples || []).forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const name = `${f.functionName || '(anonymous)'} ${f.url.split('/').slice(-2).join('/')}:${f.lineNumber + 1}`;
    own.set(name, (own.get(name) || 0) + (dt[i] || 0) / 1000);
  });
  return [...own].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([n, ms]) => `    ${ms.toFixed(1).padStart(8)} ms  ${n}`).join('\n');
}
async function profiling(page, plan) {
  if (!PROFILE.includes(plan.name) || !page.d.cdp) return null;
  const cdp = await page.d.cdp();
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', {interval: 200});
  await cdp.send('Profiler.start');
  return async () => {
    const {profile} = await cdp.send('Profiler.stop');
    const file = path.join(os.tmpdir(), `vtq-profile-${plan.name}-${++profiled}.cpuprofile`);
    fs.writeFileSync(file, JSON.stringify(profile));
    process.stderr.write(`${plan.name}: the page's own time by function (${file}):\n${ownTimes(profile)}\n`);
    await cdp.detach();
  };
}

async function timedAction(page, plan, trigger) {
  await settle(page);
  await page.evaluate((s) => window.__vtqBench.arm(s), {cond: plan.cond, key: plan.key || null});
  const profiled = await profiling(page, plan);
  await trigger();
  if (plan.reload) await page.waitForFunction(() => window.__vtqBench && window.__vtqBench.reloaded(), null, {timeout: 120000});
  const out = await page.evaluate((ms) => window.__vtqBench.wait(ms), 120000);
  if (!out || !out.done) throw new Error('day bench: the screen did not settle: ' + JSON.stringify(plan.cond));
  if (profiled) await profiled();
  if (TRACE) {
    process.stderr.write(`${plan.name || JSON.stringify(plan.cond)}: ${Math.round(out.end - out.start)} ms\n` + out.requests.map((r) =>
      `  ${(r.t0 - out.start).toFixed(1)} .. ${(r.t1 - out.start).toFixed(1)} ms  ${r.method} ${r.path}  ${r.body ? r.body.length : 0} -> ${r.bytes} B` +
      `  ${(r.body || '').slice(0, 160)}\n`).join(''));
  }
  return out.end - out.start;
}

// One ticket of `n` lines through the screen: the scans and the closing timed.
async function screenTicket(page, n, figures) {
  for (let i = 0; i < n; i++) {
    await typeCode(page, TEN[i]);
    figures.scan.push(await timedAction(page, {name: 'scan', key: 'Enter', cond: [{sel: '#lines-body tr', count: i + 1}, {sel: '#code-input', text: ''}]},
                                        () => page.press('#code-input', 'Enter')));
  }
  const piece = await page.textContent('#ticket-piece');
  await page.fill('#pay-amount', '1000');
  figures.close.push(await timedAction(page, {name: 'closing', cond: [{sel: '#message-bar.success', shown: true}, {sel: '#ticket-piece', notText: piece}]},
                                       () => page.click(`#pay-modes button[data-mode="${CASH_MODE}"]`)));
  return piece;
}

// The ticket on the screen paused, then the paused tickets' list opened: its piece and the
// list's button that resumes it.
async function pauseAndList(page) {
  const piece = await page.textContent('#ticket-piece');
  await h.act(page, '#act-pause');
  await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent !== p, piece);
  await settle(page);
  await h.act(page, '#act-paused');
  const paused = `#panel-body button[data-piece="${piece}"]`;
  await page.waitForSelector(paused);
  return {piece, paused};
}

// A ticket paused, then resumed from the list (timed), then paid; and the X report (timed).
async function resumeAndX(page, figures) {
  for (const ref of TEN.slice(0, 3)) await scanUntimed(page, ref);
  const {piece, paused} = await pauseAndList(page);
  figures.resume = await timedAction(page, {name: 'resume', cond: [{sel: '#panel', shown: false}, {sel: '#ticket-piece', text: piece},
                                                   {sel: '#lines-body tr', count: 3}]}, () => page.click(paused));
  await page.fill('#pay-amount', '1000');
  await page.click(`#pay-modes button[data-mode="${CASH_MODE}"]`);
  await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent !== p, piece);
  await settle(page);
  // The X's tab first, untimed: the action is the button.
  const tab = await page.evaluate(() => {
    const group = document.querySelector('#act-x').closest('.action-group');
    return group && group.hidden ? '#tab-' + group.getAttribute('data-group') : null;
  });
  if (tab) await page.click(tab);
  figures.x = await timedAction(page, {name: 'X', cond: [{sel: '#report-print', shown: true}]}, () => page.click('#act-x'));
  await page.click('#panel-close');
}

async function zThroughScreen(page) {
  await h.act(page, '#act-z');
  await page.click('#modal-yes');
  await page.waitForSelector('#count-confirm');
  return timedAction(page, {name: 'Z', reload: true, cond: [{sel: '#session-page', shown: true}, {sel: '#message-bar.success', shown: true}]},
                     () => page.click('#count-confirm'));
}

async function openNextSession(page) {
  await page.fill('#session-float', '100');
  await page.click('#session-open');
  await page.waitForSelector('#cashdesk-page:not([hidden])');
  await settle(page);
}

// What the page keeps: its web-storage items and its database's records, as JSON text (UTF-16 for
// the web storage, as it counts them), an answer kept as its bytes (a closed session's tickets)
// counting its bytes.
async function storageBytes(page) {
  const local = await page.evaluate(() => {
    let n = 0;
    for (let i = 0; i < localStorage.length; i++) n += localStorage.key(i).length + localStorage.getItem(localStorage.key(i)).length;
    return 2 * n;
  });
  // Counted in the page, a record at a time: a month's records are too many to hand over whole.
  return local + await page.evaluate(() => new Promise((resolve, reject) => {
    const r = indexedDB.open('vtq-page');
    r.onerror = () => reject(r.error);
    r.onsuccess = () => {
      const db = r.result, utf8 = new TextEncoder();
      const bytes = (x) => {
        let raw = 0;
        const text = JSON.stringify(x, (k, v) => {
          if (!(v instanceof ArrayBuffer)) return v;
          raw += v.byteLength;
          return null;
        });
        return utf8.encode(text).length + raw;
      };
      let total = 0, left = 2;
      const tx = db.transaction(['near', 'far'], 'readonly');
      for (const name of ['near', 'far']) {
        // As the store's records written as one JSON object: braces, a comma between two, "key":value.
        const cursor = tx.objectStore(name).openCursor();
        let n = 0;
        cursor.onsuccess = () => {
          const c = cursor.result;
          if (c) { total += (n++ ? 1 : 0) + bytes(String(c.key)) + 1 + bytes(c.value); c.continue(); return; }
          total += 2;
          if (--left === 0) { db.close(); resolve(total); }
        };
      }
    };
  }));
}

const openingKey = (page) => page.evaluate(() => {
  const printed = JSON.parse(sessionStorage.getItem('test.printed') || '[]').filter((t) => t.includes('Ouverture de session'));
  const m = /Clé publique\s*:?\s*((?:[A-Za-z0-9+/=]{8}\s*){11})/.exec(printed.at(-1) || '');
  return m ? m[1].trim() : null;
});

async function runDay(days) {
  const engine = ENGINES.find((e) => e.name === 'chromium');
  const rig = {};
  const median2 = (xs) => Math.round(median(xs));
  try {
    await startRig(engine, rig, {proxy: false, initScript: '(' + benchProbe + ')();'});
    const {page} = rig;
    page.setDefaultTimeout(120000);
    await h.openDemoSession(page, '100');
    const unused = {scan: [], close: []};
    for (let d = 1; d < days; d++) {
      process.stderr.write(`page bench: session ${d}/${days}, ${DAY} tickets filled\n`);
      const template = await screenTicket(page, 8, unused);
      await fillTickets(page, template, DAY - 1);
      await zThroughScreen(page);
      await openNextSession(page);
    }
    process.stderr.write(`page bench: the measured session, ${DAY} tickets\n`);
    const loadFrom = os.loadavg()[0];
    const session = await page.evaluate(() => window.VTQ.deskState.state.cash.device.CAISSE_SESSION);
    const key = await openingKey(page);
    const first = {scan: [], close: []}, last = {scan: [], close: []};
    let template = null;
    for (let i = 0; i < 10; i++) {
      const piece = await screenTicket(page, 3 + (i % 6), first);
      if (3 + (i % 6) === 8) template = piece;
    }
    await resumeAndX(page, first);
    const bytesFirst = await storageBytes(page);
    await fillTickets(page, template, Math.max(0, DAY - 22));
    for (let i = 0; i < 10; i++) await screenTicket(page, 3 + (i % 6), last);
    await resumeAndX(page, last);
    const bytesLast = await storageBytes(page);
    let zMs = null, zOk = false;
    try { zMs = await zThroughScreen(page); zOk = true; } catch (e) { process.stderr.write('page bench: the Z: ' + e.message + '\n'); }
    // What the closed session leaves kept, for good: the day's cost in the page's storage.
    const bytesClosed = await storageBytes(page);
    const kept = await page.evaluate((s) => window.VTQ.tenant.exportSession(s), session);
    const file = path.join(os.tmpdir(), `vtq-day-${process.pid}.json`);
    fs.writeFileSync(file, JSON.stringify(kept));
    const t0 = performance.now();
    const v = spawnSync(process.execPath, [path.join(h.SOURCE_DIR, 'tools/verify-chain.mjs'), '--tenant', file, '--session', session,
                                           '--public-key', key || ''], {encoding: 'utf8', maxBuffer: 1 << 30});
    const verifyMs = performance.now() - t0;
    // Kept with --trace, for the verifier's own profile.
    if (TRACE) process.stderr.write('page bench: the session as the tenant keeps it: ' + file + '\n');
    else fs.rmSync(file, {force: true});
    if (v.status !== 0) process.stderr.write('page bench: verify-chain: ' + (v.stdout + v.stderr).trim().split('\n').slice(-3).join(' | ') + '\n');
    const ends = (f) => ({scan_ms: median2(f.scan), close_ms: median2(f.close), resume_ms: Math.round(f.resume), x_ms: Math.round(f.x)});
    const line = {day: DAY, ...(days > 1 ? {days} : {}), first: ends(first), last: ends(last), z_ms: zMs === null ? null : Math.round(zMs),
                  z_ok: zOk, verify_ms: Math.round(verifyMs), verify_ok: v.status === 0,
                  storage_bytes: {first: bytesFirst, last: bytesLast, closed: bytesClosed}, load: [loadFrom, os.loadavg()[0]].map((x) => Number(x.toFixed(1)))};
    // The goal beside the figures (stderr: the JSON line stays the output's last).
    const ratio = (k) => line.last[k] / line.first[k];
    const goal = ['scan_ms', 'close_ms', 'resume_ms'].map((k) => `${k} last/first ${ratio(k).toFixed(2)} ${ratio(k) <= 1.3 ? 'yes' : 'no'}`)
      .concat([['x_ms', line.last.x_ms], ['z_ms', line.z_ms], ['verify_ms', line.verify_ms]].map(([k, ms]) =>
        `${k} ${ms} ${ms !== null && ms < 3000 ? 'yes' : 'no'}`));
    process.stderr.write(`page bench: the day's goal (last within 1.3 times the first; X, Z, verifier under 3 s), load average ` +
                         `${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores: ${goal.join(', ')}\n`);
    console.log(JSON.stringify(line));
    return line;
  } finally {
    await h.stopRig(rig);
  }
}

// The month's figures over the lone day's: every first within 1.3 times is the month's goal.
function monthOverDay(month, day) {
  const over = (a, b) => Object.fromEntries(Object.keys(a).map((k) => [k, Number((a[k] / b[k]).toFixed(2))]));
  const r = {month_over_day: {first: over(month.first, day.first), last: over(month.last, day.last),
                              z: Number((month.z_ms / day.z_ms).toFixed(2)), verify: Number((month.verify_ms / day.verify_ms).toFixed(2))}};
  const worst = Math.max(...Object.values(r.month_over_day.first));
  process.stderr.write(`page bench: the month's goal (every first within 1.3 times the lone day's): highest ${worst.toFixed(2)} ` +
                       `${worst <= 1.3 ? 'yes' : 'no'}\n`);
  console.log(JSON.stringify(r));
}

if (DAY > 0) {
  if (DAY < 25) throw new Error('--day: at least 25 tickets (10 timed at each end, two resumed)');
  const month = await runDay(DAYS);
  if (DAYS > 1) monthOverDay(month, await runDay(1));
  process.exit(0);
}

const out = [];
for (const name of ENGINE_NAMES) {
  const engine = ENGINES.find((e) => e.name === name);
  if (!engine) throw new Error('no engine ' + name + ' (' + ENGINES.map((e) => e.name).join(', ') + ')');
  const missing = engine.missing();
  if (missing.length) { out.push(`${name}: skipped, missing: ${missing.join(', ')}`); continue; }
  const before = os.loadavg()[0];
  const figures = await runEngine(engine);
  out.push(table(name, figures, [before, os.loadavg()[0]]));
}
console.log('\nPage benchmark (demo shop)\n' + out.join('\n\n'));
process.exit(0);
