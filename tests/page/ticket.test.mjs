// The ticket in memory: new lines, the line a scan adds to, quantities and their components,
// the lines as they travel, payment records and what a sale has left to return, on the demo shop.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const T = require(path.join(ROOT, 'ui/js/ticket.js'));
const pricing = require(path.join(ROOT, 'ui/js/pricing.js'));
const F = require(path.join(ROOT, 'ui/js/functions.js'));
const money = require(path.join(ROOT, 'ui/js/money.js'));
const demo = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/demo/demo-shop.json'), 'utf8'));
const NOW = '2026-12-15 10:00:00';
const COUNTER = demo.DEVICES[0].C_COMPTOIR_CTNUM;

const article = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref);
const contextFor = (ref) => pricing.select(article(ref), demo.CLIENTS.find((c) => c.CT_NUM === COUNTER), COUNTER, demo);
let n = 0;
const made = () => ({uuid: () => 'id-' + (++n), now: NOW});
const HEADER = {MD_DOGID: 'dog', MD_SITEGID: 'site', MD_SITE: 'Magasin', MD_CAISSE: 'gid', MD_CAISSIERGID: 'me', MD_CAISSIER: 'caisse1',
                MD_CAISSE_SESSION: 'sess', MD_LOCALGID: 'session-local', DO_PIECE: '', DO_PIECE_INTERNAL: 'C1-20261215-000001', DE_NO: 1,
                DE_INTITULE: 'Dépôt', DO_DEVISELIB: 'Euro', ZTICKET_STATUS: T.STATUS.ACTIVE};
const pack = (ref, name) => demo.CONDITIONS.find((c) => c.AR_REF === ref && c.EC_ENUMERE === name);
const size = (ref, s) => demo.ARTENUMREFS.find((e) => e.AR_REF === ref && e.AG_NO1LIB === s);

// A ticket with the lines given as [reference, quantity, opts], each with its context.
function ticketOf(specs) {
  const ticket = {ENTETE: {...HEADER}, LIGNES: [], REGLEMENTS: []};
  const contexts = {};
  for (const [ref, qty, opts = {}] of specs) {
    const p = contextFor(ref);
    const line = T.newLine(ticket.ENTETE, p, {qty, ...opts}, made());
    contexts[line.PK_ID] = p;
    ticket.LIGNES.push(line);
  }
  return {ticket, contexts};
}

describe('a new line', () => {
  test('takes the header\'s place and numbers, new identifiers, its price', () => {
    const {ticket} = ticketOf([['AR000012', 13]]);
    const l = ticket.LIGNES[0];
    assert.deepEqual([l.DO_PIECE_INTERNAL, l.MD_CAISSE_SESSION, l.DE_NO, l.MD_DATE_CREATION, l.AR_REF, l.FA_CODEFAMILLE],
                     [HEADER.DO_PIECE_INTERNAL, 'sess', 1, NOW, 'AR000012', 'MAI003']);
    assert.notEqual(l.PK_ID, l.MD_LOCALGID);
    // AR000012 2.62 "PV TTC", with brackets but no F_ARTCLIENT row giving them a basis: 13 × 2.62 = 34.06.
    assert.deepEqual([l.DL_TTC, l.DL_PUTTC, l.DL_MONTANTTTC, l.DL_VALORISE], [1, 2.62, 34.06, 1]);
  });
  // AR000012's pack of 6 at TC_PRIX 14.46 (a01): 6 units at 14.46 / 6 = 2.41, the line 14.46.
  test('a pack counts its units at the pack\'s price shared, named in the designation', () => {
    const l = ticketOf([['AR000012', 1, {condition: pack('AR000012', 'Pack de 6')}]]).ticket.LIGNES[0];
    assert.deepEqual([l.EU_ENUMERE, l.EU_QTE, l.DL_QTE, l.DL_PUTTC, l.DL_MONTANTTTC], ['Pack de 6', 1, 6, 2.41, 14.46]);
    assert.match(l.DL_DESIGN, / — Pack de 6$/);
  });
  // AR000007's main packaging is its pack of 6: named or not, the line is that pack.
  test('an article added with no packaging named takes its main one', () => {
    const l = ticketOf([['AR000007', 1]]).ticket.LIGNES[0];
    assert.deepEqual([l.EU_ENUMERE, l.EU_QTE, l.DL_QTE], ['Pack de 6', 1, 6]);
  });
  test('a component carries no price and does not count', () => {
    const {ticket, contexts} = ticketOf([['AR000020', 2]]);
    const parent = ticket.LIGNES[0];
    const part = demo.NOMENCLATURES.find((x) => x.AR_REF === 'AR000020');
    const sub = T.componentLine(ticket.ENTETE, contexts[parent.PK_ID], article(part.NO_REFDET), part, parent, made());
    assert.deepEqual([sub.AR_REFCOMPOSE, sub.DL_QTE, sub.perParent, sub.DL_MONTANTTTC, sub.DL_VALORISE], ['AR000020', 6, 3, 0, 0]);
    // The composed line names its own reference there: it is no component of anything.
    assert.deepEqual([parent.AR_REFCOMPOSE, money.isComponent(parent), money.isComponent(sub)], ['AR000020', false, true]);
    assert.equal(ticketOf([['AR000012', 1]]).ticket.LIGNES[0].AR_REFCOMPOSE, '');
  });
  test('a gift card: its value, no tax; none of zero', () => {
    const l = T.giftCardLine(HEADER, 5000, made());
    assert.deepEqual([l.DL_GIFTCARD, l.DL_MONTANTTTC, l.DL_TAXE1, l.DL_GF_CARTE_DESIGNATION], [true, 50, 0, 'Carte cadeau']);
    assert.throws(() => T.giftCardLine(HEADER, 0, made()), /positif/);
  });
});

describe('the line a scan adds to', () => {
  const {ticket, contexts} = ticketOf([['AR000012', 1], ['AR000012', 1, {condition: pack('AR000012', 'Pack de 6')}],
                                       ['AR000027', 1, {variant: size('AR000027', 'XL')}], ['AR000007', 1]]);
  const [unit, six, xl, main] = ticket.LIGNES;
  const cases = [
    ['the same article in its unit', {AR_REF: 'AR000012'}, unit],
    ['the same pack', {AR_REF: 'AR000012', condition: pack('AR000012', 'Pack de 6')}, six],
    ['the unit packaging is the plain line', {AR_REF: 'AR000012', condition: pack('AR000012', 'Unité')}, unit],
    ['another pack: none', {AR_REF: 'AR000012', condition: pack('AR000012', 'Carton de 24')}, null],
    ['no packaging named: the line of the main one', {AR_REF: 'AR000007'}, main],
    ['the same variant', {AR_REF: 'AR000027', variant: size('AR000027', 'XL')}, xl],
    ['another variant: none', {AR_REF: 'AR000027', variant: size('AR000027', 'XS')}, null],
    ['another article: none', {AR_REF: 'AR000002'}, null]
  ];
  for (const [name, found, want] of cases) test(name, () => assert.equal(T.matchingLine(ticket, found, contexts), want));
  test('a line whose context is not read yet: none', () => assert.equal(T.matchingLine(ticket, {AR_REF: 'AR000012'}, {}), null));
});

describe('quantities', () => {
  // AR000023's category-1 row (2.53 with taxes, AC_QTEMONT 1) and its a01 brackets: 12 falls in
  // ]0, 12] (0 %): 30.36; 13 in ]12, 48] (5 %): 13 × 2.53 = 32.89 less 1.6445 -> 1.64 = 31.25,
  // its eco-tax of 0.50 beside the VAT: HT (31.25 − 0.50) / 1.2 = 25.625 -> 25.63.
  test('a new quantity prices the line again (12 -> 13 of AR000023 enters its second bracket)', () => {
    const {ticket, contexts} = ticketOf([['AR000023', 12]]);
    const l = ticket.LIGNES[0];
    assert.deepEqual([l.DL_MONTANTTTC, l.DL_REMISE_MT], [30.36, 0]);
    T.setQuantity(ticket, l, 13, contexts, NOW);
    assert.deepEqual([l.DL_QTE, l.DL_PUTTC, l.DL_REMISE01REM_VALEUR, l.DL_REMISE01REM_TYPE, l.DL_MONTANTTTC, l.DL_MONTANTHT],
                     [13, 2.53, 5, money.LINE_PERCENT, 31.25, 25.63]);
  });
  test('components follow their composed line', () => {
    const {ticket, contexts} = ticketOf([['AR000020', 2]]);
    const parent = ticket.LIGNES[0];
    for (const part of demo.NOMENCLATURES.filter((x) => x.AR_REF === 'AR000020')) {
      ticket.LIGNES.push(T.componentLine(ticket.ENTETE, contexts[parent.PK_ID], article(part.NO_REFDET), part, parent, made()));
    }
    T.setQuantity(ticket, parent, 3, contexts, NOW);
    assert.deepEqual(ticket.LIGNES.map((l) => l.DL_QTE), [3, 9, 6]);
    T.removeLine(ticket, parent);
    assert.deepEqual(ticket.LIGNES, []);
  });
  for (const [name, qty] of [['zero', 0], ['negative', -1]]) {
    test(`a quantity ${name} changes nothing`, () => {
      const {ticket, contexts} = ticketOf([['AR000012', 2]]);
      T.setQuantity(ticket, ticket.LIGNES[0], qty, contexts, NOW);
      assert.equal(ticket.LIGNES[0].DL_QTE, 2);
    });
  }
  test('a resumed line takes its context again; its components get back their quantity per composed article', () => {
    const {ticket} = ticketOf([['AR000020', 2]]);
    ticket.LIGNES.push({AR_REF: 'AR000179', AR_REFCOMPOSE: 'AR000020', DL_QTE: 6});
    const contexts = {};
    assert.deepEqual(T.pricedLines(ticket), [ticket.LIGNES[0]]);
    T.adoptContext(ticket, ticket.LIGNES[0], contextFor('AR000020'), contexts);
    assert.equal(ticket.LIGNES[1].perParent, 3);
    assert.ok(contexts[ticket.LIGNES[0].PK_ID]);
  });
});

describe('the stock a line shows: its depot\'s, less what was sold from it', () => {
  // Rows shaped as the shop's server sends them: one stock element per depot, one sales element
  // per site and depot. The ticket is in depot 1 of site "site" (HEADER).
  const stock = (de, qty) => ({DE_NO: de, DE_INTITULE: 'Magasin ' + de, AS_PRINCIPAL: de === 1 ? 1 : 0, AS_QTESTO: qty,
                               AS_QTETERME: 0, AS_QTECOM: 4, AS_QTERES: 1, AS_QTEPREPA: 0});
  const sales = (site, de, qty) => ({SITE_GID: site, SITE_LIB: 'Site', DE_NO: de, DE_INTITULE: 'Magasin ' + de,
                                     QTE_VENTE_VTQ: qty, QTE_VENTE_VTQ_ENCOURS: 1});
  const TWO_DEPOTS = [stock(2, 150), stock(1, 40)];
  const art = (more) => ({AR_REF: 'X', AR_SUIVISTOCKLIB: 'CMUP', ARTSTOCK_TOT: 190, ARTSTOCK_ITEMS_JSON: TWO_DEPOTS,
                          ARTVTEVTQ_ITEMS_JSON: [], ...more});
  const cases = [
    // [case, article, sold in the session on other tickets, stock shown]
    ['the list as an array: depot 1\'s 40, not the total 190', art(), 0, 40],
    ['the list as a string holding its text', art({ARTSTOCK_ITEMS_JSON: JSON.stringify(TWO_DEPOTS)}), 0, 40],
    ['sold in the session: 40 - 3', art(), 3, 37],
    ['sold in the session in thousandths: 40 - 2.5 - 0.1', art(), 2.6, 37.4],
    ['more sold than in stock: below zero', art(), 45, -5],
    // 40, less the 7 sold from depot 1 by the site's cash desks (the other site's and depot's
    // sales are not this depot's), less the session's 3: 30.
    ['the site\'s sales from the depot', art({ARTVTEVTQ_ITEMS_JSON: [sales('other', 1, 11), sales('site', 2, 5), sales('site', 1, 7)]}), 3, 30],
    ['the site\'s sales as a string', art({ARTVTEVTQ_ITEMS_JSON: JSON.stringify([sales('site', 1, 7)])}), 0, 33],
    ['the depot listed by a number in text', art({ARTSTOCK_ITEMS_JSON: [{...stock(1, 40), DE_NO: '1'}]}), 0, 40],
    ['another depot only: no figure', art({ARTSTOCK_ITEMS_JSON: [stock(2, 150)]}), 0, null],
    ['no stock items: no figure', art({ARTSTOCK_ITEMS_JSON: null}), 0, null],
    ['stock items absent: no figure', art({ARTSTOCK_ITEMS_JSON: undefined}), 0, null],
    ['an empty list: no figure', art({ARTSTOCK_ITEMS_JSON: []}), 0, null],
    ['an empty text: no figure', art({ARTSTOCK_ITEMS_JSON: ''}), 0, null],
    ['a text that is no list: no figure', art({ARTSTOCK_ITEMS_JSON: '[{"DE_NO":1,'}), 0, null],
    ['the depot\'s entry without a quantity: no figure', art({ARTSTOCK_ITEMS_JSON: [{DE_NO: 1, AS_QTESTO: null}]}), 0, null],
    ['an article kept out of stock ("AUCUN"): no figure', art({AR_SUIVISTOCKLIB: 'AUCUN'}), 0, null],
    ['kept out of stock, written "Aucun"', art({AR_SUIVISTOCKLIB: 'Aucun'}), 0, null]
  ];
  for (const [name, article, sold, want] of cases) {
    test(name, () => assert.equal(money.stockLeft(article, HEADER, sold), want));
  }
  test('a ticket of another depot shows that depot\'s stock', () => {
    assert.equal(money.stockLeft(art(), {...HEADER, DE_NO: 2}, 1), 149);
  });
});

describe('lines and payments as they travel', () => {
  test('the page\'s notes stay in the page, and come back on the saved answer', () => {
    const l = {PK_ID: 'a', AR_REF: 'X', stockLeft: 4, perParent: 2};
    assert.deepEqual(T.wireLine(l), {PK_ID: 'a', AR_REF: 'X'});
    const saved = {LIGNES: [{PK_ID: 'a', AR_REF: 'X'}]};
    T.keepNotes({LIGNES: [l]}, saved);
    assert.deepEqual(saved.LIGNES[0], l);
  });
  const [cash, card] = demo.MREGLEMENTS;
  const cases = [
    ['cash with change', cash, {amount: 1000, received: 2000, change: 1000}, {RG_MONTANT: 10, RG_ESP_RECU: 20, RG_ESP_RENDU: 10, N_REGLEMENT_MODE: '1', RG_PROV: 0}],
    ['a card, no cash received or given back', card, {amount: 1000, received: null, change: null}, {RG_MONTANT: 10, RG_ESP_RECU: 0, RG_ESP_RENDU: 0, N_REGLEMENT_MODE: '2', RG_PROV: 0}],
    // 9.28 settled by 9.30 in cash (rounded to 0.05), 10.00 handed: the rounding kept beside the amount.
    ['cash rounded', cash, {amount: 928, cash: 930, gap: 2, received: 1000, change: 70},
     {RG_MONTANT: 9.28, RG_ECART: 1, RG_MONTANTECART: 0.02, RG_MONTANTECART_F: 9.3, RG_MONTANT_F: 9.3, RG_ESP_RENDU: 0.7}],
    ['cash not rounded', cash, {amount: 928, cash: 928, gap: 0, received: 928, change: 0},
     {RG_MONTANT: 9.28, RG_ECART: 0, RG_MONTANTECART: 0, RG_MONTANT_F: 9.28}]
  ];
  for (const [name, mode, split, want] of cases) {
    test('a payment record: ' + name, () => {
      const ticket = {ENTETE: HEADER, LIGNES: [], REGLEMENTS: [{}]};
      const p = T.paymentRecord(ticket, mode, split, made());
      for (const [k, v] of Object.entries(want)) assert.equal(p[k], v, k);
      assert.deepEqual([p.N_REGLEMENT, p.DO_PIECE_INTERNAL, p.RG_DATE], [mode.CBINDICE, HEADER.DO_PIECE_INTERNAL, NOW]);
      // Its identifiers are its header's; its marker comes with the ticket's totals.
      assert.deepEqual([p.MD_DOGID, p.MD_LOCALGID, p.MD_CBMARQ], [HEADER.MD_DOGID, HEADER.MD_LOCALGID, 0]);
    });
  }
});

describe('the functions of the demo shop on a ticket', () => {
  const S = F.settingsOf(demo.FN_PARAMS);
  // The demo's cash mode is CBINDICE 1; the stamp follows what is paid in cash.
  const isCash = (p) => p.N_REGLEMENT === '1';
  const paid = (ticket, mode, euros) => ticket.REGLEMENTS.push({N_REGLEMENT: mode, RG_MONTANT: euros});
  // 11 × AR000002 = 152.90: paid in cash it takes the stamp of the 150,00-999,99 band (0,20 €),
  // as a line of the stamp's article; a ticket discount of 2 % (3.058 -> 3.06) leaves 149.84, below it.
  test('the stamp comes with the cash part and goes with the discounted amount', () => {
    const {ticket} = ticketOf([['AR000002', 11]]);
    assert.equal(T.applyStamp(ticket, S, made(), isCash, null).DL_MONTANTTTC, 0.2);
    assert.deepEqual(ticket.LIGNES.filter(money.isStamp).map((l) => [l.AR_REF, l.DL_DESIGN]), [['TIMBRE', 'Timbre fiscal']]);
    money.setTicketDiscount(ticket, {type: money.LINE_PERCENT, value: 2}, () => ({PK_ID: 'remise', DL_VALORISE: 1}));
    assert.equal(T.applyStamp(ticket, S, made(), isCash, null), null);
    assert.deepEqual([ticket.LIGNES.map((l) => l.DL_MONTANTTTC), T.computeTotals(ticket).DO_TOTALTTC], [[152.9, -3.06], 149.84]);
  });
  test('paid by card: no stamp; card and cash: the stamp of the cash part', () => {
    const {ticket} = ticketOf([['AR000002', 11]]);
    paid(ticket, '2', 152.9);
    assert.equal(T.applyStamp(ticket, S, made(), isCash), null);
    ticket.REGLEMENTS = [];
    paid(ticket, '2', 2.9);
    paid(ticket, '1', 150);
    assert.equal(T.applyStamp(ticket, S, made(), isCash).DL_MONTANTTTC, 0.2, '150,00 € in cash');
    ticket.REGLEMENTS = [];
    paid(ticket, '2', 2.91);
    paid(ticket, '1', 149.99);
    assert.equal(T.applyStamp(ticket, S, made(), isCash), null, '149,99 € in cash');
  });
  test('the stamp line is neither priced again, changed by hand, nor returned', () => {
    const {ticket} = ticketOf([['AR000002', 11]]);
    const stamp = T.applyStamp(ticket, S, made(), isCash, null);
    assert.deepEqual(T.pricedLines(ticket), [ticket.LIGNES[0]]);
    assert.equal(T.fixedLine(stamp), true);
    T.setQuantity(ticket, stamp, 2, {}, NOW, S);
    assert.equal(stamp.DL_QTE, 1);
    ticket.ENTETE = {...ticket.ENTETE, ZTICKET_STATUS: T.STATUS.CLOSED};
    assert.deepEqual(T.returnableLines(ticket, {}).map((x) => [x.line.AR_REF, x.left, x.refusal]),
                     [['AR000002', 11000, null], ['TIMBRE', 0, 'Le timbre reste avec la vente.']]);
  });
  test('a negative quantity: refused where the cash desk takes none, taken for an article in its scope', () => {
    const {ticket, contexts} = ticketOf([['AR000012', 2]]);
    assert.throws(() => T.setQuantity(ticket, ticket.LIGNES[0], -1, contexts, NOW, S),
                  {message: 'Les quantités négatives ne sont pas autorisées sur cette caisse.'});
    const scope = (p) => F.settingsOf({...demo.FN_PARAMS, FN_QTENEG_ENABLED: true,
                                       FN_QTENEG_PARAMS: {MODE: 'list', AR_ITEMS: [], FA_ITEMS: [], EXCLUDE_AR_ITEMS: [], EXCLUDE_FA_ITEMS: [], ...p}});
    assert.throws(() => T.setQuantity(ticket, ticket.LIGNES[0], -1, contexts, NOW, scope({})),
                  {message: 'Cet article ne peut pas être vendu en quantité négative.'});
    T.setQuantity(ticket, ticket.LIGNES[0], -1, contexts, NOW, scope({AR_ITEMS: ['AR000012']}));
    assert.deepEqual([ticket.LIGNES[0].DL_QTE, ticket.LIGNES[0].DL_MONTANTTTC], [-1, -2.62]);
  });
});

// 3 × AR000002 (41,70, C20) and 2 × AR000003 (3,78, C055), 45,48; "Geste commercial 5 €": 500 ×
// 4170 / 4548 = 458,44 and 500 × 378 / 4548 = 41,56, the cent to .56: 4,58 and 0,42, so the
// articles come to 37,12 (C20 30,93 + 6,19) and 3,36 (C055 3,18 + 0,18) net of it. Without it C20
// 34,75 + 6,95 and C055 3,58 + 0,20: the line takes 3,82 + 0,76 and 0,40 + 0,02.
describe('the ticket discount as a line of its own article, returned with the articles', () => {
  const cash = {fnparams: demo.FN_PARAMS};
  const sold = () => {
    const {ticket, contexts} = ticketOf([['AR000002', 3], ['AR000003', 2]]);
    T.setTicketDiscount(ticket, '2', null, cash, made());
    T.computeTotals(ticket);
    return {ticket, contexts};
  };
  test('the line: its article, its label, negative, one unit; the tax summary by code net of it', () => {
    const {ticket} = sold();
    const l = ticket.LIGNES.at(-1);
    assert.deepEqual([l.AR_REF, l.DL_DESIGN, l.DL_REMISEG, l.DL_QTE, l.DL_MONTANTTTC, l.DL_MONTANTHT, l.DO_PIECE_INTERNAL],
                     ['REMISE', 'Geste commercial 5 €', 1, 1, -5, -4.22, HEADER.DO_PIECE_INTERNAL]);
    const h = ticket.ENTETE;
    assert.deepEqual([h.DO_TOTALTTC, h.DO_TOTALHT, h.DO_REMISE_MT, h.DO_TOT_QTE], [40.48, 34.11, 5, 5]);
    assert.deepEqual(JSON.parse(h.DO_TAXE_ITEMS_JSON).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]),
                     [['C055', 3.18, 0.18], ['C20', 30.93, 6.19]]);
    assert.deepEqual(money.ticketDiscountTaxes(l).map((x) => [x.code, x.base, x.cents]), [['C055', -40, -2], ['C20', -382, -76]]);
  });
  test('a predefined discount of its own article; the line neither priced again nor changed by hand', () => {
    const {ticket, contexts} = ticketOf([['AR000002', 3]]);
    // 10 % of 34,75 before taxes: 3,475 -> 3,48; its VAT 20 % of 34,75 (6,95) less 20 % of 31,27
    // (6,254 -> 6,25): 0,70; 4,18 with taxes.
    assert.equal(T.setTicketDiscount(ticket, '1', null, cash, made()), 418);
    const l = ticket.LIGNES.at(-1);
    assert.deepEqual([l.AR_REF, l.DL_DESIGN, l.DL_MONTANTTTC], ['REMISEPERS', 'Personnel 10 % HT', -4.18]);
    assert.equal(T.fixedLine(l), true);
    assert.deepEqual(T.pricedLines(ticket), [ticket.LIGNES[0]]);
    T.setQuantity(ticket, l, 2, contexts, NOW, F.settingsOf(demo.FN_PARAMS));
    assert.equal(l.DL_QTE, 1);
    // The articles changed: the line follows, where it stands: 10 % of 69,50 + 1,79 before taxes
    // = 7,129 -> 7,13, shared 6950 : 179 -> 6,95 and 0,18; C20 on 62,55 12,51 (1,39 off), C055 on
    // 1,61 0,09 (0,01 off): 7,13 + 1,40 = 8,53 with taxes.
    T.setQuantity(ticket, ticket.LIGNES[0], 6, contexts, NOW, F.settingsOf(demo.FN_PARAMS));
    ticket.LIGNES.push(T.newLine(ticket.ENTETE, contextFor('AR000003'), {qty: 1}, made()));
    T.computeTotals(ticket);
    assert.deepEqual(ticket.LIGNES.map((x) => [x.AR_REF, x.DL_MONTANTTTC]), [['AR000002', 83.4], ['REMISEPERS', -8.53], ['AR000003', 1.89]]);
    T.setTicketDiscount(ticket, null, null, cash, made());
    assert.deepEqual(ticket.LIGNES.map((x) => x.AR_REF), ['AR000002', 'AR000003']);
  });
  test('the closing totals: the taxes by code net of the discount, no article counted for it', () => {
    const {ticket} = sold();
    const z = money.closingTotals([{...ticket, ENTETE: {...ticket.ENTETE, ZTICKET_STATUS: T.STATUS.CLOSED}}], {}, 0);
    assert.deepEqual([z.totalTTC, z.totalHT, z.articles], [40.48, 34.11, 5]);
    assert.deepEqual(z.byTax.map((x) => [x.code, x.ht, x.tax]), [['C055', 3.18, 0.18], ['C20', 30.93, 6.19]]);
  });
  test('returned: each article net of its share, the vouchers the exact negative of what was paid', () => {
    const {ticket} = sold();
    ticket.ENTETE = {...ticket.ENTETE, ZTICKET_STATUS: T.STATUS.CLOSED};
    const rows = T.returnableLines(ticket, {});
    assert.deepEqual(rows.map((x) => [x.line.AR_REF, x.line.DL_MONTANTTTC, x.line.DL_MONTANTHT, x.left, x.refusal]),
                     [['AR000002', 37.12, 30.93, 3000, null], ['AR000003', 3.36, 3.18, 2000, null],
                      ['REMISE', -5, -4.22, 0, 'La remise du ticket suit les articles rendus.']]);
    // One juice, then the two others, then the chocolate: 12,37 + 24,75 + 3,36 = 40,48, what was paid.
    const first = money.returnLines(rows[0].line, [], [], 1000)[0].amounts;
    const rest = money.returnLines(rows[0].line, [], [first], 2000)[0].amounts;
    const choc = money.returnLines(rows[1].line, [], [], 2000)[0].amounts;
    assert.deepEqual([first, rest, choc].map((a) => [a.DL_MONTANTTTC, a.DL_MONTANTHT]), [[-12.37, -10.31], [-24.75, -20.62], [-3.36, -3.18]]);
    // Each voucher line says its part of the share: 4,58 as 1,53 and 3,05; the chocolate's 0,42.
    // (neither a tariff's pair nor the cashier's: the share stands in the first pair).
    assert.deepEqual([first, rest, choc].map((a) => a.DL_REMISE01REM_VALEUR), [1.53, 3.05, 0.42]);
    assert.deepEqual(money.extrasOf(rows[0].line), {REMISE_TARIF_NB: 0, REMISE_LIGNE_NB: 0});
    assert.equal([first, rest, choc].reduce((a, x) => a + money.toCents(x.DL_MONTANTTTC), 0), -money.toCents(ticket.ENTETE.DO_TOTALTTC));
  });
});

// The cut of a ticket discount (COUPURE_MIN) told where it changes what was typed or chosen, on
// the 45,48 € of 3 × AR000002 and 2 × AR000003: 0,37 € typed is 0,30 € cut down to 0,10, 0,40 €
// to the nearest; 1 % (0,4548 -> 0,45) is 0,40 down and 0,50 to the nearest (half away from zero);
// the demo's cut of 0,01 changes neither.
describe('what the cut of the ticket discount changes', () => {
  const cut = (COUPURE_MIN, FORCE_ROUNDOWN_COUPURE_MIN) => ({
    fnparams: {...demo.FN_PARAMS, FN_REMISEG_PARAMS: {...demo.FN_PARAMS.FN_REMISEG_PARAMS, COUPURE_MIN, FORCE_ROUNDOWN_COUPURE_MIN}}
  });
  const typed = (text, kind) => money.parseDiscount(text, kind).discount;
  const CASES = [
    [cut(0.1, true), typed('0,37', money.LINE_AMOUNT), {asked: 37, taken: 30, step: 10, down: true, base: 'TTC'}],
    [cut(0.1, false), typed('0,37', money.LINE_AMOUNT), {asked: 37, taken: 40, step: 10, down: false, base: 'TTC'}],
    [cut(0.1, true), typed('1', money.LINE_PERCENT), {asked: 45, taken: 40, step: 10, down: true, base: 'TTC'}],
    [cut(0.1, false), typed('1', money.LINE_PERCENT), {asked: 45, taken: 50, step: 10, down: false, base: 'TTC'}],
    [cut(0.1, true), typed('0,30', money.LINE_AMOUNT), null],
    [{fnparams: demo.FN_PARAMS}, typed('0,37', money.LINE_AMOUNT), null]
  ];
  for (const [cash, d, want] of CASES) {
    test(`${d.type === money.LINE_PERCENT ? d.value + ' %' : d.value + ' €'} under ${JSON.stringify(cash.fnparams.FN_REMISEG_PARAMS.COUPURE_MIN)}: ${JSON.stringify(want)}`, () => {
      const {ticket} = ticketOf([['AR000002', 3], ['AR000003', 2]]);
      assert.deepEqual(T.ticketDiscountCut(ticket, 'libre', d, cash), want);
      // What the discount then takes is the cut amount.
      assert.equal(T.setTicketDiscount(ticket, 'libre', d, cash, made()), want ? want.taken : money.toCents(d.type === money.LINE_PERCENT ? 0.45 : d.value));
    });
  }
  // "Personnel 10 % HT" is cut on the amount before taxes, and told so: 34,75 (41,70 / 1,2) + 3,58
  // (3,78 / 1,055 = 3,5829) = 38,33 before taxes, 10 % 3,833 -> 3,83, cut to 3,80. Its taxes then:
  // 380 shared 3475 : 358 -> 344,51 and 35,49, the cent to .51: 3,45 at 20 % (0,69) and 0,35 at
  // 5,5 % (0,01925 -> 0,02): 4,51 with taxes.
  test('a percentage before taxes is cut, and told, on its amount before taxes', () => {
    const {ticket} = ticketOf([['AR000002', 3], ['AR000003', 2]]);
    const got = T.ticketDiscountCut(ticket, '1', null, cut(0.1, false));
    assert.deepEqual(got, {asked: 383, taken: 380, step: 10, down: false, base: 'HT'});
    assert.equal(money.ticketDiscountCutText(got), 'Remise de 3,83 € HT ramenée à 3,80 € HT par les réglages de la remise : ' +
                 'COUPURE_MIN 0,10 €, arrondi au plus proche.');
    assert.equal(T.setTicketDiscount(ticket, '1', null, cut(0.1, false), made()), 451);
  });
  test('a cut with taxes is told on its amounts with taxes', () => {
    assert.equal(money.ticketDiscountCutText({asked: 37, taken: 30, step: 10, down: true, base: 'TTC'}),
                 'Remise de 0,37 € ramenée à 0,30 € par les réglages de la remise : COUPURE_MIN 0,10 €, arrondi inférieur (FORCE_ROUNDOWN_COUPURE_MIN).');
  });
});

describe('what a sale has left to return', () => {
  const sale = {ENTETE: {DO_PIECE_INTERNAL: 'S1'}, LIGNES: [{PK_ID: 'l1', DL_QTE: 3}, {PK_ID: 'l2', DL_QTE: 1, AR_REFCOMPOSE: 'P'}]};
  const voucher = (status, from, qty, of = 'S1') => ({
    ENTETE: {DO_TYPE_OP: 'RETOUR', ZTICKET_STATUS: status, DO_MOREPARAMS_JSON: JSON.stringify({RETOUR_DE: of})},
    LIGNES: [{DL_QTE: -qty, CL_EXTRAS: JSON.stringify({RETOUR_LIGNE: from})}]});
  const cases = [
    ['nothing returned yet', [], 3000],
    ['one returned', [voucher(T.STATUS.CLOSED, 'l1', 1)], 2000],
    ['a cancelled voucher returned nothing', [voucher(T.STATUS.CANCELLED, 'l1', 1)], 3000],
    ['another sale\'s voucher', [voucher(T.STATUS.CLOSED, 'l1', 1, 'S2')], 3000],
    ['a sale is no voucher', [{ENTETE: {DO_TYPE_OP: 'VENTE', ZTICKET_STATUS: 2}, LIGNES: [{DL_QTE: 1, CL_EXTRAS: '{"RETOUR_LIGNE":"l1"}'}]}], 3000],
    ['all of it', [voucher(T.STATUS.CLOSED, 'l1', 1), voucher(T.STATUS.CLOSED, 'l1', 2)], 0]
  ];
  for (const [name, tickets, left] of cases) {
    test(name, () => {
      const rows = T.returnableLines(sale, T.returnedLines(sale, tickets));
      assert.deepEqual(rows.map((r) => [r.line.PK_ID, r.left]), [['l1', left]]);
    });
  }
  test('a gift card sold next to it: nothing to return, and why', () => {
    const withCard = {...sale, LIGNES: [...sale.LIGNES, {PK_ID: 'g1', AR_REF: '', AR_REFCOMPOSE: '', DL_GIFTCARD: true, DL_QTE: 1}]};
    const rows = T.returnableLines(withCard, {});
    assert.deepEqual(rows.map((r) => [r.line.PK_ID, r.left, r.refusal]),
                     [['l1', 3000, null], ['g1', 0, 'Une carte cadeau vendue ne se rembourse pas.']]);
  });
});

// A store whose answer was lost or refused is taken as done only when the ticket read back is the
// whole ticket sent: a line or payment missing, added or changed, or another header, is not.
describe('a ticket read back against the one sent', () => {
  const {ticket} = ticketOf([['AR000001', 1], ['AR000002', 2]]);
  const sent = JSON.parse(JSON.stringify({ENTETE: ticket.ENTETE, LIGNES: ticket.LIGNES.map(T.wireLine),
                                          REGLEMENTS: [{PK_ID: 'p1', RG_MONTANT: 21.38, N_DEVISE_ENABLE: false, RG_REFERENCE: null}]}));
  // As the back end answers it: keys, null for what was not set, flags as stored.
  const asStored = () => {
    const t = JSON.parse(JSON.stringify(sent));
    t.ENTETE.ID = 4;
    t.LIGNES.forEach((l, i) => { l.ID = 10 + i; });
    t.REGLEMENTS.forEach((r) => { r.ID = 3; delete r.RG_REFERENCE; r.N_DEVISE_ENABLE = 0; r.RG_ESP_RECU = null; });
    t.LIGNES.reverse();
    return t;
  };
  const cases = [
    ['stored as sent, in another order, with its keys and nulls', (t) => t, true],
    ['a line missing', (t) => { t.LIGNES.pop(); }, false],
    ['a line more', (t) => { t.LIGNES.push({...t.LIGNES[0], PK_ID: 'other'}); }, false],
    ['a line of another quantity', (t) => { t.LIGNES[0].DL_QTE += 1; }, false],
    ['a payment of another amount', (t) => { t.REGLEMENTS[0].RG_MONTANT = 21.37; }, false],
    ['no payment', (t) => { t.REGLEMENTS = []; }, false],
    ['the header of another status', (t) => { t.ENTETE.ZTICKET_STATUS = T.STATUS.CLOSED; }, false],
    ['nothing stored', () => null, false]
  ];
  for (const [name, change, same] of cases) {
    test(name, () => {
      const stored = asStored();
      const changed = change(stored);
      assert.equal(T.storedAsSent(sent, changed === undefined ? stored : changed), same);
    });
  }
});

describe('a ticket that is left to close, not to pay', () => {
  // AR000001 + 2 × AR000002 = 7.48 + 2 × 13.90 = 35.28.
  const withPayments = (status, amounts) => {
    const {ticket} = ticketOf([['AR000001', 1], ['AR000002', 2]]);
    ticket.ENTETE.ZTICKET_STATUS = status;
    amounts.forEach((a, i) => ticket.REGLEMENTS.push({PK_ID: 'p' + i, N_REGLEMENT: '2', RG_MONTANT: a}));
    return ticket;
  };
  const cases = [
    ['in progress, paid in full', withPayments(T.STATUS.ACTIVE, [35.28]), true],
    ['in progress, paid in full in two payments', withPayments(T.STATUS.ACTIVE, [30, 5.28]), true],
    ['on hold, paid in full', withPayments(T.STATUS.PAUSED, [35.28]), true],
    ['in progress, paid in part', withPayments(T.STATUS.ACTIVE, [35.27]), false],
    ['in progress, nothing paid', withPayments(T.STATUS.ACTIVE, []), false],
    ['closed', withPayments(T.STATUS.CLOSED, [35.28]), false],
    ['cancelled', withPayments(T.STATUS.CANCELLED, [35.28]), false],
    ['empty', {ENTETE: {...HEADER}, LIGNES: [], REGLEMENTS: []}, false]
  ];
  for (const [name, ticket, want] of cases) {
    test(name, () => {
      const before = JSON.stringify(ticket);
      assert.equal(T.awaitsClosing(ticket), want);
      assert.equal(JSON.stringify(ticket), before, 'the ticket itself is left as it was');
    });
  }
});
