// The cash desk's actions, one line each in a table: the button's id and what it does. Also the
// opening of the cash-desk screen: the context read, the session checked, the ticket on the screen.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskActions = factory(VTQ.api, VTQ.tenant, VTQ.ticket, VTQ.functions, VTQ.saleFlows, VTQ.sessionFlows, VTQ.signingFlows,
                            VTQ.closingFlows, VTQ.cardFlows, VTQ.dom, VTQ.deskState, VTQ.deskSaves, VTQ.deskRender, VTQ.deskReports,
                            VTQ.deskPayment, VTQ.deskScan, VTQ.deskDialogs, VTQ.deskAfterSale, VTQ.deskZClosing,
                            VTQ.deskCatalogue, VTQ.models, VTQ.pageDb);
})(this, function (api, tenant, T, F, sale, sessions, signing, closings, cards, dom, desk, saves, view, reports, payment, scan, dialogs,
                   after, zClosing, catalogue, models, pageDb) {
  'use strict';
  var $ = dom.$, state = desk.state;

  function refused(text) { throw new api.ApiFailure(0, text); }

  // The actions of a function the cash desk may have off: not offered then.
  var FUNCTION_OF = {'act-discount': 'REMISEG', 'act-giftcard': 'CARTECADEAUX', 'act-return': 'RETOURS', 'act-cashops': 'MVTS_CAISSE'};
  function showOffered() {
    var s = desk.settings();
    Object.keys(FUNCTION_OF).forEach(function (id) { $(id).hidden = !F.offered(s, FUNCTION_OF[id]); });
  }

  // Nothing of another cash desk or session stays on the screen: its context and ticket go
  // before this cash desk's are read, its own ticket is made once they are.
  function dropOthers(device) {
    if (desk.keepOnly(device)) view.show(null);
  }

  function openScreen() {
    var ctx = desk.context();
    var held = state.cash && state.cash.device;
    if (!held || held.CAISSEGID !== ctx.caissegid) { state.cash = null; dropOthers(null); }
    if (!ctx.caissegid) { dom.open('settings'); dom.message("Affectez d'abord ce poste à une caisse."); return Promise.resolve(); }
    return desk.claimDesk(ctx.caissegid).then(null, function (err) {
      dom.open('landing');
      throw err;
    }).then(function () { return sessions.openCashdesk(ctx); }).then(function (cash) {
      state.cash = cash;
      state.zToFinish = null;
      dropOthers(cash.device && cash.device.CAISSE_SESSION_ETAT === 1 ? cash.device : null);
      showOffered();
      catalogue.refresh();
      // The last synchronisations, from the shop's server and into it from the ERP.
      var pp = cash.pparams || {};
      $('sync-info').textContent = pp.DATE_SYNCHRO ? 'Dernière synchronisation : ' + pp.DATE_SYNCHRO +
          (pp.DATE_SYNCHRO_RUNNER ? ' (ERP : ' + pp.DATE_SYNCHRO_RUNNER + ')' : '') : '';
      // Beside them, once, the shop's models whose formulas are left out.
      $('models-info').textContent = models.unreadableText(pageDb.get('MODELES')) || '';
      if (!cash.device) { dom.open('settings'); refused('Cette caisse est absente des données du poste : lancez la synchronisation.'); }
      // A Z closing the tenant took before a reload is finished first: no sale on a closed session.
      return zClosing.finishZ(cash.device).then(function (closing) {
        return closing ? null : openSession(cash);
      }, function (err) {
        // Not finished: the cash desk shows no ticket, and its Z is there to be finished.
        if (state.zToFinish) {
          dom.showPage('cashdesk');
          payment.renderPaymentModes();
          view.show(null);
        }
        throw err;
      });
    });
  }

  // The cash desk of an open session on the screen (after a Z closing, the session's screen).
  function openSession(cash) {
    if (cash.device.CAISSE_SESSION_ETAT !== 1 || !cash.device.CAISSE_SESSION) {
      dom.open('session');
      // Right after a Z closing (which reloads the page) the closing's own success is shown.
      var closed = desk.takeNotice();
      dom.message(closed || "Aucune session de caisse n'est ouverte.", closed ? 'success' : 'error');
      return null;
    }
    dom.showPage('cashdesk');
    payment.renderPaymentModes();
    // A reload (or a crash of the back end) may have come before a store was answered: the
    // basket kept by the page is stored first; then what waited on a store is ended.
    // So is a return voucher whose flow stopped (finished, printed, left on the screen) and a
    // payment fix stopped half way (finished and shown).
    return saves.resumeUnsaved().then(function (ended) {
      return cards.endAll().then(function () { return ended ? payment.endedElsewhere(ended) : payment.nextTicket(); });
    }).then(after.finishVoucher).then(after.finishFix).then(function (r) {
      return reports.finishDuplicate().then(function () { return r; });
    }).then(function (r) {
      // Said once, as the cash desk opens: the functions whose settings could not be read are off.
      var unreadable = F.unreadableText(desk.settings());
      if (unreadable) dom.message(unreadable, 'error');
      return r;
    });
  }

  // A basket is never thrown away: giving it up asks first, stores it as cancelled with its lines,
  // and the next ticket starts. Payments taken are removed first: no money stays on a cancelled ticket.
  function giveUpTicket(button, question) {
    if (state.ticket.REGLEMENTS.length) { dom.message("Retirez d'abord les règlements du ticket."); return; }
    dom.ask('Annuler le ticket', question).then(function (yes) {
      if (!yes) return;
      dom.busy(button, function () {
        // Cancelled, signed, then stored in the order of the basket's saves.
        return sale.cancelTicket(desk.editableTicket(), function () { return saves.save(); }).then(function (saved) {
          dom.message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' annulé.', 'success');
          return payment.nextTicket();
        });
      });
    });
  }

  function work(fn) { return function (button) { dom.busy(button, fn); }; }
  function landing() { dom.open('landing'); }

  var ACTIONS = {
    'customer-button': dialogs.customerDialog,
    'act-save': work(function () {
      if (!state.ticket) refused('Aucun ticket en cours.');
      return saves.save().then(function (saved) { dom.message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' enregistré.', 'success'); });
    }),
    // "Nouveau ticket" on a basket gives it up first, as "Annuler le ticket" does.
    'act-new': function (button) {
      var t = state.ticket;
      if (desk.isActive(t) && (t.LIGNES.length || t.REGLEMENTS.length)) {
        giveUpTicket(button, 'Annuler le ticket ' + t.ENTETE.DO_PIECE_INTERNAL + ' (' + t.LIGNES.length +
                     ' ligne(s)) et commencer un nouveau ticket ?');
        return;
      }
      dom.busy(button, payment.nextTicket);
    },
    'act-cancel': function (button) {
      var t = state.ticket;
      if (!desk.isActive(t)) return;
      if (!t.LIGNES.length && !t.REGLEMENTS.length) { dom.message('Le ticket est vide.'); return; }
      giveUpTicket(button, 'Annuler le ticket ' + t.ENTETE.DO_PIECE_INTERNAL + ' ?');
    },
    'act-pause': work(function () {
      var t = desk.editableTicket();
      if (!t.LIGNES.length) refused('Le ticket est vide.');
      t.ENTETE.ZTICKET_STATUS = T.STATUS.PAUSED;
      return saves.save().then(function (saved) {
        dom.message('Ticket ' + saved.ENTETE.DO_PIECE_INTERNAL + ' mis en attente.', 'success');
        return payment.nextTicket();
      });
    }),
    'act-giftcard': dialogs.sellGiftCard,
    'act-discount': dialogs.ticketDiscountDialog,
    'act-paused': dialogs.pausedDialog,
    'act-last': work(function () {
      var session = state.cash && state.cash.device ? state.cash.device.CAISSE_SESSION : null;
      return signing.lastClosedTicket(session).then(function (t) {
        if (!t) refused('Aucun ticket clôturé dans la session.');
        return view.open(t);
      });
    }),
    'act-session': dialogs.sessionDialog,
    'act-duplicate': work(function () {
      var t = state.ticket;
      if (!t || t.ENTETE.ZTICKET_STATUS !== T.STATUS.CLOSED) refused("Choisissez d'abord un ticket clôturé.");
      return reports.printDuplicate(t).then(function (dup) { return reports.duplicateDone(t.ENTETE, dup, 'enregistré'); });
    }),
    'act-return': after.returnDialog,
    'act-fix': after.fixDialog,
    'act-trace': after.traceDialog,
    'act-fields': catalogue.fieldsDialog,
    'act-reprint': reports.reprintLast,
    'act-cashops': work(function () { desk.currentLocalDevice(); after.cashOpsDialog(); }),
    'act-z': zClosing.runZClosing,
    'act-home': landing,
    'act-x': work(function () {
      return closings.xClosing(desk.context(), desk.currentLocalDevice()).then(function (report) {
        reports.showReport('Clôture X', report);
      });
    }),
    'act-report': work(function () {
      return closings.sessionReport(desk.context().caissegid).then(function (report) { reports.showReport('Rapport de session', report); });
    }),
    'act-journals': after.journalsDialog,
    'act-verify': reports.verifyDialog,
    'settings-back': landing,
    'panel-close': dom.closePanel,
    'choices-close': view.closeChoices,
    'tiles-button': catalogue.toggleTiles,
    'tiles-close': catalogue.closeTiles,
    'change-close': view.dismissChange
  };

  function setup() {
    Object.keys(ACTIONS).forEach(function (id) {
      $(id).onclick = function () { ACTIONS[id](this); };
    });
    $('code-form').onsubmit = function (e) { e.preventDefault(); scan.submitCode(); };
    view.setupActionGroups();
    view.followLayout();
    dom.setHooks({render: view.render, afterAction: scan.afterAction, settled: saves.saved});
    dom.screen('cashdesk', openScreen);
  }

  return {setup: setup};
});
