// The Z closing at the cash desk: asked, the drawer counted by the float's denominations, run, its
// report printed once; a Z stopped is told and finished (at the next run, or at the opening).
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskZClosing = factory(root, VTQ.api, VTQ.tenant, VTQ.money, VTQ.drawer, VTQ.sessionFlows, VTQ.closingFlows, VTQ.dom,
                             VTQ.deskState, VTQ.deskSaves, VTQ.deskReports, VTQ.deskAfterSale, VTQ.deskScan);
})(this, function (window, api, tenant, M, drawer, sessions, closings, dom, desk, saves, reports, after, scan) {
  'use strict';
  var $ = dom.$, el = dom.el, state = desk.state;
  var finishVoucher = after.finishVoucher, finishFix = after.finishFix;

  // The Z closing's count of the drawer by the float's denominations, or its total alone; answers the count
  // (drawer.count), or null when the cashier gives up.
  function countDialog() {
    return new Promise(function (resolve) {
      dom.panel('Comptage de la caisse', function (body, actions) {
        var grid = el('div', {className: 'count-grid'});
        var denominations = desk.denominations();
        var inputs = denominations.map(function (d) {
          var label = el('label', {}, d.label);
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
            return drawer.count(by, r.cents, denominations);
          }
          return drawer.count(by, null, denominations);
        }
        body.oninput = function () {
          try { shown.textContent = 'Total compté : ' + M.format(read().total); } catch (e) { shown.textContent = e.message; }
        };
        var go = el('button', {className: 'button primary big', type: 'button', id: 'count-confirm'}, 'Valider le comptage et clôturer');
        go.onclick = function () {
          var count;
          try { count = read(); } catch (e) { dom.showError(e); return; }
          $('panel-close').onclick = dom.closePanel;
          dom.closePanel();
          resolve(count);
        };
        $('panel-close').onclick = function () { $('panel-close').onclick = dom.closePanel; dom.closePanel(); resolve(null); };
        [grid, total, shown].forEach(function (x) { body.appendChild(x); });
        actions.appendChild(go);
      });
    });
  }

  // The Z report until it reached the printer, or the cashier goes on without it: the session's
  // tables are emptied after it, so it is asked again here rather than later. Answers whether
  // it printed.
  function printZ(report) {
    return reports.printReport(function () { reports.fillReport('Clôture Z', report); }).then(function (result) {
      if (result.printed) return true;
      return dom.ask('Rapport Z non imprimé', reports.notPrintedText('Rapport Z', result, 'Relancer son impression ?'))
          .then(function (again) { return again ? printZ(report) : false; });
    });
  }

  // A Z closing that failed is run again from the device record as the back end holds it.
  var zFailed = false;
  // The Z closing marks itself until its last step, and notes there that its report is printed:
  // one run again (after a failure, or at the opening after a reload) prints no second report.
  var Z_MARK = 'z-closing';
  function zClosing(ctx, device, count) {
    return closings.zClosing(ctx, device, function (report) {
      var mark = desk.markFlow(Z_MARK) || {session: device.CAISSE_SESSION};
      if (mark.printed) return null;
      return printZ(report).then(function (printed) {
        if (printed) desk.markFlow(Z_MARK, Object.assign(mark, {printed: true}));
      });
    }, count).then(function () {
      zFailed = false;
      desk.markFlow(Z_MARK, null);
      // The page reloads on a closed session: a code that waited for the ticket is said, not lost unseen.
      var codes = scan.dropScans();
      desk.leaveNotice('Clôture Z terminée : la session est close.' + (!codes.length ? '' : codes.length === 1
          ? ' Le code ' + codes[0] + ' reçu pendant la clôture n\'a pas été ajouté : scannez-le de nouveau dans la prochaine session.'
          : ' Les codes ' + codes.join(', ') + ' reçus pendant la clôture n\'ont pas été ajoutés : scannez-les de nouveau dans la prochaine session.'));
      // The cash desk's route, where the notice is shown: a closing finished at the opening runs
      // before the route is the cash desk's.
      window.location.replace(dom.PATHS.cashdesk);
    });
  }

  // At the opening of the cash desk: a Z closing stopped once the tenant had closed the session
  // (a reload, a lost answer; the device record here still open, or closed without the clean-up
  // that follows) is finished, so that the cash desk never reopens on a closed session; a mark of
  // a closing the tenant never took is dropped. Answers whether it runs.
  function finishZ(device) {
    var mark = desk.markFlow(Z_MARK);
    if (!mark) return Promise.resolve(false);
    return (device && mark.session === device.CAISSE_SESSION ? tenant.closingOf(mark.session) : Promise.resolve(null))
        .then(function (kept) {
          if (!kept) {
            desk.markFlow(Z_MARK, null);
            return false;
          }
          return zClosing(desk.context(), device, null).then(function () { return true; }, function (err) {
            state.zToFinish = mark.session;
            throw zStopped(err, true, []);
          });
        });
  }

  // What the cashier reads of a Z that stopped: whether the session is still open, what the Z
  // already did (the open tickets it cancelled and signed), and how to finish it.
  function zStopped(err, handedOver, cancelled) {
    // A refusal that already says all of it (what is left, what to do) is told as it is.
    if (err && err.whole) return err;
    var text = api.errorText(err);
    var cause = text.split('. ')[0].replace(/\.$/, '');
    var told;
    if (handedOver) {
      told = "La clôture Z n'est pas terminée (" + cause + ') : la session est déjà close, il reste à terminer sa clôture ' +
          'sur ce poste. Relancez « Clôture Z » (sans recompter la caisse) ; si elle échoue encore, redémarrez le poste : la ' +
          "clôture se termine à l'ouverture de la caisse. Aucune vente n'est possible d'ici là.";
    } else {
      var pieces = (cancelled || []).map(function (t) { return t.ENTETE.DO_PIECE_INTERNAL; });
      told = "La clôture Z n'a pas abouti (" + cause + ') : la session reste ouverte.' +
          (pieces.length ? ' ' + (pieces.length === 1 ? 'Le ticket ' + pieces[0] + ' sans règlement a été annulé.'
                                                      : 'Les tickets ' + pieces.join(', ') + ' sans règlement ont été annulés.') : '') +
          (err && err.storageRefused ? " Libérez de la place sur le disque du poste ou redémarrez l'application, puis relancez « Clôture Z »."
                                     : ' Relancez « Clôture Z ».');
    }
    // Gone once the next ticket is on the screen, unless the Z is still to be finished.
    return Object.assign(new api.ApiFailure(err && err.status || 0, told), {stale: !handedOver, cause: err});
  }

  // The Z closing: asked, the drawer counted, then run. Once the tenant holds the session's
  // closing (a Z stopped after handing it over) it is only finished: nothing is cancelled or
  // counted again, and no ticket of the screen stops it.
  // Codes scanned from its question to its end wait: rung up once it is given up or stopped with
  // the session still open, said in the notice once it closed the session.
  function runZClosing(button) {
    var device = state.cash && state.cash.device;
    var session = state.zToFinish || (device && device.CAISSE_SESSION);
    var release = scan.holdScans();
    (session ? tenant.closingOf(session) : Promise.resolve(null)).then(function (kept) {
      if (kept) {
        return dom.ask('Clôture Z à terminer', "La session est déjà close : il reste à terminer sa clôture sur ce poste (rien n'est " +
                       'annulé ni recompté). Terminer la clôture Z ?').then(function (yes) { if (yes) return runZ(button, null); });
      }
      // The ticket on the screen is seen at once; the others when the closing reads them.
      var unfinished = closings.unfinishedRefusal([state.ticket]);
      if (unfinished) { dom.message(unfinished); return null; }
      return dom.ask('Clôture Z', 'Clôturer la session de caisse ? Les tickets en cours ou en attente sans règlement seront annulés.').then(function (yes) {
        return yes ? countDialog() : null;
      }).then(function (count) {
        if (count) return runZ(button, count);
      });
    }).catch(dom.showError).then(release);
  }

  function runZ(button, count) {
    return dom.busy(button, function () {
      var ctx = desk.context();
      var start = zFailed || !count ? sessions.deviceRecord(ctx.caissegid) : Promise.resolve(desk.currentLocalDevice());
      var device = null;
      return start.then(function (d) {
        device = d;
        if (!device || !device.CAISSE_SESSION) throw new api.ApiFailure(0, "Aucune session de caisse n'est ouverte.");
        // What a flow cut short left (a voucher, a fix, a duplicate) is made whole before the
        // session's records are closed: the closing never takes one half stored.
        return finishVoucher().then(finishFix).then(reports.finishDuplicate).then(function () {
          var mark = desk.markFlow(Z_MARK);
          if (!mark || mark.session !== device.CAISSE_SESSION) desk.markFlow(Z_MARK, {session: device.CAISSE_SESSION, printed: false});
          return zClosing(ctx, device, count);
        });
      }).then(null, function (err) {
        // Refused before any step: the device record is as it was, the cashier told why.
        if (err && err.nothingDone) throw err;
        zFailed = true;
        var cancelled = (err && err.cancelled) || [];
        var mine = cancelled.filter(function (t) {
          return state.ticket && t.ENTETE.DO_PIECE_INTERNAL === state.ticket.ENTETE.DO_PIECE_INTERNAL;
        })[0];
        var session = device && device.CAISSE_SESSION;
        return (session ? tenant.closingOf(session) : Promise.resolve(null)).then(null, function () { return null; }).then(function (kept) {
          // Once the tenant holds the closing no ticket starts or changes in the session.
          if (kept) state.zToFinish = session;
          return (mine ? saves.endedOnScreen(mine, !kept) : Promise.resolve()).then(null, function () {}).then(function () {
            throw zStopped(err, !!kept, cancelled);
          });
        });
      });
    });
  }

  return {finishZ: finishZ, runZClosing: runZClosing};
});
