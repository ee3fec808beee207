// The cash the cashier reads, in both engines, on the demo shop (cash rounded to 0,05 €): the
// exact amount offered in the amount field settles unrounded, a refund shows what is handed back
// after rounding (message, payment list and voucher alike), and the change given stays in view
// over the next ticket's first scans until that ticket is paid; cash in another currency is typed
// in it, never offered in euros, and the next ticket starts in euros.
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
  test('F8 on the amount offered, 2,62 €: settled as it is, nothing rounded, nothing back', async () => {
    await scan(SMALL);
    assert.equal(await page.inputValue('#pay-amount'), '2,62');
    sale = await onScreen();
    await page.keyboard('F8');
    await paid(sale);
    assert.equal(await page.textContent('#message-text'), 'Ticket ' + sale + ' enregistré.');
    assert.equal(await page.isVisible('#change-box'), false);
    assert.deepEqual(payments(sale), [{m: 2.62, recu: 2.62, rendu: 0, ecart: 0}]);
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

  // A sale left open with a line, then a closed ticket looked at: a voucher numbered now would
  // overtake the sale in progress; it is refused, naming that sale, and nothing is numbered.
  test('no return voucher while a sale is in progress: refused, nothing numbered', async () => {
    await h.act(page, '#act-new');
    await waitIdle();
    await scan(OTHER);
    const open = await onScreen();
    const pieces = () => db('SELECT DO_PIECE_INTERNAL AS p FROM VTQ_TICKENTETE ORDER BY ID').map((r) => r.p);
    const before = pieces();
    const number = db('SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE');
    await h.showTicket(page, sale);
    await h.act(page, '#act-return');
    await page.waitForSelector('#message-bar:not([hidden])');
    assert.equal(await page.textContent('#message-text'),
                 `Le ticket ${open} est en cours : terminez-le, mettez-le en attente ou annulez-le avant le bon de retour.`);
    assert.equal(await page.isVisible('#panel'), false, 'no return dialog');
    assert.deepEqual([pieces(), db('SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE')], [before, number]);
    // Back to the sale in progress, given up: the next test starts on an empty ticket.
    await h.act(page, '#act-new');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, open);
    await waitIdle();
    await h.act(page, '#act-cancel');
    await page.click('#modal-yes');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, open);
    await waitIdle();
  });

  test('the change given stays over the next ticket\'s scans and goes when that ticket is paid', async () => {
    await h.act(page, '#act-new');
    await waitIdle();
    await scan(SMALL);
    const first = await onScreen();
    await page.fill('#pay-amount', '5');
    await page.click('#pay-modes button[data-mode="1"]');
    await paid(first);
    // 2,62 € is 2,60 € in cash: 5,00 € handed, 2,40 € back.
    assert.equal(await page.textContent('#change-amount'), '2,40 €');
    await scan(OTHER);
    assert.equal(await page.isVisible('#change-box'), true, 'still in view after the next ticket\'s first scan');
    assert.equal(await page.textContent('#change-piece'), first);
    const second = await onScreen();
    await page.keyboard('F8');
    await paid(second);
    assert.equal(await page.isVisible('#change-box'), false, 'the next ticket paid exactly: no change shown');
  });

  // The dollar at 1,0842: 2,62 € is $2,84 (2,8406). Chosen, the amount field holds no euro figure
  // (which cash would take as dollars) and tells what is left in dollars; $5,00 handed is 4,61 €
  // (4,6117), 1,99 € back, unrounded. The next ticket starts in euros, offered in euros.
  test('another currency: the field empty beside what is left in it; the next ticket in euros', async () => {
    const field = () => page.evaluate(() => ({currency: document.getElementById('pay-currency').value,
                                              value: document.getElementById('pay-amount').value,
                                              placeholder: document.getElementById('pay-amount').placeholder}));
    await scan(SMALL);
    const first = await onScreen();
    assert.deepEqual(await field(), {currency: '1', value: '2,62', placeholder: ''});
    await page.selectOption('#pay-currency', '2');
    assert.deepEqual(await field(), {currency: '2', value: '', placeholder: 'Reste : $2,84'});
    // Enter in the field pays in cash: the next ticket is drawn while the field still has the focus.
    await page.fill('#pay-amount', '5');
    await page.press('#pay-amount', 'Enter');
    await paid(first);
    assert.deepEqual(await field(), {currency: '1', value: '', placeholder: ''});
    assert.deepEqual(db(`SELECT RG_MONTANT AS m, RG_MONTANTDEV AS dev, RG_ESP_RENDU AS rendu FROM VTQ_TICKREGLEMENT
                         WHERE DO_PIECE_INTERNAL = '${first}'`), [{m: 2.62, dev: 2.84, rendu: 1.99}]);
    await scan(SMALL);
    const second = await onScreen();
    assert.deepEqual(await field(), {currency: '1', value: '2,62', placeholder: ''});
    await page.keyboard('F8');
    await paid(second);
    assert.deepEqual(payments(second), [{m: 2.62, recu: 2.62, rendu: 0, ecart: 0}]);
  });
});
