// The pricing selection: the keys each reference list is asked with for an article and a customer
// (the bodies the flows send), and the context those keys select from the demo shop's tables.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const pricing = createRequire(import.meta.url)(path.join(ROOT, 'ui/js/pricing.js'));
const demo = JSON.parse(fs.readFileSync(path.join(ROOT, 'ui/demo/demo-shop.json'), 'utf8'));
const article = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref);
const customer = (ct) => demo.CLIENTS.find((c) => c.CT_NUM === ct);

describe('the keys of each list', () => {
  // AR000008 is of family QUI003 (FA_FAMNV1); CL000012 has tariff category 2.
  const k = pricing.keysOf(article('AR000008'), customer('CL000012'), 'CL000012');
  const sent = Object.fromEntries(pricing.READS.map((r) => [r.route, pricing.bodyOf(r, k)]));
  const cases = [
    ['fartclients/get', {AR_REF: 'AR000008'}], ['fartcomptas/get', {AR_REF: 'AR000008'}],
    ['ftarifgam/get', {AR_REF: 'AR000008'}], ['ftarifqte/get', {AR_REF: 'AR000008'}],
    ['fconditions/get', {AR_REF: 'AR000008'}], ['ftarifcond/get', {AR_REF: 'AR000008'}],
    ['ffamcompta/get', {FA_CODEFAMILLE: 'QUI003'}], ['ffamclient/get', {CT_NUM: 'CL000012', FA_CODEFAMILLE: 'QUI003'}],
    ['ffamtarif/get', {FA_CODEFAMILLE: 'QUI003', FT_CATEGORIE: 2}],
    ['ffamtarifqte/get', {FA_CODEFAMILLE: 'QUI003', FQ_REFCF: ['CL000012', 'a02']}],
    ['ftarif/get', undefined], ['ftarifselect/get', undefined], ['fmodele/get', undefined],
    ['fartmodele/get', {AR_REF: 'AR000008'}]
  ];
  for (const [route, body] of cases) test(route, () => assert.deepEqual(sent[route], body));
  test('every list is named once, in the order above', () => assert.deepEqual(pricing.READS.map((r) => r.route), cases.map((c) => c[0])));
  const routes = (reads) => reads.map((r) => r.route);
  test('the lists asked with the article alone, the whole lists among them', () => {
    assert.deepEqual(routes(pricing.readsOn(['arRef'])), ['fartclients/get', 'fartcomptas/get', 'ftarifgam/get', 'ftarifqte/get',
      'fconditions/get', 'ftarifcond/get', 'ftarif/get', 'ftarifselect/get', 'fmodele/get', 'fartmodele/get']);
  });
  test('the lists that follow the customer', () => {
    assert.deepEqual(routes(pricing.readsWith(['ctNum', 'category', 'refcf'])), ['ffamclient/get', 'ffamtarif/get', 'ffamtarifqte/get']);
  });
  test('no customer found: the ordinary category', () => {
    assert.deepEqual([pricing.keysOf(article('AR000008'), null, '').category, pricing.keysOf(article('AR000008'), null, '').refcf], [1, 'a01']);
  });
});

describe('the rows the keys select', () => {
  const rowCases = [
    ['an equal value', {CT_NUM: 'X'}, {CT_NUM: 'X', A: 1}, true],
    ['another value', {CT_NUM: 'X'}, {CT_NUM: 'Y'}, false],
    ['a number is not its text', {FT_CATEGORIE: 2}, {FT_CATEGORIE: '2'}, false],
    ['one of a list', {FQ_REFCF: ['CL1', 'a02']}, {FQ_REFCF: 'a02'}, true],
    ['none of a list', {FQ_REFCF: ['CL1', 'a02']}, {FQ_REFCF: 'a01'}, false],
    ['every key must hold', {A: 1, B: 2}, {A: 1, B: 3}, false],
    ['no keys: every row', null, {A: 1}, true]
  ];
  for (const [name, keys, row, want] of rowCases) test(name, () => assert.equal(pricing.matches(row, keys), want));

  const p = pricing.select(article('AR000008'), customer('CL000012'), 'CL000012', demo);
  test('the family quantity discounts of the customer or of his category only', () => {
    assert.ok(p.famtarifqtes.length > 0);
    assert.ok(p.famtarifqtes.every((r) => r.FA_CODEFAMILLE === 'QUI003' && ['CL000012', 'a02'].includes(r.FQ_REFCF)));
  });
  test('the article\'s own rows and its family\'s tariff for the category', () => {
    assert.deepEqual(p.artclients.map((r) => r.AR_REF), ['AR000008']);
    assert.ok(p.famtarifs.length > 0 && p.famtarifs.every((r) => r.FA_CODEFAMILLE === 'QUI003' && r.FT_CATEGORIE === 2));
  });
  test('the tariffs and their selections whole', () => {
    assert.deepEqual([p.tarifs.length, p.tarifselects.length], [demo.TARIFS.length, demo.TARIFSELECTS.length]);
  });
  test('rows already narrowed by the local API come out as they went in', () => {
    const answered = pricing.rowsOf(p);
    assert.deepEqual(pricing.select(article('AR000008'), customer('CL000012'), 'CL000012', answered), p);
  });
  test('a list the answers lack is empty', () => {
    assert.deepEqual(pricing.select(article('AR000008'), null, '', {}).artclients, []);
  });
});
