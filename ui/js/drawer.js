// The cash drawer in integer cents (amounts through the money module): the cash paid in and out during
// a session, the expected cash of a closing report, the count by coins and notes and the gap.
// Pure: the page (VTQ.drawer) and the page tests under node load the same file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'));
  else root.VTQ.drawer = factory(root.VTQ.money);
})(this, function (money) {
  'use strict';

  // The euro's notes and coins, largest first, in cents: what a count goes by where the cash desk's
  // settings name no denominations.
  var DENOMINATIONS = [50000, 20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5, 2, 1].map(function (c) {
    return {cents: c, label: (c >= 500 ? 'Billet de ' : 'Pièce de ') + money.format(c)};
  });

  // The two directions of a cash operation, with the accounting side of the entry (debit of the
  // cash account for money in, credit for money out).
  var DIRECTIONS = {
    IN: {code: 'IN', sens: '0', label: 'Entrée d\'espèces'},
    OUT: {code: 'OUT', sens: '1', label: 'Sortie d\'espèces'}
  };

  var toCents = money.toCents, euros = money.fromCents, formatCents = money.format;

  // The cash paid in and out, in cents, from the session's operations.
  function opsTotals(ops) {
    var out = {paidIn: 0, paidOut: 0};
    (ops || []).forEach(function (op) {
      var c = Math.abs(toCents(op.EC_MONTANT));
      if (op.EC_SENS === DIRECTIONS.OUT.sens) out.paidOut += c; else out.paidIn += c;
    });
    return out;
  }

  // A count: how many of each denomination ({cents: number}; denominations: [{label, cents}], the
  // euro's by default), or the total alone (total, in cents). Answers the items kept in the device
  // record (the float item's label and unit value, CP_LIB and CP_VAL, with its quantity CP_QTE and
  // total CP_TOTAL, in euros) and the total in cents.
  // The cash a drawer may hold, in cents: under a million euros. A shop's till holds a few
  // thousand; a float or a count at a million or more is no cash counted but keys gone astray (a
  // barcode of seven digits or more read as euros passes it), so it is refused in words.
  var MOST_CASH_CENTS = 100000000;
  // Why an amount of cash (a float, a count) is refused, or null.
  function cashRefusal(cents) {
    if (cents < MOST_CASH_CENTS) return null;
    return 'Montant refusé : ' + (Number.isSafeInteger(cents) ? formatCents(cents) + ' dépasse' : 'il dépasse') +
        " ce qu'une caisse peut contenir (moins de " + formatCents(MOST_CASH_CENTS) + ').';
  }
  function held(total) {
    var why = cashRefusal(total);
    if (why) throw new Error(why);
    return total;
  }

  function count(byValue, totalOnly, denominations) {
    if (totalOnly !== null && totalOnly !== undefined) {
      if (!(totalOnly >= 0) || Math.floor(totalOnly) !== totalOnly) throw new Error('Montant compté invalide.');
      return {items: [], total: held(totalOnly), totalOnly: true};
    }
    var items = [];
    var total = 0;
    (denominations && denominations.length ? denominations : DENOMINATIONS).forEach(function (d) {
      var n = byValue && byValue[d.cents];
      if (n === undefined || n === null || n === 0) return;
      if (!(n > 0) || Math.floor(n) !== n) throw new Error('Nombre invalide pour ' + d.label + '.');
      items.push({CP_LIB: d.label, CP_VAL: euros(d.cents), CP_QTE: n, CP_TOTAL: euros(d.cents * n)});
      total += d.cents * n;
    });
    return {items: items, total: held(total), totalOnly: false};
  }

  // The drawer's part of a closing report: the operations, the cash paid in and out and the cash
  // expected in the drawer (opening float + cash payments + paid in - paid out), in euros as the
  // report carries its other amounts.
  function applyToReport(report, ops) {
    var t = opsTotals(ops);
    // Each with its direction and the shop's type of movement (Apport, Dépense...) when it has one.
    report.cashOps = (ops || []).map(function (op) {
      var out = op.EC_SENS === DIRECTIONS.OUT.sens;
      return {label: out ? DIRECTIONS.OUT.label : DIRECTIONS.IN.label, type: op.EC_NATURE_LIB || null, out: out,
              reason: op.EC_INTITULE, at: op.MD_DATE_CREATION, amount: euros(Math.abs(toCents(op.EC_MONTANT)))};
    });
    report.paidIn = euros(t.paidIn);
    report.paidOut = euros(t.paidOut);
    report.expectedCash = euros(toCents(report.openingFloat) + toCents(report.cash) + t.paidIn - t.paidOut);
    return report;
  }

  // The count of a Z closing against the expected cash: counted and gap (counted - expected).
  function applyCount(report, c) {
    report.counted = euros(c.total);
    report.countItems = c.items;
    report.gap = euros(c.total - toCents(report.expectedCash));
    return report;
  }

  return {DENOMINATIONS: DENOMINATIONS, DIRECTIONS: DIRECTIONS, MOST_CASH_CENTS: MOST_CASH_CENTS, cashRefusal: cashRefusal,
          opsTotals: opsTotals, count: count,
          applyToReport: applyToReport, applyCount: applyCount};
});
