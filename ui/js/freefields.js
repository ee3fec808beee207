// The free fields: their definitions (CBSYSLIBRE) for each kind of record, the kind each type code
// gives, a value typed read by that kind, and the values a record carries in its free-field JSON
// (EXTRA of an article or a customer, CL_EXTRAS of a ticket header or line), keyed by CB_NAME.
// Pure; the page tests load it.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'));
  else root.VTQ.freeFields = factory(root.VTQ.money);
})(this, function (money) {
  'use strict';
  var FILES = {article: 'F_ARTICLE', customer: 'F_COMPTET', header: 'F_DOCENTETE', line: 'F_DOCLIGNE'};
  var NUMBER = 'number', DATE = 'date', TEXT = 'text';
  // 7 value and 20 amount are numbers, 3 date and 14 long date dates, any other code text.
  function kindOf(def) {
    var t = Number(def && def.CB_TYPE);
    return t === 7 || t === 20 ? NUMBER : t === 3 || t === 14 ? DATE : TEXT;
  }
  // The names the cash desk itself keeps in a record's CL_EXTRAS (the money module's one list): a
  // free field of that name would write over them, so it is shown and not entered.
  var OWN_KEYS = money.OWN_EXTRAS;
  function enterable(def) { return !!String(def.CB_NAME || '') && OWN_KEYS.indexOf(def.CB_NAME) < 0; }

  // The definitions of one table's free fields, in their order (CB_POS, then as listed).
  function definitions(rows, file) {
    return (rows || []).filter(function (d) { return d && d.CB_FILE === file && d.CB_NAME; })
        .map(function (d, i) { return {d: d, i: i}; })
        .sort(function (a, b) { return (Number(a.d.CB_POS) || 0) - (Number(b.d.CB_POS) || 0) || a.i - b.i; })
        .map(function (x) { return x.d; });
  }
  // The definition at a position (the number formulas refer to it by), or null.
  function atPosition(defs, pos) { return (defs || []).filter(function (d) { return Number(d.CB_POS) === pos; })[0] || null; }

  // A record's free-field values: its JSON text (or the object itself) read as an object; an
  // absent, empty or unreadable value is none.
  function valuesOf(v) {
    if (v && typeof v === 'object' && !Array.isArray(v)) return v;
    try {
      var x = JSON.parse(v || 'null');
      return x && typeof x === 'object' && !Array.isArray(x) ? x : {};
    } catch (e) { return {}; }
  }

  function validDate(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    if (!m) return false;
    var d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    return d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
  }
  var NUMBER_TEXT = /^-?(?:\d+(?:[.,]\d*)?|[.,]\d+)$/;
  // A value typed for a field, read by its kind: {ok, value} (undefined: the field emptied) or
  // {ok: false, error}. A number is kept as a number, a date as "YYYY-MM-DD", a text as typed
  // within the field's length (CB_LEN, where above 0).
  function readValue(def, typed) {
    var s = String(typed === undefined || typed === null ? '' : typed).trim();
    if (s === '') return {ok: true, value: undefined};
    var name = def.CB_NAME;
    var kind = kindOf(def);
    if (kind === NUMBER) {
      if (!NUMBER_TEXT.test(s)) return {ok: false, error: name + ' : un nombre, avec une virgule ou un point pour les décimales.'};
      return {ok: true, value: Number(s.replace(',', '.'))};
    }
    if (kind === DATE) {
      if (!validDate(s)) return {ok: false, error: name + ' : une date (AAAA-MM-JJ).'};
      return {ok: true, value: s};
    }
    var longest = Number(def.CB_LEN) || 0;
    if (longest > 0 && s.length > longest) return {ok: false, error: name + ' : ' + longest + ' caractères au plus.'};
    return {ok: true, value: s};
  }

  // A stored value as the screen shows it (a number with a comma).
  function shown(def, v) {
    if (v === undefined || v === null || v === '') return '';
    if (kindOf(def) === NUMBER && typeof v === 'number') return money.formatNumber(v);
    return typeof v === 'object' ? JSON.stringify(v) : String(v);
  }

  // The free-field JSON `text` with `values` ({CB_NAME: value}, undefined takes a value off) put
  // in; the record's other members stay. Values that change nothing leave the text as it was
  // ("{}" stays "{}"); an object with nothing left is "{}", as a record without extra values.
  function withValues(text, values) {
    var x = Object.assign({}, valuesOf(text)), changed = false;
    Object.keys(values).forEach(function (k) {
      if (OWN_KEYS.indexOf(k) >= 0) return;
      if (values[k] === undefined) {
        if (Object.prototype.hasOwnProperty.call(x, k)) { delete x[k]; changed = true; }
      } else if (x[k] !== values[k]) {
        x[k] = values[k];
        changed = true;
      }
    });
    return changed || (text && typeof text === 'object') ? JSON.stringify(x) : text;
  }

  // What the cashier typed for `defs` ({CB_NAME: text}), read: {ok, values} or the first refusal.
  function readAll(defs, typed) {
    var values = {};
    for (var i = 0; i < defs.length; i++) {
      if (!enterable(defs[i])) continue;
      var r = readValue(defs[i], typed[defs[i].CB_NAME]);
      if (!r.ok) return r;
      values[defs[i].CB_NAME] = r.value;
    }
    return {ok: true, values: values};
  }

  return {FILES: FILES, NUMBER: NUMBER, DATE: DATE, TEXT: TEXT, kindOf: kindOf, enterable: enterable, definitions: definitions,
          atPosition: atPosition, valuesOf: valuesOf, readValue: readValue, shown: shown, withValues: withValues, readAll: readAll};
});
