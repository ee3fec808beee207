// The money module's lines: a stored line's amounts from its price on its basis, quantity,
// discounts and tax slots, a price applied to it, a component's share of its composed line, the
// gift card, the stamp and the global-discount lines, and component quantities. A
// part of the one money module (ui/js/money.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./units.js'));
  else root.VTQ.moneyLines = factory(root.VTQ.moneyUnits);
})(this, function (moneyUnits) {
  'use strict';
  var HUNDRED_PERCENT = moneyUnits.HUNDRED_PERCENT, QTY = moneyUnits.QTY, divRound = moneyUnits.divRound,
      toCents = moneyUnits.toCents, fromCents = moneyUnits.fromCents, toQty = moneyUnits.toQty,
      fromQty = moneyUnits.fromQty, rateOf = moneyUnits.rateOf, TAX_FIELDS = moneyUnits.TAX_FIELDS,
      slotsOf = moneyUnits.slotsOf, withTaxes = moneyUnits.withTaxes, withoutTaxes = moneyUnits.withoutTaxes,
      toPrice = moneyUnits.toPrice, fromPrice = moneyUnits.fromPrice, PRICE = moneyUnits.PRICE;

  // --- lines ---------------------------------------------------------------------------------------
  // The kinds of a ticket line's discounts: an amount for the line, a percentage, an amount per
  // unit. They stand as one chain, each on what the one before left: the tariff's pairs as its
  // row gives them (one to three; a first of 0: none), then the cashier's, then the line's share
  // of the ticket discount (the ticket discount itself is a line of its own: a line carries its
  // share only on a return, or while that share is worked out). The chain stands in the line's
  // three pairs with no empty pair before a discount (a reader of the record takes a pair only
  // when the one before it is not 0); the line says in CL_EXTRAS how many pairs are the tariff's
  // where they are not one (REMISE_TARIF_NB: 0 when a tariff without pairs leaves the first to
  // the cashier's, 2 or 3), that the cashier gave none where the ticket's share follows the
  // tariff's (REMISE_LIGNE_NB 0), and keeps what the pairs leave no room for after them
  // (REMISES_SUITE, each {REM_VALEUR, REM_TYPE}). A line stored before this (an empty pair 1 with
  // the cashier's in pair 2) reads as it was meant.
  var LINE_AMOUNT = 0, LINE_PERCENT = 1, LINE_PER_UNIT = 2;
  var REMISES = ['DL_REMISE01REM', 'DL_REMISE02REM', 'DL_REMISE03REM'];
  var NONE = {type: LINE_AMOUNT, value: 0};

  // The line's chain of discounts: {tariff: [{type, value}], cashier, share} (cashier and share
  // null where none).
  function discountsOf(line) {
    var x = extrasOf(line);
    var k = x.REMISE_TARIF_NB === 0 ? 0 : Math.min(3, Math.max(1, x.REMISE_TARIF_NB | 0));
    var list = REMISES.map(function (r) { return {type: line[r + '_TYPE'] || 0, value: Number(line[r + '_VALEUR']) || 0}; });
    (Array.isArray(x.REMISES_SUITE) ? x.REMISES_SUITE : []).forEach(function (d) {
      list.push({type: (d && d.REM_TYPE) || 0, value: Number(d && d.REM_VALEUR) || 0});
    });
    var tariff = [];
    for (var i = 0; i < k && list[i].value; i++) tariff.push(list[i]);
    var some = function (d) { return d && d.value ? d : null; };
    var cashier = x.REMISE_LIGNE_NB === 0 ? null : some(list[k]);
    return {tariff: tariff, cashier: cashier, share: some(list[x.REMISE_LIGNE_NB === 0 ? k : k + 1])};
  }
  // Writes a line's chain (as discountsOf reads it; a part left out stays as it is).
  function setDiscounts(line, parts) {
    var now = discountsOf(line);
    var tariff = parts.tariff !== undefined ? parts.tariff : now.tariff;
    var cashier = parts.cashier !== undefined ? parts.cashier : now.cashier;
    var share = parts.share !== undefined ? parts.share : now.share;
    var list = tariff.concat(cashier ? [cashier] : [], share ? [share] : []);
    REMISES.forEach(function (r, i) { var d = list[i] || NONE; line[r + '_VALEUR'] = d.value; line[r + '_TYPE'] = d.type; });
    var rest = list.slice(3);
    var after = !!(cashier || share);
    setExtra(line, 'REMISE_TARIF_NB', tariff.length > 1 || (!tariff.length && after) ? tariff.length : undefined);
    setExtra(line, 'REMISE_LIGNE_NB', !cashier && share ? 0 : undefined);
    setExtra(line, 'REMISES_SUITE', rest.length ? rest.map(function (d) { return {REM_VALEUR: d.value, REM_TYPE: d.type}; }) : undefined);
    return line;
  }

  function grossCents(unit, qty) { return divRound(unit * qty, QTY); }
  // A unit price in ten-thousandths times a quantity, in cents.
  function amountOf(unitPrice, qty) { return divRound(unitPrice * qty, QTY * PRICE / 100); }
  // A discount of `kind` on `base` cents for `qty` thousandths, never more than the base (with the
  // base's sign, so a return's line takes the negative of its sale's).
  function remiseCents(base, qty, kind, value) {
    if (!(value > 0)) return 0;
    var c = kind === LINE_PERCENT ? divRound(base * rateOf(value), HUNDRED_PERCENT)
          : kind === LINE_PER_UNIT ? grossCents(toCents(value), qty)
          : (base < 0 ? -toCents(value) : toCents(value));
    return Math.abs(c) > Math.abs(base) ? base : c;
  }
  // A chain of discounts ({type, value}, kinds as a line's) on `base` cents, each on what the one
  // before left: what they take together.
  function chainCents(base, qty, chain) {
    var left = base;
    (chain || []).forEach(function (d) { left -= remiseCents(left, qty, d.type, d.value); });
    return base - left;
  }
  function discountCents(unit, qty, d) {
    if (!d) return 0;
    return chainCents(grossCents(unit, qty), qty, d.chain || [d]);
  }

  // Whether a line's prices are given with taxes (DL_TTC 1) or before them (0); a line that does
  // not say is one with taxes.
  function pricedWithTaxes(line) { return line.DL_TTC !== 0 && line.DL_TTC !== false; }
  // The line's own unit price, on its basis, in ten-thousandths.
  function ownUnit(line) { return toPrice(pricedWithTaxes(line) ? line.DL_PUTTC : line.DL_PRIXUNITAIRE); }
  // A unit price on one basis given on the other: the taxes of one unit (a fixed amount is the
  // line's, not a unit's).
  function otherUnit(unitPrice, withTax, slots) {
    var cents = divRound(unitPrice, PRICE / 100);
    return fromCents(withTax ? withoutTaxes(cents, QTY, slots, true) : withTaxes(cents, QTY, slots, true));
  }

  // The names the cash desk itself keeps in a record's CL_EXTRAS (a line's or a header's), the one
  // list of them: a free field of one of these names is shown and never entered, so that it
  // cannot write over them. Whoever keeps a new name in CL_EXTRAS adds it here.
  var OWN_EXTRAS = ['AR_NOTIMP', 'PRIX_MODIFIE', 'REMISEG_TAXES', 'RETOUR_LIGNE', 'CORRECTIONS', 'REMISE_TARIF_NB',
                    'REMISE_LIGNE_NB', 'REMISES_SUITE'];

  // The line's own extra values (CL_EXTRAS, a JSON object in a text).
  function extrasOf(line) {
    try {
      var x = JSON.parse(line.CL_EXTRAS || 'null');
      return x && typeof x === 'object' && !Array.isArray(x) ? x : {};
    } catch (e) { return {}; }
  }
  function setExtra(line, key, value) {
    var x = extrasOf(line);
    if (value === undefined) delete x[key]; else x[key] = value;
    line.CL_EXTRAS = JSON.stringify(x);
  }
  // A price the cashier typed stays the line's price whatever its pricing says later.
  function priceChanged(line) { return extrasOf(line).PRIX_MODIFIE === true; }

  // What each of a line's three discounts takes off, in cents with taxes, in the order they
  // apply: the tariff's, the cashier's on the line, the line's share of the ticket discount, each
  // on what the one before left. The tariff's is taken on the line's own basis (before taxes for
  // a price before taxes, as the tariff gives it); the cashier's and the ticket's on the amount
  // with taxes, as the customer pays it, so a ticket discount spread on the lines adds up to it.
  // Answers the list and the amounts: before (with taxes), after, and after the tariff's on the
  // line's basis.
  var DISCOUNT_KINDS = ['tariff', 'line', 'ticket'];
  function discountsTaken(line) {
    var qty = toQty(line.DL_QTE), slots = slotsOf(line), ttc = pricedWithTaxes(line);
    var own = amountOf(ownUnit(line), qty);
    var chain = discountsOf(line);
    var percentOf = function (d) { return d && d.type === LINE_PERCENT ? d.value : null; };
    var tariff = chainCents(own, qty, chain.tariff);
    var before = ttc ? own : withTaxes(own, qty, slots);
    var afterTariff = ttc ? own - tariff : withTaxes(own - tariff, qty, slots);
    var left = afterTariff;
    var list = [{kind: DISCOUNT_KINDS[0], cents: before - left, percent: chain.tariff.length === 1 ? percentOf(chain.tariff[0]) : null}];
    [chain.cashier, chain.share].forEach(function (d, i) {
      var c = d ? remiseCents(left, qty, d.type, d.value) : 0;
      left -= c;
      list.push({kind: DISCOUNT_KINDS[i + 1], cents: c, percent: percentOf(d)});
    });
    return {list: list, before: before, after: left, ownAfter: own - tariff, untouched: left === afterTariff};
  }
  // A stored line's discounts by kind, those that take something off, adding up to its
  // DL_REMISE_MT (a return's line carries its sale's shares: the cent of a difference goes to the
  // last kind).
  function lineDiscounts(line) {
    var taken = discountsTaken(line).list.filter(function (d) { return d.cents !== 0; });
    var sum = taken.reduce(function (a, d) { return a + d.cents; }, 0);
    if (taken.length) taken[taken.length - 1].cents += toCents(line.DL_REMISE_MT) - sum;
    return taken;
  }

  // What a stored line prints beside its amount, so that its figures add up: the quantity, a
  // unit price of two decimals that multiplies to the amount before discounts (in cents rounded
  // as the line's are, the line's own price first; null when none does: a price of more decimals
  // reads as no price of the shop's, and the line then prints its quantity for its amount) and
  // that amount. A line sold by whole packs prints its packs (EU_QTE) at the pack's price, with the
  // packaging's name; a part of a pack (a return of some units) prints its units.
  function printedLine(line) {
    var units = toQty(line.DL_QTE), packs = toQty(line.EU_QTE);
    var gross = line.DL_MONTANTTTC_AVANTREMISE !== undefined && line.DL_MONTANTTTC_AVANTREMISE !== null
        ? toCents(line.DL_MONTANTTTC_AVANTREMISE) : toCents(line.DL_MONTANTTTC) + toCents(line.DL_REMISE_MT);
    var pack = line.EU_ENUMERE && String(line.EU_ENUMERE).trim() !== '' && line.EU_QTE !== undefined && line.EU_QTE !== null &&
               packs !== units && packs !== 0 && packs % QTY === 0 ? String(line.EU_ENUMERE).trim() : null;
    var qty = pack ? packs : units, unit = null, sign = gross * qty < 0 ? -1 : 1;
    // The line's own unit price comes first: a price the customer was charged reads better than
    // another that gives the same cents.
    var own = !pack && line.DL_PUTTC !== undefined && line.DL_PUTTC !== null ? Math.abs(toPrice(line.DL_PUTTC)) : null;
    var CENT = PRICE / 100;
    var tries = qty ? [divRound(Math.abs(gross) * CENT * QTY, Math.abs(qty))] : [];
    if (qty && own !== null) tries.unshift(own);
    for (var i = 0; i < tries.length && unit === null; i++) {
      var u = divRound(tries[i], CENT) * CENT * sign;
      if (amountOf(u, qty) === gross) unit = u;
    }
    return {qty: fromQty(qty), pack: pack, unit: unit, gross: gross};
  }
  // The units of a line for a quantity counted as printedLine counts the line: packs where it
  // shows packs (each of the line's own size), else units.
  function unitsOfShown(line, qty) {
    if (!printedLine(line).pack) return qty;
    return componentQty(perParentOf(line.DL_QTE, line.EU_QTE), qty);
  }

  // The amounts of a stored line from its unit price on its basis (DL_TTC), quantity, discounts
  // and tax slots: a price with taxes gives the amount with taxes, the amount without them
  // undone from it; a price before taxes gives the amount before taxes, the taxes added to it.
  function computeLine(line) {
    var slots = slotsOf(line), qty = toQty(line.DL_QTE), ttc = pricedWithTaxes(line);
    var unit = ownUnit(line);
    var d = discountsTaken(line);
    line.DL_TTC = ttc ? 1 : 0;
    // A price with taxes gives the amount with taxes, the amount before taxes undone from it. A
    // price before taxes gives the amount before taxes (after a discount with taxes, what that
    // leaves undone to the cent) and the amount with taxes is that plus its taxes, so that the
    // line's tax is its rate on its base whatever discounts follow.
    var ht = ttc ? withoutTaxes(d.after, qty, slots) : d.untouched ? d.ownAfter : withoutTaxes(d.after, qty, slots);
    var after = ttc ? d.after : withTaxes(ht, qty, slots);
    line.DL_MONTANTTTC_AVANTREMISE = fromCents(d.before);
    line.DL_REMISE_MT = fromCents(d.before - after);
    line.DL_MONTANTTTC = fromCents(after);
    line.DL_MONTANTHT = fromCents(ht);
    // A fixed amount is the line's, not a unit's: where there is one, the unit price before taxes
    // is the line's amount before taxes and discounts per unit, so that it gives that amount.
    var fixed = slots.some(function (s) { return s.taux === moneyUnits.TAUX_FIXED; });
    if (ttc && fixed && qty) line.DL_PRIXUNITAIRE = fromPrice(divRound(withoutTaxes(d.before, qty, slots) * (PRICE / 100) * QTY, qty));
    else if (ttc) line.DL_PRIXUNITAIRE = otherUnit(unit, true, slots);
    else line.DL_PUTTC = otherUnit(unit, false, slots);
    if (!priceChanged(line)) {
      line.DL_PRIXUNITAIRE_NC = line.DL_PRIXUNITAIRE;
      line.DL_PUTTC_NC = line.DL_PUTTC;
    }
    // A line sold by a packaging counts its units; its quantity in the sale unit is its packs.
    line.EU_QTE = line.packQty ? fromQty(divRound(qty * QTY, toQty(line.packQty))) : line.DL_QTE;
    return line;
  }

  // Sets a priced line's unit price, its basis and tariff discount from priceOf's answer, then its
  // amounts. A price typed by the cashier is kept and takes no tariff discount (a net price); the
  // priced one stays in the _NC columns. The cashier's discount and the ticket's share are kept.
  function applyPrice(line, priced) {
    var d = priced.discount;
    var slots = slotsOf(line);
    var price = fromPrice(priced.price);
    var other = otherUnit(priced.price, priced.ttc, slots);
    line.DL_PUTTC_NC = priced.ttc ? price : other;
    line.DL_PRIXUNITAIRE_NC = priced.ttc ? other : price;
    if (priceChanged(line)) {
      d = null;
      // The typed price is one with taxes: kept on the line's new basis.
      if (!priced.ttc) line.DL_PRIXUNITAIRE = otherUnit(toPrice(line.DL_PUTTC), true, slots);
    } else if (priced.ttc) line.DL_PUTTC = price;
    else line.DL_PRIXUNITAIRE = price;
    line.DL_TTC = priced.ttc ? 1 : 0;
    // The tariff's pairs as its row gives them, each its value and kind.
    setDiscounts(line, {tariff: d ? (d.chain || [d]).map(function (x) { return {type: x.type || 0, value: x.value}; }) : []});
    line.DL_REMISE_LIB = d ? d.label : null;
    return computeLine(line);
  }

  // --- shares of an amount -------------------------------------------------------------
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

  // A component that carries `percent` % of its composed line's amounts (NO_REPARTITION): its
  // amounts are those shares of the composed line's on the line's basis, its unit price their
  // share per unit, its amount on the other basis by its own taxes.
  function shareLine(line, parent, percent) { return shareLines(parent, [line], [percent])[0]; }
  // The components `lines` of a composed line `parent`, each carrying its percentage (`percents`)
  // of the parent's amounts: what they carry together is that many percent of each amount,
  // rounded once, shared by their percentages (largest remainders first), so that shares of
  // 100 % add up to the composed line to the cent. A line priced before taxes shares its amounts
  // before taxes (its price), each part then taxed by its own slots; one priced with taxes its
  // amounts with taxes, each part's base undone by its own slots.
  function shareLines(parent, lines, percents) {
    var rates = percents.map(rateOf);
    var all = rates.reduce(function (a, r) { return a + r; }, 0);
    var shares = function (cents) { return spread(divRound(cents * all, HUNDRED_PERCENT), rates); };
    if (!pricedWithTaxes(parent)) {
      var ht = shares(toCents(parent.DL_MONTANTHT)), gross = shares(grossBeforeTaxes(parent));
      return lines.map(function (line, i) { return sharedBeforeTaxes(line, ht[i], gross[i]); });
    }
    var ttc = shares(toCents(parent.DL_MONTANTTTC)), before = shares(toCents(parent.DL_MONTANTTTC_AVANTREMISE));
    return lines.map(function (line, i) { return sharedAmounts(line, ttc[i], before[i]); });
  }
  // A line priced before taxes: its amount before taxes and before any discount, in cents.
  function grossBeforeTaxes(line) { return amountOf(toPrice(line.DL_PRIXUNITAIRE), toQty(line.DL_QTE)); }
  function sharedBeforeTaxes(line, ht, gross) {
    var qty = toQty(line.DL_QTE), slots = slotsOf(line);
    var ttc = withTaxes(ht, qty, slots), before = withTaxes(gross, qty, slots);
    line.DL_TTC = 0;
    line.DL_MONTANTTTC_AVANTREMISE = fromCents(before);
    line.DL_MONTANTTTC = fromCents(ttc);
    line.DL_REMISE_MT = fromCents(before - ttc);
    line.DL_MONTANTHT = fromCents(ht);
    line.DL_PRIXUNITAIRE = line.DL_PRIXUNITAIRE_NC = qty ? fromPrice(divRound(gross * (PRICE / 100) * QTY, qty)) : 0;
    line.DL_PUTTC = line.DL_PUTTC_NC = otherUnit(toPrice(line.DL_PRIXUNITAIRE), false, slots);
    line.EU_QTE = line.DL_QTE;
    return line;
  }
  function sharedAmounts(line, ttc, before) {
    var qty = toQty(line.DL_QTE);
    line.DL_TTC = 1;
    line.DL_MONTANTTTC_AVANTREMISE = fromCents(before);
    line.DL_MONTANTTTC = fromCents(ttc);
    line.DL_REMISE_MT = fromCents(before - ttc);
    // Its amount before taxes by its own taxes (its article's), undone from its share.
    line.DL_MONTANTHT = fromCents(withoutTaxes(ttc, qty, slotsOf(line)));
    line.DL_PUTTC = line.DL_PUTTC_NC = qty ? fromPrice(divRound(before * (PRICE / 100) * QTY, qty)) : 0;
    line.DL_PRIXUNITAIRE = line.DL_PRIXUNITAIRE_NC = otherUnit(toPrice(line.DL_PUTTC), true, slotsOf(line));
    line.EU_QTE = line.DL_QTE;
    return line;
  }

  // --- compositions with shares ---------------------------------------------------------------------
  // A component names its composed article in AR_REFCOMPOSE; the composed line names itself there.
  function isComponent(l) { return !!l.AR_REFCOMPOSE && l.AR_REFCOMPOSE !== l.AR_REF; }
  // The lines in their stored order (DL_NO; lines not numbered yet last, as listed), each line that
  // is no component with the components that follow it and name its article ([{line, parts}]).
  function compositions(lines) {
    var key = function (l) { return Number(l.DL_NO) > 0 ? Number(l.DL_NO) : Infinity; };
    var ordered = (lines || []).map(function (l, i) { return {l: l, i: i}; }).sort(function (a, b) {
      return (key(a.l) - key(b.l)) || a.i - b.i;
    });
    var out = [], current = null;
    ordered.forEach(function (x) {
      if (!isComponent(x.l)) out.push(current = {line: x.l, parts: []});
      else if (current && current.line.AR_REF === x.l.AR_REFCOMPOSE) current.parts.push(x.l);
    });
    return out;
  }
  // A line of `cents` for `qty` thousandths taxed by `from`'s slots (what a composed line's shares
  // leave of it): with taxes (withTax), its amount before taxes undone from it; else its amount
  // before taxes, its taxes added to it.
  function partOf(from, qty, cents, withTax) {
    var p = {DL_QTE: fromQty(qty), DL_TTC: withTax === false ? 0 : 1};
    [1, 2, 3].forEach(function (i) { TAX_FIELDS.forEach(function (f) { p[f + i] = from[f + i]; }); });
    if (p.DL_TTC) {
      p.DL_MONTANTTTC = fromCents(cents);
      p.DL_MONTANTHT = fromCents(withoutTaxes(cents, qty, slotsOf(p)));
    } else {
      p.DL_MONTANTHT = fromCents(cents);
      p.DL_MONTANTTTC = fromCents(withTaxes(cents, qty, slotsOf(p)));
    }
    return p;
  }
  // The lines that carry a composed line's amount when its components carry shares of it
  // (NO_REPARTITION: a component with an amount): those components, each taxed by its own
  // article's slots on its share, and what their shares leave of it (below 100 %), taxed by the
  // composed line's own slots, on the line's basis. Null for a line whose components carry no
  // share (it carries its amount itself, at its own slots).
  function sharedParts(line, parts) {
    var shared = (parts || []).filter(function (c) { return toCents(c.DL_MONTANTTTC) !== 0; });
    if (!shared.length) return null;
    var field = pricedWithTaxes(line) ? 'DL_MONTANTTTC' : 'DL_MONTANTHT';
    var rest = shared.reduce(function (a, c) { return a - toCents(c[field]); }, toCents(line[field]));
    return rest ? shared.concat([partOf(line, toQty(line.DL_QTE), rest, pricedWithTaxes(line))]) : shared;
  }
  // What carries the valued lines' amounts and taxes (DL_VALORISE 1): each line, or a composed
  // line's shared parts; each {line (the part), of (its valued line), taxes (by slot, as lineTaxes
  // gives them; the ticket discount's split by code), ttc, ht (cents), withTax}.
  function taxedParts(lines) {
    var out = [];
    compositions(lines).forEach(function (g) {
      var l = g.line;
      if (!(l.DL_VALORISE === 1 || l.DL_VALORISE === true)) return;
      (sharedParts(l, g.parts) || [l]).forEach(function (x) {
        var discount = isTicketDiscount(x);
        out.push({line: x, of: l, taxes: discount ? ticketDiscountTaxes(x) : moneyUnits.lineTaxes(x), ttc: toCents(x.DL_MONTANTTTC),
                  ht: toCents(x.DL_MONTANTHT), withTax: discount || pricedWithTaxes(x)});
      });
    });
    return out;
  }
  // A composed line whose components carry shares takes as its amount on the other basis the sum
  // of its parts' (each by its own taxes: before taxes for a line priced with taxes, with taxes
  // for one priced before them, its discount as it was), so that the ticket's amounts agree with
  // its taxes; any other line keeps its own.
  function followParts(lines) {
    compositions(lines).forEach(function (g) {
      var shared = sharedParts(g.line, g.parts);
      if (!shared) return;
      var l = g.line, sum = function (f) { return shared.reduce(function (a, x) { return a + toCents(x[f]); }, 0); };
      if (pricedWithTaxes(l)) { l.DL_MONTANTHT = fromCents(sum('DL_MONTANTHT')); return; }
      l.DL_MONTANTTTC = fromCents(sum('DL_MONTANTTTC'));
      l.DL_MONTANTTTC_AVANTREMISE = fromCents(toCents(l.DL_MONTANTTTC) + toCents(l.DL_REMISE_MT));
    });
  }

  // A gift card sold: one card of `cents` with no tax (selling one is not a taxable sale; the tax
  // falls on what the card later pays for), its value kept as the card's initial amount.
  function giftCardLine(line, cents) {
    if (!(cents > 0) || Math.floor(cents) !== cents) return {ok: false, error: 'Le montant de la carte cadeau doit être positif.'};
    line.DL_GIFTCARD = true;
    line.DL_GF_C_TOTAL_TTC_INIT = fromCents(cents);
    return untaxedLine(line, cents);
  }
  // One of `cents`, without tax or discount.
  function untaxedLine(line, cents) {
    [1, 2, 3].forEach(function (i) {
      TAX_FIELDS.forEach(function (f) { line[f + i] = f === 'DL_CODETAXE' ? '' : 0; });
    });
    line.DL_QTE = 1;
    line.DL_TTC = 1;
    line.DL_PUTTC = fromCents(cents);
    setDiscounts(line, {tariff: [], cashier: null, share: null});
    computeLine(line);
    return {ok: true};
  }

  // The fiscal stamp of a ticket: one line of `cents` marked DL_TIMBRE 1, untaxed (a stamp duty is
  // no sale) and outside every discount.
  function isStamp(line) { return line.DL_TIMBRE === 1 || line.DL_TIMBRE === true; }
  function stampLine(line, cents) {
    if (!(cents > 0) || Math.floor(cents) !== cents) return {ok: false, error: 'Le montant du timbre doit être positif.'};
    line.DL_TIMBRE = 1;
    return untaxedLine(line, cents);
  }
  // What a ticket's lines other than its stamp come to, in cents (what the stamp's threshold is
  // measured against): the lines its total counts (DL_VALORISE), so a component's share of its
  // composed line, which is a part of that line's amount, is not counted a second time.
  function totalBeforeStamp(ticket) {
    return ticket.LIGNES.reduce(function (a, l) {
      return isStamp(l) || !(l.DL_VALORISE === 1 || l.DL_VALORISE === true) ? a : a + toCents(l.DL_MONTANTTTC);
    }, 0);
  }

  // The global discount of a ticket: one line of its own article marked DL_REMISEG 1, negative,
  // outside every discount. Its taxes are not its own slots' (one line cannot hold a ticket's
  // several rates): the line keeps in CL_EXTRAS, as REMISEG_TAXES, what it takes off each tax
  // code of the ticket, rows shaped as the header's DO_TAXE_ITEMS_JSON.
  function isTicketDiscount(line) { return line.DL_REMISEG === 1 || line.DL_REMISEG === true; }
  function ticketDiscountTaxes(line) {
    var rows = extrasOf(line).REMISEG_TAXES;
    return (Array.isArray(rows) ? rows : []).map(function (r) {
      return {code: r.DL_CODETAXE, value: r.DL_TAXE, taux: r.DL_TYPETAUX, kind: r.DL_TYPETAXE,
              base: toCents(r.MONTANT_HT), cents: toCents(r.MONTANT_TAXE)};
    });
  }

  // A component's quantity: its quantity per composed article times the composed line's.
  function componentQty(perParent, parentQty) { return fromQty(divRound(toQty(perParent) * toQty(parentQty), QTY)); }
  function perParentOf(componentQtyValue, parentQty) {
    var p = toQty(parentQty);
    return p ? fromQty(divRound(toQty(componentQtyValue) * QTY, p)) : 0;
  }
  function addQty(a, b) { return fromQty(toQty(a) + toQty(b)); }

  return {
    OWN_EXTRAS: OWN_EXTRAS, LINE_AMOUNT: LINE_AMOUNT, LINE_PERCENT: LINE_PERCENT, LINE_PER_UNIT: LINE_PER_UNIT, grossCents: grossCents,
    amountOf: amountOf, remiseCents: remiseCents, chainCents: chainCents, pricedWithTaxes: pricedWithTaxes,
    otherUnit: otherUnit, spread: spread, shareLine: shareLine, shareLines: shareLines, discountsOf: discountsOf, setDiscounts: setDiscounts,
    discountCents: discountCents, lineDiscounts: lineDiscounts, printedLine: printedLine, unitsOfShown: unitsOfShown, extrasOf: extrasOf, setExtra: setExtra, priceChanged: priceChanged,
    computeLine: computeLine, applyPrice: applyPrice, giftCardLine: giftCardLine, isStamp: isStamp,
    stampLine: stampLine, totalBeforeStamp: totalBeforeStamp, isTicketDiscount: isTicketDiscount,
    ticketDiscountTaxes: ticketDiscountTaxes, componentQty: componentQty, isComponent: isComponent, compositions: compositions,
    partOf: partOf, sharedParts: sharedParts, taxedParts: taxedParts, followParts: followParts,
    perParentOf: perParentOf, addQty: addQty
  };
});
