// The cash desk's functions as the demo shop's FN_PARAMS row sets them (ui/demo/demo-shop.json,
// under the keys and in the shape the shop's server writes them): what each computes, accepts or
// refuses, and what a row that cannot be read does. Each case says how its figures come out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {execFileSync} from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';

const require = createRequire(import.meta.url);
const money = require('../../ui/js/money.js');
const fns = require('../../ui/js/functions.js');
const drawer = require('../../ui/js/drawer.js');
const demo = JSON.parse(fs.readFileSync(new URL('../../ui/demo/demo-shop.json', import.meta.url), 'utf8'));

const ROW = demo.FN_PARAMS;
const S = fns.settingsOf(ROW);
// The demo row with some of its flags or parameters changed, the parameters as the local API
// answers them (JSON text).
function changed(over) {
  const row = Object.assign({}, ROW, over);
  for (const k of Object.keys(row)) if (k.endsWith('_PARAMS') && typeof row[k] === 'object') row[k] = JSON.stringify(row[k]);
  return fns.settingsOf(row);
}
const modes = Object.fromEntries(demo.MREGLEMENTS.map((m) => [m.R_MORE_PARAMS.CODE, m]));
const article = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref);

// A line of `qty` of an article at its public price, with its taxes, as the demo prices it for the
// counter customer (no category row, tier or tariff for the articles used here).
function saleLine(ref, qty) {
  const taxes = money.taxesOf({customer: {N_CATCOMPTA: 1}, artcomptas: demo.ARTCOMPTAS.filter((r) => r.AR_REF === ref)});
  return money.computeLine(Object.assign({AR_REF: ref, DL_PUTTC: article(ref).AR_PRIXVEN, DL_QTE: qty, DL_VALORISE: 1,
                                          DL_REMISE01REM_VALEUR: 0, DL_REMISE02REM_VALEUR: 0, DL_REMISE03REM_VALEUR: 0}, taxes));
}
const ticketOf = (...lines) => ({ENTETE: {}, LIGNES: lines, REGLEMENTS: []});


describe('reading the row', () => {
  test('every function but the scale and negative quantities is on, every setting read', () => {
    assert.deepEqual(fns.NAMES.filter((n) => !fns.offered(S, n)), ['BALANCES', 'QTENEG']);
    assert.deepEqual(S.unreadable, []);
    assert.equal(fns.unreadableText(S), null);
  });
  test('no row (no sync-down yet) offers none', () => {
    assert.deepEqual(fns.NAMES.filter((n) => fns.offered(fns.settingsOf(null), n)), []);
  });
  test('the settings as the local API answers them (JSON text) read as the objects do', () => {
    assert.deepEqual(changed({}).TIMBRE, S.TIMBRE);
  });
  const P = ROW;
  // One change each: the function is off, the others stay on, and the setting is named.
  const cases = [
    ['a key missing', {FN_TIMBRE_PARAMS: {...P.FN_TIMBRE_PARAMS, AR_REF: undefined}}, 'TIMBRE', 'FN_TIMBRE_PARAMS.AR_REF'],
    ['a number as text', {FN_RETOURS_PARAMS: {...P.FN_RETOURS_PARAMS, DELAI_MAX_RETOUR: '30'}}, 'RETOURS', 'FN_RETOURS_PARAMS.DELAI_MAX_RETOUR'],
    ['a fraction of a day', {FN_RETOURS_PARAMS: {...P.FN_RETOURS_PARAMS, DELAI_MAX_BON_ACHAT: 1.5}}, 'RETOURS', 'FN_RETOURS_PARAMS.DELAI_MAX_BON_ACHAT'],
    ['a mode not known', {FN_REMISEG_PARAMS: {...P.FN_REMISEG_PARAMS, PREDEFINED_REM_ITEMS: [{...P.FN_REMISEG_PARAMS.PREDEFINED_REM_ITEMS[0], MODE_CALCUL: 'ht'}]}},
     'REMISEG', 'FN_REMISEG_PARAMS.PREDEFINED_REM_ITEMS[0].MODE_CALCUL'],
    ['a band without its upper bound', {FN_TIMBRE_PARAMS: {...P.FN_TIMBRE_PARAMS, TR_ITEMS: [{ESP_MT_BORNE_INF: 0, MODE_CALCUL: 'none', TIMBRE_VAL_P: 0, TIMBRE_VAL_M: 0}]}},
     'TIMBRE', 'FN_TIMBRE_PARAMS.TR_ITEMS[0].ESP_MT_BORNE_SUP'],
    ['a list that is no list', {FN_FOND_CAISSE_PARAMS: {CP_ITEMS: {CP_LIB: 'Billet', CP_VAL: 10}}}, 'FOND_CAISSE', 'FN_FOND_CAISSE_PARAMS.CP_ITEMS'],
    ['a flag as a number', {FN_CASHOPTS_PARAMS: {...P.FN_CASHOPTS_PARAMS, OPT_ARRONDIAUTO_ENABLED: 1}}, 'CASHOPTS', 'FN_CASHOPTS_PARAMS.OPT_ARRONDIAUTO_ENABLED'],
    ['a negative amount', {FN_MVTS_CAISSE_PARAMS: {...P.FN_MVTS_CAISSE_PARAMS, MAX_MT_SORTIE: -1}}, 'MVTS_CAISSE', 'FN_MVTS_CAISSE_PARAMS.MAX_MT_SORTIE'],
    ['a text that is not JSON', {FN_CARTECADEAUX_PARAMS: '{"AR_REF_ITEMS": ['}, 'CARTECADEAUX', 'FN_CARTECADEAUX_PARAMS'],
    ['the four letters null', {FN_MODIFPRIX_PARAMS: 'null'}, 'MODIFPRIX', 'FN_MODIFPRIX_PARAMS'],
    ['a JSON string', {FN_MODIFPRIX_PARAMS: '"all"'}, 'MODIFPRIX', 'FN_MODIFPRIX_PARAMS']
  ];
  for (const [name, over, fn, where] of cases) {
    test(`${name}: ${fn} off, ${where} named, the rest on`, () => {
      const s = changed(over);
      assert.equal(fns.offered(s, fn), false);
      assert.deepEqual(s.unreadable, [where]);
      assert.equal(fns.unreadableText(s), 'Réglages illisibles, fonction désactivée : ' + where + '.');
      assert.deepEqual(fns.NAMES.filter((n) => !fns.offered(s, n)).sort(), ['BALANCES', 'QTENEG', fn].sort());
    });
  }
  for (const [v, want] of [[true, true], [1, true], [2, true], [-1, true], ['1', true], ['+1', true], ['001', true],
                           [false, false], [0, false], ['0', false], ['-0', false], [null, false], ['oui', false], [1.5, false]]) {
    test(`a switch of ${JSON.stringify(v)} is ${want ? 'on' : 'off'}`, () => assert.equal(fns.offered(changed({FN_RETOURS_ENABLED: v}), 'RETOURS'), want));
  }
  test('settings of a function that is off are not read', () => {
    const s = changed({FN_BALANCES_PARAMS: 'not json', FN_QTENEG_PARAMS: {}});
    assert.deepEqual(s.unreadable, []);
  });
  test('the settings are read once per row', () => {
    const cash = {fnparams: ROW};
    assert.equal(fns.forCash(cash), fns.forCash({fnparams: ROW}));
  });
});

// The row the shared data generator writes, as the shop's server does (its flags as texts with
// --lenient), read as the local API answers it: every function as its flag says, nothing unreadable.
const GENERATOR = new URL('../../../shared/tools/gen_data.py', import.meta.url).pathname;
describe('the shared generator\'s row', {skip: fs.existsSync(GENERATOR) ? false : 'no ' + GENERATOR}, () => {
  for (const [seed, lenient] of [[1, '0'], [2, '1']]) {
    test(`seed ${seed}${lenient === '1' ? ', flags and numbers as texts' : ''}`, () => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-fn-'));
      try {
        const out = path.join(dir, 'syncdown.json');
        execFileSync('python3', [GENERATOR, 'syncdown', '--scale', 'S', '--seed', String(seed), '--lenient', lenient, '--out', out], {stdio: 'ignore'});
        const row = JSON.parse(fs.readFileSync(out, 'utf8')).FN_PARAMS;
        const asAnswered = Object.fromEntries(Object.entries(row).map(([k, v]) => [k, k.endsWith('_PARAMS') ? JSON.stringify(v) : v]));
        const s = fns.settingsOf(asAnswered);
        assert.deepEqual(s.unreadable, []);
        assert.deepEqual(fns.NAMES.filter((n) => fns.offered(s, n)), fns.NAMES.filter((n) => Number(row['FN_' + n + '_ENABLED']) !== 0 && row['FN_' + n + '_ENABLED'] !== false));
        assert.equal(fns.stampOn(s, 15000), 20);
      } finally { fs.rmSync(dir, {recursive: true, force: true}); }
    });
  }
});

describe('the stamp: by bands of the cash paid', () => {
  // Bands: up to 149,99 none; 150,00 to 999,99 a value of 0,20; from 1000,00 0,1 % of the cash.
  const cases = [[1, 0], [14999, 0], [15000, 20], [15001, 20], [99999, 20], [100000, 100],
                 // 0,1 % of 1234,56 = 1,23456 -> 1,23; of 1005,00 = 1,005 -> 1,01 (half away from zero)
                 [123456, 123], [100500, 101], [9999999, 10000], [10000000, 0]];
  for (const [cash, stamp] of cases) {
    test(`${money.format(cash)} in cash: ${money.format(stamp)}`, () => assert.equal(fns.stampOn(S, cash), stamp));
  }
  const own = (p) => changed({FN_TIMBRE_PARAMS: {...ROW.FN_TIMBRE_PARAMS, USE_TRANCHE: false, ...p}});
  test('without bands: the settings\' own value, percentage or none', () => {
    assert.equal(fns.stampOn(own({}), 5000), 20);
    assert.equal(fns.stampOn(own({MODE_CALCUL: 'percentage', TIMBRE_VAL_P: 1}), 5050), 51);
    assert.equal(fns.stampOn(own({MODE_CALCUL: 'none'}), 5000), 0);
  });
  test('off: none', () => assert.equal(fns.stampOn(changed({FN_TIMBRE_ENABLED: false}), 15000), 0));
  // 11 × AR000002 = 152,90. Paid 100,00 by card, the cash part is 52,90: no stamp. All in cash: 0,20.
  test('the cash part of a ticket: what cash pays of what other modes leave', () => {
    const t = ticketOf(saleLine('AR000002', 11));
    const isCash = (p) => p.N_REGLEMENT === '1';
    assert.equal(fns.cashPart(t, isCash, null), 15290);
    t.REGLEMENTS.push({N_REGLEMENT: '2', RG_MONTANT: 100});
    assert.equal(fns.cashPart(t, isCash, null), 5290);
    assert.equal(fns.cashPart(t, isCash, 2000), 2000, 'a cash payment of 20,00 € being taken');
    t.REGLEMENTS.push({N_REGLEMENT: '1', RG_MONTANT: 60});
    assert.equal(fns.cashPart(t, isCash, 0), 5290, 'change handed back is not counted');
  });
  // 11 × AR000002 = 152,90 with no stamp yet: cash settling it all owes 153,10; 100,00 paid by card
  // first, the cash rest (52,90) owes none.
  test('what cash settling the rest owes, its stamp included', () => {
    const t = ticketOf(saleLine('AR000002', 11));
    const isCash = (p) => p.N_REGLEMENT === '1';
    assert.equal(fns.dueWithStamp(S, t, isCash, 15290), 15310);
    t.REGLEMENTS.push({N_REGLEMENT: '2', RG_MONTANT: 100});
    assert.equal(fns.dueWithStamp(S, t, isCash, 5290), 5290);
  });
  // What the amount field offers by a mode, then that amount paid: in cash it must settle the
  // ticket with the stamp the payment brings, and bring no second stamp where one is on.
  // 11 × AR000002 = 152,90; 22 × = 305,80; 10 × AR000002 + 1 × AR000006 (9,28) = 148,28.
  const CASH = {ZCD_IS_ESPECE: true}, CARD = {ZCD_IS_ESPECE: false};
  const isCash = (p) => p.N_REGLEMENT === '1';
  const make = (ref, label) => ({PK_ID: 'stamp', AR_REF: ref, DL_DESIGN: label, DL_VALORISE: 1});
  const balance = (t) => money.toCents(money.computeTotals(t).DO_SOLDETTC);
  const offers = [
    // [case, lines, payments before, mode, what settles, of it stamp, offered: in cash rounded to
    // 0,05 € (148,28 -> 148,30; 1015,71 -> 1015,70)]
    ['all in cash, 152,90: the band\'s 0,20 on top', [['AR000002', 11]], [], CASH, 15310, 20, 15310],
    ['all by card, 152,90: the balance', [['AR000002', 11]], [], CARD, 15290, 0, 15290],
    ['148,28 in cash: below every band', [['AR000002', 10], ['AR000006', 1]], [], CASH, 14828, 0, 14830],
    ['100,00 by card first: the cash rest of 52,90 carries none', [['AR000002', 11]], [['2', 100]], CASH, 5290, 0, 5290],
    ['2,90 by card first: the cash rest of 150,00 carries 0,20', [['AR000002', 11]], [['2', 2.9]], CASH, 15020, 20, 15020],
    ['150,00 in cash first (its stamp on): the rest of 156,00 in cash, no second stamp', [['AR000002', 22]], [['1', 150]], CASH, 15600, 0, 15600],
    ['73 × 13,90 = 1014,70 in cash: 0,1 %, 1,01', [['AR000002', 73]], [], CASH, 101571, 101, 101570]
  ];
  for (const [name, lines, paid, mode, cents, stamp, offered] of offers) {
    test('the amount offered: ' + name, () => {
      const t = ticketOf(...lines.map(([ref, qty]) => saleLine(ref, qty)));
      for (const [n, amount] of paid) {
        if (n === '1') fns.applyStamp(S, t, make, isCash, money.toCents(amount));
        t.REGLEMENTS.push({N_REGLEMENT: n, RG_MONTANT: amount});
      }
      const stampsBefore = t.LIGNES.filter(money.isStamp).length;
      assert.deepEqual(fns.toSettle(S, t, mode, isCash, balance(t)), {cents: offered, stamp});
      // In another currency cash is not rounded.
      assert.deepEqual(fns.toSettle(S, t, mode, isCash, balance(t), true), {cents, stamp});
      // Paid so (the rounding a gap beside the amount): the stamp follows the payments as a
      // sale's save makes it, and nothing is left.
      t.REGLEMENTS.push({N_REGLEMENT: mode === CASH ? '1' : '2', RG_MONTANT: money.fromCents(cents), RG_MONTANTECART: money.fromCents(offered - cents)});
      fns.applyStamp(S, t, make, isCash, 0);
      assert.equal(balance(t), 0);
      assert.ok(t.LIGNES.filter(money.isStamp).length <= Math.max(1, stampsBefore));
    });
  }
  test('the amount offered for a refund owed is its size, by any mode', () => {
    const t = ticketOf(saleLine('AR000002', 11));
    t.REGLEMENTS.push({N_REGLEMENT: '2', RG_MONTANT: 160});
    assert.deepEqual(fns.toSettle(S, t, CASH, isCash, balance(t)), {cents: 710, stamp: 0});
  });
  // A composition whose components carry shares of its line (50, 30 and 20 %): the shares are
  // parts of the composed line's amount, not added to it. 19,69: shares 9,845 -> 9,85, 5,907 ->
  // 5,91, 3,938 -> 3,94, on lines not counted in the total (DL_VALORISE 0).
  const composed = (ttc, shares) => [{AR_REF: 'AR000026', AR_REFCOMPOSE: 'AR000026', DL_VALORISE: 1, DL_QTE: 1, DL_MONTANTTTC: ttc},
    ...shares.map((x, i) => ({AR_REF: 'AR00099' + i, AR_REFCOMPOSE: 'AR000026', DL_VALORISE: 0, DL_QTE: 1, DL_MONTANTTTC: x}))];
  const stampCases = [
    // 1 % of the cash: 19,69 -> 0,1969 -> 0,20 (not 1 % of 39,39, 0,39).
    ['1 % on a composition alone', {USE_TRANCHE: false, MODE_CALCUL: 'percentage', TIMBRE_VAL_P: 1}, [], [19.69, 9.85, 5.91, 3.94], 1969, 20, 1990],
    // With 150,98 of other goods: 170,67 -> 1,7067 -> 1,71 (not 190,37, 1,90).
    ['1 % on a ticket holding it', {USE_TRANCHE: false, MODE_CALCUL: 'percentage', TIMBRE_VAL_P: 1}, [150.98], [19.69, 9.85, 5.91, 3.94], 17067, 171, 17240],
    // The bands: 80,00 (shares 40,00, 24,00, 16,00) is below 150,00, no stamp (not 160,00, 0,20).
    ['the band of the composed line\'s amount', {}, [], [80, 40, 24, 16], 8000, 0, 8000]
  ];
  for (const [name, p, others, [ttc, ...shares], cash, stamp, offered] of stampCases) {
    test('the stamp counts a composition once: ' + name, () => {
      const s = changed({FN_TIMBRE_PARAMS: {...ROW.FN_TIMBRE_PARAMS, ...p}});
      const t = ticketOf(...others.map((x) => ({AR_REF: 'AR000002', DL_VALORISE: 1, DL_QTE: 1, DL_MONTANTTTC: x})), ...composed(ttc, shares));
      assert.equal(fns.cashPart(t, isCash, null), cash);
      assert.equal(fns.stampOn(s, cash), stamp);
      // Offered rounded to 0,05 €: 19,89 -> 19,90, 172,38 -> 172,40.
      assert.deepEqual(fns.toSettle(s, t, CASH, isCash, cash), {cents: offered, stamp});
    });
  }
  test('the stamp line is a line of the stamp\'s article, one at most', () => {
    const t = ticketOf(saleLine('AR000002', 11));
    const make = (ref, label) => ({PK_ID: 'stamp', AR_REF: ref, DL_DESIGN: label, DL_VALORISE: 1});
    const first = fns.applyStamp(S, t, make, () => true, null);
    assert.equal(fns.applyStamp(S, t, make, () => true, null), first);
    assert.deepEqual(t.LIGNES.filter(money.isStamp).map((l) => [l.AR_REF, l.DL_DESIGN, l.DL_MONTANTTTC]), [['TIMBRE', 'Timbre fiscal', 0.2]]);
    assert.equal(fns.applyStamp(S, t, make, () => false, 0), null, 'paid otherwise: gone');
    assert.equal(t.LIGNES.length, 1);
  });
});

describe('the global discount: predefined, free, to the smallest cut', () => {
  // A ticket of AR000002 (13,90 with 20 % VAT: 11,58 without).
  const t = () => ticketOf(saleLine('AR000002', 1));
  const apply = (s, id, d) => {
    const ticket = t();
    const r = fns.globalDiscount(s, id, d);
    if (!r.ok) return r;
    return {ok: true, cents: money.setTicketDiscount(ticket, r.discount, discountLine).cents, ticket, discount: r.discount};
  };
  const discountLine = () => ({PK_ID: 'remise', DL_VALORISE: 1});
  const lineOf = (ticket) => ticket.LIGNES.filter(money.isTicketDiscount).map((l) => [l.AR_REF, l.DL_DESIGN, money.toCents(l.DL_MONTANTTTC)]);
  test('the choices offered: the three predefined and the free one', () => {
    assert.deepEqual(fns.globalDiscounts(S).map((x) => [x.id, x.label]),
                     [['0', 'Fidélité 5 %'], ['1', 'Personnel 10 % HT'], ['2', 'Geste commercial 5 €'], ['libre', 'Remise libre']]);
  });
  const cases = [
    // 5 % of 13,90 = 0,695 -> 0,70
    ['Fidélité 5 %', '0', null, 70, 'REMISE'],
    // 10 % of 11,58 (without taxes) = 1,158 -> 1,16 before taxes, on its own article; its VAT is
    // 20 % of that 1,16 (0,232 -> 0,23), rounded once: 1,39 with taxes
    ['Personnel 10 % HT', '1', null, 139, 'REMISEPERS'],
    ['Geste commercial 5 €', '2', null, 500, 'REMISE'],
    ['free 1,23 €', 'libre', {type: money.LINE_AMOUNT, value: 1.23}, 123, 'REMISE']
  ];
  for (const [name, id, d, cents, ref] of cases) {
    test(name, () => {
      const r = apply(S, id, d);
      assert.deepEqual([r.cents, r.discount.ref], [cents, ref]);
      // A line of the discount's article, by its label, negative; the article keeps its 13,90.
      assert.deepEqual(lineOf(r.ticket), [[ref, id === 'libre' ? 'Remise libre' : name, -cents]]);
      assert.equal(r.ticket.LIGNES[0].DL_MONTANTTTC, 13.9);
      assert.equal(money.computeTotals(r.ticket).DO_TOTALTTC, money.fromCents(1390 - cents));
    });
  }
  // COUPURE_MIN 0,05: 1,22 -> 1,20, 1,23 -> 1,25, 1,225 is no amount; forced down: 1,24 -> 1,20.
  const cut = (down) => changed({FN_REMISEG_PARAMS: {...ROW.FN_REMISEG_PARAMS, COUPURE_MIN: 0.05, FORCE_ROUNDOWN_COUPURE_MIN: down}});
  for (const [typed, down, cents] of [[1.22, false, 120], [1.23, false, 125], [1.25, false, 125], [1.24, true, 120], [1.25, true, 125], [1.29, true, 125]]) {
    test(`a free ${money.format(money.toCents(typed))} to the cut of 0,05 €${down ? ', rounded down' : ''}: ${money.format(cents)}`, () => {
      assert.equal(apply(cut(down), 'libre', {type: money.LINE_AMOUNT, value: typed}).cents, cents);
    });
  }
  // The cent first, then the cut: 5 % of 13,90 = 0,695 -> 0,70, a multiple of 0,05 either way;
  // 10 % of 11,58 = 1,158 -> 1,16 -> 1,15 before taxes either way, its VAT 20 % of 1,15 (0,23):
  // 1,38.
  test('a predefined percentage to the cut', () => {
    assert.deepEqual([apply(cut(false), '0').cents, apply(cut(true), '0').cents], [70, 70]);
    assert.deepEqual([apply(cut(false), '1').cents, apply(cut(true), '1').cents], [138, 138]);
  });
  test('refused: a free discount where none is allowed, a choice not offered, the function off', () => {
    const closed = changed({FN_REMISEG_PARAMS: {...ROW.FN_REMISEG_PARAMS, ENABLE_REMISEG_LIBRE: false}});
    assert.deepEqual(fns.globalDiscount(closed, 'libre', {type: money.LINE_AMOUNT, value: 1}), {ok: false, error: 'Choisissez une remise proposée.'});
    assert.deepEqual(fns.globalDiscount(S, '9'), {ok: false, error: 'Choisissez une remise proposée.'});
    assert.deepEqual(fns.globalDiscount(changed({FN_REMISEG_ENABLED: false}), '0'),
                     {ok: false, error: 'Les remises sur le ticket ne sont pas activées sur cette caisse.'});
  });
  // A free 10,00 € set on 23,18 € (AR000002 13,90 + AR000006 9,28); the 13,90 line deleted leaves
  // 9,28: an amount above what is left is refused at payment; Fidélité 5 % follows the lines
  // (5 % of 9,28 = 0,464 -> 0,46).
  test('a discount holds until the ticket is paid', () => {
    const ticket = ticketOf(saleLine('AR000002', 1), saleLine('AR000006', 1));
    assert.equal(money.ticketDiscountBase(ticket), 2318);
    money.setTicketDiscount(ticket, fns.globalDiscount(S, 'libre', {type: money.LINE_AMOUNT, value: 10}).discount, discountLine);
    assert.deepEqual(fns.ticketDiscountHolds(S, ticket), {ok: true});
    ticket.LIGNES.shift();
    assert.deepEqual(fns.ticketDiscountHolds(S, ticket), {ok: false,
      error: 'La remise de ' + money.format(1000) + ' dépasse le ticket (' + money.format(928) + ') : changez-la ou retirez-la avant le règlement.'});
    money.setTicketDiscount(ticket, fns.globalDiscount(S, '0').discount, discountLine);
    assert.deepEqual([money.applyTicketDiscount(ticket), fns.ticketDiscountHolds(S, ticket).ok], [46, true]);
    assert.deepEqual(lineOf(ticket), [['REMISE', 'Fidélité 5 %', -46]]);
    assert.equal(fns.ticketDiscountHolds(changed({FN_REMISEG_ENABLED: false}), ticket).ok, false, 'the function turned off meanwhile');
  });
});

describe('the float: counted by its denominations', () => {
  test('the twelve denominations of the row, largest first', () => {
    const d = fns.denominations(S);
    assert.deepEqual([d.length, d[0], d[11]], [12, {label: 'Billet de 50 €', cents: 5000}, {label: 'Pièce de 1 c', cents: 1}]);
  });
  // 2 × 50 + 3 × 20 + 7 × 0,50 + 4 × 0,02 = 163,58
  test('a count by them', () => {
    const c = drawer.count({5000: 2, 2000: 3, 50: 7, 2: 4}, null, fns.denominations(S));
    assert.equal(c.total, 16358);
    assert.deepEqual(c.items.map((i) => [i.CP_LIB, i.CP_VAL, i.CP_QTE, i.CP_TOTAL]),
                     [['Billet de 50 €', 50, 2, 100], ['Billet de 20 €', 20, 3, 60], ['Pièce de 50 c', 0.5, 7, 3.5], ['Pièce de 2 c', 0.02, 4, 0.08]]);
  });
  test('a value the row does not name is not counted; off: none', () => {
    const only = changed({FN_FOND_CAISSE_PARAMS: {CP_ITEMS: [{CP_LIB: 'Billet de 10 €', CP_VAL: 10}]}});
    assert.equal(drawer.count({1000: 2, 5000: 1}, null, fns.denominations(only)).total, 2000);
    assert.deepEqual(fns.denominations(changed({FN_FOND_CAISSE_ENABLED: false})), []);
  });
});

describe('cash movements: flag, category and nature into the entry', () => {
  const choice = {flag: 'S', category: 'DEP', nature: 'FOURN'};
  test('the lists', () => {
    const l = fns.movementLists(S);
    assert.deepEqual([l.flags.map((x) => [x.code, x.direction]), l.categories.map((x) => x.code), l.natures.map((x) => x.code)],
                     [[['E', 'IN'], ['S', 'OUT']], ['FDC', 'DEP'], ['APPRO', 'BANQUE', 'FOURN']]);
  });
  test('the entry\'s columns', () => {
    assert.deepEqual(fns.movement(S, choice, 1250), {ok: true, direction: 'OUT', columns: {
      EC_FLAG: 'S', EC_CATEGORIE: 'DEP', EC_CATEGORIE_LIB: 'Dépenses courantes', EC_NATURE: 'FOURN',
      EC_NATURE_LIB: 'Petite fourniture', JO_NUM: 'CAI', CG_NUM: '60630000', CG_NUM_J: '53100000'}});
  });
  // MAX_MT_SORTIE 300,00: money out at it and below taken, a cent above refused; money in is not limited.
  const refusedOut = {ok: false, error: 'Une sortie est limitée à ' + money.format(30000) + '.'};
  for (const [flag, cents, ok] of [['S', 30000, true], ['S', 29999, true], ['S', 30001, false], ['E', 30001, true]]) {
    test(`${flag === 'S' ? 'out' : 'in'} ${money.format(cents)}`, () => {
      const r = fns.movement(S, {...choice, flag}, cents);
      if (ok) assert.equal(r.ok, true); else assert.deepEqual(r, refusedOut);
    });
  }
  test('refused: a code not in the lists, no amount, the function off', () => {
    assert.deepEqual(fns.movement(S, {...choice, nature: 'X'}, 100), {ok: false, error: 'Choisissez la nature du mouvement.'});
    assert.deepEqual(fns.movement(S, {...choice, flag: 'X'}, 100), {ok: false, error: 'Choisissez le sens du mouvement.'});
    assert.deepEqual(fns.movement(S, choice, 0), {ok: false, error: 'Saisissez un montant.'});
    assert.equal(fns.movement(changed({FN_MVTS_CAISSE_ENABLED: false}), choice, 100).error,
                 "Les entrées et sorties d'espèces ne sont pas activées sur cette caisse.");
  });
});

describe('returns: within 30 days, at the site of the sale, refunded by credit note', () => {
  const TODAY = '2026-12-15 10:00:00', HERE = 'site-1';
  const cases = [
    // 2026-11-15 to 2026-12-15: 30 days, the last day of the delay.
    {name: 'a sale of 30 days ago', sale: {DO_DATE: '2026-11-15 18:30:00', MD_SITEGID: HERE}, want: {ok: true}},
    {name: 'a sale of 29 days ago', sale: {DO_DATE: '2026-11-16 09:00:00', MD_SITEGID: HERE}, want: {ok: true}},
    {name: 'a sale of 31 days ago refused', sale: {DO_DATE: '2026-11-14 09:00:00', MD_SITEGID: HERE},
     want: {ok: false, error: 'Le délai de retour de 30 jours est dépassé : vente du 14/11/2026.'}},
    {name: 'a sale of another site refused', sale: {DO_DATE: TODAY, MD_SITEGID: 'site-2'},
     want: {ok: false, error: "Ce ticket a été vendu sur un autre site : son retour n'est pas accepté ici."}},
    {name: 'no sale ticket refused', sale: null, want: {ok: false, error: 'Le ticket de vente est obligatoire pour un retour.'}}
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(fns.returnAllowed(S, c.sale, TODAY, HERE), c.want));
  test('other sites allowed where not blocked; no delay where it is 0', () => {
    const open = changed({FN_RETOURS_PARAMS: {...ROW.FN_RETOURS_PARAMS, BLOQUER_RETOUR_AUTRES_SITES: false, DELAI_MAX_RETOUR: 0}});
    assert.deepEqual(fns.returnAllowed(open, {DO_DATE: '2020-01-01 09:00:00', MD_SITEGID: 'site-2'}, TODAY, HERE), {ok: true});
  });
  test('off: refused', () => {
    assert.deepEqual(fns.returnAllowed(changed({FN_RETOURS_ENABLED: false}), {DO_DATE: TODAY}, TODAY, HERE),
                     {ok: false, error: 'Les retours ne sont pas activés sur cette caisse.'});
  });
  // BON_ACHAT_RG_MODE 6: the mode of CBINDICE 6, "Avoir", offered first.
  test('the credit note\'s mode by its CBINDICE', () => {
    assert.equal(fns.creditNoteMode(S, demo.MREGLEMENTS).R_INTITULE, 'Avoir');
    assert.equal(fns.refundModes(S, demo.MREGLEMENTS)[0].R_INTITULE, 'Avoir');
    assert.equal(fns.refundModes(S, demo.MREGLEMENTS).length, demo.MREGLEMENTS.length);
  });
  // A sale paid (even in part) by gift card goes back onto that card: the card's mode alone is taken.
  describe('the refund\'s mode', () => {
    const card = {N_REGLEMENT: modes.CAD.CBINDICE, RG_REFERENCE: 'GC0000000042', N_REGLEMENTLIB: 'Carte cadeau'};
    const ONTO_CARD = 'Cette vente a été payée par carte cadeau : le retour est remboursé sur la carte GC0000000042 (Carte cadeau).';
    const cases = [
      {name: 'cash, for a sale paid without a card', mode: modes.ESP, card: null, want: {ok: true}},
      {name: 'the credit note, for a sale paid without a card', mode: modes.AVO, card: null, want: {ok: true}},
      {name: 'the card\'s mode, for a sale paid by card', mode: modes.CAD, card, want: {ok: true}},
      {name: 'cash refused for a sale paid by card', mode: modes.ESP, card, want: {ok: false, error: ONTO_CARD}},
      {name: 'the credit note refused for a sale paid by card', mode: modes.AVO, card, want: {ok: false, error: ONTO_CARD}},
      {name: 'no mode refused', mode: null, card: null,
       want: {ok: false, error: 'Choisissez le mode de remboursement : ' + fns.refundModes(S, demo.MREGLEMENTS).map((m) => m.R_INTITULE).join(', ') + '.'}}
    ];
    for (const c of cases) test(c.name, () => assert.deepEqual(fns.refundMode(S, demo.MREGLEMENTS, c.mode, c.card), c.want));
  });
  // 365 days from 2026-12-15: 2027-12-15.
  test('the credit note\'s label and last day', () => {
    assert.deepEqual(fns.creditNote(S, 'TK0001', TODAY), {label: 'Avoir n°TK0001', until: '2027-12-15'});
  });
});

// A credit note of 38,00 issued by the voucher V1 (its refund by "Avoir", CBINDICE 6), valid to
// 2027-12-15; 20,00 of it spent on S1, 5,00 on S2 given up (cancelled: it holds nothing), 3,00 on
// the ticket T being paid (counted by that ticket), and a card payment naming it by mistake: what
// is left to others is 38,00 - 20,00 = 18,00.
describe('a credit note: what it leaves, its last day', () => {
  const REF = 'Avoir n°V1', TODAY = '2026-12-15 10:00:00';
  const pay = (id, mode, cents) => ({PK_ID: id, N_REGLEMENT: mode, RG_REFERENCE: REF, RG_MONTANT: cents / 100});
  const tickets = [
    {ENTETE: {DO_PIECE_INTERNAL: 'V1', ZTICKET_STATUS: 2, DO_MOREPARAMS_JSON: JSON.stringify({BON_ACHAT: {RG_REFERENCE: REF, DATE_EXP: '2027-12-15'}})},
     REGLEMENTS: [pay('p1', '6', -3800)]},
    {ENTETE: {DO_PIECE_INTERNAL: 'S1', ZTICKET_STATUS: 2}, REGLEMENTS: [pay('p2', '6', 2000), pay('p3', '2', 1000)]},
    {ENTETE: {DO_PIECE_INTERNAL: 'S2', ZTICKET_STATUS: 3}, REGLEMENTS: [pay('p4', '6', 500)]},
    {ENTETE: {DO_PIECE_INTERNAL: 'T', ZTICKET_STATUS: 0}, REGLEMENTS: [pay('p5', '6', 300)]}
  ];
  test('the note from the tickets that issued and spent it', () => {
    assert.deepEqual(fns.creditNoteOf(S, demo.MREGLEMENTS, ' ' + REF + ' ', tickets, 'T'),
                     {reference: REF, cents: 3800, until: '2027-12-15', voucher: 'V1', spent: 2000});
    assert.equal(fns.creditNoteOf(S, demo.MREGLEMENTS, 'Avoir n°V2', tickets, 'T'), null);
    assert.equal(fns.creditNoteOf(changed({FN_RETOURS_ENABLED: false}), demo.MREGLEMENTS, REF, tickets, 'T'), null);
  });
  const note = {reference: REF, cents: 3800, until: '2027-12-15', voucher: 'V1', spent: 2000};
  const cases = [
    ['all it leaves', note, REF, 1800, TODAY, 0, null],
    ['a cent more than it leaves', note, REF, 1801, TODAY, 0, /^Le montant dépasse ce qui reste sur l'avoir Avoir n°V1 \(18,00\s€\)\.$/],
    // 18,00 left, 3,00 of it on this ticket already: 15,00.
    ['what this ticket took of it counted', note, REF, 1501, TODAY, 300, /\(15,00\s€\)\.$/],
    ['spent whole', note, REF, 100, TODAY, 1800, /^L'avoir Avoir n°V1 a déjà été utilisé en entier\.$/],
    ['on its last day', note, REF, 100, '2027-12-15 18:00:00', 0, null],
    ['the day after its last', note, REF, 100, '2027-12-16 09:00:00', 0, /^L'avoir Avoir n°V1 a expiré le 15\/12\/2027\.$/],
    ['without an end', {...note, until: null}, REF, 100, '2040-01-01', 0, null],
    ['unknown', null, 'Avoir n°V2', 100, TODAY, 0, /^Avoir inconnu : Avoir n°V2\.$/],
    ['no reference', null, '  ', 100, TODAY, 0, /^Saisissez la référence de l'avoir\.$/]
  ];
  for (const [name, n, ref, cents, day, already, want] of cases) {
    test(name, () => {
      const why = fns.creditNoteRefusal(n, ref, cents, day, already);
      if (want === null) assert.equal(why, null); else assert.match(why, want);
    });
  }
});

describe('gift cards: the shop\'s card articles', () => {
  test('the card article', () => {
    assert.deepEqual(fns.giftCardArticles(S), ['CARTECADEAU']);
    assert.deepEqual([fns.isGiftCardArticle(S, 'CARTECADEAU'), fns.isGiftCardArticle(S, 'AR000002')], [true, false]);
  });
  test('any positive amount sold', () => {
    assert.deepEqual(fns.giftCardSale(S, 2500), {ok: true});
    assert.equal(fns.giftCardSale(S, 0).ok, false);
  });
  test('off: neither sold nor taken in payment', () => {
    const off = changed({FN_CARTECADEAUX_ENABLED: false});
    const error = 'Les cartes cadeaux ne sont pas activées sur cette caisse.';
    assert.deepEqual(fns.giftCardSale(off, 2000), {ok: false, error});
    assert.deepEqual(fns.giftCardPayment(off), {ok: false, error});
    assert.deepEqual(fns.giftCardArticles(off), []);
  });
});

describe('cash options: cash that settles a balance is rounded to 0,05 €', () => {
  const step = fns.cashRounding(S);
  test('the step', () => assert.deepEqual(step, {step: 5, mode: 'nearest'}));
  // AR000006 for the counter customer: category 1 9.28 with taxes. In cash, 9.28 rounds to 9.30:
  // 10.00 handed over, 0.70 back, 9.28 settles the ticket and 0.02 is the rounding difference.
  test('9,28 € paid with 10,00 € in cash: 0,70 € back, 0,02 € of rounding', () => {
    assert.deepEqual(money.payment(928, 1000, modes.ESP, 0, step),
                     {ok: true, amount: 928, cash: 930, gap: 2, received: 1000, change: 70});
  });
  // 12.37 rounds to 12.35 (nearest multiple of 5 cents), 12.38 to 12.40.
  for (const [due, cash] of [[1237, 1235], [1238, 1240], [1235, 1235]]) {
    test(`${money.format(due)} settled in cash is ${money.format(cash)}`, () => {
      const r = money.payment(due, cash, modes.ESP, 0, step);
      assert.deepEqual([r.amount, r.cash, r.gap, r.change], [due, cash, cash - due, 0]);
    });
  }
  test('a card is not rounded', () => {
    assert.deepEqual(money.payment(928, 928, modes.CB, 0, step), {ok: true, amount: 928, cash: 928, gap: 0, received: null, change: null});
  });
  // Cash that settles is rounded whatever was typed: 9.28 (what would settle it unrounded) is
  // refused with the rounded amount, 9.30 settles it with its 0.02 of rounding.
  test('the exact amount is no way round the rounding', () => {
    assert.deepEqual(money.payment(928, 928, modes.ESP, 0, step), {ok: false, error: 'En espèces, le reste se règle arrondi : 9,30 €.'});
    assert.deepEqual(money.payment(928, 930, modes.ESP, 0, step), {ok: true, amount: 928, cash: 930, gap: 2, received: 930, change: 0});
  });
  test('a part paid in cash is not rounded', () => {
    assert.deepEqual(money.payment(928, 500, modes.ESP, 0, step), {ok: true, amount: 500, cash: 500, gap: 0, received: 500, change: 0});
  });
  // A refund of 12.37 owed: 12.35 paid out settles it, 0.02 kept by the shop; the exact 12.37 is
  // more than the rounded refund, as is 12.38; 12.00 is a part of it, as typed.
  test('a refund of 12,37 € is paid out as 12,35 €', () => {
    assert.deepEqual(money.payment(-1237, 1235, modes.ESP, 0, step), {ok: true, amount: -1237, cash: -1235, gap: 2, received: 0, change: 1235});
    assert.deepEqual(money.payment(-1237, 1237, modes.ESP, 0, step), {ok: false, error: 'Le montant dépasse le remboursement dû arrondi (12,35 €).'});
    assert.equal(money.payment(-1237, 1238, modes.ESP, 0, step).ok, false);
    assert.deepEqual(money.payment(-1237, 1200, modes.ESP, 0, step), {ok: true, amount: -1200, cash: -1200, gap: 0, received: 0, change: 1200});
    assert.deepEqual([money.settling(-1237, modes.ESP, step), money.settling(-1237, modes.AVO, step)], [1235, 1237]);
  });
  test('the ticket records its rounding and the drawer counts the cash handed', () => {
    const t = ticketOf(saleLine('AR000006', 1));
    const p = money.payment(928, 1000, modes.ESP, 0, step);
    t.REGLEMENTS.push({N_REGLEMENT: '1', RG_MONTANT: money.fromCents(p.amount), RG_MONTANTECART: money.fromCents(p.gap),
                       RG_ESP_RECU: 10, RG_ESP_RENDU: 0.7});
    const h = money.computeTotals(t);
    assert.deepEqual([h.DO_SOLDETTC, h.DO_MONTANTREGLE, h.DO_RG_MONTANTECART, h.DO_MONTANTREGLE_F], [0, 9.28, 0.02, 9.3]);
    t.ENTETE.ZTICKET_STATUS = 2;
    assert.equal(money.closingTotals([t], {1: true}, 150).expectedCash, 159.3);
  });
  test('off, or its own switch off: no rounding', () => {
    assert.equal(fns.cashRounding(changed({FN_CASHOPTS_ENABLED: false})), null);
    assert.equal(fns.cashRounding(changed({FN_CASHOPTS_PARAMS: {...ROW.FN_CASHOPTS_PARAMS, OPT_ARRONDIAUTO_ENABLED: false}})), null);
  });
  // 12.37 by 0.05: down 12.35, up 12.40.
  for (const [mode, cash] of [['down', 1235], ['up', 1240]]) {
    test(`rounded ${mode}: 12,37 € settled with ${money.format(cash)}`, () => {
      const s = changed({FN_CASHOPTS_PARAMS: {...ROW.FN_CASHOPTS_PARAMS, OPT_ARRONDIAUTO_MODE: mode}});
      assert.equal(money.settling(1237, modes.ESP, fns.cashRounding(s)), cash);
    });
  }
  // The gap is the cash handed less what it settles: below, the shop gives it (658, INF); above, keeps it (758, SUP).
  test('the rounding gap goes to its accounts', () => {
    assert.deepEqual(fns.roundingAccounts(S, -2), {JO_NUMECART: 'OD', CG_NUMECART: '65800000'});
    assert.deepEqual(fns.roundingAccounts(S, 2), {JO_NUMECART: 'OD', CG_NUMECART: '75800000'});
    assert.equal(fns.roundingAccounts(S, 0), null);
  });
});

describe('negative quantities: refused without QTENEG', () => {
  const on = changed({FN_QTENEG_ENABLED: true, FN_QTENEG_PARAMS: {...ROW.FN_QTENEG_PARAMS, AR_ITEMS: ['AR000002']}});
  const refused = {ok: false, error: 'Les quantités négatives ne sont pas autorisées sur cette caisse.'};
  const cases = [
    {name: 'typed -2, off', s: S, parse: 'quantityTyped', text: '-2', want: refused},
    {name: 'typed −1,5 (minus sign), off', s: S, parse: 'quantityTyped', text: '\u22121,5', want: refused},
    {name: 'typed 2, off', s: S, parse: 'quantityTyped', text: '2', want: {ok: true, qty: 2000}},
    {name: 'typed -2, on', s: on, parse: 'quantityTyped', text: '-2', want: {ok: true, qty: -2000}},
    {name: 'scanned -2*AR000002, off', s: S, parse: 'scanTyped', text: '-2*AR000002', want: refused},
    {name: 'scanned -2*AR000002, on', s: on, parse: 'scanTyped', text: '-2*AR000002', want: {ok: true, qty: -2000, code: 'AR000002'}},
    {name: 'scanned 3xAR000002, off', s: S, parse: 'scanTyped', text: '3xAR000002', want: {ok: true, qty: 3000, code: 'AR000002'}}
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(fns[c.parse](c.s, c.text), c.want));
  test('a line taken below zero', () => {
    assert.deepEqual(fns.quantityAllowed(S, -1000, article('AR000002')), refused);
    assert.deepEqual(fns.quantityAllowed(on, -1000, article('AR000002')), {ok: true});
    assert.deepEqual(fns.quantityAllowed(on, -1000, article('AR000006')),
                     {ok: false, error: 'Cet article ne peut pas être vendu en quantité négative.'});
    assert.deepEqual(fns.quantityAllowed(S, 1000, article('AR000006')), {ok: true});
  });
});

describe('price changes: the listed article and family, not the excluded one', () => {
  // The demo lets AR000002 and the family EPI change their price, except AR000043.
  const refused = {ok: false, error: 'Le prix de cet article ne peut pas être modifié.'};
  for (const [ref, ok] of [['AR000002', true], ['AR000003', true], ['AR000043', false], ['AR000006', false]]) {
    test(`${ref} ${ok ? 'may' : 'may not'}`, () => assert.deepEqual(fns.priceChange(S, article(ref)), ok ? {ok: true} : refused));
  }
  test('off: none; MODE "all" opens every article not left out', () => {
    assert.deepEqual(fns.priceChange(changed({FN_MODIFPRIX_ENABLED: false}), article('AR000002')), refused);
    const all = changed({FN_MODIFPRIX_PARAMS: {...ROW.FN_MODIFPRIX_PARAMS, MODE: 'all', EXCLUDE_FA_ITEMS: ['BOI']}});
    assert.deepEqual(['AR000004', 'AR000006'].map((r) => fns.priceChange(all, article(r)).ok), [true, false]);
  });
});
