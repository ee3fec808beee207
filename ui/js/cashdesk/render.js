// The cash desk screen drawn from its state: the ticket's lines with their controls, the totals,
// the payments taken, the change given, what the ticket's state allows, the action groups' tabs;
// and the ticket put on the screen (a resumed one has the pricing contexts of its lines read again).
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskRender = factory(VTQ.money, VTQ.ticket, VTQ.util, VTQ.articleFlows, VTQ.dom, VTQ.deskState, VTQ.deskSaves);
})(this, function (M, T, util, articles, dom, desk, saves) {
  'use strict';
  var $ = dom.$, el = dom.el, state = desk.state;
  function money(v) { return M.format(M.toCents(v)); }

  // The line dialog belongs to the dialogs, and the amount field's offer to the payments, which
  // load later and name them here.
  var later = {lineDialog: function () {}, prefill: function () {}};
  function use(handlers) { Object.assign(later, handlers); }

  // What tells a line apart from another of the same article: its variant (size, colour) and its
  // packaging (a pack's line ends its name with the packaging's name). The end of a long name is
  // cut on a narrow screen: these lead the line under it, and the whole shows on hover.
  function apartOf(l) {
    var parts = [l.AG_NO1LIB, l.AG_NO2LIB].filter(function (x) { return x && String(x).trim(); });
    var pack = l.EU_ENUMERE ? ' — ' + l.EU_ENUMERE : '';
    if (pack && String(l.DL_DESIGN || '').slice(-pack.length) === pack) parts.push(l.EU_ENUMERE);
    return parts;
  }

  function lineRow(l, editable) {
    var tr = el('tr', {className: M.isComponent(l) ? 'component' : '', 'data-pk': l.PK_ID});
    var name = el('td');
    // A tracked article's line names its batch or serial number.
    var lot = l.LS_NOSERIE ? ['n° ' + l.LS_NOSERIE + (l.LS_COMPLEMENT ? ' ' + l.LS_COMPLEMENT : '')] : [];
    var detail = apartOf(l).concat([l.AR_REF], lot, l.stockLeft !== undefined && l.stockLeft !== null ? ['stock ' + M.formatNumber(l.stockLeft)] : []).join(' · ');
    name.title = l.DL_DESIGN + '\n' + detail;
    name.appendChild(el('div', {className: 'design'}, l.DL_DESIGN));
    name.appendChild(el('div', {className: 'muted small line-detail'}, detail));
    tr.appendChild(name);
    // The quantity and the unit price are the receipt's: a line of whole packs counts its packs
    // at the pack's price, and the quantity typed, "+" and "−" count packs on it, as a scan does.
    var shown = M.printedLine(l);
    var cell = el('td');
    var q = el('div', {className: 'qty'});
    cell.appendChild(q);
    if (!M.isComponent(l) && !T.fixedLine(l) && editable) {
      // Out of the tab order: Tab goes from the scan field to the lines, then to the payment.
      var minus = el('button', {className: 'button icon', type: 'button', title: 'Moins', tabindex: '-1'}, '−');
      var plus = el('button', {className: 'button icon', type: 'button', title: 'Plus', tabindex: '-1'}, '+');
      var field = el('input', {className: 'qty-value', type: 'text', inputmode: 'decimal', size: '5',
                               'data-line': l.PK_ID, 'aria-label': 'Quantité'});
      field.value = M.formatNumber(shown.qty);
      if (shown.pack) field.title = 'Quantité en ' + shown.pack;
      var setQty = function (tk, qty) {
        T.setQuantity(tk, l, M.unitsOfShown(l, qty), state.contexts, util.nowText(), desk.settings());
      };
      // "−" never takes the line below one of what it counts.
      minus.onclick = function () {
        if (shown.qty > 1) saves.edit(minus, function (tk) { setQty(tk, M.addQty(shown.qty, -1)); });
      };
      plus.onclick = function () { saves.edit(plus, function (tk) { setQty(tk, M.addQty(shown.qty, 1)); }); };
      field.onchange = function () {
        saves.edit(null, function (tk) { setQty(tk, M.fromQty(dom.typed(field, desk.quantityTyped).qty)); });
      };
      q.appendChild(minus); q.appendChild(field); q.appendChild(plus);
    } else {
      q.appendChild(el('span', {className: 'qty-value'}, M.formatNumber(shown.qty)));
    }
    tr.appendChild(cell);
    // The pack's name under its price, in the room the name's second line leaves the row. Where no
    // unit price of two decimals gives the amount, the price of the whole quantity, and under it
    // the quantity it is for (the receipt's "9 pour 30,47 €", which one cell cannot hold).
    var price = el('td', {className: 'num'});
    price.appendChild(el('div', {className: 'unit-price'}, shown.unit === null ? M.format(shown.gross) : M.formatPrice(shown.unit)));
    if (shown.pack) price.appendChild(el('div', {className: 'muted small unit-pack'}, shown.pack));
    else if (shown.unit === null) price.appendChild(el('div', {className: 'muted small unit-for'}, 'pour ' + M.formatNumber(shown.qty)));
    tr.appendChild(price);
    tr.appendChild(el('td', {className: 'num line-discount'}, l.DL_REMISE_MT ? money(l.DL_REMISE_MT) : ''));
    var amount = el('td', {className: 'num'});
    amount.appendChild(el('div', {className: 'line-amount'}, money(l.DL_MONTANTTTC)));
    // A narrow window has no column for the discount: it shows under the amount.
    if (l.DL_REMISE_MT) amount.appendChild(el('div', {className: 'muted small discount-under'}, 'remise ' + money(l.DL_REMISE_MT)));
    tr.appendChild(amount);
    var act = el('td');
    // The stamp and the ticket discount follow the ticket: the discount's dialog takes it off.
    if (!M.isComponent(l) && !M.isStamp(l) && !M.isTicketDiscount(l) && editable) {
      var change = el('button', {className: 'button icon', type: 'button', title: 'Remise et prix (ligne choisie : Alt+P)', 'data-line-edit': l.PK_ID, tabindex: '-1'}, '%');
      change.onclick = function () { later.lineDialog(l); };
      if (!l.DL_GIFTCARD) act.appendChild(change);
      var rm = el('button', {className: 'button icon danger', type: 'button', title: 'Supprimer la ligne', 'aria-label': 'Supprimer la ligne (ligne choisie : Suppr)',
                            'data-line-remove': l.PK_ID, tabindex: '-1'}, '×');
      // Said in words: a line gone by Delete, the key of the line chosen, is not seen going.
      rm.onclick = function () {
        saves.edit(rm, function (tk) { T.removeLine(tk, l); dom.message('Ligne supprimée : ' + l.DL_DESIGN + '.', 'success'); });
      };
      act.appendChild(rm);
    }
    tr.appendChild(act);
    return tr;
  }

  // The basket follows the line last scanned or changed: the last row that is new or whose
  // quantity or amount differs from the ticket's last drawing comes into view, and stays marked.
  var drawn = {piece: null, lines: {}, current: null};
  function follow(t, rows) {
    var piece = t.ENTETE.DO_PIECE_INTERNAL, was = drawn.piece === piece ? drawn.lines : null;
    var lines = {}, changed = null;
    t.LIGNES.forEach(function (l, i) {
      lines[l.PK_ID] = l.DL_QTE + '|' + l.DL_MONTANTTTC;
      if (was && was[l.PK_ID] !== lines[l.PK_ID]) changed = i;
    });
    var current = changed !== null ? t.LIGNES[changed].PK_ID : was ? drawn.current : null;
    drawn = {piece: piece, lines: lines, current: current};
    t.LIGNES.forEach(function (l, i) { if (l.PK_ID === current) rows[i].classList.add('current'); });
    if (changed !== null) intoView(rows[changed]);
  }

  // A row of the basket brought into the list's view, below its headings (which stay at the top
  // of the list), by scrolling the list alone: nothing around it moves.
  function intoView(row) {
    var box = $('lines-scroll'), b = box.getBoundingClientRect(), r = row.getBoundingClientRect();
    var head = box.querySelector('thead');
    var top = b.top + (head ? head.getBoundingClientRect().height : 0);
    if (r.bottom > b.bottom) box.scrollTop += Math.ceil(r.bottom - b.bottom);
    else if (r.top < top) box.scrollTop -= Math.ceil(top - r.top);
  }

  function render() {
    if (dom.currentPage() !== 'cashdesk') return;
    var t = state.ticket;
    var body = $('lines-body');
    // The rows are drawn again: the list keeps where it was scrolled to, then follows the change.
    var scrolled = $('lines-scroll').scrollTop;
    body.textContent = '';
    if (!t) { renderNone(); return; }
    var h = T.computeTotals(t);
    $('ticket-piece').textContent = h.DO_PIECE_INTERNAL;
    $('ticket-status').textContent = desk.statusText(h.ZTICKET_STATUS);
    $('ticket-customer').textContent = h.CT_INTITULE || h.DO_TIERS || '—';
    var refund = h.DO_SOLDETTC < 0;
    var editable = h.ZTICKET_STATUS === T.STATUS.ACTIVE;
    var rows = t.LIGNES.map(function (l) { return body.appendChild(lineRow(l, editable)); });
    // Another ticket starts at its first line.
    $('lines-scroll').scrollTop = drawn.piece === h.DO_PIECE_INTERNAL ? scrolled : 0;
    follow(t, rows);
    $('total-qty').textContent = M.formatNumber(M.soldQuantity(t));
    $('total-lines').textContent = String(h.DO_NB_LIGNES);
    // The figures the receipt will print (its tax table's), not the header's own roundings.
    var figures = M.ticketFigures(t);
    $('total-ht').textContent = M.format(figures.ht);
    $('total-tax-label').textContent = M.taxTotalLabel(M.vatOnly(h));
    $('total-tax').textContent = M.format(figures.tax);
    $('total-discount').textContent = money(h.DO_REMISE_MT || 0);
    $('total-ttc').textContent = money(h.DO_TOTALTTC);
    $('total-paid').textContent = money(h.DO_MONTANTREGLE);
    // A negative balance is a refund owed to the customer, shown as such.
    $('total-due-label').textContent = refund ? 'À rendre' : 'Reste dû';
    $('total-due').textContent = money(refund ? -h.DO_SOLDETTC : h.DO_SOLDETTC);
    if (document.activeElement !== $('pay-amount')) later.prefill(null);
    inactive($('act-discount'), !editable);
    renderCustomerCategory(h);
    renderPaymentsTaken(t, editable);
    renderChange();
    renderTicketStates(h, editable);
  }

  // No ticket on the screen (none could be made for this cash desk): nothing of another is shown.
  function renderNone() {
    ['ticket-piece', 'ticket-status', 'ticket-customer', 'total-qty', 'total-lines', 'total-ht', 'total-tax', 'total-discount',
     'total-ttc', 'total-paid', 'total-due'].forEach(function (id) { $(id).textContent = ''; });
    $('ticket-category').hidden = true;
    $('payments-taken').textContent = '';
    $('pay-amount').value = '';
    renderChange();
    // Nothing to pay or change; a scan still asks for a ticket (and says why none is made).
    renderTicketStates({ZTICKET_STATUS: null}, false);
    inactive($('code-add'), false);
  }

  // The tariff category of the ticket's customer, while that customer is on the ticket and is not
  // the counter customer (whose category is the ordinary one).
  function renderCustomerCategory(h) {
    var c = state.customer;
    var counter = state.cash && state.cash.device ? state.cash.device.C_COMPTOIR_CTNUM : null;
    var shown = !!(c && c.CT_NUM === h.DO_TIERS && c.CT_NUM !== counter && c.N_CATTARIFLIB);
    $('ticket-category').hidden = !shown;
    $('ticket-category').textContent = shown ? 'Tarif : ' + c.N_CATTARIFLIB : '';
  }

  // The payments taken on the ticket, each removable until the ticket is closed.
  function renderPaymentsTaken(t, editable) {
    var box = $('payments-taken');
    box.textContent = '';
    t.REGLEMENTS.forEach(function (p) {
      var row = el('div', {className: 'payment-row', 'data-payment': p.PK_ID});
      var shown = M.paymentShown(p);
      row.appendChild(el('span', {}, p.N_REGLEMENTLIB + (shown.received !== null ? ' (reçu ' + M.format(shown.received) + ')' : '')));
      // A refund shows what goes back to the customer, after the cash rounding.
      row.appendChild(el('strong', {}, M.format(shown.handed !== null ? -shown.handed : shown.amount)));
      if (editable) {
        var rm = el('button', {className: 'button icon danger', type: 'button', title: 'Retirer ce règlement'}, '×');
        rm.onclick = function () { dom.busy(rm, function () { return removePayment(p); }); };
        row.appendChild(rm);
      }
      box.appendChild(row);
    });
  }

  function removePayment(payment) {
    M.removePayment(desk.editableTicket(), payment.PK_ID);
    return saves.save().then(function () { dom.message('Règlement ' + payment.N_REGLEMENTLIB + ' retiré.', 'success'); });
  }

  // The change given stays in view until the cashier closes it or the next sale takes its first
  // line (then the amounts on the screen are that sale's); a paid ticket shows its own, or none.
  function renderChange() {
    var c = state.change, t = state.ticket;
    if (c && desk.isActive(t) && t.ENTETE.DO_PIECE_INTERNAL !== c.piece && t.LIGNES.length) c = state.change = null;
    $('change-box').hidden = !c;
    $('change-amount').textContent = c ? money(c.amount) : '';
    $('change-piece').textContent = c ? c.piece : '';
  }

  // What the ticket's state allows: a closed or cancelled ticket offers no save and no payment.
  function renderTicketStates(h, editable) {
    var closed = h.ZTICKET_STATUS === T.STATUS.CLOSED;
    $('act-save').hidden = !editable;
    $('pay-amount').disabled = !editable;
    Array.prototype.forEach.call($('pay-modes').querySelectorAll('button'), function (b) { inactive(b, !editable); });
    ['code-add', 'customer-button', 'act-pause', 'act-cancel', 'act-giftcard'].forEach(function (id) { inactive($(id), !editable); });
    ['act-duplicate', 'act-return', 'act-fix'].forEach(function (id) { inactive($(id), !closed); });
  }
  // A button the ticket's state does not allow looks off and says so to assistive technology; it
  // can still be pressed, to be told why nothing happens.
  function inactive(b, off) {
    b.classList.toggle('inactive', off);
    if (off) b.setAttribute('aria-disabled', 'true'); else b.removeAttribute('aria-disabled');
  }

  // Action groups: each `.action-group` of the page gets a tab named by its data-label; an action
  // joins a group by its one button line in the page.
  function setupActionGroups() {
    var tabs = $('action-tabs');
    var groups = Array.prototype.slice.call(document.querySelectorAll('#actions .action-group'));
    function select(name) {
      groups.forEach(function (g) { g.hidden = g.getAttribute('data-group') !== name; });
      Array.prototype.forEach.call(tabs.children, function (b) {
        b.setAttribute('aria-selected', String(b.getAttribute('data-group') === name));
      });
      followCurrent();
    }
    groups.forEach(function (g) {
      var name = g.getAttribute('data-group');
      var b = el('button', {className: 'button', type: 'button', role: 'tab', id: 'tab-' + name, 'data-group': name},
                 g.getAttribute('data-label'));
      b.onclick = function () { select(name); };
      tabs.appendChild(b);
    });
    select(groups[0].getAttribute('data-group'));
  }

  function dismissChange() { state.change = null; render(); }

  // The basket follows its current line through any change of the layout: the line marked comes
  // back into view, at once when a tab of the actions changes the room left to the list, and on
  // any other change of the list's size (the window resized).
  function followCurrent() {
    var row = $('lines-body').querySelector('tr.current');
    if (row) intoView(row);
  }
  function followLayout() {
    if (typeof ResizeObserver === 'function') new ResizeObserver(followCurrent).observe($('lines-scroll'));
  }

  // The line chosen in the basket, for the keys: the one marked, moved by `step` rows (the
  // components of a composed article are not chosen apart from it).
  function chooseLine(step) {
    var t = state.ticket;
    if (!t || dom.currentPage() !== 'cashdesk') return;
    var ids = t.LIGNES.filter(function (l) { return !M.isComponent(l); }).map(function (l) { return l.PK_ID; });
    if (!ids.length) return;
    var at = ids.indexOf(drawn.current);
    at = at < 0 ? (step < 0 ? ids.length - 1 : 0) : Math.max(0, Math.min(ids.length - 1, at + step));
    drawn.current = ids[at];
    Array.prototype.forEach.call($('lines-body').querySelectorAll('tr'), function (tr) {
      tr.classList.toggle('current', tr.getAttribute('data-pk') === drawn.current);
    });
    followCurrent();
  }
  // The row of the line chosen, or null.
  function chosenRow() {
    var row = $('lines-body').querySelector('tr.current');
    return row && !row.classList.contains('component') ? row : null;
  }

  function closeChoices() { $('choices-box').hidden = true; $('choices').textContent = ''; state.rangeWaiting = null; }

  // A ticket on the screen, with no pricing context yet.
  function show(ticket) {
    state.ticket = ticket ? {ENTETE: ticket.ENTETE, LIGNES: T.inStoredOrder(ticket.LIGNES), REGLEMENTS: ticket.REGLEMENTS || []} : null;
    // The sale in progress is remembered while another ticket is looked at (what numbers the
    // next record must not overtake it).
    if (desk.isActive(state.ticket)) state.basket = state.ticket;
    state.contexts = {};
    closeChoices();
    render();
    $('code-input').focus();
  }

  // A ticket still being sold (reopened after a reload, resumed, the last one) gets the pricing
  // context of its lines read again, so that a later change prices them right; its lines show
  // their stock again once the session's sales are answered.
  function open(ticket) {
    show(ticket);
    var t = state.ticket;
    if (!desk.isActive(t) || !t.LIGNES.length) return Promise.resolve(t);
    var drawStock = function (stock) { dom.holdBusy(stock.then(function () { render(); }, dom.showError)); };
    return articles.refreshPricing(t, state.contexts, false, {cash: state.cash, later: drawStock}).then(function () { render(); return t; });
  }

  return {use: use, render: render, setupActionGroups: setupActionGroups, followLayout: followLayout, closeChoices: closeChoices,
          dismissChange: dismissChange, chooseLine: chooseLine, chosenRow: chosenRow,
          show: show, open: open};
});
