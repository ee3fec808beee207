// Gift cards: the card a sale makes and the checks of a payment by card.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';

const cards = createRequire(import.meta.url)('../../ui/js/giftcards.js');
const sale = {number: 'CAD000000000042', valueCents: 5000, day: '2026-01-31', stamp: '2026-01-31 10:00:00', ticket: 'C01-1',
              customer: {CT_NUM: 'CL1', CT_INTITULE: 'Comptoir'}, place: {MD_CAISSE: 'c1', MD_CAISSE_SESSION: 's1'}};

describe('gift cards', () => {
  for (const [day, months, out] of [['2026-01-31', 1, '2026-02-28'], ['2024-01-31', 1, '2024-02-29'], ['2026-03-15', 12, '2027-03-15'],
                                    ['2026-11-30', 3, '2027-02-28']]) {
    test(`${day} + ${months} month(s) is ${out}`, () => assert.equal(cards.addMonths(day, months), out));
  }
  test('a sale makes a card with its value as balance, its dates, its ticket and place', () => {
    const c = cards.newCard(sale, {VALIDITE_MOIS: 12});
    assert.deepEqual([c.CARTE_NUM, c.C_TOTAL_TTC_INIT, c.C_TOTAL_TTC_CURRENT, c.DATE_DEBUT, c.DATE_EXP, c.VTQ_TICKET, c.MD_CAISSE_SESSION,
                      c.DO_TIERS_SAGE], ['CAD000000000042', 50, 50, '2026-01-31', '2027-01-31', 'C01-1', 's1', 'CL1']);
    assert.throws(() => cards.newCard({...sale, number: ' '}), /numéro/);
    assert.throws(() => cards.newCard({...sale, valueCents: 0}), /positif/);
    assert.throws(() => cards.newCard({...sale, valueCents: 10.5}), /positif/);
    assert.equal(cards.cardNumber('CAD', new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255])), 'CAD123456789015');
  });
  // A card line of 20,00 as rung up: its amount and the value it keeps agree. The kept value
  // raised to 500,00 (the line rewritten while the ticket waited) makes no card: the line's amount,
  // which the cashier saw and took, is what a card is made with, never the value shown nowhere.
  test('a card is made only with the amount its line shows and the value its line keeps agreeing', () => {
    const line = {DL_DESIGN: 'Carte cadeau', DL_MONTANTTTC: 20, DL_GF_C_TOTAL_TTC_INIT: 20};
    assert.deepEqual(cards.soldValue(line), {ok: true, cents: 2000});
    for (const change of [{DL_GF_C_TOTAL_TTC_INIT: 500}, {DL_MONTANTTTC: 500}, {DL_GF_C_TOTAL_TTC_INIT: 0, DL_MONTANTTTC: 0}]) {
      const r = cards.soldValue({...line, ...change});
      assert.equal(r.ok, false, JSON.stringify(change));
      assert.match(r.error, /n'est pas faite : la valeur que sa ligne garde pour elle \(.*\) n'est pas le montant de la ligne/);
    }
    assert.match(cards.soldValue({...line, DL_GF_C_TOTAL_TTC_INIT: 500}).error, /« Carte cadeau » de 20,00 €.*\(500,00 €\)/);
  });
  test('paying lowers the balance; above the balance, outside the dates or unknown is refused', () => {
    const c = cards.newCard(sale);
    // A payment held, then settled once its ticket is stored closed.
    const pay = (card, cents, day) => cards.settle(card, cards.hold(card, [], {payment: 'p', ticket: 'T', cents}, day)[0]);
    const after = pay(c, 1990, '2026-06-01');
    assert.equal(after.C_TOTAL_TTC_CURRENT, 30.1);
    assert.equal(pay(after, 3010, '2026-06-01').C_TOTAL_TTC_CURRENT, 0);
    for (const [card, amount, day, message] of [
      [after, 3011, '2026-06-01', /dépasse le solde de la carte \(30,10 €\)/], [c, 100, '2026-01-30', /à partir du 2026-01-31/],
      [c, 100, '2027-02-01', /expiré le 2027-01-31/], [null, 100, '2026-06-01', /inconnue/], [c, 0, '2026-06-01', /montant/]]) {
      assert.throws(() => pay(card, amount, day), message);
    }
  });
  // A card of 50.00: a payment of 20.00 held for ticket T1 leaves 30.00 to any other payment;
  // 35.00 more is refused naming the 30.00 left; the same payment held again is replaced, not
  // added; once T1 is stored closed the balance is 30.00 and the hold gone.
  test('a payment held on the card before its ticket is stored: what is left, the refusal naming it, the settling', () => {
    const c = cards.newCard(sale);
    const holds = cards.hold(c, [], {payment: 'p1', ticket: 'T1', cents: 2000}, '2026-06-01');
    assert.deepEqual(holds, [{payment: 'p1', ticket: 'T1', number: c.CARTE_NUM, cents: 2000}]);
    assert.equal(cards.available(c, holds), 3000);
    assert.equal(cards.refusal(c, 3500, '2026-06-01', holds), 'Le montant dépasse le solde de la carte (30,00 €).');
    assert.throws(() => cards.hold(c, holds, {payment: 'p2', ticket: 'T2', cents: 3001}, '2026-06-01'), /\(30,00 €\)/);
    const both = cards.hold(c, holds, {payment: 'p2', ticket: 'T2', cents: 3000}, '2026-06-01');
    assert.equal(cards.available(c, both), 0);
    assert.equal(cards.refusal(c, 1, '2026-06-01', both), 'Le montant dépasse le solde de la carte (0,00 €).');
    assert.deepEqual(cards.hold(c, holds, {payment: 'p1', ticket: 'T1', cents: 2500}, '2026-06-01').map((h) => h.cents), [2500]);
    const settled = cards.settle(c, holds[0]);
    assert.equal(settled.C_TOTAL_TTC_CURRENT, 30);
    assert.equal(cards.available(settled, []), 3000);
    assert.throws(() => cards.settle(settled, {cents: 3001}), /solde/);
  });
  // A hold read back against its ticket as stored (after a reload, or a store whose answer was lost).
  const withPayment = (status, id = 'p1') => ({ENTETE: {ZTICKET_STATUS: status}, REGLEMENTS: [{PK_ID: id}]});
  for (const [name, stored, outcome] of [['stored closed with the payment', withPayment(2), 'settle'],
                                         ['stored open with the payment', withPayment(0), 'keep'],
                                         ['stored paused with the payment', withPayment(1), 'keep'],
                                         ['stored cancelled', withPayment(3), 'release'],
                                         ['stored closed without the payment (taken off)', withPayment(2, 'p9'), 'release'],
                                         ['never stored', null, 'release']]) {
    test(`a hold whose ticket is ${name}: ${outcome}`, () => {
      assert.equal(cards.holdOutcome({payment: 'p1', ticket: 'T1', cents: 100}, stored), outcome);
    });
  }
  // A card sold is confirmed only by its ticket stored closed with the card's line.
  const soldOn = (status, number) => ({ENTETE: {ZTICKET_STATUS: status}, LIGNES: [{DL_GIFTCARD: true, DL_GF_CARTE_NUM: number}]});
  for (const [name, stored, outcome] of [['stored closed with its line', soldOn(2, 'CAD1'), 'confirm'],
                                         ['stored open (the closing did not go through)', soldOn(0, 'CAD1'), 'withdraw'],
                                         ['stored closed with another card', soldOn(2, 'CAD2'), 'withdraw'],
                                         ['stored cancelled', soldOn(3, 'CAD1'), 'withdraw'], ['never stored', null, 'withdraw']]) {
    test(`a card sold whose ticket is ${name}: ${outcome}`, () => assert.equal(cards.saleOutcome('CAD1', stored), outcome));
  }
  test('a card sold is named by its number, value and last day', () => {
    assert.equal(cards.soldText({DL_GF_CARTE_NUM: 'CAD000000000042', DL_GF_C_TOTAL_TTC_INIT: 30, DL_GF_DATE_EXP: '2027-12-16'}),
                 'Carte cadeau n° CAD000000000042 : 30,00 €, valable jusqu\'au 2027-12-16');
  });
  // The records say it, not the titles: a mode by its type, a payment by its origin.
  for (const [name, mode, yes] of [['of the gift-card type', {SCD_TYPE: 4, R_INTITULE: 'Chèque cadeau maison'}, true],
                                   ['titled so but of another type', {SCD_TYPE: 5, R_INTITULE: 'Carte cadeau'}, false],
                                   ['without a type', {R_INTITULE: 'Carte cadeau'}, false]]) {
    test(`a mode ${name} ${yes ? 'is' : 'is not'} paid with a card`, () => assert.equal(cards.isCardMode(mode), yes));
  }
  for (const [name, p, yes] of [['of origin 2', {RG_PROV: 2, N_REGLEMENTLIB: 'Bon'}, true],
                                ['of origin 1 (a return voucher)', {RG_PROV: 1, RG_REFERENCE: 'X', N_REGLEMENTLIB: 'Carte cadeau'}, false],
                                ['stored before origins, with a card number and the title', {RG_PROV: 0, RG_REFERENCE: 'CAD1', N_REGLEMENTLIB: 'Carte cadeau'}, true],
                                ['stored before origins, without a card number', {RG_PROV: 0, N_REGLEMENTLIB: 'Carte cadeau'}, false]]) {
    test(`a payment ${name} ${yes ? 'is' : 'is not'} made with a card`, () => assert.equal(cards.isCardPayment(p), yes));
  }
});
