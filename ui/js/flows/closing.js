// The closings: the X (a cashier's interim report), the Z (the end of the session) and the printed
// session report; each report's totals come from the money module, its cash from the drawer's.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.closingFlows = factory(VTQ.api, VTQ.routes, VTQ.tenant, VTQ.pageDb, VTQ.money, VTQ.drawer, VTQ.flowCommon, VTQ.signingFlows,
                             VTQ.cardFlows, VTQ.chain, VTQ.syncUp, VTQ.ticket, VTQ.signature);
})(this, function (api, routes, tenant, pageDb, money, drawer, common, signing, cards, check, syncUp, T, signature) {
  'use strict';
  var STATUS = common.STATUS, now = common.now;

  // The session's totals by payment mode and tax, from whole tickets: in an X, a closed one not
  // stored whole yet (a voucher whose lines are on their way) counts once it is; the Z makes what
  // a flow cut short left whole before it reads the tickets, and signs what it counts.
  // A sale is stored whole in one request (header, lines and payments): only a voucher (its lines
  // go after its header), a ticket with a payment fix (the payments after the header) or one
  // without its signature is checked, so that an X of a busy day rebuilds no signed text of its sales.
  function mayBeUnfinished(t) {
    var h = t.ENTETE;
    return !h.DO_SIGNATURE || !h.DO_SIGNATURE_DATA || T.isReturn(h) || signature.trailOf(h).length > 0;
  }
  // The numbers the session took that no signed ticket holds: those its flows gave up (a kept
  // copy refused, noted with the tenant), and, where the report reads every header of the session
  // (the Z: heads), each number missing between its first and the last the cash desk counted.
  function withoutTicket(device, tickets, heads) {
    var signed = {};
    (heads || (tickets || []).map(function (t) { return t.ENTETE; })).forEach(function (h) {
      if (h.DO_SIGNATURE) signed[h.DO_PIECE_INTERNAL] = true;
    });
    var out = tenant.lostNumbers(device.CAISSE_SESSION).filter(function (x) { return !signed[x.piece]; });
    if (!heads || !heads.length) return out;
    var have = {}, first = null, top = 0;
    heads.forEach(function (h) {
      var n = common.sequenceOf(h.DO_PIECE_INTERNAL);
      have[n] = true;
      first = first === null ? n : Math.min(first, n);
      top = Math.max(top, n);
    });
    out.forEach(function (x) { if (x.kind === 'ticket') have[common.sequenceOf(x.piece)] = true; });
    var counted = tenant.devices().filter(function (d) { return d.CAISSEGID === device.CAISSEGID; })[0];
    top = Math.max(top, (counted && counted.LASTSEQ_TICKET) || 0);
    for (var n = first; n <= top; n++) {
      if (!have[n]) out.push({piece: 'n° ' + common.pad(n, 6), what: 'numéro pris, aucun ticket enregistré', kind: 'ticket'});
    }
    return out;
  }
  function closingReport(tickets, device, scope, heads) {
    if (scope !== 'Z') {
      tickets = (tickets || []).filter(function (t) { return isOpen(t) || !mayBeUnfinished(t) || check.isWhole(t); });
    }
    var cashModes = {};
    pageDb.paymentModes().forEach(function (m) { if (m.ZCD_IS_ESPECE) cashModes[String(m.CBINDICE)] = true; });
    var report = Object.assign({scope: scope, caisse: device.C_DENOMINATION || device.CAISSE, session: device.CAISSE_SESSION,
                                sessionNumber: tenant.sessionNumber(device.CAISSE_SESSION),
                                opened: device.CAISSE_SESSION_OUVERTURE || '', printed: now()},
                               money.closingTotals(tickets, cashModes, device.CAISSE_SESSION_OUVERTURE_FOND_CAISSE || 0));
    // Each payment fix of the session: the ticket, the modes before and after, the amount.
    report.fixes = check.fixList(tickets);
    report.lost = withoutTicket(device, tickets, heads);
    // The drawer: the cash paid in and out during the session counts in the expected cash.
    return drawer.applyToReport(report, tenant.cashOps(device.CAISSE_SESSION));
  }

  // X closing: the cashier's interim report of the session, with the session's public key. The
  // report is made from the whole tickets; the headers' answer, which repeats theirs, is not read
  // (a busy day's is megabytes).
  function xClosing(ctx, device) {
    var c = {};
    var keys = {MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_CAISSIERGID: ctx.user.GID};
    return common.allAnswered([api.postUnread(routes.headers.get, keys), api.postLarge(routes.tickets.get, keys)])
        .then(function (both) {
          c.report = closingReport(both[1], device, 'X');
          return tenant.sessionKeyPrint(device.CAISSE_SESSION);
        }).then(function (key) { c.report.key = key; return c.report; });
  }

  // The tickets a Z closing must not cancel: still open (in progress or on hold) and holding a
  // payment. A cancelled ticket holds no money, so cancelling one would take its money out of the
  // day. Answers what the cashier is told, or null when there is none.
  function isOpenHeader(h) { return h.ZTICKET_STATUS === STATUS.ACTIVE || h.ZTICKET_STATUS === STATUS.PAUSED; }
  function isOpen(t) { return isOpenHeader(t.ENTETE); }
  // One fully paid is told to be closed, not paid (its closing did not go through).
  function unfinishedRefusal(tickets) {
    var held = (tickets || []).filter(function (t) { return t && isOpen(t) && (t.REGLEMENTS || []).length > 0; });
    var paid = held.filter(T.awaitsClosing).map(function (t) { return t.ENTETE.DO_PIECE_INTERNAL; });
    if (paid.length === 1) {
      return 'Clôture Z impossible : le ticket ' + paid[0] + ' est entièrement réglé mais pas clôturé. Reprenez-le (nouveau ' +
        'ticket, ou tickets en attente) et relancez sa clôture avec un mode de règlement, sans ressaisir de montant, puis ' +
        'relancez la clôture Z.';
    }
    if (paid.length) {
      return 'Clôture Z impossible : les tickets ' + paid.join(', ') + ' sont entièrement réglés mais pas clôturés. Reprenez-les ' +
        "l'un après l'autre et relancez leur clôture avec un mode de règlement, sans ressaisir de montant, puis relancez la clôture Z.";
    }
    var pieces = held.map(function (t) { return t.ENTETE.DO_PIECE_INTERNAL; });
    if (!pieces.length) return null;
    return pieces.length === 1
      ? 'Clôture Z impossible : le ticket ' + pieces[0] + ' contient des règlements. Terminez-le (réglez le reste, ou retirez ' +
        'ses règlements et annulez-le), puis relancez la clôture.'
      : 'Clôture Z impossible : les tickets ' + pieces.join(', ') + ' contiennent des règlements. Terminez-les (réglez le reste, ' +
        'ou retirez leurs règlements et annulez-les), puis relancez la clôture.';
  }

  // The other cashiers' tickets of the session. The Z reads every header of the session but
  // hands the tenant only the closing cashier's tickets, and then empties the ticket tables: a
  // ticket of another cashier reaches the tenant only through the sync-up, so the tables are not
  // emptied while one it would send is not sent, nor while one still open holds a payment.
  // held: the numbers of the tickets that go (or went) with the closing.
  function notHeld(heads, held) {
    var kept = {};
    held.forEach(function (p) { kept[p] = true; });
    return (heads || []).filter(function (h) { return !kept[h.DO_PIECE_INTERNAL]; });
  }
  function unsentOf(heads, held) {
    return notHeld(heads, held).filter(function (h) {
      return (h.ZTICKET_STATUS === STATUS.CLOSED || h.ZTICKET_STATUS === STATUS.CANCELLED) && h.ZSYNCUP_FLAG !== 1;
    }).map(function (h) { return h.DO_PIECE_INTERNAL; });
  }
  // An open header says what was paid; one that says nothing is read whole for its payments.
  function paidOpenOf(heads, held) {
    var paid = [];
    var steps = Promise.resolve();
    notHeld(heads, held).filter(isOpenHeader).forEach(function (h) {
      if (Number(h.DO_MONTANTREGLE || 0) !== 0) { paid.push(h.DO_PIECE_INTERNAL); return; }
      steps = steps.then(function () { return common.findTicket(h.DO_PIECE_INTERNAL); }).then(function (t) {
        if (t && (t.REGLEMENTS || []).length > 0) paid.push(h.DO_PIECE_INTERNAL);
      });
    });
    return steps.then(function () { return paid; });
  }
  function readHeads(session) { return api.postLarge(routes.headers.get, session); }
  // One pass of the sync-up when another cashier's ticket waits to go up, then the headers read
  // again; a refused pass leaves them unsent (the refusal below names them).
  function sendOthers(session, heads, held) {
    if (!unsentOf(heads, held).length) return Promise.resolve(heads || []);
    return syncUp.uploadTickets().catch(function (err) {
      console.error('Synchronisation montante avant la clôture Z :', api.errorText(err));
    }).then(function () { return readHeads(session); }).then(function (again) { return again || []; });
  }

  function pieceList(pieces) { return pieces.join(', '); }
  function unsentText(pieces) {
    return (pieces.length === 1
      ? 'le ticket ' + pieces[0] + " d'un autre caissier n'est pas encore envoyé au serveur"
      : 'les tickets ' + pieceList(pieces) + " d'autres caissiers ne sont pas encore envoyés au serveur");
  }
  var WAIT = " : attendez le retour de la connexion au serveur (l'envoi se fait tout seul)";
  // Answers what the cashier is told, or null when nothing stops the closing.
  function othersRefusal(unsent, paid) {
    var parts = [];
    if (unsent.length) parts.push(unsentText(unsent) + WAIT);
    if (paid.length) {
      parts.push(paid.length === 1
        ? 'le ticket ' + paid[0] + " d'un autre caissier est en cours et contient des règlements : son caissier doit le " +
          "terminer (régler le reste, ou retirer ses règlements et l'annuler)"
        : 'les tickets ' + pieceList(paid) + " d'autres caissiers sont en cours et contiennent des règlements : leurs " +
          'caissiers doivent les terminer (régler le reste, ou retirer leurs règlements et les annuler)');
    }
    if (!parts.length) return null;
    var text = parts.map(function (p, i) { return i ? p.charAt(0).toUpperCase() + p.slice(1) : p; }).join('. ');
    return 'Clôture Z impossible : ' + text + '. Puis relancez la clôture.';
  }
  // Once the tenant has closed the session only the clean-up is left to do: it waits.
  function finishRefusal(unsent) {
    if (!unsent.length) return null;
    return 'Clôture Z à terminer : la session est close, mais ' + unsentText(unsent) + ' ; les tickets restent sur ce poste' +
      WAIT + ', puis relancez la clôture ou rouvrez la caisse.';
  }

  function paidLeftText(pieces) {
    return 'Clôture Z à terminer : ' + (pieces.length === 1 ? 'le ticket ' + pieces[0] + ' contient des règlements mais ne fait'
                                                            : 'les tickets ' + pieceList(pieces) + ' contiennent des règlements mais ne font') +
      " pas partie de la clôture remise au serveur : ils restent sur ce poste, la clôture s'arrête avant de vider ses tickets. " +
      'Appelez le support avant de relancer la clôture.';
  }

  // Z closing: the session's tickets still open are cancelled and signed, the closing's record is
  // signed and the tenant closes the session with it, the workstation takes the closed record,
  // drops its pieces in progress, prints the report and empties its ticket tables. Every step may
  // be run again after a failure. An open ticket that holds a payment, or another cashier's
  // ticket that the sync-up has not sent, stops it before anything is cancelled or closed, unless
  // the tenant has already closed the session (the closing is then only finished, and an unsent
  // ticket of another cashier stops it before the tables are emptied).
  // count: the cashier's count of the drawer (drawer.count), kept in the closed record.
  function zClosing(ctx, device, print, count) {
    var c = {cancelled: [], changed: []};
    var session = {MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION};
    // The tickets' answer is also kept as its bytes: the tenant keeps the tickets as they came.
    var reads = [readHeads(session),
                 api.postWithBytes(routes.tickets.get, Object.assign({}, session, {MD_CAISSIERGID: ctx.user.GID}))];
    var nothingDone = function (text) { return Object.assign(common.refused(text), {nothingDone: true}); };
    tenant.closingKey(device.CAISSE_SESSION);
    return common.allAnswered(reads).then(function (both) {
      c.heads = both[0] || [];
      c.tickets = both[1].value || [];
      c.answer = Array.isArray(both[1].value) ? both[1].bytes : null;
      // Once the tenant holds the closing, the tickets went with it as they were: nothing more is
      // cancelled (the session's key is gone; a ticket opened since, or another cashier's running
      // this, was no part of it) and its report is the one the tenant keeps.
      return tenant.closingOf(device.CAISSE_SESSION);
    }).then(function (kept) {
      c.finishing = !!kept;
      if (c.finishing) return null;
      var unfinished = unfinishedRefusal(c.tickets);
      if (unfinished) throw nothingDone(unfinished);
      var mine = c.tickets.map(function (t) { return t.ENTETE.DO_PIECE_INTERNAL; });
      return sendOthers(session, c.heads, mine).then(function (heads) {
        c.heads = heads;
        return paidOpenOf(heads, mine).then(function (paid) {
          var refusal = othersRefusal(unsentOf(heads, mine), paid);
          if (refusal) throw nothingDone(refusal);
        });
      });
    }).then(function () {
      var open = c.finishing ? [] : c.tickets.filter(isOpen);
      var steps = Promise.resolve();
      open.forEach(function (t) {
        steps = steps.then(function () {
          var h = Object.assign({}, t.ENTETE, {ZTICKET_STATUS: STATUS.CANCELLED, ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending',
                                               DO_DATEFIN: now()});
          var cancelled = {ENTETE: h, LIGNES: t.LIGNES || [], REGLEMENTS: t.REGLEMENTS || []};
          return signing.sealTicket(cancelled, function () {
            return api.post(routes.tickets.update(h.DO_PIECE_INTERNAL), cancelled);
          }).then(function (saved) {
            t.ENTETE = saved.ENTETE;
            c.changed.push(t);
            c.cancelled.push(saved);
          });
        });
      });
      return steps;
    }).then(function () {
      // What waits on the session's tickets ends before the tickets are emptied.
      return cards.endAll();
    }).then(function () {
      return c.finishing ? tenant.closedReport(device.CAISSE_SESSION) : null;
    }).then(function (report) {
      c.report = report;
      if (!c.report) {
        c.report = closingReport(c.tickets, device, 'Z', c.heads);
        if (count) drawer.applyCount(c.report, count);
      }
      // The session's duplicates go to the tenant with its tickets and the closing's record; they
      // are read while the page's database gives the session's key.
      return common.allAnswered([tenant.sessionKeyPrint(device.CAISSE_SESSION),
                                 api.post(routes.duplicates.get, {MD_CAISSE_SESSION: device.CAISSE_SESSION})]);
    }).then(function (both) {
      c.report.key = both[0];
      var dups = both[1];
      return signing.sealClosing(device, c.tickets, dups || [], c.report, function (closing) {
        c.report.closing = closing;
        return tenant.closeSession(device.CAISSEGID, device.CAISSE_SESSION, c.report, c.tickets,
                                   {duplicates: dups || [], closing: closing, ticketsAnswer: c.answer, changedTickets: c.changed});
      });
    }).then(function (sealed) {
      c.closed = sealed.closed;
      c.report.closing = sealed.closing;
      return api.oneRow(routes.devices.get, {CAISSEGID: device.CAISSEGID, CAISSE_SESSION: device.CAISSE_SESSION});
    }).then(function (found) {
      if (!found) return null;
      return api.post(routes.devices.update(found.ID), Object.assign({}, c.closed, {ID: found.ID}));
    }).then(function () {
      return api.post(routes.currentPieces.delete, {MD_CAISSE_SESSION: device.CAISSE_SESSION});
    }).then(function () {
      return api.post(routes.zClosing, session);
    }).then(function () {
      return print(c.report);
    }).then(function () {
      // The tenant holds the tickets kept with its closing; any other must have gone up before
      // the tables are emptied (a closing finished after a reload may be another cashier's).
      return tenant.closedTickets(device.CAISSE_SESSION);
    }).then(function (kept) {
      var held = kept || [];
      return sendOthers(session, c.heads, held).then(function (heads) {
        var refusal = finishRefusal(unsentOf(heads, held));
        if (refusal) throw Object.assign(common.refused(refusal), {whole: true});
        // A ticket holding money that the closing did not take is never emptied away.
        return paidOpenOf(heads, held);
      }).then(function (paid) {
        if (paid.length) throw Object.assign(common.refused(paidLeftText(paid)), {whole: true});
      });
    }).then(function () {
      return api.post(routes.currentPieces.delete, {MD_CAISSE: device.CAISSEGID});
    }).then(function () {
      // The tables hold every cash desk's tickets: while another one's session is open on this
      // workstation they are not emptied (its tickets are there), and this session's stay beside
      // them until a later Z finds no other session open.
      if (otherSessionOpen(device)) return null;
      return api.post(routes.cleanDatas, {});
    }).then(function () { return c.report; }, function (err) {
      // A closing that stops later than its cancelling step names the tickets it cancelled and
      // signed: the screen leaves one it shows, which is never stored open again.
      if (err && typeof err === 'object') err.cancelled = c.cancelled;
      throw err;
    });
  }

  function otherSessionOpen(device) {
    return tenant.devices().some(function (d) { return d.CAISSEGID !== device.CAISSEGID && d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT === 1; });
  }

  // The printed session report: the device, the session's headers, then each whole ticket.
  function sessionReport(caissegid) {
    var c = {tickets: []};
    return api.findDevice(caissegid).then(function (device) {
      c.device = common.requireDevice(device);
      return api.post(routes.headers.get, {MD_CAISSE: c.device.CAISSEGID, MD_CAISSE_SESSION: c.device.CAISSE_SESSION});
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
