// The scanner's rule: which runs of keys ending with Enter are a code scanned, by the kind of what
// has the focus. A scanner types about 2 ms a key; a hand 150 ms and more.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';

const rule = createRequire(import.meta.url)('../../ui/js/scanrule.js');
const CODE = '3760000000093';

// Keys as [text, ms between its keys], each piece a second after the one before; Enter comes
// `enterAfter` ms after the last key.
function play(kind, pieces, enterAfter = 2) {
  const run = rule.start(kind);
  let now = 0;
  for (const [text, gap] of pieces) {
    now += 1000;
    for (const ch of text) { rule.typed(run, ch, now); now += gap; }
    now -= gap;
  }
  return rule.codeOf(run, now + enterAfter);
}

describe('a run of keys then Enter', () => {
  const SCANNER = 2, HAND = 150;
  const cases = [
    // [what, kind, keys, Enter's delay, the code or null]
    ['a barcode scanned into an amount', 'number', [[CODE, SCANNER]], 2, CODE],
    ['the same typed by hand into an amount: no amount is so long', 'number', [[CODE, HAND]], 200, CODE],
    ['an amount typed by hand then a scan: the scanned part alone', 'number', [['100', HAND], [CODE, SCANNER]], 2, CODE],
    ['an amount typed by hand', 'number', [['150,50', HAND]], 200, null],
    ['seven digits typed into an amount: as long as a code, taken for one', 'number', [['1000000', HAND]], 200, '1000000'],
    ['a barcode scanned on a button', 'gathered', [[CODE, SCANNER]], 2, CODE],
    ['Enter alone on a button', 'gathered', [], 2, null],
    ['a barcode scanned into a form\'s field (a card\'s number, a movement\'s reason)', 'text', [[CODE, SCANNER]], 2, CODE],
    ['a card number typed by hand into its field', 'text', [['GC123456789012', HAND]], 300, null],
    ['a reason typed by hand then a scan: the scanned part alone', 'text', [['Apport', HAND], [CODE, SCANNER]], 2, CODE],
    ['a short run at a scanner\'s pace (no code is so short)', 'text', [['12345', SCANNER]], 2, null],
    ['a scanner\'s keys with Enter pressed by hand long after', 'text', [[CODE, SCANNER]], 1000, null],
    ['a free reason ending with a barcode typed by hand', 'reason', [['Casse ' + CODE, HAND]], 300, CODE],
    ['a free reason typed by hand', 'reason', [['Remis en main propre', HAND]], 300, null],
  ];
  for (const [what, kind, keys, enterAfter, code] of cases) {
    test(what, () => assert.equal(play(kind, keys, enterAfter), code));
  }
  test('a kind the rule does not know is refused', () => assert.throws(() => rule.start('field'), /Unknown field kind/));
});
