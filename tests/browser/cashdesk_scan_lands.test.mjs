// A scan always lands, in both engines: a code arriving at a scanner's pace into a panel's list or
// reason field is queued and rung up once the panel closes, never applying the panel's action; a
// ticket paid in full whose closing was refused takes no line (the scan is refused in words, Enter
// then closes it); after a reload with a payment fix left half done, that ticket stays on the
// screen before the fix finished then, with its words; a message of an earlier action stays over
// the sync-up's refusal and goes at the next scan.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {code, demo, headerOf, saleSteps, saveOf} from './sale_steps.mjs';

const mode = (name) => demo.MREGLEMENTS.find((m) => m.R_INTITULE === name).CBINDICE;
const CARD = mode('Carte bancaire');
const CHEQUE = mode('Chèque');
const DISK_FULL = JSON.stringify({Message: 'Execution Error: error returned from database: (code: 13) database or disk is full', status: 400});

eachEngine('a scan always lands', (engine) => {
  const LONG = {timeout: 180000};
  const rig = {};
  let proxy, page;
  const db = (sql) => h.query(rig.backend.db, sql);
  const steps = saleSteps(rig);
  const waitIdle = () => h.waitIdle(page);
  const message = () => page.textContent('#message-text');
  const inView = () => page.evaluate(() => (document.getElementById('message-bar').hidden ? '' : document.getElementById('message-text').textContent));
  const onScreen = () => page.evaluate(() => {
    const t = window.VTQ.currentTicket();
    return {piece: t.ENTETE.DO_PIECE_INTERNAL, status: t.ENTETE.ZTICKET_STATUS, refs: t.LIGNES.map((l) => l.AR_REF), payments: t.REGLEMENTS.length};
  });
  const storedLines = (p) => db(`SELECT AR_REF AS r FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${p}' ORDER BY ID`).map((x) => x.r);
  const told = (text) => page.waitForFunction((t) => document.getElementById('message-text').textContent.includes(t), text);

  async function scan(ref) {
    await page.fill('#code-input', code(ref));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await waitIdle();
  }
  async function focusOn(id) {
    await page.waitForFunction((i) => document.activeElement && document.activeElement.id === i, id);
  }
  // A ticket paid by card whose closing the back end refuses: left open, paid in full.
  async function paidNotClosed(ref) {
    await scan(ref);
    const {piece} = await onScreen();
    proxy.refuse(saveOf(piece), 400, DISK_FULL);
    try {
      await page.click(`#pay-modes button[data-mode="${CARD}"]`);
      await told("n'est pas clôturé");
      await waitIdle();
    } finally {
      proxy.release(saveOf(piece));
    }
    // Its store again, open, as the screen shows it (the refused closing's copy no longer kept).
    await proxy.answered(saveOf(piece));
    await waitIdle();
    return piece;
  }
  async function closeWithEnter(piece) {
    await focusOn('code-input');
    await page.press('#code-input', 'Enter');
    await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith('Ticket ' + p + ' enregistré.'), piece);
    await waitIdle();
  }

  before(async () => {
    await startRig(engine, rig);
    ({proxy, page} = rig);
    page.setDefaultTimeout(30000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('a code scanned into the ticket discount\'s list or the payment fix\'s reason rings up once the panel closes; no discount, no fix', LONG, async () => {
    await scan('AR000001');
    await h.act(page, '#act-discount');
    await focusOn('ticket-discount-choice');
    await page.scanner(code('AR000002'));
    await told('Code ' + code('AR000002') + ' reçu pendant que la fenêtre est ouverte');
    assert.equal(await page.isVisible('#ticket-discount-apply'), true, 'the panel stays open');
    assert.deepEqual((await onScreen()).refs, ['AR000001'], 'no discount line, the code waits');
    // Enter by hand still applies the panel's choice.
    await page.keyboard('Escape');
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === 'AR000002'));
    await waitIdle();
    assert.deepEqual((await onScreen()).refs, ['AR000001', 'AR000002']);
    await h.act(page, '#act-discount');
    await focusOn('ticket-discount-choice');
    await page.keyboard('Enter');
    await page.waitForSelector('#panel', {state: 'hidden'});
    await waitIdle();
    assert.equal(h.query(rig.backend.db, `SELECT COUNT(*) AS n FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${(await onScreen()).piece}' AND AR_REF = 'REMISE'`)[0].n, 1,
                 'the discount chosen by hand is given');

    // A closed ticket's payment fix, its reason field holding the focus: the scan is no reason.
    const sold = (await onScreen()).piece;
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await waitIdle();
    await h.act(page, '#act-last');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, sold);
    await waitIdle();
    await h.act(page, '#act-fix');
    await page.waitForSelector('#fix-confirm');
    await page.selectOption('#panel-body select', String(CHEQUE));
    // Typed by hand long before: its keys are not the scanner's.
    await page.evaluate(() => { const f = document.getElementById('fix-reason'); f.value = 'Remis'; f.focus(); });
    await page.scanner(code('AR000003'));
    await told('Code ' + code('AR000003') + ' reçu');
    assert.equal(await page.inputValue('#fix-reason'), 'Remis', 'the reason as typed by hand');
    assert.equal(await page.isVisible('#fix-confirm'), true, 'the fix not confirmed');
    await page.keyboard('Escape');
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === 'AR000003'));
    await waitIdle();
    assert.notEqual((await onScreen()).piece, sold, 'on the next ticket');
    assert.deepEqual(db(`SELECT N_REGLEMENT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${sold}'`), [{m: String(CARD)}], 'no fix made');
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await waitIdle();
  });

  test('a ticket paid in full whose closing was refused takes no line: the scan is refused in words, Enter closes it, the code then rings up', LONG, async () => {
    const piece = await paidNotClosed('AR000004');
    await page.scanner(code('AR000005'));
    await told('Code ' + code('AR000005') + ' non ajouté : le ticket ' + piece + " est entièrement réglé et n'est pas encore clôturé. Finissez d'abord sa clôture");
    await waitIdle();
    assert.deepEqual(await onScreen(), {piece, status: 0, refs: ['AR000004'], payments: 1}, 'nothing added to the paid ticket');
    assert.equal(await page.inputValue('#code-input'), '', 'the field left empty: Enter there closes the ticket');
    await closeWithEnter(piece);
    assert.equal(db(`SELECT ZTICKET_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].s, 2);
    assert.deepEqual(storedLines(piece), ['AR000004']);
    await scan('AR000005');
    const next = await onScreen();
    assert.notEqual(next.piece, piece);
    assert.deepEqual(next.refs, ['AR000005']);
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await waitIdle();
  });

  test('an action\'s error stays over the sync-up\'s refusal, and goes at the next scan', LONG, async () => {
    await page.fill('#code-input', 'abc');
    await page.keyboard('F8');
    const said = "« abc » saisi avant F8 n'est pas un montant";
    await told(said);
    const refused = "L'envoi des tickets au serveur n'a pas abouti";
    const passes = (m) => proxy.since(m).filter((e) => e.path === '/api/cashdesk/tickets/get').length;
    await h.tenantRefuses(page);
    try {
      const mark = proxy.mark();
      await page.evaluate(() => window.VTQ.syncUp.setScale(0.05));
      // Two passes refused (counted, not timed): the action's words still in view.
      const by = Date.now() + 60000;
      while (Date.now() < by && passes(mark) < 2) await new Promise((r) => setTimeout(r, 50));
      assert.ok(passes(mark) >= 2, 'the upload timer ran');
      assert.ok((await inView()).startsWith(said), 'the action\'s words still in view');
      await scan('AR000006');
      // Gone: the bar hidden, or holding another text (its text stays in the hidden bar).
      assert.ok(!(await inView()).startsWith(said), 'gone at the next scan');
      // The sync-up's refusal is told at a later pass, now that no error holds the bar.
      await told(refused);
    } finally {
      await page.evaluate(() => window.VTQ.syncUp.setScale(1000));
      await h.tenantAnswers(page);
    }
  });

  test('after a reload with a payment fix left half done, the ticket paid but not closed stays on the screen with its words', LONG, async () => {
    await scan('AR000001');
    const fixed = (await onScreen()).piece;
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await waitIdle();
    const paid = await paidNotClosed('AR000002');
    await h.act(page, '#act-last');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, fixed);
    await waitIdle();
    await steps.fixHeldOverReload(fixed, CHEQUE, 'Chèque remis');
    proxy.openGate(headerOf(fixed));
    await told('Règlement du ticket ' + fixed + ' corrigé.');
    await waitIdle();
    assert.deepEqual(db(`SELECT N_REGLEMENT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${fixed}'`), [{m: String(CHEQUE)}]);
    assert.deepEqual(await onScreen(), {piece: paid, status: 0, refs: ['AR000002'], payments: 1}, 'the paid ticket on the screen');
    assert.match(await message(), new RegExp('Le ticket ' + paid + " n'est pas clôturé .*entièrement réglé"));
    await page.scanner(code('AR000003'));
    await told('Code ' + code('AR000003') + ' non ajouté : le ticket ' + paid);
    await waitIdle();
    assert.deepEqual((await onScreen()).refs, ['AR000002']);
    await closeWithEnter(paid);
  });

  test('a code scanned into a cash movement\'s reason or a gift card\'s number is no reason and no card: held, rung up once the panel closes', LONG, async () => {
    const movements = () => page.evaluate(() => window.VTQ.tenant.cashOps(window.VTQ.deskState.state.cash.device.CAISSE_SESSION).length);
    const before = await movements();
    await scan('AR000001');
    await h.act(page, '#act-cashops');
    await page.waitForSelector('#cashop-confirm');
    // The amount typed first: the scanner's Enter in the reason would have recorded the movement.
    await page.fill('#cashop-amount', '20');
    await page.evaluate(() => document.getElementById('cashop-reason').focus());
    await page.scanner(code('AR000002'));
    await told('Code ' + code('AR000002') + ' reçu pendant que la fenêtre est ouverte');
    assert.equal(await page.inputValue('#cashop-reason'), '', 'the reason left as it was');
    assert.equal(await page.inputValue('#cashop-amount'), '20');
    assert.equal(await movements(), before, 'no movement recorded');
    await page.keyboard('Escape');
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length === 2);
    await waitIdle();
    assert.deepEqual((await onScreen()).refs, ['AR000001', 'AR000002']);
    // The gift card's number: the code is the article's, not an unknown card.
    await page.click('#pay-modes button[data-mode="5"]');
    await page.waitForSelector('#giftcard-number');
    await focusOn('giftcard-number');
    await page.scanner(code('AR000003'));
    await told('Code ' + code('AR000003') + ' reçu pendant que la fenêtre est ouverte');
    assert.equal(await page.textContent('#giftcard-refusal'), '', 'no card refused');
    assert.equal(await page.inputValue('#giftcard-number'), '');
    await page.keyboard('Escape');
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length === 3);
    await waitIdle();
    assert.deepEqual((await onScreen()).refs, ['AR000001', 'AR000002', 'AR000003'], 'rung up, nothing paid by card');
    assert.equal((await onScreen()).payments, 0);
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await waitIdle();
  });

  test('a code scanned during the Z\'s question or count is not rung up on the ticket it cancels, and is said after it; a count is what was typed', LONG, async () => {
    await scan('AR000001');
    const cancelled = (await onScreen()).piece;
    const session = await page.evaluate(() => window.VTQ.deskState.state.cash.device.CAISSE_SESSION);
    const held = "reçu pendant la clôture Z : il n'est pas ajouté au ticket que la clôture annule";
    // "Non": the code waits no more, on the ticket the Z would have cancelled.
    await h.act(page, '#act-z');
    await page.waitForSelector('#modal:not([hidden])');
    await page.scanner(code('AR000002'));
    await told('Code ' + code('AR000002') + ' ' + held);
    assert.deepEqual((await onScreen()).refs, ['AR000001'], 'not rung up while the question is asked');
    await page.click('#modal-no');
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length === 2);
    await waitIdle();
    assert.deepEqual(await onScreen(), {piece: cancelled, status: 0, refs: ['AR000001', 'AR000002'], payments: 0});
    // "Oui": codes scanned at the question and into the count wait; the count shows what was typed.
    await h.act(page, '#act-z');
    await page.waitForSelector('#modal:not([hidden])');
    await page.scanner(code('AR000003'));
    await told('Code ' + code('AR000003') + ' ' + held);
    await page.click('#modal-yes');
    await page.waitForSelector('#count-confirm');
    const sum = () => page.textContent('#count-sum');
    const coin = '#panel-body input[data-cents="200"]';
    await page.evaluate((s) => document.querySelector(s).focus(), coin);
    await page.scanner(code('AR000004'));
    await told('Code ' + code('AR000004') + ' ' + held);
    assert.equal(await page.inputValue(coin), '', 'the coins\' count as it was');
    assert.equal((await sum()).replace(/\s/g, ' '), 'Total compté : 0,00 €');
    // A total no drawer holds, typed: refused in words, nothing run.
    await page.fill('#count-total', '2000000');
    await page.click('#count-confirm');
    await told("ce qu'une caisse peut contenir");
    assert.equal(await page.isVisible('#count-confirm'), true, 'the count still asked');
    await page.fillByHand('#count-total', '100');
    await page.scanner(code('AR000005'));
    await told('Code ' + code('AR000005') + ' ' + held);
    assert.equal(await page.inputValue('#count-total'), '100', 'the total as typed');
    assert.equal((await sum()).replace(/\s/g, ' '), 'Total compté : 100,00 €');
    await page.click('#count-confirm');
    await page.waitForSelector('#session-page:not([hidden])');
    await told('Clôture Z terminée : la session est close. Les codes ' + [code('AR000003'), code('AR000004'), code('AR000005')].join(', ') +
               " reçus pendant la clôture n'ont pas été ajoutés : scannez-les de nouveau dans la prochaine session.");
    const kept = await h.closedSession(page, session);
    const refs = kept.tickets.find((t) => t.ENTETE.DO_PIECE_INTERNAL === cancelled).LIGNES.map((l) => l.AR_REF);
    assert.deepEqual(refs, ['AR000001', 'AR000002'], 'the cancelled ticket as it was before the question');
    assert.equal(kept.report.counted, 100);
  });

  test('on the opening page a code scanned into the float or on "Ouvrir la session" opens nothing and rings up on the first ticket; a float no drawer holds is refused', LONG, async () => {
    await page.waitForSelector('#session-page:not([hidden])');
    const opened = () => db('SELECT CAISSE_SESSION_ETAT AS e FROM P_DEVICE')[0].e;
    await focusOn('session-float');
    await page.scanner(code('AR000006'));
    await told('Code ' + code('AR000006') + " reçu : il sera ajouté au ticket à l'ouverture de la caisse.");
    assert.equal(await page.inputValue('#session-float'), '0', 'the float as it was');
    assert.equal(await page.isVisible('#session-page'), true, 'no session opened');
    assert.equal(opened(), 0);
    await page.evaluate(() => document.getElementById('session-open').focus());
    await page.scanner(code('AR000007'));
    await told('Code ' + code('AR000007') + ' reçu');
    assert.equal(await page.isVisible('#session-page'), true, 'the button not pressed');
    // The barcode typed as a float by hand: no drawer holds so much.
    await page.fill('#session-float', code('AR000006'));
    await page.click('#session-open');
    await told("ce qu'une caisse peut contenir");
    assert.equal(opened(), 0, 'no session opened');
    await page.fill('#session-float', '50');
    // A cash desk's key while the opening receipt prints is told, not dropped unseen.
    await page.evaluate(() => {
      window.__held = [];
      window.__shellAnswers.print_page = () => new Promise((r) => window.__held.push(r));
    });
    await page.click('#session-open');
    await page.waitForFunction(() => window.__held.length === 1);
    await page.keyboard('Alt+i');
    await told("« Réimprimer le dernier ticket » : rien n'est fait, la caisse n'est pas encore ouverte.");
    await page.evaluate(() => { delete window.__shellAnswers.print_page; window.__held[0]({outcome: 'printed', printer: 'Banc'}); });
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await page.waitForFunction(() => window.VTQ.currentTicket() && window.VTQ.currentTicket().LIGNES.length === 2);
    await waitIdle();
    assert.deepEqual((await onScreen()).refs, ['AR000006', 'AR000007'], 'rung up in the order scanned');
    assert.deepEqual(db('SELECT CAISSE_SESSION_ETAT AS e, CAISSE_SESSION_OUVERTURE_FOND_CAISSE AS f FROM P_DEVICE'), [{e: 1, f: 50}]);
  });
});
