// The scan queue: codes scanned or typed are rung up one after the other, never while other work
// runs or a dialog is open; after every action the scan field has the focus again and the codes
// that came meanwhile are rung up in order. A search that finds several articles lists them.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskScan = factory(VTQ.api, VTQ.money, VTQ.functions, VTQ.articleFlows, VTQ.dom, VTQ.deskState, VTQ.deskSaves, VTQ.deskRender,
                         VTQ.deskPayment, VTQ.tracking, VTQ.scanRule);
})(this, function (api, M, F, articles, dom, desk, saves, view, payment, tracking, rule) {
  'use strict';
  var $ = dom.$, el = dom.el, state = desk.state;
  function money(v) { return M.format(M.toCents(v)); }

  // After every action the scan field has the focus again, unless a dialog is open (it gives the
  // focus back when it closes); codes that came meanwhile are then rung up in order.
  function afterAction() {
    if (dom.currentPage() !== 'cashdesk' || dom.dialogOpen()) return;
    if (document.activeElement !== $('code-input')) $('code-input').focus();
    drainScans();
  }

  var scans = [];
  // How many codes ring up with the last refusal still in view: those already queued behind it,
  // at least the next one; the code that rings up well after them takes it away.
  var behindRefusal = -1;
  // The words of the last refusal (a refusal in view is not an earlier action's message).
  var lastRefusal = null;
  // A scan waits its turn as typed, with the quantity field's value (thousandths) read beside it.
  function queueScan(text, qty) {
    scans.push({text: text, qty: qty || null});
    if (held) {
      dom.message('Code ' + text + " reçu pendant la clôture Z : il n'est pas ajouté au ticket que la clôture annule ; " +
                  "si elle n'a pas lieu, il sera ajouté au ticket.", 'success');
    } else if (dom.currentPage() !== 'cashdesk') {
      dom.message('Code ' + text + " reçu : il sera ajouté au ticket à l'ouverture de la caisse.", 'success');
    } else if (dom.dialogOpen()) {
      dom.message('Code ' + text + ' reçu pendant que la fenêtre est ouverte : il sera ajouté au ticket à sa fermeture.', 'success');
    }
    drainScans();
  }
  // While the Z closing runs (its question, its count, its steps) no code rings up: the ticket on
  // the screen is the one it cancels. Answers the release, which rings up what came meanwhile.
  var held = 0;
  function holdScans() {
    held += 1;
    var done = false;
    return function () {
      if (done) return;
      done = true;
      held -= 1;
      afterAction();
    };
  }
  // The codes still waiting, given up (the Z closed the session and reloads the page): their texts.
  function dropScans() {
    return scans.splice(0, scans.length).map(function (x) { return x.text; });
  }
  function drainScans() {
    if (held || dom.isBusy() || dom.dialogOpen() || !scans.length || dom.currentPage() !== 'cashdesk') return;
    var entry = scans.shift();
    // No button is held disabled while a code is rung up: "Ajouter" disabled would make the
    // browser ignore the next code's Enter. A refusal stays in view while the codes behind it
    // ring up.
    dom.busy(null, function () {
      // A code scanned or typed while a closed ticket, or none, is shown is for the next sale.
      return (!desk.isActive(state.ticket) ? payment.nextTicket() : Promise.resolve()).then(function () {
        return ringUp(entry);
      });
    }, true, {keepMessage: true});
  }
  function ringUp(entry) {
    // What an earlier action told goes at this one; a refusal of a code stays for those behind it.
    var shown = dom.shownMessage();
    if (shown && !(behindRefusal >= 0 && shown.text === lastRefusal)) dom.clearMessage();
    // A ticket paid in full whose closing did not go through takes no line: the refusal says to
    // close it first, and the field stays empty, so that Enter there closes it.
    try { desk.ticketForLines(entry.text); } catch (err) { behindRefusal = Math.max(1, scans.length); lastRefusal = err.message; throw err; }
    // A search, or a code that found nothing, comes back into the field selected: to be refined,
    // or replaced by the next scan rather than lengthened by it. Not over what is being typed.
    var keepText = function () {
      var field = $('code-input');
      if (field.value) return;
      field.value = entry.text;
      field.select();
    };
    // The refusal names the code: with codes queued behind it, the cashier knows which one.
    var refused = function (err) {
      keepText();
      if (err && err.name === 'ApiFailure' && entry.text && err.message.indexOf(entry.text) < 0) {
        err.message = 'Code ' + entry.text + ' : ' + err.message;
      }
      throw err;
    };
    // "3*code" gives its own quantity, else the quantity field's, else one; "-3*code" a
    // negative one, where the cash desk takes them.
    var failed = function (err) {
      behindRefusal = Math.max(1, scans.length);
      try { refused(err); } finally { lastRefusal = err && err.message; }
    };
    var scan = F.scanTyped(desk.settings(), entry.text);
    if (!scan.ok) failed(new api.ApiFailure(0, scan.error || 'Saisissez un code.'));
    var qty = scan.qty || entry.qty;
    return articles.lookUpCode(scan.code).then(function (found) {
      var added = addFound(found, qty ? M.fromQty(qty) : null);
      if (added === null) keepText();
      return added;
    }).then(function (added) {
      if (behindRefusal > 0) behindRefusal -= 1;
      else if (behindRefusal === 0) { behindRefusal = -1; dom.clearMessage(); }
      return added;
    }, failed);
  }

  // An article found by a scan, a search or a choice, added `qty` times (one when not given); a
  // list of choices keeps the quantity for the one picked. The line is on the screen as soon as
  // it is priced, and its save goes out then: the next code does not wait for its answer.
  function addFound(found, qty) {
    if (found.choices) {
      showChoices(found.choices, qty);
      if (!found.choices.length) throw new api.ApiFailure(0, 'Aucun article trouvé.');
      return null;
    }
    return articles.addArticle(state.ticket, found, state.contexts, qty, {cash: state.cash, priced: function () {
      view.closeChoices();
      view.render();
      saves.saveSoon();
    }, later: function (stock) { dom.holdBusy(stock.then(view.render, dom.showError)); },
    told: function (text) { dom.message(text, 'error'); }}).then(function (added) {
      if (added && added.tracking) {
        askLot(found, added.article, added.tracking, M.toQty(qty || 1));
        return null;
      }
      if (!added || !added.ranges) return added;
      showRanges(added.article, added.ranges, qty);
      return null;
    });
  }

  // The batch or serial number of an article followed by one, asked for the quantity still to
  // cover (`left`, thousandths): each number its own line, with the quantity it covers (a serial
  // number one unit, a batch what is typed, all that is left when nothing is); the dialog comes
  // back for the rest.
  function askLot(found, article, kind, left) {
    var serial = kind === tracking.SERIAL;
    var name = article.AR_DESIGN || article.AR_REF;
    var units = M.formatNumber(M.fromQty(Math.abs(left)));
    dom.panel((serial ? 'Numéro de série' : 'Lot') + ' — ' + name, function (body, actions) {
      var form = el('form', {id: 'lot-form', className: 'form'});
      form.appendChild(el('p', {id: 'lot-left'}, (serial ? 'Numéros de série à saisir : ' : 'Quantité à couvrir : ') + units));
      var fields = {};
      function field(key, label, attrs) {
        var l = el('label', {}, label + ' ');
        fields[key] = el('input', Object.assign({id: 'lot-' + key, autocomplete: 'off'}, attrs || {}));
        l.appendChild(fields[key]);
        form.appendChild(l);
      }
      field('number', serial ? 'Numéro de série' : 'Numéro de lot', {type: 'text', maxlength: '100'});
      if (!serial) {
        field('complement', 'Complément', {type: 'text', maxlength: '100'});
        field('expiry', 'Péremption', {type: 'date'});
        field('made', 'Fabrication', {type: 'date'});
        field('qty', 'Quantité du lot', {type: 'text', inputmode: 'decimal', placeholder: units});
      }
      var go = el('button', {className: 'button primary big', type: 'submit', id: 'lot-add', form: 'lot-form'}, 'Ajouter');
      actions.appendChild(go);
      form.onsubmit = function (e) {
        e.preventDefault();
        var typed = {};
        Object.keys(fields).forEach(function (k) { typed[k] = fields[k].value; });
        var r = tracking.readLot(kind, typed, left);
        if (!r.ok) { dom.message(r.error, 'error'); return; }
        dom.busy(go, function () {
          dom.closePanel();
          desk.ticketForLines(null);
          var more = Object.assign({}, found, {AR_REF: article.AR_REF, article: article, lot: r.lot});
          return addFound(more, M.fromQty(r.lot.qty)).then(function () {
            var rest = left - r.lot.qty;
            if (rest !== 0) askLot(found, article, kind, rest);
            else $('code-input').value = '';
          });
        }, true);
      };
      body.appendChild(form);
    });
  }

  // The range values of a range article found without them, one button each.
  function showRanges(article, ranges, qty) {
    var box = $('choices');
    box.textContent = '';
    $('choices-title').textContent = (article.AR_DESIGN || article.AR_REF) + ' : choisissez la gamme';
    // Until a range is picked or the list closed, a payment says the article is not sold yet.
    state.rangeWaiting = article;
    ranges.forEach(function (v) {
      var b = el('button', {className: 'choice', type: 'button', 'data-range': v.AG_NO1 + '/' + v.AG_NO2});
      b.appendChild(el('span', {}, [v.AG_NO1LIB, v.AG_NO2LIB].filter(Boolean).join(' ')));
      b.onclick = function () {
        dom.busy(b, function () {
          desk.ticketForLines(null);
          return addFound({AR_REF: article.AR_REF, article: article, variant: v}, qty).then(function () { $('code-input').value = ''; });
        }, true);
      };
      box.appendChild(b);
    });
    $('choices-box').hidden = false;
  }

  function showChoices(list, qty) {
    var box = $('choices');
    box.textContent = '';
    $('choices-title').textContent = list.length + ' article(s) trouvé(s)';
    state.rangeWaiting = null;
    list.slice(0, 60).forEach(function (a) {
      // Articles of the same name are told apart by their reference and barcode.
      var b = el('button', {className: 'choice', type: 'button', 'data-ref': a.AR_REF});
      var name = el('span', {}, a.AR_DESIGN || a.AR_REF);
      name.appendChild(el('span', {className: 'detail'}, [a.AR_REF, a.AR_CODEBARRE].filter(Boolean).join(' · ')));
      b.appendChild(name);
      b.appendChild(el('strong', {}, money(a.AR_PRIXVEN)));
      b.onclick = function () {
        dom.busy(b, function () {
          desk.ticketForLines(null);
          return addFound({AR_REF: a.AR_REF, article: a}, qty).then(function () { $('code-input').value = ''; });
        }, true);
      };
      box.appendChild(b);
    });
    $('choices-box').hidden = !list.length;
  }

  // The fields that take typed text; a tick box is not one: the scanner's keys go on to the scan
  // field. A list (select) takes no typed text either: a scanner's keys on it are a code.
  var TEXT_FIELDS = 'input:not([type="checkbox"]), select, textarea';
  var TYPED_FIELDS = 'input:not([type="checkbox"]), textarea';
  // The fields of a number (amount, rate, quantity, count): a code never fits in them, so a run of
  // keys that makes one and ends with Enter is a scan that came while the field had the focus.
  var NUMBER_FIELDS = 'input[inputmode="decimal"], input[type="number"]';

  // A key typed while no dialog is open and the focus is elsewhere on the screen than in a field
  // goes to the scan field, in place of its selected text (a refused code, a search).
  function catchScanKey(e) {
    var typing = e.target && e.target.closest && e.target.closest(TYPED_FIELDS);
    if (typing || dom.currentPage() !== 'cashdesk' || e.ctrlKey || e.altKey || e.metaKey || dom.dialogOpen()) return false;
    // Space stays the key that presses the focused button; codes carry none.
    if (e.key === ' ' || e.key.length !== 1) return false;
    e.preventDefault();
    var field = $('code-input');
    field.focus();
    field.setRangeText(e.key, field.selectionStart, field.selectionEnd, 'end');
    return true;
  }

  // A scanner types its code then Enter into whatever has the focus, on the opening page as on
  // the cash desk. Seen before anything else hears the keys (capture), so that the scanner's Enter
  // never submits a form, presses a button, applies a panel's action, pays, chooses or searches:
  // the code joins the queue and rings up once the ticket can take it (scanRule says which runs
  // of keys are codes). Only the fields asked to take a code take it as their own: the scan field,
  // the customer search (a code naming no customer goes to the queue) and a lot's or serial number.
  // Any key that is not a character (a correction, an arrow, Tab) or another field starts anew.
  var OWN_CODE_FIELDS = '#code-input, #customer-search, #lot-number';
  // The pages of the cash desk's day: elsewhere (sign-in, settings) the keys are the fields' own.
  var SCAN_PAGES = ['session', 'cashdesk'];
  var run = null;
  function fieldKind(target) {
    if (target.closest(OWN_CODE_FIELDS)) return null;
    var number = target.closest(NUMBER_FIELDS);
    if (number) return {field: number, kind: 'number'};
    var text = target.closest(TYPED_FIELDS);
    // On the cash desk with no dialog open, keys outside a field go to the scan field (catchScanKey).
    if (!text) return dom.dialogOpen() || dom.currentPage() !== 'cashdesk' ? {field: null, kind: 'gathered'} : null;
    return {field: text, kind: dom.dialogOpen() && !text.form ? 'reason' : 'text'};
  }
  function catchKeyFirst(e) {
    var t = e.target;
    if (SCAN_PAGES.indexOf(dom.currentPage()) < 0 || e.ctrlKey || e.altKey || e.metaKey || !t || !t.closest) { run = null; return; }
    var at = fieldKind(t);
    if (!at) { run = null; return; }
    var now = Date.now();
    // Space stays the key that presses the focused button; codes carry none.
    if (e.key.length === 1 && !(at.kind === 'gathered' && e.key === ' ')) {
      // A field changed meanwhile by other means (emptied, pasted into) starts a new run.
      if (!run || run.kind !== at.kind || run.field !== at.field || (at.field && at.field.value.indexOf(run.text) < 0)) {
        run = Object.assign(rule.start(at.kind), {field: at.field, before: at.field ? at.field.value : ''});
      }
      rule.typed(run, e.key, now);
      // What a list or a button would make of the keys (a choice by its first letter) is not done.
      if (at.kind === 'gathered') e.preventDefault();
      return;
    }
    if (e.key === 'Shift') return;
    var ended = run;
    run = null;
    if (e.key !== 'Enter' || !ended || ended.field !== at.field || ended.kind !== at.kind) return;
    var code = rule.codeOf(ended, now);
    if (!code) return;
    e.preventDefault();
    e.stopPropagation();
    if (at.field) giveBack(at.field, ended, code);
    queueScan(code);
  }
  // The field keeps what was typed there by hand, without the code; what shows the field's value
  // (a count's total) hears it back.
  function giveBack(field, ended, code) {
    // A number field of the engine (a count) has no caret to read: its code is at its end. A run
    // that is all code gives back the text it replaced (a selected "0").
    var caret = field.type === 'text' || field.type === 'textarea';
    var end = caret ? field.selectionStart : field.value.length;
    if (code !== ended.text.trim() && field.value.slice(end - code.length, end) === code) {
      field.value = field.value.slice(0, end - code.length) + field.value.slice(end);
      if (caret) field.setSelectionRange(end - code.length, end - code.length);
    } else {
      field.value = ended.before;
    }
    field.setCustomValidity('');
    field.dispatchEvent(new Event('input', {bubbles: true}));
  }

  // The scan form: the quantity field is read now, with the code it goes with; "3*code" is read with the code.
  function submitCode() {
    var text = $('code-input').value.trim();
    if (!text) { payment.closeIfPaid(); return; }
    var field = $('code-qty');
    var qty = null;
    try { qty = field.value.trim() ? dom.typed(field, desk.quantityTyped).qty : null; } catch (err) { dom.showError(err); return; }
    $('code-input').value = '';
    field.value = '';
    queueScan(text, qty);
  }

  return {afterAction: afterAction, queueScan: queueScan, holdScans: holdScans, dropScans: dropScans, addFound: addFound, catchScanKey: catchScanKey, catchKeyFirst: catchKeyFirst,
          submitCode: submitCode, scannedRun: rule.scannedRun, TEXT_FIELDS: TEXT_FIELDS};
});
