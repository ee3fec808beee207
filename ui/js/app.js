// The screens: boot (version, update check), device sign-in, the cash desk's landing page, the
// sync-down, the device settings, the session opening, the cash desk itself and the update page.
(function () {
  'use strict';
  var VTQ = window.VTQ;
  var host = VTQ.host, api = VTQ.api, tenant = VTQ.tenant, flows = VTQ.flows, pageDb = VTQ.pageDb;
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

  function money(v) {
    return (Number(v) || 0).toLocaleString('fr-FR', {minimumFractionDigits: 2, maximumFractionDigits: 2}) + ' €';
  }

  // --- feedback --------------------------------------------------------------------------------
  function message(text, kind) {
    $('message-text').textContent = text;
    $('message-bar').className = 'message-bar ' + (kind || 'error');
    $('message-bar').hidden = false;
  }
  function clearMessage() { $('message-bar').hidden = true; }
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
    });
  }

  function ask(title, text) {
    return new Promise(function (resolve) {
      $('modal-title').textContent = title;
      $('modal-text').textContent = text;
      $('modal').hidden = false;
      function done(answer) {
        $('modal').hidden = true;
        $('modal-yes').onclick = $('modal-no').onclick = null;
        resolve(answer);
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
  }
  function closePanel() { $('panel').hidden = true; }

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
    $('landing-desk').textContent = d ? 'Caisse ' + (d.C_DENOMINATION || d.CAISSE) +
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
    if (!tenant.devices().length) list.appendChild(el('p', {className: 'muted'}, 'Aucune caisse : lancez la synchronisation.'));
  }

  // --- session opening -------------------------------------------------------------------------
  function openSessionPage() {
    var d = currentDevice();
    if (!d) { openSettings(); message("Affectez d'abord ce poste à une caisse."); return; }
    showPage('session');
    $('session-desk').textContent = 'Caisse ' + (d.C_DENOMINATION || d.CAISSE);
    $('session-float').focus();
  }

  function setupSession() {
    $('session-form').onsubmit = function (e) {
      e.preventDefault();
      busy($('session-open'), function () {
        var ctx = context();
        var openingFloat = flows.r2(parseFloat($('session-float').value) || 0);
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
        message("Aucune session de caisse n'est ouverte.");
        return null;
      }
      showPage('cashdesk');
      renderPaymentModes();
      return flows.newTicket(ctx, cash).then(setTicket);
    });
  }

  function setTicket(ticket) {
    state.ticket = ticket ? {ENTETE: ticket.ENTETE, LIGNES: ticket.LIGNES || [], REGLEMENTS: ticket.REGLEMENTS || []} : null;
    state.contexts = {};
    $('choices').hidden = true;
    render();
    $('code-input').focus();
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
    var editable = h.ZTICKET_STATUS === flows.STATUS.ACTIVE;
    t.LIGNES.forEach(function (l) {
      var tr = el('tr', {className: l.AR_REFCOMPOSE ? 'component' : ''});
      var name = el('td');
      name.appendChild(el('div', {className: 'design'}, l.DL_DESIGN));
      name.appendChild(el('div', {className: 'muted small'}, l.AR_REF + (l.stockLeft !== undefined && l.stockLeft !== null ? ' · stock ' + l.stockLeft : '')));
      tr.appendChild(name);
      var q = el('td', {className: 'qty'});
      if (!l.AR_REFCOMPOSE && editable) {
        var minus = el('button', {className: 'button icon', type: 'button', title: 'Moins'}, '−');
        var plus = el('button', {className: 'button icon', type: 'button', title: 'Plus'}, '+');
        minus.onclick = function () { if (l.DL_QTE > 1) { flows.setQuantity(t, l, l.DL_QTE - 1, state.contexts); render(); } };
        plus.onclick = function () { flows.setQuantity(t, l, l.DL_QTE + 1, state.contexts); render(); };
        q.appendChild(minus); q.appendChild(el('span', {className: 'qty-value'}, l.DL_QTE)); q.appendChild(plus);
      } else {
        q.appendChild(el('span', {className: 'qty-value'}, l.DL_QTE));
      }
      tr.appendChild(q);
      tr.appendChild(el('td', {className: 'num'}, money(l.DL_PUTTC)));
      tr.appendChild(el('td', {className: 'num'}, l.DL_REMISE_MT ? money(l.DL_REMISE_MT) : ''));
      tr.appendChild(el('td', {className: 'num'}, money(l.DL_MONTANTTTC)));
      var act = el('td');
      if (!l.AR_REFCOMPOSE && editable) {
        var rm = el('button', {className: 'button icon danger', type: 'button', title: 'Supprimer la ligne'}, '×');
        rm.onclick = function () { flows.removeLine(t, l); render(); };
        act.appendChild(rm);
      }
      tr.appendChild(act);
      body.appendChild(tr);
    });
    $('total-qty').textContent = String(h.DO_TOT_QTE);
    $('total-lines').textContent = String(h.DO_NB_LIGNES);
    $('total-ht').textContent = money(h.DO_TOTALHT);
    $('total-tax').textContent = money(h.DO_TAXES);
    $('total-ttc').textContent = money(h.DO_TOTALTTC);
    $('total-paid').textContent = money(h.DO_MONTANTREGLE);
    $('total-due').textContent = money(h.DO_SOLDETTC);
    if (document.activeElement !== $('pay-amount')) $('pay-amount').value = h.DO_SOLDETTC > 0 ? h.DO_SOLDETTC.toFixed(2) : '';
    ['code-add', 'customer-button', 'act-pause'].forEach(function (id) { $(id).classList.toggle('inactive', !editable); });
  }

  function renderPaymentModes() {
    var box = $('pay-modes');
    box.textContent = '';
    pageDb.paymentModes().forEach(function (m) {
      var b = el('button', {className: 'button big pay', type: 'button', 'data-mode': String(m.CBINDICE)}, m.R_INTITULE);
      if (m.ZCD_BACKGROUND_COLOR) { b.style.background = m.ZCD_BACKGROUND_COLOR; b.style.color = m.ZCD_ICON_COLOR || '#fff'; }
      b.onclick = function () { pay(m, b); };
      box.appendChild(b);
    });
  }

  function editableTicket() {
    var t = state.ticket;
    if (!t) throw new api.ApiFailure(0, 'Aucun ticket en cours.');
    if (t.ENTETE.ZTICKET_STATUS !== flows.STATUS.ACTIVE) throw new api.ApiFailure(0, 'Ce ticket ne peut plus être modifié.');
    return t;
  }

  // Records a payment; a ticket fully paid is closed and saved, and the next ticket starts.
  function pay(mode, button) {
    busy(button, function () {
      var t = editableTicket();
      var h = flows.computeTotals(t);
      if (!t.LIGNES.length) throw new api.ApiFailure(0, 'Le ticket est vide.');
      var amount = flows.r2(parseFloat($('pay-amount').value));
      if (!(amount > 0)) throw new api.ApiFailure(0, 'Saisissez un montant.');
      var received = amount;
      if (amount > h.DO_SOLDETTC) {
        if (!mode.ZCD_IS_ESPECE) throw new api.ApiFailure(0, 'Le montant dépasse le reste dû.');
        amount = h.DO_SOLDETTC;
      }
      flows.newPayment(t, mode, amount, received);
      h = flows.computeTotals(t);
      if (h.DO_SOLDETTC > 0) return save();
      h.ZTICKET_STATUS = flows.STATUS.CLOSED;
      h.DO_DATEFIN = VTQ.util.nowText();
      // The chain a signature would follow: the previous closed ticket of the session.
      return flows.signatureChain(h.MD_CAISSE_SESSION, h.DO_PIECE_INTERNAL).then(function (chain) {
        h.DO_PIECE_INTERNAL_PREVIOUS = chain.byDate ? chain.byDate.DO_PIECE_INTERNAL : null;
        return save();
      }).then(function (saved) {
        var change = saved.ENTETE.DO_RG_ESP_RENDU_TOT;
        message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' enregistré.' + (change > 0 ? ' Rendu : ' + money(change) : ''), 'success');
        return tenant.noteSequences(saved.ENTETE.MD_CAISSE, flows.sequenceOf(saved.ENTETE.DO_PIECE), null).then(function () {
          return flows.newTicket(context(), state.cash).then(setTicket);
        });
      });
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

  function addFound(found) {
    if (found.choices) {
      showChoices(found.choices);
      if (!found.choices.length) throw new api.ApiFailure(0, 'Aucun article trouvé.');
      return null;
    }
    return flows.addArticle(state.ticket, found, state.contexts).then(function () { $('choices').hidden = true; });
  }

  function showChoices(list) {
    var box = $('choices');
    box.textContent = '';
    list.slice(0, 60).forEach(function (a) {
      var b = el('button', {className: 'choice', type: 'button', 'data-ref': a.AR_REF});
      b.appendChild(el('span', {}, a.AR_DESIGN || a.AR_REF));
      b.appendChild(el('strong', {}, money(a.AR_PRIXVEN)));
      b.onclick = function () { busy(b, function () { editableTicket(); return addFound({AR_REF: a.AR_REF}); }); };
      box.appendChild(b);
    });
    box.hidden = !list.length;
  }

  function setupCashdesk() {
    $('code-form').onsubmit = function (e) {
      e.preventDefault();
      var code = $('code-input').value.trim();
      if (!code) return;
      busy($('code-add'), function () {
        editableTicket();
        return flows.lookUpCode(code).then(addFound).then(function () { $('code-input').value = ''; });
      }).then(function () { $('code-input').focus(); });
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
                b.appendChild(el('span', {}, c.CT_INTITULE));
                b.appendChild(el('span', {className: 'muted'}, c.CT_NUM));
                b.onclick = function () {
                  t.ENTETE.DO_TIERS = c.CT_NUM;
                  t.ENTETE.CT_INTITULE = c.CT_INTITULE;
                  t.ENTETE.CT_TAUX01 = c.CT_TAUX01 || 0;
                  closePanel();
                  render();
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
    $('act-new').onclick = function () {
      busy(this, function () { return flows.newTicket(context(), state.cash).then(setTicket); });
    };
    $('act-pause').onclick = function () {
      busy(this, function () {
        var t = editableTicket();
        if (!t.LIGNES.length) throw new api.ApiFailure(0, 'Le ticket est vide.');
        t.ENTETE.ZTICKET_STATUS = flows.STATUS.PAUSED;
        return save().then(function (saved) {
          message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' mis en attente.', 'success');
          return flows.newTicket(context(), state.cash).then(setTicket);
        });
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
        return flows.lastTicket(session).then(function (t) {
          if (!t) throw new api.ApiFailure(0, 'Aucun ticket en cours dans la session.');
          setTicket(t);
        });
      });
    };
    $('act-session').onclick = function () {
      busy(this, function () {
        var session = state.cash.device.CAISSE_SESSION;
        return flows.sessionTickets(session).then(function (out) {
          panel('Tickets de la session', function (body) {
            var total = 0;
            out.payments.forEach(function (p) { total += p.RG_MONTANT; });
            body.appendChild(el('p', {}, out.headers.length + ' ticket(s), ' + money(total) + ' réglés'));
            out.headers.forEach(function (h) {
              var b = el('button', {className: 'choice', type: 'button', 'data-piece': h.DO_PIECE_INTERNAL});
              b.appendChild(el('span', {}, h.DO_PIECE_INTERNAL + ' · ' + statusText(h.ZTICKET_STATUS)));
              b.appendChild(el('strong', {}, money(h.DO_TOTALTTC)));
              b.onclick = function () {
                busy(b, function () { return flows.findTicket(h.DO_PIECE_INTERNAL).then(function (t) { closePanel(); setTicket(t); }); });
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
        return flows.duplicateChain(h.MD_CAISSE_SESSION).then(function () {
          return flows.duplicate(context(), h, {code: 1, label: 'Demande du client'});
        }).then(function (dup) {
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
    $('act-return').onclick = function () {
      var button = this;
      var t = state.ticket;
      if (!t || t.ENTETE.ZTICKET_STATUS !== flows.STATUS.CLOSED) { message("Choisissez d'abord un ticket de vente clôturé."); return; }
      ask('Bon de retour', 'Créer le bon de retour du ticket ' + t.ENTETE.DO_PIECE_INTERNAL + ' ?').then(function (yes) {
        if (!yes) return;
        busy(button, function () {
          return flows.returnVoucher(context(), state.cash, t).then(function (voucher) {
            setTicket(voucher);
            message('Bon de retour ' + voucher.ENTETE.DO_PIECE_INTERNAL + ' enregistré.', 'success');
            return tenant.noteSequences(voucher.ENTETE.MD_CAISSE, voucher.seq, null);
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
    area.appendChild(reportTable('Totaux', ['', 'Montant'], [
      ['Total HT', money(r.totalHT)], ['TVA', money(r.totalTax)], ['Total TTC', money(r.totalTTC)],
      ['Fond de caisse', money(r.openingFloat)], ['Espèces encaissées', money(r.cash)], ['Espèces attendues', money(r.expectedCash)]]));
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
      if (!yes) return;
      busy(button, function () {
        var ctx = context();
        var start = zFailed ? flows.deviceRecord(ctx.caissegid) : Promise.resolve(currentLocalDevice());
        return start.then(function (device) {
          if (!device || !device.CAISSE_SESSION) throw new api.ApiFailure(0, "Aucune session de caisse n'est ouverte.");
          return flows.zClosing(ctx, device, function (report) {
            fillReport('Clôture Z', report);
            printReport();
          });
        }).then(function () {
          zFailed = false;
          location.reload();
        }, function (err) {
          zFailed = true;
          throw err;
        });
      });
    });
  }

  function resume(piece) {
    return flows.findTicket(piece).then(function (t) {
      t.ENTETE.ZTICKET_STATUS = flows.STATUS.ACTIVE;
      closePanel();
      setTicket(t);
      return save();
    }).then(function () { render(); });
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

  // --- update page: idle, downloading, downloaded ------------------------------------------------
  var updateState = 'idle';
  function setUpdateState(s, percent) {
    updateState = s;
    $('update-idle').hidden = s !== 'idle';
    $('update-downloading').hidden = s !== 'downloading';
    $('update-downloaded').hidden = s !== 'downloaded';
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
        // Sent without waiting: the result and any error are ignored.
        shell.core.invoke('download_latest_update', {url: settings.resourceServer + '/' + settings.updatePackage,
                                                     savePath: savePath}).catch(function () {});
      }).catch(function () {});
    };
    $('cancel-button').onclick = function () {
      ask('Annuler la mise à jour', 'Êtes-vous sûr de vouloir annuler la mise à jour en cours ?').then(function (yes) {
        if (!yes) return;
        shell.core.invoke('cancel_download').catch(function () {});
        setUpdateState('idle', 0);
      });
    };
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
    if (infos.APP_ENVIRONMENT) {
      $('env-banner').textContent = infos.APP_ENVIRONMENT;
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
      if (err.status !== 0 || !shell || Date.now() >= deadline) throw err;
      return new Promise(function (r) { setTimeout(r, 250); }).then(function () { return versionWhenUp(deadline); });
    });
  }

  function boot() {
    $('reload-button').onclick = function () { location.reload(); };
    $('message-close').onclick = clearMessage;
    api.setUnauthorizedHandler(function () { signOut('Session expirée'); });
    setupSignin(); setupLanding(); setupSyncdown(); setupSession(); setupCashdesk();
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
