// The money module's discounts and changes the cashier makes: a line's discount, a typed price
// and whether one may be typed, and the ticket discount spread over the lines to the cent. A part
// of the one money module (ui/js/money.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./units.js'), require('./lines.js'));
  } else root.VTQ.moneyDiscounts = factory(root.VTQ.moneyUnits, root.VTQ.moneyLines);
})(this, function (moneyUnits, moneyLines) {
  'use strict';
  var HUNDRED_PERCENT = moneyUnits.HUNDRED_PERCENT, divRound = moneyUnits.divRound,
      toCents = moneyUnits.toCents, fromCents = moneyUnits.fromCents, toQty = moneyUnits.toQty,
      rateOf = moneyUnits.rateOf, roundTo = moneyUnits.roundTo, format = moneyUnits.format, parseDecimal = moneyUnits.parseDecimal,
      parseAmount = moneyUnits.parseAmount;
  var LINE_AMOUNT = moneyLines.LINE_AMOUNT, LINE_PERCENT = moneyLines.LINE_PERCENT,
      grossCents = moneyLines.grossCents, remiseCents = moneyLines.remiseCents,
      setExtra = moneyLines.setExtra, computeLine = moneyLines.computeLine, isStamp = moneyLines.isStamp;

  // --- a ticket discount spread over lines -------------------------------------------------------------
  // `total` cents shared in proportion to `weights` (integers), largest remainders first, so the
  // shares add up to the total exactly (for the taxes of a discount given on the whole ticket).
  function spread(total, weights) {
    var sum = weights.reduce(function (a, w) { return a + w; }, 0);
    if (!sum) return weights.map(function () { return 0; });
    var sign = total < 0 ? -1 : 1, abs = Math.abs(total);
    var shares = weights.map(function (w, i) {
      var exact = abs * w;
      return {i: i, share: Math.floor(exact / sum), rest: exact % sum};
    });
    var left = abs - shares.reduce(function (a, s) { return a + s.share; }, 0);
    shares.slice().sort(function (x, y) { return y.rest - x.rest || x.i - y.i; }).slice(0, left).forEach(function (s) { s.share += 1; });
    return shares.map(function (s) { return sign * s.share; });
  }

  // --- what the cashier changes on a line or a ticket ----------------------------------------------
  // A discount typed by the cashier: a percentage (at most 100, two decimals) or an amount.
  // Empty or zero takes the discount off.
  function parseDiscount(text, kind) {
    var s = String(text === undefined || text === null ? '' : text).trim();
    if (s === '' || /^0+(?:[.,]0*)?$/.test(s)) return {ok: true, discount: null};
    if (kind === LINE_PERCENT) {
      var r = parseDecimal(s, 2, 'un pourcentage', 'Pourcentage');
      if (!r.ok) return r;
      if (r.value > HUNDRED_PERCENT) return {ok: false, error: 'Une remise ne dépasse pas 100 %.'};
      return {ok: true, discount: {type: LINE_PERCENT, value: r.value / 100}};
    }
    var a = parseAmount(s);
    return a.ok ? {ok: true, discount: {type: LINE_AMOUNT, value: fromCents(a.cents)}} : a;
  }

  // The cashier's discount on a line (null takes it off), refused when it is worth more than what
  // the tariff discount left of the line.
  function setLineDiscount(line, d) {
    if (line.DL_GIFTCARD && d) return {ok: false, error: 'Une carte cadeau ne prend pas de remise.'};
    var unit = toCents(line.DL_PUTTC), qty = toQty(line.DL_QTE);
    var left = grossCents(unit, qty) - remiseCents(grossCents(unit, qty), qty, line.DL_REMISE01REM_TYPE || 0, line.DL_REMISE01REM_VALEUR);
    if (d && d.type === LINE_AMOUNT && toCents(d.value) > Math.abs(left)) {
      return {ok: false, error: 'La remise dépasse le montant de la ligne (' + format(left) + ').'};
    }
    line.DL_REMISE02REM_VALEUR = d ? d.value : 0;
    line.DL_REMISE02REM_TYPE = d ? d.type : LINE_AMOUNT;
    computeLine(line);
    return {ok: true};
  }

  // A unit price with taxes typed by the cashier; the priced one given again takes the change off
  // (the line is then priced again, for its tariff discount).
  function changePrice(line, cents) {
    if (!(cents >= 0)) return {ok: false, error: 'Saisissez un prix.'};
    if (cents === toCents(line.DL_PUTTC_NC)) {
      setExtra(line, 'PRIX_MODIFIE', undefined);
    } else {
      setExtra(line, 'PRIX_MODIFIE', true);
      line.DL_REMISE01REM_VALEUR = 0;
      line.DL_REMISE01REM_TYPE = LINE_AMOUNT;
      line.DL_REMISE_LIB = null;
    }
    line.DL_PUTTC = fromCents(cents);
    // The typed price holds taxes; a line priced before taxes keeps its basis.
    if (!moneyLines.pricedWithTaxes(line)) line.DL_PRIXUNITAIRE = moneyLines.otherUnit(moneyUnits.toPrice(line.DL_PUTTC), true, moneyUnits.slotsOf(line));
    computeLine(line);
    return {ok: true};
  }

  // A JSON text read as an object ({} for anything else).
  function jsonOf(v) {
    if (v && typeof v === 'object') return v;
    try { var x = JSON.parse(v || 'null'); return x && typeof x === 'object' ? x : {}; } catch (e) { return {}; }
  }

  // The ticket discount, kept in the header's DO_MOREPARAMS_JSON as REMISE_TICKET {TYPE, VALEUR}
  // with what the cash desk's settings made of it, under their names: BASE 'HT' (a percentage of
  // the ticket without taxes), COUPURE_MIN (the cut, in euros, the amount is rounded to) and
  // FORCE_ROUNDOWN_COUPURE_MIN (down, else to the nearest), the predefined discount's REMISEG_LIB
  // and the article AR_REF of its line.
  function ticketDiscountOf(header) {
    var r = jsonOf(header.DO_MOREPARAMS_JSON).REMISE_TICKET;
    if (!(r && r.VALEUR > 0)) return null;
    var d = {type: r.TYPE === LINE_PERCENT ? LINE_PERCENT : LINE_AMOUNT, value: r.VALEUR};
    if (r.BASE) d.base = r.BASE;
    if (r.COUPURE_MIN > 0) d.step = toCents(r.COUPURE_MIN);
    if (r.FORCE_ROUNDOWN_COUPURE_MIN === true) d.rounding = 'down';
    if (r.REMISEG_LIB) d.label = r.REMISEG_LIB;
    if (r.AR_REF) d.ref = r.AR_REF;
    return d;
  }
  function ticketDiscountRecord(d) {
    var r = {TYPE: d.type, VALEUR: d.value};
    if (d.base) r.BASE = d.base;
    if (d.step) r.COUPURE_MIN = fromCents(d.step);
    if (d.rounding) r.FORCE_ROUNDOWN_COUPURE_MIN = d.rounding === 'down';
    if (d.label) r.REMISEG_LIB = d.label;
    if (d.ref) r.AR_REF = d.ref;
    return r;
  }
  // The lines that share a ticket discount: those counted in the totals, by their amount after
  // their own discounts; a gift card keeps its value and the stamp its amount.
  function sharingLines(ticket) {
    return ticket.LIGNES.filter(function (l) { return l.DL_VALORISE && !l.DL_GIFTCARD && !isStamp(l); });
  }
  // What a ticket discount is taken on, in cents (without taxes: ht).
  function ticketDiscountBase(ticket, ht) {
    return sharingLines(ticket).reduce(function (a, l) { return a + beforeTicketDiscount(l, ht); }, 0);
  }
  // A percentage of an amount in cents, rounded to the cent.
  function percentOf(cents, percent) { return divRound(cents * rateOf(percent), HUNDRED_PERCENT); }
  function beforeTicketDiscount(line, ht) {
    var x = computeLine(Object.assign({}, line, {DL_REMISE03REM_VALEUR: 0}));
    return Math.max(0, toCents(ht ? x.DL_MONTANTHT : x.DL_MONTANTTTC));
  }
  // The discount d comes to on the ticket, in cents: its percentage of the ticket (with taxes, or
  // without where its base is HT) or its amount, rounded to its step, never more than the ticket.
  function ticketDiscountCents(ticket, d) {
    if (!d) return 0;
    var base = ticketDiscountBase(ticket);
    var c = d.type === LINE_PERCENT ? percentOf(d.base === 'HT' ? ticketDiscountBase(ticket, true) : base, d.value)
                                    : toCents(d.value);
    return Math.min(roundTo(c, d.step || 0, d.rounding === 'down' ? 'down' : 'nearest'), base);
  }
  // The ticket discount spread over the lines, in proportion to their amounts, as each line's third
  // discount (an amount): the lines add up to the discounted total to the cent, and each tax code's
  // amounts come from its own discounted total. Run again whenever the lines change. Answers the
  // ticket discount in cents.
  function spreadTicketDiscount(ticket) {
    var d = ticketDiscountOf(ticket.ENTETE);
    var lines = sharingLines(ticket);
    var weights = lines.map(function (l) { return beforeTicketDiscount(l); });
    var total = ticketDiscountCents(ticket, d);
    spread(total, weights).forEach(function (share, i) {
      lines[i].DL_REMISE03REM_VALEUR = fromCents(share);
      lines[i].DL_REMISE03REM_TYPE = LINE_AMOUNT;
      computeLine(lines[i]);
    });
    return total;
  }
  // Sets (or, with null, takes off) the ticket discount; an amount above the ticket is refused.
  function setTicketDiscount(ticket, d) {
    var h = ticket.ENTETE;
    if (d && d.type === LINE_AMOUNT) {
      var base = ticketDiscountBase(ticket);
      if (toCents(d.value) > base) return {ok: false, error: 'La remise dépasse le montant du ticket (' + format(base) + ').'};
    }
    var more = jsonOf(h.DO_MOREPARAMS_JSON);
    if (d) more.REMISE_TICKET = ticketDiscountRecord(d); else delete more.REMISE_TICKET;
    h.DO_MOREPARAMS_JSON = JSON.stringify(more);
    return {ok: true, cents: spreadTicketDiscount(ticket)};
  }

  return {
    spread: spread, parseDiscount: parseDiscount, setLineDiscount: setLineDiscount, changePrice: changePrice,
    jsonOf: jsonOf, ticketDiscountOf: ticketDiscountOf,
    ticketDiscountBase: ticketDiscountBase, ticketDiscountCents: ticketDiscountCents, percentOf: percentOf, spreadTicketDiscount: spreadTicketDiscount,
    setTicketDiscount: setTicketDiscount
  };
});
