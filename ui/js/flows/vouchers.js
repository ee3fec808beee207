// A return voucher for a closed sale (its lines and amounts the sale's, negated), signed as it is
// stored. The fix of a closed ticket's payment modes is a record of the chain (flows/signing.js).
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.voucherFlows = factory(VTQ.api, VTQ.routes, VTQ.host, VTQ.tenant, VTQ.pageDb, VTQ.money, VTQ.functions, VTQ.ticket, VTQ.util,
                            VTQ.flowCommon, VTQ.signingFlows, VTQ.records);
})(this, function (api, routes, host, tenant, pageDb, money, functions, T, util, common, signing, records) {
  'use strict';
  var STATUS = common.STATUS, now = common.now;

  // The lines that earlier vouchers of this sale returned, by the sale line they came from.
  function returnsOf(original) {
    var o = original.ENTETE;
    return api.post(routes.tickets.get, {MD_CAISSE: o.MD_CAISSE, MD_CAISSE_SESSION: o.MD_CAISSE_SESSION})
        .then(function (tickets) { return T.returnedLines(original, tickets); });
  }

  // The voucher's header: the sale's, numbered `seq`, for this cashier and session, with no totals yet.
  function voucherHeader(ctx, device, o, seq) {
    var stamp = now();
    var h = Object.assign({}, o, common.ticketNumbers(device, seq, stamp), {
      MD_DATE_CREATION: stamp,
      MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_CAISSIERGID: ctx.user.GID, MD_CAISSIER: ctx.user.LOGIN,
      MD_CAISSIER_LIB: ctx.user.LIB,
      DO_DATE: stamp, DO_DATE_UTC: common.nowUtc(), DO_DATEDEBUT: stamp, DO_DATEFIN: stamp,
      DO_TYPE_OP: records.typeOp(device, true),
      DO_REF: 'Retour ' + o.DO_PIECE_INTERNAL, ZTICKET_STATUS: STATUS.CLOSED,
      ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending', ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: '',
      ZSYNCAGENTUP_FLAG: 0, DO_PRINT_NB: 0, DO_EMAIL_NB: 0, VTQ_APP_VERSION: host.infos.APP_VERSION_ID,
      DO_PIECE_INTERNAL_PREVIOUS: null, DO_SIGNATURE: null, DO_SIGNATURE_DATETIME: null,
      DO_SIGNATURE_PREVIOUS: null, DO_SIGNATURE_DATA: null, CL_EXTRAS: records.extras(), DO_PRINT_AT: null, DO_PRINT_LAST: null,
      DO_MOREPARAMS_JSON: JSON.stringify({ORIGINE: 'CAISSE', TENANT: tenant.name, RETOUR_DE: o.DO_PIECE_INTERNAL})
    });
    delete h.ID;
    return T.emptyTotals(h);
  }

  // A voucher line from the sale line `l` with the returned amounts; it keeps what says which of
  // its pairs are whose (its pairs are the sale line's).
  function voucherLine(h, l, amounts) {
    var own = money.extrasOf(l), pairs = {};
    ['REMISE_TARIF_NB', 'REMISE_LIGNE_NB'].forEach(function (k) { if (own[k] !== undefined) pairs[k] = own[k]; });
    // The voucher's own markers come when it is totalled (records.markTicket).
    var x = Object.assign({}, l, amounts, records.fromHeader(h), {PK_ID: util.uuid4(), MD_DATE_CREATION: now(),
                                                                  MD_CBMARQ: 0, DL_NO: 0, DL_LIGNE: 0,
                                                                  CL_EXTRAS: records.extras(Object.assign(
                                                                    records.notPrinted(l) ? {AR_NOTIMP: 1} : {}, pairs, {RETOUR_LIGNE: l.PK_ID}))});
    delete x.ID;
    return x;
  }

  // Why the cash desk does not take a return of the sale `original` today, or null.
  function returnRefusal(cash, original) {
    var site = tenant.site();
    var r = functions.returnAllowed(functions.forCash(cash), original ? original.ENTETE : null, now(), site && site.SITEGID);
    return r.ok ? null : r.error;
  }
  // The payment modes a return's refund may take, of `modes`.
  function refundModes(cash, modes) { return functions.refundModes(functions.forCash(cash), modes); }
  // The sale's payment by gift card, onto which its return is refunded, or null.
  function saleCardOf(original) { return (original.REGLEMENTS || []).filter(T.isCardPayment)[0] || null; }
  // Why the return of the sale `original` cannot be refunded by `mode`, or null.
  function refundRefusal(cash, original, mode) {
    var r = functions.refundMode(functions.forCash(cash), pageDb.paymentModes(), mode, saleCardOf(original));
    return r.ok ? null : r.error;
  }

  // choice: {quantities: sale line PK_ID -> quantity to return (thousandths), mode: the refund's
  // payment mode}. Components follow their composed article; the amounts are the sale's, negated.
  // The cash desk's returns decide: the delay since the sale and its site, the refund's modes (a
  // refund by the credit note's mode carries the note's label and end), cash rounded.
  function returnVoucher(ctx, cash, original, choice) {
    var device = common.requireDevice(cash.device);
    var o = original.ENTETE;
    if (o.ZTICKET_STATUS !== STATUS.CLOSED || T.isReturn(o)) {
      return Promise.reject(common.refused('Seul un ticket de vente clôturé peut être retourné.'));
    }
    var settings = functions.forCash(cash);
    var why = returnRefusal(cash, original) || refundRefusal(cash, original, choice.mode);
    if (why) return Promise.reject(common.refused(why));
    var saleCard = saleCardOf(original);
    var c = {};
    // A voucher whose flow stopped (a failure, a lost answer) is finished before any other: the
    // cashier's retry makes no second voucher.
    if (host.storage.getJson(UNFINISHED_KEY)) {
      return finishVoucher().then(function (voucher) {
        return voucher || returnVoucher(ctx, cash, original, choice);
      });
    }
    return returnsOf(original)
        .then(function (earlier) {
          c.earlier = earlier;
          c.picked = T.returnableLines(original, earlier).filter(function (x) { return (choice.quantities[x.line.PK_ID] || 0) > 0; });
          if (!c.picked.length) throw common.refused('Choisissez au moins une ligne à retourner.');
          c.picked.forEach(function (x) {
            if (x.refusal) throw common.refused(x.refusal);
            if (choice.quantities[x.line.PK_ID] > x.left) {
              throw common.refused('Il ne reste que ' + money.fromQty(x.left) + ' à retourner pour ' + x.line.DL_DESIGN + '.');
            }
          });
          return common.currentPiece(ctx, device);
        }).then(function (piece) {
          // The voucher takes the next number of the cash desk's series and moves the piece in
          // progress past it, as a sale does: otherwise the next sale would carry the same number.
          c.seq = common.nextTicketSeq(device.CAISSE_SESSION, Math.max(piece ? common.sequenceOf(piece.DC_PIECE) : 0, device.LASTSEQ_TICKET || 0)).seq;
          if (piece) return common.updatePiece(piece, ctx, device, c.seq);
          return common.createPiece(ctx, device, c.seq);
        }).then(function () {
          return tenant.noteSequences(device.CAISSEGID, c.seq, null);
        }).then(function () {
          // The whole voucher is made before anything of it is stored, and kept by the page from
          // then on until it is printed, so that the next opening finishes it wherever it was cut
          // (finishVoucher): never a header left alone.
          c.header = voucherHeader(ctx, device, o, c.seq);
          var h = Object.assign({}, c.header);
          var lines = [];
          // Components net of their parts of the sale's ticket discount, as their composed line is.
          var net = money.netOfTicketDiscount(original.LIGNES);
          c.picked.forEach(function (x) {
            var parts = money.componentsOf(original.LIGNES, x.line).map(function (l) { return net[l.PK_ID] || l; });
            money.returnLines(x.line, parts, c.earlier[x.line.PK_ID], choice.quantities[x.line.PK_ID]).forEach(function (r) {
              lines.push(voucherLine(h, r.from, r.amounts));
            });
          });
          var ticket = {ENTETE: h, LIGNES: lines, REGLEMENTS: []};
          var due = money.toCents(T.computeTotals(ticket).DO_SOLDETTC);
          if (due !== 0) {
            var step = functions.cashRounding(settings);
            var split = money.payment(due, money.settling(due, choice.mode, step), choice.mode, 0, step);
            if (!split.ok) throw common.refused(split.error);
            var p = T.paymentRecord(ticket, choice.mode, split, common.made());
            Object.assign(p, functions.roundingAccounts(settings, split.gap) || {});
            var noteMode = functions.creditNoteMode(settings, pageDb.paymentModes());
            if (noteMode && String(noteMode.CBINDICE) === String(choice.mode.CBINDICE)) {
              var note = functions.creditNote(settings, h.DO_PIECE_INTERNAL, now());
              p.RG_REFERENCE = note.label;
              var more = money.jsonOf(h.DO_MOREPARAMS_JSON);
              more.BON_ACHAT = {RG_REFERENCE: note.label, DATE_EXP: note.until};
              h.DO_MOREPARAMS_JSON = JSON.stringify(more);
            }
            if (saleCard) p.RG_REFERENCE = saleCard.RG_REFERENCE;
            ticket.REGLEMENTS.push(p);
          }
          T.computeTotals(ticket);
          c.ticket = ticket;
          return common.keep(UNFINISHED_KEY, h.MD_CAISSE_SESSION, {ticket: ticket, seq: c.seq, header: c.header});
        }).then(function () {
          return createHeader(c.header);
        }).then(function () {
          return storeVoucher(c.ticket);
        }).then(function (voucher) { voucher.seq = c.seq; return voucher; });
  }

  // The voucher's header as it was made, then read back (twice, as the cash desk does).
  function createHeader(header) {
    return api.post(routes.returnHeaders.create, header).then(function () {
      return common.findTicket(header.DO_PIECE_INTERNAL);
    }).then(function () {
      return common.findTicket(header.DO_PIECE_INTERNAL);
    });
  }

  // The voucher's lines and payments, then its header signed: a create sent again stores nothing
  // more (the back end knows the records by their PK_ID); then the cards refunded onto. Answers
  // the voucher as stored.
  function storeVoucher(ticket) {
    var piece = ticket.ENTETE.DO_PIECE_INTERNAL;
    return api.post(routes.lines.create, ticket.LIGNES.map(T.wireLine)).then(function () {
      return api.post(routes.payments.create, ticket.REGLEMENTS);
    }).then(function () {
      // Its print is counted once it reached the printer (the cash desk's voucherDone).
      return signing.sealTicket(ticket, function (t) {
        return api.post(routes.headers.update(t.ENTETE.DO_PIECE_INTERNAL), t.ENTETE);
      });
    }).then(function () {
      return creditCards(ticket);
    }).then(function () {
      return common.findTicket(piece);
    });
  }

  // Stored and signed: the card takes back what the voucher refunds onto it, once (the page
  // notes it beside the voucher that waits).
  function creditCards(ticket) {
    var steps = Promise.resolve();
    ticket.REGLEMENTS.filter(T.isCardPayment).forEach(function (r) {
      steps = steps.then(function () { return tenant.creditGiftCard(r.RG_REFERENCE, -money.toCents(r.RG_MONTANT), ticket); });
    });
    return steps.then(function () {
      // Beside the sealed copy: a mark taken off it only credits the card again, which the card's
      // signed tickets then refuse.
      var w = host.storage.getJson(UNFINISHED_KEY), u = common.keptPeek(UNFINISHED_KEY);
      if (w && u && u.ticket && u.ticket.ENTETE && u.ticket.ENTETE.DO_PIECE_INTERNAL === ticket.ENTETE.DO_PIECE_INTERNAL) {
        host.storage.setJson(UNFINISHED_KEY, Object.assign(w, {credited: true}));
      }
    });
  }

  // A voucher whose flow stopped once its header was stored (a reload, an answer lost): finished
  // as the flow would have finished it, or taken as it is when it is stored signed already (its
  // last answer was lost), or left alone when the back end shows it printed. Answers the voucher,
  // still to be printed, or null when none waits. The copy kept is finished only when its seal
  // holds (flows/common.js): one that does not is refused, in words, and dropped.
  var UNFINISHED_KEY = 'vtq.unfinished-voucher';
  function finishVoucher() {
    var peek = common.keptPeek(UNFINISHED_KEY);
    if (!peek) { voucherPrinted(); return Promise.resolve(null); }
    var named = peek.ticket && peek.ticket.ENTETE && peek.ticket.ENTETE.DO_PIECE_INTERNAL;
    var refusal = common.keptRefusal('Le bon de retour' + (named ? ' ' + named : '') + (peek.ticket && peek.ticket.ENTETE ? ' (' +
        String(peek.ticket.ENTETE.DO_REF || '').replace(/^Retour /, 'retour du ticket ') + ')' : ''), false,
        "refaites le retour s'il est toujours à faire");
    var credited = !!(host.storage.getJson(UNFINISHED_KEY) || {}).credited;
    var session = peek.ticket && peek.ticket.ENTETE && peek.ticket.ENTETE.MD_CAISSE_SESSION;
    return common.keptChecked(UNFINISHED_KEY, refusal).then(function (u) {
      if (!u || !u.ticket || !u.ticket.ENTETE) { voucherPrinted(); return null; }
      u.credited = credited;
      return finishChecked(u);
    }, function (err) {
      // Its number stays without a ticket: the session's X and Z name it.
      if (!err || !err.keptRefused || !named || !session) throw err;
      return tenant.noteLost(session, {piece: named, what: 'bon de retour non terminé', kind: 'ticket'}).then(function () { throw err; });
    });
  }
  function finishChecked(u) {
    var piece = u.ticket.ENTETE.DO_PIECE_INTERNAL;
    var session = u.ticket.ENTETE.MD_CAISSE_SESSION;
    return common.findTicket(piece).then(function (stored) {
      if (stored.ENTETE.DO_SIGNATURE && stored.ENTETE.ZTICKET_STATUS === STATUS.CLOSED) {
        // Printed already: the flow ended, and a copy put back after it finishes nothing again
        // (no refund told twice, no second original).
        if (Number(stored.ENTETE.DO_PRINT_NB) > 0) { voucherPrinted(); return null; }
        return (u.credited ? Promise.resolve() : creditCards(stored)).then(function () { return stored; });
      }
      return storeVoucher(u.ticket);
    }, function (err) {
      if (err.status !== 400) throw err;
      // Gone with its session (a Z closing emptied the tickets): nothing left to finish.
      return tenant.closingOf(session).then(function (closed) {
        if (closed || !u.header) { voucherPrinted(); return null; }
        // Its header never reached the back end: the voucher is made whole now.
        return createHeader(u.header).then(function () { return storeVoucher(u.ticket); });
      });
    }).then(function (voucher) {
      if (voucher) voucher.seq = u.seq;
      return voucher;
    });
  }
  // The voucher is printed: nothing of it waits any more.
  function voucherPrinted() { host.storage.set(UNFINISHED_KEY, null); }

  return {returnsOf: returnsOf, returnRefusal: returnRefusal, refundModes: refundModes, refundRefusal: refundRefusal, returnVoucher: returnVoucher,
          finishVoucher: finishVoucher, voucherPrinted: voucherPrinted};
});
