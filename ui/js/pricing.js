// The rows an article's price is chosen from: which reference lists the pricing reads for an
// article and a customer, with the keys each list is asked with, and the pricing context made of
// the rows those keys select. Pure: the flows send the keys to the local API and hand the answers
// here; the page tests hand the demo shop's whole tables, which the same keys select from.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'));
  else root.VTQ.pricing = factory(root.VTQ.money);
})(this, function (money) {
  'use strict';

  // What the keys are made of: the article's reference and family (FA_FAMNV1, which the family
  // rows' FA_CODEFAMILLE names), the customer's account and tariff category.
  function keysOf(article, customer, ctNum) {
    var category = money.categoryOf(customer);
    return {arRef: article.AR_REF, family: article.FA_FAMNV1 || '', ctNum: ctNum,
            category: category, refcf: money.refcf(category)};
  }

  // One line per list, in the order the flows ask them: the context's member, the list's route
  // under the reference lists' prefix (what `routes.data` takes), the data set of the sync-down
  // that fills its table, and its keys: each column with the part of keysOf it takes (a list of
  // parts: one of several values), or null: the whole list, sent without a body.
  var BY_ARTICLE = {AR_REF: 'arRef'};
  var READS = [
    {member: 'artclients', route: 'fartclients/get', set: 'ARTCLIENTS', keys: BY_ARTICLE},
    {member: 'artcomptas', route: 'fartcomptas/get', set: 'ARTCOMPTAS', keys: BY_ARTICLE},
    {member: 'tarifgams', route: 'ftarifgam/get', set: 'TARIFGAMS', keys: BY_ARTICLE},
    {member: 'tarifqtes', route: 'ftarifqte/get', set: 'TARIFQTES', keys: BY_ARTICLE},
    {member: 'conditions', route: 'fconditions/get', set: 'CONDITIONS', keys: BY_ARTICLE},
    {member: 'tarifconds', route: 'ftarifcond/get', set: 'TARIFCONDS', keys: BY_ARTICLE},
    {member: 'famcomptas', route: 'ffamcompta/get', set: 'FAMCOMPTAS', keys: {FA_CODEFAMILLE: 'family'}},
    {member: 'famclients', route: 'ffamclient/get', set: 'FAMCLIENTS', keys: {CT_NUM: 'ctNum', FA_CODEFAMILLE: 'family'}},
    {member: 'famtarifs', route: 'ffamtarif/get', set: 'FAMTARIFS', keys: {FA_CODEFAMILLE: 'family', FT_CATEGORIE: 'category'}},
    {member: 'famtarifqtes', route: 'ffamtarifqte/get', set: 'FAMTARIFQTES', keys: {FA_CODEFAMILLE: 'family', FQ_REFCF: ['ctNum', 'refcf']}},
    {member: 'tarifs', route: 'ftarif/get', set: 'TARIFS', keys: null},
    {member: 'tarifselects', route: 'ftarifselect/get', set: 'TARIFSELECTS', keys: null},
    {member: 'modeles', route: 'fmodele/get', set: 'MODELES', keys: null},
    {member: 'artmodeles', route: 'fartmodele/get', set: 'ARTMODELES', keys: BY_ARTICLE}
  ];

  // The body a list is asked with, from keysOf's answer (undefined: no body).
  function bodyOf(read, k) {
    if (!read.keys) return undefined;
    var body = {};
    Object.keys(read.keys).forEach(function (column) {
      var part = read.keys[column];
      body[column] = Array.isArray(part) ? part.map(function (x) { return k[x]; }) : k[part];
    });
    return body;
  }
  // Which parts of keysOf a list's keys take.
  function partsOf(read) {
    return Object.keys(read.keys || {}).reduce(function (all, column) { return all.concat(read.keys[column]); }, []);
  }
  // The lists whose keys take nothing but the given parts (the whole lists among them).
  function readsOn(parts) {
    return READS.filter(function (r) { return partsOf(r).every(function (x) { return parts.indexOf(x) >= 0; }); });
  }
  // The lists whose keys take one of the given parts.
  function readsWith(parts) {
    return READS.filter(function (r) { return partsOf(r).some(function (x) { return parts.indexOf(x) >= 0; }); });
  }

  // A row the keys select, as the list routes filter: equal to each key, or one of a list.
  function matches(row, keys) {
    return Object.keys(keys || {}).every(function (name) {
      var want = keys[name];
      return Array.isArray(want) ? want.indexOf(row[name]) >= 0 : row[name] === want;
    });
  }

  // The pricing context of `article` for `customer` (the ticket's customer account `ctNum`):
  // rows by data set name, each list narrowed to what its keys select.
  function select(article, customer, ctNum, rows) {
    var k = keysOf(article, customer, ctNum);
    var p = {article: article, customer: customer, family: k.family};
    READS.forEach(function (r) {
      var list = (rows && rows[r.set]) || [];
      var keys = bodyOf(r, k);
      p[r.member] = keys ? list.filter(function (row) { return matches(row, keys); }) : list.slice();
    });
    return p;
  }

  // A context's rows again by data set name, for a select with some lists read anew.
  function rowsOf(p) {
    var rows = {};
    READS.forEach(function (r) { rows[r.set] = p[r.member] || []; });
    return rows;
  }

  return {READS: READS, keysOf: keysOf, bodyOf: bodyOf, readsOn: readsOn, readsWith: readsWith, matches: matches,
          select: select, rowsOf: rowsOf};
});
