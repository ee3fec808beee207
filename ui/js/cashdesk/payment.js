// Payments at the cash desk: the payment modes' buttons, a payment taken (a gift card's number
// asked first, the amount held on the card before the ticket is stored), and the closing of a
// ticket fully paid: gift cards made, signed, saved (which settles the cards paid with and
// confirms those sold), the receipt printed, the change and the cards sold shown, the next ticket.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskPayment = factory(VTQ.tenant, VTQ.pageDb, VTQ.money, VTQ.giftcards, VTQ.functions, VTQ.ticket, VTQ.util,
                            VTQ.saleFlows, VTQ.signingFlows, VTQ.cardFlows, VTQ.flowCommon, VTQ.dom, VTQ.deskState, VTQ.deskSaves, VTQ.deskRender,
                            VTQ.deskReports, VTQ.deskShortcuts, VTQ.host, VTQ.colours, VTQ.soldFlows);
})(this, function (tenant, pageDb, M, giftcards, F, T, util, sale, signing, cards, common, dom, desk, saves, view, reports, shortcuts, host, colours,
                   sold) {
  'use strict';
  var $ = dom.$, el = dom.el, state = desk.state;

  // The modes the cash desk takes: those paying with a gift card only where it takes gift cards.
  function offeredModes() {
    var cards = F.offered(desk.settings(), 'CARTECADEAUX');
    return pageDb.paymentModes().filter(function (m) { return cards || !giftcards.isCardMode(m); });
  }

  // The currencies a payment may be made in: the main one first, then those of a rate above 0.
  function currencies() {
    return pageDb.get('DEVISES').map(M.currencyOf).filter(Boolean).sort(function (a, b) { return b.main - a.main; });
  }
  function chosenCurrency() {
    var v = $('pay-currency').value;
    return currencies().filter(function (c) { return c.index === v; })[0] || null;
  }
  function foreignChosen() {
    var c = chosenCurrency();
    return c && !c.main ? c : null;
  }
  // What settles the ticket `t` by `mode`, by one rule for every ticket and currency
  // (sale.amountToSettle: in cash the balance with the stamp that cash brings, by another mode
  // the balance), and as the amount field writes it in the currency chosen.
  function offerFor(t, mode) {
    var c = foreignChosen(), due = sale.amountToSettle(t, mode, state.cash, c);
    return {due: due, currency: c,
            text: !due.cents ? '' : c ? M.currencyInputText(M.toCurrency(due.cents, c), c) : M.inputText(due.cents)};
  }
  // What is left to pay, in the currency chosen, in the amount field once it is emptied.
  function showCurrencyDue() {
    var c = foreignChosen(), t = state.ticket, mode = shortcuts.defaultPaymentMode();
    $('pay-amount').placeholder = c && t ? 'Reste : ' + M.formatCurrency(M.toCurrency(offerFor(t, mode).due.cents, c), c) : '';
  }
  // Another currency is chosen for the ticket it was chosen on: any other ticket on the screen
  // starts in the main currency.
  var currencyPiece = {piece: null};
  function currencyOfTicket(t) {
    var piece = t ? t.ENTETE.DO_PIECE_INTERNAL : null;
    if (piece === currencyPiece.piece) return;
    currencyPiece.piece = piece;
    var main = currencies().filter(function (c) { return c.main; })[0];
    if (main) $('pay-currency').value = main.index;
  }
  function renderCurrencies() {
    var list = currencies(), sel = $('pay-currency');
    sel.textContent = '';
    list.forEach(function (c) { sel.appendChild(el('option', {value: c.index}, c.label)); });
    sel.hidden = list.filter(function (c) { return !c.main; }).length === 0;
    // The figure typed or offered was in the currency chosen before.
    sel.onchange = function () { prefill(null); };
    // The lines change while a currency stays chosen: its figure is drawn again as the amount is typed.
    $('pay-amount').onfocus = showCurrencyDue;
    showCurrencyDue();
  }

  // The amount field offers, until the cashier types, what settles the ticket by a mode (offerFor):
  // the default mode's (Enter pays with it) as the ticket is drawn and after each payment, the
  // mode's whose button is pointed at or has the focus after that; in the currency chosen (in
  // its own units: the figure is taken as that currency). A mode pressed on the amount offered
  // pays what settles by it.
  var offer = {text: null};
  function prefill(mode) {
    var field = $('pay-amount'), t = state.ticket;
    if (!mode) currencyOfTicket(t);
    showCurrencyDue();
    if (!t) return;
    if (mode && field.value !== offer.text) return;
    mode = mode || shortcuts.defaultPaymentMode();
    var o = offerFor(t, mode);
    field.value = offer.text = o.text;
    field.title = o.due.stamp ? mode.R_INTITULE + ' : ' + F.stampLabel(desk.settings()) + ' de ' + M.format(o.due.stamp) + ' compris' : '';
  }
  view.use({prefill: prefill});
  // The amount a payment by `mode` takes from the field, in cents or, under another currency
  // `foreign`, in its units: on the amount offered, what settles by that mode.
  function typedAmount(mode, foreign) {
    var field = $('pay-amount');
    if (field.value === offer.text) prefill(mode);
    return foreign ? dom.typed(field, function (v) { return M.parseCurrency(v, foreign); }).units : dom.typed(field, M.parseAmount).cents;
  }

  function renderPaymentModes() {
    renderCurrencies();
    var box = $('pay-modes');
    box.textContent = '';
    var modes = offeredModes();
    modes.forEach(function (m, i) {
      var b = el('button', {className: 'button big pay', type: 'button', 'data-mode': String(m.CBINDICE)}, m.R_INTITULE);
      // The shop's colour, with a text colour that reads on it (its own where it does).
      var text = colours.textOn(m.ZCD_BACKGROUND_COLOR, m.ZCD_ICON_COLOR);
      if (text) { b.style.background = b.style.borderColor = colours.colour(m.ZCD_BACKGROUND_COLOR); b.style.color = text; }
      b.onclick = function () { pay(m, b); };
      b.onfocus = b.onpointerenter = function () { prefill(m); };
      if (i < shortcuts.PAY_KEYS.length) shortcuts.addKeyLabel(b, shortcuts.PAY_KEYS[i]);
      box.appendChild(b);
    });
    $('shortcut-hint').textContent = shortcuts.hint(modes);
  }

  // The next ticket of the cash desk on the screen. One reopened with nothing left to pay (its
  // closing did not go through before a reload) says so.
  function nextTicket() {
    var told = null;
    return sale.newTicket(desk.context(), state.cash).then(function (made) {
      told = made.numbering || null;
      return view.open(made);
    }).then(function (t) {
      dom.movedOn();
      if (T.awaitsClosing(t)) dom.message(desk.notClosedText(t.ENTETE.DO_PIECE_INTERNAL, null), 'error');
      // A counter set back is told with the ticket that goes on past it, after what the closing
      // before it told (its change).
      else if (told) {
        var before = dom.shownMessage();
        dom.message((before ? before.text + ' ' : '') + told, 'error');
      }
      return t;
    }, function (err) {
      if (err && err.zToFinish) state.zToFinish = err.zToFinish;
      throw err;
    });
  }

  // A payment is taken only on a ticket that can then be closed: not once the tenant holds its
  // session's closing (its key is gone with it).
  function closable(t) {
    var session = t.ENTETE.MD_CAISSE_SESSION;
    return tenant.closingOf(session).then(function (kept) {
      if (!kept) return;
      state.zToFinish = session;
      throw common.zToFinish(session);
    });
  }

  // Records a payment; a ticket fully paid is closed and saved, and the next ticket starts. A
  // payment by gift card is held on the card first (taken back when the hold is refused); the
  // store decides the rest (saves.save). The gift cards sold are made at the closing.
  // `card`: the gift card's number and the amount it pays, once its dialog has them; `keyed`: the
  // amount typed before a payment key (parsed: cents, or units of the currency chosen).
  function pay(mode, button, card, keyed) {
    dom.busy(button, function () {
      var t = desk.editableTicket();
      // An article waiting for its range is not on the ticket yet: paying now would leave it unsold.
      var waiting = state.rangeWaiting;
      if (waiting) {
        throw new Error((waiting.AR_DESIGN || waiting.AR_REF) + " n'est pas encore sur le ticket : choisissez sa gamme dans la liste " +
                        '(ou fermez-la par Échap), puis réglez.');
      }
      if (!t.LIGNES.length && !t.REGLEMENTS.length) throw new Error('Le ticket est vide.');
      return closable(t).then(function () { return payOn(t, mode, button, card, keyed); });
    });
  }
  function payOn(t, mode, button, card, keyed) {
    // Nothing left to pay (a closing that did not go through): the closing is run again.
    if (T.awaitsClosing(t)) return close(t);
    var currency = card ? null : chosenCurrency();
    var foreign = currency && !currency.main ? currency : null;
    var cents = card ? card.cents : keyed ? (foreign ? keyed.units : keyed.cents) : typedAmount(mode, foreign);
    if (giftcards.isCardMode(mode) && !card && !foreign) return cardDialog(mode, button, cents);
    if (sale.isNoteMode(desk.settings(), mode) && !card && !foreign && T.computeTotals(t).DO_SOLDETTC > 0) return noteDialog(mode, button, cents);
    var p = sale.newPayment(t, mode, cents, card && card.number, state.cash, foreign, card && card.note);
    return cards.holdPayment(t, p).then(null, function (err) {
      M.removePayment(t, p.PK_ID);
      throw err;
    }).then(function () {
      var h = T.computeTotals(t);
      if (h.DO_SOLDETTC === 0) return close(t);
      // The amount typed is paid: the field offers what is left.
      prefill(null);
      return saves.save();
    });
  }

  // The latest closing begun on each ticket: one that fails late reopens its ticket only while no
  // later closing of it has begun.
  var closings = new WeakMap();
  // The ticket whose closing asked for its receipt, until that receipt's print has ended.
  var RECEIPT_DUE = 'vtq.receipt-due';
  function close(t) {
    var h = t.ENTETE;
    var attempt = {};
    closings.set(h, attempt);
    h.ZTICKET_STATUS = T.STATUS.CLOSED;
    h.DO_DATEFIN = util.nowText();
    var printing = !$('receipt-skip').checked;
    // The receipt's turn among the ticket's prints is taken now: a reprint asked during the
    // closing comes after it, and is then its duplicate.
    var held = printing ? reports.holdTurn(h.DO_PIECE_INTERNAL) : null;
    // Its receipt is due once it is stored; the mark tells a closing found done after a lost
    // answer or a reload that it asked for one. Its print counts once it reached the printer.
    host.storage.set(RECEIPT_DUE, printing ? h.DO_PIECE_INTERNAL : null);
    return sale.makeGiftCards(t, state.cash).then(function () {
      return signing.sealTicket(t, function () { return saves.save(); });
    }).then(null, function (err) {
      // Not stored closed: the ticket stays open until a closing goes through.
      if (held) held.drop();
      if (closings.get(h) === attempt) h.ZTICKET_STATUS = T.STATUS.ACTIVE;
      if (err && err.ended) throw err;
      console.error('Clôture du ticket ' + h.DO_PIECE_INTERNAL + ' :', err && (err.backendText || err.message));
      var why = err && (err.name === 'ApiFailure' || err.name === 'Error') ? err.message : null;
      throw Object.assign(new Error(), err, {name: 'ApiFailure', message: desk.notClosedText(h.DO_PIECE_INTERNAL, why)});
    }).then(function (saved) {
      $('receipt-skip').checked = false;
      return closed(saved, printing, held).then(nextTicket);
    });
  }

  // A ticket stored closed: its change and the cards sold shown, its number kept, its receipt
  // printed when asked for; a receipt that did not reach the printer is told with the rest.
  // held: the ticket's print turn its closing took.
  function closed(saved, printing, held) {
    var h = saved.ENTETE;
    var change = h.DO_RG_ESP_RENDU_TOT;
    state.change = change > 0 ? {piece: h.DO_PIECE_INTERNAL, amount: change} : null;
    var sold = saved.LIGNES.filter(function (l) { return l.DL_GIFTCARD; }).map(function (l) { return ' ' + giftcards.soldText(l) + '.'; });
    var told = 'Ticket ' + h.DO_PIECE_INTERNAL + ' enregistré.' + (change > 0 ? ' Rendu : ' + M.format(M.toCents(change)) : '') + sold.join('');
    dom.message(told, 'success');
    return tenant.noteSequences(h.MD_CAISSE, common.sequenceOf(h.DO_PIECE_INTERNAL), null).then(function () {
      if (!printing) return null;
      return reports.printOriginal(saved, held).then(function (r) {
        saved.ENTETE = r.header;
        if (!r.result.printed) dom.message(told + ' ' + reports.receiptNotPrinted(h, r.result));
      }, function (err) {
        // Printed, but its print not noted: told, and the sale goes on.
        dom.message(told + ' Ticket imprimé, mais son impression n\'a pas pu être notée : ' + (err && err.message || err) + '.');
      });
    }).then(function () {
      if (host.storage.get(RECEIPT_DUE) === h.DO_PIECE_INTERNAL) host.storage.set(RECEIPT_DUE, null);
    }).finally(function () { if (held) held.drop(); });
  }

  // A ticket found stored closed or cancelled after its answer was lost (on the screen, or
  // through a reload): told as its closing would have told it, the receipt printed when the
  // closing asked for one and it was not printed yet, then the next ticket.
  function endedElsewhere(saved) {
    sold.noteSealed(saved);
    if (saved.ENTETE.ZTICKET_STATUS !== T.STATUS.CLOSED) {
      dom.message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' annulé.', 'success');
      return nextTicket();
    }
    var due = host.storage.get(RECEIPT_DUE) === saved.ENTETE.DO_PIECE_INTERNAL && !(saved.ENTETE.DO_PRINT_NB > 0);
    return closed(saved, due).then(nextTicket);
  }
  saves.onEnded(endedElsewhere);

  // The number of the gift card that pays `cents`; a refusal (unknown card, balance too low, out
  // of its dates) stays in the dialog.
  function cardDialog(mode, button, cents) {
    dom.panel(mode.R_INTITULE + ' — ' + M.format(cents), function (body) {
      var form = el('form', {className: 'list-row'});
      var number = el('input', {id: 'giftcard-number', type: 'text', autocomplete: 'off', 'aria-label': 'Numéro de la carte'});
      form.appendChild(el('span', {}, 'Numéro de la carte'));
      form.appendChild(number);
      form.appendChild(el('button', {className: 'button primary big', type: 'submit', id: 'giftcard-pay'}, 'Payer'));
      var why = el('p', {className: 'error-text', id: 'giftcard-refusal', role: 'alert'});
      form.onsubmit = function (e) {
        e.preventDefault();
        why.textContent = cards.refusal(number.value, cents) || '';
        if (why.textContent) return;
        dom.closePanel();
        pay(mode, button, {number: number.value.trim(), cents: cents});
      };
      body.appendChild(form);
      body.appendChild(why);
      setTimeout(function () { number.focus(); }, 0);
    });
  }

  // The credit note that pays `cents`, by its reference (its label, "Avoir n°" and the voucher's
  // number): looked up in the tickets the cash desk holds; a refusal (unknown, expired, spent, not
  // enough left) stays in the dialog.
  function noteDialog(mode, button, cents) {
    dom.panel(mode.R_INTITULE + ' — ' + M.format(cents), function (body) {
      var form = el('form', {className: 'list-row'});
      var ref = el('input', {id: 'creditnote-reference', type: 'text', autocomplete: 'off', 'aria-label': "Référence de l'avoir"});
      form.appendChild(el('span', {}, "Référence de l'avoir"));
      form.appendChild(ref);
      var go = el('button', {className: 'button primary big', type: 'submit', id: 'creditnote-pay'}, 'Payer');
      form.appendChild(go);
      var why = el('p', {className: 'error-text', id: 'creditnote-refusal', role: 'alert'});
      form.onsubmit = function (e) {
        e.preventDefault();
        var t = desk.editableTicket(), typed = ref.value.trim();
        dom.busy(go, function () {
          return sale.creditNoteFor(state.cash, typed, t).then(function (note) {
            why.textContent = sale.noteRefusal(t, mode, typed, note, cents) || '';
            if (why.textContent) return;
            dom.closePanel();
            pay(mode, button, {number: typed, note: note, cents: cents});
          });
        });
      };
      body.appendChild(form);
      body.appendChild(why);
      setTimeout(function () { ref.focus(); }, 0);
    });
  }

  // A payment key (F8, F9, F10: the mode of its button). Digits typed into the scan field just
  // before it are the amount it pays, as if typed in the amount field; what is no amount is
  // refused in words. Either way the scan field is emptied, so the next scan starts clean. A
  // refused code left selected in the scan field (to be replaced by the next one) is no amount
  // typed: it goes, and the key pays as it would without it.
  function payByKey(at) {
    var b = $('pay-modes').querySelectorAll('button')[at];
    if (!b) return;
    var mode = offeredModes().filter(function (m) { return String(m.CBINDICE) === b.getAttribute('data-mode'); })[0];
    var code = $('code-input'), text = code.value.trim();
    var typedThere = text && document.activeElement === code &&
        !(code.selectionStart === 0 && code.selectionEnd === code.value.length);
    code.value = '';
    if (typedThere) {
      var foreign = foreignChosen();
      var r = foreign ? M.parseCurrency(text, foreign) : M.parseAmount(text);
      if (!r.ok) {
        dom.message('« ' + text + ' » saisi avant ' + shortcuts.PAY_KEYS[at] + " n'est pas un montant : " + r.error + ' Rien n\'a été réglé.', 'error');
        return;
      }
    }
    if (mode) pay(mode, b, null, typedThere ? r : null);
  }

  // Enter in the amount field pays with the default mode (cash, else the first).
  function payWithDefault() {
    var m = shortcuts.defaultPaymentMode();
    var b = m && $('pay-modes').querySelector('button[data-mode="' + String(m.CBINDICE) + '"]');
    if (b) pay(m, b);
  }

  // Enter in the scan field, where the focus is, on a ticket fully paid whose closing did not go
  // through closes it, as its message says; answers whether it did.
  function closeIfPaid() {
    if (!state.ticket || !T.awaitsClosing(state.ticket)) return false;
    payWithDefault();
    return true;
  }

  return {renderPaymentModes: renderPaymentModes, showCurrencyDue: showCurrencyDue, pay: pay, payWithDefault: payWithDefault, payByKey: payByKey,
          closeIfPaid: closeIfPaid,
          nextTicket: nextTicket, endedElsewhere: endedElsewhere};
});
