// A line priced and taxed as the shop's records mean their columns, on rows shaped as the shop's
// server sends them. Every amount below was worked out by hand from the rule it tests (in the
// comment beside it) before the code ran.
import assert from 'node:assert/strict';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const money = require(path.join(ROOT, 'ui/js/money.js'));
const T = require(path.join(ROOT, 'ui/js/ticket.js'));
const receipt = require(path.join(ROOT, 'ui/js/receipt.js'));

// --- rows as the server writes them --------------------------------------------------------------
const slots = (...s) => {
  const out = {};
  [1, 2, 3].forEach((n) => {
    const [code, value, kind, taux] = s[n - 1] || ['', 0, 0, 0];
    Object.assign(out, {[`DL_CODETAXE${n}`]: code, [`DL_LIBTAXE${n}`]: code, [`DL_TAXE${n}`]: value,
                        [`DL_TYPETAXE${n}`]: kind, [`DL_TYPETAUX${n}`]: taux});
  });
  return out;
};
const VAT20 = ['C20', 20.0, 0, 0];
const ECO = ['ECO', 0.5, 1, 1];
const article = (o) => ({AR_REF: 'AR000001', AR_DESIGN: 'Article', FA_FAMNV1: 'EPI001', FA_FAMNV2: 'EPI',
                         AR_PRIXVEN: 12.0, AR_PRIXTTCLIB: 'PV TTC', AR_UNITEVEN: 'Pièce', AR_TYPELIB: 'Standard', ...o});
const customer = (o) => ({CT_NUM: 'CL000001', N_CATTARIF: 1, N_CATCOMPTA: 1, ...o});
const artcompta = (cat, ...s) => ({CBMARQ: 1, AR_REF: 'AR000001', N_CATCOMPTA: cat, ...slots(...s)});
const famcompta = (cat, ...s) => ({CBMARQ: 1, FA_CODEFAMILLE: 'EPI001', N_CATCOMPTA: cat, ...slots(...s)});
const artclient = (o) => ({CBMARQ: 1, AR_REF: 'AR000001', AC_CATEGORIE: 1, AC_PRIXVEN: 12.0, AC_COEF: 1.0, AC_PRIXTTC: 1,
                           AC_ARRONDI: 0, CT_NUM: '', AC_REMISE: 0.0, AC_CALCUL: 0, AC_TYPEREM: 0, AC_QTEMONT: 0,
                           AC_REFCLIENT: '', ...o});
const remises = (prefix, ...pairs) => {
  const out = {};
  [1, 2, 3].forEach((n) => {
    const [value, type] = pairs[n - 1] || [0.0, 0];
    out[`${prefix}_REMISE0${n}REM_VALEUR`] = value;
    out[`${prefix}_REMISE0${n}REM_TYPE`] = type;
  });
  return out;
};
// The article's a01 brackets: up to 12, 0 %; up to 48, 5 %; above, 10 % (percentages, kind 1).
const brackets = [[0, 12, 0, 12.0], [12, 48, 5, 11.4], [48, 999999, 10, 10.8]].map(([low, high, pct, net]) => ({
  CBMARQ: 1, AR_REF: 'AR000001', TQ_REFCF: 'a01', TQ_BORNEINF: low, TQ_BORNESUP: high,
  ...remises('TQ', [pct, 1]), TQ_PRIXNET: net}));
const famtarif = (o) => ({CBMARQ: 1, FA_CODEFAMILLE: 'EPI001', FT_CATEGORIE: 1, FT_COEF: 1.0, FT_PRIXTTC: 1, FT_ARRONDI: 0,
                          FT_QTEMONT: 0, EG_CHAMP: 0, FT_DEVISE: 0, FT_REMISE: 5.0, FT_CALCUL: 0, FT_TYPEREM: 0, ...o});
const tarif = (o) => ({CBMARQ: 1, TF_TYPE: 0, TF_NO: 1, TF_INTITULE: 'Promo', TF_INTERES: 0, TF_DEBUT: '2026-12-01 09:00:00',
                       TF_FIN: null, TF_OBJECTIF: 0, TF_DOMAINE: 0, TF_BASE: 0, TF_CALCUL: 0, TF_TYPEP: 2, TF_TYPEPLIB: '',
                       AR_REF: 'AR000001', CT_NUM: null, ...remises('TF', [10.0, 1]), ...o});
const pack6 = {CBMARQ: 2, AR_REF: 'AR000001', CO_REF: 'AR000001-C6', CO_NO: 2, EC_ENUMERE: 'Pack de 6', EC_QUANTITE: 6.0,
               CO_CODEBARRE: '3762000000021', CO_PRINCIPAL: 0};
const unit1 = {CBMARQ: 1, AR_REF: 'AR000001', CO_REF: 'AR000001-C1', CO_NO: 1, EC_ENUMERE: 'Unité', EC_QUANTITE: 1.0,
               CO_CODEBARRE: '3760000000011', CO_PRINCIPAL: 1};

const NOW = '2026-12-16T10:00:00.000Z';
const made = () => ({uuid: (() => { let n = 0; return () => `id-${++n}`; })(), now: NOW});
const header = {DO_PIECE_INTERNAL: 'T1'};
function context(o) {
  return {article: article(o.article), customer: customer(o.customer), family: 'EPI001',
          artcomptas: [artcompta(1, VAT20)], famcomptas: [], artclients: [], famclients: [], famtarifs: [],
          famtarifqtes: [], tarifqtes: [], tarifgams: [], tarifconds: [], conditions: [], tarifs: [], tarifselects: [],
          ...o.rows};
}
const lineOf = (o) => T.newLine(header, context(o), {qty: o.qty, condition: o.condition, variant: o.variant}, made());
const amounts = (l) => ({ttc: l.DL_TTC, unit: l.DL_TTC ? l.DL_PUTTC : l.DL_PRIXUNITAIRE, qty: l.DL_QTE,
                         ht: l.DL_MONTANTHT, amount: l.DL_MONTANTTTC, discount: l.DL_REMISE_MT});

describe('the price, its basis, the discount and the amounts of a line', () => {
  const cases = [
    // "PV TTC": 12,00 with taxes; HT = 12,00 / 1,20 = 10,00.
    ['a "PV TTC" price holds its taxes', {}, {ttc: 1, unit: 12, qty: 1, ht: 10, amount: 12, discount: 0}],
    // Any other text: 12,00 before taxes; TTC = 12,00 × 1,20 = 14,40.
    ['any other basis text is a price before taxes', {article: {AR_PRIXTTCLIB: 'PV HT'}},
      {ttc: 0, unit: 12, qty: 1, ht: 12, amount: 14.4, discount: 0}],
    // Category 2's row: 8,00 before taxes (AC_PRIXTTC 0); TTC 9,60.
    ['the category row prices the line, on its own basis',
      {customer: {CT_NUM: 'CL000012', N_CATTARIF: 2}, rows: {artclients: [artclient({AC_CATEGORIE: 2, AC_PRIXVEN: 8.0, AC_PRIXTTC: 0})]}},
      {ttc: 0, unit: 8, qty: 1, ht: 8, amount: 9.6, discount: 0}],
    // His own row (AC_CATEGORIE 0) before his category's: 7,50 HT less 5 % (0,375 → 0,38) = 7,12;
    // TTC 7,12 × 1,2 = 8,544 → 8,54; the discount with taxes 9,00 − 8,54 = 0,46.
    ['the customer\'s own row comes before his category\'s, with its discount',
      {customer: {CT_NUM: 'CL000012', N_CATTARIF: 2}, rows: {artclients: [
        artclient({AC_CATEGORIE: 2, AC_PRIXVEN: 8.0, AC_PRIXTTC: 0}),
        artclient({AC_CATEGORIE: 0, CT_NUM: 'CL000012', AC_PRIXVEN: 7.5, AC_PRIXTTC: 0, AC_REMISE: 5.0})]}},
      {ttc: 0, unit: 7.5, qty: 1, ht: 7.12, amount: 8.54, discount: 0.46}],
    // AC_TYPEREM 1 with basis 0: no discount at all, the family's 10 % is not read.
    ['"no discount" on the article leaves the family\'s aside',
      {rows: {artclients: [artclient({AC_TYPEREM: 1})], famclients: [{CBMARQ: 1, FA_CODEFAMILLE: 'EPI001', CT_NUM: 'CL000001', FC_REMISE: 10}]}},
      {ttc: 1, unit: 12, qty: 1, ht: 10, amount: 12, discount: 0}],
    // No setting on the article: the customer's family row, 10 % of 12,00 = 1,20; 10,80, HT 9,00.
    ['the family\'s discount of the customer, by FA_FAMNV1',
      {rows: {famclients: [{CBMARQ: 1, FA_CODEFAMILLE: 'EPI001', CT_NUM: 'CL000001', FC_REMISE: 10}]}},
      {ttc: 1, unit: 12, qty: 1, ht: 9, amount: 10.8, discount: 1.2}],
    // Without one, the family tariff of his category: 5 % of 12,00 = 0,60; 11,40, HT 9,50.
    ['the family tariff of his category',
      {rows: {famtarifs: [famtarif({})]}},
      {ttc: 1, unit: 12, qty: 1, ht: 9.5, amount: 11.4, discount: 0.6}],
    // FT_TYPEREM 1: no discount at all, its 5 % is not taken.
    ['"no discount" on the family tariff', {rows: {famtarifs: [famtarif({FT_TYPEREM: 1, FT_REMISE: 5.0})]}},
      {ttc: 1, unit: 12, qty: 1, ht: 10, amount: 12, discount: 0}],
    // FT_QTEMONT 1 with the family's a01 brackets: 11 falls in ]10, 50] (3 %): 132,00 − 3,96 =
    // 128,04; HT 106,70.
    ['the family\'s quantity brackets', {qty: 11, rows: {famtarifs: [famtarif({FT_QTEMONT: 1, FT_REMISE: null})], famtarifqtes: [
      [0, 10, 0], [10, 50, 3], [50, 999999, 6]].map(([low, high, pct]) => ({CBMARQ: 1, FA_CODEFAMILLE: 'EPI001', FQ_REFCF: 'a01',
        FQ_BORNEINF: low, FQ_BORNESUP: high, ...remises('FQ', [pct, 1])}))}},
      {ttc: 1, unit: 12, qty: 11, ht: 106.7, amount: 128.04, discount: 3.96}],
    // AC_QTEMONT 0: the brackets do not apply; 20 × 12,00 = 240,00.
    ['brackets do not apply with basis 0', {qty: 20, rows: {artclients: [artclient({})], tarifqtes: brackets}},
      {ttc: 1, unit: 12, qty: 20, ht: 200, amount: 240, discount: 0}],
    // Basis 1: 20 falls in ]12, 48]: 5 % of 240,00 = 12,00; 228,00, HT 190,00.
    ['quantity brackets (basis 1)', {qty: 20, rows: {artclients: [artclient({AC_QTEMONT: 1})], tarifqtes: brackets}},
      {ttc: 1, unit: 12, qty: 20, ht: 190, amount: 228, discount: 12}],
    // Basis 3: the bracket's net price 11,40 with taxes; 20 × 11,40 = 228,00.
    ['a net price by quantity bracket (basis 3)', {qty: 20, rows: {artclients: [artclient({AC_QTEMONT: 3})], tarifqtes: brackets}},
      {ttc: 1, unit: 11.4, qty: 20, ht: 190, amount: 228, discount: 0}],
    // Basis 2: 5 × 12,00 = 60,00 with taxes, 50,00 before: ]48, ∞[ → 10 %: 6,00 off; 54,00, HT 45,00.
    ['amount brackets on the amount before taxes (basis 2)', {qty: 5, rows: {artclients: [artclient({AC_QTEMONT: 2})], tarifqtes: brackets}},
      {ttc: 1, unit: 12, qty: 5, ht: 45, amount: 54, discount: 6}],
    // A tariff in force, 10 % (kind 1): 1,20 off; 10,80.
    ['a tariff in force, a percentage', {rows: {tarifs: [tarif({})]}},
      {ttc: 1, unit: 12, qty: 1, ht: 9, amount: 10.8, discount: 1.2}],
    // Kind 0 is an amount: 2,00 off 12,00 = 10,00.
    ['a tariff discount of kind 0 is an amount', {rows: {tarifs: [tarif(remises('TF', [2.0, 0]))]}},
      {ttc: 1, unit: 12, qty: 1, ht: 8.33, amount: 10, discount: 2}],
    // Kind 2 per unit: 3 × 0,50 = 1,50 off 36,00 = 34,50; HT 28,75.
    ['a tariff discount of kind 2 is per unit', {qty: 3, rows: {tarifs: [tarif(remises('TF', [0.5, 2]))]}},
      {ttc: 1, unit: 12, qty: 3, ht: 28.75, amount: 34.5, discount: 1.5}],
    // 10 % then 1,00: 12,00 − 1,20 = 10,80 − 1,00 = 9,80; HT 8,17 (8,1667).
    ['the three pairs chain, each on what the one before left', {rows: {tarifs: [tarif(remises('TF', [10.0, 1], [1.0, 0]))]}},
      {ttc: 1, unit: 12, qty: 1, ht: 8.17, amount: 9.8, discount: 2.2}],
    // First pair 0: the second does not count.
    ['the second pair counts only when the first is not 0', {rows: {tarifs: [tarif(remises('TF', [0.0, 1], [5.0, 1]))]}},
      {ttc: 1, unit: 12, qty: 1, ht: 10, amount: 12, discount: 0}],
    // A tariff of another article selected for the article's family FA_FAMNV1 (TS_INTERES 1): 10 %, 10,80.
    ['a tariff selected by the family', {rows: {tarifs: [tarif({TF_NO: 7, AR_REF: 'AR000999'})], tarifselects: [
      {CBMARQ: 1, TF_NO: 7, TF_INTITULE: 'Sélection', TS_INTERES: 1, TS_INTERESLIB: 'Famille', TS_REF: 'EPI001', TS_REFLIB: ''}]}},
      {ttc: 1, unit: 12, qty: 1, ht: 9, amount: 10.8, discount: 1.2}],
    // A tariff for another customer: not his.
    ['a tariff of another customer', {rows: {tarifs: [tarif({CT_NUM: 'CL000099'})]}},
      {ttc: 1, unit: 12, qty: 1, ht: 10, amount: 12, discount: 0}],
    // TF_TYPEP 0 on another day: not in force.
    ['a tariff of one day, another day', {rows: {tarifs: [tarif({TF_TYPEP: 0})]}},
      {ttc: 1, unit: 12, qty: 1, ht: 10, amount: 12, discount: 0}],
    // Range price for a01 of the elements 3 and 0: 14,00 with taxes as the article's; HT 11,67.
    ['a range price replaces the price, on its basis', {variant: {AG_NO1: 3, AG_NO2: 0}, rows: {tarifgams: [
      {CBMARQ: 1, AR_REF: 'AR000001', TG_REFCF: 'a01', AG_NO1: 3, AG_NO1LIB: 'M', AG_NO2: 0, AG_NO2LIB: '', TG_PRIX: 14.0, TG_CODEBARRE: ''}]}},
      {ttc: 1, unit: 14, qty: 1, ht: 11.67, amount: 14, discount: 0}],
    // A pack of 6 at TC_PRIX 5,00: 6 units at 5,00 / 6 = 0,8333; 5,00 the line, HT 4,17.
    ['a packaging line counts units at TC_PRIX ÷ EC_QUANTITE', {condition: pack6, rows: {conditions: [unit1, pack6], tarifconds: [
      {CBMARQ: 1, AR_REF: 'AR000001', TC_REFCF: 'a01', TC_PRIX: 5.0, CO_NO: 2, EC_ENUMERE: 'Pack de 6', CO_REF: 'AR000001-C6', EC_QUANTITE: 6.0}]}},
      {ttc: 1, unit: 0.8333, qty: 6, ht: 4.17, amount: 5, discount: 0}],
    // No pack price: 6 × 12,00 = 72,00.
    ['a packaging without its price costs its units', {condition: pack6, rows: {conditions: [unit1, pack6]}},
      {ttc: 1, unit: 12, qty: 6, ht: 60, amount: 72, discount: 0}],
    // The main packaging is the pack of 6: added with no packaging named, 6 units, 72,00.
    ['the main packaging by default', {rows: {conditions: [{...unit1, CO_PRINCIPAL: 0}, {...pack6, CO_PRINCIPAL: 1}]}},
      {ttc: 1, unit: 12, qty: 6, ht: 60, amount: 72, discount: 0}]
  ];
  for (const [name, o, want] of cases) test(name, () => assert.deepEqual(amounts(lineOf(o)), want));

  test('a packaging line says its packs in the sale unit', () => {
    const l = lineOf({condition: pack6, qty: 2, rows: {conditions: [unit1, pack6]}});
    assert.deepEqual([l.DL_QTE, l.EU_QTE, l.EU_ENUMERE], [12, 2, 'Pack de 6']);
  });
  // One pack of 6 sold (6 units, EU_QTE 1), then 3 of its units returned, then the other 3: each
  // voucher line holds 3 units, half a pack, so its quantity in the sale unit is −0,5 pack, and the
  // two vouchers give back the one pack sold.
  test('a packaging line returned unit by unit gives back its packs in the sale unit', () => {
    const sale = lineOf({condition: pack6, rows: {conditions: [unit1, pack6]}});
    assert.deepEqual([sale.DL_QTE, sale.EU_QTE], [6, 1]);
    const first = money.returnAmounts(sale, 0, 3000);
    const second = money.returnAmounts(sale, 3000, 3000);
    assert.deepEqual([first.DL_QTE, first.EU_QTE, second.DL_QTE, second.EU_QTE], [-3, -0.5, -3, -0.5]);
  });
  // The same under a ticket discount, the sale as stored (its line knows its packs, not its
  // packaging's size): 1 pack of 6 at 12,00 a unit, 72,00, less 7,20, 64,80; 2 of its units
  // returned are 2/6 = 0,333 pack and 64,80 × 2 / 6 = 21,60.
  test('a pack returned in part after a ticket discount counts packs', () => {
    const sale = lineOf({condition: pack6, rows: {conditions: [unit1, pack6]}});
    const t = {ENTETE: {...header}, LIGNES: [sale], REGLEMENTS: []};
    money.setTicketDiscount(t, {type: money.LINE_AMOUNT, value: 7.2}, () => ({PK_ID: 'remise', DL_VALORISE: 1}));
    const stored = t.LIGNES.map(T.wireLine);
    const r = money.returnAmounts(money.netOfTicketDiscount(stored)[sale.PK_ID], 0, 2000);
    assert.deepEqual([r.DL_QTE, r.EU_QTE, r.DL_MONTANTTTC], [-2, -0.333, -21.6]);
  });
  // Returns in several vouchers, each [units returned, its units, its packs, its amount]: a pack
  // of 6 at 5,00 (TC_PRIX), and a line of 2 in the article's own unit at 12,00. A single unit of
  // the pack is 1/6 = 0,1667 -> 0,167 pack and 5,00 / 6 = 0,8333 -> 0,83; the vouchers together
  // give back the sale's packs and amount exactly (1 pack, 5,00).
  const packPrice = {CBMARQ: 1, AR_REF: 'AR000001', TC_REFCF: 'a01', TC_PRIX: 5.0, CO_NO: 2, EC_ENUMERE: 'Pack de 6',
                     CO_REF: 'AR000001-C6', EC_QUANTITE: 6.0};
  const returnCases = [
    ['one unit, then the other five, of a pack', {condition: pack6, rows: {conditions: [unit1, pack6], tarifconds: [packPrice]}},
      [[1000, -1, -0.167, -0.83], [5000, -5, -0.833, -4.17]]],
    ['the whole pack at once', {condition: pack6, rows: {conditions: [unit1, pack6], tarifconds: [packPrice]}},
      [[6000, -6, -1, -5]]],
    ['one of two in the article\'s own unit', {qty: 2, rows: {conditions: [unit1]}},
      [[1000, -1, -1, -12], [1000, -1, -1, -12]]],
  ];
  for (const [name, o, vouchers] of returnCases) {
    test(`a return's quantities: ${name}`, () => {
      const sale = lineOf(o);
      let earlier = 0;
      const got = vouchers.map(([qty]) => {
        const r = money.returnAmounts(sale, earlier, qty);
        earlier += qty;
        return [qty, r.DL_QTE, r.EU_QTE, r.DL_MONTANTTTC];
      });
      assert.deepEqual(got, vouchers);
      const back = (k) => vouchers.reduce((a, v) => a + money.toQty(v[k]), 0);
      assert.deepEqual([back(1), back(2), back(3)], [sale.DL_QTE, sale.EU_QTE, sale.DL_MONTANTTTC].map((v) => -money.toQty(v)));
    });
  }
});

describe('the cashier\'s and the ticket\'s discounts on a line priced before taxes', () => {
  // 10,00 before taxes, 12,00 with. The cashier's 1,00 is taken with taxes: 11,00, HT 11,00 / 1,2
  // = 9,1667 -> 9,17. Then a ticket discount of 5,00 on 11,00: its line takes 5,00, of which
  // 9,17 − 6,00 / 1,2 = 4,17 before taxes; the ticket 6,00, HT 5,00.
  const l = lineOf({article: {AR_PRIXTTCLIB: 'PV HT', AR_PRIXVEN: 10}});
  test('the cashier\'s amount', () => {
    assert.deepEqual(money.setLineDiscount(l, {type: money.LINE_AMOUNT, value: 1}), {ok: true});
    assert.deepEqual([l.DL_MONTANTTTC, l.DL_MONTANTHT, l.DL_REMISE_MT], [11, 9.17, 1]);
  });
  test('the ticket discount\'s line takes its taxes out at the line\'s rate', () => {
    const ticket = {ENTETE: {}, LIGNES: [l], REGLEMENTS: []};
    assert.deepEqual(money.setTicketDiscount(ticket, {type: money.LINE_AMOUNT, value: 5}, () => ({PK_ID: 'r', DL_VALORISE: 1})), {ok: true, cents: 500});
    const h = money.computeTotals(ticket);
    assert.deepEqual([l.DL_MONTANTTTC, l.DL_MONTANTHT, ticket.LIGNES[1].DL_MONTANTHT, h.DO_TOTALTTC, h.DO_TOTALHT], [11, 9.17, -4.17, 6, 5]);
  });
});

describe('the tax slots of a line', () => {
  const cases = [
    // (15,90 − 0,50) / 1,20 = 12,8333 → 12,83; VAT 12,83 × 20 % = 2,566 → 2,57; 12,83 + 2,57 + 0,50 = 15,90.
    ['a fixed amount beside the VAT, in a price with taxes', {article: {AR_PRIXVEN: 15.9}, rows: {artcomptas: [artcompta(1, VAT20, ECO)]}},
      12.83, 15.9, [['C20', 12.83, 2.57], ['ECO', 12.83, 0.5]]],
    // 10,00 before taxes: VAT 2,00, the fixed 0,50 once for the line: 12,50.
    ['a fixed amount added once to a price before taxes', {article: {AR_PRIXTTCLIB: 'PV HT', AR_PRIXVEN: 10}, rows: {artcomptas: [artcompta(1, VAT20, ECO)]}},
      10, 12.5, [['C20', 10, 2], ['ECO', 10, 0.5]]],
    // Per unit, kind 2 on the amount before taxes: 3 × 0,10 = 0,30; VAT on 30,30 = 6,06; 36,36.
    ['an amount per unit stacks under the VAT', {qty: 3, article: {AR_PRIXTTCLIB: 'PV HT', AR_PRIXVEN: 10},
      rows: {artcomptas: [artcompta(1, VAT20, ['TPU', 0.1, 2, 2])]}},
      30, 36.36, [['C20', 30.3, 6.06], ['TPU', 30, 0.3]]],
    // A slot whose value is 0 does not count: no tax, HT = TTC.
    ['a slot with a value of 0 does not count', {rows: {artcomptas: [artcompta(1, ['C20', 0, 0, 0])]}}, 12, 12, []],
    // The customer's category 2 has no article row and no family row: no taxes, not category 1's.
    ['a category with no tax row has no taxes', {customer: {N_CATCOMPTA: 2}}, 12, 12, []],
    // An article row whose first code is empty: no taxes, the family's rows are not read.
    ['an article row with an empty first code means no taxes', {rows: {artcomptas: [artcompta(1)], famcomptas: [famcompta(1, VAT20)]}}, 12, 12, []],
    // No article row: the family's row (by FA_FAMNV1), 12,00 / 1,10 = 10,909 → 10,91.
    ['without an article row, the family\'s', {rows: {artcomptas: [], famcomptas: [famcompta(1, ['C10', 10.0, 0, 0])]}},
      10.91, 12, [['C10', 10.91, 1.09]]]
  ];
  for (const [name, o, ht, ttc, taxes] of cases) {
    test(name, () => {
      const l = lineOf(o);
      assert.deepEqual([l.DL_MONTANTHT, l.DL_MONTANTTTC], [ht, ttc]);
      assert.deepEqual(money.lineTaxes(l).map((t) => [t.code, money.fromCents(t.base), money.fromCents(t.cents)]).sort(), taxes);
    });
  }
  test('a kind of tax the cash desk does not compute refuses the article', () => {
    assert.throws(() => lineOf({rows: {artcomptas: [artcompta(1, VAT20, ['TPP', 0.2, 4, 2])]}}), /non implémenté : TP\/Poids/);
  });
  test('the line keeps each slot\'s value, code, application and kind', () => {
    const l = lineOf({rows: {artcomptas: [artcompta(1, VAT20, ECO)]}});
    assert.deepEqual([l.DL_TAXE2, l.DL_CODETAXE2, l.DL_TYPETAUX2, l.DL_TYPETAXE2], [0.5, 'ECO', 1, 1]);
  });
});

describe('periods of a tariff', () => {
  const t = (typep, from, to) => ({TF_TYPEP: typep, TF_DEBUT: from, TF_FIN: to});
  const cases = [
    ['0: its one day', t(0, '2026-12-16 09:00:00', null), true],
    ['0: another day', t(0, '2026-12-15 09:00:00', null), false],
    ['1: from its first to its last day, both in', t(1, '2026-12-10 09:00:00', '2026-12-16 09:00:00'), true],
    ['1: after its last day', t(1, '2026-12-10 09:00:00', '2026-12-15 09:00:00'), false],
    ['2: permanent', t(2, '2020-01-01', '2020-01-02'), true],
    ['3: from its first day on', t(3, '2026-12-16 18:00:00', null), true],
    ['3: before its first day', t(3, '2026-12-17', null), false],
    ['4: up to its last day', t(4, null, '2026-12-16'), true],
    ['4: after its last day', t(4, null, '2026-12-15'), false]
  ];
  for (const [name, tariff, want] of cases) test(name, () => assert.equal(money.inPeriod(tariff, NOW), want));
});

describe('compositions', () => {
  const parts = [
    {CBMARQ: 1, AR_REF: 'AR000001', NO_REFDET: 'AR000002', NO_QTE: 2.0, AG_NO1: 0, AG_NO1LIB: '', AG_NO2: 0, AG_NO2LIB: '',
     NO_TYPE: 0, NO_REPARTITION: 0.0, NO_OPERATION: '', NO_ORDRE: 1, AG_NO1COMP: 0.0, AG_NO2COMP: 0.0, NO_SOUSTRAITANCE: 0.0},
    {CBMARQ: 2, AR_REF: 'AR000001', NO_REFDET: 'AR000003', NO_QTE: 2.0, AG_NO1: 0, AG_NO1LIB: '', AG_NO2: 0, AG_NO2LIB: '',
     NO_TYPE: 1, NO_REPARTITION: 40.0, NO_OPERATION: '', NO_ORDRE: 2, AG_NO1COMP: 0.0, AG_NO2COMP: 0.0, NO_SOUSTRAITANCE: 0.0}
  ];
  const p = context({});
  const ticket = {ENTETE: header, LIGNES: []};
  const parent = T.newLine(header, p, {qty: 3}, made());
  ticket.LIGNES.push(parent);
  // Each component with its own article's tax rows: AR000002 at 20 %, AR000003 at 5,5 %.
  const own = {AR000002: context({article: {AR_REF: 'AR000002'}, rows: {artcomptas: [{...artcompta(1, VAT20), AR_REF: 'AR000002'}]}}),
               AR000003: context({article: {AR_REF: 'AR000003'}, rows: {artcomptas: [{...artcompta(1, ['C055', 5.5, 0, 0]), AR_REF: 'AR000003'}]}})};
  parts.forEach((part) => ticket.LIGNES.push(T.componentLine(header, p, article({AR_REF: part.NO_REFDET}), part, parent, made(), own[part.NO_REFDET])));
  // Parent 3 × 12,00 = 36,00. NO_TYPE 0: 2 whatever the 3; NO_TYPE 1: 2 × 3 = 6, carrying
  // 40 % of 36,00 = 14,40, before taxes by its own 5,5 %: 14,40 / 1,055 = 13,6493 -> 13,65.
  test('NO_TYPE 0 keeps its quantity, 1 follows the composed one; NO_REPARTITION shares the amount', () => {
    assert.deepEqual(ticket.LIGNES.slice(1).map((l) => [l.DL_QTE, l.DL_MONTANTTTC, l.DL_MONTANTHT, l.DL_VALORISE, l.DL_CODETAXE1]),
                     [[2, 0, 0, 0, 'C20'], [6, 14.4, 13.65, 0, 'C055']]);
  });
  // Parent to 5: 60,00. NO_TYPE 0 stays 2; NO_TYPE 1: 10, 40 % = 24,00.
  test('the components follow a new quantity', () => {
    T.setQuantity(ticket, parent, 5, {[parent.PK_ID]: p}, NOW);
    assert.deepEqual(ticket.LIGNES.slice(1).map((l) => [l.DL_QTE, l.DL_MONTANTTTC]), [[2, 0], [10, 24]]);
  });
  // The ticket is the composed line's 60,00: the component's 40 % share (24,00) is taxed at its
  // own 5,5 %, 24,00 / 1,055 = 22,7488 -> 22,75, 1,25; what the shares leave, 36,00, at the
  // composed article's 20 %: 30,00, 6,00. HT 22,75 + 30,00 = 52,75, the composed line's too.
  test('a component\'s share is taxed at its own rate, the rest at the composed article\'s', () => {
    ticket.REGLEMENTS = [];
    money.computeTotals(ticket);
    assert.deepEqual([header.DO_TOTALTTC, header.DO_TOTALHT, header.DO_TAXES, parent.DL_MONTANTHT], [60, 52.75, 7.25, 52.75]);
    assert.deepEqual(JSON.parse(header.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]),
                     [['C055', 22.75, 1.25], ['C20', 30, 6]]);
  });
  test('a composed article sold with range elements brings the rows of those elements', () => {
    const rows = [{AG_NO1COMP: 5.0, AG_NO2COMP: 0.0, NO_REFDET: 'A'}, {AG_NO1COMP: 6.0, AG_NO2COMP: 0.0, NO_REFDET: 'B'}];
    assert.deepEqual(T.partsFor(rows, {AG_NO1: 6, AG_NO2: 0}).map((r) => r.NO_REFDET), ['B']);
    assert.equal(T.partsFor(rows, null).length, 2);
  });
  // The store answers a composition newest first (ID descending): the parts come in NO_ORDRE,
  // then ID; a stored ticket's lines by DL_NO whatever order they come in.
  test('the parts in the composition\'s order, a stored ticket\'s lines in their stored order', () => {
    const rows = [{ID: 9, NO_ORDRE: 3, NO_REFDET: 'C'}, {ID: 8, NO_ORDRE: 1, NO_REFDET: 'A2'}, {ID: 7, NO_ORDRE: 1, NO_REFDET: 'A1'},
                  {ID: 6, NO_ORDRE: 2, NO_REFDET: 'B'}];
    assert.deepEqual(T.partsFor(rows, null).map((r) => r.NO_REFDET), ['A1', 'A2', 'B', 'C']);
    assert.deepEqual(rows.map((r) => r.NO_REFDET), ['C', 'A2', 'A1', 'B'], 'the answer itself is left as it is');
    const lines = [{DL_NO: 3, AR_REF: 'P2'}, {DL_NO: 1, AR_REF: 'K'}, {DL_NO: 2, AR_REF: 'P1'}];
    assert.deepEqual(T.inStoredOrder(lines).map((l) => l.AR_REF), ['K', 'P1', 'P2']);
  });
});

// A composed article of 16,62 with taxes (its own rows: 20 %) whose components carry shares of
// it (NO_TYPE 1, NO_REPARTITION 50 / 30 / 20), the first taxed at 5,5 % by its own article's rows,
// the two others at 20 %. Each share, of 16,62: 8,31; 4,986 -> 4,99; 3,324 -> 3,32 (16,62).
//   8,31 at 5,5 %: 8,31 / 1,055 = 7,8768 -> 7,88, 0,43;
//   4,99 at 20 %: 4,1583 -> 4,16; 3,32: 2,7667 -> 2,77; the code's total 8,31 / 1,2 = 6,925 ->
//   6,93, 1,38 (the lines keep 4,16 + 2,77 = 6,93).
// Taxes 0,43 + 1,38 = 1,81 (not 16,62 at 20 %: 2,77); HT 7,88 + 6,93 = 14,81, the composed line's.
describe('a composition with shares is taxed by its components\' own codes', () => {
  const composition = (shares, price = 16.62) => {
    const p = context({article: {AR_PRIXVEN: price, AR_DESIGN: 'Coffret'}});
    const t = {ENTETE: {...header, ZTICKET_STATUS: 2}, LIGNES: [], REGLEMENTS: []};
    const m = made();
    const parent = T.newLine(header, p, {qty: 1}, m);
    t.LIGNES.push(parent);
    const refs = [['AR000002', ['C055', 5.5, 0, 0]], ['AR000003', VAT20], ['AR000004', VAT20]];
    refs.forEach(([ref, tax], i) => {
      const own = context({article: {AR_REF: ref}, rows: {artcomptas: [{...artcompta(1, tax), AR_REF: ref}]}});
      const part = {CBMARQ: i + 1, AR_REF: 'AR000001', NO_REFDET: ref, NO_QTE: 1.0, AG_NO1: 0, AG_NO2: 0, NO_TYPE: 1,
                    NO_REPARTITION: shares[i], NO_ORDRE: i + 1, AG_NO1COMP: 0.0, AG_NO2COMP: 0.0};
      t.LIGNES.push(T.componentLine(header, p, article({AR_REF: ref, AR_DESIGN: 'Part ' + (i + 1)}), part, parent, m, own));
    });
    return {t, parent};
  };
  const rows = (h) => JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]);

  // 50 / 30 / 20 % of 19,69: 984,5, 590,7 and 393,8 cents; 1 967 whole, the two cents left to the
  // largest remainders (,8 and ,7): 9,84, 5,91 and 3,94, which make 19,69 (each rounded alone, 9,85
  // + 5,91 + 3,94 = 19,70, a cent more than the line). So nothing is left at the composed rate.
  test('shares of 100 % add up to the composed line', () => {
    const {t, parent} = composition([50, 30, 20], 19.69);
    T.followParts(t, parent);
    assert.deepEqual(t.LIGNES.slice(1).map((l) => [l.DL_MONTANTTTC, l.DL_MONTANTTTC_AVANTREMISE]), [[9.84, 9.84], [5.91, 5.91], [3.94, 3.94]]);
    const h = money.computeTotals(t);
    assert.deepEqual(rows(h).map((r) => r[0]), ['C055', 'C20']);
    assert.equal(h.DO_TOTALTTC, 19.69);
  });
  test('the stored rows, the header and the composed line', () => {
    const {t, parent} = composition([50, 30, 20]);
    const h = money.computeTotals(t);
    assert.deepEqual(t.LIGNES.slice(1).map((l) => [l.DL_MONTANTTTC, l.DL_MONTANTHT, l.DL_CODETAXE1]),
                     [[8.31, 7.88, 'C055'], [4.99, 4.16, 'C20'], [3.32, 2.77, 'C20']]);
    assert.deepEqual(rows(h), [['C055', 7.88, 0.43], ['C20', 6.93, 1.38]]);
    assert.deepEqual([h.DO_TOTALTTC, h.DO_TOTALHT, h.DO_TAXES, h.DO_TOTALTTC_P, parent.DL_MONTANTHT], [16.62, 14.81, 1.81, 16.62, 14.81]);
  });

  test('the receipt, the X and the Z print the same figures', () => {
    const {t} = composition([50, 30, 20]);
    money.computeTotals(t);
    const text = receipt.text(receipt.rows(t, {dossier: {}, model: {}})).split('\n');
    for (const l of ['Total HT\t14,81 €', 'TVA\t1,81 €', 'TOTAL TTC\t16,62 €', '5,5\u00a0% C055\t7,88 €\t0,43 €\t8,31 €',
                     '20\u00a0% C20\t6,93 €\t1,38 €\t8,31 €']) assert.ok(text.includes(l), l + ' in\n' + text.join('\n'));
    const z = money.closingTotals([t], {}, 0);
    assert.deepEqual(z.byTax.map((x) => [x.code, x.ht, x.tax, x.ttc]), [['C055', 7.88, 0.43, 8.31], ['C20', 6.93, 1.38, 8.31]]);
    assert.deepEqual([z.totalHT, z.totalTax, z.totalTTC], [14.81, 1.81, 16.62]);
  });

  // Shares of 50 and 30 only: 8,31 and 4,99 as above; the 3,32 they leave stays on the composed
  // line at its own 20 %, with the 30 %'s: C20 8,31 as above. Without shares the components carry
  // nothing and the composed line its whole 16,62 at 20 %: 13,85, 2,77, as before.
  test('shares below 100 %: the rest at the composed article\'s rows; no share: the composed line alone', () => {
    const part = composition([50, 30, 0]);
    const h = money.computeTotals(part.t);
    assert.deepEqual([rows(h), h.DO_TOTALHT, h.DO_TAXES], [[['C055', 7.88, 0.43], ['C20', 6.93, 1.38]], 14.81, 1.81]);
    const none = composition([0, 0, 0]);
    const g = money.computeTotals(none.t);
    assert.deepEqual(none.t.LIGNES.slice(1).map((l) => l.DL_MONTANTTTC), [0, 0, 0]);
    assert.deepEqual([rows(g), g.DO_TOTALHT, g.DO_TAXES, none.parent.DL_MONTANTHT], [[['C20', 13.85, 2.77]], 13.85, 2.77, 13.85]);
  });

  // A ticket discount of 10 %: 1,662 -> 1,66, taken on the parts by their amounts (831 : 499 :
  // 332: 83, 49,84 and 33,16, the cent left to the largest remainder: 0,83, 0,50, 0,33), each at
  // its own rate: 7,48 at 5,5 %: 7,09 (7,0900), 0,39, so 0,79 and 0,04 off; the two C20 parts'
  // shares together, 0,50 + 0,33 = 0,83, taxed once: 0,83 / 1,2 = 0,6917 -> 0,69 and 0,14 off (20 %
  // of 0,69 is 0,138; each part apart gave 0,42 + 0,28 = 0,70 and 0,13). The ticket: C055 8,31 − 0,83 = 7,48:
  // 7,09, 0,39; C20 8,31 − 0,83 = 7,48 / 1,2 = 6,2333 -> 6,23, 1,25; 14,96, taxes 1,64, HT 13,32.
  test('a ticket discount is taken off the parts at their own rates', () => {
    const {t} = composition([50, 30, 20]);
    t.ENTETE.ZTICKET_STATUS = 0;
    assert.deepEqual(money.setTicketDiscount(t, {type: money.LINE_PERCENT, value: 10}, () => ({PK_ID: 'remise', DL_VALORISE: 1})),
                     {ok: true, cents: 166});
    const d = t.LIGNES.at(-1);
    assert.deepEqual(money.ticketDiscountTaxes(d).map((x) => [x.code, x.base, x.cents]), [['C055', -79, -4], ['C20', -69, -14]]);
    const h = money.computeTotals(t);
    // DO_TAXES adds the lines' own roundings: 14,96 less the lines before taxes (7,88 + 4,16 +
    // 2,77 - 0,79 - 0,69 = 13,33) is 1,63; the rows, which the paper and the Z print, say 1,64.
    assert.deepEqual([rows(h), h.DO_TOTALTTC, h.DO_TAXES], [[['C055', 7.09, 0.39], ['C20', 6.23, 1.25]], 14.96, 1.63]);
    const z = money.closingTotals([{...t, ENTETE: {...h, ZTICKET_STATUS: 2}}], {}, 0);
    assert.deepEqual([z.totalHT, z.totalTax, z.totalTTC], [13.32, 1.64, 14.96]);
    assert.deepEqual(z.byTax.map((x) => [x.code, x.ht, x.tax, x.ttc]), [['C055', 7.09, 0.39, 7.48], ['C20', 6.23, 1.25, 7.48]]);
    // Returned whole: the composed line net of its 1,66 (14,96), its parts net of theirs (7,48,
    // 4,49, 2,99): the voucher's rows are the sale's negated, nothing left at the composed rate.
    const net = money.netOfTicketDiscount(t.LIGNES);
    const [parent, ...parts] = t.LIGNES.slice(0, 4).map((l) => net[l.PK_ID]);
    assert.deepEqual([parent.DL_MONTANTTTC, ...parts.map((l) => l.DL_MONTANTTTC)], [14.96, 7.48, 4.49, 2.99]);
    const back = {ENTETE: {}, REGLEMENTS: [],
                  LIGNES: money.returnLines(parent, parts, [], 1000).map((r) => ({...r.from, ...r.amounts}))};
    const v = money.computeTotals(back);
    assert.deepEqual([rows(v), v.DO_TOTALTTC, v.DO_TAXES], [[['C055', -7.09, -0.39], ['C20', -6.23, -1.25]], -14.96, -1.64]);
  });
});

// A composed article whose components carry shares, on either basis of its price, each part
// taxed by its own article's rows (C20 or C055).
function sharedComposition(price, basis, qty, parts) {
  const p = context({article: {AR_REF: 'AR000605', AR_PRIXVEN: price, AR_PRIXTTCLIB: basis, AR_DESIGN: 'Coffret'}});
  const t = {ENTETE: {...header, ZTICKET_STATUS: 0}, LIGNES: [], REGLEMENTS: []};
  const m = made();
  const parent = T.newLine(header, p, {qty}, m);
  t.LIGNES.push(parent);
  parts.forEach(([ref, tax, share], i) => {
    const own = context({article: {AR_REF: ref}, rows: {artcomptas: [{...artcompta(1, tax), AR_REF: ref}]}});
    const part = {CBMARQ: i + 1, AR_REF: 'AR000605', NO_REFDET: ref, NO_QTE: 1.0, AG_NO1: 0, AG_NO2: 0, NO_TYPE: 1,
                  NO_REPARTITION: share, NO_ORDRE: i + 1, AG_NO1COMP: 0.0, AG_NO2COMP: 0.0};
    t.LIGNES.push(T.componentLine(header, p, article({AR_REF: ref, AR_DESIGN: 'Part ' + (i + 1)}), part, parent, m, own));
  });
  T.followParts(t, parent);
  return {t, parent, parts: t.LIGNES.slice(1)};
}
const C055 = ['C055', 5.5, 0, 0];

describe('a composition priced before taxes keeps its price', () => {
  // 20,00 "PV HT", shares 40 / 30 / 30: before taxes 8,00, 6,00, 6,00; with their own taxes 8,00
  // + 20 % = 9,60, 6,00 + 5,5 % = 6,33 (6,33) twice: 22,26. C20 8,00 / 1,60, C055 12,00 / 0,66.
  // (Cut from 24,00 with taxes at the composed 20 %, it came to 24,00 and 21,64 before taxes.)
  test('its parts carry its amount before taxes, taxed at their own rates', () => {
    const {t, parent, parts} = sharedComposition(20, 'PV HT', 1, [['AR000002', VAT20, 40], ['AR000003', C055, 30], ['AR000004', C055, 30]]);
    const h = money.computeTotals(t);
    assert.deepEqual(parts.map((l) => [l.DL_MONTANTHT, l.DL_MONTANTTTC]), [[8, 9.6], [6, 6.33], [6, 6.33]]);
    assert.deepEqual([parent.DL_MONTANTHT, parent.DL_MONTANTTTC, h.DO_TOTALHT, h.DO_TOTALTTC, h.DO_TAXES], [20, 22.26, 20, 22.26, 2.26]);
    assert.deepEqual(JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]),
                     [['C055', 12, 0.66], ['C20', 8, 1.6]]);
  });
  // Shares 40 % only: 8,00 (9,60); what they leave, 12,00, at the composed article's 20 %: 14,40.
  test('what the shares leave stays before taxes at the composed article\'s rows', () => {
    const {t, parent} = sharedComposition(20, 'PV HT', 1, [['AR000002', C055, 40], ['AR000003', VAT20, 0]]);
    const h = money.computeTotals(t);
    // 8,00 at 5,5 %: 8,44; the rest 12,00 + 2,40 = 14,40; 22,84.
    assert.deepEqual([parent.DL_MONTANTHT, parent.DL_MONTANTTTC, h.DO_TOTALTTC], [20, 22.84, 22.84]);
    assert.deepEqual(JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]),
                     [['C055', 8, 0.44], ['C20', 12, 2.4]]);
  });
});

describe('a returned composition\'s parts add up to its line', () => {
  // 4 × 40,00 (160,00), shares 50 / 50 at C20 and C055: 80,00 each. A ticket discount of 5,00,
  // shared by rate 80 : 80, 2,50 each: the line net 155,00, its parts 77,50 each. Returning 1:
  // the line 155,00 / 4 = 38,75; its parts 38,75 together, shared 77,50 : 77,50 (19,375 each,
  // the cent to the first): 19,38 and 19,37 (each alone 19,38 + 19,38 = 38,76). Then the 3
  // others: the line 155,00 − 38,75 = 116,25, the parts 77,50 − 19,38 = 58,12 and 58,13.
  test('returned 1 then 3 under a ticket discount', () => {
    const {t, parent, parts} = sharedComposition(40, 'PV TTC', 4, [['AR000002', VAT20, 50], ['AR000003', C055, 50]]);
    money.setTicketDiscount(t, {type: money.LINE_AMOUNT, value: 5}, () => ({PK_ID: 'remise', DL_VALORISE: 1}));
    const net = money.netOfTicketDiscount(t.LIGNES);
    const line = net[parent.PK_ID], comps = parts.map((l) => net[l.PK_ID]);
    assert.deepEqual([line.DL_MONTANTTTC, ...comps.map((l) => l.DL_MONTANTTTC)], [155, 77.5, 77.5]);
    const one = money.returnLines(line, comps, [], 1000);
    const rest = money.returnLines(line, comps, [one[0].amounts], 3000);
    assert.deepEqual(one.map((r) => r.amounts.DL_MONTANTTTC), [-38.75, -19.38, -19.37]);
    assert.deepEqual(rest.map((r) => r.amounts.DL_MONTANTTTC), [-116.25, -58.12, -58.13]);
    for (const f of ['DL_MONTANTTTC_AVANTREMISE', 'DL_REMISE_MT']) {
      for (const v of [one, rest]) {
        assert.equal(money.toCents(v[1].amounts[f]) + money.toCents(v[2].amounts[f]), money.toCents(v[0].amounts[f]), f);
      }
    }
  });
});

describe('the ticket\'s totals and tax summary', () => {
  // Line 1: 15,90 with the eco-tax (HT 12,83, C20 2,57, ECO 0,50). Line 2: 2 × 10,00 before taxes
  // at 20 %: HT 20,00, C20 4,00, 24,00. Totals: HT 32,83, TTC 39,90, taxes 7,07; C20 on 32,83 is
  // 6,57, ECO 0,50 on 12,83, apart.
  const a = T.newLine(header, context({article: {AR_PRIXVEN: 15.9}, rows: {artcomptas: [artcompta(1, VAT20, ECO)]}}), {}, made());
  const b = T.newLine(header, context({article: {AR_REF: 'AR000002', AR_PRIXTTCLIB: '', AR_PRIXVEN: 10}, rows: {artcomptas: [
    {...artcompta(1, VAT20), AR_REF: 'AR000002'}]}}), {qty: 2}, made());
  const ticket = {ENTETE: {}, LIGNES: [a, b], REGLEMENTS: []};
  const h = money.computeTotals(ticket);
  test('the header adds the lines', () => assert.deepEqual([h.DO_TOTALHT, h.DO_TOTALTTC, h.DO_TAXES], [32.83, 39.9, 7.07]));
  test('each code with its base and amount, the fixed amount apart', () => {
    assert.deepEqual(JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.DL_TYPETAUX, x.MONTANT_HT, x.MONTANT_TAXE]),
                     [['C20', 0, 32.83, 6.57], ['ECO', 1, 12.83, 0.5]]);
  });
  test('a fixed-amount tax is no VAT; rates of kinds 0 and 1 are', () => {
    assert.equal(money.vatOnly(h), false);
    assert.equal(money.vatOnly(money.computeTotals({ENTETE: {}, LIGNES: [b], REGLEMENTS: []})), true);
  });
  // 2 × 15,90 with the eco-tax: HT (31,80 − 0,50) / 1,2 = 26,0833 -> 26,08, C20 5,22 (5,216),
  // ECO 0,50. Returned 1 then 1: each voucher line carries half of each amount and of the fixed
  // amount (−15,90; HT −13,04; ECO −0,25; C20 −2,61), and the two give the sale back exactly.
  test('a partial return gives back its share of a fixed-amount tax', () => {
    const sale = T.newLine(header, context({article: {AR_PRIXVEN: 15.9}, rows: {artcomptas: [artcompta(1, VAT20, ECO)]}}), {qty: 2}, made());
    const taxesOf = (l) => money.lineTaxes(l).map((t) => [t.code, money.fromCents(t.cents)]);
    assert.deepEqual([sale.DL_MONTANTHT, taxesOf(sale)], [26.08, [['C20', 5.22], ['ECO', 0.5]]]);
    const first = {...sale, ...money.returnAmounts(sale, 0, 1000)};
    const second = {...sale, ...money.returnAmounts(sale, 1000, 1000)};
    assert.deepEqual([first.DL_MONTANTTTC, first.DL_MONTANTHT, taxesOf(first)], [-15.9, -13.04, [['C20', -2.61], ['ECO', -0.25]]]);
    const closed = (lines, op) => {
      const t = {ENTETE: {DO_TYPE_OP: op}, LIGNES: lines, REGLEMENTS: []};
      t.ENTETE = {...money.computeTotals(t), ZTICKET_STATUS: 2};
      return t;
    };
    const z = money.closingTotals([closed([sale]), closed([first, second], 'RETOUR')], {}, 0);
    assert.deepEqual(z.byTax.map((x) => [x.code, x.tax]), [['C20', 0], ['ECO', 0]]);
  });
  // A ticket discount on a line that carries the eco-tax beside its VAT. 15,90 with the eco-tax
  // (HT 12,83, C20 2,57, ECO 0,50), 10 % off the ticket: 1,59, undone once at the line's 20 %:
  // 1,59 / 1,2 = 1,325 -> 1,33 before taxes and 0,26 off the C20 (1,33 + 0,26 = 1,59), nothing
  // off the eco-tax (a fixed amount), whose base falls by the same 1,33, counted once. The lines
  // before taxes: 12,83 − 1,33 = 11,50, with 14,31: taxes 2,81. The C20's row, 15,40 − 1,59 =
  // 13,81 undone once: 11,5083 -> 11,51, 2,30; ECO 0,50 on 11,50. A discount never raises the taxes.
  test('a ticket discount on a line with the eco-tax takes its base off once', () => {
    const l = T.newLine(header, context({article: {AR_PRIXVEN: 15.9}, rows: {artcomptas: [artcompta(1, VAT20, ECO)]}}), {}, made());
    const t = {ENTETE: {}, LIGNES: [l], REGLEMENTS: []};
    money.setTicketDiscount(t, {type: money.LINE_PERCENT, value: 10}, () => ({PK_ID: 'remise', DL_VALORISE: 1}));
    const d = t.LIGNES.at(-1);
    assert.deepEqual([d.DL_MONTANTTTC, d.DL_MONTANTHT], [-1.59, -1.33]);
    const totals = money.computeTotals(t);
    assert.deepEqual([totals.DO_TOTALHT, totals.DO_TAXES, totals.DO_TOTALTTC], [11.5, 2.81, 14.31]);
    assert.deepEqual(JSON.parse(totals.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]),
                     [['C20', 11.51, 2.3], ['ECO', 11.5, 0.5]]);
  });
  // A ticket discount's line before taxes is what it takes off less the taxes it takes off, on
  // any mix of lines. Each case: the discount line (with, before taxes), the ticket (before taxes,
  // taxes, with) and its rows by code (base, tax). Then the receipt's rows add up to its taxes,
  // and the X and Z, adding the same stored lines, say the same.
  const sold = (ref, price, basis, ...s) => T.newLine(header, context({
    article: {AR_REF: ref, AR_PRIXVEN: price, AR_PRIXTTCLIB: basis},
    rows: {artcomptas: [{...artcompta(1, ...s), AR_REF: ref}]}}), {}, made());
  const VAT55 = ['C55', 5.5, 0, 0];
  const discountCases = [
    // 10 % of 12,00: 1,20. Net 10,80: HT 9,00, C20 1,80.
    ['VAT only', () => [sold('AR000001', 12, 'PV TTC', VAT20)], {type: money.LINE_PERCENT, value: 10},
      [-1.2, -1], [9, 1.8, 10.8], [['C20', 9, 1.8]]],
    // 2,38 with C20 and the eco-tax: HT (2,38 − 0,50) / 1,2 = 1,5667 -> 1,57, C20 0,31. 5 %:
    // 0,119 -> 0,12. Net 2,26: HT 1,76 / 1,2 = 1,4667 -> 1,47, C20 0,29, ECO 0,50 kept. The
    // discount: 0,10 before taxes, 0,02 of C20.
    ['VAT and a fixed amount', () => [sold('AR000158', 2.38, 'PV TTC', VAT20, ECO)], {type: money.LINE_PERCENT, value: 5},
      [-0.12, -0.1], [1.47, 0.79, 2.26], [['C20', 1.47, 0.29], ['ECO', 1.47, 0.5]]],
    // 12,00 at C20 (HT 10,00) and 10,55 at C55 (HT 10,00). 10 % of 22,55: 2,255 -> 2,26, shared
    // 1200 : 1055 -> 120,27 and 105,73 -> 120 and 106 (the larger remainder takes the cent).
    // 10,80: HT 9,00, C20 1,80. 9,49: HT 9,49 / 1,055 = 8,995 -> 9,00, C55 0,49.
    ['two VAT rates', () => [sold('AR000001', 12, 'PV TTC', VAT20), sold('AR000002', 10.55, 'PV TTC', VAT55)],
      {type: money.LINE_PERCENT, value: 10}, [-2.26, -2], [18, 2.29, 20.29], [['C20', 9, 1.8], ['C55', 9, 0.49]]],
    // 10 % of the ticket before taxes: 12,00 (HT 10,00, C20 2,00) and 2,38 with the eco-tax (HT
    // 1,57, C20 0,31) make 11,57, so 1,16 before taxes, shared 1000 : 157 -> 100,26 and 15,74 -> 100
    // and 16. C20 on 9,00: 1,80 (0,20 off); on 1,41: 0,28 (0,03 off); the eco-tax stays. The line:
    // 1,16 + 0,23 = 1,39 with taxes. The ticket: HT 11,57 − 1,16 = 10,41, 14,38 − 1,39 = 12,99;
    // C20's total 12,00 + 1,88 − 1,39 = 12,49 / 1,2 = 10,4083 -> 10,41, 2,08; ECO 1,57 − 0,16, 0,50.
    ['a percentage of the ticket before taxes', () => [sold('AR000001', 12, 'PV TTC', VAT20), sold('AR000158', 2.38, 'PV TTC', VAT20, ECO)],
      {type: money.LINE_PERCENT, value: 10, base: 'HT'}, [-1.39, -1.16], [10.41, 2.58, 12.99],
      [['C20', 10.41, 2.08], ['ECO', 1.41, 0.5]]],
    // 12,00 at C20 and 10,00 without taxes. 10 % of 22,00: 2,20, shared 1,20 and 1,00. 10,80:
    // HT 9,00, C20 1,80; 9,00 is its own amount before taxes. The line without taxes has no code,
    // but its 1,00 comes off the ticket's amount before taxes all the same.
    ['a line without taxes beside a taxed one', () => [sold('AR000001', 12, 'PV TTC', VAT20), sold('AR000003', 10, 'PV TTC')],
      {type: money.LINE_PERCENT, value: 10}, [-2.2, -2], [18, 1.8, 19.8], [['C20', 9, 1.8]]],
    // An amount: 3,00 off 12,00 + 2,38, shared 1200 : 238 -> 2,50 (250,35) and 0,50 (49,65).
    // 9,50: HT 7,92, C20 1,58. 1,88: HT (1,88 − 0,50) / 1,2 = 1,15, C20 0,23, ECO 0,50.
    ['an amount on VAT and a fixed amount', () => [sold('AR000001', 12, 'PV TTC', VAT20), sold('AR000158', 2.38, 'PV TTC', VAT20, ECO)],
      {type: money.LINE_AMOUNT, value: 3}, [-3, -2.5], [9.07, 2.31, 11.38], [['C20', 9.07, 1.81], ['ECO', 1.15, 0.5]]],
  ];
  for (const [name, lines, discount, line, totals, rows] of discountCases) {
    test(`a ticket discount's amount before taxes: ${name}`, () => {
      const t = {ENTETE: {}, LIGNES: lines(), REGLEMENTS: []};
      assert.equal(money.setTicketDiscount(t, discount, () => ({PK_ID: 'remise', DL_VALORISE: 1})).ok, true);
      const d = t.LIGNES.at(-1);
      assert.deepEqual([d.DL_MONTANTTTC, d.DL_MONTANTHT], line);
      const h = money.computeTotals(t);
      assert.deepEqual([h.DO_TOTALHT, h.DO_TAXES, h.DO_TOTALTTC], totals);
      const items = JSON.parse(h.DO_TAXE_ITEMS_JSON);
      assert.deepEqual(items.map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]), rows);
      assert.equal(items.reduce((a, x) => a + money.toCents(x.MONTANT_TAXE), 0), money.toCents(h.DO_TAXES));
      const z = money.closingTotals([{ENTETE: {...h, ZTICKET_STATUS: 2}, LIGNES: t.LIGNES, REGLEMENTS: []}], {}, 0);
      assert.deepEqual([z.totalHT, z.totalTax, z.totalTTC], totals);
      assert.deepEqual(z.byTax.filter((x) => !x.untaxed).map((x) => [x.code, x.base, x.tax]), rows);
    });
  }
  // The X and Z add the stored summaries: each row its base and its tax as stored. The eco-tax
  // stands beside the VAT on line 1, so the line's amount is printed in the VAT's row less the
  // eco-tax (15,90 − 0,50 = 15,40, and 24,00: 39,40, HT 39,40 − 6,57 = 32,83) and the eco-tax in
  // its own row alone (0,50): the columns add to HT 32,83, taxes 7,07, TTC 39,90.
  test('the closing totals add the stored summaries', () => {
    const z = money.closingTotals([{ENTETE: {...h, ZTICKET_STATUS: 2}, LIGNES: [a, b], REGLEMENTS: []}], {}, 0);
    assert.deepEqual(z.byTax.map((x) => [x.code, x.base, x.ht, x.tax, x.ttc]),
                     [['C20', 32.83, 32.83, 6.57, 39.4], ['ECO', 12.83, 0, 0.5, 0.5]]);
    assert.deepEqual([z.totalHT, z.totalTax, z.totalTTC], [32.83, 7.07, 39.9]);
  });
});

// The discount pairs as the rows give them: each pair its own value and kind in the line's pairs.
describe('a chain of discount pairs stored pair by pair', () => {
  const pairsOf = (l) => [1, 2, 3].map((n) => [l[`DL_REMISE0${n}REM_VALEUR`], l[`DL_REMISE0${n}REM_TYPE`]]);
  // A tariff of 10 %, then 1,00, then 5 % on 2 × 12,00: 24,00 − 2,40 = 21,60 − 1,00 = 20,60 − 1,03
  // (1,03) = 19,57; 4,43 off; HT 19,57 / 1,2 = 16,3083 -> 16,31.
  test('a tariff of three pairs', () => {
    const l = lineOf({qty: 2, rows: {tarifs: [tarif(remises('TF', [10.0, 1], [1.0, 0], [5.0, 1]))]}});
    assert.deepEqual(pairsOf(l), [[10, 1], [1, 0], [5, 1]]);
    assert.deepEqual(amounts(l), {ttc: 1, unit: 12, qty: 2, ht: 16.31, amount: 19.57, discount: 4.43});
    // The cashier's 10 % comes after the three: 19,57 − 1,957 (1,96) = 17,61, kept after the pairs.
    assert.deepEqual(money.setLineDiscount(l, {type: money.LINE_PERCENT, value: 10}), {ok: true});
    assert.deepEqual(pairsOf(l), [[10, 1], [1, 0], [5, 1]]);
    assert.deepEqual(JSON.parse(l.CL_EXTRAS), {REMISE_TARIF_NB: 3, REMISES_SUITE: [{REM_VALEUR: 10, REM_TYPE: 1}]});
    assert.deepEqual([l.DL_MONTANTTTC, l.DL_REMISE_MT, money.discountsOf(l).cashier], [17.61, 6.39, {type: 1, value: 10}]);
    assert.deepEqual(money.lineDiscounts(l).map((d) => [d.kind, d.cents]), [['tariff', 443], ['line', 196]]);
  });
  // A tariff of two pairs leaves the third for the cashier: 10 % then 1,00 on 12,00 = 9,80, the
  // cashier's 0,80 in pair 3: 9,00.
  test('a tariff of two pairs, the cashier\'s third', () => {
    const l = lineOf({rows: {tarifs: [tarif(remises('TF', [10.0, 1], [1.0, 0]))]}});
    money.setLineDiscount(l, {type: money.LINE_AMOUNT, value: 0.8});
    assert.deepEqual(pairsOf(l), [[10, 1], [1, 0], [0.8, 0]]);
    assert.deepEqual([l.DL_MONTANTTTC, JSON.parse(l.CL_EXTRAS)], [9, {REMISE_TARIF_NB: 2}]);
  });
  // A quantity bracket (basis 1) of 5 %, 0,50 a unit and 2,00 on 4 × 12,00 = 48,00: − 2,40 = 45,60,
  // − 4 × 0,50 = 43,60, − 2,00 = 41,60; 6,40 off; HT 41,60 / 1,2 = 34,6667 -> 34,67.
  test('a bracket of three pairs', () => {
    const bracket = {CBMARQ: 1, AR_REF: 'AR000001', TQ_REFCF: 'a01', TQ_BORNEINF: 0, TQ_BORNESUP: 999999,
                     ...remises('TQ', [5.0, 1], [0.5, 2], [2.0, 0]), TQ_PRIXNET: 0};
    const l = lineOf({qty: 4, rows: {artclients: [artclient({AC_QTEMONT: 1})], tarifqtes: [bracket]}});
    assert.deepEqual(pairsOf(l), [[5, 1], [0.5, 2], [2, 0]]);
    assert.deepEqual(amounts(l), {ttc: 1, unit: 12, qty: 4, ht: 34.67, amount: 41.6, discount: 6.4});
  });
});

// The cashier's discount where the tariff gives no pair: a reader of the record takes a pair only
// when the one before it is not 0, so the discount must stand in the first pair.
describe('the cashier\'s discount on a line without a tariff pair', () => {
  const pairsOf = (l) => [1, 2, 3].map((n) => [l[`DL_REMISE0${n}REM_VALEUR`], l[`DL_REMISE0${n}REM_TYPE`]]);
  // The pairs as the record's reader takes them: each only while the one before it is not 0.
  const asRead = (l) => {
    const out = [];
    for (const [value, type] of pairsOf(l)) { if (!value) break; out.push([value, type]); }
    return out;
  };
  // 12,00, the cashier's 10 %: 12,00 − 1,20 = 10,80; HT 10,80 / 1,2 = 9,00.
  test('it stands in the first pair, and is read back as the cashier\'s', () => {
    const l = lineOf({});
    assert.deepEqual(money.setLineDiscount(l, {type: money.LINE_PERCENT, value: 10}), {ok: true});
    assert.deepEqual(asRead(l), [[10, 1]]);
    assert.deepEqual(pairsOf(l), [[10, 1], [0, 0], [0, 0]]);
    assert.deepEqual(JSON.parse(l.CL_EXTRAS), {REMISE_TARIF_NB: 0});
    assert.deepEqual(money.discountsOf(l), {tariff: [], cashier: {type: 1, value: 10}, share: null});
    assert.deepEqual(amounts(l), {ttc: 1, unit: 12, qty: 1, ht: 9, amount: 10.8, discount: 1.2});
    assert.deepEqual(money.lineDiscounts(l).map((d) => [d.kind, d.cents]), [['line', 120]]);
    // Taken off again: no pair, no extra value.
    money.setLineDiscount(l, null);
    assert.deepEqual([pairsOf(l)[0], l.CL_EXTRAS, l.DL_MONTANTTTC], [[0, 0], '{}', 12]);
  });
  // A line stored the former way (pair 1 empty, the cashier's 10 % in pair 2) still reads as the
  // cashier's, and is written the new way when it changes: 10,80 as above.
  test('a line stored with an empty first pair reads as it was meant', () => {
    const l = lineOf({});
    Object.assign(l, {DL_REMISE02REM_VALEUR: 10, DL_REMISE02REM_TYPE: 1});
    money.computeLine(l);
    assert.deepEqual([money.discountsOf(l).cashier, l.DL_MONTANTTTC], [{type: 1, value: 10}, 10.8]);
    money.setLineDiscount(l, {type: money.LINE_PERCENT, value: 10});
    assert.deepEqual(asRead(l), [[10, 1]]);
  });
});

// Three tax slots on one line, one at each level (kind 2, then 0, then 3): each slot's base is the
// amount before taxes plus the slots under it, as stored, so base + tax climbs to the line's amount.
describe('three tax slots on one line', () => {
  const three = (...s) => ({DL_CODETAXE1: s[0][0], DL_TAXE1: s[0][1], DL_TYPETAUX1: s[0][2], DL_TYPETAXE1: s[0][3],
                            DL_CODETAXE2: s[1][0], DL_TAXE2: s[1][1], DL_TYPETAUX2: s[1][2], DL_TYPETAXE2: s[1][3],
                            DL_CODETAXE3: s[2][0], DL_TAXE3: s[2][1], DL_TYPETAUX3: s[2][2], DL_TYPETAXE3: s[2][3]});
  const cases = [
    // Rates, with taxes: 3 × 2,03 = 6,09. Undone: 6,09 / 1,01 = 6,0297 -> 6,03; / 1,2 = 5,025 ->
    // 5,03; / 1,06 = 4,7453 -> 4,75. So TP6 0,28 on 4,75, C20 1,00 on 5,03, TP1 0,06 on 6,03.
    // Forward they would be 0,29, 1,01, 0,06 = 6,11: not the line's amount.
    {name: 'rates, priced with taxes', line: {DL_QTE: 3, DL_TTC: 1, DL_PUTTC: 2.03,
      ...three(['TP6', 6, 0, 2], ['C20', 20, 0, 0], ['TP1', 1, 0, 3])}, ht: 4.75, ttc: 6.09,
     rows: [['C20', 5.03, 1], ['TP1', 6.03, 0.06], ['TP6', 4.75, 0.28]]},
    // A fixed amount, a rate and an amount per unit, before taxes: 3 × 1,50 = 4,50; ECO 0,30 on
    // 4,50; C20 20 % of 4,80 = 0,96; TPU 3 × 0,05 = 0,15 on 5,76; 5,91.
    {name: 'a fixed amount, a rate, an amount per unit, priced before taxes', line: {DL_QTE: 3, DL_TTC: 0, DL_PRIXUNITAIRE: 1.5,
      ...three(['ECO', 0.3, 1, 2], ['C20', 20, 0, 0], ['TPU', 0.05, 2, 3])}, ht: 4.5, ttc: 5.91,
     rows: [['C20', 4.8, 0.96], ['ECO', 4.5, 0.3], ['TPU', 5.76, 0.15]]},
    // The same kinds with taxes: 3 × 2,00 = 6,00; / 1,01 = 5,9406 -> 5,94; / 1,2 = 4,95; less the
    // fixed 0,30: 4,65. ECO 0,30 on 4,65, C20 0,99 on 4,95, TP1 0,06 on 5,94.
    {name: 'a fixed amount and two rates, priced with taxes', line: {DL_QTE: 3, DL_TTC: 1, DL_PUTTC: 2,
      ...three(['ECO', 0.3, 1, 2], ['C20', 20, 0, 0], ['TP1', 1, 0, 3])}, ht: 4.65, ttc: 6,
     rows: [['C20', 4.95, 0.99], ['ECO', 4.65, 0.3], ['TP1', 5.94, 0.06]]}
  ];
  for (const c of cases) {
    test(c.name, () => {
      const l = money.computeLine({DL_VALORISE: 1, ...c.line});
      assert.deepEqual([l.DL_MONTANTHT, l.DL_MONTANTTTC], [c.ht, c.ttc]);
      const own = money.lineTaxes(l).map((t) => [t.code, t.base / 100, t.cents / 100]).sort();
      assert.deepEqual(own, c.rows);
      // The ticket of this line alone stores the same rows, and the receipt prints them.
      const t = {ENTETE: {}, LIGNES: [l], REGLEMENTS: []};
      const h = money.computeTotals(t);
      assert.deepEqual(JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]), c.rows);
      assert.equal(h.DO_TOTALTTC_P, c.ttc);
    });
  }
});

// "percentage_ht": p % of the ticket before taxes is what the discount takes off before taxes;
// its taxes are the lines' codes' on their shares.
describe('a discount of a percentage of the ticket before taxes', () => {
  const line = (ttc, rate, code) => money.computeLine({DL_QTE: 1, DL_PUTTC: ttc, DL_TAXE1: rate, DL_CODETAXE1: code, DL_VALORISE: 1});
  const discountLine = () => ({PK_ID: 'remise', DL_VALORISE: 1});
  const cases = [
    // 24,13 at 20 %: HT 20,1083 -> 20,11, VAT 4,02. 10 %: 2,011 -> 2,01 before taxes; the VAT on
    // 18,10 is 3,62, 0,40 less: 2,41 with taxes.
    {name: 'one code', lines: () => [line(24.13, 20, 'C20')], line: [-2.41, -2.01], ht: 18.1, ttc: 21.72,
     rows: [['C20', 18.1, 3.62]]},
    // 12,00 at 20 % (HT 10,00) and 10,55 at 5,5 % (HT 10,00, VAT 0,55): 10 % of 20,00 = 2,00
    // before taxes, 1,00 each, each share's tax its rate of it: C20 0,20, C055 0,055 -> 0,06:
    // 2,26 with taxes. The ticket: HT 18,00, 22,55 − 2,26 = 20,29; C20 10,80 -> 9,00 / 1,80,
    // C055 10,55 − 1,06 = 9,49 / 1,055 = 8,9953 -> 9,00 / 0,49.
    {name: 'two codes', lines: () => [line(12, 20, 'C20'), line(10.55, 5.5, 'C055')], line: [-2.26, -2], ht: 18, ttc: 20.29,
     rows: [['C055', 9, 0.49], ['C20', 9, 1.8]], split: [['C055', -1, -0.06], ['C20', -1, -0.2]]}
  ];
  for (const c of cases) {
    test(c.name, () => {
      const t = {ENTETE: {}, LIGNES: c.lines(), REGLEMENTS: []};
      assert.equal(money.setTicketDiscount(t, {type: money.LINE_PERCENT, value: 10, base: 'HT'}, discountLine).ok, true);
      const d = t.LIGNES.at(-1);
      assert.deepEqual([d.DL_MONTANTTTC, d.DL_MONTANTHT], c.line);
      if (c.split) assert.deepEqual(money.ticketDiscountTaxes(d).map((x) => [x.code, x.base / 100, x.cents / 100]), c.split);
      const h = money.computeTotals(t);
      assert.deepEqual([h.DO_TOTALHT, h.DO_TOTALTTC], [c.ht, c.ttc]);
      assert.deepEqual(JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]), c.rows);
    });
  }
});

// A fixed amount is the line's: the unit price before taxes of a line priced with taxes gives its
// amount before taxes. 20,12 with the eco-tax 0,50 and 20 %: (20,12 − 0,50) / 1,2 = 16,35 (a unit
// price of 20,12 / 1,2 = 16,77 would not give it); 2 units, 40,24: 39,74 / 1,2 = 33,1167 -> 33,12,
// 16,56 a unit.
describe('the unit price before taxes beside a fixed amount', () => {
  for (const [qty, ht, unit] of [[1, 16.35, 16.35], [2, 33.12, 16.56]]) {
    test(`${qty} unit(s)`, () => {
      const l = T.newLine(header, context({article: {AR_PRIXVEN: 20.12}, rows: {artcomptas: [artcompta(1, VAT20, ECO)]}}), {qty}, made());
      assert.deepEqual([l.DL_MONTANTHT, l.DL_PRIXUNITAIRE, l.DL_PRIXUNITAIRE_NC], [ht, unit, unit]);
    });
  }
});

// A ticket discount's shares over two rates: each share's tax is its own rate applied to it once
// (before taxes for a percentage of the ticket before taxes, undone from it for a discount with
// taxes), the shares add up to the discount's line, and the ticket is the sum of its tax rows.
describe('a ticket discount\'s shares, each at its own rate', () => {
  const line = (ttc, rate, code) => money.computeLine({DL_QTE: 1, DL_PUTTC: ttc, DL_TAXE1: rate, DL_CODETAXE1: code, DL_VALORISE: 1});
  const cases = [
    // 10,00 at 20 % (HT 8,3333 -> 8,33) and 3,30 at 5,5 % (HT 3,1280 -> 3,13): 10 % of 11,46 =
    // 1,146 -> 1,15 before taxes, shared 833 : 313 -> 83,59 and 31,41, the cent to .59: 0,84 and
    // 0,31. Taxes 20 % of 0,84 = 0,168 -> 0,17; 5,5 % of 0,31 = 0,01705 -> 0,02. The line 1,34,
    // 1,15 before taxes. The ticket 13,30 − 1,34 = 11,96: C20 10,00 − 1,01 = 8,99 / 1,2 = 7,4917 ->
    // 7,49 + 1,50; C055 3,30 − 0,33 = 2,97 / 1,055 = 2,8152 -> 2,82 + 0,15.
    {name: 'a percentage before taxes', lines: () => [line(10, 20, 'C20'), line(3.3, 5.5, 'C055')],
     d: {type: money.LINE_PERCENT, value: 10, base: 'HT'}, split: [['C055', -0.31, -0.02], ['C20', -0.84, -0.17]],
     line: [-1.34, -1.15], rows: [['C055', 2.82, 0.15], ['C20', 7.49, 1.5]], ttc: 11.96},
    // 5,00 on 8,00 at 20 % and 3,20 at 5,5 %: 500 × 800 / 1120 = 357,14, 500 × 320 / 1120 = 142,86,
    // the cent to .86: 3,57 and 1,43. Each undone once: 3,57 / 1,2 = 2,975 -> 2,98 + 0,59; 1,43 /
    // 1,055 = 1,3555 -> 1,36 + 0,07. The line 5,00, 4,34 before taxes. The ticket 6,20: C20 4,43 /
    // 1,2 = 3,6917 -> 3,69 + 0,74; C055 1,77 / 1,055 = 1,6777 -> 1,68 + 0,09.
    {name: 'an amount', lines: () => [line(8, 20, 'C20'), line(3.2, 5.5, 'C055')],
     d: {type: money.LINE_AMOUNT, value: 5}, split: [['C055', -1.36, -0.07], ['C20', -2.98, -0.59]],
     line: [-5, -4.34], rows: [['C055', 1.68, 0.09], ['C20', 3.69, 0.74]], ttc: 6.2}
  ];
  for (const c of cases) {
    test(c.name, () => {
      const t = {ENTETE: {}, LIGNES: c.lines(), REGLEMENTS: []};
      assert.equal(money.setTicketDiscount(t, c.d, () => ({PK_ID: 'remise', DL_VALORISE: 1})).ok, true);
      const d = t.LIGNES.at(-1);
      const split = money.ticketDiscountTaxes(d);
      assert.deepEqual(split.map((x) => [x.code, x.base / 100, x.cents / 100]), c.split);
      assert.deepEqual([d.DL_MONTANTTTC, d.DL_MONTANTHT], c.line);
      assert.equal(split.reduce((a, x) => a + x.base + x.cents, 0), money.toCents(d.DL_MONTANTTTC), 'the shares make the line');
      const h = money.computeTotals(t);
      const rows = JSON.parse(h.DO_TAXE_ITEMS_JSON);
      assert.deepEqual(rows.map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]), c.rows);
      assert.equal(h.DO_TOTALTTC, c.ttc);
      assert.equal(rows.reduce((a, x) => a + money.toCents(x.MONTANT_HT) + money.toCents(x.MONTANT_TAXE), 0), money.toCents(c.ttc));
    });
  }
});

// A price the page cannot count exactly is refused in words, never sold as another: 1e21 would
// read as 1 cent (its decimal text is "1e+21"), and a line's amount is its unit price in
// ten-thousandths times its quantity in thousandths: 900 000 000 000 € is 9e15, times 1 000 for
// one unit 9e18, past 2^53 (9 007 199 254 740 991).
describe('a price past what the page counts exactly', () => {
  const refused = (field, raw) => `Prix de l'article AR000001 trop grand pour être compté exactement (${field} ${raw}) : il n'est pas vendu.`;
  const cases = [
    ['the article\'s price of 1e21', {article: {AR_PRIXVEN: 1e21}}, refused('AR_PRIXVEN', '1e+21')],
    ['the article\'s price of 5e22', {article: {AR_PRIXVEN: 5e22}}, refused('AR_PRIXVEN', '5e+22')],
    ['the category\'s price of 1e21', {rows: {artclients: [artclient({AC_PRIXVEN: 1e21})]}}, refused('AC_PRIXVEN', '1e+21')],
    ['900 000 000 000 € a unit', {article: {AR_PRIXVEN: 900000000000}}, refused('AR_PRIXVEN', '900000000000')]
  ];
  for (const [name, o, error] of cases) test(name, () => assert.throws(() => lineOf(o), {message: error}));
  // 9 000 000 € for one unit is 9e10 × 1e3 = 9e13, within 2^53: sold.
  test('a large price the page still counts is sold', () => {
    const l = lineOf({article: {AR_PRIXVEN: 9000000}});
    assert.deepEqual([l.DL_PUTTC, l.DL_MONTANTTTC], [9000000, 9000000]);
  });
});
