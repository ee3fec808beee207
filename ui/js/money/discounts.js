// The money module's discounts and changes the cashier makes: a line's discount, a typed price
// and whether one may be typed, and the ticket discount as a line of its own, its taxes split
// over the ticket's tax codes. A part of the one money module (ui/js/money.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./units.js'), require('./lines.js'));
  } else root.VTQ.moneyDiscounts = factory(root.VTQ.moneyUnits, root.VTQ.moneyLines);
})(this, function (moneyUnits, moneyLines) {
  'use strict';
  var jsonOf = moneyUnits.jsonOf;
  var HUNDRED_PERCENT = moneyUnits.HUNDRED_PERCENT, divRound = moneyUnits.divRound,
      toCents = moneyUnits.toCents, fromCents = moneyUnits.fromCents, toQty = moneyUnits.toQty,
      rateOf = moneyUnits.rateOf, roundTo = moneyUnits.roundTo, format = moneyUnits.format, parseDecimal = moneyUnits.parseDecimal,
      parseAmount = moneyUnits.parseAmount;
  var LINE_AMOUNT = moneyLines.LINE_AMOUNT, LINE_PERCENT = moneyLines.LINE_PERCENT,
      grossCents = moneyLines.grossCents, remiseCents = moneyLines.remiseCents,
      setExtra = moneyLines.setExtra, computeLine = moneyLines.computeLine, isStamp = moneyLines.isStamp;

  var spread = moneyLines.spread;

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
    var left = grossCents(unit, qty) - moneyLines.chainCents(grossCents(unit, qty), qty, moneyLines.discountsOf(line).tariff);
    if (d && d.type === LINE_AMOUNT && toCents(d.value) > Math.abs(left)) {
      return {ok: false, error: 'La remise dépasse le montant de la ligne (' + format(left) + ').'};
    }
    moneyLines.setDiscounts(line, {cashier: d ? {type: d.type, value: d.value} : null});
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
      moneyLines.setDiscounts(line, {tariff: []});
      line.DL_REMISE_LIB = null;
    }
    line.DL_PUTTC = fromCents(cents);
    // The typed price holds taxes; a line priced before taxes keeps its basis.
    if (!moneyLines.pricedWithTaxes(line)) line.DL_PRIXUNITAIRE = moneyLines.otherUnit(moneyUnits.toPrice(line.DL_PUTTC), true, moneyUnits.slotsOf(line));
    computeLine(line);
    return {ok: true};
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
  // The lines a ticket discount is taken on: those counted in the totals, by their amount after
  // their own discounts; neither a gift card (it keeps its value), the stamp, nor the discount's
  // own line.
  function sharingLines(lines) {
    return lines.filter(function (l) {
      return l.DL_VALORISE && !l.DL_GIFTCARD && !isStamp(l) && !moneyLines.isTicketDiscount(l);
    });
  }
  // What a ticket discount is taken on, in cents (without taxes: ht): the pieces it is shared
  // over, a composed line's parts where they carry its amount.
  function ticketDiscountBase(ticket, ht) {
    return sharedPieces(ticket.LIGNES, ht).reduce(function (a, p) { return a + p.weight; }, 0);
  }
  // A percentage of an amount in cents, rounded to the cent.
  function percentOf(cents, percent) { return divRound(cents * rateOf(percent), HUNDRED_PERCENT); }
  // A line as it is with `share` cents of the ticket discount taken off it (a copy, the share
  // last in its chain); 0: as it is before the ticket discount.
  function netOf(line, share) {
    var copy = Object.assign({}, line);
    computeLine(moneyLines.setDiscounts(copy, {share: share ? {type: LINE_AMOUNT, value: fromCents(share)} : null}));
    // A discount changes no quantity: a line of packs keeps its packs (its stored line knows
    // them, not its packaging's size).
    copy.EU_QTE = line.EU_QTE;
    return copy;
  }
  function beforeTicketDiscount(line, ht) {
    var x = netOf(line, 0);
    return Math.max(0, toCents(ht ? x.DL_MONTANTHT : x.DL_MONTANTTTC));
  }
  // The parts that carry each composed line's amount where its components carry shares
  // (moneyLines.sharedParts), by line: a function of a line, null for one that carries its own.
  function partsIn(lines) {
    var groups = moneyLines.compositions(lines);
    return function (line) {
      var g = groups.filter(function (x) { return x.line === line; })[0];
      return g ? moneyLines.sharedParts(g.line, g.parts) : null;
    };
  }
  // The discount d comes to on the ticket, in cents with taxes: its percentage of the ticket with
  // taxes or its amount, rounded to its step, never more than the ticket. Where its base is HT,
  // its percentage of the ticket before taxes is what it takes off before taxes (rounded to its
  // step, never more than that), and its taxes are added as the lines' codes take them off.
  function ticketDiscountCents(ticket, d) {
    if (!d) return 0;
    if (isBeforeTaxes(d)) return beforeTaxes(ticket.LIGNES, d).cents;
    var base = ticketDiscountBase(ticket);
    var c = d.type === LINE_PERCENT ? percentOf(base, d.value) : toCents(d.value);
    return Math.min(roundTo(c, d.step || 0, d.rounding === 'down' ? 'down' : 'nearest'), base);
  }
  // What the discount's cut (its step, COUPURE_MIN) made of the amount it comes to: null where it
  // changed nothing, else the amount before the cut and the amount taken, on the amount the cut
  // was made on: before taxes for a percentage of the ticket before taxes (base 'HT'), with
  // taxes otherwise.
  function ticketDiscountCut(ticket, d) {
    if (!d || !d.step) return null;
    var amount = isBeforeTaxes(d) ? function (x) { return beforeTaxesCents(ticket.LIGNES, x); } : function (x) { return ticketDiscountCents(ticket, x); };
    var asked = amount(Object.assign({}, d, {step: 0})), taken = amount(d);
    return asked === taken ? null : {asked: asked, taken: taken, step: d.step, down: d.rounding === 'down', base: isBeforeTaxes(d) ? 'HT' : 'TTC'};
  }
  // The cut told with the settings that made it, on the figures it was made on.
  function ticketDiscountCutText(cut) {
    var on = cut.base === 'HT' ? ' HT' : '';
    return 'Remise de ' + format(cut.asked) + on + ' ramenée à ' + format(cut.taken) + on + ' par les réglages de la remise : COUPURE_MIN ' +
        format(cut.step) + (cut.down ? ', arrondi inférieur (FORCE_ROUNDOWN_COUPURE_MIN).' : ', arrondi au plus proche.');
  }
  function isBeforeTaxes(d) { return d.type === LINE_PERCENT && d.base === 'HT'; }
  // What a percentage of the ticket before taxes is taken on: the pieces' amounts before taxes
  // (sharedPieces).
  function htWeights(lines) {
    return sharedPieces(lines, true).map(function (p) { return p.weight; });
  }
  // What the percentage takes off before taxes: of the lines' amounts before taxes, rounded to
  // its step, never more than they come to.
  function beforeTaxesCents(lines, d, weights) {
    var all = (weights || htWeights(lines)).reduce(function (a, w) { return a + w; }, 0);
    return Math.min(roundTo(percentOf(all, d.value), d.step || 0, d.rounding === 'down' ? 'down' : 'nearest'), all);
  }
  // A percentage of the ticket before taxes: what it takes off before taxes, shared over the
  // pieces by their amounts before taxes (shareOut), each rate's share taxed once (taxesByCode).
  // Answers the cents with taxes (the shares and their taxes) and the taxes by code.
  function beforeTaxes(lines, d) {
    var pieces = sharedPieces(lines, true);
    var ht = beforeTaxesCents(lines, d, pieces.map(function (p) { return p.weight; }));
    var taxes = taxesByCode(shareOut(pieces, ht, false));
    return {cents: ht - taxes.reduce(function (a, t) { return a + toCents(t.MONTANT_TAXE); }, 0), taxes: taxes};
  }
  // The pieces a ticket discount is shared over: each line it is taken on, or a composed line's
  // parts where its components carry shares of it ({line, of: the line or part, weight: its
  // amount with taxes, or before them with ht}).
  function sharedPieces(lines, ht) {
    var partsOf = partsIn(lines), out = [];
    sharingLines(lines).forEach(function (l) {
      var parts = partsOf(l);
      if (!parts) { out.push({line: l, of: l, weight: beforeTicketDiscount(l, ht)}); return; }
      parts.forEach(function (p) { out.push({line: l, of: p, weight: Math.max(0, toCents(ht ? p.DL_MONTANTHT : p.DL_MONTANTTTC))}); });
    });
    return out;
  }
  // `cents` of ticket discount shared over the pieces: over their rates first, by what each
  // rate's pieces come to, then within each rate by the pieces' own amounts (largest remainders
  // both times), so that each rate takes its part of the discount to the cent and the shares add
  // up to it. Each piece with its share ({line, of, cents, withTax}), those of none left out.
  function shareOut(pieces, cents, withTax) {
    var keys = [], byKey = {}, shares = pieces.map(function () { return 0; });
    pieces.forEach(function (p, i) {
      var k = ratesKey(p.of);
      if (!byKey[k]) { byKey[k] = []; keys.push(k); }
      byKey[k].push(i);
    });
    var sums = keys.map(function (k) { return byKey[k].reduce(function (a, i) { return a + pieces[i].weight; }, 0); });
    spread(cents, sums).forEach(function (g, j) {
      var idx = byKey[keys[j]];
      spread(g, idx.map(function (i) { return pieces[i].weight; })).forEach(function (x, n) { shares[idx[n]] = x; });
    });
    return pieces.map(function (p, i) { return {line: p.line, of: p.of, cents: shares[i], withTax: withTax}; })
        .filter(function (p) { return p.cents; });
  }
  // The taxes a share of `cents` taken off the line (or part) `of` takes with it, at that line's
  // rates, each rounded once: a share with taxes is undone from the last level down (each level's
  // amount before taxes divided out of it, to the cent), a share before taxes has each level's
  // rates applied to it. A fixed or per-unit amount is the line's and does not follow a discount.
  // Rows as lineTaxes gives them, in cents, of what the share takes off (negative).
  // Such an amount keeps its row, its base lowered by the share's base at its level.
  function shareTaxes(of, cents, withTax) {
    var qty = toQty(of.DL_QTE) || 1;
    var slots = moneyUnits.slotsOf(of);
    var rates = slots.filter(function (s) { return s.taux === moneyUnits.TAUX_PERCENT; });
    var ht = withTax ? moneyUnits.withoutTaxes(-cents, qty, rates) : -cents;
    var rows = moneyUnits.taxesOn(ht, qty, rates);
    var added = rows.reduce(function (a, t) { return a + t.cents; }, 0);
    // Undone, the share's taxes are what it holds beyond its amount before taxes: the cent a
    // level's division leaves goes to the last level's first rate.
    if (withTax && rows.length && ht + added !== -cents) rows[rows.length - 1].cents += -cents - ht - added;
    slots.filter(function (s) { return s.taux !== moneyUnits.TAUX_PERCENT; }).forEach(function (s) {
      var below = rows.filter(function (t) { return moneyUnits.levelOf(t.slot) < moneyUnits.levelOf(s); });
      rows.push({slot: s, base: ht + below.reduce(function (a, t) { return a + t.cents; }, 0), cents: 0});
    });
    return rows.map(function (t) {
      return {code: t.slot.code, value: t.slot.value, taux: t.slot.taux, kind: t.slot.kind, base: t.base, cents: t.cents};
    });
  }
  // The taxes a discount takes off, by tax code: the shares of the lines (or parts) that carry the
  // same rates added up first, then taxed once at those rates (shareTaxes), so that each code's
  // share of the discount bears its rate on its base, as the ticket's own rows do; the codes'
  // shares add up to the discount. A fixed or per-unit amount beside the rates (its base only)
  // is each share's own. Rows shaped as the header's DO_TAXE_ITEMS_JSON.
  function ratesKey(of) {
    return moneyUnits.slotsOf(of).filter(function (s) { return s.taux === moneyUnits.TAUX_PERCENT; })
        .map(function (s) { return [s.code, s.value, s.kind].join('|'); }).join(';');
  }
  function taxesByCode(pieces) {
    var groups = {}, order = [];
    pieces.forEach(function (p) {
      var k = ratesKey(p.of) + '#' + (p.withTax ? 1 : 0);
      if (!groups[k]) { groups[k] = {of: p.of, cents: 0, withTax: p.withTax, pieces: []}; order.push(k); }
      groups[k].cents += p.cents;
      groups[k].pieces.push(p);
    });
    var byKey = {};
    var add = function (t) {
      var key = t.code + '|' + t.taux + '|' + t.value;
      var x = byKey[key] || (byKey[key] = {code: t.code, value: t.value, taux: t.taux, kind: t.kind, base: 0, tax: 0});
      x.base += t.base;
      x.tax += t.cents;
    };
    var isRate = function (t) { return t.taux === moneyUnits.TAUX_PERCENT; };
    order.forEach(function (k) {
      var g = groups[k];
      shareTaxes(g.of, g.cents, g.withTax).filter(isRate).forEach(add);
      g.pieces.forEach(function (p) {
        shareTaxes(p.of, p.cents, p.withTax).filter(function (t) { return !isRate(t); }).forEach(add);
      });
    });
    return Object.keys(byKey).sort().map(function (k) { return byKey[k]; }).filter(function (x) { return x.base || x.tax; })
        .map(function (x) {
          return {DL_CODETAXE: x.code, DL_TAXE: x.value, DL_TYPETAUX: x.taux, DL_TYPETAXE: x.kind,
                  MONTANT_HT: fromCents(x.base), MONTANT_TAXE: fromCents(x.tax)};
        });
  }
  // The discount line of `cents` (what the discount takes off) of d's article and label: one
  // unit, negative, with taxes; its amount before taxes is what it takes off, less the taxes it
  // takes off. Not the sum of the codes' bases: a line's codes share one amount before taxes
  // (the VAT and an eco-tax beside it are both taken on it), and a line without taxes has no
  // code at all. Where the ticket has a single tax code the line's first tax slot names it too.
  function fillDiscountLine(line, d, cents, taxes) {
    var ht = 0 - cents - taxes.reduce(function (a, t) { return a + toCents(t.MONTANT_TAXE); }, 0);
    var one = taxes.length === 1 ? taxes[0] : null;
    [1, 2, 3].forEach(function (i) {
      moneyUnits.TAX_FIELDS.forEach(function (f) { line[f + i] = f === 'DL_CODETAXE' ? '' : 0; });
    });
    if (one) {
      line.DL_TAXE1 = one.DL_TAXE; line.DL_CODETAXE1 = one.DL_CODETAXE;
      line.DL_TYPETAUX1 = one.DL_TYPETAUX; line.DL_TYPETAXE1 = one.DL_TYPETAXE;
    }
    moneyLines.setDiscounts(line, {tariff: [], cashier: null, share: null});
    line.AR_REF = d.ref || '';
    line.DL_DESIGN = d.label || 'Remise';
    line.DL_REMISEG = 1;
    line.DL_VALORISE = 1;
    line.DL_TTC = 1;
    line.DL_QTE = line.EU_QTE = 1;
    line.DL_PUTTC = line.DL_PUTTC_NC = line.DL_MONTANTTTC = line.DL_MONTANTTTC_AVANTREMISE = fromCents(0 - cents);
    line.DL_PRIXUNITAIRE = line.DL_PRIXUNITAIRE_NC = line.DL_MONTANTHT = fromCents(ht);
    line.DL_REMISE_MT = 0;
    setExtra(line, 'REMISEG_TAXES', taxes.length ? taxes : undefined);
    return line;
  }
  // The ticket's discount line made to follow its lines: the amount of the header's discount on
  // the ticket as it is now, and its taxes by code. It keeps its place among the lines (the stored
  // order is the order of entry). Run again whenever the lines change. A ticket without the
  // discount loses its line. Answers the discount in cents.
  function applyTicketDiscount(ticket) {
    var d = ticketDiscountOf(ticket.ENTETE);
    var line = d ? ticket.LIGNES.filter(moneyLines.isTicketDiscount)[0] : null;
    var rest = ticket.LIGNES.filter(function (l) { return !moneyLines.isTicketDiscount(l); });
    if (!line) {
      if (rest.length !== ticket.LIGNES.length) ticket.LIGNES = rest;
      return 0;
    }
    if (isBeforeTaxes(d)) {
      var x = beforeTaxes(rest, d);
      fillDiscountLine(line, d, x.cents, x.taxes);
      return x.cents;
    }
    var cents = ticketDiscountCents(ticket, d);
    fillDiscountLine(line, d, cents, taxesByCode(shareOut(sharedPieces(rest, false), cents, true)));
    return cents;
  }
  // The sale's lines net of their shares of its discount line, by PK_ID (copies; the lines a
  // discount is not taken on as they are): what returning each article gives back.
  // A composed line's components that carry shares of it come net of their parts of its share
  // (as its taxes were split), so that they follow it when it is returned.
  function netOfTicketDiscount(lines) {
    var discount = (lines || []).filter(moneyLines.isTicketDiscount)[0];
    var out = {};
    (lines || []).forEach(function (l) { out[l.PK_ID] = l; });
    if (!discount) return out;
    var pieces = shareOut(sharedPieces(lines, false), -toCents(discount.DL_MONTANTTTC), true);
    var byLine = [];
    pieces.forEach(function (p) {
      var x = byLine.filter(function (y) { return y.line === p.line; })[0];
      if (!x) byLine.push(x = {line: p.line, share: 0, parts: []});
      x.share += p.cents;
      if (p.of !== p.line) x.parts.push(p);
    });
    byLine.forEach(function (s) {
      var n = out[s.line.PK_ID] = netOf(s.line, s.share);
      // What the line gives back is what was paid for it, its amount less its share, to the cent:
      // on a line priced before taxes (its amount with taxes its base and its rate) that may be a
      // cent from its base and rate, so the base is undone from it.
      var paid = toCents(s.line.DL_MONTANTTTC) - s.share;
      // A composed line whose parts carry its amount is what they come to before the discount.
      if (s.parts.length) n.DL_MONTANTTTC_AVANTREMISE = s.line.DL_MONTANTTTC_AVANTREMISE;
      if (toCents(n.DL_MONTANTTTC) !== paid || s.parts.length) {
        n.DL_MONTANTTTC = fromCents(paid);
        n.DL_REMISE_MT = fromCents(toCents(n.DL_MONTANTTTC_AVANTREMISE) - paid);
        n.DL_MONTANTHT = fromCents(moneyUnits.withoutTaxes(paid, toQty(n.DL_QTE), moneyUnits.slotsOf(n)));
      }
      // A composed line's components that carry shares of it come net of their parts of its share.
      s.parts.forEach(function (part) {
        var p = part.of;
        if (!p.PK_ID) return;
        var ttc = toCents(p.DL_MONTANTTTC) - part.cents, qty = toQty(p.DL_QTE);
        out[p.PK_ID] = Object.assign({}, p, {DL_MONTANTTTC: fromCents(ttc), DL_MONTANTHT: fromCents(moneyUnits.withoutTaxes(ttc, qty, moneyUnits.slotsOf(p))),
                                            DL_REMISE_MT: fromCents(toCents(p.DL_MONTANTTTC_AVANTREMISE) - ttc)});
      });
    });
    return out;
  }
  // Sets (or, with null, takes off) the ticket discount, its line made by makeLine() where the
  // ticket has none; an amount above the ticket is refused.
  function setTicketDiscount(ticket, d, makeLine) {
    var h = ticket.ENTETE;
    if (d && d.type === LINE_AMOUNT) {
      var base = ticketDiscountBase(ticket);
      if (toCents(d.value) > base) return {ok: false, error: 'La remise dépasse le montant du ticket (' + format(base) + ').'};
    }
    var more = jsonOf(h.DO_MOREPARAMS_JSON);
    if (d) more.REMISE_TICKET = ticketDiscountRecord(d); else delete more.REMISE_TICKET;
    h.DO_MOREPARAMS_JSON = JSON.stringify(more);
    if (d && !ticket.LIGNES.some(moneyLines.isTicketDiscount)) ticket.LIGNES.push(Object.assign(makeLine(), {DL_REMISEG: 1}));
    return {ok: true, cents: applyTicketDiscount(ticket)};
  }

  return {
    spread: spread, parseDiscount: parseDiscount, setLineDiscount: setLineDiscount, changePrice: changePrice,
    ticketDiscountOf: ticketDiscountOf,
    ticketDiscountBase: ticketDiscountBase, ticketDiscountCents: ticketDiscountCents, ticketDiscountCut: ticketDiscountCut, ticketDiscountCutText: ticketDiscountCutText, percentOf: percentOf, applyTicketDiscount: applyTicketDiscount,
    netOfTicketDiscount: netOfTicketDiscount, setTicketDiscount: setTicketDiscount
  };
});
