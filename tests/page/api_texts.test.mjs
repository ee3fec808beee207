// What the cashier reads of a failure of the local API: the back end's own texts that tell him
// nothing he can act on are said in words with what to do; its refusals in words stay as they are.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The local API's routes, then its client, in a context as the page loads them.
function loadClient(context) {
  for (const f of ['routes.js', 'api.js']) vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/js', f), 'utf8'), context, {filename: f});
}
const context = {VTQ: {settings: {}, host: {shell: null, requestHeaders: () => ({})}}, __VTQ_LOCAL_API__: {url: 'http://api', token: 't'}};
context.window = context;
vm.createContext(context);
loadClient(context);
const api = context.VTQ.api;

const BUSY = 'Le service local est occupé, réessayez dans un instant.';
const cases = [
  ['the database locked by another writer', 400, 'Execution Error: error returned from database: (code: 5) database is locked', BUSY],
  ['a table locked', 400, 'Execution Error: error returned from database: (code: 6) database table is locked', BUSY],
  ['the disk full', 400, 'Execution Error: error returned from database: (code: 13) database or disk is full', /^Le disque du poste est plein/],
  ['another database failure', 400, 'Query Error: no such column: X', /^Le service local n'a pas pu traiter la demande\. Réessayez/],
  ['a crash of the handler', 500, 'called `Option::unwrap()` on a `None` value', /^Le service local n'a pas pu traiter/],
  ['the internal error text', 400, 'Erreur interne', /^Le service local n'a pas pu traiter/],
  ['a record missing', 400, 'Ticket with DO_PIECE_INTERNAL C01-1 not found', /^Cet enregistrement n'est plus sur le poste/],
  ['a body refused', 400, 'Failed to deserialize the JSON body into the target type', /^Le service local n'a pas pu traiter/],
  ['a refusal in words', 400, 'Ce ticket ne peut plus être modifié.', 'Ce ticket ne peut plus être modifié.']
];
// The sync-down refused: the back end's words name the data set and the fault, which whoever
// loads the data can act on; the database busy or full is still said as above.
const SYNC = '/api/cashdesk/sync-down';
cases.push(
  ['a data set refused by the store', 400, 'Sync ARTICLES : NOT NULL constraint failed: F_ARTICLE.AR_REF',
   "Le service local a refusé les données : Sync ARTICLES : NOT NULL constraint failed: F_ARTICLE.AR_REF", SYNC],
  ['a data-set file refused whole', 400, 'Failed to deserialize the JSON body into the target type: missing field `ARTICLES`',
   'Le service local a refusé les données : Failed to deserialize the JSON body into the target type: missing field `ARTICLES`', SYNC],
  ['the sync-down with the disk full', 400, 'Execution Error: error returned from database: (code: 13) database or disk is full', /^Le disque du poste est plein/, SYNC],
  ['the sync-down crashing', 500, 'called `Option::unwrap()` on a `None` value', /^Le service local n'a pas pu traiter/, SYNC]);
for (const [name, status, backend, shown, route] of cases) {
  test(name, () => {
    const text = api.cashierText(status, backend, route);
    if (shown instanceof RegExp) assert.match(text, shown);
    else assert.equal(text, shown);
  });
}

// A request without an answer: given up at its bound, in words, as one whose answer was lost (the
// flows recover from that); one answered within its bound is taken. The data set's step waits longer.
test('a request held past its bound is given up in words; an answer within it is taken', async () => {
  // Each request held at its arrival, with the bound its give-up timer was set to then.
  const held = {}, bounds = {}, arrivals = {};
  const arrived = (p) => new Promise((r) => { arrivals[p] = r; });
  let lastBound = null;
  const ctx = {VTQ: {settings: {}, host: {shell: null, requestHeaders: () => ({})}}, __VTQ_LOCAL_API__: {url: 'http://api', token: 't'},
               setTimeout: (fn, ms) => { lastBound = ms; return setTimeout(fn, ms); }, clearTimeout, AbortController,
               fetch: (url, init) => new Promise((resolve, reject) => {
                 const p = url.slice('http://api'.length);
                 held[p] = () => resolve({status: 200, ok: true, text: () => Promise.resolve('{"ok":1}')});
                 bounds[p] = lastBound;
                 if (arrivals[p]) arrivals[p]();
                 init.signal.addEventListener('abort', () => reject(new Error('aborted')));
               })};
  ctx.window = ctx;
  vm.createContext(ctx);
  loadClient(ctx);
  const a = ctx.VTQ.api;
  a.setAnswerBound(50);
  const err = await a.post('/api/cashdesk/tickets/update/C01').then(() => null, (e) => e);
  assert.deepEqual([err.unreachable, err.noAnswer], [true, true]);
  assert.match(err.message, /^Le service local de la caisse ne répond pas \(aucune réponse en 0 s\)\. Réessayez/);
  const syncArrived = arrived('/api/cashdesk/sync-down');
  const sync = a.post('/api/cashdesk/sync-down');
  await syncArrived;
  a.setAnswerBound(5000);
  const getArrived = arrived('/api/cashdesk/tickets/get');
  const answered = a.post('/api/cashdesk/tickets/get');
  await getArrived;
  assert.deepEqual([bounds['/api/cashdesk/sync-down'], bounds['/api/cashdesk/tickets/get']], [600000, 5000]);
  held['/api/cashdesk/tickets/get']();
  assert.equal((await answered).ok, 1);
  held['/api/cashdesk/sync-down']();
  assert.equal((await sync).ok, 1, 'the data set\'s bound is the long one');
});

// How an answer is taken: a large one decoded whole from its bytes, a small one as text, both to
// the same value; one the flow does not use is let go unread, yet its refusal stops the flow.
test('answers are read whole or let go unread, and a refusal is told either way', async () => {
  const accented = {Message: 'Espèces réglées', n: 1};
  const large = JSON.stringify(Object.assign({pad: 'x'.repeat(1024 * 1024)}, accented));
  const seen = [];
  const answer = (status, text) => {
    const bytes = new TextEncoder().encode(text);
    const r = {status, ok: status < 300, headers: new Map([['content-length', String(bytes.length)]]),
               body: {cancel: () => { seen.push('cancel'); return Promise.resolve(); }},
               text: () => { seen.push('text'); return Promise.resolve(text); },
               arrayBuffer: () => { seen.push('bytes'); return Promise.resolve(bytes.buffer); }};
    return r;
  };
  const answers = {'/small': [200, JSON.stringify(accented)], '/large': [200, large], '/refused': [400, JSON.stringify({Message: 'Ce ticket ne peut plus être modifié.', status: 400})]};
  const ctx = {VTQ: {settings: {}, host: {shell: null, requestHeaders: () => ({})}}, __VTQ_LOCAL_API__: {url: 'http://api', token: 't'},
               setTimeout, clearTimeout, AbortController, TextDecoder,
               fetch: (url) => Promise.resolve(answer(...answers[url.slice('http://api'.length)]))};
  ctx.window = ctx;
  vm.createContext(ctx);
  loadClient(ctx);
  const a = ctx.VTQ.api;
  const cases = [
    ['a small answer', () => a.post('/small'), ['text'], (v) => assert.deepEqual({...v}, accented)],
    ['a large answer', () => a.post('/large'), ['bytes'], (v) => assert.deepEqual([v.Message, v.n, v.pad.length], [accented.Message, 1, 1024 * 1024])],
    ['an answer not used', () => a.postUnread('/large'), ['cancel'], (v) => assert.equal(v, null)],
    ['a refusal not used', () => a.postUnread('/refused').then(() => assert.fail('taken'), (e) => e), ['text'],
     (e) => assert.deepEqual([e.status, e.message], [400, 'Ce ticket ne peut plus être modifié.'])]
  ];
  for (const [name, run, reads, check] of cases) {
    seen.length = 0;
    check(await run());
    assert.deepEqual(seen, reads, name);
  }
});
