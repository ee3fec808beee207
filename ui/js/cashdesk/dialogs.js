// The basket's dialogs: a line's discount and price, the ticket discount, a gift card sold, the
// customer chosen, the paused tickets (one resumed) and the session's tickets.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskDialogs = factory(VTQ.money, VTQ.ticket, VTQ.util, VTQ.saleFlows, VTQ.articleFlows, VTQ.dom, VTQ.deskState, VTQ.deskSaves,
                            VTQ.deskRender, VTQ.functions, VTQ.deskScan, VTQ.records);
})(this, function (M, T, util, sale, articles, dom, desk, saves, view, F, scan, records) {
  'use strict';
  var $ = dom.$, el = dom.el, state = desk.state;
  function money(v) { return M.format(M.toCents(v)); }

  // The kind and value of a discount, as a dialog asks them.
  function discountFields(body, prefix, current) {
    var kind = el('select', {id: prefix + '-kind', 'aria-label': 'Type de remise'});
    kind.appendChild(el('option', {value: String(M.LINE_PERCENT)}, '%'));
    kind.appendChild(el('option', {value: String(M.LINE_AMOUNT)}, '€'));
    var value = el('input', {id: prefix + '-value', type: 'text', inputmode: 'decimal', size: '8', 'aria-label': 'Remise'});
    if (current && current.value > 0) {
      kind.value = String(current.type);
      value.value = current.type === M.LINE_AMOUNT ? M.inputText(M.toCents(current.value)) : String(current.value).replace('.', ',');
    }
    var row = el('div', {className: 'list-row'});
    row.appendChild(el('span', {}, 'Remise'));
    row.appendChild(value);
    row.appendChild(kind);
    body.appendChild(row);
    return function () { return dom.typed(value, function (v) { return M.parseDiscount(v, Number(kind.value)); }).discount; };
  }

  // A gift card sold: its value typed, a line of the shop's gift-card article added; the card is
  // made when the ticket is paid.
  function sellGiftCard() {
    if (!desk.isActive(state.ticket)) return;
    var add = function (button, cents) {
      saves.edit(button, function (tk) { sale.addGiftCard(tk, cents, state.cash); dom.closePanel(); });
    };
    dom.panel('Carte cadeau', function (body, actions) {
      var form = el('form', {className: 'list-row', id: 'giftcard-form'});
      var value = el('input', {id: 'giftcard-value', type: 'text', inputmode: 'decimal', size: '8', 'aria-label': 'Montant de la carte'});
      var go = el('button', {className: 'button primary big', type: 'submit', id: 'giftcard-add', form: 'giftcard-form'}, 'Ajouter');
      form.appendChild(el('span', {}, 'Montant de la carte'));
      form.appendChild(value);
      actions.appendChild(go);
      form.onsubmit = function (e) {
        e.preventDefault();
        add(go, dom.typed(value, M.parseAmount).cents);
      };
      body.appendChild(form);
      setTimeout(function () { value.focus(); }, 0);
    });
  }

  // A line's own discount and, where the cash desk allows it for the article, its price.
  function lineDialog(l) {
    dom.panel('Remise et prix — ' + l.DL_DESIGN, function (body, actions) {
      var discount = discountFields(body, 'line-discount', M.discountsOf(l).cashier || {type: 0, value: 0});
      var apply = el('button', {className: 'button primary big', type: 'button', id: 'line-discount-apply'}, 'Appliquer la remise');
      apply.onclick = function () {
        saves.edit(apply, function (tk) { T.setLineDiscount(l, discount(), tk); dom.closePanel(); });
      };
      actions.appendChild(apply);
      var allowed = T.canChangePrice(state.cash, l, state.contexts);
      var row = el('div', {className: 'list-row'});
      row.appendChild(el('span', {}, 'Prix unitaire TTC'));
      var price = el('input', {id: 'line-price', type: 'text', inputmode: 'decimal', size: '8', 'aria-label': 'Prix unitaire TTC'});
      price.value = M.inputText(M.toCents(l.DL_PUTTC));
      var go = el('button', {className: 'button big', type: 'button', id: 'line-price-apply'}, 'Changer le prix');
      price.disabled = go.disabled = !allowed;
      go.onclick = function () {
        saves.edit(go, function (tk) {
          T.changePrice(tk, l, dom.typed(price, M.parseAmount).cents, state.cash, state.contexts, util.nowText());
          dom.closePanel();
        });
      };
      row.appendChild(price);
      row.appendChild(go);
      body.appendChild(row);
      if (!allowed) body.appendChild(el('p', {className: 'muted', id: 'line-price-note'}, 'Le prix de cet article ne peut pas être modifié.'));
      else if (M.priceChanged(l)) body.appendChild(el('p', {className: 'muted', id: 'line-price-note'}, 'Prix du tarif : ' + money(l.DL_PUTTC_NC)));
      setTimeout(function () { $('line-discount-value').focus(); }, 0);
    });
  }

  // The discount on the whole ticket, a line of its own that follows the lines: one of the cash desk's predefined
  // discounts, or a free one typed where the cash desk allows it; "Retirer" takes it off.
  // A discount the cash desk's cut changed, told with the settings that changed it.
  function cutText(cut) { return M.ticketDiscountCutText(cut); }

  function ticketDiscountDialog() {
    var t = state.ticket;
    if (!desk.isActive(t)) return;
    var current = M.ticketDiscountOf(t.ENTETE);
    var offered = F.globalDiscounts(desk.settings());
    dom.panel('Remise sur le ticket', function (body, actions) {
      var choice = el('select', {id: 'ticket-discount-choice', 'aria-label': 'Remise'});
      offered.forEach(function (x) { choice.appendChild(el('option', {value: x.id}, x.label)); });
      var chosen = current && offered.filter(function (x) { return x.label === current.label; })[0];
      if (chosen) choice.value = chosen.id;
      body.appendChild(el('label', {className: 'list-row'}, 'Remise ')).appendChild(choice);
      var free = el('div', {id: 'ticket-discount-free'});
      body.appendChild(free);
      var discount = discountFields(free, 'ticket-discount', current && chosen && chosen.id === 'libre' ? current : null);
      var shown = function () { free.hidden = choice.value !== 'libre'; };
      choice.onchange = shown;
      shown();
      var apply = el('button', {className: 'button primary big', type: 'button', id: 'ticket-discount-apply'}, 'Appliquer la remise');
      apply.onclick = function () {
        var d = null;
        // An earlier refusal is no longer what the cashier asked.
        dom.clearMessage();
        try { if (choice.value === 'libre') d = discount(); } catch (err) { dom.showError(err); return; }
        saves.edit(apply, function (tk) {
          var cut = T.ticketDiscountCut(tk, choice.value, d, state.cash);
          T.setTicketDiscount(tk, choice.value, d, state.cash, {uuid: util.uuid4, now: util.nowText()});
          dom.closePanel();
          if (cut) dom.message(cutText(cut), 'notice');
        });
      };
      actions.appendChild(apply);
      if (current) {
        var off = el('button', {className: 'button big', type: 'button', id: 'ticket-discount-remove'}, 'Retirer la remise');
        off.onclick = function () { saves.edit(off, function (tk) { T.setTicketDiscount(tk, null, null, state.cash); dom.closePanel(); }); };
        actions.appendChild(off);
      }
      setTimeout(function () { choice.focus(); }, 0);
    });
  }

  function customerDetail(c) {
    return [[c.CT_CODEPOSTAL, c.CT_VILLE].filter(Boolean).join(' '), c.N_CATTARIFLIB].filter(Boolean).join(' · ');
  }

  // The customer searched by name or number; the one chosen takes the ticket, every line priced for him.
  function customerDialog() {
    if (!desk.isActive(state.ticket)) return;
    dom.panel('Choisir le client', function (body) {
      var form = el('form', {className: 'code-form'});
      var input = el('input', {id: 'customer-search', className: 'code-input', placeholder: 'Nom ou numéro puis Entrée'});
      var go = el('button', {className: 'button primary big', type: 'submit', id: 'customer-search-button'}, 'Chercher');
      var results = el('div', {className: 'list', id: 'customer-results'});
      form.appendChild(input); form.appendChild(go);
      body.appendChild(form); body.appendChild(results);
      form.onsubmit = function (e) {
        e.preventDefault();
        var text = input.value.trim();
        dom.busy(go, function () {
          return articles.searchCustomers('%' + text + '%').then(function (list) {
            results.textContent = '';
            // A code that names no customer is an article scanned while the dialog was open: it
            // waits for the basket, and the search field is free again.
            if (!(list || []).length && scan.scannedRun(text)) {
              if (input.value.trim() === text) input.value = '';
              scan.queueScan(text);
              return;
            }
            (list || []).forEach(function (c) {
              var b = el('button', {className: 'choice', type: 'button', 'data-ct': c.CT_NUM});
              var name = el('span', {}, c.CT_INTITULE);
              name.appendChild(el('span', {className: 'detail'}, customerDetail(c)));
              b.appendChild(name);
              b.appendChild(el('span', {className: 'muted'}, c.CT_NUM));
              b.onclick = function () {
                state.customer = c;
                dom.closePanel();
                saves.edit(null, function (tk) { return articles.setCustomer(tk, c, state.contexts, state.cash); });
              };
              results.appendChild(b);
            });
          });
        });
      };
      setTimeout(function () { input.focus(); }, 0);
    });
  }

  // A paused ticket taken up again: active once more, its lines' contexts read, then saved.
  function resume(piece) {
    return sale.findTicket(piece).then(function (t) {
      t.ENTETE.ZTICKET_STATUS = T.STATUS.ACTIVE;
      dom.closePanel();
      return view.open(t);
    }).then(function () { return saves.save(); }).then(function () { view.render(); });
  }

  // A list of tickets, each a button that `choose` opens.
  function ticketList(body, heads, label, choose) {
    heads.forEach(function (h) {
      var b = el('button', {className: 'choice', type: 'button', 'data-piece': h.DO_PIECE_INTERNAL});
      b.appendChild(el('span', {}, h.DO_PIECE_INTERNAL + ' · ' + label(h)));
      b.appendChild(el('strong', {}, money(h.DO_TOTALTTC)));
      b.onclick = function () { dom.busy(b, function () { return choose(h); }); };
      body.appendChild(b);
    });
  }

  function pausedDialog(button) {
    dom.busy(button, function () {
      return sale.pausedTickets().then(function (heads) {
        dom.panel('Tickets en attente', function (body) {
          if (!heads || !heads.length) body.appendChild(el('p', {className: 'muted'}, 'Aucun ticket en attente.'));
          ticketList(body, heads || [], function (h) { return records.shownTime(h.MD_DATE_CREATION); }, function (h) { return resume(h.DO_PIECE_INTERNAL); });
        });
      });
    });
  }

  function sessionDialog(button) {
    dom.busy(button, function () {
      return sale.sessionTickets(state.cash.device.CAISSE_SESSION).then(function (out) {
        dom.panel('Tickets de la session', function (body) {
          body.appendChild(el('p', {}, out.headers.length + ' ticket(s), ' + money(out.paid) + ' réglés'));
          ticketList(body, out.headers, function (h) { return desk.statusText(h.ZTICKET_STATUS); }, function (h) {
            return sale.findTicket(h.DO_PIECE_INTERNAL).then(function (t) { dom.closePanel(); return view.open(t); });
          });
        });
      });
    });
  }

  view.use({lineDialog: lineDialog});

  return {sellGiftCard: sellGiftCard, lineDialog: lineDialog, ticketDiscountDialog: ticketDiscountDialog,
          customerDialog: customerDialog, pausedDialog: pausedDialog, sessionDialog: sessionDialog};
});
