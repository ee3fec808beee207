// The money module's units: integer cents and thousandths with their rounding, the decimal
// numbers of stored records converted at the edges, amounts and quantities as shown and as typed
// (a scan's quantity too), and a line's taxes with its prices with and without them. A part of
// the one money module (ui/js/money.js): callers use that, not this file.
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
  // decimal value (26.975 -> 2698 at two digits, whatever its binary form).
  function scaled(v, digits) {
    var n = Number(v);
    if (!isFinite(n) || n === 0) return 0;
    var text = Math.abs(n).toFixed(digits + 6);
    var dot = text.indexOf('.');
    var whole = text.slice(0, dot) + text.slice(dot + 1, dot + 1 + digits);
    var out = parseInt(whole, 10) + (text.charAt(dot + 1 + digits) >= '5' ? 1 : 0);
    return n < 0 ? -out : out;
  }
  function toCents(v) { return scaled(v, 2); }
  function fromCents(c) { return c / 100; }
  function toQty(v) { return scaled(v, 3); }
  function fromQty(q) { return q / QTY; }
  function rateOf(percent) { return scaled(percent, 2); }

  function format(cents) {
    return (cents / 100).toLocaleString('fr-FR', {minimumFractionDigits: 2, maximumFractionDigits: 2}) + ' €';
  }
  // A quantity or a tax rate as printed: its decimals after a comma.
  function formatNumber(v) { return String(Number(v) || 0).replace('.', ','); }
  // An amount as a field shows it for editing: "1234,50".
  function inputText(cents) {
    var a = Math.abs(cents), r = String(a % 100);
    return (cents < 0 ? '-' : '') + Math.floor(a / 100) + ',' + (r.length < 2 ? '0' + r : r);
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
  // Units of the currency as the decimal number a record keeps.
  function currencyValue(units, c) { return units / pow10(c.decimals); }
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
    return {ok: true, value: parseInt((whole || '0') + decimals, 10)};
  }
  function parseAmount(text) {
    var r = parseDecimal(text, 2, 'un montant', 'Montant');
    return r.ok ? {ok: true, cents: r.value} : r;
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
  var TAX_FIELDS = ['DL_TAXE', 'DL_CODETAXE', 'DL_TYPETAUX', 'DL_TYPETAXE'];
  // The article's accounting record for the customer's accounting category, else the family's,
  // else the article's or family's first record.
  function taxesOf(ctx) {
    var cat = (ctx.customer && ctx.customer.N_CATCOMPTA) || 1;
    var match = function (r) { return r.N_CATCOMPTA === cat; };
    var ac = ctx.artcomptas || [], fc = ctx.famcomptas || [];
    var t = ac.filter(match)[0] || fc.filter(match)[0] || ac[0] || fc[0] || {};
    var out = {};
    [1, 2, 3].forEach(function (i) {
      TAX_FIELDS.forEach(function (f) { out[f + i] = t[f + i] || (f === 'DL_CODETAXE' ? '' : 0); });
    });
    return out;
  }
  function lineRate(line) { return rateOf((line.DL_TAXE1 || 0) + (line.DL_TAXE2 || 0) + (line.DL_TAXE3 || 0)); }
  // Price with taxes from a price without: rounded to the cent once.
  function grossUp(htCents, rate) { return divRound(htCents * (HUNDRED_PERCENT + rate), HUNDRED_PERCENT); }
  function netOf(ttcCents, rate) { return divRound(ttcCents * HUNDRED_PERCENT, HUNDRED_PERCENT + rate); }

  return {
    HUNDRED_PERCENT: HUNDRED_PERCENT, QTY: QTY, divRound: divRound, roundTo: roundTo, currencyOf: currencyOf, toCurrency: toCurrency,
    fromCurrency: fromCurrency, formatCurrency: formatCurrency, currencyValue: currencyValue, parseCurrency: parseCurrency, toCents: toCents, fromCents: fromCents,
    toQty: toQty, fromQty: fromQty, rateOf: rateOf, format: format, formatNumber: formatNumber, inputText: inputText,
    parseDecimal: parseDecimal, parseAmount: parseAmount, parseQuantity: parseQuantity, parseScan: parseScan,
    TAX_FIELDS: TAX_FIELDS, taxesOf: taxesOf, lineRate: lineRate, grossUp: grossUp, netOf: netOf
  };
});
