// Flows of several stores cut short, in both engines: a closing whose save fails twice or whose back
// end is killed while it is out, a return voucher cut after its header or whose header answer is
// lost, a payment fix whose header store is held over a reload, and a back end started anew with a
// new token (twice within a minute, then one whose token the page is never handed). Through the
// rig's proxy, driven by its events: each flow ends whole (or plainly open, and then finished), the
// chain of signatures holds, and the reports count what is stored.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {headerOf, saleSteps, saveOf} from './sale_steps.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const mode = (name) => demo.MREGLEMENTS.find((m) => m.R_INTITULE === name).CBINDICE;
const CARD = mode('Carte bancaire');
const CHEQUE = mode('Chèque');
const DISK_FULL = JSON.stringify({Message: 'Execution Error: error returned from database: (code: 13) database or disk is full', status: 400});
const NOT_CLOSED = "n'est pas clôturé";

eachEngine('flows cut short', (engine) => {
  const LONG = {timeout: 180000};
  const rig = {};
  let proxy, page;
  const db = (sql) => h.query(rig.backend.db, sql);
  const steps = saleSteps(rig);
  const waitIdle = () => h.waitIdle(page);
  const piece = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  const message = () => page.textContent('#message-text');
  const told = (start) => page.waitForFunction((s) => document.getElementById('message-text').textContent.startsWith(s), start);
  const stored = (p) => db(`SELECT ZTICKET_STATUS AS status, DO_SIGNATURE AS sig, DO_TOTALTTC AS total,
                                   (SELECT ROUND(SUM(RG_MONTANT), 2) FROM VTQ_TICKREGLEMENT r WHERE r.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS kept,
                                   (SELECT COUNT(*) FROM VTQ_TICKLIGNE l WHERE l.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS lines
                              FROM VTQ_TICKENTETE e WHERE DO_PIECE_INTERNAL = '${p}'`);
  const session = () => db('SELECT CAISSE_SESSION AS s FROM P_DEVICE WHERE CAISSE_SESSION_ETAT = 1')[0].s;

  async function scan(ref) {
    await page.fill('#code-input', code(ref));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await waitIdle();
  }
  // One article sold by card, closed; answers its number.
  async function sellByCard(ref) {
    await scan(ref);
    const p = await piece();
    // The amount offered: what settles the ticket.
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await told('Ticket ' + p + ' enregistré.');
    await waitIdle();
    return p;
  }
  // The session's chain checked by tools/verify-chain.mjs on the back end's database, with the
  // public key the opening receipt printed.
  async function chainHolds() {
    const r = h.verifyChain(['--db', rig.backend.db, '--session', session(), '--public-key', await h.openingKey(page)]);
    // Where it does not, the session's headers as stored say which write broke it.
    const headers = () => JSON.stringify(db(`SELECT DO_PIECE_INTERNAL AS p, ZTICKET_STATUS AS s, DO_MOREPARAMS_JSON AS m,
                                                    substr(DO_SIGNATURE_DATA, 1, 120) AS d FROM VTQ_TICKENTETE ORDER BY ID`), null, 1);
    assert.equal(r.status, 0, 'the chain holds: ' + r.out + (r.status ? headers() : ''));
  }
  async function xReport() {
    await h.act(page, '#act-x');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    const text = (await page.textContent('#panel-body')).replace(/\s/g, '');
    await page.click('#panel-close');
    return text;
  }

  before(async () => {
    await startRig(engine, rig);
    ({proxy, page} = rig);
    page.setDefaultTimeout(30000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('a closing whose save fails twice stays plainly open and fully paid, and closes by Enter in the scan field', LONG, async () => {
    const p = await piece();
    await scan('AR000001');
    proxy.refuse(saveOf(p), 400, DISK_FULL);
    try {
      await page.click(`#pay-modes button[data-mode="${CARD}"]`);
      await page.waitForFunction((t) => document.getElementById('message-text').textContent.includes(t), NOT_CLOSED);
      await waitIdle();
      assert.match(await message(), /entièrement réglé\. Relancez sa clôture/);
      assert.match(await message(), /disque/, 'the reason told in words');
      // Again, with nothing typed: the closing is run again, not a payment.
      assert.equal(await page.inputValue('#pay-amount'), '', 'nothing left to pay is offered');
      await page.click(`#pay-modes button[data-mode="${CARD}"]`);
      await waitIdle();
      assert.match(await message(), new RegExp(NOT_CLOSED));
      assert.doesNotMatch(await message(), /Saisissez un montant|^Ticket \S+ enregistré/);
      assert.deepEqual(await page.evaluate(() => [window.VTQ.currentTicket().ENTETE.ZTICKET_STATUS, window.VTQ.currentTicket().REGLEMENTS.length]),
                       [0, 1], 'open on the screen, with its one payment');
      const [now] = stored(p);
      assert.notEqual(now.status, 2, 'not stored closed');
      assert.equal(now.sig, null, 'an open ticket carries no signature');
      // The Z says what is left to do: close it, not pay it.
      await h.act(page, '#act-z');
      await page.waitForFunction(() => /entièrement réglé mais pas clôturé/.test(document.getElementById('message-text').textContent));
    } finally {
      proxy.release(saveOf(p));
    }
    // "(ou Entrée)": Enter where the focus is, the scan field, closes it.
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'code-input');
    await page.press('#code-input', 'Enter');
    await told('Ticket ' + p + ' enregistré.');
    await waitIdle();
    const [t] = stored(p);
    assert.equal(t.status, 2);
    assert.ok(t.sig, 'signed');
    assert.equal(t.kept, t.total, 'one payment, of its total');
    assert.equal(db(`SELECT COUNT(*) AS n FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${p}'`)[0].n, 1);
    await chainHolds();
  });

  test('the back end killed while the closing is out: the ticket stays plainly open once it is back, and closes', LONG, async () => {
    await scan('AR000005');
    const p = await piece();
    proxy.closeGate(saveOf(p));
    const held = proxy.arrival(saveOf(p));
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await held;
    const {home, token} = rig.backend;
    await rig.backend.crash();
    const failed = proxy.answered(saveOf(p));
    proxy.openGate(saveOf(p));
    assert.equal((await failed).status, 502);
    await page.waitForFunction((t) => document.getElementById('message-text').textContent.includes(t), NOT_CLOSED);
    rig.backend = await h.startBackend(home, {token});
    proxy.setTarget(rig.backend.url);
    // Stored as the screen shows it, open (its line stored before the closing), never signed;
    // then the closing is run again.
    assert.match(await message(), new RegExp(NOT_CLOSED));
    assert.deepEqual([stored(p)[0].status, stored(p)[0].sig], [0, null]);
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await told('Ticket ' + p + ' enregistré.');
    await waitIdle();
    const [t] = stored(p);
    assert.equal(t.status, 2);
    assert.ok(t.sig, 'signed');
    assert.equal(t.kept, t.total);
    await chainHolds();
  });

  test('a return voucher cut after its header is finished at the next opening: one voucher, signed, the chain whole', LONG, async () => {
    const LINES = '/api/cashdesk/tickets-lignes/create';
    const sale = await sellByCard('AR000002');
    await h.act(page, '#act-last');
    await waitIdle();
    assert.equal(await piece(), sale);
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    proxy.closeGate(LINES);
    const held = proxy.arrival(LINES);
    await page.click('#return-confirm');
    await held;
    const [{v}] = db(`SELECT DO_PIECE_INTERNAL AS v FROM VTQ_TICKENTETE WHERE DO_REF = 'Retour ${sale}'`);
    // The page goes away with the header stored alone; its lines never reach the back end.
    proxy.dropGate(LINES);
    await page.reload();
    await told('Bon de retour ' + v + ' enregistré.');
    await waitIdle();
    assert.deepEqual(db(`SELECT DO_PIECE_INTERNAL AS v FROM VTQ_TICKENTETE WHERE DO_REF = 'Retour ${sale}'`), [{v}], 'one voucher');
    const [voucher] = stored(v);
    assert.equal(voucher.status, 2);
    assert.ok(voucher.sig, 'signed');
    assert.equal(voucher.lines, stored(sale)[0].lines, 'its lines');
    assert.ok(voucher.total < 0 && voucher.kept === voucher.total, 'one refund, of its total');
    await chainHolds();
    const returns = db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE DO_TYPE_OP LIKE 'RETOUR%' AND ZTICKET_STATUS = 2`)[0].n;
    assert.equal(returns, 1);
    assert.ok((await xReport()).includes('Retours1'), 'the report counts one return');
  });

  test('a return voucher whose header answer is lost, tried again in its dialog: that voucher finished, no second one', LONG, async () => {
    const CREATE = '/api/cashdesk/tickets-retour-entetes/create';
    const sale = await sellByCard('AR000005');
    await h.act(page, '#act-last');
    await waitIdle();
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    // Lost however often the engine sends it again by itself (each copy reaches the back end).
    proxy.loseAnswer(CREATE, 10);
    const lost = proxy.answered(CREATE);
    await page.click('#return-confirm');
    await lost;
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    proxy.clearFaults(CREATE);
    const vouchers = () => db(`SELECT DO_PIECE_INTERNAL AS v FROM VTQ_TICKENTETE WHERE DO_REF = 'Retour ${sale}'`);
    const [{v}] = vouchers();
    await page.click('#return-confirm');
    await told('Bon de retour ' + v + ' enregistré.');
    await waitIdle();
    assert.deepEqual(vouchers(), [{v}], 'one voucher');
    const [voucher] = stored(v);
    assert.equal(voucher.status, 2);
    assert.ok(voucher.sig, 'signed');
    assert.equal(voucher.lines, stored(sale)[0].lines);
    assert.ok(voucher.kept === voucher.total && voucher.total < 0);
    await chainHolds();
    assert.ok((await xReport()).includes('Retours2'), 'the report counts the two returns of the session');
  });

  // The voucher's header is stored closed ahead of its lines: while they are held (past the
  // request's bound, made shorter here, with room for the requests before them on a loaded
  // machine), the sync-up passes and the X leave it out; once finished it goes up whole and signed.
  test('a return voucher whose lines are held past the sync-up passes: nothing of it uploaded or counted until it is whole', LONG, async () => {
    const LINES = '/api/cashdesk/tickets-lignes/create';
    const uploads = '/api/cashdesk/tickets/get';
    const sale = await sellByCard('AR000003');
    await h.act(page, '#act-last');
    await waitIdle();
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    proxy.closeGate(LINES);
    const held = proxy.arrival(LINES);
    await page.evaluate(() => window.VTQ.api.setAnswerBound(10000));
    try {
      await page.click('#return-confirm');
      await held;
      await page.waitForFunction(() => /aucune réponse en 10 s/.test(document.getElementById('message-text').textContent), null, {timeout: 60000});
    } finally {
      await page.evaluate(() => window.VTQ.api.setAnswerBound(20000));
    }
    await waitIdle();
    const [{v}] = db(`SELECT DO_PIECE_INTERNAL AS v FROM VTQ_TICKENTETE WHERE DO_REF = 'Retour ${sale}'`);
    assert.deepEqual([stored(v)[0].status, stored(v)[0].sig, stored(v)[0].lines], [2, null, 0], 'its header alone, stored closed');
    const mark = proxy.mark();
    await page.evaluate(() => window.VTQ.syncUp.setScale(0.05));
    try {
      const passes = () => proxy.since(mark).filter((e) => e.path === uploads && e.status !== undefined).length;
      // Counted as they are answered, with room for a loaded machine (each pass is a few reads).
      const by = Date.now() + 60000;
      while (Date.now() < by && passes() < 2) await new Promise((r) => setTimeout(r, 50));
      assert.ok(passes() >= 2, 'two passes of the upload timer');
      assert.equal((await page.evaluate(() => window.VTQ.tenant.outbox())).tickets[v], undefined, 'not uploaded');
      assert.deepEqual(db(`SELECT ZSYNCUP_FLAG AS f, ZSYNCUP_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${v}'`), [{f: 0, s: 'pending'}]);
      await page.click('#panel-close');
      const whole = db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE DO_TYPE_OP LIKE 'RETOUR%' AND DO_SIGNATURE IS NOT NULL`)[0].n;
      assert.ok((await xReport()).includes('Retours' + whole), 'the X counts the whole returns only');
      // The held lines reach the back end late; the voucher is finished at the next opening, then
      // goes up whole.
      const late = proxy.answered(LINES);
      proxy.openGate(LINES);
      await late;
      await page.reload();
      await told('Bon de retour ' + v + ' enregistré.');
      await waitIdle();
      await page.evaluate(() => window.VTQ.syncUp.setScale(0.05));
      // The upload's pass comes at its own time: the outbox is read until it holds the voucher.
      const up = await page.waitForFunction((x) => window.VTQ.tenant.outbox().then((o) => o.tickets[x]), v, {timeout: 60000});
      assert.ok(up && up.ENTETE.DO_SIGNATURE && up.LIGNES.length === stored(sale)[0].lines, 'uploaded whole and signed');
    } finally {
      await page.evaluate(() => window.VTQ.syncUp.setScale(1000));
    }
    await chainHolds();
  });

  test('a payment fix whose header store is held over a reload is told only once stored, and the X lists what is stored', LONG, async () => {
    const p = await sellByCard('AR000001');
    await h.act(page, '#act-last');
    await waitIdle();
    // The reloaded page sends the same signed header again, held as well: nothing is told yet.
    await steps.fixHeldOverReload(p, CHEQUE, 'Chèque remis');
    assert.doesNotMatch(await message(), /corrigé/);
    assert.deepEqual(db(`SELECT N_REGLEMENT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${p}'`), [{m: String(CARD)}]);
    proxy.openGate(headerOf(p));
    await told('Règlement du ticket ' + p + ' corrigé.');
    await waitIdle();
    assert.deepEqual(db(`SELECT N_REGLEMENT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${p}'`), [{m: String(CHEQUE)}]);
    const sent = proxy.requests().filter((e) => e.path === headerOf(p)).map((e) => JSON.parse(e.bodyText).CL_EXTRAS);
    assert.equal(new Set(sent.slice(-2)).size, 1, 'the same signed fix both times');
    const x = await xReport();
    assert.ok(x.includes(p + '·Cartebancaire→Chèque'), 'the fix listed: ' + x);
    assert.match(await h.verifyWithOpeningKey(page), /^Chaîne des signatures intacte : .* 1 correction\(s\) de règlement/);
    await page.click('#panel-close');
    await chainHolds();
  });

  test('a back end started anew twice within a minute: the page takes its new secret and the cashier goes on', LONG, async () => {
    for (let i = 0; i < 2; i++) {
      const {home} = rig.backend;
      await rig.backend.crash();
      rig.backend = await h.startBackend(home);
      proxy.setTarget(rig.backend.url);
      rig.web.setLocalApi({url: proxy.url, token: rig.backend.token});
      await page.evaluate(() => { window.__beforeRestart = true; });
      // The next request is refused its old secret: the page reloads and takes the new one.
      await page.fill('#code-input', code('AR000001'));
      await page.press('#code-input', 'Enter');
      // A whole start of the page: bounded as starts are.
      await page.waitForFunction(() => !window.__beforeRestart && window.VTQ && window.VTQ.currentTicket() &&
                                       !document.getElementById('cashdesk-page').hidden, undefined, {timeout: h.START_MS});
      await waitIdle();
      assert.equal(await page.isVisible('#signin-page'), false, 'never sent to sign in');
      const p = await sellByCard('AR000002');
      assert.equal(stored(p)[0].status, 2);
    }
    assert.ok(await page.evaluate(() => localStorage.getItem('vtq.session')), 'the session kept');
    await chainHolds();
  });

  // Last: the user is signed out here.
  test('a back end that refuses the token handed after the reload: one reload, then signed out, never a loop', LONG, async () => {
    const VERSION = '/api/app/get-version';
    const {home} = rig.backend;
    await rig.backend.crash();
    // Started anew with a token the page is never handed.
    rig.backend = await h.startBackend(home);
    proxy.setTarget(rig.backend.url);
    const mark = proxy.mark();
    await page.fill('#code-input', code('AR000001'));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => !document.getElementById('boot-error').hidden || !document.getElementById('signin-page').hidden);
    const versions = () => proxy.since(mark).filter((e) => e.path === VERSION);
    assert.equal(versions().length, 1, 'one document loaded again');
    assert.equal(versions()[0].status, 401);
    assert.equal(await page.evaluate(() => localStorage.getItem('vtq.session')), null, 'signed out');
    // Handed the token, the next start signs in again.
    rig.web.setLocalApi({url: proxy.url, token: rig.backend.token});
    await page.reload();
    await page.waitForSelector('#signin-page:not([hidden])');
    await page.fill('#signin-tenant', 'local');
    await page.fill('#signin-login', 'caisse1');
    await page.fill('#signin-password', 'mot-de-passe');
    await page.click('#signin-button');
    await page.waitForSelector('#signin-page', {state: 'hidden'});
    assert.ok(await page.evaluate(() => localStorage.getItem('vtq.session')), 'signed in');
    assert.equal(versions().length, 2);
  });
});
