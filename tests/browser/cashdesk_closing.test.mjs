// The second half of the cashier's day played through the screens against the real back end: a
// payment fix, a return voucher, the sync-down run again on an open session, the sync-up timers
// (on a shortened clock) against the local tenant's outbox, the X closing, the session report and
// the journals, and a Z closing interrupted by an error and run again. Each flow's requests, as
// the back end received them, are compared with the sequence the cash desk must send, and the
// database is read afterwards.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {isDeepStrictEqual} from 'node:util';
import {createRequire} from 'node:module';
import * as h from './harness.mjs';
import {saleSteps} from './sale_steps.mjs';
import {eachEngine, startRig} from './engines.mjs';

const R = createRequire(import.meta.url)('../../ui/js/records.js');
// A stored header written again takes the next save number.
const nextSave = (header) => R.nextSave({...header});

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const GID = demo.DEVICES[0].CAISSEGID;
const ONE = {PAGINATED: true, PAGESIZE: 1, PAGENUMBER: 1};
const post = (p, body) => ({method: 'POST', path: p, body});
// Once a signed record is stored, its chain's end is read and written beside the piece in
// progress: got[at] is that read, whose answer tells whether the end is updated or created.
const endWrites = (got, at, site, chainName) => {
  const row = answerOf(got[at])[0];
  return [post('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: site, MD_CAISSE: GID + '#' + chainName, ...ONE}),
          {method: 'POST', path: row ? '/api/cashdesk/tickcurrentpieces/update/' + encodeURIComponent(row.PK_ID) : '/api/cashdesk/tickcurrentpieces/create'}];
};
const get = (p) => ({method: 'GET', path: p, body: undefined});
const answerOf = (entry) => JSON.parse(entry.answerText);
const find = (piece) => get('/api/cashdesk/tickets/find/' + encodeURIComponent(piece));
const FIND_DEVICE = get('/api/cashdesk/pdevice/find/' + encodeURIComponent(GID));

eachEngine('closing the day', (engine) => {
  const rig = {};
  const shared = saleSteps(rig);
  let backend, proxy, page;
  const sold = {};
  const db = (sql) => h.query(backend.db, sql);
  const tenantDevice = () => page.evaluate((gid) => window.VTQ.tenant.devices().find((d) => d.CAISSEGID === gid), GID);
  const waitIdle = () => h.waitIdle(page);

  const sell = (ref, mode, amount) => h.sell(page, demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE, mode, amount);

  const showTicket = (piece) => h.showTicket(page, piece);

  // Back to the long clock; the passes the short one had queued run out before the next flow.
  async function slowClock() {
    await page.evaluate(() => window.VTQ.syncUp.setScale(1000));
    await page.evaluate(() => window.VTQ.exclusive(() => null));
    await new Promise((r) => setTimeout(r, 300));
  }

  async function sessionPayments() {
    const mark = proxy.mark();
    await h.act(page, '#act-session');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    const got = proxy.since(mark);
    await page.click('#panel-close');
    // The headers and the payments go out together: each found by its path.
    return {headers: answerOf(h.findRequest(got, 'POST', '/api/cashdesk/tickets-entetes/get')),
            payments: answerOf(h.findRequest(got, 'POST', '/api/cashdesk/tickets-reglements/get'))};
  }

  async function toLanding() {
    for (const [pageId, back] of [['syncdown', 'sync-back'], ['session', 'session-back'], ['cashdesk', 'act-home']]) {
      if (await page.isVisible('#' + pageId + '-page')) await h.act(page, '#' + back);
    }
    await page.waitForSelector('#landing-page:not([hidden])');
  }

  async function openCashdesk() {
    await toLanding();
    await page.click('#tile-cashdesk');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
  }

  before(async () => {
    ({backend, proxy, page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
    sold.cash = await sell('AR000001', 1, '10');
    sold.card = await sell('AR000002', 2, '13.90');
  });
  after(() => h.stopRig(rig));

  test('fixing a payment mode: a failed update shows its message and leaves the screen; then the fix is in the session at once', async () => {
    await showTicket(sold.card);
    const paymentsBefore = db(`SELECT N_REGLEMENT AS n, N_REGLEMENTLIB AS l FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${sold.card}'`);
    assert.deepEqual(paymentsBefore, [{n: '2', l: 'Carte bancaire'}]);
    const refuse = '/api/cashdesk/tickets-reglements/update';
    proxy.refuse(refuse, 400, JSON.stringify({Message: 'Règlement verrouillé', status: 400}));
    for (const fails of [true, false]) {
      if (!fails) proxy.release(refuse);
      const mark = proxy.mark();
      await h.act(page, '#act-fix');
      await page.waitForSelector('#panel:not([hidden])');
      await page.selectOption('#panel-body select', '3');
      await page.fill('#fix-reason', 'Chèque remis');
      await page.click('#fix-confirm');
      await page.waitForSelector('#message-bar:not([hidden])');
      await waitIdle();
      const got = proxy.since(mark);
      const ticket = answerOf(got[0]);
      const header = nextSave({...ticket.ENTETE, ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending'});
      // The first try reads the session's headers (the fixes already stored) and signs the fix, with
      // its reason, into the header's trail; the second finds it there and only finishes the
      // payment's update. A card to a cheque moves no cash total of the header.
      const fixes = (b) => JSON.parse(b.CL_EXTRAS || '{}').CORRECTIONS || [];
      const change = (b, field) => fixes(b)[0].CHANGES.find((x) => x.TABLE === 'REGLEMENT' && x.FIELD === field);
      const expected = [find(sold.card)];
      if (fails) expected.push(post('/api/cashdesk/tickets-entetes/get', {MD_CAISSE_SESSION: ticket.ENTETE.MD_CAISSE_SESSION}));
      expected.push(post('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(sold.card), fails
        ? (b) => isDeepStrictEqual({...b, CL_EXTRAS: null}, {...header, CL_EXTRAS: null}) && fixes(b).length === 1 &&
                 fixes(b)[0].MOTIF === 'Chèque remis' && change(b, 'N_REGLEMENT').FROM === '2' && change(b, 'N_REGLEMENT').TO === '3' &&
                 change(b, 'N_REGLEMENT_MODE').TO === '3' && !fixes(b)[0].CHANGES.some((x) => x.TABLE === 'ENTETE')
        : header));
      // The fix signed and its header stored: the journal's end written beside the piece in progress.
      if (fails) {
        expected.push(post('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: ticket.ENTETE.MD_SITEGID, MD_CAISSE: GID + '#JOURNAL', ...ONE}),
                      post('/api/cashdesk/tickcurrentpieces/create', (b) => b.MD_CAISSE === GID + '#JOURNAL' &&
                           b.DC_PIECE === sold.card + '-CORR-1#000001'));
      }
      if (!fails) {
        expected.push(post('/api/cashdesk/tickets-reglements/update', (b) => b.PK_ID === ticket.REGLEMENTS[0].PK_ID && b.N_REGLEMENT === '3' &&
                           b.N_REGLEMENT_MODE === '3' && b.N_REGLEMENTLIB === 'Chèque' && b.RG_MONTANT === 13.9 && !b.RG_ESP_RECU && b.RG_PROV === 0));
      }
      h.expectRequests(assert, got, expected);
      if (fails) {
        assert.equal(await page.textContent('#message-text'), 'Règlement verrouillé');
        assert.equal(await page.isVisible('#panel'), true, 'the fix stays open');
        assert.deepEqual(db(`SELECT N_REGLEMENT AS n FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${sold.card}'`), [{n: '2'}]);
        await h.shot(page, 'payment-fix-failed');
        await page.click('#panel-close');
      } else {
        assert.equal(await page.textContent('#message-text'), `Règlement du ticket ${sold.card} corrigé.`);
      }
      assert.equal(await page.textContent('#ticket-piece'), sold.card, 'the ticket stays on the screen');
    }
    assert.deepEqual(db(`SELECT N_REGLEMENT AS n, N_REGLEMENTLIB AS l, RG_MONTANT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${sold.card}'`),
                     [{n: '3', l: 'Chèque', m: 13.9}]);
    const {payments} = await sessionPayments();
    assert.deepEqual(payments.filter((p) => p.DO_PIECE_INTERNAL === sold.card).map((p) => p.N_REGLEMENTLIB), ['Chèque']);
    await h.shot(page, 'payment-fixed');
    // The fix signed at the first try and finished at the second: one fix in the chain, intact,
    // checked with the key the opening receipt printed.
    assert.equal(await h.verifyWithOpeningKey(page),
                 'Chaîne des signatures intacte : 3 enregistrement(s) : 2 ticket(s), 0 duplicata(s), 1 correction(s) de règlement, ' +
                 '0 mouvement(s) d\'espèces.');
    assert.equal((await page.textContent('#verify-fixes')).replace(/\s/g, ' '),
                 `Correction ${sold.card}-CORR-1 du ticket ${sold.card} : Carte bancaire → Chèque (13,90 €) · Chèque remis`);
    await page.click('#panel-close');
  });

  test('a return voucher for the cash sale: its own number, negative lines and refund, in the session at once', async () => {
    await showTicket(sold.cash);
    const original = await page.evaluate(() => window.VTQ.currentTicket());
    const s = await page.evaluate(() => window.VTQ.tenant.site());
    // The dialog reads the session's tickets for what earlier vouchers returned, offers every
    // line at what is left and the sale's own payment mode first.
    let mark = proxy.mark();
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    const session = {MD_CAISSE: GID, MD_CAISSE_SESSION: original.ENTETE.MD_CAISSE_SESSION};
    h.expectRequests(assert, proxy.since(mark), [post('/api/cashdesk/tickets/get', session)]);
    assert.equal(await page.inputValue(`#panel-body input[data-return="${original.LIGNES[0].PK_ID}"]`), '1');
    assert.equal(await page.inputValue('#return-mode'), '1');
    mark = proxy.mark();
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const all = proxy.since(mark);
    h.expectRequests(assert, all.slice(0, 1), [post('/api/cashdesk/tickets/get', session)]);
    const got = all.slice(1);
    const piece = answerOf(got[0])[0];
    const seq = Number(piece.DC_PIECE.slice(-6)) + 1;
    const number = 'C01-' + String(seq).padStart(6, '0');
    const created = answerOf(got[2]);
    const voucher = created.DO_PIECE_INTERNAL;
    const shapes = h.expectRequests(assert, got.slice(0, 7), [
      post('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: s.SITEGID, MD_CAISSE: GID, ...ONE}),
      post('/api/cashdesk/tickcurrentpieces/update/' + encodeURIComponent(piece.PK_ID), {...piece, DC_PIECE: number}),
      post('/api/cashdesk/tickets-retour-entetes/create', (b) => b.DO_TYPE_OP === 'RETOUR' && /^[0-9a-f-]{36}$/.test(b.MD_DOGID) &&
           b.MD_DOGID !== original.ENTETE.MD_DOGID && b.DO_PIECE === '' && b.MD_LOCALGID === original.ENTETE.MD_LOCALGID &&
           b.DO_PIECE_INTERNAL.endsWith('-' + String(seq).padStart(6, '0')) && b.ZTICKET_STATUS === 2 && !('ID' in b)),
      find(voucher), find(voucher),
      // The voucher's own markers, document and local identifier on its lines and its refund, which
      // a return voucher makes (RG_PROV 1).
      post('/api/cashdesk/tickets-lignes/create', (b) => Array.isArray(b) && b.length === original.LIGNES.length &&
           b.every((l, i) => l.DO_PIECE_INTERNAL === voucher && l.DL_QTE < 0 && !('ID' in l) && l.MD_CBMARQ === i + 1 &&
                             l.MD_DOGID === created.MD_DOGID && l.MD_LOCALGID === created.MD_LOCALGID)),
      post('/api/cashdesk/tickets-reglements/create', (b) => b.length === 1 && b[0].RG_MONTANT === -7.48 && b[0].N_REGLEMENT === '1' &&
           b[0].N_REGLEMENT_MODE === '1' && b[0].RG_PROV === 1 && b[0].MD_CBMARQ === 1 && b[0].DO_PIECE_INTERNAL === voucher)
    ]);
    // The voucher is closed: signed after the chain look-ups, which go out together (compared as
    // a set), following the session's last signed ticket (the fix in between is no ticket).
    h.expectRequestSet(assert, got.slice(7, 9), ['DO_DATE', 'DO_SIGNATURE_DATETIME'].map((column) => post('/api/cashdesk/tickets-entetes/get', {
      MD_CAISSE_SESSION: original.ENTETE.MD_CAISSE_SESSION, ZTICKET_STATUS: [2, 3],
      DO_PIECE_INTERNAL: {operator: 'ne', value: voucher}, SORT_COLUMN: column, SORT_DIRECTION: 'desc', ...ONE})));
    h.expectRequests(assert, got.slice(9), [
      post('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(voucher), (b) => b.DO_PIECE_INTERNAL === voucher &&
           b.DO_PRINT_NB === 0 && b.DO_SIGNATURE_OFFLINE === 1 && b.DO_PIECE_INTERNAL_PREVIOUS === sold.card && /^VTQ-SIG-4 TICKET\nSEQ=3\n/.test(b.DO_SIGNATURE_DATA) &&
           b.DO_NB_LIGNES === 1 && b.DO_TOT_QTE === -1 && b.DO_TOTALTTC_P === -7.48 && b.ZSYNCUP_FLAG === 0 &&
           b.ZSYNCUP_STATUS === 'pending' && JSON.parse(b.DO_TAXE_ITEMS_JSON).length === 1),
      ...endWrites(got, 10, original.ENTETE.MD_SITEGID, 'TICKET'),
      find(voucher),
      // Its print counted once it printed, never in the signed header.
      post('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(voucher), (b) => b.DO_PRINT_NB === 1 && !!b.DO_PRINT_AT)
    ]);
    assert.equal(shapes[2].body.MD_CAISSE_SESSION, original.ENTETE.MD_CAISSE_SESSION);
    assert.equal(await page.textContent('#ticket-piece'), voucher);
    assert.equal(await page.textContent('#total-ttc'), '-7,48 €');
    assert.deepEqual(db(`SELECT DO_TYPE_OP AS op, DO_TOTALTTC AS ttc, ZTICKET_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${voucher}'`),
                     [{op: 'RETOUR', ttc: -7.48, s: 2}]);
    assert.deepEqual(db(`SELECT DL_QTE AS q, DL_MONTANTTTC AS m FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${voucher}'`), [{q: -1, m: -7.48}]);
    assert.deepEqual(db("SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE instr(MD_CAISSE, '#') = 0"), [{DC_PIECE: number}]);
    const {headers, payments} = await sessionPayments();
    assert.ok(headers.some((x) => x.DO_PIECE_INTERNAL === voucher));
    // The demo shop rounds cash to 0.05: 7.48 owed is paid out as 7.50, the 0.02 kept as the
    // payment's rounding (RG_ECART 1, RG_MONTANTECART, RG_MONTANT_F the cash handed).
    assert.deepEqual(payments.filter((p) => p.DO_PIECE_INTERNAL === voucher)
                         .map((p) => [p.RG_MONTANT, p.RG_ESP_RECU, p.RG_ESP_RENDU, p.RG_ECART, p.RG_MONTANTECART, p.RG_MONTANT_F]),
                     [[-7.48, 0, 7.5, 1, -0.02, -7.5]]);
    // What the cashier reads is what is handed back: 7.50, in the message, the payment list and on the voucher.
    assert.equal(await page.textContent('#message-text'), `Bon de retour ${voucher} enregistré. Remboursement : 7,50 € (Espèces)`);
    assert.match(await page.textContent('#payments-taken'), /Espèces\s*-7,50 €/);
    // The voucher is printed like a receipt, its print counted in its header.
    const printed = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
    const flat = (text) => text.replace(/\s/g, '');
    for (const part of ['RETOUR Retour ' + sold.cash, voucher, 'TOTAL TTC -7,48 €', 'Remboursement Espèces 7,50 €', 'Arrondi -0,02 €', 'Articles -1']) {
      assert.ok(flat(printed.at(-1)).includes(flat(part)), part + ' in ' + printed.at(-1));
    }
    assert.equal(db(`SELECT DO_PRINT_NB AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${voucher}'`)[0].n, 1);
    // The sale is wholly returned: a second voucher is refused.
    await showTicket(sold.cash);
    await page.click('#act-return');
    await page.waitForSelector('#message-bar:not([hidden])');
    await waitIdle();
    assert.equal(await page.textContent('#message-text'), 'Ce ticket a déjà été entièrement retourné.');
    // Back to the active ticket: reopened, no number taken.
    await h.act(page, '#act-new');
    await waitIdle();
    assert.notEqual(await page.textContent('#ticket-piece'), voucher);
    assert.deepEqual(db("SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE instr(MD_CAISSE, '#') = 0"), [{DC_PIECE: number}]);
    await h.shot(page, 'return-voucher');
  });

  // The sync-down writes the devices first, so the device records that the opener is compared
  // with are the tenant's own: the session's opener, which the tenant answers from its own copy,
  // comes through.
  test('the sync-down run again on an open session: the tenant answers the session, the device re-sync keeps its opener', async () => {
    const local = db('SELECT CAISSE_SESSION AS s, CAISSE_SESSION_OUVERTURE_PAR_LOCALGID AS g FROM P_DEVICE')[0];
    assert.ok(local.s && local.g);
    await toLanding();
    await page.click('#tile-sync');
    const mark = proxy.mark();
    await page.click('#sync-demo');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const got = proxy.since(mark);
    const same = (d) => d.CAISSE_SESSION === local.s && d.CAISSE_SESSION_ETAT === 1 && d.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID === local.g &&
                        d.CAISSE_SESSION_OUVERTURE_FOND_CAISSE === 100;
    h.expectRequests(assert, got, [
      post('/api/cashdesk/sync-down', (b) => b.DEVICES.length === 1 && same(b.DEVICES[0]) && b.ARTICLES.length === demo.ARTICLES.length),
      post('/api/cashdesk/pdevice/get', {}),
      post('/api/cashdesk/pdevice/delete_all', {}),
      post('/api/cashdesk/pdevice/sync', (b) => b.length === 1 && same(b[0]) &&
           typeof b[0].C_SUPERVISEURS_IDS === 'string' && typeof b[0].DEVICES_SUPERVISEURS === 'string')
    ]);
    assert.deepEqual(db('SELECT CAISSE_SESSION AS s, CAISSE_SESSION_OUVERTURE_PAR_LOCALGID AS g FROM P_DEVICE'), [local]);
    await h.shot(page, 'syncdown-again');
    await openCashdesk();
  });

  // The page's own database refusing the shop's data: the back end's device records are not
  // replaced, the stopped step says so, and the sync-down run again loads it all.
  test('the sync-down whose page write is refused leaves the device records whole, says what to run again, and runs again', async () => {
    // As the sync-down's own request wrote them (its row numbers are new), the open session's with them.
    const devices = () => db('SELECT * FROM P_DEVICE').map(({ID, ...d}) => d);
    const before = devices();
    assert.ok(before.length && before.every((d) => d.CAISSE_SESSION));
    const STEPS = ['/api/cashdesk/sync-down', '/api/cashdesk/pdevice/get', '/api/cashdesk/pdevice/delete_all', '/api/cashdesk/pdevice/sync'];
    const steps = (m) => proxy.since(m).map((e) => e.path).filter((p) => STEPS.includes(p));
    await toLanding();
    await page.click('#tile-sync');
    await h.tenantRefuses(page);
    let mark = proxy.mark();
    try {
      await page.click('#sync-demo');
      await page.waitForSelector('#message-bar.error');
      await waitIdle();
      assert.deepEqual(steps(mark), STEPS.slice(0, 2), 'no device record deleted');
      assert.deepEqual(devices(), before);
      assert.deepEqual([await page.textContent('#step-sync'), await page.textContent('#step-devices')], ['terminé', 'échec']);
      assert.match(await page.textContent('#message-text'),
                   /^Synchronisation interrompue \(le stockage du poste a refusé l'enregistrement : il est plein ou indisponible\) : les données du magasin sont enregistrées dans le service local, mais les caisses du poste n'y ont pas été remplacées : elles restent telles qu'elles étaient\. Relancez la synchronisation/);
    } finally {
      await h.tenantAnswers(page);
    }
    mark = proxy.mark();
    await page.click('#sync-demo');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    assert.deepEqual(steps(mark), STEPS);
    assert.deepEqual(await page.textContent('#step-devices'), 'terminé');
    assert.deepEqual(devices(), before);
    await openCashdesk();
  });

  test('the sync-up on a shortened clock: nothing is marked sent while the tenant refuses; then pending, sent, completed; an unknown feed', async () => {
    const finished = db('SELECT DO_PIECE_INTERNAL AS p FROM VTQ_TICKENTETE WHERE ZTICKET_STATUS IN (2, 3) ORDER BY ID').map((r) => r.p);
    assert.equal(finished.length, 3);
    assert.deepEqual(db('SELECT DISTINCT ZSYNCUP_STATUS AS s FROM VTQ_TICKENTETE'), [{s: 'pending'}]);
    // The local tenant's storage refuses every write: the upload is refused.
    await h.tenantRefuses(page);
    let mark = proxy.mark();
    await page.evaluate(() => window.VTQ.syncUp.setScale(0.05)); // 8 s -> 0.4 s, 50 s -> 2.5 s, 3 s -> 0.15 s
    // Two passes of the upload timer while the tenant refuses (counted, not timed).
    const passes = () => proxy.since(mark).filter((e) => e.path === '/api/cashdesk/tickets/get').length;
    const passesBy = Date.now() + 60000;
    while (Date.now() < passesBy && passes() < 2) await new Promise((r) => setTimeout(r, 50));
    let got = proxy.since(mark).map(h.shape);
    assert.ok(got.filter((g) => g.path === '/api/cashdesk/tickets/get').length >= 2, 'the upload timer ran');
    assert.deepEqual(got.filter((g) => g.path.startsWith('/api/cashdesk/tickets-entetes/update')), [], 'nothing marked');
    assert.deepEqual(db('SELECT DISTINCT ZSYNCUP_STATUS AS s FROM VTQ_TICKENTETE'), [{s: 'pending'}]);

    await h.tenantAnswers(page);
    const deadline = Date.now() + 60000;
    while (Date.now() < deadline &&
           db("SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE ZSYNCUP_STATUS = 'completed'")[0].n < finished.length) {
      await new Promise((r) => setTimeout(r, 100));
    }
    await slowClock();
    assert.deepEqual(db("SELECT DO_PIECE_INTERNAL AS p, ZSYNCUP_FLAG AS f, ZSYNCUP_STATUS AS s FROM VTQ_TICKENTETE WHERE ZTICKET_STATUS IN (2, 3) ORDER BY ID"),
                     finished.map((p) => ({p, f: 1, s: 'completed'})));
    assert.deepEqual(db('SELECT ZSYNCUP_STATUS AS s, ZSYNCUP_FLAG AS f FROM VTQ_TICKENTETE WHERE ZTICKET_STATUS = 0'), [{s: 'pending', f: 0}],
                     'the ticket on the screen stays');
    // The pass that took them (it may have listed them before the tenant took uploads again): the
    // last list before the first header marked, one header update per ticket, then the duplicates.
    got = proxy.since(mark);
    const shapes = got.map(h.shape);
    const marked = shapes.findIndex((g) => g.path.startsWith('/api/cashdesk/tickets-entetes/update'));
    const i = shapes.slice(0, marked).map((g) => g.path).lastIndexOf('/api/cashdesk/tickets/get');
    assert.ok(marked > 0 && i >= 0);
    assert.deepEqual(shapes[i].body, {ZSYNCUP_FLAG: 0});
    const feed = shapes[i + 1].body.ZSYNCUP_FEEDID;
    const taken = answerOf(got[i]).filter((t) => t.ENTETE.ZTICKET_STATUS >= 2).map((t) => t.ENTETE.DO_PIECE_INTERNAL);
    h.expectRequests(assert, got.slice(i, i + 5), [
      post('/api/cashdesk/tickets/get', {ZSYNCUP_FLAG: 0}),
      ...taken.map((p) => {
        const t = answerOf(got[i]).find((x) => x.ENTETE.DO_PIECE_INTERNAL === p);
        return post('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(p), (b) => {
          const {ZSYNCUP_DATETIME, ...rest} = b;
          return /T\d\d:\d\d:\d\d\.\d{3}Z$/.test(ZSYNCUP_DATETIME) &&
            JSON.stringify(rest) === JSON.stringify({...nextSave(t.ENTETE), ZSYNCUP_FLAG: 1, ZSYNCUP_STATUS: 'sent', ZSYNCUP_ERROR_MESSAGE: '',
                                                     ZSYNCUP_FEEDID: feed, ZSYNCUP_DATETIME: undefined});
        });
      }),
      post('/api/cashdesk/duplicatas/get', {ZSYNCUP_FLAG: 0, SORT_COLUMN: 'DUP_DATE_UTC', SORT_DIRECTION: 'asc'})
    ]);
    // Three seconds (scaled) after the upload, the feed check.
    const j = shapes.findIndex((g, k) => k > i && g.path === '/api/cashdesk/tickets-entetes/get' && answerOf(got[k]).length === 3);
    h.expectRequests(assert, got.slice(j, j + 5), [
      post('/api/cashdesk/tickets-entetes/get', {ZSYNCUP_FLAG: 1, ZSYNCUP_STATUS: ['sent', 'in_progress']}),
      post('/api/cashdesk/tickets-entetes/get', {ZSYNCUP_FLAG: 1, ZSYNCUP_FEEDID: feed}),
      ...answerOf(got[j + 1]).map((x) => post('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(x.DO_PIECE_INTERNAL),
                                              nextSave({...x, ZSYNCUP_STATUS: 'completed', ZSYNCUP_ERROR_MESSAGE: ''})))
    ]);
    // The tenant holds each ticket; the feed, its outcome written into each header, is forgotten.
    await page.waitForFunction((f) => window.VTQ.tenant.outbox().then((o) => !o.feeds[f]), feed);
    const outbox = await page.evaluate(() => window.VTQ.tenant.outbox());
    assert.deepEqual(Object.keys(outbox.tickets).sort(), [...finished].sort());

    // A header whose feed the tenant does not know.
    db(`UPDATE VTQ_TICKENTETE SET ZSYNCUP_STATUS = 'sent', ZSYNCUP_FEEDID = 'feed-inconnu' WHERE DO_PIECE_INTERNAL = '${sold.card}'`);
    await page.evaluate(() => window.VTQ.syncUp.setScale(0.02));
    const until = Date.now() + 60000;
    while (Date.now() < until && db(`SELECT ZSYNCUP_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold.card}'`)[0].s !== 'unknown') {
      await new Promise((r) => setTimeout(r, 100));
    }
    await slowClock();
    assert.deepEqual(db(`SELECT ZSYNCUP_STATUS AS s, ZSYNCUP_ERROR_MESSAGE AS m FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold.card}'`),
                     [{s: 'unknown', m: 'Feed non retrouvé sur le serveur'}]);
  });

  // The session's tickets come by the way taken for answers of megabytes: a refusal is told in the
  // cashier's words as any other, an answer cut on its way as no answer, and no report is shown.
  test('the X closing whose tickets are refused or cut on their way says so and shows no report', async () => {
    const TICKETS = '/api/cashdesk/tickets/get';
    const cases = [
      {fault: () => proxy.refuse(TICKETS, 400, JSON.stringify({Message: 'database is locked'})),
       told: /^Le service local est occupé, réessayez dans un instant\.$/},
      // Every answer of the path is cut while it lasts: a sync-up pass may come first.
      {fault: () => proxy.cutAnswer(TICKETS, 100), told: /^Le service local de la caisse ne répond pas\. /},
      // An answer past the bound of a large read (lowered here below the session's tickets): given up
      // as it comes, in the cashier's words.
      {fault: () => page.evaluate(() => window.VTQ.api.setLargeAnswerBound(2048)),
       undo: () => page.evaluate(() => window.VTQ.api.setLargeAnswerBound(96 * 1024 * 1024)),
       told: /^Les tickets de la session dépassent ce que la caisse lit en une fois \(2 Ko\) : la lecture est arrêtée, rien n'a été modifié\. Appelez le support\.$/}
    ];
    for (const {fault, undo, told} of cases) {
      await fault();
      try {
        await h.act(page, '#act-x');
        await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('message-text').textContent), told.source);
        await waitIdle();
        assert.equal(await page.isVisible('#panel'), false, 'no report');
      } finally {
        if (undo) await undo();
        proxy.release(TICKETS);
        proxy.clearFaults(TICKETS);
      }
    }
  });

  test('the X closing, the session report and the journals: totals by payment mode and tax, printable', async () => {
    const device = db('SELECT CAISSE_SESSION AS s FROM P_DEVICE')[0];
    const me = await page.evaluate(() => JSON.parse(localStorage.getItem('vtq.session')).user);
    let mark = proxy.mark();
    await h.act(page, '#act-x');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    const keys = {MD_CAISSE: GID, MD_CAISSE_SESSION: device.s, MD_CAISSIERGID: me.GID};
    // The headers and the tickets go out together: compared as a set.
    h.expectRequestSet(assert, proxy.since(mark), [post('/api/cashdesk/tickets-entetes/get', keys), post('/api/cashdesk/tickets/get', keys)]);
    const text = await page.textContent('#panel-body');
    // Cash: 7.48 sold and 7.48 refunded; the fixed card payment is a cheque now. Articles: 2 sold, 1 returned.
    for (const part of ['Tickets 2', 'Retours 1', 'Espèces20,00 €', 'Chèque113,90 €', 'Total TTC13,90 €', 'Articles1',
                        'Fond de caisse100,00 €', 'Espèces attendues100,00 €']) {
      assert.ok(text.replace(/\s/g, '').includes(part.replace(/\s/g, '')), part + ' in ' + text);
    }
    assert.doesNotMatch(text, /Cartes cadeaux/, 'no gift card sold: no line for them');
    await h.shot(page, 'x-closing');
    await page.click('#report-print');
    const printed = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
    assert.equal(printed.length, 5, 'the opening receipt, the two sales\' receipts, the return voucher, then the report');
    assert.match(printed[4], /Clôture X/);
    // The fingerprint on a line of its own, its six groups together.
    assert.match(printed[4], /Clé publique : (\S{8} ){10}\S{8}Empreinte :[0-9a-f]{4}( [0-9a-f]{4}){5}/);
    await page.click('#panel-close');

    mark = proxy.mark();
    await h.act(page, '#act-report');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    let got = proxy.since(mark);
    const heads = answerOf(got[1]);
    assert.equal(heads.length, 4);
    h.expectRequests(assert, got, [FIND_DEVICE, post('/api/cashdesk/tickets-entetes/get', {MD_CAISSE: GID, MD_CAISSE_SESSION: device.s}),
                                   ...heads.map((x) => find(x.DO_PIECE_INTERNAL))]);
    assert.match(await page.textContent('#panel-body'), /Rapport de session/);
    await page.click('#panel-close');

    mark = proxy.mark();
    await h.act(page, '#act-journals');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    h.expectRequests(assert, proxy.since(mark), [FIND_DEVICE]);
    assert.match(await page.textContent('#panel-body'), /Journal des ventes/);
    await page.click('#panel-close');
  });

  // A ticket left open with a part paid: "Annuler" would refuse it, so the Z does not cancel it
  // (its money would leave the day). Seen from another ticket, the Z stops once it has read the
  // session's tickets, naming it, before anything is cancelled or the session closed; on the
  // screen, at once. Its payment taken off, it is a ticket with a line and no payment, which the
  // Z below cancels as before.
  test('the Z closing refuses while an open ticket holds a payment, naming it, and leaves everything as it was', async () => {
    await h.act(page, '#act-new');
    await waitIdle();
    const open = await page.textContent('#ticket-piece');
    assert.equal(await h.ringUpAndPayPart(page, demo.ARTICLES.find((a) => a.AR_REF === 'AR000001').AR_CODEBARRE, 2, '5'), open);
    const told = `Clôture Z impossible : le ticket ${open} contient des règlements. Terminez-le (réglez le reste, ou retirez ses ` +
                 'règlements et annulez-le), puis relancez la clôture.';
    const state = () => ({tickets: db('SELECT DO_PIECE_INTERNAL AS p, ZTICKET_STATUS AS s FROM VTQ_TICKENTETE ORDER BY ID'),
                          payments: db(`SELECT N_REGLEMENT AS n, RG_MONTANT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${open}'`)});
    const before = state();
    assert.deepEqual(before.payments, [{n: '2', m: 5}]);
    const deviceBefore = await tenantDevice();

    await showTicket(sold.cash);
    const mark = proxy.mark();
    await h.act(page, '#act-z');
    await page.click('#modal-yes');
    await page.click('#count-confirm');
    await page.waitForFunction((t) => document.getElementById('message-text').textContent === t, told);
    await waitIdle();
    const me = await page.evaluate(() => JSON.parse(localStorage.getItem('vtq.session')).user);
    const session = {MD_CAISSE: GID, MD_CAISSE_SESSION: deviceBefore.CAISSE_SESSION};
    h.expectRequestSet(assert, proxy.since(mark), [
      post('/api/cashdesk/tickets-entetes/get', session),
      post('/api/cashdesk/tickets/get', {...session, MD_CAISSIERGID: me.GID})]);
    assert.deepEqual(state(), before, 'nothing cancelled');
    assert.deepEqual(await tenantDevice(), deviceBefore, 'the session still open');
    assert.equal(await page.isVisible('#panel'), false);
    assert.equal(await page.textContent('#ticket-piece'), sold.cash, 'the screen as it was');

    // On the screen: told before the question.
    await h.act(page, '#act-new');
    await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent === p, open);
    await waitIdle();
    await h.act(page, '#act-z');
    await page.waitForFunction((t) => document.getElementById('message-text').textContent === t, told);
    assert.equal(await page.isVisible('#modal'), false, 'no question asked');
    await h.shot(page, 'z-closing-unfinished');

    await page.click('#payments-taken .payment-row button');
    await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 0);
    await waitIdle();
    assert.deepEqual(state().payments, []);
  });

  test('the Z closing: interrupted by a failed request it leaves the screen, run again it closes, prints, empties and reloads', async () => {
    const device = db('SELECT ID AS id, CAISSE_SESSION AS s FROM P_DEVICE')[0];
    const me = await page.evaluate(() => JSON.parse(localStorage.getItem('vtq.session')).user);
    const onScreen = await page.textContent('#ticket-piece');
    const session = {MD_CAISSE: GID, MD_CAISSE_SESSION: device.s};
    const closing = (closedCheck) => [
      post('/api/cashdesk/pdevice/get', {CAISSEGID: GID, CAISSE_SESSION: device.s, ...ONE}),
      post('/api/cashdesk/pdevice/update/' + device.id, closedCheck),
      post('/api/cashdesk/tickcurrentpieces/delete', {MD_CAISSE_SESSION: device.s}),
      post('/api/cashdesk/run-zclosing', session)];
    const closed = (b) => b.ID === device.id && b.CAISSE_SESSION === device.s && b.CAISSE_SESSION_ETAT === 0 && !!b.CAISSE_SESSION_CLOTURE;

    const refuse = '/api/cashdesk/run-zclosing';
    proxy.refuse(refuse, 500, '{"oops":true}');
    let mark = proxy.mark();
    await h.act(page, '#act-z');
    await page.click('#modal-yes');
    await page.click('#count-confirm');
    await page.waitForSelector('#message-bar:not([hidden])');
    await waitIdle();
    proxy.release(refuse);
    let got = proxy.since(mark);
    // The headers and the tickets go out together, then the chain's two look-ups together:
    // each pair compared as a set.
    const open = answerOf(h.findRequest(got.slice(0, 2), 'POST', '/api/cashdesk/tickets/get')).filter((t) => t.ENTETE.ZTICKET_STATUS < 2);
    assert.equal(open.length, 1);
    h.expectRequestSet(assert, got.slice(0, 2), [
      post('/api/cashdesk/tickets-entetes/get', session),
      post('/api/cashdesk/tickets/get', {...session, MD_CAISSIERGID: me.GID})]);
    h.expectRequestSet(assert, got.slice(2, 4), ['DO_DATE', 'DO_SIGNATURE_DATETIME'].map((column) => post('/api/cashdesk/tickets-entetes/get', {
      MD_CAISSE_SESSION: device.s, ZTICKET_STATUS: [2, 3], DO_PIECE_INTERNAL: {operator: 'ne', value: open[0].ENTETE.DO_PIECE_INTERNAL},
      SORT_COLUMN: column, SORT_DIRECTION: 'desc', ...ONE})));
    h.expectRequests(assert, got.slice(4), [
      // The cancelled ticket is signed after the chain look-ups.
      post('/api/cashdesk/tickets/update/' + encodeURIComponent(open[0].ENTETE.DO_PIECE_INTERNAL), (b) =>
        b.ENTETE.ZTICKET_STATUS === 3 && b.ENTETE.ZSYNCUP_FLAG === 0 && b.ENTETE.ZSYNCUP_STATUS === 'pending' &&
        b.ENTETE.DO_SIGNATURE_OFFLINE === 1 && typeof b.ENTETE.DO_SIGNATURE === 'string'),
      ...endWrites(got, 5, open[0].ENTETE.MD_SITEGID, 'TICKET'),
      // The session's duplicates go to the tenant with the closing's record.
      post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: device.s}),
      ...closing(closed).slice(0, 3)]);
    assert.match(await page.textContent('#message-text'),
                 new RegExp(`^La clôture Z n'est pas terminée \\(${h.DEFAULT_ERROR}\\) : la session est déjà close`));
    assert.equal(await page.isVisible('#cashdesk-page'), true);
    assert.equal(await page.textContent('#ticket-piece'), onScreen);
    assert.equal(db('SELECT COUNT(*) AS n FROM VTQ_TICKENTETE')[0].n, 4, 'nothing emptied');
    assert.equal((await tenantDevice()).CAISSE_SESSION_ETAT, 0);
    await h.shot(page, 'z-closing-failed');

    // Run again it is only finished: asked once, nothing counted again.
    mark = proxy.mark();
    await h.act(page, '#act-z');
    // The question is chosen once the page has read whether the tenant holds the closing.
    await page.waitForSelector('#modal:not([hidden])');
    assert.equal(await page.textContent('#modal-title'), 'Clôture Z à terminer');
    await page.click('#modal-yes');
    await page.waitForSelector('#session-page:not([hidden])');
    got = proxy.since(mark);
    const end = got.findIndex((e) => e.path === '/api/cashdesk/clean-datas');
    h.expectRequests(assert, got.slice(0, 1), [FIND_DEVICE]);
    h.expectRequestSet(assert, got.slice(1, 3), [
      post('/api/cashdesk/tickets-entetes/get', session),
      post('/api/cashdesk/tickets/get', {...session, MD_CAISSIERGID: me.GID})]);
    h.expectRequests(assert, got.slice(3, end + 1), [
      post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: device.s}),
      ...closing(closed),
      post('/api/cashdesk/tickcurrentpieces/delete', {MD_CAISSE: GID}),
      post('/api/cashdesk/clean-datas', {})]);
    assert.deepEqual(answerOf(got[end]), {message: 'Cashdesk data cleaned successfully'});
    assert.equal(h.shape(got[end + 1]).path, '/api/app/get-version', 'the page reloads');
    // The closing ends on its success, not under the error of a session that is no longer open.
    await page.waitForSelector('#message-bar.success');
    assert.equal(await page.textContent('#message-text'), 'Clôture Z terminée : la session est close.');
    for (const table of ['VTQ_TICKENTETE', 'VTQ_TICKLIGNE', 'VTQ_TICKREGLEMENT', 'VTQ_TICKDUPLICATA', 'VTQ_TICKCURRENTPIECE']) {
      assert.equal(db(`SELECT COUNT(*) AS n FROM ${table}`)[0].n, 0, table);
    }
    assert.deepEqual(db('SELECT CAISSE_SESSION AS s, CAISSE_SESSION_ETAT AS e FROM P_DEVICE'), [{s: device.s, e: 0}]);
    const printed = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
    assert.equal(printed.length, 6);
    assert.match(printed[5], /Clôture Z/);
    assert.match(printed[5].replace(/\s/g, ''), /Annulés1/);
    assert.match(printed[5], /Enregistrement de clôture n° \d+ · \d+ enregistrement\(s\) avant lui/);
    // The tenant keeps the session's report and its tickets: the local tables are empty now.
    const kept = await h.closedSession(page, device.s);
    assert.equal(kept.tickets.length, 4);
    assert.equal(kept.report.totalTTC, 13.9);
    await h.shot(page, 'z-closing-done');

    // The next session the same day: its first ticket comes after every number of the closed
    // session, the ticket the Z closing cancelled included.
    const last = Math.max(...kept.tickets.map((t) => Number(t.ENTETE.DO_PIECE_INTERNAL.slice(-6))));
    assert.equal((await tenantDevice()).LASTSEQ_TICKET, last);
    await page.fill('#session-float', '0');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    assert.equal(Number((await page.textContent('#ticket-piece')).slice(-6)), last + 1);
  });

  // That session closed by its Z (its one ticket cancelled and signed), then both counters set
  // back, the tenant's in the page's database and the device record's in the file: the next
  // session takes none of the numbers the closings signed, and the cashier is told.
  test('counters set back after a Z: the next session goes on after the signed numbers, and says so', async () => {
    const signed = await page.textContent('#ticket-piece');
    await shared.zClosed('0');
    await page.evaluate((gid) => window.VTQ.tenant.updateDevice(gid, {LASTSEQ_TICKET: 1, LASTSEQ_DUPLICATA: 0}), GID);
    db(`UPDATE P_DEVICE SET LASTSEQ_TICKET = 1, LASTSEQ_DUPLICATA = 0 WHERE CAISSEGID = '${GID}'`);
    await page.fill('#session-float', '0');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    const next = String(Number(signed.slice(-6)) + 1).padStart(6, '0');
    assert.equal((await page.textContent('#ticket-piece')).slice(-6), next);
    assert.match(await page.textContent('#message-text'), new RegExp('Le compteur LASTSEQ_TICKET de la caisse \\(1\\) était en deçà du dernier ' +
                                                                     `numéro signé, le ticket ${signed} : la numérotation reprend au n° ${next}`));
    assert.equal((await tenantDevice()).LASTSEQ_TICKET, Number(next));
    assert.deepEqual(db('SELECT LASTSEQ_TICKET AS n FROM P_DEVICE'), [{n: Number(next) - 1}]);
  });

  // In the open session, the piece in progress and both counters set back: the ticket after the
  // next sale goes on past the session's last signed one, and the cashier is told.
  test('counters and the piece in progress set back in the session: the next ticket goes on past the last signed', async () => {
    const first = await sell('AR000002', 1, '13.90');
    const second = await page.textContent('#ticket-piece');
    assert.equal(Number(second.slice(-6)), Number(first.slice(-6)) + 1);
    await page.evaluate((gid) => window.VTQ.tenant.updateDevice(gid, {LASTSEQ_TICKET: 1}), GID);
    db(`UPDATE P_DEVICE SET LASTSEQ_TICKET = 1 WHERE CAISSEGID = '${GID}'`);
    db(`UPDATE VTQ_TICKCURRENTPIECE SET DC_PIECE = 'C01-000001' WHERE MD_CAISSE = '${GID}'`);
    await sell('AR000002', 1, '13.90');
    const third = String(Number(second.slice(-6)) + 1).padStart(6, '0');
    await page.waitForFunction((n) => document.getElementById('ticket-piece').textContent.endsWith(n), third);
    assert.match(await page.textContent('#message-text'), new RegExp(`^Ticket ${second} enregistré\\..* Le compteur de tickets de la caisse ` +
      `\\(n° \\d{6}\\) était en deçà du dernier ticket signé de la session \\(n° ${second.slice(-6)}\\) : la numérotation reprend au n° ${third}\\.$`));
  });
});
