// The money module's returns and closing totals: what a sale line has left to return and the
// amounts of returning it, and a session's totals from its stored tickets. A part of the one
// money module (ui/js/money.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./units.js'), require('./lines.js'), require('./totals.js'));
  } else root.VTQ.moneyReturns = factory(root.VTQ.moneyUnits, root.VTQ.moneyLines, root.VTQ.moneyTotals);
})(this, function (moneyUnits, moneyLines, moneyTotals) {
  'use strict';
  var divRound = moneyUnits.divRound, toCents = moneyUnits.toCents, fromCents = moneyUnits.fromCents,
      toQty = moneyUnits.toQty, fromQty = moneyUnits.fromQty, TAUX_FIXED = moneyUnits.TAUX_FIXED;
  var isStamp = moneyLines.isStamp, LINE_AMOUNT = moneyLines.LINE_AMOUNT, spread = moneyLines.spread;
  var taxedLine = moneyTotals.taxedLine, isComponent = moneyTotals.isComponent,
      articleQty = moneyTotals.articleQty;

  // --- returns --------------------------------------------------------------------------------------
  var AMOUNT_FIELDS = ['DL_MONTANTTTC_AVANTREMISE', 'DL_REMISE_MT', 'DL_MONTANTTTC', 'DL_MONTANTHT'];
  // What earlier vouchers' lines took back of a sale line, and what is left (thousandths).
  function returnedQty(earlierLines) {
    return (earlierLines || []).reduce(function (a, l) { return a + Math.abs(toQty(l.DL_QTE)); }, 0);
  }
  function returnable(saleLine, earlierLines) {
    return Math.max(0, Math.abs(toQty(saleLine.DL_QTE)) - returnedQty(earlierLines));
  }
  // The amounts of returning `qty` of a sale line after `earlier` was returned (thousandths): each
  // amount is the share of the sale's up to the new total less the share up to the earlier one,
  // so the vouchers of a line always add up to the exact negative of the sale's line.
  // A tax of a fixed amount for the line is shared the same way: the voucher's line carries its
  // share as its own fixed amount, so the vouchers give back the sale's exactly. So is a discount
  // of an amount for the line (the ticket's share, an amount the cashier typed): left whole, one
  // unit returned would carry the whole line's discount and its columns would not give its amount.
  function returnAmounts(saleLine, earlier, qty) {
    var sold = Math.abs(toQty(saleLine.DL_QTE));
    var share = function (whole) { return divRound(whole * (earlier + qty), sold) - divRound(whole * earlier, sold); };
    var out = {DL_QTE: fromQty(0 - qty)};
    AMOUNT_FIELDS.forEach(function (f) { out[f] = fromCents(0 - share(toCents(saleLine[f]))); });
    [1, 2, 3].forEach(function (i) {
      if (saleLine['DL_TYPETAUX' + i] === TAUX_FIXED) out['DL_TAXE' + i] = fromCents(share(toCents(saleLine['DL_TAXE' + i])));
    });
    // A sale line's share of its ticket discount (an amount) is given back in the same proportion.
    ['01', '02', '03'].forEach(function (n) {
      var pair = 'DL_REMISE' + n + 'REM_';
      if ((saleLine[pair + 'TYPE'] || LINE_AMOUNT) === LINE_AMOUNT && saleLine[pair + 'VALEUR']) {
        out[pair + 'VALEUR'] = fromCents(share(toCents(saleLine[pair + 'VALEUR'])));
      }
    });
    // DL_QTE counts units, EU_QTE the sale unit (packs of a packaging: 3 units of a pack of 6 are
    // half a pack); shared as the amounts are, so the vouchers give back the packs sold exactly.
    var packs = saleLine.EU_QTE === undefined || saleLine.EU_QTE === null ? saleLine.DL_QTE : saleLine.EU_QTE;
    out.EU_QTE = fromQty(0 - share(Math.abs(toQty(packs))));
    return out;
  }
  // The components of a composed line: the lines that name its article in a non-empty
  // AR_REFCOMPOSE and follow it in the stored order (a line without an article, such as a gift
  // card, has none); a second line of the same composed article has its own.
  function componentsOf(lines, parent) {
    if (!parent.AR_REF || isComponent(parent)) return [];
    var group = moneyLines.compositions(lines || []).filter(function (g) { return g.line === parent || (!!parent.PK_ID && g.line.PK_ID === parent.PK_ID); })[0];
    return group ? group.parts : [];
  }
  // Why a sale line cannot be returned, or null: a gift card sold is not taken back (its value may
  // already be spent; a refund would pay it twice), a component follows its composed article, the
  // stamp stays with the sale, and the ticket discount goes back with the articles (each is
  // returned net of its share).
  function returnRefusal(line) {
    if (line.DL_GIFTCARD) return 'Une carte cadeau vendue ne se rembourse pas.';
    if (isStamp(line)) return 'Le timbre reste avec la vente.';
    if (moneyLines.isTicketDiscount(line)) return 'La remise du ticket suit les articles rendus.';
    if (isComponent(line)) return 'Un composant suit son article composé.';
    return null;
  }

  // Returning `qty` of a sale line after its earlier vouchers' lines: its amounts, then those of
  // its components, which follow in proportion ([{from: sale line, amounts}]).
  // What `n` of `sold` (thousandths) returns of amounts `whole` (cents) taken together: their
  // total's share rounded once, shared by the amounts (largest remainders first); amounts of both
  // signs (a part whose fixed tax is above its share) each rounded alone, the cents the total
  // rounds apart going to the largest. All of `sold` gives each amount back whole.
  function together(whole, n, sold) {
    var all = whole.reduce(function (a, w) { return a + w; }, 0), target = divRound(all * n, sold);
    var sign = whole.some(function (v) { return v < 0; }) ? -1 : 1;
    if (whole.every(function (v) { return v * sign >= 0; })) {
      return spread(target, whole.map(function (v) { return v * sign; })).map(function (v) { return v * sign; });
    }
    var each = whole.map(function (w) { return divRound(w * n, sold); });
    var largest = whole.reduce(function (k, w, i) { return Math.abs(w) > Math.abs(whole[k]) ? i : k; }, 0);
    each[largest] += target - each.reduce(function (a, v) { return a + v; }, 0);
    return each;
  }
  // The components that carry shares of the line's amount are returned together: each amount
  // of theirs rounded once for them all and shared by their own amounts, so that what they give
  // back adds up to their part of what the line gives back, voucher by voucher.
  function returnLines(saleLine, components, earlierLines, qty) {
    var before = returnedQty(earlierLines);
    var sold = Math.abs(toQty(saleLine.DL_QTE));
    var out = [{from: saleLine, amounts: returnAmounts(saleLine, before, qty)}];
    (components || []).forEach(function (part) {
      var per = Math.abs(toQty(part.DL_QTE));
      var done = divRound(per * before, sold);
      out.push({from: part, amounts: returnAmounts(part, done, divRound(per * (before + qty), sold) - done)});
    });
    var shared = out.slice(1).filter(function (x) { return toCents(x.from.DL_MONTANTTTC) !== 0; });
    if (shared.length > 1 && sold) {
      AMOUNT_FIELDS.forEach(function (f) {
        var whole = shared.map(function (x) { return toCents(x.from[f]); });
        var was = together(whole, before, sold), now = together(whole, before + qty, sold);
        shared.forEach(function (x, i) { x.amounts[f] = fromCents(was[i] - now[i]); });
      });
    }
    return out;
  }

  // --- closing reports ----------------------------------------------------------------------------
  // The session's totals from its stored tickets (closed ones count; cancelled ones are only
  // counted): by payment mode the payments' sums, by tax code the sums of the tickets' stored tax
  // summaries (so the report is the sum of its tickets), never a split of the session's total. A gift card
  // sold stands apart, outside sales and taxes; what it later pays for is a sale like any other.
  // cashModes: CBINDICE text -> true.
  function closingTotals(tickets, cashModes, openingFloat) {
    var modes = {}, sold = [], closed = [];
    var out = {tickets: 0, returns: 0, cancelled: 0};
    var cash = 0, cards = 0, cardCount = 0, articles = 0;
    (tickets || []).forEach(function (t) {
      var h = t.ENTETE;
      if (h.ZTICKET_STATUS === 3) { out.cancelled += 1; return; }
      if (h.ZTICKET_STATUS !== 2) return;
      if (String(h.DO_TYPE_OP || '').indexOf('RETOUR') === 0) out.returns += 1; else out.tickets += 1;
      closed.push(t);
      articles += articleQty(t.LIGNES);
      (t.LIGNES || []).forEach(function (l) {
        var amount = toCents(l.DL_MONTANTTTC);
        if (l.DL_GIFTCARD) {
          cards += amount;
          cardCount += amount < 0 ? -1 : 1;
          return;
        }
        if (taxedLine(l)) sold.push(l);
      });
      (t.REGLEMENTS || []).forEach(function (p) {
        var key = String(p.N_REGLEMENT);
        var m = modes[key] || (modes[key] = {mode: key, label: p.N_REGLEMENTLIB || key, count: 0, cents: 0});
        m.count += 1;
        m.cents += toCents(p.RG_MONTANT);
        if (cashModes[key]) cash += toCents(p.RG_MONTANT) + toCents(p.RG_MONTANTECART);
      });
    });
    var ttc = sold.reduce(function (a, l) { return a + toCents(l.DL_MONTANTTTC); }, 0);
    var ht = sold.reduce(function (a, l) { return a + toCents(l.DL_MONTANTHT); }, 0);
    var float = toCents(openingFloat);
    out.byMode = Object.keys(modes).sort().map(function (k) {
      var m = modes[k];
      return {mode: m.mode, label: m.label, count: m.count, amount: fromCents(m.cents)};
    });
    var table = moneyTotals.taxTable(closed);
    out.byTax = table.map(function (x) {
      return {code: x.code, rate: x.value, taux: x.taux, kind: x.kind, untaxed: !!x.untaxed, stored: !!x.stored, base: fromCents(x.base),
              ht: fromCents(x.ht), tax: fromCents(x.tax), ttc: fromCents(x.ttc)};
    });
    // The figures printed agree with the table: its taxes, and the sales less them before taxes
    // (the lines' own amounts before taxes, rounded line by line, are totalLinesHT).
    var taxes = moneyTotals.printedTotals(table).tax;
    out.totalTTC = fromCents(ttc);
    out.totalHT = fromCents(ttc - taxes);
    out.totalTax = fromCents(taxes);
    out.totalLinesHT = fromCents(ht);
    out.giftCards = {count: cardCount, amount: fromCents(cards)};
    out.articles = fromQty(articles);
    out.openingFloat = fromCents(float);
    out.cash = fromCents(cash);
    out.expectedCash = fromCents(float + cash);
    return out;
  }

  return {
    returnable: returnable, returnAmounts: returnAmounts, componentsOf: componentsOf,
    returnRefusal: returnRefusal, returnLines: returnLines, closingTotals: closingTotals
  };
});
