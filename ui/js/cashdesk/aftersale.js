// The dialogs after a sale and around the session: a return voucher, the payment fix of a closed
// ticket, cash paid in or out, the ticket's trace journal and the cash desk's journals. The Z
// closing's dialogs are in zclosing.js.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskAfterSale = factory(VTQ.api, VTQ.tenant, VTQ.pageDb, VTQ.money, VTQ.drawer, VTQ.ticket, VTQ.saleFlows,
                              VTQ.sessionFlows, VTQ.voucherFlows, VTQ.signingFlows, VTQ.dom, VTQ.deskState,
                              VTQ.deskRender, VTQ.deskReports, VTQ.giftcards, VTQ.records, VTQ.flowCommon);
})(this, function (api, tenant, pageDb, M, drawer, T, sale, sessions, returns, signing, dom, desk, view, reports, giftcards,
                   records, common) {
  'use strict';
  var $ = dom.$, el = dom.el, state = desk.state;
  function money(v) { return M.format(M.toCents(v)); }
  function modeOf(modes, value) { return modes.filter(function (m) { return String(m.CBINDICE) === value; })[0]; }

  // The return: the cashier picks the lines and quantities (at most what is left after earlier
  // vouchers; a line that is not returned says why) and the refund's mode, the sale's own modes
  // first. The voucher prints like a receipt.
  function returnDialog(button) {
    var t = state.ticket;
    if (!t || t.ENTETE.ZTICKET_STATUS !== T.STATUS.CLOSED) { dom.message("Choisissez d'abord un ticket de vente clôturé."); return; }
    var why = returns.returnRefusal(state.cash, t);
    if (why) { dom.message(why); return; }
    var open = desk.openBasket();
    if (open) {
      dom.message('Le ticket ' + open.ENTETE.DO_PIECE_INTERNAL + ' est en cours : terminez-le, mettez-le en attente ou annulez-le ' +
                  'avant le bon de retour.');
      return;
    }
    dom.busy(button, function () {
      return returns.returnsOf(t).then(function (earlier) {
        var rows = T.returnableLines(t, earlier);
        if (!rows.some(function (x) { return x.left > 0; })) {
          var why = rows.every(function (x) { return x.refusal; }) ? rows[0].refusal : 'Ce ticket a déjà été entièrement retourné.';
          throw new api.ApiFailure(0, why);
        }
        dom.panel('Bon de retour du ticket ' + t.ENTETE.DO_PIECE_INTERNAL, function (body, actions) {
          var fields = [];
          rows.forEach(function (x, i) {
            var row = el('div', {className: 'list-row'});
            // Quantities returned are units: the unit's price, as money (a pack's unit to the cent).
            row.appendChild(el('span', {}, x.line.DL_DESIGN + ' · ' + M.format(M.toCents(x.line.DL_PUTTC || 0)) + ' · ' +
                                           (x.refusal || 'reste ' + M.fromQty(x.left))));
            var f = el('input', {type: 'text', inputmode: 'decimal', size: '5', 'data-return': x.line.PK_ID,
                            // Named by its line: two lines of one article read apart.
                            'aria-label': 'Quantité retournée, ligne ' + (i + 1) + ' : ' + x.line.DL_DESIGN});
            f.value = String(M.fromQty(x.left)).replace('.', ',');
            if (!x.left) f.disabled = true;
            fields.push({row: x, input: f});
            row.appendChild(f);
            body.appendChild(row);
          });
          var used = t.REGLEMENTS.map(function (p) { return String(p.N_REGLEMENT); });
          var modes = returns.refundModes(state.cash, pageDb.paymentModes()).sort(function (m1, m2) {
            return (used.indexOf(String(m1.CBINDICE)) < 0) - (used.indexOf(String(m2.CBINDICE)) < 0);
          });
          var sel = el('select', {id: 'return-mode', 'aria-label': 'Mode de remboursement'});
          modes.forEach(function (m) { sel.appendChild(el('option', {value: String(m.CBINDICE)}, m.R_INTITULE)); });
          // Chosen first: the first the rules take (a sale paid by gift card goes back onto its card).
          var taken = modes.filter(function (m) { return !returns.refundRefusal(state.cash, t, m); })[0];
          if (taken) sel.value = String(taken.CBINDICE);
          body.appendChild(el('label', {}, 'Rembourser par ')).appendChild(sel);
          var go = el('button', {className: 'button primary big', type: 'button', id: 'return-confirm'}, 'Créer le bon de retour');
          go.onclick = function () {
            dom.busy(go, function () {
              var quantities = {};
              fields.forEach(function (x) {
                if (x.input.disabled || x.input.value.trim() === '' || x.input.value.trim() === '0') return;
                quantities[x.row.line.PK_ID] = dom.typed(x.input, M.parseQuantity).qty;
              });
              var mode = modeOf(modes, sel.value);
              return returns.returnVoucher(desk.context(), state.cash, t, {quantities: quantities, mode: mode}).then(function (voucher) {
                dom.closePanel();
                return voucherDone(voucher, mode.R_INTITULE);
              });
            });
          };
          actions.appendChild(go);
        });
      });
    });
  }

  // A voucher stored and signed: on the screen, its refund told, printed (its print counted once
  // it reached the printer; one not printed is told, and prints as its original later).
  // behind: finished at the opening while a ticket is in hand, which stays on the screen (one
  // paid in full that waits for its closing says so after the voucher).
  function voucherDone(voucher, modeName, behind) {
    if (!behind) view.show(voucher);
    returns.voucherPrinted();
    // What is handed back: the cash after its rounding, as the payment list and the voucher say.
    var refund = M.refundHanded(voucher);
    var told = 'Bon de retour ' + voucher.ENTETE.DO_PIECE_INTERNAL + ' enregistré. Remboursement : ' +
               M.format(refund) + ' (' + modeName + ')';
    var waiting = behind && T.awaitsClosing(state.ticket);
    if (waiting) told += '. ' + desk.notClosedText(state.ticket.ENTETE.DO_PIECE_INTERNAL, null);
    dom.message(told, waiting ? 'error' : 'success');
    return reports.printOriginal(voucher).then(function (r) {
      voucher.ENTETE = r.header;
      if (!r.result.printed) dom.message(told + (waiting ? ' ' : '. ') + reports.receiptNotPrinted(r.header, r.result));
    });
  }

  // At the opening of the cash desk: a voucher left unfinished by a reload is finished and printed;
  // one whose kept copy is refused is told, and the opening goes on.
  function finishVoucher() {
    return returns.finishVoucher().then(function (voucher) {
      if (!voucher) return false;
      var p = (voucher.REGLEMENTS || [])[0];
      return voucherDone(voucher, p ? p.N_REGLEMENTLIB : '', inHand()).then(function () { return true; });
    }, function (err) {
      if (!err || !err.keptRefused) throw err;
      dom.message(err.message, 'error');
      return true;
    });
  }

  var FIX_MARK = 'payment-fix';
  function fixDone(fixed) {
    desk.markFlow(FIX_MARK, null);
    dom.closePanel();
    view.show(fixed);
    dom.message('Règlement du ticket ' + fixed.ENTETE.DO_PIECE_INTERNAL + ' corrigé.', 'success');
  }
  // A ticket the cashier has in hand (lines or payments on it, open): what the screen shows first.
  function inHand() {
    var t = state.ticket;
    return !!t && t.ENTETE.ZTICKET_STATUS === T.STATUS.ACTIVE && !!(t.LIGNES.length || t.REGLEMENTS.length);
  }
  // A fix finished at the opening while a ticket is in hand: that ticket stays on the screen, and
  // one paid in full that waits for its closing says so after the fix.
  function fixedBehind(fixed) {
    desk.markFlow(FIX_MARK, null);
    var done = 'Règlement du ticket ' + fixed.ENTETE.DO_PIECE_INTERNAL + ' corrigé.';
    if (T.awaitsClosing(state.ticket)) dom.message(done + ' ' + desk.notClosedText(state.ticket.ENTETE.DO_PIECE_INTERNAL, null), 'error');
    else dom.message(done, 'success');
  }
  // At the opening of the cash desk: a payment fix cut once its header was signed (a reload, a
  // lost or held answer) is finished with that same header, then its payments, and shown once the
  // stored ticket holds it; one cut before it was signed stored nothing and is told undone. A fix
  // that cannot be finished now stays marked for the next opening.
  // The mark holds the piece and the reason until the fix is signed, then is sealed with the
  // signed header (flows/common.js): a header kept without its seal is refused.
  var FIX_KEY = 'vtq.flow.' + FIX_MARK;
  function finishFix(voucherShown) {
    var peek = common.keptPeek(FIX_KEY);
    if (!peek || !peek.piece) return Promise.resolve();
    var raw = desk.markFlow(FIX_MARK);
    var checked = raw && typeof raw.TEXT === 'string' || peek.header
      ? common.keptChecked(FIX_KEY, common.keptRefusal('La correction du règlement du ticket ' + peek.piece, true,
                                                       'refaites-la si elle est toujours à faire'))
      : Promise.resolve(peek);
    return checked.then(function (mark) { return finishMarked(mark, voucherShown); }, function (err) {
      if (!err || !err.keptRefused) throw err;
      dom.message(err.message, 'error');
    });
  }
  function finishMarked(mark, voucherShown) {
    if (!mark.header) {
      desk.markFlow(FIX_MARK, null);
      if (!voucherShown) {
        var undone = 'La correction du règlement du ticket ' + mark.piece + " n'a pas été enregistrée : rien n'a changé. " +
                     'Refaites-la si elle est toujours à faire.';
        dom.message(T.awaitsClosing(state.ticket) ? desk.notClosedText(state.ticket.ENTETE.DO_PIECE_INTERNAL, null) + ' ' + undone : undone);
      }
      return Promise.resolve();
    }
    return signing.finishFix(desk.context(), mark, desk.settings()).then(function (fixed) {
      if (!fixed) {
        throw new api.ApiFailure(0, 'La correction du règlement du ticket ' + mark.piece + " n'est pas encore enregistrée : " +
                                    'elle sera reprise à la prochaine ouverture de la caisse.');
      }
      if (voucherShown) desk.markFlow(FIX_MARK, null);
      else if (inHand()) fixedBehind(fixed);
      else fixDone(fixed);
    }, function (err) {
      // No such ticket any more (the Z closing emptied the tickets): nothing to finish.
      if (err.status === 400) { desk.markFlow(FIX_MARK, null); return; }
      throw err;
    });
  }

  function fixDialog() {
    var t = state.ticket;
    if (!t || t.ENTETE.ZTICKET_STATUS !== T.STATUS.CLOSED || !t.REGLEMENTS.length) {
      dom.message("Choisissez d'abord un ticket clôturé réglé.");
      return;
    }
    var modes = pageDb.paymentModes();
    dom.panel('Corriger le règlement', function (body, actions) {
      var selects = [];
      t.REGLEMENTS.forEach(function (p) {
        var row = el('div', {className: 'list-row'});
        row.appendChild(el('span', {}, money(p.RG_MONTANT)));
        var sel = el('select', {'data-payment': p.PK_ID});
        // A card payment stays as it is, and no payment becomes one (flows/signing.js refuses both).
        var card = giftcards.isCardPayment(p);
        if (card) sel.disabled = true;
        modes.filter(function (m) { return card || !giftcards.isCardMode(m); }).forEach(function (m) {
          var o = el('option', {value: String(m.CBINDICE)}, m.R_INTITULE);
          if (String(m.CBINDICE) === String(p.N_REGLEMENT)) o.selected = true;
          sel.appendChild(o);
        });
        selects.push({payment: p, select: sel});
        row.appendChild(sel);
        body.appendChild(row);
      });
      // The reason is kept in the signed fix.
      var why = el('input', {id: 'fix-reason', type: 'text', placeholder: 'Motif de la correction', 'aria-label': 'Motif de la correction',
                             required: 'required'});
      body.appendChild(el('div', {className: 'list-row'})).appendChild(why);
      var go = el('button', {className: 'button primary big', type: 'button', id: 'fix-confirm'}, 'Valider la correction');
      go.onclick = function () {
        dom.busy(go, function () {
          var changes = {};
          selects.forEach(function (x) {
            if (x.select.value === String(x.payment.N_REGLEMENT)) return;
            changes[x.payment.PK_ID] = modeOf(modes, x.select.value);
          });
          if (!Object.keys(changes).length) throw new api.ApiFailure(0, 'Aucun mode de règlement changé.');
          // Marked until every step is stored, with the signed header once it is made: a reload
          // in between finishes that one (finishFix). A retry reads the ticket first: a fix found
          // in its header is finished, not signed again.
          // One of another ticket still kept is finished first, never dropped.
          var piece = t.ENTETE.DO_PIECE_INTERNAL;
          var kept = common.keptPeek(FIX_KEY);
          var other = kept && kept.header && kept.piece !== piece ? finishFix(true) : Promise.resolve();
          return other.then(function () {
            desk.markFlow(FIX_MARK, {piece: piece, reason: why.value});
            return signing.fixPayments(desk.context(), piece, changes, why.value, desk.settings(), function (signed) {
              return common.keep(FIX_KEY, signed.header.MD_CAISSE_SESSION, Object.assign({piece: piece, reason: why.value}, signed));
            });
          }).then(fixDone, function (err) {
            // Refused in words (a mode's ceiling, a card): the cashier is told now, and the next
            // opening has nothing to finish nor to invite again.
            if (err && err.nothingStored) desk.markFlow(FIX_MARK, null);
            throw err;
          });
        });
      };
      actions.appendChild(go);
    });
  }

  // Cash paid in or out, with its reason and amount; the session's operations are listed.
  function cashOpsDialog() {
    var ctx = desk.context();
    var session = desk.currentLocalDevice().CAISSE_SESSION;
    dom.panel("Entrées et sorties d'espèces", function (body) {
      var form = el('form', {className: 'form', id: 'cashop-form'});
      var lists = sessions.movementLists(state.cash);
      // Each list under its visible name, as the other dialogs show theirs: a cashier reads
      // which list is which without opening it.
      var select = function (id, label, items) {
        var x = el('select', {id: id});
        items.forEach(function (t) { x.appendChild(el('option', {value: t.code}, t.label)); });
        form.appendChild(el('label', {'for': id}, label)).appendChild(x);
        return x;
      };
      var dir = select('cashop-direction', 'Sens du mouvement', lists.flags);
      var category = select('cashop-category', 'Catégorie', lists.categories);
      var nature = select('cashop-nature', 'Nature', lists.natures);
      var reason = el('input', {id: 'cashop-reason', placeholder: 'Motif', required: 'required'});
      var amount = el('input', {id: 'cashop-amount', inputmode: 'decimal', placeholder: 'Montant (€)', required: 'required'});
      var go = el('button', {className: 'button primary big', type: 'submit', id: 'cashop-confirm'}, 'Enregistrer');
      [reason, amount, go].forEach(function (x) { form.appendChild(x); });
      var list = el('div', {className: 'list', id: 'cashop-list'});
      function fill() {
        list.textContent = '';
        tenant.cashOps(session).forEach(function (op) {
          list.appendChild(el('div', {className: 'list-row'}, records.shownTime(op.MD_DATE_CREATION) + ' · ' +
              (op.EC_SENS === drawer.DIRECTIONS.OUT.sens ? 'Sortie' : 'Entrée') + ' · ' + op.EC_INTITULE + ' · ' + money(op.EC_MONTANT)));
        });
      }
      form.onsubmit = function (e) {
        e.preventDefault();
        dom.busy(go, function () {
          var c = dom.typed(amount, M.parseAmount).cents;
          var choice = {flag: dir.value, category: category.value, nature: nature.value};
          return sessions.cashOperation(ctx, state.cash, choice, reason.value, c).then(function (op) {
            reason.value = '';
            amount.value = '';
            fill();
            dom.message('Mouvement « ' + op.EC_NATURE_LIB + ' » de ' + money(op.EC_MONTANT) + ' enregistré.', 'success');
          });
        });
      };
      body.appendChild(form);
      body.appendChild(list);
      fill();
    });
  }

  // A list read, shown one row a line, or the text for none.
  function listDialog(button, read, title, none, rowText) {
    dom.busy(button, function () {
      return read().then(function (rows) {
        dom.panel(title, function (body) {
          if (!rows || !rows.length) body.appendChild(el('p', {className: 'muted'}, none));
          (rows || []).forEach(function (r) { body.appendChild(el('div', {className: 'list-row'}, rowText(r))); });
        });
      });
    });
  }

  function traceDialog(button) {
    listDialog(button, function () {
      if (!state.ticket) throw new api.ApiFailure(0, 'Aucun ticket en cours.');
      return sale.trace(state.ticket.ENTETE.DO_PIECE_INTERNAL);
    }, 'Journal du ticket', 'Aucune trace reçue pour ce ticket : l\'API locale n\'a aucune route qui écrit le journal des traces, ' +
       'ce poste ne montre que les traces qu\'il a reçues.', function (r) { return JSON.stringify(r); });
  }

  function journalsDialog(button) {
    dom.busy(button, function () {
      return sessions.deviceRecord(desk.context().caissegid).then(function (device) {
        dom.panel('Journaux de caisse', function (body) {
          body.appendChild(el('p', {}, 'Caisse ' + (device ? device.C_DENOMINATION || device.CAISSE : '—')));
          var journals = pageDb.get('JOURNAUX');
          if (!journals.length) body.appendChild(el('p', {className: 'muted'}, 'Aucun journal.'));
          journals.forEach(function (j) {
            body.appendChild(el('div', {className: 'list-row'}, (j.JO_NUM || '') + ' · ' + (j.JO_INTITULE || '')));
          });
        });
      });
    });
  }

  return {returnDialog: returnDialog, finishVoucher: finishVoucher, finishFix: finishFix, fixDialog: fixDialog, cashOpsDialog: cashOpsDialog,
          traceDialog: traceDialog, journalsDialog: journalsDialog};
});
