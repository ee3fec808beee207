// The cash desk's money module against amounts computed by hand from the demo shop
// (ui/demo/demo-shop.json). Each case says which rows it uses and how the amount comes out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const money = require(path.join(ROOT, 'ui/js/money.js'));
const pricing = require(path.join(ROOT, 'ui/js/pricing.js'));
const demo = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/demo/demo-shop.json'), 'utf8'));
const NOW = '2026-12-15 10:00:00';

const article = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref);
const customer = (ct) => demo.CLIENTS.find((c) => c.CT_NUM === ct);
const COUNTER = demo.DEVICES[0].C_COMPTOIR_CTNUM;

// The pricing context the adding-an-article look-ups read: the page's own selection from the demo
// shop's whole tables, narrowed by the keys the flows send.
const contextFor = (arRef, ctNum = COUNTER) => pricing.select(article(arRef), customer(ctNum), ctNum, demo);
const condition = (arRef, enumere) => demo.CONDITIONS.find((c) => c.AR_REF === arRef && c.EC_ENUMERE === enumere);
const variant = (arRef, size) => demo.ARTENUMREFS.find((e) => e.AR_REF === arRef && e.AG_NO1LIB === size);

// A stored line priced from its context, as the flows build it.
function line(arRef, ctNum, qty, opts = {}) {
  const ctx = contextFor(arRef, ctNum);
  ctx.tarifselects = ctx.tarifselects.concat(opts.selects || []);
  const priced = money.priceOf(ctx, {qty: money.toQty(qty), variant: opts.variant, condition: opts.condition, now: opts.now || NOW});
  return {l: money.applyPrice(Object.assign({DL_QTE: qty, DL_VALORISE: 1}, priced.taxes), priced), priced};
}

describe('the demo shop prices by the codes of its records', () => {
  // Each from the demo's rows, for the counter customer (category 1, accounting category 1, C20):
  //   AR000012 2.62 "PV TTC", no row of its own: 2.62, HT 2.62 / 1.2 = 2.1833 -> 2.18;
  //   AR000298 1.97 "PV TTC" with tariff 12 (TF_TYPEP 3, from 2025-06-04 on) of 30 % (kind 1):
  //     0.591 -> 0.59 off, 1.38;
  //   AR000209 1.97 with tariff 22 (TF_TYPEP 2, permanent, selected by TS_INTERES 0) of 10 %:
  //     0.197 -> 0.20 off, 1.77, its tax row C055 5.5 %: HT 1.77 / 1.055 = 1.6777 -> 1.68;
  const cases = [
    ['AR000012', COUNTER, 1, {ttc: 1, amount: 2.62, ht: 2.18, discount: 0}],
    ['AR000298', COUNTER, 1, {ttc: 1, amount: 1.38, ht: 1.15, discount: 0.59}],
    ['AR000209', COUNTER, 1, {ttc: 1, amount: 1.77, ht: 1.68, discount: 0.2}]
  ];
  for (const [ref, ct, qty, want] of cases) {
    test(`${ref} × ${qty} for ${ct}`, () => {
      const {l} = line(ref, ct, qty);
      assert.deepEqual({ttc: l.DL_TTC, amount: l.DL_MONTANTTTC, ht: l.DL_MONTANTHT, discount: l.DL_REMISE_MT}, want);
    });
  }
});

describe('amounts as people type them', () => {
  for (const [text, cents] of [['20,00', 2000], ['1 234,5', 123450], ['12.5', 1250], ['150,50', 15050],
                               ['1\u202f000', 100000], [' 7 ', 700], ['0,05', 5]]) {
    test(`"${text}" is ${cents} cents`, () => assert.deepEqual(money.parseAmount(text), {ok: true, cents}));
  }
  for (const text of ['12,3,4', '1.234,50', '12,345', '12 34', 'abc', '-5', '']) {
    test(`"${text}" is refused with a message`, () => {
      const r = money.parseAmount(text);
      assert.equal(r.ok, false);
      assert.match(r.error, /montant/i);
    });
  }
  // Under a main currency of three decimals the amounts are typed and shown with three; the cash
  // desk counts in cents, so the third is 0.
  test('typed and shown in the main currency\'s decimals', () => {
    try {
      assert.deepEqual([money.inputText(123450), money.inputText(-5), money.inputText(0)], ['1234,50', '-0,05', '0,00']);
      money.useMainCurrency({D_MAIN: 1, D_FORMAT: '#,##0.000 TND'});
      assert.deepEqual([money.inputText(123450), money.inputText(-5), money.inputText(0)], ['1234,500', '-0,050', '0,000']);
      for (const [text, cents] of [['12,340', 1234], ['12,34', 1234], ['12', 1200], ['0,050', 5]]) {
        assert.deepEqual(money.parseAmount(text), {ok: true, cents}, text);
      }
      assert.deepEqual(money.parseAmount('12,345'), {ok: false, error: 'Montant invalide : la caisse compte au centime, la 3e décimale doit être 0.'});
      assert.deepEqual(money.parseAmount('12,3456'), {ok: false, error: 'Montant invalide : 3 décimales au plus.'});
      // What a field shows is read back as the same amount.
      for (const cents of [1, 99, 100, 123456]) assert.deepEqual(money.parseAmount(money.inputText(cents)), {ok: true, cents});
    } finally {
      money.useMainCurrency(null);
    }
  });
  // 2^53 − 1 = 9 007 199 254 740 991 cents is the largest amount counted exactly; one cent more,
  // or a thousandth more of a quantity, is refused with words, never rounded.
  test('an amount or a quantity past what the page counts exactly is refused', () => {
    assert.deepEqual(money.parseAmount('90 071 992 547 409,91'), {ok: true, cents: 9007199254740991});
    for (const text of ['90 071 992 547 409,92', '999999999999999999999']) {
      assert.deepEqual(money.parseAmount(text), {ok: false, error: 'Montant trop grand : la caisse ne le compte pas exactement.'}, text);
    }
    assert.deepEqual(money.parseQuantity('9007199254740,992'), {ok: false, error: 'Quantité trop grande : la caisse ne le compte pas exactement.'});
  });
  // A stored figure the page cannot count exactly is refused, never read as another: 1e21 wrote
  // itself "1e+21" and was read as 1 cent; 2^53 cents and more are past exact counting.
  test('a stored amount past what the page counts exactly is refused, not read as another', () => {
    assert.equal(money.toCents(90071992547409.91), 9007199254740991);
    for (const v of [1e21, -1e21, 5e22, '1e21', 90071992547409.93, Infinity]) {
      assert.throws(() => money.toCents(v), {name: 'RangeError', message: /trop grand pour être compté exactement/}, String(v));
    }
    assert.throws(() => money.toQty(1e13), RangeError);
  });
  for (const [value, cents] of [[0.1 + 0.2, 30], [13.9, 1390], [-7.48, -748], [1.005, 101], ['2.345', 235], [null, 0], [100, 10000]]) {
    test(`stored ${value} is ${cents} cents`, () => assert.equal(money.toCents(value), cents));
  }
  test('amounts are shown in the French form', () => {
    assert.equal(money.format(123456), '1\u202f234,56 €');
    assert.equal(money.format(-5), '-0,05 €');
    // A rate and a quantity as the receipt and the X and Z reports print them.
    assert.deepEqual([5.5, 20, -2.5, 0.125, null, 3.21, 21.21, 153.79].map(money.formatNumber),
                     ['5,5', '20', '-2,5', '0,125', '0', '3,21', '21,21', '153,79']);
  });
  test('quantities keep three decimals and refuse zero', () => {
    assert.deepEqual(money.parseQuantity('1,250'), {ok: true, qty: 1250});
    assert.equal(money.parseQuantity('0').ok, false);
    assert.equal(money.parseQuantity('1,2345').ok, false);
  });
});

describe('payments and change', () => {
  const modes = Object.fromEntries(demo.MREGLEMENTS.map((m) => [m.R_MORE_PARAMS.CODE, m]));
  test('cash "20,00" on the 13.90 sale: 13.90 kept, 6.10 given back', () => {
    assert.deepEqual(money.payment(1390, money.parseAmount('20,00').cents, modes.ESP, 0),
                     {ok: true, amount: 1390, cash: 1390, gap: 0, received: 2000, change: 610});
  });
  test('card "20,00" on the 13.90 sale is refused: change comes only from cash', () => {
    assert.deepEqual(money.payment(1390, 2000, modes.CB, 0), {ok: false, error: 'Le montant dépasse le reste dû.'});
  });
  test('the cash ceiling of P_REGLEMENT (1 000.00) counts what the ticket already took in cash', () => {
    assert.equal(money.payment(150000, 100000, modes.ESP, 0).ok, true);
    const r = money.payment(150000, 1, modes.ESP, 100000);
    assert.equal(r.ok, false);
    assert.match(r.error, /1\s000,00 €/);
  });
  // AR000002 13.90 + AR000006 9.28 = 23.18; card 20.00 leaves 3.18; AR000002 removed: 9.28 − 20.00
  // = −10.72, a refund owed, paid out once in cash: −10.72 stored, 10.72 handed out, nothing left.
  test('a sale paid by card, then a line removed: the refund owed is paid out once', () => {
    const a = line('AR000002', COUNTER, 1).l, b = line('AR000006', COUNTER, 1).l;
    const ticket = {ENTETE: {}, LIGNES: [a, b], REGLEMENTS: []};
    assert.equal(money.computeTotals(ticket).DO_SOLDETTC, 23.18);
    const card = money.payment(2318, 2000, modes.CB, 0);
    ticket.REGLEMENTS.push({RG_MONTANT: money.fromCents(card.amount), RG_ESP_RECU: null, RG_ESP_RENDU: null});
    assert.equal(money.computeTotals(ticket).DO_SOLDETTC, 3.18);
    ticket.LIGNES = [b];
    const h = money.computeTotals(ticket);
    assert.equal(h.DO_SOLDETTC, -10.72);
    const cash = money.payment(money.toCents(h.DO_SOLDETTC), 1072, modes.ESP, 0);
    assert.deepEqual(cash, {ok: true, amount: -1072, cash: -1072, gap: 0, received: 0, change: 1072});
    assert.equal(money.payment(-1072, 1073, modes.ESP, 0).ok, false, 'no more than the refund owed');
    ticket.REGLEMENTS.push({RG_MONTANT: -10.72, RG_ESP_RECU: 0, RG_ESP_RENDU: 10.72});
    const done = money.computeTotals(ticket);
    assert.deepEqual([done.DO_SOLDETTC, done.DO_MONTANTREGLE, done.DO_RG_ESP_RENDU_TOT], [0, 9.28, 10.72]);
  });
  // The ticket above at its end: 9.28 left after 20.00 by card (PK C) and 10.72 refunded in cash
  // (PK R). The card taken off leaves the refund alone: 9.28 + 10.72 = 20.00 due, the refund now first.
  test('a payment taken off: the balance follows and the others keep their numbers', () => {
    const ticket = {ENTETE: {}, LIGNES: [line('AR000006', COUNTER, 1).l], REGLEMENTS: [
      {PK_ID: 'C', RG_NO_INTERNAL: 1, RG_MONTANT: 20, RG_ESP_RECU: null, RG_ESP_RENDU: null},
      {PK_ID: 'R', RG_NO_INTERNAL: 2, RG_MONTANT: -10.72, RG_ESP_RECU: 0, RG_ESP_RENDU: 10.72}]};
    const h = money.removePayment(ticket, 'C');
    assert.deepEqual([h.DO_SOLDETTC, h.DO_MONTANTREGLE, h.DO_RG_ESP_RENDU_TOT], [20, -10.72, 10.72]);
    assert.deepEqual(ticket.REGLEMENTS.map((r) => [r.PK_ID, r.RG_NO_INTERNAL]), [['R', 2]]);
    assert.equal(money.removePayment(ticket, 'R').DO_SOLDETTC, 9.28);
  });
  // A ticket read back from the store, its payments newest first: the totals put them back in the
  // order taken and keep their numbers; one taken off, the others keep theirs, in the same order.
  test('payments stay in the order they were taken, whatever order the store answers', () => {
    const pay = (id, n) => ({PK_ID: id, RG_NO_INTERNAL: n, RG_MONTANT: 1, MD_DATE_CREATION: '2026-12-15 10:00:00'});
    const ticket = {ENTETE: {}, LIGNES: [line('AR000006', COUNTER, 1).l], REGLEMENTS: [pay('C', 3), pay('B', 2), pay('A', 1)]};
    money.computeTotals(ticket);
    assert.deepEqual(ticket.REGLEMENTS.map((r) => [r.PK_ID, r.RG_NO_INTERNAL]), [['A', 1], ['B', 2], ['C', 3]]);
    money.removePayment(ticket, 'B');
    assert.deepEqual(ticket.REGLEMENTS.map((r) => [r.PK_ID, r.RG_NO_INTERNAL]), [['A', 1], ['C', 3]]);
    // Not numbered yet (just taken): after the others, as it came.
    ticket.REGLEMENTS.unshift({PK_ID: 'D', RG_MONTANT: 1});
    money.computeTotals(ticket);
    assert.deepEqual(ticket.REGLEMENTS.map((r) => r.PK_ID), ['A', 'C', 'D']);
  });
  // `handed`: what a refund gives back to the customer, the cash after its rounding.
  const shownCases = [
    {name: 'cash 20.00 handed over for 13.90 kept', p: {RG_MONTANT: 13.9, RG_ESP_RECU: 20}, want: {amount: 1390, received: 2000, handed: null}},
    {name: 'cash handed over exactly', p: {RG_MONTANT: 13.9, RG_ESP_RECU: 13.9}, want: {amount: 1390, received: null, handed: null}},
    {name: 'a card (nothing handed over)', p: {RG_MONTANT: 20, RG_ESP_RECU: null}, want: {amount: 2000, received: null, handed: null}},
    {name: 'a cash refund paid out', p: {RG_MONTANT: -10.72, RG_ESP_RECU: 0, RG_ESP_RENDU: 10.72}, want: {amount: -1072, received: null, handed: 1072}},
    // 2.76 owed, rounded to 2.75 in cash: the 0.01 is the payment's gap, 2.75 goes back.
    {name: 'a cash refund rounded', p: {RG_MONTANT: -2.76, RG_ESP_RECU: 0, RG_ESP_RENDU: 2.75, RG_MONTANTECART: 0.01},
     want: {amount: -276, received: null, handed: 275}},
    {name: 'a refund by card', p: {RG_MONTANT: -2.76, RG_ESP_RECU: null, RG_ESP_RENDU: null}, want: {amount: -276, received: null, handed: 276}}
  ];
  for (const c of shownCases) {
    test('a payment as the ticket lists it: ' + c.name, () => assert.deepEqual(money.paymentShown(c.p), c.want));
  }
  test('what a ticket\'s refunds hand back: the cash after rounding, the others as they are', () => {
    const t = {REGLEMENTS: [shownCases[4].p, shownCases[5].p, shownCases[0].p]};
    assert.equal(money.refundHanded(t), 275 + 276);
    assert.equal(money.refundHanded({REGLEMENTS: []}), 0);
  });
  // Cash rounded to 0.05, on every payment that settles, the amount offered too: 12.36 rounds to
  // 12.35, so 12.36 typed (what the field offered before it was rounded) settles it rounded with
  // 0.01 back; 12.35 settles it rounded; 12.40 handed gives 0.05 back on the 12.35 that settles
  // it. 12.38 rounds to 12.40: 12.38 typed is refused with the rounded figure. A refund of 2.76 is
  // paid out as 2.75; 2.76 is more than that; 6.27 rounds up to 6.30 when rounding up, and 6.27
  // (what settled it unrounded before) is refused. 10.00 handed on 6.27 (nearest): 6.25 taken,
  // -0.02, 3.75 back.
  const roundedCases = [
    {name: '12,36 € typed on 12,36 € due', due: 1236, typed: 1236, want: {ok: true, amount: 1236, cash: 1235, gap: -1, received: 1236, change: 1}},
    {name: '12,35 € typed on 12,36 € due', due: 1236, typed: 1235, want: {ok: true, amount: 1236, cash: 1235, gap: -1, received: 1235, change: 0}},
    {name: '12,40 € handed on 12,36 € due', due: 1236, typed: 1240, want: {ok: true, amount: 1236, cash: 1235, gap: -1, received: 1240, change: 5}},
    {name: '12,38 € typed on 12,38 € due', due: 1238, typed: 1238, want: {ok: false, error: 'En espèces, le reste se règle arrondi : 12,40 €.'}},
    {name: '12,40 € typed on 12,38 € due', due: 1238, typed: 1240, want: {ok: true, amount: 1238, cash: 1240, gap: 2, received: 1240, change: 0}},
    {name: '10,00 € handed on 6,27 € due', due: 627, typed: 1000, want: {ok: true, amount: 627, cash: 625, gap: -2, received: 1000, change: 375}},
    {name: '6,27 € typed on 6,27 € due, rounded up', due: 627, typed: 627, rounding: {step: 5, mode: 'up'},
     want: {ok: false, error: 'En espèces, le reste se règle arrondi : 6,30 €.'}},
    {name: '2,75 € paid out on 2,76 € owed', due: -276, typed: 275, want: {ok: true, amount: -276, cash: -275, gap: 1, received: 0, change: 275}},
    {name: '2,76 € paid out on 2,76 € owed', due: -276, typed: 276, want: {ok: false, error: 'Le montant dépasse le remboursement dû arrondi (2,75 €).'}},
    {name: '2,80 € paid out on 2,76 € owed, rounded up', due: -276, typed: 280, rounding: {step: 5, mode: 'up'},
     want: {ok: true, amount: -276, cash: -280, gap: -4, received: 0, change: 280}},
    {name: '2,76 € paid out on 2,76 € owed, rounded up', due: -276, typed: 276, rounding: {step: 5, mode: 'up'},
     want: {ok: false, error: 'En espèces, le remboursement se fait arrondi : 2,80 €.'}},
    // 0,02 rounds to nothing at 0,05: cash settles it as it is, due or owed.
    {name: '0,02 € typed on 0,02 € due', due: 2, typed: 2, want: {ok: true, amount: 2, cash: 2, gap: 0, received: 2, change: 0}},
    {name: '0,02 € paid out on 0,02 € owed', due: -2, typed: 2, want: {ok: true, amount: -2, cash: -2, gap: 0, received: 0, change: 2}}
  ];
  for (const c of roundedCases) {
    test('cash rounded to 0,05 €: ' + c.name, () => assert.deepEqual(money.payment(c.due, c.typed, modes.ESP, 0, c.rounding || 5), c.want));
  }
});

describe('lines that follow what they depend on', () => {
  // The same AR000006 priced for the counter customer (9.28), then for CL000020 chosen after the
  // line: 7.89 (see the family discount case).
  test('the customer chosen after the lines', () => {
    const {l} = line('AR000006', COUNTER, 1);
    assert.equal(l.DL_MONTANTTTC, 9.28);
    money.applyPrice(l, money.priceOf(contextFor('AR000006', 'CL000020'), {qty: 1000, now: NOW}));
    assert.equal(l.DL_MONTANTTTC, 7.89);
  });
  // AR000020 (2.28) × 2 = 4.56; its components AR000179 (3 per article) and AR000030 (2) follow: 6 and 4.
  test('a composed article × 2: its components follow', () => {
    const parts = demo.NOMENCLATURES.filter((n) => n.AR_REF === 'AR000020');
    assert.deepEqual(parts.map((p) => money.componentQty(p.NO_QTE, 2)), [6, 4]);
    assert.equal(line('AR000020', COUNTER, 2).l.DL_MONTANTTTC, 4.56);
    assert.equal(money.perParentOf(6, 2), 3);
    assert.equal(money.addQty(0.1, 0.2), 0.3);
  });
  // The one rule for counting articles: 2 × AR000020 with its components (6 and 4, at no price:
  // not counted), 0.1 + 0.2 kg of a loose article and a gift card (no article): 2.3, on the screen
  // (soldQuantity), in DO_TOT_QTE (which the receipt prints) and in the report; its full return -2.3.
  test('the articles count a composed article once, not its components, and no gift card', () => {
    const card = {DL_VALORISE: 1};
    money.giftCardLine(card, 1000);
    const lines = [{DL_QTE: 2, AR_REF: 'AR000020'}, {DL_QTE: 6, AR_REFCOMPOSE: 'AR000020'}, {DL_QTE: 4, AR_REFCOMPOSE: 'AR000020'},
                   {DL_QTE: 0.1}, {DL_QTE: 0.2}, card];
    const sale = {ENTETE: {ZTICKET_STATUS: 2}, LIGNES: lines, REGLEMENTS: []};
    const back = {ENTETE: {ZTICKET_STATUS: 2, DO_TYPE_OP: 'RETOUR'}, REGLEMENTS: [],
                  LIGNES: lines.slice(0, 5).map((l) => ({...l, DL_QTE: -l.DL_QTE}))};
    assert.equal(money.soldQuantity(sale), 2.3);
    assert.equal(money.computeTotals(sale).DO_TOT_QTE, 2.3);
    assert.equal(money.computeTotals(back).DO_TOT_QTE, -2.3);
    assert.equal(money.closingTotals([sale], {}, 0).articles, 2.3);
    assert.equal(money.closingTotals([sale, back], {}, 0).articles, 0);
  });
});

describe('returns and taxes', () => {
  const modes = Object.fromEntries(demo.MREGLEMENTS.map((m) => [m.R_MORE_PARAMS.CODE, m]));
  // 13 × AR000012 (2.62 "PV TTC") = 34.06 with 20 %: 34.06 / 1.2 = 28.3833 -> 28.38 HT, 5.68 VAT;
  // its full return is −28.38 / −5.68 (half away from zero both ways), and the two cancel to the cent.
  test('the VAT of a sale and of its return cancel to the cent', () => {
    const sale = {ENTETE: {}, LIGNES: [line('AR000012', COUNTER, 13).l], REGLEMENTS: []};
    const h = money.computeTotals(sale);
    assert.deepEqual([h.DO_TOTALHT, h.DO_TAXES], [28.38, 5.68]);
    const back = Object.assign({}, sale.LIGNES[0], money.returnAmounts(sale.LIGNES[0], 0, 13000));
    const voucher = {ENTETE: {}, LIGNES: [back], REGLEMENTS: []};
    const v = money.computeTotals(voucher);
    assert.deepEqual([v.DO_TOTALTTC, v.DO_TOTALHT, v.DO_TAXES], [-34.06, -28.38, -5.68]);
    const report = money.closingTotals([{ENTETE: {...h, ZTICKET_STATUS: 2}, LIGNES: sale.LIGNES, REGLEMENTS: []},
                                        {ENTETE: {...v, ZTICKET_STATUS: 2, DO_TYPE_OP: 'RETOUR'}, LIGNES: voucher.LIGNES, REGLEMENTS: []}], {}, 0);
    assert.deepEqual(report.byTax.map((x) => [x.code, x.ht, x.tax, x.ttc]), [['C20', 0, 0, 0]]);
    assert.deepEqual([report.tickets, report.returns], [1, 1]);
  });
  // The report adds the tickets' tax summaries; a ticket's code is its code's total, rounded
  // once. Hand-computed, HT = TTC / (1 + rate), half away from zero, the tax that rate of it:
  //   A  1.00 at 20 %                 C20 0.83 (0.8333) / 0.17
  //   B  1.00 at 20 %, 1.00 at 5.5 %  C20 0.83 / 0.17, C055 0.95 (0.9479) / 0.05 (0.0522)
  //   C  0.50 + 0.50 at 20 %          C20 1.00: 0.83 / 0.17 (the lines keep 0.42 + 0.42)
  //   D  1.00 + 1.00 at 5.5 %         C055 2.00: 1.90 (1.8957) / 0.10 (0.1045)
  //   E  the return of A              C20 -0.83 / -0.17
  //   F  5.00 at 20 %, cancelled; G 5.00 at 20 %, paused: not counted
  // C20: 0.83 + 0.83 + 0.83 - 0.83 = 1.66, VAT 0.34; C055: 0.95 + 1.90 = 2.85, VAT 0.15. The
  // figures printed are the table's: VAT 0.34 + 0.15 = 0.49, HT 5.00 - 0.49 = 4.51 = 1.66 + 2.85,
  // where the lines' own amounts before taxes, rounded line by line, add to 0.83 + 0.83 + 0.95 +
  // 0.84 + 1.90 - 0.83 = 4.52 (the rows round apart from the lines).
  test('a report adds its tickets\' taxes: C20 1.66 / 0.34 and C055 2.85 / 0.15, not a split of the totals', () => {
    const l = (ttc, rate, qty = 1) => money.computeLine({DL_QTE: qty, DL_PUTTC: ttc / qty, DL_TAXE1: rate,
                                                        DL_CODETAXE1: rate === 20 ? 'C20' : 'C055', DL_VALORISE: 1});
    const ticket = (lines, status = 2, op) => {
      const t = {ENTETE: {ZTICKET_STATUS: status, DO_TYPE_OP: op}, LIGNES: lines, REGLEMENTS: []};
      money.computeTotals(t);
      return t;
    };
    const tickets = [ticket([l(1, 20)]), ticket([l(1, 20), l(1, 5.5)]), ticket([l(0.5, 20), l(0.5, 20)]), ticket([l(1, 5.5), l(1, 5.5)]),
                     ticket([l(-1, 20, -1)], 2, 'RETOUR'), ticket([l(5, 20)], 3), ticket([l(5, 20)], 1)];
    const r = money.closingTotals(tickets, {}, 0);
    assert.deepEqual(r.byTax.map((x) => [x.code, x.ht, x.tax, x.ttc]), [['C055', 2.85, 0.15, 3], ['C20', 1.66, 0.34, 2]]);
    assert.deepEqual([r.totalHT, r.totalTax, r.totalTTC, r.tickets, r.returns, r.cancelled], [4.51, 0.49, 5, 4, 1, 1]);
    assert.equal(r.totalLinesHT, 4.52);
    // The same figures from the tickets' own tax summaries.
    const counted = tickets.slice(0, 5).flatMap((t) => JSON.parse(t.ENTETE.DO_TAXE_ITEMS_JSON));
    for (const x of r.byTax) {
      const mine = counted.filter((i) => i.DL_CODETAXE === x.code);
      assert.equal(money.toCents(x.ht), mine.reduce((a, i) => a + money.toCents(i.MONTANT_HT), 0), `${x.code} HT`);
      assert.equal(money.toCents(x.tax), mine.reduce((a, i) => a + money.toCents(i.MONTANT_TAXE), 0), `${x.code} VAT`);
    }
  });
  // Each line keeps its own amount without taxes (the header's DO_TOTALHT adds them), while the
  // code's row is its total with taxes undone once and its rate of that, so it reads 20 % of its
  // base; DO_TOTALTTC_P is DO_TOTALHT plus the rows' taxes:
  //   10 × 0.10: lines 0.08 each (0.0833), 0.80; code 1.00 / 1.2 = 0.8333 -> 0.83, tax 0.17 (0.166); P 0.97
  //   0.50 + 0.50: lines 0.42 + 0.42 (0.4167), 0.84; code 0.83 / 0.17; P 1.01
  //   32.37 (26.975 -> 26.98) and 5.78 (4.8167 -> 4.82), 31.80; code 38.15 / 1.2 = 31.7917 -> 31.79,
  //   tax 6.358 -> 6.36; P 38.16; a component (not valued) at 0 counts in nothing
  // and each return gets the exact negatives.
  const spreadCases = [
    {name: '10 × 0.10 at 20 %', ttc: Array(10).fill(0.1), ht: Array(10).fill(0.08), total: 0.8, code: [0.83, 0.17], p: 0.97},
    {name: '0.50 + 0.50 at 20 %', ttc: [0.5, 0.5], ht: [0.42, 0.42], total: 0.84, code: [0.83, 0.17], p: 1.01},
    {name: '32.37 and 5.78 at 20 %, and a component at 0', ttc: [32.37, 5.78, 0], ht: [26.98, 4.82, 0], total: 31.8,
     code: [31.79, 6.36], p: 38.16}
  ];
  for (const c of spreadCases) {
    test(`a code's row is its total's, rounded once: ${c.name}`, () => {
      for (const sign of [1, -1]) {
        const lines = c.ttc.map((ttc) => money.computeLine({DL_QTE: sign, DL_PUTTC: ttc, DL_TAXE1: 20, DL_CODETAXE1: 'C20', DL_VALORISE: ttc ? 1 : 0}));
        const h = money.computeTotals({ENTETE: {}, LIGNES: lines, REGLEMENTS: []});
        assert.deepEqual(lines.map((l) => l.DL_MONTANTHT), c.ht.map((x) => sign * x + 0), sign < 0 ? 'return' : 'sale');
        const row = JSON.parse(h.DO_TAXE_ITEMS_JSON)[0];
        assert.deepEqual([row.MONTANT_HT, row.MONTANT_TAXE], c.code.map((x) => sign * x));
        assert.deepEqual([h.DO_TOTALHT, h.DO_TOTALTTC_P], [sign * c.total, sign * c.p]);
        money.computeTotals({ENTETE: {}, LIGNES: lines, REGLEMENTS: []});
        assert.deepEqual(lines.map((l) => l.DL_MONTANTHT), c.ht.map((x) => sign * x + 0), 'the same when totalled again');
      }
    });
  }
  // Two codes side by side, each its own total: 3 × 0.10 at 20 % (0.30 / 1.2 = 0.25, tax 0.05)
  // and 3 × 0.10 at 5.5 % (0.30 / 1.055 = 0.2844 -> 0.28, tax 0.0154 -> 0.02); the lines keep
  // 0.08 and 0.09 (0.0948) each: DO_TOTALHT 0.51, DO_TAXES 0.09, DO_TOTALTTC_P 0.51 + 0.07 = 0.58.
  test('two codes side by side, each its total rounded once', () => {
    const l = (rate, code) => money.computeLine({DL_QTE: 1, DL_PUTTC: 0.1, DL_TAXE1: rate, DL_CODETAXE1: code, DL_VALORISE: 1});
    const lines = [l(20, 'C20'), l(5.5, 'C055'), l(20, 'C20'), l(5.5, 'C055'), l(20, 'C20'), l(5.5, 'C055')];
    const h = money.computeTotals({ENTETE: {}, LIGNES: lines, REGLEMENTS: []});
    assert.deepEqual(JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]),
                     [['C055', 0.28, 0.02], ['C20', 0.25, 0.05]]);
    assert.deepEqual([h.DO_TOTALHT, h.DO_TAXES, h.DO_TOTALTTC, h.DO_TOTALTTC_P], [0.51, 0.09, 0.6, 0.58]);
  });
  // A day with a gift card: X sells a card of 30.00 and 1.00 at 20 % (31.00 cash); Y buys 30.00 of
  // goods at 20 % (25.00 HT) paid with the card. Sales: 31.00 TTC (0.83 + 25.00 = 25.83 HT, 5.17
  // VAT); the card stands apart (1 sold, 30.00); payments: 31.00 cash and 30.00 by card.
  test('a gift card sold stands apart from sales and taxes; what it pays for is a sale, once', () => {
    const card = {DL_VALORISE: 1};
    money.giftCardLine(card, 3000);
    const goods = (ttc) => money.computeLine({DL_QTE: 1, DL_PUTTC: ttc, DL_TAXE1: 20, DL_CODETAXE1: 'C20', DL_VALORISE: 1});
    const pay = (mode, label, amount) => ({N_REGLEMENT: mode, N_REGLEMENTLIB: label, RG_MONTANT: amount});
    const x = {ENTETE: {ZTICKET_STATUS: 2}, LIGNES: [card, goods(1)], REGLEMENTS: [pay('1', 'Espèces', 31)]};
    const y = {ENTETE: {ZTICKET_STATUS: 2}, LIGNES: [goods(30)], REGLEMENTS: [pay('5', 'Carte cadeau', 30)]};
    [x, y].forEach((t) => money.computeTotals(t));
    const r = money.closingTotals([x, y], {1: true}, 100);
    assert.deepEqual(r.byTax.map((t) => [t.code, t.ht, t.tax, t.ttc]), [['C20', 25.83, 5.17, 31]]);
    assert.deepEqual([r.totalHT, r.totalTax, r.totalTTC], [25.83, 5.17, 31]);
    assert.deepEqual(r.giftCards, {count: 1, amount: 30});
    assert.deepEqual(r.byMode.map((m) => [m.label, m.amount]), [['Espèces', 31], ['Carte cadeau', 30]]);
    assert.deepEqual([r.cash, r.expectedCash, r.articles], [31, 131, 2]);
  });
  // Sale: 3 × AR000012 = 7.86 (HT 7.86 / 1.2 = 6.55) and AR000002 13.90, 21.76 paid 10.00 by card
  // and 11.76 in cash. Returned: 1 of AR000012, then the 2 others. The first voucher gives
  // −2.62 TTC and −(6.55 × 1/3 = 2.1833 -> 2.18) HT; the second −5.24 and −(6.55 − 2.18 = 4.37);
  // together the exact negatives of the sale line.
  test('a return of part of a two-mode sale, then the rest: never more than sold', () => {
    const sold = line('AR000012', COUNTER, 3).l;
    assert.deepEqual([sold.DL_MONTANTTTC, sold.DL_MONTANTHT], [7.86, 6.55]);
    const first = money.returnAmounts(sold, 0, 1000);
    assert.deepEqual([first.DL_QTE, first.DL_MONTANTTTC, first.DL_MONTANTHT], [-1, -2.62, -2.18]);
    assert.equal(money.returnable(sold, [first]), 2000);
    const second = money.returnAmounts(sold, 1000, 2000);
    assert.deepEqual([second.DL_QTE, second.DL_MONTANTTTC, second.DL_MONTANTHT], [-2, -5.24, -4.37]);
    assert.equal(money.returnable(sold, [first, second]), 0);
    // The refund of the first voucher, 2.62, by the sale's cash mode: paid out once.
    assert.deepEqual(money.payment(-262, 262, modes.ESP, 0), {ok: true, amount: -262, cash: -262, gap: 0, received: 0, change: 262});
  });
  // A voucher line's columns give its own amount: a discount of an amount for the line is
  // shared as its amounts are, a percentage or an amount per unit stays as it is. Each case: a
  // C20 line, one unit returned, then the rest.
  //   3 × 73.60 = 220.80, family 5 % (−11.04) -> 209.76, ticket share 20.97 -> 188.79: one back is
  //     −188.79 / 3 = −62.93 with 20.97 / 3 = 6.99 of the share, the 2 others −125.86 with 13.98;
  //   4 × 2.50 = 10.00, the cashier's 2.00 for the line -> 8.00: one back −2.00 with 0.50, then −6.00 with 1.50;
  //   4 × 2.50 less 0.10 a unit = 9.60: one back −2.40, then −7.20, still 0.10 a unit.
  test('a partial return shares a discount of an amount for the line, not a percentage or an amount per unit', () => {
    const taxed = {DL_TTC: 1, DL_CODETAXE1: 'C20', DL_TAXE1: 20, DL_TYPETAUX1: 0, DL_TYPETAXE1: 0, DL_VALORISE: 1};
    const cases = [
      {qty: 3, unit: 73.6, pairs: {DL_REMISE01REM_VALEUR: 5, DL_REMISE01REM_TYPE: 1, DL_REMISE03REM_VALEUR: 20.97, DL_REMISE03REM_TYPE: 0},
       sold: 188.79, back: [[-62.93, 5, 6.99], [-125.86, 5, 13.98]], read: ['DL_REMISE01REM_VALEUR', 'DL_REMISE03REM_VALEUR']},
      {qty: 4, unit: 2.5, pairs: {DL_REMISE02REM_VALEUR: 2, DL_REMISE02REM_TYPE: 0},
       sold: 8, back: [[-2, 0.5], [-6, 1.5]], read: ['DL_REMISE02REM_VALEUR']},
      {qty: 4, unit: 2.5, pairs: {DL_REMISE01REM_VALEUR: 0.1, DL_REMISE01REM_TYPE: 2},
       sold: 9.6, back: [[-2.4, 0.1], [-7.2, 0.1]], read: ['DL_REMISE01REM_VALEUR']}];
    for (const c of cases) {
      const sale = money.computeLine({...taxed, DL_QTE: c.qty, DL_PUTTC: c.unit, ...c.pairs});
      assert.equal(sale.DL_MONTANTTTC, c.sold);
      const first = {...sale, ...money.returnAmounts(sale, 0, 1000)};
      const rest = {...sale, ...money.returnAmounts(sale, 1000, (c.qty - 1) * 1000)};
      [first, rest].forEach((v, i) => {
        assert.deepEqual([v.DL_MONTANTTTC, ...c.read.map((k) => v[k])], c.back[i], JSON.stringify(c.pairs));
        assert.equal(money.computeLine({...v}).DL_MONTANTTTC, v.DL_MONTANTTTC, 'its columns give its amount');
      });
    }
  });
  // AR000020 × 2 sold (4.56) with its components 6 × AR000179 and 4 × AR000030 (priced 0); one
  // returned: −2.28, and the components follow, −3 and −2.
  test('a composed article returned in part: its components follow', () => {
    const sold = Object.assign(line('AR000020', COUNTER, 2).l, {AR_REF: 'AR000020'});
    const parts = [{AR_REF: 'AR000179', DL_QTE: 6, DL_PUTTC: 0, DL_VALORISE: 0}, {AR_REF: 'AR000030', DL_QTE: 4, DL_PUTTC: 0, DL_VALORISE: 0}]
      .map((p) => money.computeLine(p));
    const out = money.returnLines(sold, parts, [], 1000);
    assert.deepEqual(out.map((r) => [r.from.AR_REF, r.amounts.DL_QTE, r.amounts.DL_MONTANTTTC]),
                     [['AR000020', -1, -2.28], ['AR000179', -3, 0], ['AR000030', -2, 0]]);
    const rest = money.returnLines(sold, parts, [out[0].amounts], 1000);
    assert.deepEqual(rest.map((r) => r.amounts.DL_QTE), [-1, -3, -2]);
  });
});

describe('what a return takes back', () => {
  // A sale of a gift card (no article: AR_REF ''), AR000020 with its two components and two plain
  // lines (AR_REFCOMPOSE ''): the card has no components (an empty AR_REFCOMPOSE names nothing),
  // the composed article has its own two, and the card is refused.
  const card = {PK_ID: 'g', AR_REF: '', AR_REFCOMPOSE: '', DL_GIFTCARD: true, DL_QTE: 1};
  const lines = [card, {PK_ID: 'k', AR_REF: 'AR000020', AR_REFCOMPOSE: ''},
                 {PK_ID: 'k1', AR_REF: 'AR000179', AR_REFCOMPOSE: 'AR000020'}, {PK_ID: 'k2', AR_REF: 'AR000030', AR_REFCOMPOSE: 'AR000020'},
                 {PK_ID: 'p', AR_REF: 'AR000002', AR_REFCOMPOSE: ''}, {PK_ID: 'q', AR_REF: 'AR000012', AR_REFCOMPOSE: ''}];
  for (const [name, parent, want] of [['the gift card', 'g', []], ['the composed article', 'k', ['k1', 'k2']], ['a plain line', 'p', []],
                                      ['a component', 'k1', []]]) {
    test(`the components of ${name}`, () => {
      const of = money.componentsOf(lines, lines.find((l) => l.PK_ID === parent));
      assert.deepEqual(of.map((l) => l.PK_ID), want);
    });
  }
  test('a gift card sold is not returned; a component only with its article', () => {
    assert.match(money.returnRefusal(card), /carte cadeau vendue ne se rembourse pas/);
    assert.match(money.returnRefusal(lines[2]), /composant/);
    assert.equal(money.returnRefusal(lines[1]), null);
  });
});

describe('pieces for a ticket discount', () => {
  test('a ticket amount spread over lines adds up exactly, largest remainders first', () => {
    assert.deepEqual(money.spread(100, [1, 1, 1]), [34, 33, 33]);
    assert.deepEqual(money.spread(-1000, [3237, 1390, 928]), [-583, -250, -167]);
    assert.deepEqual(money.spread(5, [0, 0]), [0, 0]);
  });
  test('a line discount by percent or by amount per unit, never above the line', () => {
    assert.equal(money.discountCents(1390, 3000, {type: 1, value: 12.5}), 521);   // 41.70 × 12.5 % = 5.2125
    assert.equal(money.discountCents(1390, 3000, {type: 2, value: 1.5}), 450);    // 3 × 1.50
    assert.equal(money.discountCents(1390, 1000, {type: 2, value: 20}), 1390);
    assert.equal(money.discountCents(1390, 3000, {type: 0, value: 2}), 200);      // kind 0: an amount for the line
    assert.equal(money.discountCents(1390, -3000, {type: 1, value: 12.5}), -521); // its return
  });
  test('rounding is half away from zero on decimal values, not on their binary form', () => {
    assert.deepEqual([money.toCents(26.975), money.toCents(-26.975), money.toCents(1.005), money.divRound(-5, 2)], [2698, -2698, 101, -3]);
  });
});

// The cashier's changes on the demo shop. 3 × AR000002 (13.90, C20) = 41.70, 10 % off by the
// cashier: 4.17, 37.53; 2 × AR000003 (1.89, C055) = 3.78, 0.50 off: 3.28. Lines 40.81 together.
// Where rates meet: a ticket discount's share of a tax code taxed once on the code's share, and a
// line priced before taxes whose amount with taxes stays its base and its rate after a discount.
// Lines of one unit made by hand (C20 at 20 %, C055 at 5,5 %); each amount worked out below.
describe('each tax its rate on its base, where discounts meet taxes', () => {
  const C20 = {DL_CODETAXE1: 'C20', DL_TAXE1: 20, DL_TYPETAUX1: 0, DL_TYPETAXE1: 0};
  const C055 = {DL_CODETAXE1: 'C055', DL_TAXE1: 5.5, DL_TYPETAUX1: 0, DL_TYPETAXE1: 0};
  const item = (id, slot, price, ttc = true, qty = 1) => money.computeLine({PK_ID: id, AR_REF: id, DL_VALORISE: 1, DL_QTE: qty, DL_TTC: ttc ? 1 : 0,
                                                                     [ttc ? 'DL_PUTTC' : 'DL_PRIXUNITAIRE']: price, ...slot});
  const ticketOf = (...lines) => ({ENTETE: {DO_MOREPARAMS_JSON: '{}'}, LIGNES: lines, REGLEMENTS: []});
  const split = (t) => money.ticketDiscountTaxes(t.LIGNES.find(money.isTicketDiscount)).map((x) => [x.code, x.base / 100, x.cents / 100]);
  const rows = (h) => JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]);
  const discountLine = () => ({PK_ID: 'remise', DL_VALORISE: 1});
  const cases = [
    // "Fidélité 5 %" on C20 39,00 and 38,80 and C055 10,00 (87,80): 4,39. Shared by rate, C20
    // 4,39 × 77,80 / 87,80 = 3,8899 and C055 0,5000: 3,88 + 0,50, the cent left to C20: 3,89 and
    // 0,50. C20 taxed once: 3,89 / 1,2 = 3,2417 -> 3,24 and 0,65 (20 % of 3,24 is 0,648); line by
    // line (1,95 -> 1,63 + 0,32, 1,94 -> 1,62 + 0,32) it was 3,25 + 0,64. C055 0,50 / 1,055 =
    // 0,4739 -> 0,47 and 0,03. The line before taxes -3,71. The ticket 83,41: C20 77,80 - 3,89 =
    // 73,91 / 1,2 = 61,5917 -> 61,59, 12,32; C055 9,50 / 1,055 = 9,0047 -> 9,00, 0,50.
    {name: 'a percentage with taxes: "Fidélité 5 %"', lines: () => [item('a', C20, 39), item('b', C20, 38.8), item('c', C055, 10)],
     d: {type: 1, value: 5}, split: [['C055', -0.47, -0.03], ['C20', -3.24, -0.65]], line: [-3.71, -4.39], ttc: 83.41,
     rows: [['C055', 9, 0.5], ['C20', 61.59, 12.32]]},
    // "Personnel 10 % HT" on lines priced before taxes, C20 7,20 and 7,70 and C055 3,10 (18,00):
    // 1,80 before taxes, C20 1,49 (0,72 + 0,77) and C055 0,31. C20's tax once: 20 % of 1,49 =
    // 0,298 -> 0,30 (line by line 0,144 -> 0,14 and 0,154 -> 0,15 gave 0,29); C055 5,5 % of 0,31 =
    // 0,01705 -> 0,02. The line 1,80 + 0,30 + 0,02 = -2,12. The lines with taxes: 7,20 + 1,44 =
    // 8,64, 7,70 + 1,54 = 9,24, 3,10 + 0,1705 -> 0,17 = 3,27 (21,15); the ticket 21,15 - 2,12 =
    // 19,03: C20 17,88 - 1,79 = 16,09 / 1,2 = 13,4083 -> 13,41, 2,68; C055 3,27 - 0,33 = 2,94 /
    // 1,055 = 2,7867 -> 2,79, 0,15; 13,41 + 2,68 + 2,79 + 0,15 = 19,03.
    {name: 'a percentage before taxes: "Personnel 10 % HT"', lines: () => [item('a', C20, 7.2, false), item('b', C20, 7.7, false), item('c', C055, 3.1, false)],
     d: {type: 1, value: 10, base: 'HT'}, split: [['C055', -0.31, -0.02], ['C20', -1.49, -0.3]], line: [-1.8, -2.12], ttc: 19.03,
     rows: [['C055', 2.79, 0.15], ['C20', 13.41, 2.68]]},
    // 5,00 on C20 18,10 and 17,70 and C055 14,20 (50,00): C20 3,58 (1,81 + 1,77), C055 1,42. C20
    // once: 3,58 / 1,2 = 2,9833 -> 2,98 and 0,60 (line by line 1,81 -> 1,51 + 0,30, 1,77 -> 1,475
    // -> 1,48 + 0,29 gave 2,99 + 0,59); C055 1,42 / 1,055 = 1,346 -> 1,35 and 0,07. The line before
    // taxes -4,33. The ticket 45,00: C20 35,80 - 3,58 = 32,22 / 1,2 = 26,85, 5,37; C055 12,78 /
    // 1,055 = 12,1137 -> 12,11, 0,67.
    {name: 'an amount: 5,00 €', lines: () => [item('a', C20, 18.1), item('b', C20, 17.7), item('c', C055, 14.2)],
     d: {type: 0, value: 5}, split: [['C055', -1.35, -0.07], ['C20', -2.98, -0.6]], line: [-4.33, -5], ttc: 45,
     rows: [['C055', 12.11, 0.67], ['C20', 26.85, 5.37]]}
  ];
  for (const c of cases) {
    test(`a ticket discount's share of a code taxed once: ${c.name}`, () => {
      const t = ticketOf(...c.lines());
      assert.equal(money.setTicketDiscount(t, c.d, discountLine).ok, true);
      assert.deepEqual(split(t), c.split);
      const l = t.LIGNES.find(money.isTicketDiscount);
      assert.deepEqual([l.DL_MONTANTHT, l.DL_MONTANTTTC], c.line);
      const h = money.computeTotals(t);
      // The ticket is its rows (DO_TOTALTTC_P adds the lines' own bases, see the departures).
      const sum = Math.round(rows(h).reduce((a, x) => a + x[1] * 100 + x[2] * 100, 0)) / 100;
      assert.deepEqual([rows(h), h.DO_TOTALTTC, sum], [c.rows, c.ttc, c.ttc]);
    });
  }
  // Priced before taxes at 8,47, 3 units (C20): 25,41, with 20 % (5,082 -> 5,08) 30,49. The
  // cashier's 1,00 € with taxes leaves 29,49, undone 29,49 / 1,2 = 24,575 -> 24,58, and the line
  // is that and its 20 % (4,916 -> 4,92): 29,50, so 0,99 taken off. Likewise 2 × 3,525 = 7,05,
  // 8,46 with taxes, 0,57 off: 7,89 / 1,2 = 6,575 -> 6,58 and 1,316 -> 1,32: 7,90. Alone on a
  // ticket, its row is its base and tax, the ticket that, and the receipt and the Z print them.
  const before = [
    {price: 8.47, qty: 3, off: 1, want: [24.58, 29.5, 0.99], row: ['C20', 24.58, 4.92]},
    {price: 3.525, qty: 2, off: 0.57, want: [6.58, 7.9, 0.56], row: ['C20', 6.58, 1.32]}
  ];
  for (const c of before) {
    test(`a line priced before taxes with an amount off: ${c.qty} × ${c.price}, ${c.off} off, is ${c.want[0]} and its 20 %`, () => {
      const l = item('a', C20, c.price, false, c.qty);
      assert.deepEqual(money.setLineDiscount(l, {type: money.LINE_AMOUNT, value: c.off}), {ok: true});
      assert.deepEqual([l.DL_MONTANTHT, l.DL_MONTANTTTC, l.DL_REMISE_MT], c.want);
      const t = ticketOf(l);
      const h = money.computeTotals(t);
      assert.deepEqual([rows(h), h.DO_TOTALTTC, h.DO_TOTALTTC_P], [[c.row], c.want[1], c.want[1]]);
      const printed = money.taxTable([t]).map((x) => [x.code, x.ht / 100, x.tax / 100, x.ttc / 100]);
      assert.deepEqual(printed, [[...c.row, c.want[1]]]);
      const z = money.closingTotals([{...t, ENTETE: {...h, ZTICKET_STATUS: 2}}], {}, 0);
      assert.deepEqual(z.byTax.map((x) => [x.code, x.ht, x.tax, x.ttc]), [[...c.row, c.want[1]]]);
    });
  }
});

describe('line and ticket discounts', () => {
  function basket() {
    const a = line('AR000002', COUNTER, 3).l, b = line('AR000003', COUNTER, 2).l;
    assert.deepEqual(money.setLineDiscount(a, {type: money.LINE_PERCENT, value: 10}), {ok: true});
    assert.deepEqual(money.setLineDiscount(b, {type: money.LINE_AMOUNT, value: 0.5}), {ok: true});
    Object.assign(a, {PK_ID: 'a'});
    Object.assign(b, {PK_ID: 'b'});
    return {ENTETE: {DO_MOREPARAMS_JSON: '{"ORIGINE":"CAISSE"}'}, LIGNES: [a, b], REGLEMENTS: []};
  }
  // The discount's line, as the ticket makes it: a line of no article yet, counted in the totals.
  const discountLine = () => ({PK_ID: 'remise', DL_VALORISE: 1});
  const amounts = (t) => {
    const h = money.computeTotals(t);
    return {lines: t.LIGNES.map((l) => [l.DL_REMISE_MT, l.DL_MONTANTTTC]), ttc: h.DO_TOTALTTC, remise: h.DO_REMISE_MT,
            taxes: JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE])};
  };
  // The articles keep their amounts (37.53 and 3.28, 40.81); the discount is a line of its own. Its
  // taxes: each article's share of it taken out at the article's rate, by code.
  const cases = [
    // 5.00 on 37.53 and 3.28: 500 × 3753 / 4081 = 459.81, 500 × 328 / 4081 = 40.19; 499 given,
    // the cent left to the largest remainder (.81): 4.60 and 0.40, so 32.93 and 2.88, 35.81.
    // C20 32.93 / 1.2 = 27.4417 -> 27.44, 5.49; C055 2.88 / 1.055 = 2.7299 -> 2.73, 0.15. Each share
    // undone once at its line's rate: 4.60 / 1.2 = 3.8333 -> 3.83 + 0.77, 0.40 / 1.055 = 0.3791 ->
    // 0.38 + 0.02; the line before taxes -4.21.
    {name: 'an amount of 5.00', d: {type: 0, value: 5}, cents: 500,
     want: {lines: [[4.17, 37.53], [0.5, 3.28], [0, -5]], ttc: 35.81, remise: 9.67, taxes: [['C055', 2.73, 0.15], ['C20', 27.44, 5.49]]},
     split: [['C055', -0.38, -0.02], ['C20', -3.83, -0.77]], ht: -4.21},
    // 10 % of 40.81 = 4.081 -> 4.08; 408 × 3753 / 4081 = 375.21, 408 × 328 / 4081 = 32.79: 375 and
    // 33. 33.78 and 2.95, 36.73. C20 33.78 / 1.2 = 28.15, 5.63; C055 2.95 / 1.055 = 2.7962 -> 2.80, 0.15.
    {name: '10 %', d: {type: 1, value: 10}, cents: 408,
     want: {lines: [[4.17, 37.53], [0.5, 3.28], [0, -4.08]], ttc: 36.73, remise: 8.75, taxes: [['C055', 2.8, 0.15], ['C20', 28.15, 5.63]]},
     split: [['C055', -0.31, -0.02], ['C20', -3.13, -0.62]], ht: -3.44},
    {name: 'none', d: null, cents: 0,
     want: {lines: [[4.17, 37.53], [0.5, 3.28]], ttc: 40.81, remise: 4.67, taxes: [['C055', 3.11, 0.17], ['C20', 31.28, 6.25]]}}
  ];
  for (const c of cases) {
    test(`a ticket discount of ${c.name}: a line of its own, the ticket's taxes by code net of it`, () => {
      const t = basket();
      assert.deepEqual(money.setTicketDiscount(t, c.d, discountLine), {ok: true, cents: c.cents});
      assert.deepEqual(amounts(t), c.want);
      if (!c.d) return;
      const l = t.LIGNES.at(-1);
      assert.deepEqual([l.DL_REMISEG, l.DL_QTE, l.DL_PUTTC, l.DL_MONTANTHT], [1, 1, -c.cents / 100, c.ht]);
      assert.deepEqual(money.ticketDiscountTaxes(l).map((x) => [x.code, x.base / 100, x.cents / 100]), c.split);
      // Two codes: no slot of the line names one (each code's part is in its split).
      assert.equal(l.DL_CODETAXE1, '');
    });
  }
  test('the discount set again or taken off: one line, or none', () => {
    const t = basket();
    money.setTicketDiscount(t, {type: 0, value: 5}, discountLine);
    money.setTicketDiscount(t, {type: 1, value: 10, label: 'Fidélité', ref: 'REMISE'}, () => assert.fail('a second line'));
    assert.deepEqual(t.LIGNES.filter(money.isTicketDiscount).map((l) => [l.AR_REF, l.DL_DESIGN, l.DL_MONTANTTTC]), [['REMISE', 'Fidélité', -4.08]]);
    money.setTicketDiscount(t, null);
    assert.deepEqual(t.LIGNES.map((l) => l.PK_ID), ['a', 'b']);
  });
  test('one tax code: the line names it in its first slot, and the summary is the articles\' net of the line', () => {
    const t = basket();
    t.LIGNES.pop();
    // 37.53, 10 %: 3.75; 33.78 / 1.2 = 28.15, 5.63; the line takes 31.28 - 28.15 = 3.13 and 0.62.
    money.setTicketDiscount(t, {type: 1, value: 10}, discountLine);
    const l = t.LIGNES.at(-1);
    assert.deepEqual([l.DL_CODETAXE1, l.DL_TAXE1, l.DL_MONTANTHT, l.DL_MONTANTTTC], ['C20', 20, -3.13, -3.75]);
    assert.deepEqual(amounts(t).taxes, [['C20', 28.15, 5.63]]);
  });
  // 3 × AR000003 = 5.67 − 0.50 = 5.17: the 5.00 shared again on 37.53 and 5.17 (4270): 439.46
  // and 60.54, the cent to .54: 4.39 and 0.61. 33.14 and 4.56, 37.70 = 42.70 − 5.00.
  test('a quantity changed: the line priced again keeps the cashier\'s discount, the discount line follows', () => {
    const t = basket();
    money.setTicketDiscount(t, {type: 0, value: 5}, discountLine);
    const b = t.LIGNES[1];
    b.DL_QTE = 3;
    money.applyPrice(b, money.priceOf(contextFor('AR000003'), {qty: 3000, now: NOW}));
    money.applyTicketDiscount(t);
    assert.deepEqual(amounts(t), {lines: [[4.17, 37.53], [0.5, 5.17], [0, -5]], ttc: 37.7, remise: 9.67,
                                  taxes: [['C055', 4.32, 0.24], ['C20', 27.62, 5.52]]});
    // No tariff pair: the cashier's 0,50 stands in the first pair, as a reader of the record takes it.
    assert.deepEqual([b.DL_REMISE01REM_VALEUR, b.DL_REMISE01REM_TYPE, b.DL_REMISE02REM_VALEUR, b.DL_REMISE03REM_VALEUR], [0.5, 0, 0, 0]);
    assert.equal(JSON.parse(b.CL_EXTRAS).REMISE_TARIF_NB, 0);
  });
  // 10 % of 37.53 + 3.28 = 4.08; AR000002 deleted: 10 % of 3.28 = 0.33. An amount of 5.00 is
  // held to what is left (3.28): the line never takes more than the articles.
  test('a line deleted: the discount line follows what is left, never above it', () => {
    for (const [d, want] of [[{type: 1, value: 10}, -0.33], [{type: 0, value: 5}, -3.28]]) {
      const t = basket();
      money.setTicketDiscount(t, d, discountLine);
      t.LIGNES.shift();
      assert.equal(money.applyTicketDiscount(t), -want * 100);
      assert.equal(money.toCents(amounts(t).ttc), 328 + money.toCents(want));
    }
  });
  // AR000002 at 12.00 typed: 36.00 − 10 % = 32.40; 32.40 + 3.28 − 5.00 = 30.68.
  test('a price typed by the cashier survives the pricing, the priced one stays in DL_PUTTC_NC', () => {
    const t = basket();
    money.setTicketDiscount(t, {type: 0, value: 5}, discountLine);
    const a = t.LIGNES[0];
    money.changePrice(a, 1200);
    money.applyPrice(a, money.priceOf(contextFor('AR000002'), {qty: 3000, now: NOW}));
    money.applyTicketDiscount(t);
    assert.deepEqual([a.DL_PUTTC, a.DL_PUTTC_NC, a.DL_MONTANTTTC, money.priceChanged(a)], [12, 13.9, 32.4, true]);
    assert.equal(money.computeTotals(t).DO_TOTALTTC, 30.68);
    money.changePrice(a, 1390);
    assert.equal(money.priceChanged(a), false, 'the priced price typed again takes the change off');
    assert.equal(a.CL_EXTRAS, '{"REMISE_TARIF_NB":0}', 'and only what says the first pair is the cashier\'s is left');
  });
  test('a tariff discount stays first; the cashier\'s applies to what it left', () => {
    // AR000209 (1.97) takes tariff 22's 10 %: 0.20, 1.77; then 10 % by the cashier: 0.177 -> 0.18; 1.59.
    const {l} = line('AR000209', COUNTER, 1);
    assert.deepEqual([l.DL_REMISE01REM_VALEUR, l.DL_REMISE01REM_TYPE], [10, money.LINE_PERCENT]);
    money.setLineDiscount(l, {type: money.LINE_PERCENT, value: 10});
    assert.deepEqual([l.DL_REMISE_MT, l.DL_MONTANTTTC], [0.38, 1.59]);
    // Each kind as the receipt names it: what it took off, in order.
    assert.deepEqual(money.lineDiscounts(l), [{kind: 'tariff', cents: 20, percent: 10}, {kind: 'line', cents: 18, percent: 10}]);
  });
  test('a line\'s discounts by kind add up to its discount: the ticket\'s share, on the line returned, last', () => {
    const t = basket();
    money.setTicketDiscount(t, {type: money.LINE_AMOUNT, value: 5}, discountLine);
    const net = money.netOfTicketDiscount(t.LIGNES);
    // 4.60 and 0.40 of the 5.00, as shared above; the discount line itself is not shared.
    assert.deepEqual(t.LIGNES.map((l) => net[l.PK_ID].DL_MONTANTTTC), [32.93, 2.88, -5]);
    for (const l of t.LIGNES.slice(0, 2)) {
      const kinds = money.lineDiscounts(net[l.PK_ID]);
      assert.equal(kinds.reduce((a, d) => a + d.cents, 0), money.toCents(net[l.PK_ID].DL_REMISE_MT), l.AR_REF);
      assert.equal(kinds.at(-1).kind, 'ticket');
    }
    const a = net[t.LIGNES[0].PK_ID];
    const share = {...a, DL_REMISE_MT: a.DL_REMISE_MT + 0.01};
    assert.equal(money.lineDiscounts(share).at(-1).cents, money.lineDiscounts(a).at(-1).cents + 1);
    assert.deepEqual(money.lineDiscounts({DL_PUTTC: 2, DL_QTE: 1, DL_REMISE_MT: 0}), []);
  });
  test('refusals: a line discount above the line, a ticket discount above the ticket', () => {
    const t = basket();
    const r = money.setLineDiscount(t.LIGNES[1], {type: money.LINE_AMOUNT, value: 3.79});
    assert.equal(r.ok, false);
    assert.match(r.error, /dépasse le montant de la ligne \(3,78/);
    const s = money.setTicketDiscount(t, {type: money.LINE_AMOUNT, value: 40.82});
    assert.equal(s.ok, false);
    assert.match(s.error, /dépasse le montant du ticket \(40,81/);
    assert.equal(money.ticketDiscountOf(t.ENTETE), null);
  });
  // A gift card of 30.00 next to the basket: no tax, no share of the ticket discount (the 5.00
  // goes to the two articles as above), its own line of 30.00 under the empty tax code.
  test('a gift card sold keeps its value untaxed, outside the ticket discount and the line discounts', () => {
    const t = basket();
    const card = {DL_VALORISE: 1, ...line('AR000002', COUNTER, 2).priced.taxes};
    assert.deepEqual(money.giftCardLine(card, 3000), {ok: true});
    t.LIGNES.push(card);
    money.setTicketDiscount(t, {type: 0, value: 5}, discountLine);
    const got = amounts(t);
    assert.deepEqual(got.lines, [[4.17, 37.53], [0.5, 3.28], [0, 30], [0, -5]]);
    assert.equal(got.ttc, 65.81);
    // The card has no tax slot: no line of the tax summary.
    assert.deepEqual(got.taxes.map((x) => x[0]), ['C055', 'C20']);
    assert.deepEqual([card.DL_GIFTCARD, card.DL_QTE, card.DL_GF_C_TOTAL_TTC_INIT, card.DL_MONTANTHT, card.DL_TAXE1, card.DL_CODETAXE1], [true, 1, 30, 30, 0, '']);
    assert.match(money.setLineDiscount(card, {type: money.LINE_PERCENT, value: 10}).error, /ne prend pas de remise/);
    for (const cents of [0, -100, 10.5]) assert.equal(money.giftCardLine({}, cents).ok, false, `${cents} cents`);
  });
  for (const [text, kind, want] of [['10', 1, {type: 1, value: 10}], ['12,5', 1, {type: 1, value: 12.5}], ['5,00', 0, {type: 0, value: 5}],
                                    ['', 1, null], ['0', 0, null]]) {
    test(`the discount typed "${text}" (${kind ? 'percent' : 'amount'})`, () => assert.deepEqual(money.parseDiscount(text, kind), {ok: true, discount: want}));
  }
  for (const [text, kind] of [['100,01', 1], ['12,345', 1], ['-5', 0], ['abc', 0]]) {
    test(`the discount typed "${text}" is refused`, () => assert.equal(money.parseDiscount(text, kind).ok, false));
  }
});

describe('typed quantities and price changes', () => {
  for (const [text, want] of [['3*3760000000024', {ok: true, qty: 3000, code: '3760000000024'}],
                              ['3×AR000002', {ok: true, qty: 3000, code: 'AR000002'}],
                              ['2x 3760000000031', {ok: true, qty: 2000, code: '3760000000031'}],
                              ['1,5X AR000003', {ok: true, qty: 1500, code: 'AR000003'}],
                              ['3760000000024', {ok: true, qty: null, code: '3760000000024'}],
                              ['boîte x', {ok: true, qty: null, code: 'boîte x'}],
                              ['6 x 25 cl', {ok: true, qty: null, code: '6 x 25 cl'}],
                              ['2 * 3760000000031', {ok: true, qty: 2000, code: '3760000000031'}]]) {
    test(`the scan "${text}"`, () => assert.deepEqual(money.parseScan(text), want));
  }
  test('the scan "0*CODE" is refused', () => assert.equal(money.parseScan('0*AR000002').ok, false));
});

describe('other currencies: by their rate and their format', () => {
  const [euro, dollar, franc] = demo.DEVISES.map(money.currencyOf);
  // 12,34 € × 1,0842 = 13,379 -> $13,38; back, 13,38 / 1,0842 = 12,3409 -> 12,34 €.
  // 1 234,56 € × 0,9412 = 1 161,968 -> 1 161,97 CHF.
  const cases = [[dollar, 1234, 1338, '$13,38'], [franc, 123456, 116197, '1\u202f161,97 CHF'], [euro, 1234, 1234, '12,34 €']];
  for (const [c, cents, units, shown] of cases) {
    test(`${money.format(cents)} in ${c.label}: ${shown}`, () => {
      assert.equal(money.toCurrency(cents, c), units);
      assert.equal(money.formatCurrency(units, c), shown);
      assert.equal(money.fromCurrency(units, c), cents);
    });
  }
  test('the decimals come from the format; the rate as the local API writes it (text) reads too', () => {
    const yen = money.currencyOf({CBINDICE: '9', D_MAIN: 0, D_INTITULE: 'Yen', D_FORMAT: '#,##0 JPY', D_COURS: '160.5'});
    // 12,34 € × 160,5 = 1 980,57 -> 1 981 JPY; 1 981 / 160,5 = 12,3427 -> 12,34 €.
    assert.deepEqual([yen.decimals, money.toCurrency(1234, yen), money.fromCurrency(1981, yen)], [0, 1981, 1234]);
    assert.deepEqual(money.parseCurrency('1981', yen), {ok: true, units: 1981});
    assert.equal(money.parseCurrency('19,5', yen).ok, false);
  });
  test('a currency of rate 0, or of no rate, cannot be chosen', () => {
    for (const rate of [0, '0', '0.0', null, 'x']) assert.equal(money.currencyOf({...demo.DEVISES[1], D_COURS: rate}), null, String(rate));
  });
});

// A quantity the basket's field takes counts what the line shows: the packs of a line of whole
// packs (each of its own size), else units.
describe('the units of a quantity counted as the line shows it', () => {
  const CASES = [
    {name: '2 packs of 6 shown as packs: 3 packs are 18 units', line: {DL_QTE: 12, EU_QTE: 2, EU_ENUMERE: 'Pack de 6'}, qty: 3, want: 18},
    {name: 'a decimal of a pack: 1,5 packs of 6 are 9 units', line: {DL_QTE: 6, EU_QTE: 1, EU_ENUMERE: 'Pack de 6'}, qty: 1.5, want: 9},
    {name: 'a part of a pack shows units: 7 are 7', line: {DL_QTE: 7, EU_QTE: 7 / 6, EU_ENUMERE: 'Pack de 6'}, qty: 7, want: 7},
    {name: 'a plain line counts units', line: {DL_QTE: 2, EU_QTE: 2, EU_ENUMERE: 'Pièce'}, qty: 5, want: 5},
    {name: 'no packaging named counts units', line: {DL_QTE: 12, EU_QTE: 2, EU_ENUMERE: ''}, qty: 3, want: 3}
  ];
  for (const c of CASES) {
    test(c.name, () => {
      const line = {DL_MONTANTTTC: 10, DL_REMISE_MT: 0, ...c.line};
      assert.equal(money.unitsOfShown(line, c.qty), c.want);
    });
  }
});
