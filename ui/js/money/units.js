// The money module's units: integer cents and thousandths with their rounding, the decimal
// numbers of stored records converted at the edges, amounts and quantities as shown and as typed
// (a scan's quantity too), and a line's taxes: its tax row, its slots and how they stack, its
// amounts with and without them. A part of the one money module (ui/js/money.js): callers use
// that, not this file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.VTQ.moneyUnits = factory();
})(this, function () {
  'use strict';

  var HUNDRED_PERCENT = 10000;   // rates and discounts in hundredths of a percent (20 % = 2000)
  var QTY = 1000;                // quantities in thousandths

  // --- integers ---------------------------------------------------------------------------------
  // n / d rounded half away from zero (d > 0).
  function divRound(n, d) {
    var a = Math.abs(n);
    var q = Math.floor(a / d);
    if ((a - q * d) * 2 >= d) q += 1;
    return n < 0 && q ? -q : q;
  }
  // Cents to a multiple of `step` cents: 'nearest' (half away from zero), 'down' or 'up' (towards
  // and away from zero); a step of 0 leaves them as they are.
  function roundTo(cents, step, how) {
    if (!(step > 0)) return cents;
    var a = Math.abs(cents);
    var q = how === 'down' ? Math.floor(a / step) : how === 'up' ? Math.ceil(a / step) : divRound(a, step);
    return cents < 0 && q ? -q * step : q * step;
  }

  // A decimal number as an integer of `digits` decimals, rounded half away from zero on its
  // decimal value (26.975 -> 2698 at two digits, whatever its binary form). A number the page
  // cannot count exactly in that unit (past 2^53 of it; from 1e21 its text is no longer a decimal
  // one) is refused, never turned into another amount.
  function scaled(v, digits) {
    var n = Number(v);
    if (isNaN(n) || n === 0) return 0;
    if (!countable(n, digits)) throw new RangeError('Nombre trop grand pour être compté exactement : ' + String(v) + '.');
    var text = Math.abs(n).toFixed(digits + 6);
    var dot = text.indexOf('.');
    var whole = text.slice(0, dot) + text.slice(dot + 1, dot + 1 + digits);
    var out = parseInt(whole, 10) + (text.charAt(dot + 1 + digits) >= '5' ? 1 : 0);
    return n < 0 ? -out : out;
  }
  // Whether a number is counted exactly at `digits` decimals (within 2^53 of that unit).
  function countable(v, digits) {
    var n = Number(v);
    return isNaN(n) || (isFinite(n) && Math.abs(n) * Math.pow(10, digits) <= Number.MAX_SAFE_INTEGER);
  }
  function toCents(v) { return scaled(v, 2); }
  function fromCents(c) { return c / 100; }
  function toQty(v) { return scaled(v, 3); }
  function fromQty(q) { return q / QTY; }
  function rateOf(percent) { return scaled(percent, 2); }
  // Unit prices in ten-thousandths: a pack's price shared over its units keeps its cents when the
  // units are added up again (5,00 € for 6 is 0,8333 € a unit, and 6 of them 5,00 €).
  var PRICE = 10000;
  function toPrice(v) { return scaled(v, 4); }
  function fromPrice(p) { return p / PRICE; }

  // The cash desk's amount format: the main currency's D_FORMAT ("#,##0.00 €": what comes before
  // and after its digits, and its decimals), taken when the cash desk reads its main currency.
  // Amounts stay in cents: a format of fewer than two decimals still shows the cents.
  function shapeOf(f) {
    f = String(f || '');
    var first = f.search(/[#0]/), last = Math.max(f.lastIndexOf('#'), f.lastIndexOf('0'));
    if (first < 0) return null;
    var m = /\.([0#]+)/.exec(f.slice(first, last + 1));
    return {before: f.slice(0, first), after: f.slice(last + 1), decimals: m ? m[1].length : 0};
  }
  var EURO = shapeOf('#,##0.00 €');
  var amounts = EURO;
  function useMainCurrency(row) { amounts = (row && shapeOf(row.D_FORMAT)) || EURO; }
  function dressed(n, digits) {
    return amounts.before + n.toLocaleString('fr-FR', {minimumFractionDigits: digits, maximumFractionDigits: digits}) + amounts.after;
  }
  function format(cents) { return dressed(cents / 100, Math.max(2, amounts.decimals)); }
  // A unit price in ten-thousandths as printed: the format's decimals, more only where it has
  // them ("5,665 €"), so that a price times its quantity still gives its amount.
  function formatPrice(p) {
    var digits = Math.min(4, Math.max(2, amounts.decimals));
    while (digits < 4 && p % Math.pow(10, 4 - digits) !== 0) digits += 1;
    return dressed(p / PRICE, digits);
  }
  // A JSON text read as an object ({} for anything else).
  function jsonOf(v) {
    if (v && typeof v === 'object') return v;
    try { var x = JSON.parse(v || 'null'); return x && typeof x === 'object' ? x : {}; } catch (e) { return {}; }
  }

  // A quantity or a tax rate as printed: its decimals after a comma.
  function formatNumber(v) { return String(Number(v) || 0).replace('.', ','); }
  // The decimals an amount is typed and shown with: the main currency's, two at least (the cents).
  function amountDigits() { return Math.max(2, amounts.decimals); }
  // An amount as a field shows it for editing, in the main currency's decimals: "1234,50"
  // ("1234,500" under a format of three).
  function inputText(cents) {
    var a = Math.abs(cents), r = String(a % 100);
    var more = new Array(amountDigits() - 1).join('0');
    return (cents < 0 ? '-' : '') + Math.floor(a / 100) + ',' + (r.length < 2 ? '0' + r : r) + more;
  }

  // --- other currencies ----------------------------------------------------------------------------
  // A currency of P_DEVISE as a payment takes it, or null where it cannot be chosen (a rate of 0 or
  // none): its index, label, format, rate (an amount in it is the main currency's times the rate)
  // and its number of decimals, those of its format ("#,##0.00 €": 2, "#,##0 JPY": 0).
  function currencyOf(row) {
    var rate = Number(row && row.D_COURS);
    if (!row || !(rate > 0) || !isFinite(rate)) return null;
    var f = String(row.D_FORMAT || ''), m = /\.([0#]+)/.exec(f);   // the point marks the decimals, the comma groups
    return {index: String(row.CBINDICE), label: row.D_INTITULE || '', format: f, rate: rate,
            decimals: m ? m[1].length : /[0#]/.test(f) ? 0 : 2, main: row.D_MAIN === 1 || row.D_MAIN === true};
  }
  var RATE = 1000000;   // rates in millionths
  function pow10(n) { return Math.pow(10, n); }
  // Cents of the main currency in the currency's own units (10^decimals per unit), and back.
  function toCurrency(cents, c) { return divRound(cents * scaled(c.rate, 6) * pow10(c.decimals), 100 * RATE); }
  function fromCurrency(units, c) { return divRound(units * 100 * RATE, pow10(c.decimals) * scaled(c.rate, 6)); }
  // An amount in the currency's own units as its format writes it ("$#,##0.00": "$12,34").
  function formatCurrency(units, c) {
    var n = (units / pow10(c.decimals)).toLocaleString('fr-FR', {minimumFractionDigits: c.decimals, maximumFractionDigits: c.decimals});
    var first = c.format.search(/[#0]/), last = Math.max(c.format.lastIndexOf('#'), c.format.lastIndexOf('0'));
    return first < 0 ? n + ' ' + c.format : c.format.slice(0, first) + n + c.format.slice(last + 1);
  }
  // An amount in the currency's own units as a field shows it for editing: "12,34" ("1234" for a
  // currency without decimals).
  function currencyInputText(units, c) {
    var a = Math.abs(units), p = pow10(c.decimals), r = String(a % p);
    while (r.length < c.decimals) r = '0' + r;
    return (units < 0 ? '-' : '') + Math.floor(a / p) + (c.decimals ? ',' + r : '');
  }
  // What `units` of the currency pay, in cents of the main one: `cents` (what is left to pay)
  // where they are that amount's own figure in the currency, so that paying what is offered
  // settles it to the cent whatever the rate's rounding; else their value at the rate.
  function currencyPaid(units, c, cents) {
    return cents > 0 && units === toCurrency(cents, c) ? cents : fromCurrency(units, c);
  }
  // Units of the currency as the decimal number a record keeps, and back.
  function currencyValue(units, c) { return units / pow10(c.decimals); }
  function currencyUnits(value, c) { return scaled(value, c.decimals); }
  function parseCurrency(text, c) {
    var r = parseDecimal(text, c.decimals, 'un montant', 'Montant');
    return r.ok ? {ok: true, units: r.value} : r;
  }

  // --- what people type ---------------------------------------------------------------------------
  // A comma or a point as the decimal mark, spaces (also no-break ones) between groups of three
  // digits; nothing else.
  var GROUPED = /^\d{1,3}(?:[ \u00a0\u202f]\d{3})+(?:[.,]\d*)?$/;
  var PLAIN = /^\d+(?:[.,]\d*)?$|^[.,]\d+$/;
  function parseDecimal(text, digits, what, label) {
    var s = String(text === undefined || text === null ? '' : text).trim();
    if (s === '') return {ok: false, error: 'Saisissez ' + what + '.'};
    if (!GROUPED.test(s) && !PLAIN.test(s)) {
      return {ok: false, error: label + ' invalide : des chiffres, avec une virgule ou un point pour les décimales.'};
    }
    var bare = s.replace(/[ \u00a0\u202f]/g, '').replace(',', '.');
    var dot = bare.indexOf('.');
    var decimals = dot < 0 ? '' : bare.slice(dot + 1);
    if (decimals.length > digits) return {ok: false, error: label + ' invalide : ' + digits + ' décimales au plus.'};
    while (decimals.length < digits) decimals += '0';
    var whole = dot < 0 ? bare : bare.slice(0, dot);
    var value = parseInt((whole || '0') + decimals, 10);
    // Past 2^53 of its unit the page no longer counts it exactly: refused, never rounded.
    if (!Number.isSafeInteger(value)) {
      return {ok: false, error: label + (/^une /.test(what) ? ' trop grande' : ' trop grand') + ' : la caisse ne le compte pas exactement.'};
    }
    return {ok: true, value: value};
  }
  // An amount typed in the main currency's decimals; the cash desk counts in cents, so past the
  // cents only zeros are taken ("12,340" under three decimals, not "12,345").
  function parseAmount(text) {
    var digits = amountDigits(), past = Math.pow(10, digits - 2);
    var r = parseDecimal(text, digits, 'un montant', 'Montant');
    if (r.ok && r.value % past !== 0) {
      return {ok: false, error: 'Montant invalide : la caisse compte au centime, ' + (digits - 2 === 1 ? 'la ' + digits + 'e décimale doit être 0.' : 'les décimales après la 2e doivent être 0.')};
    }
    return r.ok ? {ok: true, cents: r.value / past} : r;
  }
  function parseQuantity(text) {
    var r = parseDecimal(text, 3, 'une quantité', 'Quantité');
    if (r.ok && r.value === 0) return {ok: false, error: 'La quantité doit être supérieure à zéro.'};
    return r.ok ? {ok: true, qty: r.value} : r;
  }

  // A scan typed as a quantity times a code: "3*CODE", "3×CODE", "3xCODE" (the quantity with up to
  // three decimals); anything else is a plain code for one. A letter x after a space is left to
  // the search, as designations write it ("6 x 25 cl").
  var TIMES = /^(\d+(?:[.,]\d+)?)(?:\s*[*×]|[xX])\s*(\S.*)$/;
  function parseScan(text) {
    var s = String(text === undefined || text === null ? '' : text).trim();
    var m = TIMES.exec(s);
    if (!m) return {ok: s !== '', qty: null, code: s};
    var q = parseQuantity(m[1]);
    return q.ok ? {ok: true, qty: q.qty, code: m[2].trim()} : q;
  }

  // --- taxes ----------------------------------------------------------------------------------------
  // A line keeps three tax slots, each its value, code, application and kind (not its label).
  var TAX_FIELDS = ['DL_TAXE', 'DL_CODETAXE', 'DL_TYPETAUX', 'DL_TYPETAXE'];
  // How a slot's value applies (DL_TYPETAUX): a rate in percent of its base, a fixed amount for
  // the line, an amount per unit of quantity.
  var TAUX_PERCENT = 0, TAUX_FIXED = 1, TAUX_PER_UNIT = 2;
  // The kinds of tax (DL_TYPETAXE) by their labels; the cash desk computes kinds 0 to 3 only.
  var TAX_KINDS = ['TVA/débit', 'TVA/Encaissement', 'TP/HT', 'TP/TTC', 'TP/Poids', 'TVA/CEE', 'Surtaxe'];
  // The order the kinds stack in: kind 2 on the amount without taxes, kinds 0 and 1 on that
  // amount with the kind-2 taxes, kind 3 on the amount with both.
  var TAX_LEVELS = [[2], [0, 1], [3]];

  // The tax row of a line: the first article row of the customer's accounting category; an
  // article row whose first code is empty means no taxes (the family's are then not read).
  // Without an article row, the first family row of that category; without either, no taxes.
  function taxRowOf(ctx) {
    var cat = ctx.customer && ctx.customer.N_CATCOMPTA !== undefined && ctx.customer.N_CATCOMPTA !== null
        ? ctx.customer.N_CATCOMPTA : 1;
    var match = function (r) { return r.N_CATCOMPTA === cat; };
    var ac = (ctx.artcomptas || []).filter(match)[0];
    if (ac) return ac.DL_CODETAXE1 ? ac : null;
    return (ctx.famcomptas || []).filter(match)[0] || null;
  }
  // The line's twelve tax columns from its tax row (empty slots with an empty code and zeros).
  function taxesOf(ctx) {
    var t = taxRowOf(ctx) || {};
    var out = {};
    [1, 2, 3].forEach(function (i) {
      TAX_FIELDS.forEach(function (f) {
        var v = t[f + i];
        out[f + i] = f === 'DL_CODETAXE' ? (v || '') : (Number(v) || 0);
      });
    });
    return out;
  }
  // The slots that count: a slot counts only where its code is not empty and its value not 0.
  function slotsOf(line) {
    var out = [];
    [1, 2, 3].forEach(function (i) {
      var code = line['DL_CODETAXE' + i], value = Number(line['DL_TAXE' + i]) || 0;
      if (code && value !== 0) {
        out.push({slot: i, code: code, value: value, taux: line['DL_TYPETAUX' + i] || 0, kind: line['DL_TYPETAXE' + i] || 0});
      }
    });
    return out;
  }
  // Why a line's taxes cannot be computed (a kind of tax the cash desk does not compute), or null.
  function taxRefusal(line) {
    var bad = slotsOf(line).filter(function (s) { return TAX_LEVELS.every(function (l) { return l.indexOf(s.kind) < 0; }); })[0];
    return bad ? 'Type de taxe non implémenté : ' + (TAX_KINDS[bad.kind] || bad.kind) + ' (taxe ' + bad.code + ').' : null;
  }
  function levelOf(s) {
    for (var i = 0; i < TAX_LEVELS.length; i++) if (TAX_LEVELS[i].indexOf(s.kind) >= 0) return i;
    return -1;
  }
  // One slot's amount in cents on `base` cents for `qty` thousandths: a percentage of the base, the
  // fixed amount once for the line, or the amount per unit times the quantity; with the line's
  // sign, so a line taken back takes its taxes back.
  function slotCents(s, base, qty) {
    var sign = qty < 0 || base < 0 ? -1 : 1;
    if (s.taux === TAUX_FIXED) return sign * toCents(Math.abs(s.value));
    if (s.taux === TAUX_PER_UNIT) return divRound(toCents(s.value) * qty, QTY);
    return divRound(base * rateOf(s.value), HUNDRED_PERCENT);
  }
  // Each counting slot's amount on an amount without taxes, level after level; `unit` leaves the
  // fixed amounts out (a unit price carries the taxes of its unit; a fixed amount is the line's).
  function taxesOn(ht, qty, slots, unit) {
    var base = ht, out = [];
    TAX_LEVELS.forEach(function (kinds, level) {
      var added = 0;
      slots.forEach(function (s) {
        if (levelOf(s) !== level) return;
        var c = unit && s.taux === TAUX_FIXED ? 0 : slotCents(s, base, qty);
        out.push({slot: s, base: base, cents: c});
        added += c;
      });
      base += added;
    });
    return out;
  }
  function sumOf(taxes) { return taxes.reduce(function (a, t) { return a + t.cents; }, 0); }
  // An amount with taxes from one without.
  function withTaxes(ht, qty, slots, unit) { return ht + sumOf(taxesOn(ht, qty, slots, unit)); }
  // An amount without taxes from one with them: the levels undone from the last, each rounded
  // to the cent once.
  function withoutTaxes(ttc, qty, slots, unit) {
    var x = ttc;
    for (var level = TAX_LEVELS.length - 1; level >= 0; level--) {
      var rate = 0;
      slots.forEach(function (s) {
        if (levelOf(s) !== level) return;
        if (s.taux === TAUX_PERCENT) rate += rateOf(s.value);
        else if (!(unit && s.taux === TAUX_FIXED)) x -= slotCents(s, 0, qty);
      });
      x = divRound(x * HUNDRED_PERCENT, HUNDRED_PERCENT + rate);
    }
    return x;
  }
  // The taxes of a stored line by slot, from its amounts without and with taxes, each level's
  // base the amount before taxes plus the taxes of the levels under it, as they are kept. A line
  // whose two amounts are those its slots give on its amount before taxes keeps them; otherwise
  // (a price with taxes, a discount taken with taxes) the levels are undone from its amount with
  // taxes, the last first, each rounded to the cent once, and the lowest level takes what is
  // left down to its amount before taxes: so the slots add up to its two amounts exactly.
  function lineTaxes(line) {
    var ht = toCents(line.DL_MONTANTHT), ttc = toCents(line.DL_MONTANTTTC), qty = toQty(line.DL_QTE);
    var slots = slotsOf(line);
    var taxes = taxesOn(ht, qty, slots);
    if (ttc - ht !== sumOf(taxes)) taxes = undoneFrom(ttc, ht, qty, slots);
    return taxes.map(function (t) {
      return {code: t.slot.code, value: t.slot.value, taux: t.slot.taux, kind: t.slot.kind, base: t.base, cents: t.cents};
    });
  }
  function undoneFrom(ttc, ht, qty, slots) {
    var levels = TAX_LEVELS.map(function (kinds, level) {
      return slots.filter(function (s) { return levelOf(s) === level; });
    });
    var lowest = levels.reduce(function (a, l, i) { return a < 0 && l.length ? i : a; }, -1);
    var x = ttc, out = [];
    for (var level = TAX_LEVELS.length - 1; level >= 0; level--) {
      var own = levels[level];
      if (!own.length) continue;
      var percent = own.filter(function (s) { return s.taux === TAUX_PERCENT; });
      var rest = x - own.reduce(function (a, s) { return s.taux === TAUX_PERCENT ? a : a + slotCents(s, 0, qty); }, 0);
      var rate = percent.reduce(function (a, s) { return a + rateOf(s.value); }, 0);
      var base = level === lowest ? ht : divRound(rest * HUNDRED_PERCENT, HUNDRED_PERCENT + rate);
      // The level's percentages share what they add, each by its rate, the cent to the first.
      var shares = shareByRate(rest - base, percent.map(function (s) { return rateOf(s.value); }));
      var level_out = own.map(function (s) {
        return {slot: s, base: base, cents: s.taux === TAUX_PERCENT ? shares[percent.indexOf(s)] : slotCents(s, 0, qty)};
      });
      // Where the level has no percentage, what is left goes to its first amount.
      if (!percent.length) level_out[0].cents += rest - base;
      out = level_out.concat(out);
      x = base;
    }
    return out;
  }
  function shareByRate(total, rates) {
    var sum = rates.reduce(function (a, r) { return a + r; }, 0);
    if (!rates.length) return [];
    var shares = rates.map(function (r) { return sum ? divRound(total * r, sum) : 0; });
    shares[0] += total - shares.reduce(function (a, c) { return a + c; }, 0);
    return shares;
  }

  return {
    jsonOf: jsonOf, HUNDRED_PERCENT: HUNDRED_PERCENT, QTY: QTY, divRound: divRound, roundTo: roundTo, currencyOf: currencyOf, toCurrency: toCurrency,
    fromCurrency: fromCurrency, formatCurrency: formatCurrency, currencyInputText: currencyInputText, currencyPaid: currencyPaid, currencyValue: currencyValue, currencyUnits: currencyUnits, parseCurrency: parseCurrency, toCents: toCents, fromCents: fromCents,
    toQty: toQty, fromQty: fromQty, rateOf: rateOf, useMainCurrency: useMainCurrency, format: format, formatPrice: formatPrice, formatNumber: formatNumber, inputText: inputText,
    parseDecimal: parseDecimal, parseAmount: parseAmount, parseQuantity: parseQuantity, parseScan: parseScan,
    TAX_FIELDS: TAX_FIELDS, TAUX_PERCENT: TAUX_PERCENT, TAUX_FIXED: TAUX_FIXED, TAUX_PER_UNIT: TAUX_PER_UNIT,
    taxRowOf: taxRowOf, taxesOf: taxesOf, slotsOf: slotsOf, taxRefusal: taxRefusal, levelOf: levelOf, taxesOn: taxesOn,
    withTaxes: withTaxes, withoutTaxes: withoutTaxes, lineTaxes: lineTaxes, toPrice: toPrice, fromPrice: fromPrice, countable: countable,
    PRICE: PRICE
  };
});
