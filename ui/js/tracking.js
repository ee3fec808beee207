// Articles followed by batch or by serial number: which mode an article's tracking label names, and
// the batch or serial number the cash desk asks when such an article is added, read into the
// line's columns with the quantity it covers. Pure; the page tests load it.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'));
  else root.VTQ.tracking = factory(root.VTQ.money);
})(this, function (money) {
  'use strict';
  var SERIAL = 'serial', LOT = 'lot';
  // The label's words, case and accents aside: "Sérialisé", "Série" name serial numbers, "Lot",
  // "Par lot" batches; any other label ("AUCUN", "CMUP", "FIFO") asks for nothing.
  function bare(text) { return String(text || '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase(); }
  function trackingOf(article) {
    var label = bare(article && article.AR_SUIVISTOCKLIB);
    if (/\bseri/.test(label)) return SERIAL;
    if (/\blots?\b/.test(label)) return LOT;
    return null;
  }

  var LONGEST = 100;   // LS_NOSERIE is a varchar(100)
  function validDate(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    if (!m) return false;
    var d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
  }

  // What the cashier typed for one batch or serial number of an article of mode `kind`, for a
  // quantity still to cover of `left` thousandths (negative for a line taken back): the number,
  // and for a batch its complement, expiry and manufacturing dates ("YYYY-MM-DD", optional) and
  // the quantity it covers (all that is left when none is typed). A serial number covers one unit.
  // Answers {ok, lot: {number, complement, expiry, made, qty}} or {ok: false, error}.
  function readLot(kind, typed, left) {
    var sign = left < 0 ? -1 : 1;
    var number = String(typed.number || '').trim();
    var what = kind === SERIAL ? 'le numéro de série' : 'le numéro de lot';
    if (!number) return {ok: false, error: 'Saisissez ' + what + '.'};
    if (number.length > LONGEST) return {ok: false, error: 'Numéro trop long : ' + LONGEST + ' caractères au plus.'};
    if (kind === SERIAL) return {ok: true, lot: {number: number, complement: '', expiry: '', made: '', qty: sign * money.toQty(1)}};
    var complement = String(typed.complement || '').trim();
    if (complement.length > LONGEST) return {ok: false, error: 'Complément trop long : ' + LONGEST + ' caractères au plus.'};
    var expiry = String(typed.expiry || '').trim(), made = String(typed.made || '').trim();
    if (expiry && !validDate(expiry)) return {ok: false, error: 'Date de péremption invalide (AAAA-MM-JJ).'};
    if (made && !validDate(made)) return {ok: false, error: 'Date de fabrication invalide (AAAA-MM-JJ).'};
    if (expiry && made && made > expiry) return {ok: false, error: 'La date de fabrication suit la date de péremption.'};
    var qty = Math.abs(left);
    if (String(typed.qty || '').trim()) {
      var q = money.parseQuantity(typed.qty);
      if (!q.ok) return q;
      if (q.qty > Math.abs(left)) return {ok: false, error: 'Le lot couvre au plus ' + money.formatNumber(money.fromQty(Math.abs(left))) + '.'};
      qty = q.qty;
    }
    return {ok: true, lot: {number: number, complement: complement, expiry: expiry, made: made, qty: sign * qty}};
  }

  // A serial number already sold on the ticket for the article.
  function serialTaken(lines, arRef, number) {
    return (lines || []).some(function (l) { return l.AR_REF === arRef && l.LS_NOSERIE === number; });
  }

  // The line's columns of a batch or serial number read by readLot.
  function lineColumns(lot) {
    return {LS_NOSERIE: lot.number, LS_COMPLEMENT: lot.complement, LS_PEREMPTION: lot.expiry,
            LS_FABRICATION: lot.made, LS_QTE: money.fromQty(lot.qty)};
  }

  // A new quantity for a line of a tracked article: a serial number stays one unit; a batch
  // covers the line's quantity. Answers a refusal or null.
  function quantityRefusal(line, kind, qty) {
    if (!line.LS_NOSERIE || kind !== SERIAL || Math.abs(qty) === money.toQty(1)) return null;
    return 'Un numéro de série couvre une seule unité : ajoutez l\'article à nouveau pour un autre numéro.';
  }

  return {SERIAL: SERIAL, LOT: LOT, trackingOf: trackingOf, readLot: readLot, serialTaken: serialTaken,
          lineColumns: lineColumns, quantityRefusal: quantityRefusal};
});
