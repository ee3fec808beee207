// The Z closing of a cash-desk session worked by two cashiers of this workstation. The Z hands
// the tenant the closing cashier's tickets and then empties every ticket table, so another
// cashier's ticket must have reached the tenant through the sync-up first: an unsent one stops
// the closing (a pass of the sync-up is tried first), and so does another cashier's open ticket
// holding a payment; once the tenant has closed the session, the clean-up waits for them. The
// second cashier signs in on the same workstation as the shop's server would let him: the local
// tenant has one account, so its record is made over for him (as the page makes one) and he signs
// in with it; the first signs in again the same way.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const GID = demo.DEVICES[0].CAISSEGID;
const post = (p, body) => ({method: 'POST', path: p, body});
const get = (p) => ({method: 'GET', path: p, body: undefined});
const answerOf = (entry) => JSON.parse(entry.answerText);
const find = (piece) => get('/api/cashdesk/tickets/find/' + encodeURIComponent(piece));
const barcode = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const SECOND = {GID: '5b0f7c2e-9d41-4c3a-8e6f-1a2b3c4d5e6f', LOGIN: 'caisse2', LIB: 'caisse2'};

eachEngine('the Z closing with two cashiers', (engine) => {
  const rig = {};
  let backend, proxy, page, first, second;
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const tenantDevice = () => page.evaluate((gid) => window.VTQ.tenant.devices().find((d) => d.CAISSEGID === gid), GID);
  const outbox = () => page.evaluate(() => window.VTQ.tenant.outbox());
  const printedZ = async () => (await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]')))
    .filter((p) => /Clôture Z/.test(p)).length;
  const sessionOf = async () => ({MD_CAISSE: GID, MD_CAISSE_SESSION: (await tenantDevice()).CAISSE_SESSION});
  // What a refused Z must leave as it was: the tickets, their payments and sync-up state.
  const tables = () => ({
    tickets: db('SELECT DO_PIECE_INTERNAL AS p, ZTICKET_STATUS AS s, ZSYNCUP_FLAG AS f, ZSYNCUP_STATUS AS u FROM VTQ_TICKENTETE ORDER BY ID'),
    payments: db('SELECT DO_PIECE_INTERNAL AS p, RG_MONTANT AS m FROM VTQ_TICKREGLEMENT ORDER BY ID')});
  const openOf = (user) => db(`SELECT DO_PIECE_INTERNAL AS p FROM VTQ_TICKENTETE WHERE MD_CAISSIERGID = '${user.GID}' AND ZTICKET_STATUS = 0`)
    .map((r) => r.p);

  async function toLanding() {
    for (const [pageId, back] of [['session', 'session-back'], ['cashdesk', 'act-home']]) {
      if (await page.isVisible('#' + pageId + '-page')) await h.act(page, '#' + back);
    }
    await page.waitForSelector('#landing-page:not([hidden])');
  }

  // `user` takes the workstation over and opens the cash desk (which may first finish a closing).
  async function openDeskAs(user) {
    await toLanding();
    await page.evaluate(async (u) => {
      const VTQ = window.VTQ;
      const salt = '00112233445566778899aabbccddeeff';
      const key = await crypto.subtle.importKey('raw', new TextEncoder().encode('mot-de-passe'), 'PBKDF2', false, ['deriveBits']);
      const bits = await crypto.subtle.deriveBits({name: 'PBKDF2', hash: 'SHA-256', salt: new Uint8Array(salt.match(/../g).map((x) => parseInt(x, 16))),
                                                   iterations: 600000}, key, 256);
      const digest = Array.from(new Uint8Array(bits), (b) => b.toString(16).padStart(2, '0')).join('');
      const account = {LOGIN: u.LOGIN, USERGID: u.GID, KDF: 'PBKDF2-SHA-256', ITERATIONS: 600000, SALT: salt, DIGEST: digest};
      await VTQ.pageStore.update(() => [{store: VTQ.pageStore.NEAR, key: 'account', value: account}], 'compte local');
      VTQ.host.takeSession(await VTQ.tenant.signIn('local', u.LOGIN, 'mot-de-passe'));
    }, user);
    await page.click('#tile-cashdesk');
  }
  // The cash desk opened by `user`, on his ticket.
  async function deskOf(user) {
    await openDeskAs(user);
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    await page.waitForFunction((g) => window.VTQ.currentTicket()?.ENTETE.MD_CAISSIERGID === g, user.GID);
  }

  async function runZ() {
    await h.act(page, '#act-z');
    await page.click('#modal-yes');
    await page.click('#count-confirm');
  }
  // The Z run again once the tenant holds the closing: only finished, nothing counted again.
  async function finishZ() {
    await h.act(page, '#act-z');
    // The question is chosen once the page has read whether the tenant holds the closing.
    await page.waitForSelector('#modal:not([hidden])');
    assert.equal(await page.textContent('#modal-title'), 'Clôture Z à terminer');
    await page.click('#modal-yes');
  }
  const Z_STOPPED = `La clôture Z n'est pas terminée (${h.DEFAULT_ERROR}) : la session est déjà close, il reste à terminer sa ` +
      "clôture sur ce poste. Relancez « Clôture Z » (sans recompter la caisse) ; si elle échoue encore, redémarrez le poste : la " +
      "clôture se termine à l'ouverture de la caisse. Aucune vente n'est possible d'ici là.";
  const told = (text) => page.waitForFunction((t) => document.getElementById('message-text').textContent === t, text);

  before(async () => {
    ({backend, proxy, page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
    first = await page.evaluate(() => JSON.parse(localStorage.getItem('vtq.session')).user);
    second = {...first, ...SECOND};
    await h.sell(page, barcode('AR000001'), 1, '10');
  });
  after(() => h.stopRig(rig));

  test("another cashier's open ticket holding a payment: the Z refuses, naming it, and leaves everything as it was", async () => {
    await deskOf(second);
    const held = await h.ringUpAndPayPart(page, barcode('AR000001'), 2, '5');
    await deskOf(first);
    const session = await sessionOf();
    const reads = [post('/api/cashdesk/tickets-entetes/get', session),
                   post('/api/cashdesk/tickets/get', {...session, MD_CAISSIERGID: first.GID})];
    const text = `Clôture Z impossible : le ticket ${held} d'un autre caissier est en cours et contient des règlements : son ` +
                 "caissier doit le terminer (régler le reste, ou retirer ses règlements et l'annuler). Puis relancez la clôture.";
    const cases = [
      {name: 'its header says what it holds', fixture: () => {}, then: []},
      {name: 'its header says nothing paid, its payment stored', fixture: () => {
        db(`UPDATE VTQ_TICKENTETE SET DO_MONTANTREGLE = 0 WHERE DO_PIECE_INTERNAL = '${held}'`);
      }, then: [find(held)]}];
    for (const c of cases) {
      c.fixture();
      const before = tables();
      assert.equal(before.payments.filter((p) => p.p === held).length, 1, c.name);
      const deviceBefore = await tenantDevice();
      const mark = proxy.mark();
      await runZ();
      await told(text);
      await waitIdle();
      const got = proxy.since(mark);
      h.expectRequestSet(assert, got.slice(0, 2), reads);
      h.expectRequests(assert, got.slice(2), c.then);
      assert.deepEqual(tables(), before, c.name + ': nothing cancelled');
      assert.deepEqual(await tenantDevice(), deviceBefore, c.name + ': the session still open');
      assert.equal(await page.evaluate((s) => window.VTQ.tenant.closingOf(s), session.MD_CAISSE_SESSION), null, c.name);
    }
    await h.shot(page, 'z-closing-other-cashier-paid');

    // Its cashier takes the payment back: the ticket is an open one without money, which the Z
    // leaves to him as before.
    await deskOf(second);
    await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent === p, held);
    await page.click('#payments-taken .payment-row button');
    await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 0);
    await waitIdle();
    assert.deepEqual(db(`SELECT COUNT(*) AS n FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${held}'`), [{n: 0}]);
  });

  test("another cashier's closed ticket not sent while the tenant refuses uploads: the Z refuses; once the tenant answers, it closes and the ticket is in the tenant's outbox", async () => {
    // The second cashier finishes his ticket; it waits for the next upload (the long clock).
    const sold = await h.sell(page, barcode('AR000002'), 1, '50');
    await deskOf(first);
    const session = await sessionOf();
    const reads = [post('/api/cashdesk/tickets-entetes/get', session),
                   post('/api/cashdesk/tickets/get', {...session, MD_CAISSIERGID: first.GID})];
    const [waiting] = openOf(second);
    assert.ok(waiting, 'his next ticket, open and empty');
    assert.deepEqual(db(`SELECT ZTICKET_STATUS AS s, ZSYNCUP_FLAG AS f FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold}'`), [{s: 2, f: 0}]);

    await h.tenantRefuses(page);
    const before = tables();
    const deviceBefore = await tenantDevice();
    let mark = proxy.mark();
    await runZ();
    await told(`Clôture Z impossible : le ticket ${sold} d'un autre caissier n'est pas encore envoyé au serveur : attendez ` +
               "le retour de la connexion au serveur (l'envoi se fait tout seul). Puis relancez la clôture.");
    await waitIdle();
    let got = proxy.since(mark);
    h.expectRequestSet(assert, got.slice(0, 2), reads);
    // One upload tried (refused: nothing marked), the headers read again, the open one read whole.
    h.expectRequests(assert, got.slice(2), [post('/api/cashdesk/tickets/get', {ZSYNCUP_FLAG: 0}), reads[0], find(waiting)]);
    assert.deepEqual(tables(), before, 'nothing cancelled, nothing marked sent');
    assert.deepEqual(await tenantDevice(), deviceBefore, 'the session still open');
    assert.equal((await outbox()).tickets[sold], undefined);
    await h.shot(page, 'z-closing-other-cashier-unsent');

    await h.tenantAnswers(page);
    mark = proxy.mark();
    await runZ();
    await page.waitForSelector('#session-page:not([hidden])');
    await page.waitForSelector('#message-bar.success');
    assert.equal(await page.textContent('#message-text'), 'Clôture Z terminée : la session est close.');
    got = proxy.since(mark);
    h.expectRequestSet(assert, got.slice(0, 2), reads);
    // The pass before anything is closed: each finished ticket not sent marked sent under the
    // upload's feed, then the headers read again.
    const unsent = answerOf(got[2]).filter((t) => t.ENTETE.ZTICKET_STATUS >= 2).map((t) => t.ENTETE.DO_PIECE_INTERNAL);
    assert.ok(unsent.includes(sold));
    h.expectRequests(assert, got.slice(2, 5 + unsent.length), [
      post('/api/cashdesk/tickets/get', {ZSYNCUP_FLAG: 0}),
      ...unsent.map((p) => post('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(p),
                                (b) => b.DO_PIECE_INTERNAL === p && b.ZSYNCUP_FLAG === 1 && b.ZSYNCUP_STATUS === 'sent')),
      reads[0], find(waiting)]);
    const paths = got.map((e) => e.path);
    assert.ok(paths.indexOf('/api/cashdesk/pdevice/get') > 4 + unsent.length, 'the session closed after the pass');
    assert.equal(paths.filter((p) => p === '/api/cashdesk/clean-datas').length, 1);
    const box = await outbox();
    assert.equal(box.tickets[sold].ENTETE.MD_CAISSIERGID, second.GID, "the other cashier's ticket reached the tenant");
    // The closing cashier's tickets went with the closing, as before.
    const kept = await h.closedSession(page, session.MD_CAISSE_SESSION);
    assert.ok(kept.tickets.length > 0 && kept.tickets.every((t) => t.ENTETE.MD_CAISSIERGID === first.GID));
    // Each ticket kept once: the closing's, sent up before it, left the outbox.
    assert.deepEqual(kept.tickets.map((t) => t.ENTETE.DO_PIECE_INTERNAL).filter((p) => box.tickets[p]), []);
    assert.ok(unsent.some((p) => kept.tickets.some((t) => t.ENTETE.DO_PIECE_INTERNAL === p)), 'one of them had been sent up');
    for (const table of ['VTQ_TICKENTETE', 'VTQ_TICKLIGNE', 'VTQ_TICKREGLEMENT']) {
      assert.equal(db(`SELECT COUNT(*) AS n FROM ${table}`)[0].n, 0, table);
    }
  });

  const ZCLOSING = '/api/cashdesk/run-zclosing';
  // A session with a sale by each cashier whose Z stopped once the tenant had closed it (its
  // acknowledgement refused): only the end of the closing is left.
  async function zStoppedAfterTheTenant() {
    await page.fill('#session-float', '0');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    await h.sell(page, barcode('AR000001'), 1, '10');
    await deskOf(second);
    const sold = await h.sell(page, barcode('AR000002'), 2, '13.90');
    const [waiting] = openOf(second);
    await deskOf(first);
    const session = await sessionOf();
    proxy.refuse(ZCLOSING, 500, '{"oops":true}');
    await runZ();
    await told(Z_STOPPED);
    await waitIdle();
    proxy.release(ZCLOSING);
    return {sold, waiting, session};
  }

  // The tenant took the closing, a later step failed; the other cashier's ticket is then found
  // unsent (a fixture: the state a closing that did not send it leaves). The closing is finished
  // but the tables are not emptied; after a reload, the tenant answering, it ends.
  test("a Z finished after the tenant closed the session keeps the tables while another cashier's ticket is unsent; a later run ends it", async () => {
    const {sold, session} = await zStoppedAfterTheTenant();
    assert.equal((await tenantDevice()).CAISSE_SESSION_ETAT, 0, 'the tenant closed the session');
    db(`UPDATE VTQ_TICKENTETE SET ZSYNCUP_FLAG = 0, ZSYNCUP_STATUS = 'pending', ZSYNCUP_FEEDID = '' WHERE DO_PIECE_INTERNAL = '${sold}'`);
    await page.evaluate((p) => window.VTQ.pageStore.update(() => [{store: 'far', key: 'ticket:' + p, value: undefined}], 'test'), sold);
    const reports = await printedZ();
    const count = () => db('SELECT COUNT(*) AS n FROM VTQ_TICKENTETE')[0].n;
    const stored = count();

    await h.tenantRefuses(page);
    let mark = proxy.mark();
    await finishZ();
    await told(`Clôture Z à terminer : la session est close, mais le ticket ${sold} d'un autre caissier n'est pas encore ` +
               "envoyé au serveur ; les tickets restent sur ce poste : attendez le retour de la connexion au serveur (l'envoi " +
               'se fait tout seul), puis relancez la clôture ou rouvrez la caisse.');
    await waitIdle();
    let got = proxy.since(mark).map(h.shape);
    const at = (p, body) => got.findIndex((g) => g.path === p && (body === undefined || JSON.stringify(g.body) === JSON.stringify(body)));
    const zclosing = at(ZCLOSING), pass = at('/api/cashdesk/tickets/get', {ZSYNCUP_FLAG: 0});
    assert.ok(zclosing >= 0 && pass > zclosing, 'the closing finished up to its clean-up, then the upload tried');
    h.expectRequests(assert, proxy.since(mark).slice(pass), [post('/api/cashdesk/tickets/get', {ZSYNCUP_FLAG: 0}),
                                                            post('/api/cashdesk/tickets-entetes/get', session)]);
    assert.equal(count(), stored, 'nothing emptied');
    assert.equal(await printedZ(), reports + 1, 'the report printed');
    await h.tenantAnswers(page);

    // The reload finishes the closing at the opening of the cash desk.
    mark = proxy.mark();
    await page.reload();
    await page.waitForSelector('#session-page:not([hidden])');
    await page.waitForSelector('#message-bar.success');
    assert.equal(await page.textContent('#message-text'), 'Clôture Z terminée : la session est close.');
    got = proxy.since(mark).map(h.shape);
    const sent = at('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(sold));
    assert.ok(sent >= 0 && sent < at('/api/cashdesk/clean-datas'), 'sent before the tables are emptied');
    assert.equal(got.filter((g) => g.path === '/api/cashdesk/clean-datas').length, 1);
    assert.equal(count(), 0);
    assert.equal((await outbox()).tickets[sold].ENTETE.MD_CAISSIERGID, second.GID);
    assert.equal(await printedZ(), reports + 1, 'no second report');
  });

  // The closing cashier leaves after the tenant took the closing and a later step failed; the
  // other cashier opens the cash desk, which finishes the closing first. His ticket left open (the
  // next one, empty) was no part of the closing: the session's key is gone, nothing is signed.
  test('a Z stopped after the tenant closed the session is finished at the opening by the other cashier, with its own report', async () => {
    const {sold, waiting, session} = await zStoppedAfterTheTenant();
    const reports = await printedZ();

    await openDeskAs(second);
    await page.waitForSelector('#session-page:not([hidden])');
    await page.waitForSelector('#message-bar.success');
    assert.equal(await page.textContent('#message-text'), 'Clôture Z terminée : la session est close.');
    assert.equal(db('SELECT COUNT(*) AS n FROM VTQ_TICKENTETE')[0].n, 0);
    assert.equal(await printedZ(), reports + 1);
    const printed = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
    const kept = await h.closedSession(page, session.MD_CAISSE_SESSION);
    assert.ok(!kept.tickets.some((t) => t.ENTETE.DO_PIECE_INTERNAL === waiting));
    assert.ok((await outbox()).tickets[sold], 'his sale went up before the closing');
    // The report printed is the closing's, the one the tenant keeps: the first cashier's sale
    // (7,48 € in cash) and his next ticket cancelled, not the other cashier's card sale.
    assert.equal(kept.report.totalTTC, 7.48);
    assert.match(printed[printed.length - 1].replace(/\s/g, ''), /Tickets1Retours0Annulés1.*TotalTTC7,48€/);
  });
});
