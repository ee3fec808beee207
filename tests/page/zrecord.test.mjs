// The Z closing's record made from a day of a cash desk signed as the page signs it: the totals,
// the last numbers, the drawer and the movements the closing signs.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';
import {playDay} from './signed_day.mjs';

describe('the Z closing\'s record', async () => {
  const day = await playDay();

  test('the closing signs the session\'s totals (fixes included), the last numbers, the drawer and its movements', () => {
    const z = day.closing;
    // Cash 23.50 + 10 + 30 (fixed) - 10; card 13.93 (fixed); gift card 12.
    assert.deepEqual(z.BY_MODE, [{MODE: '1', CENTS: 5350}, {MODE: '2', CENTS: 1393}, {MODE: '5', CENTS: 1200}]);
    assert.deepEqual([z.LAST_TICKET, z.LAST_DUPLICATA, z.LAST_MOUVEMENT, z.EXPECTED, z.COUNTED, z.GAP], [8, 2, 2, 15000, 14950, -50]);
    assert.deepEqual(z.MOVEMENTS.map((m) => [m.EC_SENS, m.EC_MONTANT]), [['0', 5000], ['1', 2000]]);
    assert.equal(z.COUNT.length, 3);
  });
});
