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
  var HUNDRED_PERCENT = moneyUnits.HUNDRED_PERCENT, divRound = moneyUnits.divRound, roundTo = moneyUnits.roundTo,
      toCents = moneyUnits.toCents, fromCents = moneyUnits.fromCents, toQty = moneyUnits.toQty,
      fromQty = moneyUnits.fromQty, format = moneyUnits.format,
      TAUX_PERCENT = moneyUnits.TAUX_PERCENT;
  var isStamp = moneyLines.isStamp, isTicketDiscount = moneyLines.isTicketDiscount;

  // --- totals and taxes ---------------------------------------------------------------------------------
  // A line that counts in the ticket's totals and taxes (DL_VALORISE): not a component of a
  // composed article nor a sub-total.
  function taxedLine(l) { return l.DL_VALORISE === 1 || l.DL_VALORISE === true; }

  // The taxes of stored lines by tax code, each code's tax rounded once, from the code's total on
  // the ticket: where its lines are priced with taxes, that total with taxes (the lines' bases
  // plus their taxes at that code) is undone to the cent and the tax is what it leaves; else the
  // base is the sum of its lines' bases and the tax its rate of it, rounded to the cent. A fixed
  // or per-unit amount adds the lines' amounts. The lines keep their own amounts. A code keeps how it applies, so a
  // fixed-amount tax stands apart from the VAT. The ticket discount's line brings what it takes
  // off each code (its own split, priced with taxes); a composed line whose components carry
  // shares brings its parts, each by its own taxes (moneyLines.taxedParts). Sorted by code.
  function keyOf(t) { return t.code + '|' + t.taux + (t.taux === TAUX_PERCENT ? '|' + t.value : ''); }
  function taxSummary(lines) {
    var byCode = {};
    moneyLines.taxedParts(lines || []).forEach(function (p) {
      p.taxes.forEach(function (t) {
        var key = keyOf(t);
        var x = byCode[key] || (byCode[key] = {code: t.code, value: t.value, taux: t.taux, kind: t.kind, base: 0, tax: 0,
                                               gross: 0, withTax: false});
        x.base += t.base;
        x.tax += t.cents;
        x.gross += t.base + t.cents;
        if (p.withTax) x.withTax = true;
      });
    });
    return Object.keys(byCode).sort().map(function (k) {
      var x = byCode[k];
      if (x.taux === TAUX_PERCENT) {
        var rate = moneyUnits.rateOf(x.value);
        if (x.withTax) {
          x.base = divRound(x.gross * HUNDRED_PERCENT, HUNDRED_PERCENT + rate);
          x.tax = x.gross - x.base;
        } else x.tax = divRound(x.base * rate, HUNDRED_PERCENT);
      }
      return {code: x.code, value: x.value, taux: x.taux, kind: x.kind, base: x.base, tax: x.tax};
    });
  }

  // A stored tax summary (DO_TAXE_ITEMS_JSON) read back: each code as taxSummary gives it, in
  // cents; an unreadable text reads as none.
  function storedTaxes(h) {
    var items;
    try { items = JSON.parse((h && h.DO_TAXE_ITEMS_JSON) || '[]') || []; } catch (e) { items = []; }
    return (Array.isArray(items) ? items : []).map(function (t) {
      return {code: t.DL_CODETAXE || '', value: Number(t.DL_TAXE) || 0, taux: t.DL_TYPETAUX || 0, kind: t.DL_TYPETAXE || 0,
              base: toCents(t.MONTANT_HT), tax: toCents(t.MONTANT_TAXE)};
    });
  }
  // The tax table of stored tickets as printed (one for a receipt, a session's for the X and Z):
  // one row per tax code, its base and tax the sums of the tickets' stored summaries (base: the
  // amount each code was taken on, as stored), and the figures printed, which add up: each row's
  // amount with taxes (ttc) is what its lines come to, its amount before taxes (ht) that less its
  // tax. Where a line carries more than one tax (stacked or side by side), its amount is printed
  // once, in the row of its VAT (else of its first tax), less its other taxes, each of which is
  // printed in its own code's row as its amount alone (the ticket discount's line, by the codes
  // its split names, likewise: each VAT code its part's base and tax). The valued lines without
  // any tax (the stamp; opts.cards: the gift cards sold too, which a receipt totals) are a row of
  // their own (`untaxed`), last; a line whose only tax is a rate of 0 under a code is printed in
  // that code's row. `stored`: the row is one of the stored summaries' codes. In cents, sorted by
  // code. So the rows' ht, tax and ttc add up to the tickets' amounts before taxes, taxes and
  // amounts with taxes as printed (printedTotals).
  function isVat(t) { return t.taux === TAUX_PERCENT && (t.kind === 0 || t.kind === 1); }
  function exemptionOf(line) {
    for (var i = 1; i <= 3; i++) {
      var code = line['DL_CODETAXE' + i];
      if (code && !(Number(line['DL_TAXE' + i]) || 0) && !(line['DL_TYPETAUX' + i] || 0)) {
        return {code: code, value: 0, taux: TAUX_PERCENT, kind: line['DL_TYPETAXE' + i] || 0};
      }
    }
    return null;
  }
  function taxTable(tickets, opts) {
    var cards = !!(opts && opts.cards);
    var byKey = {}, untaxed = null;
    var rowOf = function (x) {
      var k = keyOf(x);
      return byKey[k] || (byKey[k] = {code: x.code, value: x.value, taux: x.taux, kind: x.kind, base: 0, tax: 0, ttc: 0});
    };
    (tickets || []).forEach(function (t) {
      storedTaxes(t.ENTETE).forEach(function (x) {
        var row = rowOf(x);
        row.base += x.base;
        row.tax += x.tax;
        row.stored = true;
      });
      moneyLines.taxedParts(t.LIGNES || []).forEach(function (p) {
        if (p.line.DL_GIFTCARD && !cards) return;
        // A line whose only tax is a rate of 0 under a code (an exemption) is printed in that
        // code's row, which then says why it bears no tax.
        var exempt = !p.taxes.length && exemptionOf(p.line);
        if (exempt) {
          rowOf(exempt).ttc += p.ttc;
          return;
        }
        if (!p.taxes.length) {
          untaxed = untaxed || {code: '', value: 0, taux: TAUX_PERCENT, kind: 0, untaxed: true, base: 0, tax: 0, ttc: 0};
          untaxed.base += p.ht;
          untaxed.tax += p.ttc - p.ht;
          untaxed.ttc += p.ttc;
          return;
        }
        // The ticket discount's line is what its shares took off each line, by code: each VAT
        // code's part its base and tax, any other tax its amount alone.
        var discount = isTicketDiscount(p.line), main = p.taxes.filter(isVat)[0] || p.taxes[0], given = 0;
        p.taxes.forEach(function (x) {
          if (x === main && !discount) return;
          var part = discount && isVat(x) ? x.base + x.cents : x.cents;
          rowOf(x).ttc += part;
          given += part;
        });
        rowOf(main).ttc += p.ttc - given;
      });
    });
    var rows = Object.keys(byKey).sort().map(function (k) { return byKey[k]; });
    if (untaxed) rows.push(untaxed);
    return rows.map(function (x) { x.ht = x.ttc - x.tax; return x; });
  }
  // A ticket's figures as printed and shown (cents): its tax table (gift cards sold in its row
  // without taxes), the table's taxes, the amount paid with taxes and that less the taxes.
  function ticketFigures(ticket) {
    var table = taxTable([ticket], {cards: true});
    var tax = printedTotals(table).tax, ttc = toCents(ticket.ENTETE.DO_TOTALTTC);
    return {table: table, ht: ttc - tax, tax: tax, ttc: ttc};
  }
  // The totals a tax table prints, from its rows (cents): amounts before taxes, taxes, with taxes.
  function printedTotals(rows) {
    return (rows || []).reduce(function (a, x) {
      return {ht: a.ht + x.ht, tax: a.tax + x.tax, ttc: a.ttc + x.ttc};
    }, {ht: 0, tax: 0, ttc: 0});
  }

  // Whether taxes by code (`taxes`: each its application `taux` and kind) are all VAT (rates of
  // kinds 0 and 1): a fixed or per-unit amount, or a tax of kind 2 or 3, is no VAT, and the
  // figures then say taxes.
  function allVat(taxes) { return taxes.every(function (t) { return !t.taux && !(t.kind > 1); }); }
  // The same of a header's tax summary.
  function vatOnly(h) {
    return allVat(storedTaxes(h));
  }
  // What a total of taxes is called, whether they are all VAT or not.
  function taxTotalLabel(vat) { return vat ? 'TVA' : 'Taxes'; }

  // Totals and counters of a stored ticket's header, from its lines and payments: the sums of the
  // valued lines' amounts without and with taxes, and their taxes by code; the discounts, the
  // ticket discount's line among them.
  function computeTotals(ticket) {
    var h = ticket.ENTETE;
    var ttc = 0, ht = 0, discount = 0;
    moneyLines.followParts(ticket.LIGNES);
    ticket.LIGNES.forEach(function (l) {
      if (!taxedLine(l)) return;
      ttc += toCents(l.DL_MONTANTTTC);
      ht += toCents(l.DL_MONTANTHT);
      discount += isTicketDiscount(l) ? -toCents(l.DL_MONTANTTTC) : toCents(l.DL_REMISE_MT);
    });
    var items = taxSummary(ticket.LIGNES);
    var paid = 0, given = 0, change = 0, gaps = 0;
    // Numbered in the order they were taken (the store answers them newest first).
    var ordered = paymentsInOrder(ticket.REGLEMENTS);
    ordered.forEach(function (r, i) { ticket.REGLEMENTS[i] = r; });
    ticket.REGLEMENTS.forEach(function (r) {
      paid += toCents(r.RG_MONTANT);
      gaps += toCents(r.RG_MONTANTECART);
      given += toCents(r.RG_ESP_RECU);
      change += toCents(r.RG_ESP_RENDU);
    });
    h.DO_TOTALTTC = h.DO_NETAPAYER = fromCents(ttc);
    h.DO_TOTALTTC_P = fromCents(ht + items.reduce(function (a, x) { return a + x.tax; }, 0));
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
      return {DL_CODETAXE: x.code, DL_TAXE: x.value, DL_TYPETAUX: x.taux, DL_TYPETAXE: x.kind,
              MONTANT_HT: fromCents(x.base), MONTANT_TAXE: fromCents(x.tax)};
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
  // counted), and neither a gift card (it is no article: what it pays for is), the stamp nor the
  // ticket discount. In thousandths.
  var isComponent = moneyLines.isComponent;
  function articleQty(lines) {
    return (lines || []).reduce(function (a, l) { return isComponent(l) || l.DL_GIFTCARD || isStamp(l) || isTicketDiscount(l) ? a : a + toQty(l.DL_QTE); }, 0);
  }
  function soldQuantity(ticket) { return fromQty(articleQty(ticket.LIGNES)); }

  // A per-depot list of an article as the shop's server sends it: the list itself, or a string
  // holding the list's JSON text; nothing, an empty text or a text that is no list is no list.
  function itemsOf(value) {
    var list = moneyUnits.jsonOf(value);
    return Array.isArray(list) ? list : [];
  }
  function sameDepot(item, header) {
    return !!item && item.DE_NO !== undefined && item.DE_NO !== null && Number(item.DE_NO) === Number(header.DE_NO);
  }
  function isQty(v) { return typeof v === 'number' ? isFinite(v) : typeof v === 'string' && v.trim() !== '' && isFinite(Number(v)); }

  // The stock left in the ticket's depot: that depot's stock at the last sync-down, less what the
  // cash desks of the ticket's site had sold from it by then, less what this session has sold
  // since (on its other tickets). Null, so no figure shown, for an article kept out of stock
  // ("AUCUN") or without a stock entry for the depot: the shop's total over every depot would
  // say there is stock on a shelf that may have none.
  function stockLeft(article, header, soldInSession) {
    if (String(article.AR_SUIVISTOCKLIB || '').trim().toUpperCase() === 'AUCUN') return null;
    if (header.DE_NO === undefined || header.DE_NO === null) return null;
    var stock = itemsOf(article.ARTSTOCK_ITEMS_JSON).filter(function (i) { return sameDepot(i, header); })[0];
    if (!stock || !isQty(stock.AS_QTESTO)) return null;
    var sold = itemsOf(article.ARTVTEVTQ_ITEMS_JSON).filter(function (i) {
      return sameDepot(i, header) && !!header.MD_SITEGID && i.SITE_GID === header.MD_SITEGID;
    })[0];
    var soldBefore = sold && isQty(sold.QTE_VENTE_VTQ) ? toQty(sold.QTE_VENTE_VTQ) : 0;
    return fromQty(toQty(stock.AS_QTESTO) - soldBefore - toQty(soldInSession || 0));
  }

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
  // `step` (optional, as settling takes it) rounds cash that settles a balance, whatever was
  // typed, the amount offered too: the payment still settles the balance (amount), the cash that
  // changes hands is the rounded one (cash), and gap = cash - amount is the rounding difference
  // the payment records. Cash that would settle it unrounded (the exact balance where it rounds
  // up, a refund of more than its rounding) is refused in words; a part paid is taken as typed.
  function payment(due, typed, mode, already, step) {
    if (!(typed > 0)) return {ok: false, error: 'Saisissez un montant.'};
    if (due === 0) return {ok: false, error: 'Le ticket est soldé.'};
    var cash = !!mode.ZCD_IS_ESPECE;
    var rounded = settling(due, mode, step), exact = Math.abs(due);
    var out;
    if (due > 0) {
      if (typed < rounded && typed >= exact) {
        return {ok: false, error: 'En espèces, le reste se règle arrondi : ' + format(rounded) + '.'};
      }
      var settles = typed >= rounded;
      var handed = settles ? rounded : typed;
      if (typed > handed && !givesChange(mode)) return {ok: false, error: 'Le montant dépasse le reste dû.'};
      var kept = settles ? due : typed;
      out = {ok: true, amount: kept, cash: handed, gap: handed - kept, received: cash ? typed : null, change: cash ? typed - handed : null};
    } else {
      if (typed > rounded) return {ok: false, error: 'Le montant dépasse le remboursement dû' + (rounded !== exact ? ' arrondi (' + format(rounded) + ').' : '.')};
      if (typed === exact && rounded !== exact) {
        return {ok: false, error: 'En espèces, le remboursement se fait arrondi : ' + format(rounded) + '.'};
      }
      var back = typed === rounded ? due : -typed;
      out = {ok: true, amount: back, cash: -typed, gap: -typed - back, received: cash ? 0 : null, change: cash ? typed : null};
    }
    return withinCeiling(mode, already, out.amount) || out;
  }
  // The refusal of `cents` more by `mode` on a ticket where it took `already` cents, past the
  // mode's ceiling per ticket; null within it (a payment fixed into the mode is held to it too).
  function withinCeiling(mode, already, cents) {
    var ceiling = ceilingOf(mode);
    if (ceiling !== null && Math.abs((already || 0) + cents) > ceiling) {
      return {ok: false, error: 'Ce mode de règlement est plafonné à ' + format(ceiling) + ' par ticket.'};
    }
    return null;
  }

  // What settles a balance of `due` cents (its size) by `mode`: in cash, rounded as `rounding`
  // says ({step in cents, mode 'nearest', 'up' or 'down'}; a bare number: that step, to the nearest),
  // except a balance the rounding would leave nothing of, which cash settles as it is.
  function settling(due, mode, rounding) {
    var r = typeof rounding === 'number' ? {step: rounding, mode: 'nearest'} : rounding;
    var cents = mode.ZCD_IS_ESPECE && r && r.step > 0 ? roundTo(Math.abs(due), r.step, r.mode) : Math.abs(due);
    return cents > 0 ? cents : Math.abs(due);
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
    taxSummary: taxSummary, storedTaxes: storedTaxes, taxTable: taxTable, printedTotals: printedTotals, ticketFigures: ticketFigures, allVat: allVat, vatOnly: vatOnly, taxTotalLabel: taxTotalLabel, taxedLine: taxedLine, computeTotals: computeTotals, isComponent: isComponent,
    articleQty: articleQty, stockLeft: stockLeft, soldQuantity: soldQuantity, givesChange: givesChange, payment: payment, withinCeiling: withinCeiling,
    settling: settling, removePayment: removePayment, paymentShown: paymentShown, refundHanded: refundHanded,
    paymentsInOrder: paymentsInOrder
  };
});
