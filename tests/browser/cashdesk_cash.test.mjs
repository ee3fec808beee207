// The cash the cashier reads, in both engines, on the demo shop (cash rounded to 0,05 €): the
// amount field offers cash already rounded, which settles with its rounding, a refund shows what is handed back
// after rounding (message, payment list and voucher alike), and the change given stays in view
// over the next ticket's first scans until that ticket is paid. On a basket that owes the stamp in
// cash, the amount offered for cash settles it with its stamp; a card's is the balance. A card
// payment fixed into cash is rounded as cash is. Cash in another currency is offered and typed in
// it, never in euros, and the next ticket starts in euros. After a part paid, the field offers
// what is left.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const article = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref);
// 2,62 € for the counter customer: 2,60 € in cash, rounded to 0,05 €.
const SMALL = article('AR000012');
const OTHER = article('AR000006');

eachEngine('the cash the cashier reads', (engine) => {
  const rig = {};
  let backend, page;
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => page.waitForFunction(() => !document.body.classList.contains('busy'));
  const onScreen = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  const payments = (piece) => db(`SELECT RG_MONTANT AS m, RG_ESP_RECU AS recu, RG_ESP_RENDU AS rendu, RG_MONTANTECART AS ecart
                                  FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${piece}'`);
  async function scan(a) {
    const n = await page.evaluate(() => window.VTQ.currentTicket().LIGNES.length);
    await page.scanner(a.AR_CODEBARRE);
    await page.waitForFunction((k) => window.VTQ.currentTicket().LIGNES.length > k, n);
    await waitIdle();
  }
  // Waits until the ticket on the screen is another than `piece` (the one paid).
  const paid = (piece) => page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece).then(waitIdle);

  before(async () => {
    ({backend, page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  let sale;
  // 2,62 € due, 2,60 € in cash: the field offers 2,60, which settles the 2,62 with -0,02 of rounding.
  test('F8 on the amount offered, 2,60 € for 2,62 €: settled with its rounding, nothing back', async () => {
    await scan(SMALL);
    assert.equal(await page.inputValue('#pay-amount'), '2,60');
    sale = await onScreen();
    await page.keyboard('F8');
    await paid(sale);
    assert.equal(await page.textContent('#message-text'), 'Ticket ' + sale + ' enregistré.');
    assert.equal(await page.isVisible('#change-box'), false);
    assert.deepEqual(payments(sale), [{m: 2.62, recu: 2.6, rendu: 0, ecart: -0.02}]);
  });

  test('a return voucher of 2,62 € in cash: 2,60 € handed back, and every text says 2,60 €', async () => {
    await h.showTicket(page, sale);
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    await page.click('#return-confirm');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Bon de retour'));
    await waitIdle();
    const voucher = await onScreen();
    assert.equal(await page.textContent('#message-text'), `Bon de retour ${voucher} enregistré. Remboursement : 2,60 € (Espèces)`);
    assert.match(await page.textContent('#payments-taken'), /Espèces\s*-2,60 €/);
    const printed = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]').at(-1));
    const flat = (text) => text.replace(/\s/g, '');
    // The 0,02 € the shop keeps is the payment's rounding.
    for (const part of ['TOTAL TTC -2,62 €', 'Remboursement Espèces 2,60 €', 'Arrondi 0,02 €']) {
      assert.ok(flat(printed).includes(flat(part)), part + ' in ' + printed);
    }
    assert.deepEqual(payments(voucher), [{m: -2.62, recu: 0, rendu: 2.6, ecart: 0.02}]);
    // Counted in the session's sales as it was signed: the count follows the chain without a gap.
    assert.deepEqual(await page.evaluate((p) => {
      const s = window.VTQ.currentTicket().ENTETE.MD_CAISSE_SESSION;
      const count = window.VTQ.pageStore.get('sold:' + s);
      return [count && count.seq, window.VTQ.tenant.chainHead(s, 'TICKET').PIECE === p];
    }, voucher), [Number(/\nSEQ=(\d+)\n/.exec(db(`SELECT DO_SIGNATURE_DATA AS d FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${voucher}'`)[0].d)[1]), true]);
  });

  // The same sale returned by credit note: not rounded (no cash changes hands), and the credit
  // note named by its reference, the voucher's number, stored and printed.
  test('a return by credit note carries its reference, the voucher\'s number', async () => {
    await h.act(page, '#act-new');
    await waitIdle();
    await scan(SMALL);
    const sold = await onScreen();
    await page.keyboard('F8');
    await paid(sold);
    await h.showTicket(page, sold);
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    const note = demo.MREGLEMENTS.find((m) => m.R_MORE_PARAMS.CODE === 'AVO');
    await page.selectOption('#return-mode', String(note.CBINDICE));
    await page.click('#return-confirm');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Bon de retour'));
    await waitIdle();
    const voucher = await onScreen();
    assert.equal(await page.textContent('#message-text'), `Bon de retour ${voucher} enregistré. Remboursement : 2,62 € (${note.R_INTITULE})`);
    assert.deepEqual(db(`SELECT RG_MONTANT AS m, RG_REFERENCE AS ref FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${voucher}'`),
                     [{m: -2.62, ref: 'Avoir n°' + voucher}]);
    const printed = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]').at(-1));
    assert.ok(printed.replace(/\s/g, '').includes(('Remboursement ' + note.R_INTITULE + ' 2,62 € Réf. Avoir n°' + voucher).replace(/\s/g, '')), printed);
  });

  // That note (2,62 €) pays a sale of 2 × 2,62 € = 5,24 €: named by its reference, never above
  // what it leaves; the rest by card. Spent, it pays nothing more; a reference it does not know is
  // refused. Each refusal stays in the dialog, in words.
  test('a payment by credit note names its note and takes at most what it leaves', async () => {
    const note = demo.MREGLEMENTS.find((m) => m.R_MORE_PARAMS.CODE === 'AVO');
    const voucher = await onScreen();
    const ref = 'Avoir n°' + voucher;
    await h.act(page, '#act-new');
    await waitIdle();
    await page.fill('#code-input', '2*' + SMALL.AR_CODEBARRE);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await waitIdle();
    const sale = await onScreen();
    const byNote = async (amount, reference) => {
      if (amount) await page.fill('#pay-amount', amount);
      await page.click(`#pay-modes button[data-mode="${note.CBINDICE}"]`);
      await page.waitForSelector('#creditnote-reference');
      await page.fill('#creditnote-reference', reference);
      await page.click('#creditnote-pay');
      await waitIdle();
    };
    const refusal = () => page.textContent('#creditnote-refusal');
    await byNote('5,24', ref);
    assert.match(await refusal(), new RegExp(`^Le montant dépasse ce qui reste sur l'avoir ${ref} \\(2,62\\s€\\)\\.$`));
    await page.click('#panel-close');
    await byNote('2,62', 'Avoir n°0000');
    assert.equal(await refusal(), 'Avoir inconnu : Avoir n°0000.');
    await page.fill('#creditnote-reference', ref);
    await page.click('#creditnote-pay');
    await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 1);
    await waitIdle();
    await page.keyboard('F9');
    await paid(sale);
    assert.deepEqual(db(`SELECT N_REGLEMENT AS mode, RG_MONTANT AS m, RG_REFERENCE AS ref FROM VTQ_TICKREGLEMENT
                         WHERE DO_PIECE_INTERNAL = '${sale}' ORDER BY RG_NO_INTERNAL`),
                     [{mode: String(note.CBINDICE), m: 2.62, ref}, {mode: '2', m: 2.62, ref: null}]);
    // Spent: the next sale cannot take it again.
    await scan(SMALL);
    await byNote('1,00', ref);
    assert.equal(await refusal(), `L'avoir ${ref} a déjà été utilisé en entier.`);
    await page.click('#panel-close');
    assert.equal(await page.evaluate(() => window.VTQ.currentTicket().REGLEMENTS.length), 0);
    await h.act(page, '#act-cancel');
    await page.click('#modal-yes');
    await waitIdle();
  });

  // A sale left open with a line, then a closed ticket looked at: a voucher numbered now would
  // overtake the sale in progress; it is refused, naming that sale, and nothing is numbered.
  test('no return voucher while a sale is in progress: refused, nothing numbered', async () => {
    await h.act(page, '#act-new');
    await waitIdle();
    await scan(OTHER);
    const open = await onScreen();
    const pieces = () => db('SELECT DO_PIECE_INTERNAL AS p FROM VTQ_TICKENTETE ORDER BY ID').map((r) => r.p);
    const before = pieces();
    const number = db("SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE instr(MD_CAISSE, '#') = 0");
    await h.showTicket(page, sale);
    await h.act(page, '#act-return');
    await page.waitForSelector('#message-bar:not([hidden])');
    assert.equal(await page.textContent('#message-text'),
                 `Le ticket ${open} est en cours : terminez-le, mettez-le en attente ou annulez-le avant le bon de retour.`);
    assert.equal(await page.isVisible('#panel'), false, 'no return dialog');
    assert.deepEqual([pieces(), db("SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE instr(MD_CAISSE, '#') = 0")], [before, number]);
    // Back to the sale in progress, given up: the next test starts on an empty ticket.
    await h.act(page, '#act-new');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, open);
    await waitIdle();
    await h.act(page, '#act-cancel');
    await page.click('#modal-yes');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, open);
    await waitIdle();
  });

  test('the change given stays on the next, empty ticket and goes at its first scan', async () => {
    await h.act(page, '#act-new');
    await waitIdle();
    await scan(SMALL);
    const first = await onScreen();
    await page.fill('#pay-amount', '5');
    await page.click('#pay-modes button[data-mode="1"]');
    await paid(first);
    // 2,62 € is 2,60 € in cash: 5,00 € handed, 2,40 € back.
    assert.equal(await page.textContent('#change-amount'), '2,40 €');
    assert.equal(await page.isVisible('#change-box'), true, 'in view on the next ticket, empty');
    assert.equal(await page.textContent('#change-piece'), first);
    await scan(OTHER);
    assert.equal(await page.isVisible('#change-box'), false, 'gone at the next ticket\'s first scan');
    const second = await onScreen();
    await page.keyboard('F8');
    await paid(second);
    assert.equal(await page.isVisible('#change-box'), false, 'the next ticket paid exactly: no change shown');
  });

  // The dollar at 1,0842: 2,62 € is $2,84 (2,8406). Chosen, the amount field offers what is left
  // in dollars, never a euro figure (which cash would take as dollars); $5,00 handed is 4,61 €
  // (4,6117), 1,99 € back, unrounded. The next ticket starts in euros, offered in euros.
  test('another currency: the field offers what is left in it; the next ticket in euros', async () => {
    const field = () => page.evaluate(() => ({currency: document.getElementById('pay-currency').value,
                                              value: document.getElementById('pay-amount').value,
                                              placeholder: document.getElementById('pay-amount').placeholder}));
    await scan(SMALL);
    const first = await onScreen();
    // In euros cash is offered rounded (2,60 for 2,62); in dollars it is not rounded.
    assert.deepEqual(await field(), {currency: '1', value: '2,60', placeholder: ''});
    await page.selectOption('#pay-currency', '2');
    assert.deepEqual(await field(), {currency: '2', value: '2,84', placeholder: 'Reste : $2,84'});
    // Nor does the cash button, pointed at, offer what settles in euros.
    await page.evaluate(() => document.querySelector('#pay-modes button[data-mode="1"]').focus());
    assert.deepEqual(await field(), {currency: '2', value: '2,84', placeholder: 'Reste : $2,84'});
    // Enter in the field pays in cash: the next ticket is drawn while the field still has the focus.
    await page.fill('#pay-amount', '5');
    await page.press('#pay-amount', 'Enter');
    await paid(first);
    assert.deepEqual(await field(), {currency: '1', value: '', placeholder: ''});
    assert.deepEqual(db(`SELECT RG_MONTANT AS m, RG_MONTANTDEV AS dev, RG_ESP_RENDU AS rendu FROM VTQ_TICKREGLEMENT
                         WHERE DO_PIECE_INTERNAL = '${first}'`), [{m: 2.62, dev: 2.84, rendu: 1.99}]);
    await scan(SMALL);
    const second = await onScreen();
    assert.deepEqual(await field(), {currency: '1', value: '2,60', placeholder: ''});
    await page.keyboard('F8');
    await paid(second);
    assert.deepEqual(payments(second), [{m: 2.62, recu: 2.6, rendu: 0, ecart: -0.02}]);
  });

  // 2,00 typed in the field, F8: 2,00 paid in cash (a part, as typed), and the field offers the
  // 0,62 left, in cash rounded: 0,60 (its focus kept); in dollars, not rounded, $0,67 (0,6722),
  // which settles the 0,62 € to the cent.
  test('a part paid: the field offers what is left, in the currency chosen too', async () => {
    await scan(SMALL);
    const piece = await onScreen();
    await page.fill('#pay-amount', '2');
    await page.evaluate(() => document.getElementById('pay-amount').focus());
    await page.keyboard('F8');
    await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 1);
    await waitIdle();
    assert.equal(await page.inputValue('#pay-amount'), '0,60');
    await page.selectOption('#pay-currency', '2');
    assert.equal(await page.inputValue('#pay-amount'), '0,67');
    await page.press('#pay-amount', 'Enter');
    await paid(piece);
    assert.deepEqual(db(`SELECT RG_MONTANT AS m, RG_MONTANTDEV AS dev FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${piece}' ORDER BY RG_NO_INTERNAL`),
                     [{m: 2, dev: 2}, {m: 0.62, dev: 0.67}]);
  });

  // The stamp's bands: 150,00 to 999,99 € of cash carry 0,20 €. 11 × AR000002 = 152,90 €,
  // 22 × = 305,80 €. The amount offered for cash is what settles the ticket in cash, the stamp
  // that payment brings included; for a card, the balance.
  const STAMPED = article('AR000002');
  async function ring(qty) {
    await page.fill('#code-input', qty + '*' + STAMPED.AR_CODEBARRE);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await waitIdle();
    return onScreen();
  }
  const focusMode = (mode) => page.evaluate((m) => document.querySelector(`#pay-modes button[data-mode="${m}"]`).focus(), mode);
  // A part paid with an amount typed: the ticket stays on the screen.
  async function payPart(mode, amount) {
    const n = await page.evaluate(() => window.VTQ.currentTicket().REGLEMENTS.length);
    await page.fill('#pay-amount', amount);
    await page.click(`#pay-modes button[data-mode="${mode}"]`);
    await page.waitForFunction((k) => window.VTQ.currentTicket().REGLEMENTS.length > k, n);
    await waitIdle();
  }
  const stored = (piece) => ({
    payments: db(`SELECT N_REGLEMENT AS mode, RG_MONTANT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${piece}' ORDER BY RG_NO_INTERNAL`)
        .map((r) => [r.mode, r.m]),
    stamps: db(`SELECT DL_MONTANTTTC AS m FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${piece}' AND DL_TIMBRE = 1`).map((r) => r.m),
    status: db(`SELECT ZTICKET_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].s
  });

  test('152,90 €: 153,10 offered for cash and F8 settles it, stamp included; 152,90 offered for a card', async () => {
    await h.act(page, '#act-new');
    await waitIdle();
    const inCash = await ring(11);
    assert.equal(await page.textContent('#total-due'), '152,90 €');
    assert.equal(await page.inputValue('#pay-amount'), '153,10');
    await focusMode('2');
    assert.equal(await page.inputValue('#pay-amount'), '152,90', 'the card\'s: the balance');
    await focusMode('1');
    assert.equal(await page.inputValue('#pay-amount'), '153,10');
    await page.keyboard('F8');
    await paid(inCash);
    assert.deepEqual(stored(inCash), {payments: [['1', 153.1]], stamps: [0.2], status: 2});
    assert.equal(await page.textContent('#message-text'), 'Ticket ' + inCash + ' enregistré.');

    const byCard = await ring(11);
    assert.equal(await page.inputValue('#pay-amount'), '153,10');
    await page.keyboard('F9');
    await paid(byCard);
    assert.deepEqual(stored(byCard), {payments: [['2', 152.9]], stamps: [], status: 2});
  });

  test('part by card, then the cash rest: 2,90 € by card leaves 150,00 €, offered with its stamp', async () => {
    const piece = await ring(11);
    await payPart('2', '2,90');
    assert.equal(await page.textContent('#total-due'), '150,00 €');
    assert.equal(await page.inputValue('#pay-amount'), '150,20');
    await page.keyboard('F8');
    await paid(piece);
    assert.deepEqual(stored(piece), {payments: [['2', 2.9], ['1', 150.2]], stamps: [0.2], status: 2});
  });

  test('a stamp already on the ticket: the cash rest is offered without a second one', async () => {
    const piece = await ring(22);
    await payPart('1', '150');
    // 305,80 + 0,20 of stamp - 150,00.
    assert.equal(await page.textContent('#total-due'), '156,00 €');
    assert.equal(await page.inputValue('#pay-amount'), '156,00');
    await page.press('#pay-amount', 'Enter');
    await paid(piece);
    assert.deepEqual(stored(piece), {payments: [['1', 150], ['1', 156]], stamps: [0.2], status: 2});
  });

  // 2,62 € paid by card, then fixed into cash: cash changes hands as 2,60 €, as it would have at
  // the sale; the 0,02 € the shop gives goes to the accounts of roundings below (OD, 65800000).
  // The ticket's total and the amount it settles stay: its signature still holds.
  test('a card payment fixed into cash carries the cash rounding and its accounts; the header follows', async () => {
    const piece = await onScreen();
    await scan(SMALL);
    await page.fill('#pay-amount', '2,62');
    await page.click('#pay-modes button[data-mode="2"]');
    await paid(piece);
    await h.showTicket(page, piece);
    await h.act(page, '#act-fix');
    await page.waitForSelector('#panel:not([hidden])');
    await page.selectOption('#panel-body select', '1');
    await page.fill('#fix-reason', 'Payé en espèces');
    await page.click('#fix-confirm');
    await page.waitForFunction((p) => document.getElementById('message-text').textContent === `Règlement du ticket ${p} corrigé.`, piece);
    await waitIdle();
    assert.deepEqual(db(`SELECT N_REGLEMENT AS mode, RG_MONTANT AS m, RG_ESP_RECU AS recu, RG_ESP_RENDU AS rendu, RG_ECART AS e,
                         RG_MONTANTECART AS ecart, RG_MONTANT_F AS f, JO_NUMECART AS jo, CG_NUMECART AS cg
                         FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${piece}'`),
                     [{mode: '1', m: 2.62, recu: 2.6, rendu: 0, e: 1, ecart: -0.02, f: 2.6, jo: 'OD', cg: '65800000'}]);
    assert.deepEqual(db(`SELECT DO_TOTALTTC AS ttc, DO_MONTANTREGLE AS paid, DO_RG_ESP_RECU_TOT AS recu, DO_RG_MONTANTECART AS ecart,
                         DO_MONTANTREGLE_F AS f FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`),
                     [{ttc: 2.62, paid: 2.62, recu: 2.6, ecart: -0.02, f: 2.6}]);
    assert.match(await h.verifyWithOpeningKey(page), /^Chaîne des signatures intacte : .* 1 correction\(s\) de règlement/);
    await page.click('#panel-close');
  });

  // 72 × 13,90 € = 1 000,80 €: in cash the band from 1 000,00 € adds 0,1 %, a 1,00 € stamp, and
  // 1 001,80 € is past the cash ceiling (1 000,00 €): refused, and the stamp goes with it. By
  // card it is then 1 000,80 €, no stamp.
  const CEILING = /^Ce mode de règlement est plafonné à 1\s000,00\s€ par ticket\.$/;
  let capped;
  test('cash past its ceiling is refused and takes its stamp back: the card then pays the ticket alone', async () => {
    await h.act(page, '#act-new');
    await waitIdle();
    capped = await ring(72);
    assert.equal(await page.inputValue('#pay-amount'), '1001,80');
    await page.keyboard('F8');
    await page.waitForFunction(() => /plafonné/.test(document.getElementById('message-text').textContent));
    await waitIdle();
    assert.match(await page.textContent('#message-text'), CEILING);
    assert.deepEqual(await page.evaluate(() => window.VTQ.currentTicket().LIGNES.filter((l) => l.DL_TIMBRE).length), 0);
    await page.keyboard('F9');
    await paid(capped);
    assert.deepEqual(stored(capped), {payments: [['2', 1000.8]], stamps: [], status: 2});
  });

  // That card payment fixed into cash is past the ceiling too: refused now, nothing stored, and
  // the next opening does not invite the cashier to make it again.
  test('a payment fix refused by the ceiling is told at once, and the next opening has nothing to say of it', async () => {
    await h.showTicket(page, capped);
    await h.act(page, '#act-fix');
    await page.waitForSelector('#panel:not([hidden])');
    await page.selectOption('#panel-body select', '1');
    await page.fill('#fix-reason', 'Payé en espèces');
    await page.click('#fix-confirm');
    await page.waitForFunction(() => /plafonné/.test(document.getElementById('message-text').textContent));
    await waitIdle();
    assert.match(await page.textContent('#message-text'), CEILING);
    await page.reload();
    await page.waitForFunction(() => window.VTQ && window.VTQ.currentTicket() && !document.getElementById('cashdesk-page').hidden,
                               undefined, {timeout: h.START_MS});
    await waitIdle();
    assert.doesNotMatch(await page.textContent('#message-text'), /correction du règlement|Refaites-la/);
    assert.deepEqual(stored(capped), {payments: [['2', 1000.8]], stamps: [], status: 2});
  });
});
