// An article's models (F_ARTMODELE names them by MO_NO) and their calculation formulas (MO_CALCUL),
// read by a small parser of their own and applied to the article's new line; never run as code.
// A formula is one or more assignments separated by ";", each TARGET = expression:
//   targets: DL_QTE (the line's quantity), DL_PUTTC (its unit price with taxes), #n (the line's
//   free field at position n, CB_POS of F_DOCLIGNE);
//   expressions: numbers (a point or a comma before the decimals), + - * / and brackets, and the
//   values DL_QTE, DL_PUTTC, AR_PRIXVEN (the article's sale price), #n (the line's free field n)
//   and AR#n (the article's free field n, CB_POS of F_ARTICLE, from its EXTRA); a free field is
//   also given a text between double quotes.
// Anything else is refused with where it could not be read, and so is a formula nested deeper
// than DEPTH brackets or signs, a number of more digits than the page counts exactly, and a
// result past the integer cents and thousandths it counts exactly. Pure; the page tests load it.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./money.js'), require('./freefields.js'), require('./tracking.js'), require('./ticket.js'));
  } else root.VTQ.models = factory(root.VTQ.money, root.VTQ.freeFields, root.VTQ.tracking, root.VTQ.ticket);
})(this, function (money, fields, tracking, T) {
  'use strict';
  var VALUES = ['DL_QTE', 'DL_PUTTC', 'AR_PRIXVEN'];
  var TARGETS = ['DL_QTE', 'DL_PUTTC'];
  // Brackets and signs within one another that a formula may hold: far more than a shop writes,
  // far less than what would exhaust the page's stack.
  var DEPTH = 64;
  // Operations one within another (1 + 1 + … chains them too) that a formula's value may hold, so
  // that working it out stays within the page's stack.
  var HEIGHT = 256;
  // Significant digits a number read as a double keeps exactly.
  var DIGITS = 15;

  function tokens(text) {
    var out = [], i = 0, m;
    var s = String(text);
    while (i < s.length) {
      var rest = s.slice(i);
      if ((m = /^\s+/.exec(rest))) { i += m[0].length; continue; }
      var at = i + 1;
      if ((m = /^\d+(?:[.,]\d+)?/.exec(rest))) {
        if (m[0].replace(/[.,]/, '').replace(/^0+/, '').length > DIGITS) {
          return {error: 'nombre « ' + m[0] + ' » trop long pour être compté exactement', at: at};
        }
        out.push({t: 'num', v: Number(m[0].replace(',', '.')), at: at});
      }
      else if ((m = /^"([^"]*)"/.exec(rest))) out.push({t: 'str', v: m[1], at: at});
      else if ((m = /^AR#(\d+)/.exec(rest))) out.push({t: 'afield', v: Number(m[1]), at: at});
      else if ((m = /^#(\d+)/.exec(rest))) out.push({t: 'lfield', v: Number(m[1]), at: at});
      else if ((m = /^[A-Za-z_][A-Za-z0-9_]*/.exec(rest))) out.push({t: 'name', v: m[0].toUpperCase(), at: at});
      else if ((m = /^[-+*\/()=;]/.exec(rest))) out.push({t: m[0], at: at});
      else return {error: 'caractère « ' + rest.charAt(0) + ' » inattendu', at: at};
      i += m[0].length;
    }
    return {list: out, end: s.length + 1};
  }

  // The formula read into its assignments: {ok, steps: [{target, expr}]} or {ok: false, error}.
  function parse(text) {
    var tk = tokens(text);
    if (tk.error) return fail(tk.error, tk.at);
    var list = tk.list, pos = 0;
    function peek() { return list[pos]; }
    function where() { return peek() ? peek().at : tk.end; }
    function fault(what) { throw {error: what, at: where()}; }
    function take(t) { if (peek() && peek().t === t) return list[pos++]; return null; }
    var depth = 0;
    function inner(read) {
      if (++depth > DEPTH) fault('formule trop imbriquée (plus de ' + DEPTH + ' niveaux)');
      var e = read();
      depth -= 1;
      return e;
    }
    function factor() {
      var k = peek();
      if (!k) fault('valeur attendue');
      if (take('-')) return inner(function () { var a = factor(); return {op: 'neg', a: a, h: 1 + (a.h || 0)}; });
      if (take('(')) {
        return inner(function () { var e = expr(); if (!take(')')) fault('« ) » attendue'); return e; });
      }
      pos++;
      if (k.t === 'num') return {num: k.v};
      if (k.t === 'lfield' || k.t === 'afield') return {field: k.t, n: k.v};
      if (k.t === 'name' && VALUES.indexOf(k.v) >= 0) return {value: k.v};
      pos--;
      fault(k.t === 'name' ? 'valeur « ' + k.v + ' » inconnue' : k.t === 'str' ? 'texte hors d\'une affectation de champ libre' : 'valeur attendue');
    }
    // An operation of two values, its height one more than theirs.
    function node(op, a, b) {
      var h = 1 + Math.max(a.h || 0, b.h || 0);
      if (h > HEIGHT) fault('formule trop longue (plus de ' + HEIGHT + ' opérations l\'une dans l\'autre)');
      return {op: op, a: a, b: b, h: h};
    }
    function term() {
      var a = factor();
      for (;;) {
        if (take('*')) a = node('*', a, factor());
        else if (take('/')) a = node('/', a, factor());
        else return a;
      }
    }
    function expr() {
      var a = term();
      for (;;) {
        if (take('+')) a = node('+', a, term());
        else if (take('-')) a = node('-', a, term());
        else return a;
      }
    }
    try {
      var steps = [];
      while (peek()) {
        var k = peek(), target;
        if (k.t === 'lfield') target = {field: 'lfield', n: k.v};
        else if (k.t === 'name' && TARGETS.indexOf(k.v) >= 0) target = {value: k.v};
        else fault('DL_QTE, DL_PUTTC ou #n attendu');
        pos++;
        if (!take('=')) fault('« = » attendu');
        var value;
        if (target.field && peek() && peek().t === 'str') value = {str: list[pos++].v};
        else value = expr();
        steps.push({target: target, expr: value});
        if (!take(';') && peek()) fault('« ; » attendu');
      }
      if (!steps.length) fault('formule vide');
      return {ok: true, steps: steps};
    } catch (e) {
      if (e && e.error) return fail(e.error, e.at);
      // Whatever else stopped the reading (the page's own limits): the formula is not read.
      return fail('formule illisible', where());
    }
  }
  function fail(what, at) { return {ok: false, error: what + ' (caractère ' + at + ')'}; }

  // The steps applied to `env`: {qty (the line's quantity, a number), puttc, prixven, line and
  // article free-field values ({CB_NAME: value}), lineDefs and articleDefs (definitions of
  // F_DOCLIGNE and F_ARTICLE)}. Answers {ok, qty (thousandths) and cents where set, fields
  // ({CB_NAME: value}) set} or {ok: false, error}.
  function apply(steps, env) {
    var now = {DL_QTE: Number(env.qty) || 0, DL_PUTTC: Number(env.puttc) || 0, AR_PRIXVEN: Number(env.prixven) || 0};
    var lineValues = Object.assign({}, env.lineValues || {});
    var out = {ok: true, fields: {}};
    function def(node) {
      var d = fields.atPosition(node.field === 'afield' ? env.articleDefs : env.lineDefs, node.n);
      if (!d) throw new Error('aucun champ libre ' + (node.field === 'afield' ? 'd\'article' : 'de ligne') + ' en position ' + node.n);
      return d;
    }
    function number(v, what) {
      var n = typeof v === 'number' ? v : typeof v === 'string' && /^-?\d+(?:[.,]\d+)?$/.test(v.trim()) ? Number(v.trim().replace(',', '.')) : NaN;
      if (!isFinite(n)) throw new Error(what + ' n\'est pas un nombre');
      return n;
    }
    function value(node) {
      if (node.num !== undefined) return node.num;
      if (node.value) return now[node.value];
      if (node.field) {
        var d = def(node);
        var values = node.field === 'afield' ? env.articleValues || {} : lineValues;
        if (values[d.CB_NAME] === undefined || values[d.CB_NAME] === null || values[d.CB_NAME] === '') throw new Error('le champ « ' + d.CB_NAME + ' » est vide');
        return number(values[d.CB_NAME], 'le champ « ' + d.CB_NAME + ' »');
      }
      if (node.op === 'neg') return -value(node.a);
      var a = value(node.a), b = value(node.b);
      if (node.op === '+') return a + b;
      if (node.op === '-') return a - b;
      if (node.op === '*') return a * b;
      if (b === 0) throw new Error('division par zéro');
      return a / b;
    }
    try {
      steps.forEach(function (s) {
        if (s.target.field) {
          var d = def(s.target);
          if (!fields.enterable(d)) throw new Error('le champ « ' + d.CB_NAME + ' » ne peut pas être écrit');
          var given = s.expr.str !== undefined ? s.expr.str : String(value(s.expr));
          var r = fields.readValue(d, given);
          if (!r.ok) throw new Error(r.error);
          lineValues[d.CB_NAME] = out.fields[d.CB_NAME] = r.value;
          return;
        }
        var v = value(s.expr);
        if (!isFinite(v)) throw new Error(s.target.value + ' sans valeur');
        // Past 2^53 of its unit (thousandths, cents) a value is no longer counted exactly.
        if (!(Math.abs(v) * (s.target.value === 'DL_QTE' ? 1000 : 100) <= Number.MAX_SAFE_INTEGER)) {
          throw new Error(s.target.value === 'DL_QTE' ? 'quantité trop grande pour être comptée exactement' : 'prix trop grand pour être compté exactement');
        }
        if (s.target.value === 'DL_QTE') {
          var q = money.toQty(v);
          if (!(q > 0)) throw new Error('quantité nulle ou négative');
          now.DL_QTE = money.fromQty(q);
          out.qty = q;
        } else {
          var c = money.toCents(v);
          if (c < 0) throw new Error('prix négatif');
          now.DL_PUTTC = money.fromCents(c);
          out.cents = c;
        }
      });
    } catch (e) {
      return {ok: false, error: e.message};
    }
    return out;
  }

  // The models of the article of pricing context `p`: those its F_ARTMODELE rows name, in their
  // order, each once.
  function modelsOf(p) {
    var ref = p.article && p.article.AR_REF, seen = {};
    return (p.artmodeles || []).filter(function (r) { return r.AR_REF === ref; }).map(function (r) {
      if (seen[r.MO_NO]) return null;
      seen[r.MO_NO] = true;
      return (p.modeles || []).filter(function (m) { return m.MO_NO === r.MO_NO; })[0] || null;
    }).filter(Boolean);
  }
  function nameOf(m) { return 'Modèle ' + m.MO_NO + (m.MO_INTITULE ? ' « ' + m.MO_INTITULE + ' »' : ''); }

  // Whether the line's amounts are still counted exactly: its unit price in ten-thousandths times
  // its quantity in thousandths (what its amount is worked out from) within 2^53.
  function exactLine(line) {
    var product = Math.abs(money.toPrice(line.DL_PUTTC)) * Math.abs(money.toQty(line.DL_QTE));
    return product <= Number.MAX_SAFE_INTEGER && Number.isSafeInteger(money.toCents(line.DL_MONTANTTTC));
  }
  // The line as it was, every column and note put back (one added since taken off).
  function restore(line, before) {
    Object.keys(line).forEach(function (k) { if (!Object.prototype.hasOwnProperty.call(before, k)) delete line[k]; });
    Object.assign(line, before);
  }

  // What the cash desk says once, beside the shop's last synchronisation, of the shop's models
  // (F_MODELE rows) whose formula it cannot read, or null: their articles are sold at their
  // price, the formula left out.
  function unreadableText(modeles) {
    var bad = (modeles || []).filter(function (m) { return String(m.MO_CALCUL || '').trim() && !parse(m.MO_CALCUL).ok; });
    if (!bad.length) return null;
    return 'Formules illisibles, non appliquées (leurs articles sont vendus à leur prix) : ' + bad.map(function (m) {
      return nameOf(m) + ' (« ' + m.MO_CALCUL + ' » : ' + parse(m.MO_CALCUL).error + ')';
    }).join(', ') + '.';
  }

  // The article's models applied to its new `line` (pricing context `p`; `defs` the free-field
  // definitions, CBSYSLIBRE's rows; `now` the local time the line is priced at), in their order:
  // each formula read, then the line's quantity, unit price with taxes (a price set, kept through
  // pricing as a price typed is) and free fields set. A formula that cannot be read is left out,
  // the line sold at its price (unreadableText says so once, not at every line); one that cannot
  // be applied, for whatever cause (a line it would leave past what the page counts exactly too),
  // changes nothing; answers what to tell of those, each "Formule illisible" with its model and why.
  function applyModels(ticket, line, p, defs, now) {
    var lineDefs = fields.definitions(defs, fields.FILES.line), articleDefs = fields.definitions(defs, fields.FILES.article);
    var told = [];
    modelsOf(p).forEach(function (m) {
      if (!String(m.MO_CALCUL || '').trim()) return;
      var refused = function (why) {
        told.push('Formule illisible (' + nameOf(m) + ', « ' + m.MO_CALCUL + ' ») : ' + why + ' ; elle n\'est pas appliquée.');
      };
      var read = parse(m.MO_CALCUL);
      if (!read.ok) return;
      var before = Object.assign({}, line);
      try {
        var r = apply(read.steps, {qty: line.DL_QTE, puttc: line.DL_PUTTC, prixven: p.article.AR_PRIXVEN,
                                   lineValues: fields.valuesOf(line.CL_EXTRAS), articleValues: fields.valuesOf(p.article.EXTRA),
                                   lineDefs: lineDefs, articleDefs: articleDefs});
        if (r.ok && r.qty !== undefined && line.LS_NOSERIE && tracking.trackingOf(p.article) === tracking.SERIAL && r.qty !== money.toQty(1)) {
          r = {ok: false, error: 'un numéro de série couvre une seule unité'};
        }
        if (!r.ok) { refused(r.error); return; }
        if (r.qty !== undefined) {
          line.DL_QTE = money.fromQty(money.toQty(line.DL_QTE) < 0 ? -r.qty : r.qty);
          T.priceLine(ticket, line, p, now);
        }
        if (r.cents !== undefined) {
          var changed = money.changePrice(line, r.cents);
          if (!changed.ok) throw new Error(changed.error);
        }
        if (!exactLine(line)) throw new Error('montant de la ligne trop grand pour être compté exactement');
        if (Object.keys(r.fields).length) line.CL_EXTRAS = fields.withValues(line.CL_EXTRAS, r.fields);
      } catch (e) {
        restore(line, before);
        refused(e && e.message ? e.message : String(e));
      }
    });
    return told;
  }

  return {parse: parse, apply: apply, modelsOf: modelsOf, nameOf: nameOf, unreadableText: unreadableText, applyModels: applyModels};
});
