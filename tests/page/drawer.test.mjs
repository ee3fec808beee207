// The drawer's amounts in cents: typed amounts, cash operations, expected cash, counts and gaps.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';

const drawer = createRequire(import.meta.url)('../../ui/js/drawer.js');
const IN = drawer.DIRECTIONS.IN.sens, OUT = drawer.DIRECTIONS.OUT.sens;

describe('the session\'s cash', () => {
  const ops = [{EC_SENS: IN, EC_MONTANT: 20, EC_INTITULE: 'Monnaie', EC_NATURE_LIB: 'Apport'},
               {EC_SENS: OUT, EC_MONTANT: 12.35, EC_INTITULE: 'Timbres', EC_NATURE_LIB: 'Dépense'},
               {EC_SENS: OUT, EC_MONTANT: 0.1, EC_INTITULE: 'Café'}];
  test('expected cash: float + cash payments + paid in - paid out, without float drift', () => {
    const r = drawer.applyToReport({openingFloat: 100, cash: 0.3}, ops);
    assert.deepEqual([r.paidIn, r.paidOut, r.expectedCash], [20, 12.45, 107.85]);
    assert.deepEqual(r.cashOps.map((o) => [o.label, o.type, o.out, o.reason, o.amount]),
                     [["Entrée d'espèces", 'Apport', false, 'Monnaie', 20], ["Sortie d'espèces", 'Dépense', true, 'Timbres', 12.35],
                      ["Sortie d'espèces", null, true, 'Café', 0.1]]);
    assert.deepEqual(drawer.applyToReport({openingFloat: 0, cash: 0}, []).expectedCash, 0);
  });
  test('a count by notes and coins: the items kept and the gap against the expected cash', () => {
    const c = drawer.count({5000: 2, 1000: 1, 200: 3, 5: 1, 1: 2});
    assert.equal(c.total, 11607);
    assert.deepEqual(c.items.map((i) => [i.CP_LIB, i.CP_VAL, i.CP_QTE, i.CP_TOTAL]), [
      ['Billet de 50,00 €', 50, 2, 100], ['Billet de 10,00 €', 10, 1, 10], ['Pièce de 2,00 €', 2, 3, 6],
      ['Pièce de 0,05 €', 0.05, 1, 0.05], ['Pièce de 0,01 €', 0.01, 2, 0.02]]);
    const r = drawer.applyCount({expectedCash: 116.1}, c);
    assert.deepEqual([r.counted, r.gap], [116.07, -0.03]);
  });
  test('a total only; counts that are not whole numbers are refused', () => {
    const c = drawer.count({5000: 9}, 2500);
    assert.deepEqual(c, {items: [], total: 2500, totalOnly: true});
    assert.equal(drawer.applyCount({expectedCash: 20}, c).gap, 5);
    assert.throws(() => drawer.count({200: 1.5}), /Nombre invalide/);
    assert.throws(() => drawer.count({200: -1}), /Nombre invalide/);
    assert.throws(() => drawer.count({}, 1.5), /invalide/);
  });
  const plain = (s) => s.replace(/[\u202f\u00a0]/g, ' ');
  test('a float or count of a million euros or more is no drawer\'s cash: refused in words, a barcode read as euros too', () => {
    const cases = [
      // [count by value, total only, refused]
      [{50000: 1999, 10000: 4, 100: 99, 1: 99}, null, false], // 999 999,99 €
      [{50000: 2000}, null, true],                             // 1 000 000,00 €
      [{}, 99999999, false],
      [{}, 100000000, true],
      [{}, 376000000009300, true],                             // 3760000000093 typed as euros
      [{1: 3760000000093}, null, true],                        // the same as a count of cents
      [{50000: 3760000000093}, null, true],                    // past what a number holds exactly
    ];
    for (const [by, total, refused] of cases) {
      if (refused) assert.throws(() => drawer.count(by, total), (e) => plain(e.message).endsWith("ce qu'une caisse peut contenir (moins de 1 000 000,00 €)."));
      else assert.ok(drawer.count(by, total).total < 100000000);
    }
    assert.equal(plain(drawer.cashRefusal(376000000009300)), "Montant refusé : 3 760 000 000 093,00 € dépasse ce qu'une caisse peut contenir (moins de 1 000 000,00 €).");
    assert.equal(drawer.cashRefusal(15000), null);
  });
});
