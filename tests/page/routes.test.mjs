// The local API's routes the page calls: a record's key in a path stays one segment whatever it
// holds, so that a piece number cannot reach another route.
import assert from 'node:assert/strict';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const routes = createRequire(import.meta.url)(path.join(ROOT, 'ui/js/routes.js'));

// Every route that takes a record's key, by its name in the table.
const keyed = Object.entries(routes).flatMap(([table, entry]) =>
  (typeof entry === 'object' ? Object.entries(entry) : []).filter(([, r]) => typeof r === 'function').map(([op, r]) => [table + '.' + op, r]));

describe('a key in a path', () => {
  const keys = [
    ['a piece number', 'C01-20260302-000001', 'C01-20260302-000001'],
    ['a slash and a dot segment', 'C01/../../app/get-version', 'C01%2F..%2F..%2Fapp%2Fget-version'],
    ['a query and a fragment', 'C01?x=1#y', 'C01%3Fx%3D1%23y'],
    ['a percent sign and a space', '50% off', '50%25%20off'],
    ['a number', 42, '42']
  ];
  for (const [name, build] of keyed) {
    test(name, () => {
      const prefix = build('').replace(/\/$/, '');
      assert.match(prefix, /^\/api\/cashdesk\/[a-z-]+\/[a-z]+$/);
      for (const [what, key, sent] of keys) assert.equal(build(key), prefix + '/' + sent, what);
    });
  }
});

test('a reference-data list is asked under the data sets\' prefix, its route as given', () => {
  assert.equal(routes.data('farticles/get'), '/api/cashdesk/datas/farticles/get');
});
