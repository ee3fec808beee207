// The article flows' reads, run under node against the demo shop's tables (a stand-in of the
// local API's list routes, answering one wave of requests at a time): which look-ups go out
// together, that the family's lists are asked again where a known row's keys were not the
// answered ones, that a resumed ticket asks each look-up once, and that a customer chosen re-prices
// every line from the customer's own reads.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {webcrypto} from 'node:crypto';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const demo = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/demo/demo-shop.json'), 'utf8'));
const D = '/api/cashdesk/datas/';
// The list routes the article flows ask, with the data set that fills each table.
const TABLES = {farticles: 'ARTICLES', fclients: 'CLIENTS', fartenumrefs: 'ARTENUMREFS', fconditions: 'CONDITIONS',
                fnomenclatures: 'NOMENCLATURES', fartclients: 'ARTCLIENTS', fartcomptas: 'ARTCOMPTAS', ftarifgam: 'TARIFGAMS',
                ftarifqte: 'TARIFQTES', ftarifcond: 'TARIFCONDS', ffamcompta: 'FAMCOMPTAS', ffamclient: 'FAMCLIENTS',
                ffamtarif: 'FAMTARIFS', ffamtarifqte: 'FAMTARIFQTES', ftarif: 'TARIFS', ftarifselect: 'TARIFSELECTS',
                fmodele: 'MODELES', fartmodele: 'ARTMODELES'};
const PAGING = ['PAGINATED', 'PAGESIZE', 'PAGENUMBER'];

// The session's ticket lines and headers, by the keys the look-ups of its sales send (each key
// equal, or one of a list; a header filter by its value).
function ticketsAnswer(p, b, session) {
  const rows = p === '/api/cashdesk/tickets-lignes/get' ? session.lines : p === '/api/cashdesk/tickets-entetes/get' ? session.heads : [];
  return rows.filter((r) => Object.keys(b).every((k) => {
    const want = b[k] && b[k].operator === 'eq' ? b[k].value : b[k];
    return Array.isArray(want) ? want.includes(r[k]) : r[k] === want;
  }));
}

// The rows a list route answers for a body: equal keys (or one of a list), a search on the
// reference, code and designation, a page when asked. The session has sold nothing, unless given.
function answer(p, body, session = {lines: [], heads: []}) {
  if (p.startsWith('/api/cashdesk/tickets-')) return ticketsAnswer(p, body || {}, session);
  const rows = demo[TABLES[p.slice(D.length, -'/get'.length)]];
  const b = body || {};
  let out = rows.filter((r) => Object.keys(b).every((k) => {
    if (PAGING.includes(k)) return true;
    if (k === 'SEARCH') {
      const s = String(b.SEARCH).replace(/%/g, '').toLowerCase();
      return [r.AR_REF, r.AR_CODEBARRE, r.AR_DESIGN].some((v) => String(v || '').toLowerCase().includes(s));
    }
    return Array.isArray(b[k]) ? b[k].includes(r[k]) : r[k] === b[k];
  }));
  if (b.PAGINATED) out = out.slice(0, b.PAGESIZE);
  return out;
}

// The files the article flows need, in the order the start page loads them: the money module's
// parts, the pure modules, the local API client and the flows'.
const NEEDED = ['js/money.js', 'js/tracking.js', 'js/freefields.js', 'js/signature.js', 'js/giftcards.js', 'js/records.js', 'js/functions.js',
                'js/pricing.js', 'js/ticket.js', 'js/models.js', 'js/util.js', 'js/routes.js', 'js/api.js',
                'js/flows/common.js', 'js/flows/sold.js', 'js/flows/articles.js'];
const PAGE_FILES = [...fs.readFileSync(path.join(ROOT, 'ui/index.html'), 'utf8').matchAll(/<script src="([^"]+)"/g)]
  .map((m) => m[1]).filter((f) => NEEDED.includes(f) || f.startsWith('js/money/'));

// The page's database as a map of its near records, and a tenant that knows no signed ticket.
function pageStore(records) {
  return {get: (k) => records[k],
          change: (k, fn) => { const v = fn(records[k]); if (v === undefined) delete records[k]; else records[k] = v; return Promise.resolve(v); }};
}

// The page's modules in a context of their own, with a fetch that holds every request until the
// test answers the wave. `kept`: the page's near records (by default, the session's count of its
// closed tickets' sales, with none).
function load(session, kept = {'sold:s1': {seq: 0, qty: {}}}) {
  const pending = [];
  const sent = [];
  const context = {
    crypto: webcrypto, console,
    VTQ: {settings: {localApi: 'http://api'}, host: {shell: null, requestHeaders: () => ({})},
          pageStore: pageStore(kept), tenant: {chainHead: () => null}},
    __VTQ_LOCAL_API__: {url: 'http://api', token: 't'},
    fetch: (url, init) => new Promise((resolve) => {
      const p = url.slice('http://api'.length);
      const body = init.body === undefined ? undefined : JSON.parse(init.body);
      sent.push({path: p, body});
      pending.push(() => resolve({status: 200, ok: true, text: () => Promise.resolve(JSON.stringify(answer(p, body, session)))}));
    })
  };
  context.window = context;
  vm.createContext(context);
  for (const f of PAGE_FILES) vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui', f), 'utf8'), context, {filename: f});
  const settle = () => new Promise((r) => setImmediate(r));
  // Runs a flow to its answer, answering the requests a wave at a time: the paths and bodies of
  // each wave, in the order sent.
  async function run(flow) {
    const waves = [];
    let done = false, value, error;
    flow().then((v) => { value = v; done = true; }, (e) => { error = e; done = true; });
    for (;;) {
      await settle();
      if (!pending.length) {
        if (done) break;
        continue;
      }
      waves.push(sent.splice(0));
      pending.splice(0).forEach((go) => go());
    }
    if (error) throw error;
    return {value, waves};
  }
  return {VTQ: context.VTQ, run, kept};
}

const TABLE_LISTS = ['ftarif/get', 'ftarifselect/get'];
const COUNTER = demo.DEVICES[0].C_COMPTOIR_CTNUM;
const customer = (ct) => demo.CLIENTS.find((c) => c.CT_NUM === ct);
const article = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref);
const HEADER = {DO_TIERS: COUNTER, DE_NO: 1, MD_CAISSE_SESSION: 's1', DO_PIECE_INTERNAL: 'C01-1', ZTICKET_STATUS: 0};
const routes = (wave) => wave.map((r) => r.path.replace(D, ''));
const keyOf = (r) => r.path + ' ' + JSON.stringify(r.body === undefined ? null : r.body);

// A cash desk as opened: the whole tariff lists read, the counter customer known.
function opened(VTQ, known = {}) {
  const cash = {tarifs: demo.TARIFS, tarifselects: demo.TARIFSELECTS};
  VTQ.articleFlows.noteCustomer(cash, COUNTER, customer(COUNTER));
  Object.assign(cash.kept.articles, known);
  return cash;
}
const ticketOf = () => ({ENTETE: {...HEADER}, LIGNES: [], REGLEMENTS: []});

describe('a scan', () => {
  test('a plain code: its look-ups, then the whole context with the family\'s lists, in two waves', async () => {
    const {VTQ, run} = load();
    const a = article('AR000012');
    const cash = opened(VTQ);
    const found = (await run(() => VTQ.articleFlows.lookUpCode(a.AR_CODEBARRE))).value;
    const ticket = ticketOf(), contexts = {};
    const {waves} = await run(() => VTQ.articleFlows.addArticle(ticket, found, contexts, 1, {cash}));
    assert.deepEqual(routes(waves[0]).sort(), ['fartclients/get', 'fartcomptas/get', 'fartmodele/get', 'farticles/get', 'fclients/get',
      'fconditions/get', 'ffamclient/get', 'ffamcompta/get', 'ffamtarif/get', 'ffamtarifqte/get', 'fmodele/get',
      'ftarifcond/get', 'ftarifgam/get', 'ftarifqte/get', 'tickets-entetes/get'].map((r) => r.startsWith('tickets') ? '/api/cashdesk/' + r : r).sort());
    assert.equal(waves.length, 1, 'the family\'s lists are not asked again');
    assert.equal(ticket.LIGNES[0].DL_PUTTC, 2.62);
    assert.ok(!waves.flat().some((r) => TABLE_LISTS.some((t) => r.path.endsWith(t))), 'the tariff lists come from the opening');
  });

  test('the code\'s three look-ups go out together', async () => {
    const {VTQ, run} = load();
    const {waves} = await run(() => VTQ.articleFlows.lookUpCode(article('AR000012').AR_CODEBARRE));
    assert.deepEqual(routes(waves[0]).sort(), ['fartenumrefs/get', 'farticles/get', 'farticles/get', 'fconditions/get']);
    assert.equal(waves.length, 1);
  });

  test('an article row whose family is not the answered one: the family\'s lists asked again with the answered keys', async () => {
    const {VTQ, run} = load();
    const a = article('AR000008');
    const cash = opened(VTQ, {AR000008: {...a, FA_FAMNV1: 'AUTRE'}});
    const ticket = ticketOf(), contexts = {};
    const {waves} = await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000008'}, contexts, 1, {cash}));
    const families = (w) => w.filter((r) => r.path.endsWith('/ffamtarif/get')).map((r) => r.body.FA_CODEFAMILLE);
    assert.deepEqual([families(waves[0]), families(waves[1])], [['AUTRE'], [a.FA_FAMNV1]]);
    const p = contexts[ticket.LIGNES[0].PK_ID];
    assert.ok(p.famtarifs.length > 0 && p.famtarifs.every((r) => r.FA_CODEFAMILLE === a.FA_FAMNV1));
  });

  test('an article not known yet: the family\'s lists follow the article\'s answer', async () => {
    const {VTQ, run} = load();
    const cash = opened(VTQ);
    const {waves} = await run(() => VTQ.articleFlows.addArticle(ticketOf(), {AR_REF: 'AR000008'}, {}, 1, {cash}));
    assert.deepEqual(routes(waves[1]).sort(), ['ffamclient/get', 'ffamcompta/get', 'ffamtarif/get', 'ffamtarifqte/get']);
  });
});

describe('a range article', () => {
  // AR000027 is sold by range values (AR_TYPELIB "Gamme"): found by its own code, a search or a
  // pick, it asks for them (its range prices' combinations) and adds nothing until one is chosen.
  test('found without its range values: the values to choose, no line', async () => {
    const {VTQ, run} = load();
    const ticket = ticketOf(), contexts = {};
    const {value} = await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000027', article: article('AR000027')}, contexts, 1, {cash: opened(VTQ)}));
    const combos = demo.TARIFGAMS.filter((r) => r.AR_REF === 'AR000027').map((r) => [r.AG_NO1, r.AG_NO2]);
    assert.deepEqual(JSON.parse(JSON.stringify(value.ranges.map((v) => [v.AG_NO1, v.AG_NO2]))), combos);
    assert.equal(ticket.LIGNES.length, 0);
  });
  test('with its range values chosen: the line, named by them', async () => {
    const {VTQ, run} = load();
    const ticket = ticketOf(), contexts = {};
    const pick = demo.TARIFGAMS.find((r) => r.AR_REF === 'AR000027');
    const variant = {AG_NO1: pick.AG_NO1, AG_NO1LIB: pick.AG_NO1LIB, AG_NO2: pick.AG_NO2, AG_NO2LIB: pick.AG_NO2LIB};
    await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000027', variant}, contexts, 1, {cash: opened(VTQ)}));
    const l = ticket.LIGNES[0];
    assert.deepEqual([l.AG_NO1, l.AG_NO2, l.DL_PUTTC], [pick.AG_NO1, pick.AG_NO2, pick.TG_PRIX]);
    assert.ok(l.DL_DESIGN.endsWith(' ' + [pick.AG_NO1LIB, pick.AG_NO2LIB].filter(Boolean).join(' ')), l.DL_DESIGN);
  });
});

describe('the lines read again', () => {
  // Two lines of AR000012 and one of AR000013, resumed after a reload (nothing known).
  async function resumed() {
    const {VTQ, run} = load();
    const cash = {tarifs: demo.TARIFS, tarifselects: demo.TARIFSELECTS};
    const ticket = ticketOf(), contexts = {};
    for (const [ref, qty] of [['AR000012', 12], ['AR000012', 2], ['AR000013', 1]]) {
      await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: ref}, contexts, qty, {cash: opened(VTQ)}));
      ticket.LIGNES[0].AG_NO1 = 1;  // a line of one variant: the next scan of its article makes another line
    }
    assert.equal(ticket.LIGNES.length, 3);
    return {VTQ, run, cash, ticket};
  }

  test('a resumed ticket asks each look-up once, every article\'s at once', async () => {
    const {VTQ, run, cash, ticket} = await resumed();
    const contexts = {};
    const {waves} = await run(() => VTQ.articleFlows.refreshPricing(ticket, contexts, false, {cash}));
    const all = waves.flat();
    assert.equal(new Set(all.map(keyOf)).size, all.length, 'no look-up twice');
    assert.equal(all.filter((r) => r.path.endsWith('/fclients/get')).length, 1);
    assert.deepEqual(all.filter((r) => r.path.endsWith('/farticles/get')).map((r) => r.body.AR_REF).sort(), ['AR000012', 'AR000013']);
    assert.equal(waves.length, 2, 'the articles and the customer, then the families');
    assert.equal(Object.keys(contexts).length, 3);
  });

  // As stored: the page's notes are gone. The ticket is sold at the site the demo's sales rows
  // name. The session sold 3 of AR000012 on C01-0, closed, and 5 on C01-9, cancelled; C01-5, on
  // hold, holds 2 of it; the ticket's own line of AR000013 (1) is not a sale before it.
  const sold = (piece, ref, qty) => ({DO_PIECE_INTERNAL: piece, AR_REF: ref, DE_NO: 1, MD_CAISSE_SESSION: 's1', DL_QTE: qty});
  const SESSION = {
    lines: [sold('C01-0', 'AR000012', 3), sold('C01-9', 'AR000012', 5), sold('C01-5', 'AR000012', 2), sold('C01-1', 'AR000013', 1)],
    heads: [{DO_PIECE_INTERNAL: 'C01-0', MD_CAISSE_SESSION: 's1', ZTICKET_STATUS: 2, DO_SIGNATURE_DATA: 'VTQ-SIG-3 TICKET\nSEQ=1'},
            {DO_PIECE_INTERNAL: 'C01-9', MD_CAISSE_SESSION: 's1', ZTICKET_STATUS: 3, DO_SIGNATURE_DATA: 'VTQ-SIG-3 TICKET\nSEQ=2'},
            {DO_PIECE_INTERNAL: 'C01-5', MD_CAISSE_SESSION: 's1', ZTICKET_STATUS: 1},
            {DO_PIECE_INTERNAL: 'C01-1', MD_CAISSE_SESSION: 's1', ZTICKET_STATUS: 0}]
  };
  async function stockAgain(kept) {
    const {ticket} = await resumed();
    ticket.LIGNES = ticket.LIGNES.map((l) => ({...JSON.parse(JSON.stringify(l)), stockLeft: undefined}));
    ticket.ENTETE.MD_SITEGID = '5f66527e-2da1-447c-a07d-70059c49cc9a';
    const {VTQ, run} = load(SESSION, kept);
    const cash = {tarifs: demo.TARIFS, tarifselects: demo.TARIFSELECTS};
    let stock = null;
    const {waves} = await run(() => VTQ.articleFlows.refreshPricing(ticket, {}, false, {cash, later: (p) => { stock = p; }}));
    await stock;
    return {ticket, reads: waves.flat().filter((r) => r.path.startsWith('/api/cashdesk/tickets-'))};
  }
  // Depot 1 holds 144 of AR000012, which the site's cash desks had not sold: 144 - (3 + 2) = 139;
  // and 27 of AR000013, of which they had sold 26: 27 - 26 = 1.
  const STOCK = [['AR000012', 139], ['AR000012', 139], ['AR000013', 1]];

  test('a resumed ticket\'s lines show their stock again: the closed tickets\' sales as counted, the open ones\' read by number', async () => {
    const {ticket, reads} = await stockAgain({'sold:s1': {seq: 2, qty: {'AR000012|1': 3}}});
    assert.deepEqual(ticket.LIGNES.map((l) => [l.AR_REF, l.stockLeft]), STOCK);
    // The open headers once; the lines of the one on hold, by its number, once an article; never the session's lines.
    assert.deepEqual(reads.map((r) => [r.path.replace('/api/cashdesk/', ''), r.body.ZTICKET_STATUS || r.body.DO_PIECE_INTERNAL, r.body.AR_REF]).sort(),
                     [['tickets-entetes/get', [0, 1], undefined], ['tickets-lignes/get', 'C01-5', 'AR000012'], ['tickets-lignes/get', 'C01-5', 'AR000013']]);
  });

  test('without a count of the session (a cut, a page upgraded mid-session): made once from the stored tickets, the cancelled left out', async () => {
    const kept = {};
    const {ticket, reads} = await stockAgain(kept);
    assert.deepEqual(ticket.LIGNES.map((l) => [l.AR_REF, l.stockLeft]), STOCK);
    assert.equal(reads.filter((r) => r.path.endsWith('/tickets-lignes/get') && !r.body.AR_REF).length, 1, 'the session\'s lines read once');
    assert.deepEqual(JSON.parse(JSON.stringify(kept['sold:s1'])), {seq: 2, qty: {'AR000012|1': 3}});
  });

  test('the count moves on with each ticket stored signed: once each, the cancelled left out, a gap made again from the stored tickets', async () => {
    const kept = {'sold:s1': {seq: 2, qty: {'AR000012|1': 3}}};
    const {VTQ} = load(SESSION, kept);
    const signed = (seq, status, lines) => ({ENTETE: {MD_CAISSE_SESSION: 's1', ZTICKET_STATUS: status, DO_SIGNATURE_DATA: 'VTQ-SIG-3 TICKET\nSEQ=' + seq},
                                             LIGNES: lines});
    const count = () => JSON.parse(JSON.stringify(kept['sold:s1'] || null));
    const closed3 = signed(3, 2, [sold('C01-3', 'AR000012', 1.5), sold('C01-3', 'AR000013', 2)]);
    for (const [saved, want] of [
      [closed3, {seq: 3, qty: {'AR000012|1': 4.5, 'AR000013|1': 2}}],
      [closed3, {seq: 3, qty: {'AR000012|1': 4.5, 'AR000013|1': 2}}],                 // its store answered twice
      [signed(4, 3, [sold('C01-4', 'AR000012', 7)]), {seq: 4, qty: {'AR000012|1': 4.5, 'AR000013|1': 2}}],  // cancelled
      [signed(6, 2, [sold('C01-6', 'AR000012', 1)]), null]                          // 5 never counted: made again
    ]) {
      await VTQ.soldFlows.noteSealed(saved);
      assert.deepEqual(count(), want);
    }
  });

  test('a customer chosen: his record and the lists that follow him, once a family, in one wave; every line priced for him', async () => {
    const {VTQ, run, cash, ticket} = await resumed();
    const contexts = {};
    await run(() => VTQ.articleFlows.refreshPricing(ticket, contexts, false, {cash}));
    const trade = customer('CL000012');
    const {waves} = await run(() => VTQ.articleFlows.setCustomer(ticket, trade, contexts, cash));
    assert.equal(waves.length, 1);
    const families = new Set([article('AR000012'), article('AR000013')].map((a) => a.FA_FAMNV1)).size;
    assert.deepEqual(routes(waves[0]).sort(), ['fclients/get',
      ...Array(families).fill(['ffamclient/get', 'ffamtarif/get', 'ffamtarifqte/get']).flat()].sort());
    assert.ok(waves[0].filter((r) => r.body && r.body.FT_CATEGORIE !== undefined).every((r) => r.body.FT_CATEGORIE === trade.N_CATTARIF));
    // AR000012 for category 2: no F_ARTCLIENT row (its brackets have no basis), its family
    // MAI003's category-2 tariff a rate of 0: the article's 2.62 "PV TTC", 13 × 2.62 = 34.06.
    assert.equal(ticket.ENTETE.DO_TIERS, 'CL000012');
    ticket.LIGNES[0].DL_QTE = 13;
    VTQ.ticket.priceLine(ticket, ticket.LIGNES[0], contexts[ticket.LIGNES[0].PK_ID], '2026-12-15 10:00:00');
    assert.deepEqual([ticket.LIGNES[0].DL_PUTTC, ticket.LIGNES[0].DL_MONTANTTTC], [2.62, 34.06]);
  });
});

describe('a gift-card article of the shop scanned', () => {
  // AR000008 named a gift-card article: a card of its price with taxes, untaxed, no pricing read.
  const cardShop = (ref) => ({...demo.FN_PARAMS, FN_CARTECADEAUX_PARAMS: JSON.stringify({AR_REF_ITEMS: [ref], CHECK_UNICITE_CARTE_NUM_ONLINE: false})});
  test('two scanned: two cards of its price, no article look-up', async () => {
    const {VTQ, run} = load();
    const a = article('AR000008');
    const cash = {...opened(VTQ), fnparams: cardShop('AR000008')};
    const ticket = ticketOf();
    const {waves} = await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: a.AR_REF, article: a}, {}, 2, {cash}));
    assert.equal(waves.length, 0);
    assert.deepEqual(ticket.LIGNES.map((l) => [l.AR_REF, l.DL_GIFTCARD, l.DL_GF_C_TOTAL_TTC_INIT, l.DL_MONTANTTTC, l.DL_TAXE1]),
                     [[a.AR_REF, true, a.AR_PRIXVEN, a.AR_PRIXVEN, 0], [a.AR_REF, true, a.AR_PRIXVEN, a.AR_PRIXVEN, 0]]);
  });
  test('a part of a card refused', async () => {
    const {VTQ, run} = load();
    const a = article('AR000008');
    const cash = {...opened(VTQ), fnparams: cardShop('AR000008')};
    await assert.rejects(run(() => VTQ.articleFlows.addArticle(ticketOf(), {AR_REF: a.AR_REF, article: a}, {}, 1.5, {cash})),
                         {message: "Une carte cadeau se vend à l'unité."});
  });
});

describe('a negative quantity scanned for a new line', () => {
  // QTENEG on for AR000012 alone: -2 of it rung up; -1 of AR000013 refused once its row is read.
  const scoped = () => ({...demo.FN_PARAMS, FN_QTENEG_ENABLED: true,
                         FN_QTENEG_PARAMS: JSON.stringify({MODE: 'list', AR_ITEMS: ['AR000012'], FA_ITEMS: [], EXCLUDE_AR_ITEMS: [], EXCLUDE_FA_ITEMS: []})});
  test('within the scope: rung up; outside it: refused', async () => {
    const {VTQ, run} = load();
    const cash = {...opened(VTQ), fnparams: scoped()};
    const ticket = ticketOf();
    await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000012'}, {}, -2, {cash}));
    assert.deepEqual(ticket.LIGNES.map((l) => [l.AR_REF, l.DL_QTE]), [['AR000012', -2]]);
    await assert.rejects(run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000013'}, {}, -1, {cash})),
                         {message: 'Cet article ne peut pas être vendu en quantité négative.'});
    assert.equal(ticket.LIGNES.length, 1);
  });
  // 3 of AR000013 on the ticket: "-1*code" would take one off; the article is outside the scope,
  // so it is refused and the line keeps its 3. AR000012's line within it goes from -2 to -3.
  test('onto a line of the article: refused outside the scope, the line as it was', async () => {
    const {VTQ, run} = load();
    const cash = {...opened(VTQ), fnparams: scoped()};
    const ticket = ticketOf();
    const contexts = {};
    await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000013'}, contexts, 3, {cash}));
    await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000012'}, contexts, -2, {cash}));
    await assert.rejects(run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000013'}, contexts, -1, {cash})),
                         {message: 'Cet article ne peut pas être vendu en quantité négative.'});
    await run(() => VTQ.articleFlows.addArticle(ticket, {AR_REF: 'AR000012'}, contexts, -1, {cash}));
    assert.deepEqual(ticket.LIGNES.map((l) => [l.AR_REF, l.DL_QTE]), [['AR000013', 3], ['AR000012', -3]]);
  });
});
