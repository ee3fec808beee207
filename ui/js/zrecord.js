// The Z closing's record: the fields the closing signs (VTQ.signature.signClosing), made from the
// session's tickets, duplicates, cash movements and Z report. Pure: the signing flows make the
// record at the Z; the chain's check (chain.js) makes its totals, drawer and movements again from
// the stored records with these same functions, so that both read a closing one way.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'), require('./signature.js'));
  else root.VTQ.zRecord = factory(root.VTQ.money, root.VTQ.signature);
})(this, function (M, S) {
  'use strict';

  // The session's totals that the closing signs, from its tickets as the reports add them.
  // t: the figures closingTotals gives of the tickets, when the caller has them already.
  function sessionTotals(tickets, t) {
    t = t || M.closingTotals(tickets || [], {}, 0);
    return {
      BY_MODE: t.byMode.map(function (m) { return {MODE: String(m.mode), CENTS: M.toCents(m.amount)}; }),
      // Each code's base and tax, as closings have always signed them (not the report's rows of
      // amounts before taxes, nor its rows of untaxed or exempt lines, which no ticket stores): a
      // closing signed earlier still checks.
      BY_TAX: t.byTax.filter(function (x) { return x.stored; }).map(function (x) {
        return {CODE: x.code, RATE: x.rate, HT: M.toCents(x.base), TVA: M.toCents(x.tax)};
      })
    };
  }
  function cents(v) { return v === null || v === undefined || v === '' ? null : M.toCents(v); }
  // The drawer as the closing signs it, from the Z report: the cash expected, counted and the
  // gap in cents, and the count by note and coin.
  function drawerOfReport(report) {
    var r = report || {};
    return {EXPECTED: cents(r.expectedCash), COUNTED: cents(r.counted), GAP: cents(r.gap),
            COUNT: (r.countItems || []).map(function (i) {
              return {CP_LIB: i.CP_LIB, CP_VAL: cents(i.CP_VAL), CP_QTE: i.CP_QTE, CP_TOTAL: cents(i.CP_TOTAL)};
            })};
  }
  // The session's movements as the closing lists them.
  function movementsOf(ops) {
    return (ops || []).map(function (op) {
      return {PIECE: op.PIECE || op.PK_ID, EC_SENS: op.EC_SENS, EC_MONTANT: cents(op.EC_MONTANT), SIGNATURE: op.SIGNATURE};
    });
  }
  function lastSeq(texts) {
    return texts.reduce(function (top, t) { var n = S.seqOf(t); return n !== null && n > top ? n : top; }, 0);
  }

  // The closing record's fields before it is signed. s: {tickets, duplicates, report (the Z
  // report, with its drawer's count), movements, and totals: the figures closingTotals gave of
  // those tickets, when the caller has them (a Z report's)}.
  function closingRecord(device, s, date) {
    return Object.assign({
      PIECE: (device.CAISSE || 'C') + '-Z-' + String(device.CAISSE_SESSION || '').slice(0, 8),
      MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION,
      CAISSE_SESSION_OUVERTURE: device.CAISSE_SESSION_OUVERTURE || null, DATE: date,
      LAST_TICKET: lastSeq((s.tickets || []).map(function (t) { return t.ENTETE.DO_SIGNATURE_DATA; })),
      LAST_DUPLICATA: lastSeq((s.duplicates || []).map(function (d) { return d.DUP_SIGNATURE_DATA; })),
      LAST_MOUVEMENT: lastSeq((s.movements || []).map(function (m) { return m.DATA; }))
    }, sessionTotals(s.tickets, s.totals), drawerOfReport(s.report), {MOVEMENTS: movementsOf(s.movements)});
  }

  return {sessionTotals: sessionTotals, drawerOfReport: drawerOfReport, movementsOf: movementsOf, closingRecord: closingRecord};
});
