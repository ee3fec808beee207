// The closings: the X (a cashier's interim report), the Z (the end of the session) and the printed
// session report; each report's totals come from the money module, its cash from the drawer's.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.closingFlows = factory(VTQ.api, VTQ.tenant, VTQ.pageDb, VTQ.money, VTQ.drawer, VTQ.flowCommon, VTQ.chainFlows,
                             VTQ.cardFlows, VTQ.chain);
})(this, function (api, tenant, pageDb, money, drawer, common, chain, cards, check) {
  'use strict';
  var enc = api.enc, STATUS = common.STATUS, now = common.now;

  // The session's totals by payment mode and tax, from whole tickets.
  function closingReport(tickets, device, scope) {
    var cashModes = {};
    pageDb.paymentModes().forEach(function (m) { if (m.ZCD_IS_ESPECE) cashModes[String(m.CBINDICE)] = true; });
    var report = Object.assign({scope: scope, caisse: device.C_DENOMINATION || device.CAISSE, session: device.CAISSE_SESSION,
                                sessionNumber: tenant.sessionNumber(device.CAISSE_SESSION),
                                opened: device.CAISSE_SESSION_OUVERTURE || '', printed: now()},
                               money.closingTotals(tickets, cashModes, device.CAISSE_SESSION_OUVERTURE_FOND_CAISSE || 0));
    // Each payment fix of the session: the ticket, the modes before and after, the amount.
    report.fixes = check.fixList(tickets);
    // The drawer: the cash paid in and out during the session counts in the expected cash.
    return drawer.applyToReport(report, tenant.cashOps(device.CAISSE_SESSION));
  }

  // X closing: the cashier's interim report of the session, with the session's public key.
  function xClosing(ctx, device) {
    var c = {};
    var keys = {MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_CAISSIERGID: ctx.user.GID};
    return common.allAnswered([api.post('/api/cashdesk/tickets-entetes/get', keys), api.post('/api/cashdesk/tickets/get', keys)])
        .then(function (both) {
          c.report = closingReport(both[1], device, 'X');
          return tenant.sessionKeyPrint(device.CAISSE_SESSION);
        }).then(function (key) { c.report.key = key; return c.report; });
  }

  // The tickets a Z closing must not cancel: still open (in progress or on hold) and holding a
  // payment. A cancelled ticket holds no money, so cancelling one would take its money out of the
  // day. Answers what the cashier is told, or null when there is none.
  function isOpen(t) { return t.ENTETE.ZTICKET_STATUS === STATUS.ACTIVE || t.ENTETE.ZTICKET_STATUS === STATUS.PAUSED; }
  function unfinishedRefusal(tickets) {
    var pieces = (tickets || []).filter(function (t) { return t && isOpen(t) && (t.REGLEMENTS || []).length > 0; })
        .map(function (t) { return t.ENTETE.DO_PIECE_INTERNAL; });
    if (!pieces.length) return null;
    return pieces.length === 1
      ? 'Clôture Z impossible : le ticket ' + pieces[0] + ' contient des règlements. Terminez-le (réglez le reste, ou retirez ' +
        'ses règlements et annulez-le), puis relancez la clôture.'
      : 'Clôture Z impossible : les tickets ' + pieces.join(', ') + ' contiennent des règlements. Terminez-les (réglez le reste, ' +
        'ou retirez leurs règlements et annulez-les), puis relancez la clôture.';
  }

  // Z closing: the session's tickets still open are cancelled and signed, the closing's record is
  // signed and the tenant closes the session with it, the workstation takes the closed record,
  // drops its pieces in progress, prints the report and empties its ticket tables. Every step may
  // be run again after a failure. An open ticket that holds a payment stops it before anything is
  // cancelled or closed, unless the tenant has already closed the session (the closing is then
  // only finished).
  // count: the cashier's count of the drawer (drawer.count), kept in the closed record.
  function zClosing(ctx, device, print, count) {
    var c = {};
    var session = {MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION};
    var reads = [api.post('/api/cashdesk/tickets-entetes/get', session),
                 api.post('/api/cashdesk/tickets/get', Object.assign({}, session, {MD_CAISSIERGID: ctx.user.GID}))];
    return common.allAnswered(reads).then(function (both) {
      c.heads = both[0] || [];
      c.tickets = both[1] || [];
      var unfinished = tenant.closingOf(device.CAISSE_SESSION) ? null : unfinishedRefusal(c.tickets);
      if (unfinished) throw Object.assign(common.refused(unfinished), {nothingDone: true});
      var open = c.tickets.filter(isOpen);
      var steps = Promise.resolve();
      open.forEach(function (t) {
        steps = steps.then(function () {
          var h = Object.assign({}, t.ENTETE, {ZTICKET_STATUS: STATUS.CANCELLED, ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending',
                                               DO_DATEFIN: now()});
          var cancelled = {ENTETE: h, LIGNES: t.LIGNES || [], REGLEMENTS: t.REGLEMENTS || []};
          return chain.sealTicket(cancelled, function () {
            return api.post('/api/cashdesk/tickets/update/' + enc(h.DO_PIECE_INTERNAL), cancelled);
          }).then(function (saved) {
            t.ENTETE = saved.ENTETE;
          });
        });
      });
      return steps;
    }).then(function () {
      // What waits on the session's tickets ends before the tickets are emptied.
      return cards.endAll();
    }).then(function () {
      c.report = closingReport(c.tickets, device, 'Z');
      if (count) drawer.applyCount(c.report, count);
      return tenant.sessionKeyPrint(device.CAISSE_SESSION);
    }).then(function (key) {
      c.report.key = key;
      // The session's duplicates go to the tenant with its tickets and the closing's record.
      return api.post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: device.CAISSE_SESSION});
    }).then(function (dups) {
      return chain.sealClosing(device, c.tickets, dups || [], c.report, function (closing) {
        c.report.closing = closing;
        return tenant.closeSession(device.CAISSEGID, device.CAISSE_SESSION, c.report, c.tickets,
                                   {duplicates: dups || [], closing: closing});
      });
    }).then(function (sealed) {
      c.closed = sealed.closed;
      c.report.closing = sealed.closing;
      return api.oneRow('/api/cashdesk/pdevice/get', {CAISSEGID: device.CAISSEGID, CAISSE_SESSION: device.CAISSE_SESSION});
    }).then(function (found) {
      if (!found) return null;
      return api.post('/api/cashdesk/pdevice/update/' + enc(found.ID), Object.assign({}, c.closed, {ID: found.ID}));
    }).then(function () {
      return api.post('/api/cashdesk/tickcurrentpieces/delete', {MD_CAISSE_SESSION: device.CAISSE_SESSION});
    }).then(function () {
      return api.post('/api/cashdesk/run-zclosing', session);
    }).then(function () {
      return print(c.report);
    }).then(function () {
      return api.post('/api/cashdesk/tickcurrentpieces/delete', {MD_CAISSE: device.CAISSEGID});
    }).then(function () {
      return api.post('/api/cashdesk/clean-datas', {});
    }).then(function () { return c.report; });
  }

  // The printed session report: the device, the session's headers, then each whole ticket.
  function sessionReport(caissegid) {
    var c = {tickets: []};
    return api.findDevice(caissegid).then(function (device) {
      c.device = common.requireDevice(device);
      return api.post('/api/cashdesk/tickets-entetes/get', {MD_CAISSE: c.device.CAISSEGID, MD_CAISSE_SESSION: c.device.CAISSE_SESSION});
    }).then(function (heads) {
      var steps = Promise.resolve();
      (heads || []).forEach(function (h) {
        steps = steps.then(function () { return common.findTicket(h.DO_PIECE_INTERNAL); }).then(function (t) { c.tickets.push(t); });
      });
      return steps;
    }).then(function () { return closingReport(c.tickets, c.device, 'session'); });
  }

  return {closingReport: closingReport, xClosing: xClosing, unfinishedRefusal: unfinishedRefusal, zClosing: zClosing,
          sessionReport: sessionReport};
});
