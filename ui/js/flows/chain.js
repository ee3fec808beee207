// The signature chain of the open session: every record signed one at a time after the session's
// last one (which the tenant keeps), then stored, and only then taken as the session's last;
// tickets closed or cancelled, duplicates, payment fixes, the Z closing's record. Also the check
// of the open session with the public key the operator types, and the prints noted in a header.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.chainFlows = factory(VTQ.api, VTQ.host, VTQ.tenant, VTQ.signature, VTQ.chain, VTQ.ticket, VTQ.util, VTQ.flowCommon, VTQ.giftcards);
})(this, function (api, host, tenant, signature, check, T, util, common, giftcards) {
  'use strict';
  var enc = api.enc, STATUS = common.STATUS, now = common.now;

  // The look-ups the cash desk makes before it signs a ticket or a duplicate, asked together. The
  // previous record is the session's last one as the tenant keeps it: the routes sort on none of
  // these times.
  function signatureChain(session, piece) {
    var keys = {MD_CAISSE_SESSION: session, ZTICKET_STATUS: [STATUS.CLOSED, STATUS.CANCELLED],
                DO_PIECE_INTERNAL: {operator: 'ne', value: piece}};
    var last = function (column) {
      return api.oneRow('/api/cashdesk/tickets-entetes/get', Object.assign({}, keys, {SORT_COLUMN: column, SORT_DIRECTION: 'desc'}));
    };
    return common.allAnswered([last('DO_DATE'), last('DO_SIGNATURE_DATETIME')]);
  }
  function duplicateChain(session) {
    return api.oneRow('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: session, SORT_COLUMN: 'DUP_DATE_UTC', SORT_DIRECTION: 'desc'});
  }

  // One record at a time: sign(head, key, stamp) signs it after the session's last record and
  // answers the new head; store() stores it; the head moves on once it is stored. A store that
  // fails leaves the place to the next try.
  var turn = Promise.resolve();
  function chained(session, sign, store) {
    var run = turn.then(function () {
      var c = {};
      return tenant.signingKey(session).then(function (key) {
        return sign(tenant.chainHead(session), key, new Date().toISOString());
      }).then(function (head) {
        c.head = head;
        return store();
      }).then(function (stored) {
        tenant.noteChained(session, c.head);
        return stored;
      });
    });
    turn = run.catch(function () {});
    return run;
  }

  // A ticket closed or cancelled: its totals computed, signed, then stored by store(ticket).
  function sealTicket(ticket, store) {
    var h = ticket.ENTETE;
    return signatureChain(h.MD_CAISSE_SESSION, h.DO_PIECE_INTERNAL).then(function () {
      return chained(h.MD_CAISSE_SESSION, function (head, key, stamp) {
        T.computeTotals(ticket);
        h.ZSYNCUP_FLAG = 0;
        h.ZSYNCUP_STATUS = 'pending';
        return signature.signTicket(ticket, head, key, stamp);
      }, function () { return store(ticket); });
    });
  }

  // A print of the ticket's receipt, noted in its header: how many, the first and the last time.
  function notePrint(header) {
    var stamp = now();
    header.DO_PRINT_NB = (header.DO_PRINT_NB || 0) + 1;
    header.DO_PRINT_AT = header.DO_PRINT_AT || stamp;
    header.DO_PRINT_LAST = stamp;
    return header;
  }

  // The first print of a closed ticket that was left unprinted at its sale.
  function markPrinted(header) {
    var h = Object.assign(notePrint(Object.assign({}, header)), {ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending'});
    return api.post('/api/cashdesk/tickets-entetes/update/' + enc(h.DO_PIECE_INTERNAL), h);
  }

  // The session's last closed ticket, for the reprint of the last receipt. Two tickets can close
  // within the same second, so the stored times cannot tell them apart: tickets are signed one at a
  // time as they close, and the one signed last is the one closed last.
  function lastClosedTicket(session) {
    return api.post('/api/cashdesk/tickets-entetes/get', {MD_CAISSE_SESSION: session, ZTICKET_STATUS: [STATUS.CLOSED]})
        .then(function (headers) {
          var last = latestClosed(headers || []);
          return last ? common.findTicket(last.DO_PIECE_INTERNAL) : null;
        });
  }
  function latestClosed(headers) {
    function rank(h) { var seq = signature.seqOf(h.DO_SIGNATURE_DATA); return seq === null ? -1 : seq; }
    return headers.reduce(function (best, h) {
      if (!best) return h;
      var a = rank(h), b = rank(best);
      if (a !== b) return a > b ? h : best;
      return String(h.DO_DATE || '') > String(best.DO_DATE || '') ? h : best;
    }, null);
  }

  // The open session of the cash desk checked from the stored records, up to the last record the
  // tenant knows of, with the public key as the operator typed it (never one of this workstation).
  function verifyChain(caissegid, typedKey) {
    var c = {};
    return api.findDevice(caissegid).then(function (device) {
      c.device = common.requireDevice(device);
      return signature.importPublicKey(typedKey).catch(function () {
        throw common.refused('Clé publique illisible : recopiez-la telle que le ticket d\'ouverture ou le rapport X l\'imprime.');
      });
    }).then(function (key) {
      c.key = key;
      return api.post('/api/cashdesk/tickets/get', {MD_CAISSE_SESSION: c.device.CAISSE_SESSION});
    }).then(function (tickets) {
      c.tickets = tickets || [];
      return api.post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: c.device.CAISSE_SESSION});
    }).then(function (dups) {
      var session = c.device.CAISSE_SESSION;
      return check.verifySession({session: session, tickets: c.tickets, duplicates: dups || [], closing: null, closed: false,
                                  head: tenant.chainHead(session)}, c.key);
    }).then(function (result) {
      c.result = result;
      return signature.fingerprint(c.key);
    }).then(function (fingerprint) {
      return Object.assign(c.result, {session: c.device.CAISSE_SESSION, fingerprint: fingerprint});
    });
  }

  // --- a duplicate of a printed ticket -----------------------------------------------------------
  function duplicate(ctx, ticketHeader, reason) {
    var c = {};
    // The last duplicate (for the next number), the session's (the reprint number counts the
    // duplicates of this ticket, whichever came in between) and the device record, asked together.
    return common.allAnswered([
      api.oneRow('/api/cashdesk/duplicatas/get', {MD_SITEGID: ticketHeader.MD_SITEGID, MD_CAISSE: ticketHeader.MD_CAISSE}),
      api.post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: ticketHeader.MD_CAISSE_SESSION}),
      api.findDevice(ticketHeader.MD_CAISSE)
    ]).then(function (v) {
          c.last = v[0];
          c.n = 0;
          (v[1] || []).forEach(function (d) {
            if (d.DO_PIECE_INTERNAL === ticketHeader.DO_PIECE_INTERNAL) c.n = Math.max(c.n, d.DUP_NUMIMP || 0);
          });
          var device = common.requireDevice(v[2]);
          var seq = Math.max(c.last ? common.sequenceOf(c.last.DUP_PIECE_INTERNAL) : 0, device.LASTSEQ_DUPLICATA || 0) + 1;
          var stamp = now();
          c.seq = seq;
          c.dup = {
            DUP_PIECE_INTERNAL: device.CAISSE + '-DUP-' + common.today() + '-' + common.pad(seq, 6),
            MD_SITEGID: ticketHeader.MD_SITEGID, MD_CAISSE: ticketHeader.MD_CAISSE,
            MD_CAISSE_LIB: ticketHeader.MD_CAISSE_LIB, MD_CAISSIERGID: ctx.user.GID, MD_CAISSIER_LIB: ctx.user.LIB,
            MD_CAISSE_SESSION: ticketHeader.MD_CAISSE_SESSION, MD_LOCALGID: util.uuid4(), MD_DATE_CREATION: stamp,
            DUP_DATE: stamp, DUP_DATE_UTC: common.nowUtc(), DUP_NUMIMP: c.n + 1, DO_PIECE_INTERNAL: ticketHeader.DO_PIECE_INTERNAL,
            DO_TYPE_OP: ticketHeader.DO_TYPE_OP || 'VENTE', DO_DATE: ticketHeader.DO_DATE, DUP_MOTIF: reason.code,
            DUP_MOTIF_LIB: reason.label, DUP_MOTIF_AUTRE: reason.other || null,
            VTQ_APP_VERSION: host.infos.APP_VERSION_ID,
            ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending', ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: ''
          };
          return chained(ticketHeader.MD_CAISSE_SESSION, function (head, key, signedAt) {
            return signature.signDuplicate(c.dup, head, key, signedAt);
          }, function () { return api.post('/api/cashdesk/duplicatas/create', c.dup); });
        }).then(function (dup) { dup.seq = c.seq; return dup; });
  }

  // --- fixing the payment modes of a closed ticket ---------------------------------------------------
  // changes: PK_ID of a payment -> the payment mode it takes. The fix is a signed record of its
  // own, kept in the header's trail; a fix whose payment updates did not all go through (the
  // trail names modes its payments do not hold) is finished first.
  // A gift card's balance moves with its payments: none is fixed to or from a card.
  var CARD_FIX = 'Un règlement par carte cadeau ne se corrige pas : le solde de la carte ne suivrait pas.';
  function fixPayments(ctx, piece, changes) {
    var c = {};
    return common.findTicket(piece).then(function (ticket) {
      ticket.REGLEMENTS.forEach(function (p) {
        var mode = changes[p.PK_ID];
        if (mode && (giftcards.isCardMode(mode.R_INTITULE) || giftcards.isCardMode(p.N_REGLEMENTLIB))) throw common.refused(CARD_FIX);
      });
      c.ticket = ticket;
      c.stored = ticket.REGLEMENTS;
      var made = {};
      signature.trailOf(ticket.ENTETE).forEach(function (fix) {
        (fix.CHANGES || []).forEach(function (x) {
          made[x.PK_ID] = {};
          signature.FIX_FIELDS.forEach(function (f) { made[x.PK_ID][f] = x['TO_' + f]; });
        });
      });
      ticket.REGLEMENTS = ticket.REGLEMENTS.map(function (p) { return Object.assign({}, p, made[p.PK_ID] || {}); });
      var fresh = {};
      ticket.REGLEMENTS.forEach(function (p) {
        var mode = changes[p.PK_ID];
        var to = mode && {N_REGLEMENT: String(mode.CBINDICE), N_REGLEMENTLIB: mode.R_INTITULE};
        if (to && signature.FIX_FIELDS.some(function (f) { return to[f] !== p[f]; })) fresh[p.PK_ID] = to;
      });
      var storeHeader = function () {
        return api.post('/api/cashdesk/tickets-entetes/update/' + enc(piece),
                        Object.assign({}, ticket.ENTETE, {ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending'}));
      };
      if (!Object.keys(fresh).length) return storeHeader();
      return chained(ticket.ENTETE.MD_CAISSE_SESSION, function (head, key, stamp) {
        return signature.signCorrection(ticket, fresh, {MD_CAISSIERGID: ctx.user.GID, DATE: now()}, head, key, stamp)
            .then(function (r) { return r.head; });
      }, storeHeader);
    }).then(function (header) {
      c.ticket.ENTETE = header;
      var steps = Promise.resolve();
      c.ticket.REGLEMENTS.forEach(function (p, i) {
        var was = c.stored[i];
        if (signature.FIX_FIELDS.every(function (f) { return signature.value(was[f]) === signature.value(p[f]); })) return;
        steps = steps.then(function () { return api.post('/api/cashdesk/tickets-reglements/update', p); });
      });
      return steps;
    }).then(function () { return c.ticket; });
  }

  // --- the Z closing's record ------------------------------------------------------------------------
  // Signed after the session's last record, over its count and the session's totals, and handed
  // to the tenant with the session's closed records by closeSession(closing). A closing run again
  // takes the record the tenant already keeps.
  function sealClosing(device, tickets, closeSession) {
    var kept = tenant.closingOf(device.CAISSE_SESSION);
    if (kept) return closeSession(kept).then(function (closed) { return {closed: closed, closing: kept}; });
    var z = check.closingRecord(device, tickets, now());
    return chained(device.CAISSE_SESSION, function (head, key, stamp) {
      return signature.signClosing(z, head, key, stamp);
    }, function () { return closeSession(z); }).then(function (closed) { return {closed: closed, closing: z}; });
  }

  return {signatureChain: signatureChain, duplicateChain: duplicateChain, sealTicket: sealTicket, notePrint: notePrint,
          markPrinted: markPrinted, lastClosedTicket: lastClosedTicket, latestClosed: latestClosed, verifyChain: verifyChain, duplicate: duplicate,
          fixPayments: fixPayments, sealClosing: sealClosing};
});
