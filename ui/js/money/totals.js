// The money module's totals and payments: a ticket's taxes by code and header totals, the
// articles it counts, and a payment's amounts, change and refusals. A part of the one money
// module (ui/js/money.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./units.js'), require('./lines.js'));
  } else root.VTQ.moneyTotals = factory(root.VTQ.moneyUnits, root.VTQ.moneyLines);
})(this, function (moneyUnits, moneyLines) {
  'use strict';
  var HUNDRED_PERCENT = moneyUnits.HUNDRED_PERCENT, divRound = moneyUnits.divRound,
      toCents = moneyUnits.toCents, fromCents = moneyUnits.fromCents, toQty = moneyUnits.toQty,
      fromQty = moneyUnits.fromQty, format = moneyUnits.format, lineRate = moneyUnits.lineRate,
      netOf = moneyUnits.netOf;
  var isStamp = moneyLines.isStamp;

  // --- totals and taxes ---------------------------------------------------------------------------------
  // A ticket's taxes by code from amounts with taxes: the amount without taxes of each code is
  // computed once from its total (so a return cancels its sale to the cent).
  function taxSplit(byCode) {
    return Object.keys(byCode).sort().map(function (code) {
      var x = byCode[code];
      var ht = netOf(x.ttc, x.rate);
      return {code: code, rate: x.rate, ttc: x.ttc, ht: ht, tax: x.ttc - ht};
    });
  }
  function addToCode(byCode, code, rate, ttc) {
    var x = byCode[code] || (byCode[code] = {rate: rate, ttc: 0});
    x.ttc += ttc;
  }

  // Each code's lines' amounts without taxes made to add up to the code's own (split once from its
  // total): each line keeps its own split, and the few cents between the two go, one each, to the
  // lines whose own split was rounded furthest the other way. A return's lines get the exact
  // negatives of its sale's. Answers the amounts in cents, in the lines' order.
  function spreadNet(lines, codeNet) {
    var own = lines.map(function (l) {
      var ttc = toCents(l.DL_MONTANTTTC), rate = lineRate(l);
      var net = netOf(ttc, rate);
      return {ttc: ttc, net: net, rest: ttc * HUNDRED_PERCENT / (HUNDRED_PERCENT + rate) - net};
    });
    var gap = codeNet - own.reduce(function (a, x) { return a + x.net; }, 0);
    var step = gap < 0 ? -1 : 1;
    var order = own.map(function (x, i) { return i; }).filter(function (i) { return own[i].ttc !== 0; })
        .sort(function (i, j) { return step * (own[j].rest - own[i].rest) || i - j; });
    for (var k = 0; gap !== 0 && order.length; k = (k + 1) % order.length) {
      own[order[k]].net += step;
      gap -= step;
    }
    return own.map(function (x) { return x.net; });
  }

  // A line that counts in its code's taxes: a valued line or one with an amount.
  function taxedLine(l) { return toCents(l.DL_MONTANTTTC) !== 0 || !!l.DL_VALORISE; }

  // Totals and counters of a stored ticket's header, from its lines and payments; each tax code's
  // lines' DL_MONTANTHT are set to add up to the code's amount in the header.
  function computeTotals(ticket) {
    var h = ticket.ENTETE;
    var ttc = 0, discount = 0, byCode = {}, linesOf = {};
    ticket.LIGNES.forEach(function (l, i) {
      l.DL_NO = i + 1;
      l.DL_LIGNE = (i + 1) * 1000;
      var amount = toCents(l.DL_MONTANTTTC);
      ttc += amount;
      discount += toCents(l.DL_REMISE_MT);
      var code = l.DL_CODETAXE1 || '';
      if (taxedLine(l)) addToCode(byCode, code, lineRate(l), amount);
      (linesOf[code] || (linesOf[code] = [])).push(l);
    });
    var items = taxSplit(byCode);
    var netOfCode = {};
    items.forEach(function (x) { netOfCode[x.code] = x.ht; });
    Object.keys(linesOf).forEach(function (code) {
      var lines = linesOf[code];
      spreadNet(lines, netOfCode[code] || 0).forEach(function (c, i) { lines[i].DL_MONTANTHT = fromCents(c); });
    });
    var ht = items.reduce(function (a, x) { return a + x.ht; }, 0);
    var paid = 0, given = 0, change = 0, gaps = 0;
    // Numbered in the order they were taken (the store answers them newest first).
    var ordered = paymentsInOrder(ticket.REGLEMENTS);
    ordered.forEach(function (r, i) { ticket.REGLEMENTS[i] = r; });
    ticket.REGLEMENTS.forEach(function (r, i) {
      r.RG_NO_INTERNAL = i + 1;
      paid += toCents(r.RG_MONTANT);
      gaps += toCents(r.RG_MONTANTECART);
      given += toCents(r.RG_ESP_RECU);
      change += toCents(r.RG_ESP_RENDU);
    });
    h.DO_TOTALTTC = h.DO_TOTALTTC_P = h.DO_NETAPAYER = fromCents(ttc);
    h.DO_TOTALHT = h.DO_TOTALHTNET = fromCents(ht);
    h.DO_TAXES = fromCents(ttc - ht);
    h.DO_REMISE_MT = fromCents(discount);
    h.DO_MONTANTREGLE = fromCents(paid);
    h.DO_MONTANTREGLE_F = fromCents(paid + gaps);
    h.DO_RG_MONTANTECART = fromCents(gaps);
    h.DO_SOLDETTC = fromCents(ttc - paid);
    h.DO_RG_ESP_RECU_TOT = fromCents(given);
    h.DO_RG_ESP_RENDU_TOT = fromCents(change);
    h.DO_NB_LIGNES = ticket.LIGNES.length;
    h.DO_TOT_QTE = soldQuantity(ticket);
    h.DO_TAXE_ITEMS_JSON = JSON.stringify(items.map(function (x) {
      return {DL_CODETAXE: x.code, DL_TAXE: x.rate / 100, MONTANT_HT: fromCents(x.ht), MONTANT_TAXE: fromCents(x.tax)};
    }));
    return h;
  }

  // Payments in the order they were taken: by the number each got when taken (RG_NO_INTERNAL),
  // then by their time; the ones not numbered yet last, as they come.
  function paymentsInOrder(list) {
    var key = function (r) { return r.RG_NO_INTERNAL > 0 ? r.RG_NO_INTERNAL : Infinity; };
    return list.map(function (r, i) { return {r: r, i: i}; }).sort(function (a, b) {
      return (key(a.r) - key(b.r)) || String(a.r.MD_DATE_CREATION || '').localeCompare(String(b.r.MD_DATE_CREATION || '')) || a.i - b.i;
    }).map(function (x) { return x.r; });
  }

  // The articles of a ticket, one rule for the screen, the receipt, DO_TOT_QTE and the reports:
  // the lines' quantities, a composed article once (its components, at no price, are not
  // counted), and neither a gift card (it is no article: what it pays for is) nor the stamp. In
  // thousandths.
  function isComponent(l) { return !!l.AR_REFCOMPOSE; }
  function articleQty(lines) {
    return (lines || []).reduce(function (a, l) { return isComponent(l) || l.DL_GIFTCARD || isStamp(l) ? a : a + toQty(l.DL_QTE); }, 0);
  }
  function soldQuantity(ticket) { return fromQty(articleQty(ticket.LIGNES)); }

  // --- payments --------------------------------------------------------------------------------------
  function givesChange(mode) {
    var more = mode.R_MORE_PARAMS || {};
    return !!mode.ZCD_IS_ESPECE && more.RENDU_MONNAIE !== false;
  }
  function ceilingOf(mode) {
    var more = mode.R_MORE_PARAMS || {};
    return more.PLAFOND > 0 ? toCents(more.PLAFOND) : null;
  }

  // The payment of `typed` cents by `mode` on a ticket whose balance is `due` cents (negative: a
  // refund owed), `already` cents having been paid by that mode on the ticket. Answers the
  // amounts to store, in cents (received and change only for a cash mode), or the refusal.
  // `step` (cents, optional) rounds what settles a balance in cash to its nearest multiple: the
  // payment still settles the balance (amount), the cash that changes hands is the rounded one
  // (cash), and gap = cash - amount is the rounding difference the payment records. The exact
  // amount settles it too, without rounding.
  function payment(due, typed, mode, already, step) {
    if (!(typed > 0)) return {ok: false, error: 'Saisissez un montant.'};
    if (due === 0) return {ok: false, error: 'Le ticket est soldé.'};
    var cash = !!mode.ZCD_IS_ESPECE;
    var rounded = settling(due, mode, step), exact = Math.abs(due);
    var out;
    if (due > 0) {
      var settles = typed >= rounded || typed >= exact;
      // The exact amount is taken as it is: 12,36 typed on 12,36 due gives no change.
      var handed = !settles ? typed : typed === exact ? exact : typed >= rounded ? rounded : exact;
      if (typed > handed && !givesChange(mode)) return {ok: false, error: 'Le montant dépasse le reste dû.'};
      var kept = settles ? due : typed;
      out = {ok: true, amount: kept, cash: handed, gap: handed - kept, received: cash ? typed : null, change: cash ? typed - handed : null};
    } else {
      if (typed > Math.max(rounded, exact)) return {ok: false, error: 'Le montant dépasse le remboursement dû.'};
      var back = typed === rounded || typed === exact ? due : -typed;
      out = {ok: true, amount: back, cash: -typed, gap: -typed - back, received: cash ? 0 : null, change: cash ? typed : null};
    }
    var ceiling = ceilingOf(mode);
    if (ceiling !== null && Math.abs((already || 0) + out.amount) > ceiling) {
      return {ok: false, error: 'Ce mode de règlement est plafonné à ' + format(ceiling) + ' par ticket.'};
    }
    return out;
  }

  // What settles a balance of `due` cents (its size) by `mode`: in cash, rounded to `step`.
  function settling(due, mode, step) {
    return mode.ZCD_IS_ESPECE && step > 0 ? divRound(Math.abs(due), step) * step : Math.abs(due);
  }

  // A payment taken off a ticket still being sold (by its PK_ID); the totals follow, so the
  // balance is again what is left to pay, or the refund owed.
  function removePayment(ticket, id) {
    ticket.REGLEMENTS = ticket.REGLEMENTS.filter(function (r) { return r.PK_ID !== id; });
    return computeTotals(ticket);
  }

  // A stored payment as the ticket lists it, in cents: the amount kept (negative: a refund paid
  // out); for cash, what was handed over when it was more than that; and for a refund, what
  // goes back to the customer, the cash after its rounding (the rounding is the payment's gap).
  function paymentShown(p) {
    var amount = toCents(p.RG_MONTANT), received = toCents(p.RG_ESP_RECU), back = toCents(p.RG_ESP_RENDU);
    return {amount: amount, received: amount > 0 && received > amount ? received : null,
            handed: amount < 0 ? (back > 0 ? back : -amount) : null};
  }
  // What a ticket's refunds hand back, in cents.
  function refundHanded(ticket) {
    return (ticket.REGLEMENTS || []).reduce(function (a, p) { return a + (paymentShown(p).handed || 0); }, 0);
  }

  return {
    taxSplit: taxSplit, taxedLine: taxedLine, computeTotals: computeTotals, isComponent: isComponent,
    articleQty: articleQty, soldQuantity: soldQuantity, givesChange: givesChange, payment: payment,
    settling: settling, removePayment: removePayment, paymentShown: paymentShown, refundHanded: refundHanded,
    paymentsInOrder: paymentsInOrder
  };
});
