// The screens: boot (version, update check), device sign-in, the cash desk's landing page, the
// sync-down, the device settings, the session opening, the cash desk itself and the update page.
(function () {
  'use strict';
  var VTQ = window.VTQ;
  var host = VTQ.host, api = VTQ.api, tenant = VTQ.tenant, flows = VTQ.flows, pageDb = VTQ.pageDb, M = VTQ.money;
  var settings = window.VTQ_SETTINGS;
  var shell = host.shell;
  var infos = host.infos;
  var $ = function (id) { return document.getElementById(id); };

  var PAGES = ['signin', 'landing', 'syncdown', 'settings', 'session', 'cashdesk', 'update'];
  var PATHS = {signin: '/auth/signin', landing: '/apps/cashdesk', syncdown: '/apps/cashdesk/sync-down',
               settings: '/apps/cashdesk/settings', session: '/apps/cashdesk/session',
               cashdesk: '/apps/cashdesk/main', update: '/update-app'};
  var offeredVersion = null;
  var state = {cash: null, ticket: null, contexts: {}, currentPage: null};

  function money(v) { return M.format(M.toCents(v)); }

  // An amount or quantity typed in a field: the parsed value, or the refusal shown in the field.
  function typed(input, parse) {
    var r = parse(input.value);
    input.setCustomValidity(r.ok ? '' : r.error);
    if (!r.ok) {
      input.reportValidity();
      input.oninput = function () { input.setCustomValidity(''); };
      throw new api.ApiFailure(0, r.error);
    }
    return r;
  }

  // --- feedback --------------------------------------------------------------------------------
  // The message floats over the screen: an error stays until it is closed or the next action
  // starts; a success fades on its own.
  var SUCCESS_SHOWN_MS = 4000;
  var messageTimer = null;
  function message(text, kind) {
    kind = kind || 'error';
    clearTimeout(messageTimer);
    $('message-text').textContent = text;
    $('message-bar').className = 'message-bar ' + kind;
    $('message-bar').hidden = false;
    if (kind === 'success') {
      messageTimer = setTimeout(function () {
        $('message-bar').classList.add('fading');
        messageTimer = setTimeout(clearMessage, 400);
      }, SUCCESS_SHOWN_MS);
    }
  }
  function clearMessage() { clearTimeout(messageTimer); $('message-bar').hidden = true; }
  function showError(err) {
    message(err && err.name === 'ApiFailure' ? err.message : (err && err.message) || api.DEFAULT_ERROR, 'error');
  }

  // A button stays disabled while its work runs, so that a slow answer cannot be doubled.
  var running = 0;
  function busy(button, work) {
    if (button && button.disabled) return Promise.resolve();
    if (button) button.disabled = true;
    running += 1;
    document.body.classList.add('busy');
    clearMessage();
    // The outermost work takes its turn with the sync-up; work started inside it runs at once.
    var run = running === 1 ? VTQ.exclusive(work) : Promise.resolve().then(work);
    return run.catch(showError).then(function () {
      running -= 1;
      if (running === 0) document.body.classList.remove('busy');
      if (button) button.disabled = false;
      render();
      if (running === 0) afterAction();
    });
  }

  function ask(title, text) {
    return new Promise(function (resolve) {
      $('modal-title').textContent = title;
      $('modal-text').textContent = text;
      $('modal').hidden = false;
      focusDialog($('modal'), $('modal-no'));
      function done(answer) {
        $('modal').hidden = true;
        $('modal-yes').onclick = $('modal-no').onclick = null;
        resolve(answer);
        afterAction();
      }
      $('modal-yes').onclick = function () { done(true); };
      $('modal-no').onclick = function () { done(false); };
    });
  }

  function panel(title, build) {
    $('panel-title').textContent = title;
    var body = $('panel-body');
    body.textContent = '';
    build(body);
    $('panel').hidden = false;
    focusDialog($('panel'), $('panel-close'));
  }
  function closePanel() {
    if ($('panel').hidden) return;
    $('panel').hidden = true;
    afterAction();
  }

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'onclick') e.onclick = attrs[k];
      else if (k === 'className') e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  // --- pages -----------------------------------------------------------------------------------
  function showPage(name, replace) {
    $('boot').hidden = true;
    $('app').hidden = false;
    PAGES.forEach(function (p) { $(p + '-page').hidden = p !== name; });
    state.currentPage = name;
    var path = PATHS[name];
    if (path && location.pathname !== path) {
      if (replace) history.replaceState({page: name}, '', path); else history.pushState({page: name}, '', path);
    }
    var s = host.session();
    $('user-box').hidden = !s || name === 'signin';
    $('user-name').textContent = s && s.user ? s.user.LIB : '';
  }

  function context() {
    var s = host.session();
    return {caissegid: host.storage.get('caissegid'), user: s ? s.user : null, site: tenant.site()};
  }

  function signOut(text) {
    host.storage.setJson('session', null);
    state.cash = null;
    state.ticket = null;
    openSignin();
    if (text) message(text, 'error');
  }

  // --- sign-in ---------------------------------------------------------------------------------
  function openSignin() {
    showPage('signin');
    $('signin-version').textContent = infos.APP_VERSION_ID;
    $('signin-version-display').textContent = infos.APP_VERSION_DISPLAY || '';
    $('device-id').textContent = infos.DEVICE_ID || '—';
    var first = !tenant.hasAccount();
    $('create-account-form').hidden = !first;
    $('signin-form').hidden = first;
    $('signin-tenant').value = host.storage.get('tenant') || tenant.name;
    $('signin-address').textContent = host.tenantAddress($('signin-tenant').value);
    (first ? $('create-login') : $('signin-login')).focus();
  }

  function setupSignin() {
    $('signin-tenant').oninput = function () { $('signin-address').textContent = host.tenantAddress(this.value); };
    $('create-account-form').onsubmit = function (e) {
      e.preventDefault();
      if ($('create-password').value !== $('create-confirm').value) {
        message('Les deux mots de passe diffèrent.');
        return;
      }
      busy($('create-account-button'), function () {
        return tenant.createAccount($('create-login').value, $('create-password').value).then(function () {
          $('signin-login').value = $('create-login').value;
          openSignin();
          $('signin-password').focus();
        });
      });
    };
    $('signin-form').onsubmit = function (e) {
      e.preventDefault();
      busy($('signin-button'), function () {
        return tenant.signIn($('signin-tenant').value, $('signin-login').value, $('signin-password').value)
            .then(function (session) {
              host.storage.set('tenant', $('signin-tenant').value.trim());
              host.storage.setJson('session', session);
              $('signin-password').value = '';
              openLanding();
            });
      });
    };
    $('signout-button').onclick = function () { signOut(null); };
  }

  // --- landing ---------------------------------------------------------------------------------
  function currentDevice() {
    var gid = host.storage.get('caissegid');
    return tenant.devices().filter(function (d) { return d.CAISSEGID === gid; })[0] || null;
  }

  function openLanding() {
    showPage('landing');
    var d = currentDevice();
    $('landing-desk').textContent = d ? deskName(d) +
        (d.CAISSE_SESSION_ETAT === 1 ? ' — session ouverte' : ' — pas de session ouverte') : "Ce poste n'est affecté à aucune caisse.";
    $('first-start').hidden = tenant.hasDataSets();
  }

  function setupLanding() {
    $('tile-cashdesk').onclick = function () { busy(this, openCashdeskScreen); };
    $('tile-session').onclick = function () { openSessionPage(); };
    $('tile-sync').onclick = function () { openSyncdown(); };
    $('tile-settings').onclick = function () { openSettings(); };
    $('landing-demo').onclick = function () { openSyncdown(); runSync({demo: true}, $('sync-demo')); };
    $('landing-file').onclick = function () { openSyncdown(); $('sync-file-input').click(); };
  }

  // --- sync-down -------------------------------------------------------------------------------
  var STEP_TEXT = {running: 'en cours…', done: 'terminé', failed: 'échec'};
  function openSyncdown() {
    showPage('syncdown');
    $('step-sync').textContent = 'en attente';
    $('step-devices').textContent = 'en attente';
  }

  function runSync(choice, button) {
    return busy(button, function () {
      $('step-sync').textContent = 'lecture…';
      return tenant.fetchDataSets(choice).catch(function () {
        $('step-sync').textContent = STEP_TEXT.failed;
        throw new Error("Le fichier choisi n'est pas un jeu de données de caisse.");
      }).then(function (data) {
        if (!data || typeof data !== 'object' || Array.isArray(data) || !Array.isArray(data.DEVICES)) {
          $('step-sync').textContent = STEP_TEXT.failed;
          throw new Error("Le fichier choisi n'est pas un jeu de données de caisse.");
        }
        return flows.syncDown(data, function (step, status) { $('step-' + step).textContent = STEP_TEXT[status]; });
      }).then(function (devices) {
        message('Données chargées : ' + devices.length + ' caisse(s).', 'success');
        if (devices.length === 1 && !host.storage.get('caissegid')) {
          // One cash desk in the data: this workstation becomes it.
          return assign(devices[0]);
        }
      });
    });
  }

  function setupSyncdown() {
    $('sync-demo').onclick = function () { runSync({demo: true}, this); };
    $('sync-file').onclick = function () { $('sync-file-input').click(); };
    $('sync-file-input').onchange = function () {
      var f = this.files && this.files[0];
      this.value = '';
      if (f) runSync({file: f}, $('sync-file'));
    };
    $('sync-back').onclick = openLanding;
    $('settings-sync').onclick = openSyncdown;
  }

  // --- device settings -------------------------------------------------------------------------
  function assign(remote) {
    return flows.assignWorkstation(context(), remote).then(function () {
      host.storage.set('caissegid', remote.CAISSEGID);
      message('Poste affecté à la caisse ' + (remote.C_DENOMINATION || remote.CAISSE) + '.', 'success');
      if (state.currentPage === 'settings') openSettings();
    });
  }

  function openSettings() {
    showPage('settings');
    var d = currentDevice();
    $('settings-current').textContent = d ? (d.C_DENOMINATION || d.CAISSE) : 'aucune';
    var list = $('settings-devices');
    list.textContent = '';
    tenant.devices().forEach(function (dev) {
      var row = el('div', {className: 'list-row'});
      row.appendChild(el('span', {}, (dev.C_DENOMINATION || dev.CAISSE) + ' (' + dev.CAISSE + ')'));
      var b = el('button', {className: 'button primary big', type: 'button', 'data-caisse': dev.CAISSE}, 'Affecter ce poste');
      b.onclick = function () { busy(b, function () { return tenant.getDevice(dev.CAISSEGID).then(assign); }); };
      row.appendChild(b);
      list.appendChild(row);
    });
    if (!tenant.devices().length) list.appendChild(el('p', {className: 'muted'}, 'Aucune caisse : lancez la synchronisation (bouton « Synchronisation » ci-dessous).'));
    $('settings-receipt-width').value = String(receiptWidth());
    $('settings-receipt-width').onchange = function () { host.storage.set('receiptWidth', this.value); };
  }

  // --- session opening -------------------------------------------------------------------------
  function openSessionPage() {
    var d = currentDevice();
    if (!d) { openSettings(); message("Affectez d'abord ce poste à une caisse."); return; }
    showPage('session');
    $('session-desk').textContent = deskName(d);
    $('session-float').focus();
  }

  function setupSession() {
    $('session-form').onsubmit = function (e) {
      e.preventDefault();
      busy($('session-open'), function () {
        var ctx = context();
        var openingFloat = M.fromCents(typed($('session-float'), M.parseAmount).cents);
        return tenant.openSession(ctx.caissegid, ctx.user, openingFloat).then(function (remote) {
          // The tenant opened the session: the workstation takes its session members, then the
          // opening float and the sequences.
          return flows.assignWorkstation(ctx, remote).then(function () {
            return flows.openSession(ctx, remote, openingFloat);
          });
        }).then(function () {
          message('Session ouverte.', 'success');
          return openCashdeskScreen();
        });
      });
    };
    $('session-back').onclick = openLanding;
  }

  // --- the cash desk ---------------------------------------------------------------------------
  function openCashdeskScreen() {
    var ctx = context();
    if (!ctx.caissegid) { openSettings(); message("Affectez d'abord ce poste à une caisse."); return Promise.resolve(); }
    return flows.openCashdesk(ctx).then(function (cash) {
      state.cash = cash;
      if (!cash.device) { openSettings(); throw new api.ApiFailure(0, "Cette caisse est absente des données du poste : lancez la synchronisation."); }
      if (cash.device.CAISSE_SESSION_ETAT !== 1 || !cash.device.CAISSE_SESSION) {
        openSessionPage();
        // Right after a Z closing (which reloads the page) the closing's own success is shown.
        var closed = takeNotice();
        message(closed || "Aucune session de caisse n'est ouverte.", closed ? 'success' : 'error');
        return null;
      }
      showPage('cashdesk');
      renderPaymentModes();
      return flows.newTicket(ctx, cash).then(openTicket);
    });
  }

  function setTicket(ticket) {
    state.ticket = ticket ? {ENTETE: ticket.ENTETE, LIGNES: ticket.LIGNES || [], REGLEMENTS: ticket.REGLEMENTS || []} : null;
    state.contexts = {};
    closeChoices();
    render();
    $('code-input').focus();
  }

  // A ticket still being sold (reopened after a reload, resumed, the last one) gets the pricing
  // context of its lines read again, so that a later change prices them right.
  function openTicket(ticket) {
    setTicket(ticket);
    var t = state.ticket;
    if (!t || t.ENTETE.ZTICKET_STATUS !== flows.STATUS.ACTIVE || !t.LIGNES.length) return Promise.resolve(t);
    return flows.refreshPricing(t, state.contexts, false).then(function () { render(); return t; });
  }

  // A change of the basket, stored at once (the whole ticket), so that a reload loses nothing.
  function edit(button, change) {
    if (running) return;
    busy(button, function () {
      return Promise.resolve().then(function () { return change(editableTicket()); }).then(function () { return save(); });
    });
  }

  function statusText(s) {
    return ['En cours', 'En attente', 'Clôturé', 'Annulé'][s] || '';
  }

  function render() {
    if (state.currentPage !== 'cashdesk') return;
    var t = state.ticket;
    var body = $('lines-body');
    body.textContent = '';
    if (!t) return;
    var h = flows.computeTotals(t);
    $('ticket-piece').textContent = h.DO_PIECE_INTERNAL;
    $('ticket-status').textContent = statusText(h.ZTICKET_STATUS);
    $('ticket-customer').textContent = h.CT_INTITULE || h.DO_TIERS || '—';
    var refund = h.DO_SOLDETTC < 0;
    var editable = h.ZTICKET_STATUS === flows.STATUS.ACTIVE;
    t.LIGNES.forEach(function (l) {
      var tr = el('tr', {className: l.AR_REFCOMPOSE ? 'component' : ''});
      var name = el('td');
      name.appendChild(el('div', {className: 'design'}, l.DL_DESIGN));
      name.appendChild(el('div', {className: 'muted small'}, l.AR_REF + (l.stockLeft !== undefined && l.stockLeft !== null ? ' · stock ' + l.stockLeft : '')));
      tr.appendChild(name);
      var cell = el('td');
      var q = el('div', {className: 'qty'});
      cell.appendChild(q);
      if (!l.AR_REFCOMPOSE && !l.DL_GIFTCARD && editable) {
        // Out of the tab order: Tab goes from the scan field to the lines, then to the payment.
        var minus = el('button', {className: 'button icon', type: 'button', title: 'Moins', tabindex: '-1'}, '−');
        var plus = el('button', {className: 'button icon', type: 'button', title: 'Plus', tabindex: '-1'}, '+');
        var field = el('input', {className: 'qty-value', type: 'text', inputmode: 'decimal', size: '5',
                                 'data-line': l.PK_ID, 'aria-label': 'Quantité'});
        field.value = String(l.DL_QTE).replace('.', ',');
        // The line counts in its own unit (packs for a pack barcode): "−" never breaks one.
        minus.onclick = function () {
          if (l.DL_QTE > 1) edit(minus, function (tk) { flows.setQuantity(tk, l, M.addQty(l.DL_QTE, -1), state.contexts); });
        };
        plus.onclick = function () { edit(plus, function (tk) { flows.setQuantity(tk, l, M.addQty(l.DL_QTE, 1), state.contexts); }); };
        field.onchange = function () {
          edit(null, function (tk) { flows.setQuantity(tk, l, M.fromQty(typed(field, M.parseQuantity).qty), state.contexts); });
        };
        q.appendChild(minus); q.appendChild(field); q.appendChild(plus);
      } else {
        q.appendChild(el('span', {className: 'qty-value'}, l.DL_QTE));
      }
      tr.appendChild(cell);
      tr.appendChild(el('td', {className: 'num'}, money(l.DL_PUTTC)));
      tr.appendChild(el('td', {className: 'num'}, l.DL_REMISE_MT ? money(l.DL_REMISE_MT) : ''));
      tr.appendChild(el('td', {className: 'num'}, money(l.DL_MONTANTTTC)));
      var act = el('td');
      if (!l.AR_REFCOMPOSE && editable) {
        var change = el('button', {className: 'button icon', type: 'button', title: 'Remise et prix', 'data-line-edit': l.PK_ID, tabindex: '-1'}, '%');
        change.onclick = function () { lineDialog(l); };
        if (!l.DL_GIFTCARD) act.appendChild(change);
        var rm = el('button', {className: 'button icon danger', type: 'button', title: 'Supprimer la ligne', tabindex: '-1'}, '×');
        rm.onclick = function () { edit(rm, function (tk) { flows.removeLine(tk, l); }); };
        act.appendChild(rm);
      }
      tr.appendChild(act);
      body.appendChild(tr);
    });
    $('total-qty').textContent = String(M.soldQuantity(t));
    $('total-lines').textContent = String(h.DO_NB_LIGNES);
    $('total-ht').textContent = money(h.DO_TOTALHT);
    $('total-tax').textContent = money(h.DO_TAXES);
    $('total-discount').textContent = money(h.DO_REMISE_MT || 0);
    $('total-ttc').textContent = money(h.DO_TOTALTTC);
    $('total-paid').textContent = money(h.DO_MONTANTREGLE);
    // A negative balance is a refund owed to the customer, shown as such.
    $('total-due-label').textContent = refund ? 'À rendre' : 'Reste dû';
    $('total-due').textContent = money(refund ? -h.DO_SOLDETTC : h.DO_SOLDETTC);
    var due = M.toCents(h.DO_SOLDETTC);
    if (document.activeElement !== $('pay-amount')) $('pay-amount').value = due ? M.inputText(Math.abs(due)) : '';
    $('act-discount').classList.toggle('inactive', !editable);
    renderCustomerCategory(h);
    renderPaymentsTaken(t, editable);
    renderChange(t);
    renderTicketStates(h, editable);
  }

  function renderPaymentModes() {
    var box = $('pay-modes');
    box.textContent = '';
    pageDb.paymentModes().forEach(function (m, i) {
      var b = el('button', {className: 'button big pay', type: 'button', 'data-mode': String(m.CBINDICE)}, m.R_INTITULE);
      if (m.ZCD_BACKGROUND_COLOR) { b.style.background = m.ZCD_BACKGROUND_COLOR; b.style.color = m.ZCD_ICON_COLOR || '#fff'; }
      b.onclick = function () { pay(m, b); };
      if (i < PAY_KEYS.length) addKeyLabel(b, PAY_KEYS[i]);
      box.appendChild(b);
    });
    $('shortcut-hint').textContent = shortcutHint();
  }

  // --- the cash desk as the cashier works it: states, payments taken, change, focus, keyboard ----
  function deskName(d) { return d.C_DENOMINATION || ('Caisse ' + d.CAISSE); }

  // The tariff category of the ticket's customer, while that customer is on the ticket and is not
  // the counter customer (whose category is the ordinary one).
  function renderCustomerCategory(h) {
    var c = state.customer;
    var counter = state.cash && state.cash.device ? state.cash.device.C_COMPTOIR_CTNUM : null;
    var shown = !!(c && c.CT_NUM === h.DO_TIERS && c.CT_NUM !== counter && c.N_CATTARIFLIB);
    $('ticket-category').hidden = !shown;
    $('ticket-category').textContent = shown ? 'Tarif : ' + c.N_CATTARIFLIB : '';
  }

  function customerDetail(c) {
    return [[c.CT_CODEPOSTAL, c.CT_VILLE].filter(Boolean).join(' '), c.N_CATTARIFLIB].filter(Boolean).join(' · ');
  }

  // The payments taken on the ticket, each removable until the ticket is closed.
  function renderPaymentsTaken(t, editable) {
    var box = $('payments-taken');
    box.textContent = '';
    t.REGLEMENTS.forEach(function (p) {
      var row = el('div', {className: 'payment-row', 'data-payment': p.PK_ID});
      var shown = M.paymentShown(p);
      row.appendChild(el('span', {}, p.N_REGLEMENTLIB + (shown.received !== null ? ' (reçu ' + M.format(shown.received) + ')' : '')));
      row.appendChild(el('strong', {}, M.format(shown.amount)));
      if (editable) {
        var rm = el('button', {className: 'button icon danger', type: 'button', title: 'Retirer ce règlement'}, '×');
        rm.onclick = function () { busy(rm, function () { return removePayment(p); }); };
        row.appendChild(rm);
      }
      box.appendChild(row);
    });
  }

  function removePayment(payment) {
    M.removePayment(editableTicket(), payment.PK_ID);
    return save().then(function () { message('Règlement ' + payment.N_REGLEMENTLIB + ' retiré.', 'success'); });
  }

  // The change given stays in view until the next ticket has its first line.
  function renderChange(t) {
    var c = state.change;
    if (c && t.LIGNES.length && t.ENTETE.DO_PIECE_INTERNAL !== c.piece) c = state.change = null;
    $('change-box').hidden = !c;
    $('change-amount').textContent = c ? money(c.amount) : '';
    $('change-piece').textContent = c ? c.piece : '';
  }

  // What the ticket's state allows: a closed or cancelled ticket offers no save and no payment.
  function renderTicketStates(h, editable) {
    var closed = h.ZTICKET_STATUS === flows.STATUS.CLOSED;
    $('act-save').hidden = !editable;
    $('pay-amount').disabled = !editable;
    Array.prototype.forEach.call($('pay-modes').querySelectorAll('button'), function (b) { b.classList.toggle('inactive', !editable); });
    ['code-add', 'customer-button', 'act-pause', 'act-cancel', 'act-giftcard'].forEach(function (id) { $(id).classList.toggle('inactive', !editable); });
    ['act-duplicate', 'act-return', 'act-fix'].forEach(function (id) { $(id).classList.toggle('inactive', !closed); });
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

  // An open dialog takes the focus: its first field, else the given button.
  function focusDialog(box, button) {
    var field = box.querySelector('input, select, textarea');
    (field || button).focus();
  }

  function dialogOpen() { return !$('panel').hidden || !$('modal').hidden; }

  // After every action the scan field has the focus again, unless a dialog is open (it gives the
  // focus back when it closes); codes that came meanwhile are then rung up in order.
  function afterAction() {
    if (state.currentPage !== 'cashdesk' || dialogOpen()) return;
    if (document.activeElement !== $('code-input')) $('code-input').focus();
    drainScans();
  }

  // Codes are rung up one after the other, never while other work runs or a dialog is open.
  var scans = [];
  // A scan waits its turn as typed, with the quantity field's value (thousandths) read beside it.
  function queueScan(text, qty) {
    scans.push({text: text, qty: qty || null});
    if (dialogOpen()) {
      message('Code ' + text + ' reçu pendant que la fenêtre est ouverte : il sera ajouté au ticket à sa fermeture.', 'success');
    }
    drainScans();
  }
  function drainScans() {
    if (running || dialogOpen() || !scans.length || state.currentPage !== 'cashdesk') return;
    var entry = scans.shift();
    busy($('code-add'), function () {
      editableTicket();
      // A search, or a code that found nothing, keeps its text in the field, to be refined.
      var keepText = function () { if (!$('code-input').value) $('code-input').value = entry.text; };
      // "3*code" gives its own quantity, else the quantity field's, else one.
      var scan = M.parseScan(entry.text);
      if (!scan.ok) { keepText(); throw new api.ApiFailure(0, scan.error || 'Saisissez un code.'); }
      var qty = scan.qty || entry.qty;
      return flows.lookUpCode(scan.code).then(function (found) {
        var added = addFound(found, qty ? M.fromQty(qty) : null);
        if (added === null) keepText();
        return added;
      }).catch(function (err) { keepText(); throw err; });
    });
  }

  // The fields that take typed text; a tick box is not one: the scanner's keys go on to the scan field.
  var TEXT_FIELDS = 'input:not([type="checkbox"]), select, textarea';

  // A scanner types its code then Enter. While a dialog without a text field is open the keys
  // would reach no field: they are gathered and the code waits for the dialog to close.
  var typedWhileDialog = '';
  function catchScanKey(e) {
    var typing = e.target && e.target.closest && e.target.closest(TEXT_FIELDS);
    if (typing || state.currentPage !== 'cashdesk' || e.ctrlKey || e.altKey || e.metaKey) return false;
    // Space stays the key that presses the focused button; codes carry none.
    if (e.key === ' ') return false;
    if (!dialogOpen()) {
      if (e.key.length !== 1) return false;
      // A key typed while the focus is elsewhere on the screen goes to the scan field.
      e.preventDefault();
      $('code-input').focus();
      $('code-input').value += e.key;
      return true;
    }
    if (e.key.length === 1) { typedWhileDialog += e.key; e.preventDefault(); return true; }
    if (e.key === 'Enter' && typedWhileDialog) {
      e.preventDefault();
      var code = typedWhileDialog.trim();
      typedWhileDialog = '';
      queueScan(code);
      return true;
    }
    return false;
  }

  // The keyboard's shortcuts, one table for the keys, the hint and the buttons' labels.
  var SHORTCUTS = [
    {key: 'F2', label: 'Recherche', run: function () { $('code-input').focus(); $('code-input').select(); }},
    {key: 'F3', label: 'Client', button: 'customer-button'},
    {key: 'F4', label: 'Nouveau ticket', button: 'act-new'},
    {key: 'F6', label: 'Mettre en attente', button: 'act-pause'},
    {key: 'F7', label: 'Annuler le ticket', button: 'act-cancel'}
  ];
  // The first payment modes, in the order of their buttons.
  var PAY_KEYS = ['F8', 'F9', 'F10'];

  function defaultPaymentMode() {
    var modes = pageDb.paymentModes();
    return modes.filter(function (m) { return m.ZCD_IS_ESPECE; })[0] || modes[0] || null;
  }

  function shortcutHint() {
    var keys = SHORTCUTS.map(function (s) { return s.key + ' ' + s.label; });
    pageDb.paymentModes().slice(0, PAY_KEYS.length).forEach(function (m, i) { keys.push(PAY_KEYS[i] + ' ' + m.R_INTITULE); });
    var cash = defaultPaymentMode();
    if (cash) keys.push('Entrée dans Montant : ' + cash.R_INTITULE);
    keys.push('Échap ferme la fenêtre');
    return keys.join(' · ');
  }

  function addKeyLabel(button, key) {
    if (!button.querySelector('kbd')) button.appendChild(el('kbd', {}, key));
  }

  function onKeyDown(e) {
    if (e.key === 'Escape') {
      if (!$('modal').hidden) { e.preventDefault(); $('modal-no').click(); return; }
      // Through its close button: a dialog that waits for an answer (the Z closing's count) hears it.
      if (!$('panel').hidden) { e.preventDefault(); $('panel-close').click(); return; }
      if (state.currentPage === 'cashdesk' && !$('choices-box').hidden) { e.preventDefault(); closeChoices(); afterAction(); }
      return;
    }
    if (catchScanKey(e) || state.currentPage !== 'cashdesk' || dialogOpen()) return;
    var s = SHORTCUTS.filter(function (x) { return x.key === e.key; })[0];
    var payAt = PAY_KEYS.indexOf(e.key);
    if (!s && payAt < 0) return;
    e.preventDefault();
    if (s && s.run) return s.run();
    var b = s ? $(s.button) : $('pay-modes').querySelectorAll('button')[payAt];
    if (b) b.click();
  }

  function setupCashdeskKeys() {
    SHORTCUTS.forEach(function (s) { if (s.button) addKeyLabel($(s.button), s.key); });
    document.addEventListener('keydown', onKeyDown);
    $('pay-amount').addEventListener('keydown', function (e) {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      var m = defaultPaymentMode();
      var b = m && $('pay-modes').querySelector('button[data-mode="' + String(m.CBINDICE) + '"]');
      if (b) pay(m, b);
    });
    // A tap anywhere on the screen but in a field gives the focus back to the scan field.
    $('cashdesk-page').addEventListener('click', function (e) {
      if (!e.target.closest(TEXT_FIELDS + ', label')) afterAction();
    });
    $('choices-close').onclick = closeChoices;
  }

  function closeChoices() { $('choices-box').hidden = true; $('choices').textContent = ''; }

  // A notice that survives the reload that ends a Z closing.
  var NOTICE_KEY = 'vtq.notice';
  function leaveNotice(text) { try { sessionStorage.setItem(NOTICE_KEY, text); } catch (e) { /* no storage: no notice */ } }
  function takeNotice() {
    try {
      var text = sessionStorage.getItem(NOTICE_KEY);
      sessionStorage.removeItem(NOTICE_KEY);
      return text;
    } catch (e) { return null; }
  }

  function editableTicket() {
    var t = state.ticket;
    if (!t) throw new api.ApiFailure(0, 'Aucun ticket en cours.');
    if (t.ENTETE.ZTICKET_STATUS !== flows.STATUS.ACTIVE) throw new api.ApiFailure(0, 'Ce ticket ne peut plus être modifié.');
    return t;
  }

  // Records a payment; a ticket fully paid is closed and saved, and the next ticket starts. The
  // gift cards sold are made at the closing, and those paid with are spent once it is stored.
  // `card`: the gift card's number and the amount it pays, once its dialog has them.
  function pay(mode, button, card) {
    busy(button, function () {
      var t = editableTicket();
      if (!t.LIGNES.length && !t.REGLEMENTS.length) throw new api.ApiFailure(0, 'Le ticket est vide.');
      var cents = card ? card.cents : typed($('pay-amount'), M.parseAmount).cents;
      if (VTQ.giftcards.isCardMode(mode.R_INTITULE) && !card) return cardDialog(mode, button, cents);
      flows.newPayment(t, mode, cents, card && card.number);
      var h = flows.computeTotals(t);
      if (h.DO_SOLDETTC !== 0) return save();
      h.ZTICKET_STATUS = flows.STATUS.CLOSED;
      h.DO_DATEFIN = VTQ.util.nowText();
      var printing = !$('receipt-skip').checked;
      if (printing) flows.notePrint(h);
      return flows.makeGiftCards(t, state.cash).catch(function (err) {
        h.ZTICKET_STATUS = flows.STATUS.ACTIVE;  // a card refused at the closing leaves the ticket open
        throw err;
      }).then(function () {
        return flows.signTicket(t, state.cash.device);
      }).then(save).then(function (saved) {
        return flows.spendGiftCards(saved).then(function () { return saved; });
      }).then(function (saved) {
        $('receipt-skip').checked = false;
        if (printing) printReceipt(saved, null);
        var change = saved.ENTETE.DO_RG_ESP_RENDU_TOT;
        state.change = change > 0 ? {piece: saved.ENTETE.DO_PIECE_INTERNAL, amount: change} : null;
        message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' enregistré.' + (change > 0 ? ' Rendu : ' + money(change) : ''), 'success');
        return tenant.noteSequences(saved.ENTETE.MD_CAISSE, flows.sequenceOf(saved.ENTETE.DO_PIECE), null).then(function () {
          return flows.newTicket(context(), state.cash).then(openTicket);
        });
      });
    });
  }

  // The number of the gift card that pays `cents`; a refusal (unknown card, balance too low, out
  // of its dates) stays in the dialog.
  function cardDialog(mode, button, cents) {
    panel(mode.R_INTITULE + ' — ' + M.format(cents), function (body) {
      var form = el('form', {className: 'list-row'});
      var number = el('input', {id: 'giftcard-number', type: 'text', autocomplete: 'off', 'aria-label': 'Numéro de la carte'});
      form.appendChild(el('span', {}, 'Numéro de la carte'));
      form.appendChild(number);
      form.appendChild(el('button', {className: 'button primary big', type: 'submit', id: 'giftcard-pay'}, 'Payer'));
      var why = el('p', {className: 'error-text', id: 'giftcard-refusal', role: 'alert'});
      form.onsubmit = function (e) {
        e.preventDefault();
        why.textContent = flows.cardRefusal(state.ticket, number.value, cents) || '';
        if (why.textContent) return;
        closePanel();
        pay(mode, button, {number: number.value.trim(), cents: cents});
      };
      body.appendChild(form);
      body.appendChild(why);
      setTimeout(function () { number.focus(); }, 0);
    });
  }

  function save() {
    return flows.saveTicket(state.ticket).then(function (saved) {
      // The answer becomes the screen's ticket; the page's notes on lines are kept.
      var notes = {};
      state.ticket.LIGNES.forEach(function (l) { notes[l.PK_ID] = {stockLeft: l.stockLeft, perParent: l.perParent}; });
      (saved.LIGNES || []).forEach(function (l) { Object.assign(l, notes[l.PK_ID] || {}); });
      state.ticket = {ENTETE: saved.ENTETE, LIGNES: saved.LIGNES || [], REGLEMENTS: saved.REGLEMENTS || []};
      return saved;
    });
  }

  // An article found by a scan, a search or a choice, added `qty` times (one when not given); a
  // list of choices keeps the quantity for the one picked.
  function addFound(found, qty) {
    if (found.choices) {
      showChoices(found.choices, qty);
      if (!found.choices.length) throw new api.ApiFailure(0, 'Aucun article trouvé.');
      return null;
    }
    return flows.addArticle(state.ticket, found, state.contexts, qty).then(function () {
      closeChoices();
      return save();
    });
  }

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
    return function () { return typed(value, function (v) { return M.parseDiscount(v, Number(kind.value)); }).discount; };
  }

  // A gift card sold: its value asked, a line added; the card is made when the ticket is paid.
  function sellGiftCard() {
    if (!state.ticket || state.ticket.ENTETE.ZTICKET_STATUS !== flows.STATUS.ACTIVE) return;
    panel('Carte cadeau', function (body) {
      var form = el('form', {className: 'list-row'});
      var value = el('input', {id: 'giftcard-value', type: 'text', inputmode: 'decimal', size: '8', 'aria-label': 'Montant de la carte'});
      var go = el('button', {className: 'button primary big', type: 'submit', id: 'giftcard-add'}, 'Ajouter');
      form.appendChild(el('span', {}, 'Montant de la carte'));
      form.appendChild(value);
      form.appendChild(go);
      form.onsubmit = function (e) {
        e.preventDefault();
        edit(go, function (tk) { flows.addGiftCard(tk, typed(value, M.parseAmount).cents, state.cash); closePanel(); });
      };
      body.appendChild(form);
      setTimeout(function () { value.focus(); }, 0);
    });
  }

  // A line's own discount and, where the cash desk allows it for the article, its price.
  function lineDialog(l) {
    panel('Remise et prix — ' + l.DL_DESIGN, function (body) {
      var discount = discountFields(body, 'line-discount', {type: l.DL_REMISE02REM_TYPE, value: l.DL_REMISE02REM_VALEUR});
      var apply = el('button', {className: 'button primary big', type: 'button', id: 'line-discount-apply'}, 'Appliquer la remise');
      apply.onclick = function () {
        edit(apply, function () { flows.setLineDiscount(l, discount()); closePanel(); });
      };
      body.appendChild(apply);
      var allowed = flows.canChangePrice(state.cash, l, state.contexts);
      var row = el('div', {className: 'list-row'});
      row.appendChild(el('span', {}, 'Prix unitaire TTC'));
      var price = el('input', {id: 'line-price', type: 'text', inputmode: 'decimal', size: '8', 'aria-label': 'Prix unitaire TTC'});
      price.value = M.inputText(M.toCents(l.DL_PUTTC));
      var go = el('button', {className: 'button big', type: 'button', id: 'line-price-apply'}, 'Changer le prix');
      price.disabled = go.disabled = !allowed;
      go.onclick = function () {
        edit(go, function (tk) {
          flows.changePrice(tk, l, typed(price, M.parseAmount).cents, state.cash, state.contexts);
          closePanel();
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

  function showChoices(list, qty) {
    var box = $('choices');
    box.textContent = '';
    $('choices-title').textContent = list.length + ' article(s) trouvé(s)';
    list.slice(0, 60).forEach(function (a) {
      var b = el('button', {className: 'choice', type: 'button', 'data-ref': a.AR_REF});
      b.appendChild(el('span', {}, a.AR_DESIGN || a.AR_REF));
      b.appendChild(el('strong', {}, money(a.AR_PRIXVEN)));
      b.onclick = function () {
        busy(b, function () {
          editableTicket();
          return addFound({AR_REF: a.AR_REF}, qty).then(function () { $('code-input').value = ''; });
        });
      };
      box.appendChild(b);
    });
    $('choices-box').hidden = !list.length;
  }

  // A basket is never thrown away: giving it up asks first, stores it as cancelled with its lines,
  // and the next ticket starts. Payments taken are removed first: no money stays on a cancelled ticket.
  function giveUpTicket(button, question) {
    if (state.ticket.REGLEMENTS.length) { message("Retirez d'abord les règlements du ticket."); return; }
    ask('Annuler le ticket', question).then(function (yes) {
      if (!yes) return;
      busy(button, function () {
        return flows.cancelTicket(editableTicket()).then(function (saved) {
          message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' annulé.', 'success');
          return flows.newTicket(context(), state.cash).then(openTicket);
        });
      });
    });
  }

  function setupCashdesk() {
    $('code-form').onsubmit = function (e) {
      e.preventDefault();
      var text = $('code-input').value.trim();
      if (!text) return;
      // The quantity field is read now, with the code it goes with; "3*code" is read with the code.
      var field = $('code-qty');
      var qty = null;
      try { qty = field.value.trim() ? typed(field, M.parseQuantity).qty : null; } catch (err) { showError(err); return; }
      $('code-input').value = '';
      field.value = '';
      queueScan(text, qty);
    };
    $('customer-button').onclick = function () {
      var t = state.ticket;
      if (!t || t.ENTETE.ZTICKET_STATUS !== flows.STATUS.ACTIVE) return;
      panel('Choisir le client', function (body) {
        var form = el('form', {className: 'code-form'});
        var input = el('input', {id: 'customer-search', className: 'code-input', placeholder: 'Nom ou numéro puis Entrée'});
        var go = el('button', {className: 'button primary big', type: 'submit', id: 'customer-search-button'}, 'Chercher');
        var results = el('div', {className: 'list', id: 'customer-results'});
        form.appendChild(input); form.appendChild(go);
        body.appendChild(form); body.appendChild(results);
        form.onsubmit = function (e) {
          e.preventDefault();
          busy(go, function () {
            return flows.searchCustomers('%' + input.value.trim() + '%').then(function (list) {
              results.textContent = '';
              (list || []).forEach(function (c) {
                var b = el('button', {className: 'choice', type: 'button', 'data-ct': c.CT_NUM});
                var name = el('span', {}, c.CT_INTITULE);
                name.appendChild(el('span', {className: 'detail'}, customerDetail(c)));
                b.appendChild(name);
                b.appendChild(el('span', {className: 'muted'}, c.CT_NUM));
                b.onclick = function () {
                  state.customer = c;
                  closePanel();
                  edit(null, function (tk) { return flows.setCustomer(tk, c, state.contexts); });
                };
                results.appendChild(b);
              });
            });
          });
        };
        setTimeout(function () { input.focus(); }, 0);
      });
    };
    $('act-save').onclick = function () {
      busy(this, function () {
        if (!state.ticket) throw new api.ApiFailure(0, 'Aucun ticket en cours.');
        return save().then(function (saved) { message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' enregistré.', 'success'); });
      });
    };
    // "Nouveau ticket" on a basket gives it up first, as "Annuler le ticket" does.
    $('act-new').onclick = function () {
      var t = state.ticket;
      if (t && t.ENTETE.ZTICKET_STATUS === flows.STATUS.ACTIVE && (t.LIGNES.length || t.REGLEMENTS.length)) {
        giveUpTicket(this, 'Annuler le ticket ' + t.ENTETE.DO_PIECE_INTERNAL + ' (' + t.LIGNES.length +
                     ' ligne(s)) et commencer un nouveau ticket ?');
        return;
      }
      busy(this, function () { return flows.newTicket(context(), state.cash).then(openTicket); });
    };
    $('act-cancel').onclick = function () {
      var t = state.ticket;
      if (!t || t.ENTETE.ZTICKET_STATUS !== flows.STATUS.ACTIVE) return;
      if (!t.LIGNES.length && !t.REGLEMENTS.length) { message('Le ticket est vide.'); return; }
      giveUpTicket(this, 'Annuler le ticket ' + t.ENTETE.DO_PIECE_INTERNAL + ' ?');
    };
    $('act-pause').onclick = function () {
      busy(this, function () {
        var t = editableTicket();
        if (!t.LIGNES.length) throw new api.ApiFailure(0, 'Le ticket est vide.');
        t.ENTETE.ZTICKET_STATUS = flows.STATUS.PAUSED;
        return save().then(function (saved) {
          message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' mis en attente.', 'success');
          return flows.newTicket(context(), state.cash).then(openTicket);
        });
      });
    };
    $('act-giftcard').onclick = sellGiftCard;
    // The discount on the whole ticket, spread over its lines.
    $('act-discount').onclick = function () {
      var t = state.ticket;
      if (!t || t.ENTETE.ZTICKET_STATUS !== flows.STATUS.ACTIVE) return;
      panel('Remise sur le ticket', function (body) {
        var discount = discountFields(body, 'ticket-discount', M.ticketDiscountOf(t.ENTETE));
        var apply = el('button', {className: 'button primary big', type: 'button', id: 'ticket-discount-apply'}, 'Appliquer la remise');
        apply.onclick = function () {
          edit(apply, function (tk) { flows.setTicketDiscount(tk, discount(), state.cash); closePanel(); });
        };
        body.appendChild(apply);
        setTimeout(function () { $('ticket-discount-value').focus(); }, 0);
      });
    };
    $('act-paused').onclick = function () {
      busy(this, function () {
        return flows.pausedTickets().then(function (heads) {
          panel('Tickets en attente', function (body) {
            if (!heads || !heads.length) body.appendChild(el('p', {className: 'muted'}, 'Aucun ticket en attente.'));
            (heads || []).forEach(function (h) {
              var b = el('button', {className: 'choice', type: 'button', 'data-piece': h.DO_PIECE_INTERNAL});
              b.appendChild(el('span', {}, h.DO_PIECE_INTERNAL + ' · ' + h.MD_DATE_CREATION));
              b.appendChild(el('strong', {}, money(h.DO_TOTALTTC)));
              b.onclick = function () { busy(b, function () { return resume(h.DO_PIECE_INTERNAL); }); };
              body.appendChild(b);
            });
          });
        });
      });
    };
    $('act-last').onclick = function () {
      busy(this, function () {
        var session = state.cash && state.cash.device ? state.cash.device.CAISSE_SESSION : null;
        return flows.lastClosedTicket(session).then(function (t) {
          if (!t) throw new api.ApiFailure(0, 'Aucun ticket clôturé dans la session.');
          return openTicket(t);
        });
      });
    };
    $('act-session').onclick = function () {
      busy(this, function () {
        var session = state.cash.device.CAISSE_SESSION;
        return flows.sessionTickets(session).then(function (out) {
          panel('Tickets de la session', function (body) {
            body.appendChild(el('p', {}, out.headers.length + ' ticket(s), ' + money(out.paid) + ' réglés'));
            out.headers.forEach(function (h) {
              var b = el('button', {className: 'choice', type: 'button', 'data-piece': h.DO_PIECE_INTERNAL});
              b.appendChild(el('span', {}, h.DO_PIECE_INTERNAL + ' · ' + statusText(h.ZTICKET_STATUS)));
              b.appendChild(el('strong', {}, money(h.DO_TOTALTTC)));
              b.onclick = function () {
                busy(b, function () { return flows.findTicket(h.DO_PIECE_INTERNAL).then(function (t) { closePanel(); return openTicket(t); }); });
              };
              body.appendChild(b);
            });
          });
        });
      });
    };
    $('act-duplicate').onclick = function () {
      busy(this, function () {
        var t = state.ticket;
        if (!t || t.ENTETE.ZTICKET_STATUS !== flows.STATUS.CLOSED) throw new api.ApiFailure(0, "Choisissez d'abord un ticket clôturé.");
        var h = t.ENTETE;
        return printDuplicate(t).then(function (dup) {
          return tenant.noteSequences(h.MD_CAISSE, null, dup.seq).then(function () {
            message('Duplicata ' + dup.DUP_PIECE_INTERNAL + ' enregistré (n° ' + dup.DUP_NUMIMP + ').', 'success');
            VTQ.syncUp.afterDuplicate();
          });
        });
      });
    };
    $('act-trace').onclick = function () {
      busy(this, function () {
        if (!state.ticket) throw new api.ApiFailure(0, 'Aucun ticket en cours.');
        return flows.trace(state.ticket.ENTETE.DO_PIECE_INTERNAL).then(function (rows) {
          panel('Journal du ticket', function (body) {
            if (!rows || !rows.length) body.appendChild(el('p', {className: 'muted'}, 'Aucune trace pour ce ticket.'));
            (rows || []).forEach(function (r) { body.appendChild(el('div', {className: 'list-row'}, JSON.stringify(r))); });
          });
        });
      });
    };
    $('act-fields').onclick = function () {
      busy(this, function () {
        return flows.freeFields().then(function (out) {
          panel('Champs libres des lignes', function (body) {
            if (!out.lines.length) body.appendChild(el('p', {className: 'muted'}, 'Aucun champ libre.'));
            out.lines.forEach(function (f) { body.appendChild(el('div', {className: 'list-row'}, f.CB_POS + '. ' + f.CB_NAME)); });
          });
        });
      });
    };
    $('act-x').onclick = function () {
      busy(this, function () {
        return flows.xClosing(context(), currentLocalDevice()).then(function (report) {
          showReport('Clôture X', report);
        });
      });
    };
    $('act-z').onclick = function () { runZClosing(this); };
    $('act-report').onclick = function () {
      busy(this, function () {
        return flows.sessionReport(context().caissegid).then(function (report) { showReport('Rapport de session', report); });
      });
    };
    $('act-journals').onclick = function () {
      busy(this, function () {
        return flows.deviceRecord(context().caissegid).then(function (device) {
          panel('Journaux de caisse', function (body) {
            body.appendChild(el('p', {}, 'Caisse ' + (device ? device.C_DENOMINATION || device.CAISSE : '—')));
            var journals = pageDb.get('JOURNAUX');
            if (!journals.length) body.appendChild(el('p', {className: 'muted'}, 'Aucun journal.'));
            journals.forEach(function (j) {
              body.appendChild(el('div', {className: 'list-row'}, (j.JO_NUM || '') + ' · ' + (j.JO_INTITULE || '')));
            });
          });
        });
      });
    };
    // The return: the cashier picks the lines and quantities (at most what is left after earlier
    // vouchers) and the refund's mode, the sale's own modes first.
    $('act-return').onclick = function () {
      var button = this;
      var t = state.ticket;
      if (!t || t.ENTETE.ZTICKET_STATUS !== flows.STATUS.CLOSED) { message("Choisissez d'abord un ticket de vente clôturé."); return; }
      busy(button, function () {
        return flows.returnsOf(t).then(function (earlier) {
          var rows = flows.returnableLines(t, earlier);
          if (!rows.some(function (x) { return x.left > 0; })) throw new api.ApiFailure(0, 'Ce ticket a déjà été entièrement retourné.');
          panel('Bon de retour du ticket ' + t.ENTETE.DO_PIECE_INTERNAL, function (body) {
            var fields = [];
            rows.forEach(function (x) {
              var row = el('div', {className: 'list-row'});
              row.appendChild(el('span', {}, x.line.DL_DESIGN + ' · ' + money(x.line.DL_PUTTC) + ' · reste ' + M.fromQty(x.left)));
              var f = el('input', {type: 'text', inputmode: 'decimal', size: '5', 'data-return': x.line.PK_ID, 'aria-label': 'Quantité retournée'});
              f.value = String(M.fromQty(x.left)).replace('.', ',');
              if (!x.left) f.disabled = true;
              fields.push({row: x, input: f});
              row.appendChild(f);
              body.appendChild(row);
            });
            var used = t.REGLEMENTS.map(function (p) { return String(p.N_REGLEMENT); });
            var modes = pageDb.paymentModes().slice().sort(function (m1, m2) {
              return (used.indexOf(String(m1.CBINDICE)) < 0) - (used.indexOf(String(m2.CBINDICE)) < 0);
            });
            var sel = el('select', {id: 'return-mode', 'aria-label': 'Mode de remboursement'});
            modes.forEach(function (m) { sel.appendChild(el('option', {value: String(m.CBINDICE)}, m.R_INTITULE)); });
            body.appendChild(el('label', {}, 'Rembourser par ')).appendChild(sel);
            var go = el('button', {className: 'button primary big', type: 'button', id: 'return-confirm'}, 'Créer le bon de retour');
            go.onclick = function () {
              busy(go, function () {
                var quantities = {};
                fields.forEach(function (x) {
                  if (x.input.disabled || x.input.value.trim() === '' || x.input.value.trim() === '0') return;
                  quantities[x.row.line.PK_ID] = typed(x.input, M.parseQuantity).qty;
                });
                var mode = modes.filter(function (m) { return String(m.CBINDICE) === sel.value; })[0];
                return flows.returnVoucher(context(), state.cash, t, {quantities: quantities, mode: mode}).then(function (voucher) {
                  closePanel();
                  setTicket(voucher);
                  var refund = -M.toCents(voucher.ENTETE.DO_TOTALTTC);
                  message('Bon de retour ' + voucher.ENTETE.DO_PIECE_INTERNAL + ' enregistré. Remboursement : ' +
                          M.format(refund) + ' (' + mode.R_INTITULE + ')', 'success');
                });
              });
            };
            body.appendChild(go);
          });
        });
      });
    };
    $('act-fix').onclick = function () {
      var t = state.ticket;
      if (!t || t.ENTETE.ZTICKET_STATUS !== flows.STATUS.CLOSED || !t.REGLEMENTS.length) {
        message("Choisissez d'abord un ticket clôturé réglé.");
        return;
      }
      var modes = pageDb.paymentModes();
      panel('Corriger le règlement', function (body) {
        var selects = [];
        t.REGLEMENTS.forEach(function (p) {
          var row = el('div', {className: 'list-row'});
          row.appendChild(el('span', {}, money(p.RG_MONTANT)));
          var sel = el('select', {'data-payment': p.PK_ID});
          modes.forEach(function (m) {
            var o = el('option', {value: String(m.CBINDICE)}, m.R_INTITULE);
            if (String(m.CBINDICE) === String(p.N_REGLEMENT)) o.selected = true;
            sel.appendChild(o);
          });
          selects.push({payment: p, select: sel});
          row.appendChild(sel);
          body.appendChild(row);
        });
        var go = el('button', {className: 'button primary big', type: 'button', id: 'fix-confirm'}, 'Valider la correction');
        go.onclick = function () {
          busy(go, function () {
            var changes = {};
            selects.forEach(function (x) {
              if (x.select.value === String(x.payment.N_REGLEMENT)) return;
              changes[x.payment.PK_ID] = modes.filter(function (m) { return String(m.CBINDICE) === x.select.value; })[0];
            });
            if (!Object.keys(changes).length) throw new api.ApiFailure(0, 'Aucun mode de règlement changé.');
            return flows.fixPayments(t.ENTETE.DO_PIECE_INTERNAL, changes).then(function (fixed) {
              closePanel();
              setTicket(fixed);
              message('Règlement du ticket ' + fixed.ENTETE.DO_PIECE_INTERNAL + ' corrigé.', 'success');
            });
          });
        };
        body.appendChild(go);
      });
    };
    $('act-home').onclick = openLanding;
    setupTools();
    $('settings-back').onclick = openLanding;
    $('panel-close').onclick = closePanel;
  }

  // --- closings and reports --------------------------------------------------------------------
  function currentLocalDevice() {
    if (!state.cash || !state.cash.device) throw new api.ApiFailure(0, "Ce poste n'est affecté à aucune caisse.");
    return state.cash.device;
  }

  function reportTable(title, head, rows) {
    var box = el('div', {className: 'report-block'});
    box.appendChild(el('h3', {}, title));
    var table = el('table', {className: 'report-table'});
    var tr = el('tr');
    head.forEach(function (x) { tr.appendChild(el('th', {}, x)); });
    table.appendChild(tr);
    rows.forEach(function (r) {
      var line = el('tr');
      r.forEach(function (x, i) { line.appendChild(el('td', {className: i ? 'num' : ''}, x)); });
      table.appendChild(line);
    });
    box.appendChild(table);
    return box;
  }

  // The report in the print area, which is all the print view shows.
  function fillReport(title, r) {
    var area = $('print-area');
    area.textContent = '';
    area.appendChild(el('h2', {}, title + ' — caisse ' + r.caisse));
    area.appendChild(el('p', {}, 'Session ' + r.session + ' ouverte le ' + r.opened + ' · édité le ' + r.printed));
    area.appendChild(el('p', {}, r.tickets + ' ticket(s), ' + r.returns + ' retour(s), ' + r.cancelled + ' annulé(s)'));
    area.appendChild(reportTable('Règlements', ['Mode', 'Nombre', 'Montant'],
        r.byMode.map(function (m) { return [m.label, String(m.count), money(m.amount)]; })));
    area.appendChild(reportTable('TVA', ['Taux', 'HT', 'TVA', 'TTC'],
        r.byTax.map(function (x) { return [x.code + ' ' + x.rate + ' %', money(x.ht), money(x.tax), money(x.ttc)]; })));
    if (r.cashOps.length) {
      area.appendChild(reportTable('Entrées et sorties d\'espèces', ['Opération', 'Motif', 'Montant'],
          r.cashOps.map(function (o) { return [o.label, o.reason, money(o.amount)]; })));
    }
    var totals = [['Total HT', money(r.totalHT)], ['TVA', money(r.totalTax)], ['Total TTC', money(r.totalTTC)],
      ['Fond de caisse', money(r.openingFloat)], ['Espèces encaissées', money(r.cash)],
      ['Entrées d\'espèces', money(r.paidIn)], ['Sorties d\'espèces', money(r.paidOut)], ['Espèces attendues', money(r.expectedCash)]];
    if (r.counted !== undefined) totals.push(['Espèces comptées', money(r.counted)], ['Écart', money(r.gap)]);
    area.appendChild(reportTable('Totaux', ['', 'Montant'], totals));
    if (r.countItems && r.countItems.length) {
      area.appendChild(reportTable('Comptage', ['Valeur', 'Nombre', 'Montant'],
          r.countItems.map(function (i) { return [money(i.VALEUR), String(i.QTE), money(i.MONTANT)]; })));
    }
    return area;
  }

  // The web engine's print view; the print style sheet shows only the print area.
  function printReport() { window.print(); }

  function showReport(title, report) {
    fillReport(title, report);
    panel(title, function (body) {
      var copy = $('print-area').cloneNode(true);
      copy.removeAttribute('id');
      copy.hidden = false;
      body.appendChild(copy);
      var b = el('button', {className: 'button primary big', type: 'button', id: 'report-print'}, 'Imprimer');
      b.onclick = printReport;
      body.appendChild(b);
    });
  }

  // A Z closing that failed is run again from the device record as the back end holds it.
  var zFailed = false;
  function runZClosing(button) {
    ask('Clôture Z', 'Clôturer la session de caisse ? Les tickets en cours ou en attente seront annulés.').then(function (yes) {
      return yes ? countDialog() : null;
    }).then(function (count) {
      if (!count) return;
      busy(button, function () {
        var ctx = context();
        var start = zFailed ? flows.deviceRecord(ctx.caissegid) : Promise.resolve(currentLocalDevice());
        return start.then(function (device) {
          if (!device || !device.CAISSE_SESSION) throw new api.ApiFailure(0, "Aucune session de caisse n'est ouverte.");
          return flows.zClosing(ctx, device, function (report) {
            fillReport('Clôture Z', report);
            printReport();
          }, count);
        }).then(function () {
          zFailed = false;
          leaveNotice('Clôture Z terminée : la session est close.');
          location.reload();
        }, function (err) {
          zFailed = true;
          throw err;
        });
      });
    });
  }

  // --- receipts, the drawer and the signatures -----------------------------------------------------
  var drawer = VTQ.drawer, receipt = VTQ.receipt;

  function receiptWidth() {
    return receipt.width(host.storage.get('receiptWidth'), receipt.defaultModel(pageDb.get('MODELES_IMPRESSION')));
  }

  // A ticket's receipt (or a duplicate's) into the print area, then the web engine's print view.
  function printReceipt(ticket, dup) {
    var area = $('print-area');
    var rows = receipt.rows(ticket, {dossier: pageDb.dossier(), model: receipt.defaultModel(pageDb.get('MODELES_IMPRESSION')),
                                     duplicate: dup});
    area.textContent = '';
    area.appendChild(receipt.render(rows, document, receiptWidth()));
    printReport();
  }

  // A duplicate of a closed ticket: the chain look-up, the signed duplicate, its receipt.
  function printDuplicate(t) {
    var h = t.ENTETE;
    return flows.duplicateChain(h.MD_CAISSE_SESSION).then(function (previous) {
      return flows.duplicate(context(), h, {code: 1, label: 'Demande du client'}, previous);
    }).then(function (dup) {
      printReceipt(t, dup);
      return dup;
    });
  }

  // The last receipt again: the first print of a ticket left unprinted, else a duplicate.
  function reprintLast(button) {
    busy(button, function () {
      var t = state.ticket;
      var pick = t && t.ENTETE.ZTICKET_STATUS === flows.STATUS.CLOSED ? Promise.resolve(t)
          : flows.lastClosedTicket(currentLocalDevice().CAISSE_SESSION);
      return pick.then(function (last) {
        if (!last) throw new api.ApiFailure(0, 'Aucun ticket clôturé dans la session.');
        if (last.ENTETE.DO_PRINT_NB > 0) {
          return printDuplicate(last).then(function (dup) {
            return tenant.noteSequences(last.ENTETE.MD_CAISSE, null, dup.seq).then(function () {
              message('Duplicata ' + dup.DUP_PIECE_INTERNAL + ' imprimé (n° ' + dup.DUP_NUMIMP + ').', 'success');
              VTQ.syncUp.afterDuplicate();
            });
          });
        }
        return flows.markPrinted(last.ENTETE).then(function (header) {
          printReceipt({ENTETE: header, LIGNES: last.LIGNES, REGLEMENTS: last.REGLEMENTS}, null);
          if (t === last) t.ENTETE = header;
          message('Ticket ' + header.DO_PIECE_INTERNAL + ' imprimé.', 'success');
        });
      });
    });
  }

  // Cash paid in or out, with its reason and amount; the session's operations are listed.
  function cashOpsDialog() {
    var ctx = context();
    var session = currentLocalDevice().CAISSE_SESSION;
    panel("Entrées et sorties d'espèces", function (body) {
      var form = el('form', {className: 'form', id: 'cashop-form'});
      var dir = el('select', {id: 'cashop-direction'});
      Object.keys(drawer.DIRECTIONS).forEach(function (k) { dir.appendChild(el('option', {value: k}, drawer.DIRECTIONS[k].label)); });
      var reason = el('input', {id: 'cashop-reason', placeholder: 'Motif', required: 'required'});
      var amount = el('input', {id: 'cashop-amount', inputmode: 'decimal', placeholder: 'Montant (€)', required: 'required'});
      var go = el('button', {className: 'button primary big', type: 'submit', id: 'cashop-confirm'}, 'Enregistrer');
      [dir, reason, amount, go].forEach(function (x) { form.appendChild(x); });
      var list = el('div', {className: 'list', id: 'cashop-list'});
      function fill() {
        list.textContent = '';
        tenant.cashOps(session).forEach(function (op) {
          list.appendChild(el('div', {className: 'list-row'}, op.MD_DATE_CREATION + ' · ' +
              (op.EC_SENS === drawer.DIRECTIONS.OUT.sens ? 'Sortie' : 'Entrée') + ' · ' + op.EC_INTITULE + ' · ' + money(op.EC_MONTANT)));
        });
      }
      form.onsubmit = function (e) {
        e.preventDefault();
        busy(go, function () {
          var c = typed(amount, M.parseAmount).cents;
          return flows.cashOperation(ctx, drawer.DIRECTIONS[dir.value], reason.value, c).then(function (op) {
            reason.value = '';
            amount.value = '';
            fill();
            message(drawer.DIRECTIONS[dir.value].label + ' de ' + money(op.EC_MONTANT) + ' enregistrée.', 'success');
          });
        });
      };
      body.appendChild(form);
      body.appendChild(list);
      fill();
    });
  }

  // The Z closing's count of the drawer by notes and coins, or its total alone; answers the count
  // (VTQ.drawer.count), or null when the cashier gives up.
  function countDialog() {
    return new Promise(function (resolve) {
      panel('Comptage de la caisse', function (body) {
        var grid = el('div', {className: 'count-grid'});
        var inputs = drawer.DENOMINATIONS.map(function (d) {
          var label = el('label', {}, M.format(d.cents));
          var input = el('input', {type: 'number', min: '0', step: '1', 'data-cents': String(d.cents)});
          label.appendChild(input);
          grid.appendChild(label);
          return {cents: d.cents, input: input};
        });
        var total = el('input', {id: 'count-total', inputmode: 'decimal', placeholder: 'ou le total compté (€)'});
        var shown = el('p', {id: 'count-sum'}, 'Total compté : ' + M.format(0));
        function read() {
          var by = {};
          inputs.forEach(function (x) { if (x.input.value !== '') by[x.cents] = Number(x.input.value); });
          if (total.value.trim() !== '') {
            var r = M.parseAmount(total.value);
            if (!r.ok) throw new api.ApiFailure(0, r.error);
            var c = r.cents;
            return drawer.count(by, c);
          }
          return drawer.count(by);
        }
        body.oninput = function () {
          try { shown.textContent = 'Total compté : ' + M.format(read().total); } catch (e) { shown.textContent = e.message; }
        };
        var go = el('button', {className: 'button primary big', type: 'button', id: 'count-confirm'}, 'Valider le comptage et clôturer');
        go.onclick = function () {
          var count;
          try { count = read(); } catch (e) { showError(e); return; }
          $('panel-close').onclick = closePanel;
          closePanel();
          resolve(count);
        };
        $('panel-close').onclick = function () { $('panel-close').onclick = closePanel; closePanel(); resolve(null); };
        [grid, total, shown, go].forEach(function (x) { body.appendChild(x); });
      });
    });
  }

  // The session's signature chains checked from the stored records; the first broken record named.
  function verifyDialog(button) {
    busy(button, function () {
      return flows.verifyChain(context().caissegid).then(function (r) {
        panel('Vérification des signatures', function (body) {
          var b = r.broken;
          body.appendChild(el('p', {id: 'verify-result', className: r.ok ? 'success' : 'error'}, r.ok
              ? 'Chaîne des signatures intacte : ' + r.tickets.count + ' ticket(s), ' + r.duplicates.count + ' duplicata(s).'
              : 'Chaîne rompue à ' + (b === r.tickets ? 'ticket ' : 'duplicata ') + b.piece + ' : ' + b.reason + '.'));
          body.appendChild(el('p', {className: 'muted small'}, 'Session ' + r.session));
          body.appendChild(el('p', {className: 'muted small', id: 'verify-public-key'}, 'Clé publique : ' + r.publicKey));
        });
      });
    });
  }

  function setupTools() {
    $('act-reprint').onclick = function () { reprintLast(this); };
    $('act-cashops').onclick = function () {
      busy(this, function () { currentLocalDevice(); cashOpsDialog(); });
    };
    $('act-verify').onclick = function () { verifyDialog(this); };
  }

  function resume(piece) {
    return flows.findTicket(piece).then(function (t) {
      t.ENTETE.ZTICKET_STATUS = flows.STATUS.ACTIVE;
      closePanel();
      return openTicket(t);
    }).then(function () { return save(); }).then(function () { render(); });
  }

  // --- zoom and shell buttons ----------------------------------------------------------------------
  function applyZoom(z) {
    z = host.clampZoom(z);
    document.body.style.zoom = String(z);
    $('zoom-value').textContent = Math.round(z * 100) + ' %';
    host.storage.set('zoom', String(z));
    return z;
  }

  var zoom = 1;
  function setupShellControls() {
    if (!shell) return;
    $('shell-controls').hidden = false;
    zoom = applyZoom(parseFloat(host.storage.get('zoom')) || 1);
    $('zoom-in').onclick = function () { zoom = applyZoom(zoom + 0.1); };
    $('zoom-out').onclick = function () { zoom = applyZoom(zoom - 0.1); };
    $('minimize-button').onclick = function () {
      shell.window.getCurrentWindow().minimize().catch(function () {});
    };
    $('quit-button').onclick = function () {
      ask('Verdal Tessan', "Voulez-vous vraiment quitter l'application ?").then(function (yes) {
        if (yes) shell.process.exit(0);
      });
    };
  }

  // --- update page: idle, downloading, downloaded, failed -----------------------------------------
  var updateState = 'idle';
  function setUpdateState(s, percent) {
    updateState = s;
    $('update-idle').hidden = s !== 'idle';
    $('update-downloading').hidden = s !== 'downloading';
    $('update-downloaded').hidden = s !== 'downloaded';
    $('update-failed').hidden = s !== 'failed';
    if (percent !== undefined) {
      $('progress-value').textContent = String(percent);
      $('progress-bar').style.width = Math.min(100, percent) + '%';
    }
  }

  function packageSavePath() {
    // The shell writes packages only into the updates folder of its data folder.
    return shell.path.appLocalDataDir().then(function (dir) {
      return shell.path.join(dir, 'updates', settings.updatePackage);
    });
  }

  function openUpdatePage() {
    showPage('update');
    $('update-current').textContent = infos.APP_VERSION_ID;
    $('update-offered').textContent = offeredVersion || '—';
    setUpdateState('idle', 0);
    if (!shell) return;
    shell.event.listen('download-progress', function (e) {
      if (updateState !== 'downloaded') setUpdateState('downloading', host.round2(e.payload));
    });
    shell.event.listen('download-complete', function () { setUpdateState('downloaded'); });
    $('install-button').onclick = function () {
      setUpdateState('downloading', 0);
      packageSavePath().then(function (savePath) {
        // Sent without waiting for its end: the shell answers only when the package has run, or
        // with the reason it refused or could not fetch or verify it.
        shell.core.invoke('download_latest_update', {url: settings.resourceServer + '/' + settings.updatePackage,
                                                     savePath: savePath}).catch(updateFailed);
      }).catch(updateFailed);
    };
    $('update-retry').onclick = function () { setUpdateState('idle', 0); };
    $('update-back').onclick = leaveUpdatePage;
    $('cancel-button').onclick = function () {
      ask('Annuler la mise à jour', 'Êtes-vous sûr de vouloir annuler la mise à jour en cours ?').then(function (yes) {
        if (!yes) return;
        shell.core.invoke('cancel_download').catch(function () {});
        setUpdateState('idle', 0);
      });
    };
  }

  // A refused or failed package: its reason and the way back. A confirmed cancel has already
  // brought the page back to idle, so its answer changes nothing.
  function updateFailed(err) {
    if (updateState === 'idle') return;
    $('update-reason').textContent = (err && err.message) || String(err || api.DEFAULT_ERROR);
    setUpdateState('failed');
  }

  function leaveUpdatePage() {
    history.replaceState({page: 'cashdesk'}, '', PATHS.cashdesk);
    firstScreen();
  }

  function checkForUpdate() {
    var url = settings.resourceServer + settings.updateManifest;
    return fetch(url, {method: 'GET', headers: host.requestHeaders('GET', 'publisher')}).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    }).then(function (manifest) {
      if (!manifest || typeof manifest.version !== 'string') return false;
      if (host.compareVersions(manifest.version, infos.APP_VERSION_ID) <= 0) return false;
      offeredVersion = manifest.version;
      return ask('Mise à jour disponible', "Une nouvelle version de l'application est disponible. Voulez-vous l'installer ?");
    }).catch(function (err) {
      console.error('Erreur lors de la vérification des mises à jour :', err);
      return false;
    });
  }

  function showInfos() {
    $('version-id').textContent = infos.APP_VERSION_ID;
    $('version-display').textContent = infos.APP_VERSION_DISPLAY || '';
    // Production needs no banner: it names only the other environments.
    var env = String(infos.APP_ENVIRONMENT || '');
    if (env && !/^prod(uction)?$/i.test(env)) {
      $('env-banner').textContent = env;
      $('env-banner').hidden = false;
      document.body.classList.toggle('preprod', host.isPreprod(infos.APP_ENVIRONMENT));
    }
  }

  // The first screen: the page of the path when a session is kept, the sign-in page otherwise.
  function firstScreen() {
    if (!host.session()) return openSignin();
    var path = location.pathname;
    if (path === PATHS.syncdown) return openSyncdown();
    if (path === PATHS.settings) return openSettings();
    if (path === PATHS.session) return openSessionPage();
    if (path === PATHS.cashdesk) { openLanding(); return busy($('tile-cashdesk'), openCashdeskScreen); }
    return openLanding();
  }

  // The back end starts beside the window and binds its port before it upgrades the database: a
  // request made during the upgrade waits for its answer, however long that takes. Only a
  // connection refused before the bind (or by a back end that could not start) is asked again,
  // for a few seconds; an answer, even an error, decides at once.
  var BACKEND_START_WAIT_MS = 8000;
  function versionWhenUp(deadline) {
    return api.get('/api/app/get-version').catch(function (err) {
      if (err.status !== 0 || err.noLocalApi || !shell || Date.now() >= deadline) throw err;
      return new Promise(function (r) { setTimeout(r, 250); }).then(function () { return versionWhenUp(deadline); });
    });
  }

  function boot() {
    $('reload-button').onclick = function () { location.reload(); };
    $('message-close').onclick = clearMessage;
    api.setUnauthorizedHandler(function () { signOut('Session expirée'); });
    setupSignin(); setupLanding(); setupSyncdown(); setupSession(); setupCashdesk();
    setupActionGroups(); setupCashdeskKeys();
    window.addEventListener('popstate', function () { firstScreen(); });
    versionWhenUp(Date.now() + BACKEND_START_WAIT_MS).then(function (answer) {
      Object.assign(infos, answer);
      showInfos();
      setupShellControls();
      return (shell ? checkForUpdate() : Promise.resolve(false)).then(function (install) {
        if (install || location.pathname === PATHS.update) openUpdatePage();
        else firstScreen();
        VTQ.syncUp.start();
        document.title = 'Verdal Tessan - prêt';
      });
    }, function () {
      $('spinner').hidden = true;
      $('loading-card').hidden = true;
      $('boot-error').hidden = false;
      document.title = 'Verdal Tessan - erreur';
    });
  }

  // The ticket on the screen, for the page's own diagnostics.
  VTQ.currentTicket = function () { return state.ticket; };

  boot();
})();
