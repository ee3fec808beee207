// The money module's price of a line: the unit price, whether it holds taxes and the tariff
// discounts an article takes for a customer, step after step from its pricing context, each
// step as the shop's records mean their columns. A part of the one money module
// (ui/js/money.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./units.js'), require('./lines.js'));
  } else root.VTQ.moneyPrice = factory(root.VTQ.moneyUnits, root.VTQ.moneyLines);
})(this, function (moneyUnits, moneyLines) {
  'use strict';
  var QTY = moneyUnits.QTY, divRound = moneyUnits.divRound, toCents = moneyUnits.toCents,
      toQty = moneyUnits.toQty, toPrice = priceOrNone, taxesOf = moneyUnits.taxesOf,
      slotsOf = moneyUnits.slotsOf, withoutTaxes = moneyUnits.withoutTaxes;
  var LINE_PERCENT = moneyLines.LINE_PERCENT, amountOf = moneyLines.amountOf;

  // --- who the customer is -----------------------------------------------------------------------------
  function categoryOf(customer) { return (customer && customer.N_CATTARIF) || 1; }
  // A tariff category as the REFCF columns write it: a, then the number on two digits (a01, a12).
  function refcf(category) { return 'a' + (category < 10 ? '0' : '') + category; }
  // A REFCF text that names the category: its letter a taken out, the rest the category on two digits.
  function namesCategory(text, category) {
    var t = String(text || '');
    return t.charAt(0) === 'a' && t.slice(1) === refcf(category).slice(1);
  }

  // A price of the records in ten-thousandths, or NaN where the page cannot count it exactly:
  // priceRefusal then refuses the article in words.
  function priceOrNone(v) { return moneyUnits.countable(v, 4) ? moneyUnits.toPrice(v) : NaN; }

  // --- the price ------------------------------------------------------------------------------------------
  // The article's own price: AR_PRIXVEN, with taxes when AR_PRIXTTCLIB is "PV TTC" (the only text
  // that means so), before them for any other text.
  var WITH_TAXES = 'PV TTC';
  function articlePrice(article) {
    return {price: toPrice(article.AR_PRIXVEN || 0), ttc: String(article.AR_PRIXTTCLIB || '').trim() === WITH_TAXES,
            step: 'article', raw: article.AR_PRIXVEN, field: 'AR_PRIXVEN'};
  }

  // The F_ARTCLIENT row that prices the article for the customer: his own row (AC_CATEGORIE 0 and
  // his CT_NUM), else the row of his tariff category (AC_CATEGORIE his N_CATTARIF), else none.
  function artclientRow(ctx) {
    var rows = ctx.artclients || [];
    var ct = ctx.customer ? ctx.customer.CT_NUM : '';
    var own = ct ? rows.filter(function (r) { return r.AC_CATEGORIE === 0 && r.CT_NUM === ct; })[0] : null;
    if (own) return {row: own, who: 'customer'};
    var cat = categoryOf(ctx.customer);
    var row = rows.filter(function (r) { return r.AC_CATEGORIE === cat; })[0];
    return row ? {row: row, who: 'category'} : null;
  }

  // The unit price from that row (AC_PRIXVEN, with taxes when AC_PRIXTTC is 1), else the
  // article's. A row whose price is 0 gives no price (only its discount setting).
  function rowPrice(article, ac) {
    if (ac && ac.row.AC_PRIXVEN > 0) {
      return {price: toPrice(ac.row.AC_PRIXVEN), ttc: ac.row.AC_PRIXTTC === 1, step: ac.who, raw: ac.row.AC_PRIXVEN, field: 'AC_PRIXVEN'};
    }
    return articlePrice(article);
  }

  // Rows for the customer: the one naming his account where there is one, else those naming his
  // tariff category.
  function forCustomer(rows, field, ctx) {
    var ct = ctx.customer ? ctx.customer.CT_NUM : '';
    var cat = categoryOf(ctx.customer);
    var mine = ct ? rows.filter(function (r) { return r[field] === ct; }) : [];
    return mine.length ? mine : rows.filter(function (r) { return namesCategory(r[field], cat); });
  }

  // The range price of a line whose range elements are known: among the F_TARIFGAM rows of those
  // elements (AG_NO2 0 without a second range) whose TG_PRIX is not 0, the customer's row, else
  // his category's, replaces the price, with or before taxes as that price was.
  function rangePrice(price, ctx, variant) {
    if (!variant || !variant.AG_NO1) return price;
    var rows = (ctx.tarifgams || []).filter(function (r) {
      return r.AG_NO1 === variant.AG_NO1 && (r.AG_NO2 || 0) === (variant.AG_NO2 || 0) && Number(r.TG_PRIX) !== 0;
    });
    var tg = forCustomer(rows, 'TG_REFCF', ctx)[0];
    return tg ? {price: toPrice(tg.TG_PRIX), ttc: price.ttc, step: 'range', raw: tg.TG_PRIX, field: 'TG_PRIX'} : price;
  }

  // The price of a line sold by a packaging: the F_TARIFCOND row of its CO_NO (the customer's rows
  // where one names him, else his category's) gives TC_PRIX for one pack, and the line's unit
  // price is TC_PRIX ÷ EC_QUANTITE, on the line's basis; without one the unit price stays.
  function packagingPrice(price, ctx, condition) {
    if (!condition) return price;
    var tc = forCustomer(ctx.tarifconds || [], 'TC_REFCF', ctx).filter(function (r) { return r.CO_NO === condition.CO_NO; })[0];
    var units = toQty(condition.EC_QUANTITE || (tc && tc.EC_QUANTITE) || 0);
    if (!tc || !(units > 0)) return price;
    return {price: divRound(toPrice(tc.TC_PRIX) * QTY, units), ttc: price.ttc, step: 'packaging', raw: tc.TC_PRIX, field: 'TC_PRIX'};
  }

  // --- the discount ------------------------------------------------------------------------------------
  // A discount setting: its type (0 simple, 1 no discount), its basis (0 none, 1 quantity
  // brackets, 2 amount brackets, 3 net price by quantity bracket), its rate and its brackets.
  function setting(type, basis, rate, brackets, from) {
    return {type: type || 0, basis: basis || 0, rate: Number(rate) || 0, brackets: brackets || [], from: from};
  }
  // The article's setting (the row that priced it): it counts when simple with a rate, when "no
  // discount", or when bracketed and brackets exist for whom the row is (the customer's account
  // for his own row, his category's code for the category row).
  function articleSetting(ctx, ac) {
    if (!ac) return null;
    var r = ac.row;
    var whom = ac.who === 'customer' ? ctx.customer.CT_NUM : refcf(categoryOf(ctx.customer));
    var brackets = (ctx.tarifqtes || []).filter(function (b) { return b.TQ_REFCF === whom; }).map(function (b) {
      return {low: b.TQ_BORNEINF, high: b.TQ_BORNESUP, net: b.TQ_PRIXNET, chain: pairs(b, 'TQ')};
    });
    var s = setting(r.AC_TYPEREM, r.AC_QTEMONT, r.AC_REMISE, brackets, ac.who === 'customer' ? 'Remise client' : 'Remise catégorie');
    var counts = s.basis === 0 ? (s.type === 0 ? s.rate !== 0 : s.type === 1)
               : s.basis >= 1 && s.basis <= 3 && brackets.length > 0;
    return counts ? s : null;
  }
  // The family's setting, only where the article has none: the customer's F_FAMCLIENT row (a
  // simple discount of FC_REMISE %), else his category's F_FAMTARIF row with the family's
  // brackets (F_FAMTARIFQTE of his category), else none.
  function familySetting(ctx) {
    var ct = ctx.customer ? ctx.customer.CT_NUM : '';
    var fc = (ctx.famclients || []).filter(function (r) { return r.CT_NUM === ct; })[0];
    if (ct && fc) return setting(0, 0, fc.FC_REMISE, [], 'Remise famille client');
    var cat = categoryOf(ctx.customer);
    var ft = (ctx.famtarifs || []).filter(function (r) { return r.FT_CATEGORIE === cat; })[0];
    if (!ft) return null;
    var brackets = forCustomer(ctx.famtarifqtes || [], 'FQ_REFCF', ctx).map(function (b) {
      return {low: b.FQ_BORNEINF, high: b.FQ_BORNESUP, net: null, chain: pairs(b, 'FQ')};
    });
    return setting(ft.FT_TYPEREM, ft.FT_QTEMONT, ft.FT_REMISE, brackets, 'Remise famille');
  }

  // A row's three discount pairs (PREFIX_REMISE0nREM_VALEUR / _TYPE, kinds 0 an amount, 1 a
  // percentage, 2 an amount per unit), chained: the second counts only when the first is not 0,
  // the third only when the first two are not 0.
  function pairs(row, prefix) {
    var out = [];
    for (var n = 1; n <= 3; n++) {
      var value = Number(row[prefix + '_REMISE0' + n + 'REM_VALEUR']) || 0;
      if (value === 0) break;
      out.push({value: value, type: row[prefix + '_REMISE0' + n + 'REM_TYPE'] || 0});
    }
    return out;
  }

  // The bracket a measure falls in: above TQ_BORNEINF, at most TQ_BORNESUP.
  function bracketOf(brackets, measure, inCents) {
    var conv = inCents ? toCents : toQty;
    return brackets.filter(function (b) { return measure > conv(b.low || 0) && measure <= conv(b.high || 0); })[0] || null;
  }

  // What a setting gives a line of `qty` units at `price`: type 1 nothing at all; a simple rate
  // taken off as a percentage; for a bracketed basis, the bracket the line's quantity (bases 1
  // and 3) or amount before taxes (basis 2) falls in gives its chain of discounts (1, 2) or its
  // net unit price (3), on the line's basis.
  function settingGives(s, price, qty, slots) {
    if (!s || s.type === 1) return {};
    if (s.basis === 0) return s.rate !== 0 ? {chain: [{value: s.rate, type: LINE_PERCENT}], label: s.from} : {};
    var measure = qty, inCents = false;
    if (s.basis === 2) {
      var amount = amountOf(price.price, qty);
      measure = price.ttc ? withoutTaxes(amount, qty, slots) : amount;
      inCents = true;
    }
    var b = bracketOf(s.brackets, measure, inCents);
    if (!b) return {};
    if (s.basis === 3) return b.net > 0 ? {net: toPrice(b.net), raw: b.net} : {};
    return b.chain.length ? {chain: b.chain, label: s.from} : {};
  }

  // --- tariffs (promotions) ------------------------------------------------------------------------------
  // A tariff's period by TF_TYPEP, on the day of `today` (its first ten characters, as TF_DEBUT
  // and TF_FIN start): 0 the single day TF_DEBUT; 1 from TF_DEBUT to TF_FIN, both days in; 2
  // permanent; 3 from TF_DEBUT on; 4 up to TF_FIN. A tariff that gives no kind is held by the
  // days it gives.
  function day(text) { return String(text || '').slice(0, 10); }
  function inPeriod(t, today) {
    var d = day(today), from = day(t.TF_DEBUT), to = day(t.TF_FIN);
    switch (t.TF_TYPEP) {
      case 0: return !!from && d === from;
      case 1: return !!from && !!to && from <= d && d <= to;
      case 2: return true;
      case 3: return !!from && from <= d;
      case 4: return !!to && d <= to;
      default: return (!from || from <= d) && (!to || d <= to);
    }
  }
  // The tariffs in force today that apply to the line: for everyone or for the customer (CT_NUM),
  // naming the article (AR_REF) or selected by a F_TARIFSELECT row of their TF_NO whose TS_REF
  // names the article (TS_INTERES 0), its family FA_FAMNV1 (1) or the customer's category (2).
  // The customer's own first, then by TF_NO.
  function tariffsFor(ctx, today) {
    var a = ctx.article;
    var ct = ctx.customer ? ctx.customer.CT_NUM : '';
    var names = [[a.AR_REF], [a.FA_FAMNV1], [refcf(categoryOf(ctx.customer)), String(categoryOf(ctx.customer))]];
    return (ctx.tarifs || []).filter(function (t) {
      if (!inPeriod(t, today)) return false;
      if (t.CT_NUM && t.CT_NUM !== ct) return false;
      if (t.AR_REF === a.AR_REF) return true;
      return (ctx.tarifselects || []).some(function (s) {
        var kind = names[s.TS_INTERES] || [];
        return s.TF_NO === t.TF_NO && !!s.TS_REF && kind.indexOf(s.TS_REF) >= 0;
      });
    }).sort(function (x, y) { return (y.CT_NUM ? 1 : 0) - (x.CT_NUM ? 1 : 0) || x.TF_NO - y.TF_NO; });
  }

  // --- the line's price -------------------------------------------------------------------------------
  // The unit price (ten-thousandths, on its basis), whether it holds taxes, and the tariff
  // discount of a line, in this order: the customer's F_ARTCLIENT row, else his category's, else
  // the article; the range price; the packaging's; the article's discount setting, else the
  // family's (a net price for basis 3); a tariff in force replaces the setting's discounts,
  // unless the setting says "no discount". opts: variant {AG_NO1, AG_NO2}, condition (a packaging
  // row), qty (the line's units in thousandths), now (local time text).
  function priceOf(ctx, opts) {
    opts = opts || {};
    var taxes = taxesOf(ctx);
    var slots = slotsOf(taxes);
    // A negative quantity (a line taken back) is priced as its positive twin.
    var qty = Math.abs(opts.qty || QTY);
    var ac = artclientRow(ctx);
    var price = packagingPrice(rangePrice(rowPrice(ctx.article, ac), ctx, opts.variant), ctx, opts.condition);
    var s = articleSetting(ctx, ac) || familySetting(ctx);
    var given = settingGives(s, price, qty, slots);
    if (given.net !== undefined) price = {price: given.net, ttc: price.ttc, step: 'bracket', raw: given.raw, field: 'TQ_PRIXNET'};
    var discount = given.chain ? {chain: given.chain, label: given.label} : null;
    if (!(s && s.type === 1)) {
      var tariff = tariffsFor(ctx, opts.now || '').filter(function (t) { return pairs(t, 'TF').length; })[0];
      if (tariff) discount = {chain: pairs(tariff, 'TF'), label: tariff.TF_INTITULE || 'Tarif'};
    }
    return {price: price.price, ttc: price.ttc, step: price.step, discount: discount, taxes: taxes,
            packaging: opts.condition || null, refusal: priceRefusal(ctx.article, price, qty)};
  }
  // Why a price cannot be sold, or null: a price the page would not count exactly, in ten-
  // thousandths or times the line's quantity (past 2^53; 1e21 and more would even read as 1
  // cent), is refused in words rather than turned into another.
  function priceRefusal(article, price, qty) {
    var v = Math.abs(Number(price.raw) || 0);
    if (isFinite(v) && v * moneyUnits.PRICE <= Number.MAX_SAFE_INTEGER && Math.abs(price.price) * qty <= Number.MAX_SAFE_INTEGER) return null;
    return 'Prix de l\'article ' + article.AR_REF + ' trop grand pour être compté exactement (' + price.field + ' ' +
           String(price.raw) + ') : il n\'est pas vendu.';
  }

  return {
    categoryOf: categoryOf, refcf: refcf, namesCategory: namesCategory, articlePrice: articlePrice,
    artclientRow: artclientRow, rangePrice: rangePrice, packagingPrice: packagingPrice, pairs: pairs,
    articleSetting: articleSetting, familySetting: familySetting, settingGives: settingGives,
    inPeriod: inPeriod, tariffsFor: tariffsFor, priceOf: priceOf, priceRefusal: priceRefusal
  };
});
