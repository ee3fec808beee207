// Gift cards played through the screens on the demo shop: a card sold on a ticket (made by the
// tenant at the closing, its number written into the stored line, no tax, named in the closing's
// message and on the receipt), never taken back by a return, then spent on the next tickets with
// its number in RG_REFERENCE: held on the card before each store, refused above what is left,
// the balance lowered only by a ticket stored closed, decided by the stored ticket when a store
// fails, loses its answer or is cut short by a reload.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';
import {saleSteps} from './sale_steps.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const CASH = '1', CARD = demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Carte cadeau').CBINDICE;
const CARD_FIX = 'Un règlement par carte cadeau ne se corrige pas : le solde de la carte ne suivrait pas.';

describe('gift cards sold and spent at the cash desk', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  const rig = {};
  const shared = saleSteps(rig);
  const sold = {};
  let backend, proxy, page, number, second;
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const piece = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  const tenantState = () => h.pageRecords(page).then(({near}) => ({
    giftCards: Object.fromEntries(Object.keys(near).filter((k) => k.startsWith('card:')).map((k) => [k.slice(5), near[k]])),
    giftCardHolds: near.giftCardHolds || [], pendingCards: near.pendingCards || {}}));
  const cards = () => tenantState().then((t) => t.giftCards);
  const holds = () => tenantState().then((t) => t.giftCardHolds.map((x) => [x.number, x.cents]));
  const balance = (n) => cards().then((all) => all[n].C_TOTAL_TTC_CURRENT);
  const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
  const updateOf = (p) => '/api/cashdesk/tickets/update/' + encodeURIComponent(p);
  const payments = (p) => db(`SELECT N_REGLEMENT AS mode, RG_MONTANT AS amount, RG_REFERENCE AS ref FROM VTQ_TICKREGLEMENT
                              WHERE DO_PIECE_INTERNAL = '${p}' ORDER BY RG_NO_INTERNAL`);
  const status = (p) => db(`SELECT ZTICKET_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`)[0].s;

  async function scan(ref) {
    await page.fill('#code-input', code(ref));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await waitIdle();
  }
  // A card of any amount, typed.
  async function addCard(cents) {
    await h.act(page, '#act-giftcard');
    await page.fill('#giftcard-value', String(cents / 100).replace('.', ','));
    await page.click('#giftcard-add');
    await waitIdle();
  }
  async function payAmount(mode, amount) {
    await page.fill('#pay-amount', amount);
    await page.click(`#pay-modes button[data-mode="${mode}"]`);
    await waitIdle();
  }
  // Pays by card: the number typed in the dialog; answers the refusal the dialog shows ('' when none).
  async function payByCard(amount, cardNumber) {
    await payAmount(CARD, amount);
    await page.waitForSelector('#giftcard-number');
    await page.fill('#giftcard-number', cardNumber);
    await page.click('#giftcard-pay');
    await waitIdle();
    return (await page.isVisible('#giftcard-refusal')) ? page.textContent('#giftcard-refusal') : '';
  }
  const closed = (p) => page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x), p)
      .then(waitIdle);
  const showTicket = (p) => h.showTicket(page, p);

  before(async () => {
    ({backend, proxy, page} = await h.startChromiumRig(rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('a card of 50,00 sold: an untaxed line of the shop\'s card article, the card made at the closing with its number in the line', async () => {
    const p = await piece();
    await addCard(5000);
    assert.deepEqual([await page.textContent('#total-ttc'), await page.textContent('#total-tax')], ['50,00 €', '0,00 €']);
    assert.deepEqual(await cards(), {}, 'no card before the ticket is paid');
    await payAmount(CASH, '50,00');
    await closed(p);
    const [l] = db(`SELECT AR_REF AS ref, DL_GIFTCARD AS g, DL_GF_CARTE_NUM AS num, DL_GF_C_TOTAL_TTC_INIT AS init, DL_GF_DATE_DEBUT AS start,
                           DL_GF_DATE_EXP AS exp, DL_MONTANTTTC AS ttc, DL_MONTANTHT AS ht, DL_TAXE1 AS tax, DL_CODETAXE1 AS taxcode
                    FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${p}'`);
    assert.match(l.num, /^CAD\d{12}$/);
    number = l.num;
    assert.deepEqual([l.ref, l.g, l.init, l.ttc, l.ht, l.tax, l.taxcode], ['CARTECADEAU', 1, 50, 50, 50, 0, '']);
    const [head] = db(`SELECT DO_TOTALTTC AS ttc, DO_TAXES AS taxes FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`);
    assert.deepEqual(head, {ttc: 50, taxes: 0});
    const card = (await cards())[number];
    assert.deepEqual([card.C_TOTAL_TTC_INIT, card.C_TOTAL_TTC_CURRENT, card.DATE_DEBUT, card.DATE_EXP, card.VTQ_TICKET],
                     [50, 50, l.start, l.exp, p]);
    assert.equal(Number(l.exp.slice(0, 4)), Number(l.start.slice(0, 4)) + 1, 'valid twelve months');
    // The card's number, value and last day: in the closing's message and on the receipt.
    const named = `Carte cadeau n° ${number} : 50,00 €, valable jusqu'au ${l.exp}`;
    assert.equal(await page.textContent('#message-text'), `Ticket ${p} enregistré. ${named}.`);
    assert.ok((await printed()).at(-1).includes(named), 'on the receipt');
    sold.card = p;
  });

  // The card alone is refused; next to an article (20,00 + 13,90), its line says why and only the
  // article is refunded, on a voucher printed like a receipt.
  test('a gift card sold is never returned: refused alone, left out next to an article', async () => {
    await showTicket(sold.card);
    await h.act(page, '#act-return');
    await page.waitForSelector('#message-bar:not([hidden])');
    await waitIdle();
    assert.equal(await page.textContent('#message-text'), 'Une carte cadeau vendue ne se rembourse pas.');
    await h.act(page, '#act-new');
    await waitIdle();
    await addCard(2000);
    await scan('AR000002');
    const p = await piece();
    await payAmount(CASH, '33,90');
    await closed(p);
    const lines = db(`SELECT PK_ID AS id, DL_GIFTCARD AS g, DL_GF_CARTE_NUM AS num FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${p}' ORDER BY DL_NO`);
    second = lines[0].num;
    await showTicket(p);
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    assert.equal(await page.isDisabled(`#panel-body input[data-return="${lines[0].id}"]`), true);
    assert.match(await page.textContent('#panel-body'), /Carte cadeau · 20,00 € · Une carte cadeau vendue ne se rembourse pas\./);
    assert.equal(await page.inputValue(`#panel-body input[data-return="${lines[1].id}"]`), '1');
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    assert.match(await page.textContent('#message-text'), /Remboursement : 13,90 € \(Espèces\)$/);
    const voucher = await piece();
    assert.deepEqual(db(`SELECT DL_GIFTCARD AS g, DL_QTE AS q, DL_MONTANTTTC AS m FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${voucher}'`),
                     [{g: 0, q: -1, m: -13.9}]);
    assert.ok((await printed()).at(-1).replace(/\s/g, '').includes(('RETOUR Retour ' + p).replace(/\s/g, '')), 'the voucher printed');
    assert.equal(await balance(second), 20, 'the card keeps its balance');
    await h.act(page, '#act-new');
    await waitIdle();
  });

  test('a ticket cancelled with a card on it sells no card', async () => {
    const before = Object.keys(await cards());
    await addCard(5000);
    await h.act(page, '#act-cancel');
    await page.click('#modal-yes');
    await waitIdle();
    assert.deepEqual(Object.keys(await cards()), before);
  });

  // AR000002 at 13,90: an unknown number is refused in the dialog, the card pays; 50,00 − 13,90 = 36,10.
  test('13,90 paid with the card: its number in RG_REFERENCE, the balance down to 36,10', async () => {
    await scan('AR000002');
    const p = await piece();
    assert.equal(await payByCard('13,90', 'CAD000000000000'), 'Carte cadeau inconnue.');
    await page.click('#panel-close');
    assert.equal(await payByCard('13,90', number), '');
    await closed(p);
    assert.deepEqual(payments(p).map((r) => [String(r.mode), r.amount, r.ref]), [[CARD, 13.9, number]]);
    assert.equal((await cards())[number].C_TOTAL_TTC_CURRENT, 36.1);
    // The receipt gives the card's balance after this use, under its payment.
    const receipt = (await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'))).at(-1);
    assert.ok(receipt.replace(/\s/g, '').includes('Réf.' + number + 'Soldedelacarte36,10€'), receipt);
    sold.spent = p;
  });

  // A payment fix would move money to or from a card without its balance: the card payment's mode
  // is not offered for a change, no payment is offered the card's mode, and the flow refuses both.
  test('the payment fix leaves cards alone: a card payment stays, no payment becomes one', async () => {
    const fixDialog = async (p) => {
      await showTicket(p);
      await h.act(page, '#act-fix');
      await page.waitForSelector('#fix-confirm');
      const selects = await page.evaluate(() => [...document.querySelectorAll('#panel-body select')]
          .map((s) => ({disabled: s.disabled, offered: [...s.options].map((o) => o.value)})));
      await page.click('#panel-close');
      return selects;
    };
    const [spent] = await fixDialog(sold.spent);
    assert.equal(spent.disabled, true, 'the card payment');
    const [cash] = await fixDialog(sold.card);
    assert.equal(cash.disabled, false);
    assert.ok(cash.offered.includes('2') && !cash.offered.includes(CARD), 'the modes offered: ' + cash.offered);
    const refusals = await page.evaluate(async ([toCard, fromCard, card]) => {
      const modes = window.VTQ.pageDb.paymentModes();
      const mode = (v) => modes.find((m) => String(m.CBINDICE) === v);
      const tries = [];
      for (const [piece, to] of [[toCard, card], [fromCard, '1']]) {
        const ticket = await window.VTQ.flowCommon.findTicket(piece);
        const changes = {[ticket.REGLEMENTS[0].PK_ID]: mode(to)};
        tries.push(await window.VTQ.signingFlows.fixPayments(null, piece, changes).then(() => 'fixed', (e) => e.message));
      }
      return tries;
    }, [sold.card, sold.spent, CARD]);
    assert.deepEqual(refusals, [CARD_FIX, CARD_FIX]);
    assert.deepEqual(payments(sold.card).map((r) => String(r.mode)), [CASH]);
    assert.deepEqual(payments(sold.spent).map((r) => [String(r.mode), r.ref]), [[CARD, number]]);
    assert.equal(await balance(number), 36.1);
    await h.act(page, '#act-new');
    await waitIdle();
  });

  // Three AR000002: 41,70. 40,00 is above 36,10; 10,00 taken then removed lowers nothing (30,00
  // is above the 26,10 left beside it).
  test('above the balance is refused; a card payment removed before the closing leaves the balance', async () => {
    await scan('AR000002');
    await scan('AR000002');
    await scan('AR000002');
    const p = await piece();
    assert.equal(await payByCard('40,00', number), 'Le montant dépasse le solde de la carte (36,10 €).');
    await page.click('#panel-close');
    assert.equal(await payByCard('10,00', number), '');
    assert.equal(await page.textContent('#total-due'), '31,70 €');
    assert.equal((await cards())[number].C_TOTAL_TTC_CURRENT, 36.1, 'not lowered before the closing');
    assert.deepEqual(await holds(), [[number, 1000]], 'held on the card');
    assert.equal(await payByCard('30,00', number), 'Le montant dépasse le solde de la carte (26,10 €).', 'what is left is named');
    await page.click('#panel-close');
    await page.click('#payments-taken button[title="Retirer ce règlement"]');
    await waitIdle();
    assert.deepEqual(await holds(), [], 'released with the payment');
    await payAmount(CASH, '41,70');
    await closed(p);
    assert.equal(status(p), 2);
    assert.deepEqual(payments(p).map((r) => [String(r.mode), r.amount, r.ref]), [[CASH, 41.7, null]]);
    assert.equal((await cards())[number].C_TOTAL_TTC_CURRENT, 36.1);
  });

  // 13,90 on the ticket, 5,00 by card while the back end refuses the store: the payment is taken
  // back and its hold released; the ticket is then paid in cash.
  test('a store refused: the card payment taken back, its hold released', async () => {
    await scan('AR000002');
    const p = await piece();
    proxy.refuse(updateOf(p), 400, JSON.stringify({Message: 'Écriture refusée', status: 400}));
    await payByCard('5,00', number);
    assert.equal(await page.textContent('#message-text'), 'Écriture refusée');
    proxy.release(updateOf(p));
    assert.equal(await page.locator('#payments-taken .payment-row').count(), 0);
    assert.deepEqual([await holds(), await balance(number)], [[], 36.1]);
    await payAmount(CASH, '13,90');
    await closed(p);
    assert.deepEqual(payments(p).map((r) => String(r.mode)), [CASH]);
  });

  // A card of 10,00 sold, the closing's store refused: the card made for it is withdrawn (no card
  // without its sale); paid again, the closing makes one.
  test('a closing refused: the card sold for it is withdrawn, made again at the next closing', async () => {
    const before = Object.keys(await cards());
    await addCard(1000);
    const p = await piece();
    proxy.refuse(updateOf(p), 400, JSON.stringify({Message: 'Écriture refusée', status: 400}));
    await payAmount(CASH, '10,00');
    // Told as a closing that did not go through: the ticket is still open, and why.
    assert.match(await page.textContent('#message-text'), new RegExp(`^Le ticket ${p} n'est pas clôturé \\(Écriture refusée\\) : il reste en cours`));
    proxy.release(updateOf(p));
    assert.deepEqual([Object.keys(await cards()), (await tenantState()).pendingCards], [before, {}]);
    assert.equal(status(p), 0);
    await page.click('#payments-taken button[title="Retirer ce règlement"]');
    await waitIdle();
    await payAmount(CASH, '10,00');
    await closed(p);
    const [l] = db(`SELECT DL_GF_CARTE_NUM AS num FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${p}'`);
    assert.deepEqual(Object.keys(await cards()).sort(), [...before, l.num].sort());
    assert.equal(await balance(l.num), 10);
    assert.equal(db(`SELECT DO_PRINT_NB AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`)[0].n, 1, 'printed once');
  });

  // A card of 20,00 rung up whose save never reaches the back end: the basket's kept copy is
  // rewritten, only the value its line keeps for the card raised to 500,00, then the page reloads.
  // The copy goes back on the screen (20,00) and is stored; paid 20,00 in cash, it makes no card
  // and is not signed, told in words; the line taken off, nothing of it stays in the day.
  test('a kept basket copy whose card line keeps a raised value makes no card', async () => {
    const before = Object.keys(await cards());
    const p = await piece();
    const path = updateOf(p);
    proxy.closeGate(path);
    const held = proxy.arrival(path);
    await h.act(page, '#act-giftcard');
    await page.fill('#giftcard-value', '20');
    await page.click('#giftcard-add');
    await held;
    // The save held stays held, never stored; the reloaded page's pass. Rewritten and reloaded in
    // one turn of the page, so that nothing of the page before keeps the copy anew.
    proxy.holdWaiting(path);
    await Promise.all([page.waitForEvent('load'), page.evaluate((x) => {
      const all = JSON.parse(localStorage.getItem('vtq.unsaved-tickets'));
      all[x].LIGNES.find((l) => l.DL_GIFTCARD).DL_GF_C_TOTAL_TTC_INIT = 500;
      localStorage.setItem('vtq.unsaved-tickets', JSON.stringify(all));
      location.reload();
    }, p).catch(() => {})]);
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    assert.equal(await piece(), p);
    assert.equal(db(`SELECT DL_GF_C_TOTAL_TTC_INIT AS v FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${p}'`)[0].v, 500, 'the copy stored as it read');
    assert.equal(await page.textContent('#total-ttc'), '20,00 €');
    await payAmount(CASH, '20,00');
    assert.match(await page.textContent('#message-text'), new RegExp(`^Le ticket ${p} n'est pas clôturé \\(La carte cadeau « Carte cadeau » ` +
      "de 20,00 € n'est pas faite : la valeur que sa ligne garde pour elle \\(500,00 €\\) n'est pas le montant de la ligne"));
    assert.deepEqual([Object.keys(await cards()), (await tenantState()).pendingCards, status(p)], [before, {}, 0]);
    assert.deepEqual(db(`SELECT DO_SIGNATURE AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`), [{s: null}]);
    await page.click('#payments-taken button[title="Retirer ce règlement"]');
    await waitIdle();
    await page.click('[data-line-remove]');
    await waitIdle();
    assert.deepEqual(db(`SELECT COUNT(*) AS n FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${p}'`), [{n: 0}]);
  });

  // 13,90 paid by card; the closing's store reaches the back end but its answer is lost: the stored
  // ticket says it went through, the sale ends as usual and the card pays once (36,10 - 13,90).
  test('the answer of the closing lost: the stored ticket decides, the card pays once', async () => {
    await scan('AR000002');
    const p = await piece();
    await page.route('**' + updateOf(p), async (route) => { await route.fetch(); await route.abort(); }, {times: 1});
    assert.equal(await payByCard('13,90', number), '');
    await closed(p);
    assert.equal(status(p), 2);
    assert.deepEqual([await holds(), await balance(number)], [[], 22.2]);
  });

  // 22,20 of two AR000002 (27,80) by card (all that is left), then a reload: the ticket comes back
  // with its payment and the card stays held (1,00 more is refused); the rest in cash closes it and
  // spends the card.
  test('a reload with a card payment on an open ticket: still held, spent at the closing', async () => {
    await scan('AR000002');
    await scan('AR000002');
    const p = await piece();
    assert.equal(await payByCard('22,20', number), '');
    await page.reload();
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    assert.equal(await piece(), p);
    assert.deepEqual(await holds(), [[number, 2220]]);
    assert.equal(await payByCard('1,00', number), 'Le montant dépasse le solde de la carte (0,00 €).');
    await page.click('#panel-close');
    await payAmount(CASH, '5,60');
    await closed(p);
    assert.deepEqual([await holds(), await balance(number)], [[], 0]);
  });

  // The second card (20,00) pays 13,90; the page reloads once the closing's store has reached the
  // back end, before its answer: the cash desk opened again reads the ticket, stored closed, and
  // spends the card once (6,10 left).
  test('a reload between the closing\'s store and its answer: the next opening spends the card once', async () => {
    await scan('AR000002');
    const p = await piece();
    let reloaded = null;
    await page.route('**' + updateOf(p), async (route) => {
      await route.fetch();
      reloaded = page.reload();
    }, {times: 1});
    await payAmount(CARD, '13,90');
    await page.fill('#giftcard-number', second);
    await page.click('#giftcard-pay');
    while (!reloaded) await new Promise((r) => setTimeout(r, 50));
    await reloaded;
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    assert.equal(status(p), 2);
    assert.notEqual(await piece(), p);
    assert.deepEqual([await holds(), await balance(second)], [[], 6.1]);
  });

  // 5,00 of 13,90 by the second card left on the open ticket: the Z closing refuses (a cancelled
  // ticket holds no money), naming it. The card's payment taken off releases the hold; the Z then
  // cancels the ticket, which holds a line and no payment. The report puts the three cards sold (50,00 + 20,00 + 10,00) on their own
  // line, with no untaxed row among the taxes: sales are the goods alone, 125,10 (ten AR000002 at
  // 13,90 sold, less the one returned), while the payments add up to them and the cards, 205,10:
  // cash 50,00 + 33,90 − 13,90 + 41,70 + 13,90 + 10,00 + 5,60 = 141,20 in seven payments, the
  // cards 13,90 + 13,90 + 22,20 + 13,90 = 63,90 in four.
  test('the Z closing: refused while an open ticket holds a card payment, then run once it is taken off; the cards sold apart from sales and taxes', async () => {
    await scan('AR000002');
    assert.equal(await payByCard('5,00', second), '');
    assert.deepEqual(await holds(), [[second, 500]]);
    const open = await piece();
    await h.act(page, '#act-z');
    await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith(
      'Clôture Z impossible : le ticket ' + p + ' contient des règlements.'), open);
    assert.equal(await page.isVisible('#modal'), false);
    assert.deepEqual([await holds(), status(open)], [[[second, 500]], 0], 'nothing cancelled, the hold kept');
    await page.click('#payments-taken .payment-row button');
    await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 0);
    await waitIdle();
    assert.deepEqual(await holds(), [], 'its payment taken off: the hold released');
    await shared.zClosed('0');
    assert.deepEqual([await holds(), await balance(second)], [[], 6.1]);
    const report = (await printed()).at(-1).replace(/\s/g, '');
    for (const part of ['Cartescadeauxvendues(3)80,00€', 'TotalTTC125,10€', 'Espèces7141,20€', 'Cartecadeau463,90€', 'Articles9']) {
      assert.ok(report.includes(part), part + ' in ' + report);
    }
    assert.match(report, /TauxHTTVATTC20%C20[^%]*TotalHT/, 'one tax row');
  });

  // In a new session: a card of 30,00 pays 13,90 (16,10 left); the sale returned is refunded onto
  // that card, never in cash: the voucher's payment is the card's mode with its number, and the
  // card is back at 30,00.
  test('a sale paid by gift card and returned refunds the card, not cash', async () => {
    await page.fill('#session-float', '0');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    await addCard(3000);
    let p = await piece();
    await payAmount(CASH, '30');
    await closed(p);
    const card = db(`SELECT DL_GF_CARTE_NUM AS n FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${p}'`)[0].n;
    await scan('AR000002');
    p = await piece();
    assert.equal(await payByCard('13,90', card), '');
    await closed(p);
    assert.equal(await balance(card), 16.1);
    await showTicket(p);
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    assert.equal(await page.inputValue('#return-mode'), String(CARD), 'the sale\'s mode first');
    await page.selectOption('#return-mode', CASH);
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar.error');
    assert.equal(await page.textContent('#message-text'),
                 `Cette vente a été payée par carte cadeau : le retour est remboursé sur la carte ${card} (Carte cadeau).`);
    await page.selectOption('#return-mode', String(CARD));
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const voucher = await piece();
    assert.deepEqual(payments(voucher).map((r) => [String(r.mode), r.amount, r.ref]), [[String(CARD), -13.9, card]]);
    assert.equal(await balance(card), 30);
    sold.returnCard = card;
  });

  // 13,90 paid 8,90 in cash, then 5,00 by that card (25,00 left): cash is listed first, as the
  // sale's first mode, but the refund offered is the card's, which the return takes as it stands.
  test('a sale paid in part by gift card offers the card for its refund', async () => {
    const card = sold.returnCard;
    await scan('AR000002');
    const p = await piece();
    await payAmount(CASH, '8,90');
    assert.equal(await payByCard('5,00', card), '');
    await closed(p);
    assert.equal(await balance(card), 25);
    await showTicket(p);
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    assert.deepEqual((await page.$$eval('#return-mode option', (os) => os.map((o) => o.value))).slice(0, 2), [CASH, String(CARD)]);
    assert.equal(await page.inputValue('#return-mode'), String(CARD));
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    assert.deepEqual(payments(await piece()).map((r) => [String(r.mode), r.amount, r.ref]), [[String(CARD), -13.9, card]]);
    assert.equal(await balance(card), 38.9);
  });
});
