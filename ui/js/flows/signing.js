// The signature chains of the open session: every record signed one at a time after the last one
// of its chain (the tenant keeps each chain's last, and the stored records are read back too),
// then stored, and only then taken as its chain's last: tickets closed or cancelled, duplicates,
// the journal of payment fixes and the Z closing's record, and the cash movements. Also the check
// of the open session with the public key the operator types, and the prints noted in a header.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.signingFlows = factory(VTQ.api, VTQ.routes, VTQ.host, VTQ.tenant, VTQ.signature, VTQ.chain, VTQ.ticket, VTQ.util, VTQ.flowCommon,
                             VTQ.giftcards, VTQ.records, VTQ.soldFlows, VTQ.zRecord);
})(this, function (api, routes, host, tenant, signature, check, T, util, common, giftcards, records, sold, zRecord) {
  'use strict';
  var STATUS = common.STATUS, now = common.now;

  var CH = signature.CHAINS;
  var SIGNATURE_COLUMNS = ['DO_SIGNATURE_DATETIME', 'DO_PIECE_INTERNAL_PREVIOUS', 'DO_SIGNATURE_PREVIOUS', 'DO_SIGNATURE_OFFLINE',
    'DO_SIGNATURE_REPORT', 'DO_SIGNATURE_DATA', 'DO_SIGNATURE'];

  // The look-ups the cash desk makes before it signs a ticket or a duplicate, asked together: the
  // session's last signed tickets other than this one, by either time.
  function signatureChain(session, piece) {
    var keys = {MD_CAISSE_SESSION: session, ZTICKET_STATUS: [STATUS.CLOSED, STATUS.CANCELLED],
                DO_PIECE_INTERNAL: {operator: 'ne', value: piece}};
    var last = function (column) {
      return api.oneRow(routes.headers.get, Object.assign({}, keys, {SORT_COLUMN: column, SORT_DIRECTION: 'desc'}));
    };
    return common.allAnswered([last('DO_DATE'), last('DO_SIGNATURE_DATETIME')]);
  }
  function duplicateChain(session) {
    return api.oneRow(routes.duplicates.get, {MD_CAISSE_SESSION: session, SORT_COLUMN: 'DUP_DATE_UTC', SORT_DIRECTION: 'desc'});
  }

  // The last record of a chain as the stored records give it: a record stored whose answer was
  // lost has moved its chain on, though the tenant did not hear of it.
  function ticketsHead(headers) {
    return (headers || []).reduce(function (best, h) {
      return h ? signature.laterHead(best, signature.headOfRecord(h.DO_PIECE_INTERNAL, h.DO_SIGNATURE_DATA, h.DO_SIGNATURE)) : best;
    }, null);
  }
  function duplicatesHead(dups) {
    return (dups || []).reduce(function (best, d) {
      return signature.laterHead(best, signature.headOfRecord(d.DUP_PIECE_INTERNAL, d.DUP_SIGNATURE_DATA, d.DUP_SIGNATURE));
    }, null);
  }
  // The journal: the fixes in the session's headers, its closing; the movements the tenant keeps.
  function recordsHead(records) {
    return records.reduce(function (best, r) {
      return r ? signature.laterHead(best, signature.headOfRecord(r.PIECE, r.DATA, r.SIGNATURE)) : best;
    }, null);
  }
  function journalHead(session, headers, closing) {
    var records = [closing];
    (headers || []).forEach(function (h) { records = records.concat(signature.trailOf(h)); });
    return recordsHead(records);
  }
  function sessionHeaders(session) { return api.post(routes.headers.get, {MD_CAISSE_SESSION: session}); }

  // One record at a time: sign(head, key, stamp) signs it after the last record of its chain (the
  // later of the tenant's and the stored one) and answers the new head; store() stores it; the
  // head moves on once it is stored. A store that fails leaves the place to the next try; until a
  // store of the chain is confirmed, the next record also reads the whole chain back (readAll,
  // where the stored head given is only the latest by time), since the failed one may be stored.
  // The chain's end as the file holds it (check.endKey): moved on once a record is stored, never
  // back. The signed record and its end are two requests (no route writes both in one
  // transaction), so a cut between them leaves the end behind the stored chain, never ahead of
  // it: the verifier takes a record past the end as one whose end was not written yet, and the
  // chain's next record writes its own. A failure here leaves the record stored and its flow done.
  function holdEnd(place, session, chainName, head) {
    var key = check.endKey(place.MD_CAISSE, chainName);
    return api.oneRow(routes.currentPieces.get, {MD_SITEGID: place.MD_SITEGID, MD_CAISSE: key}).then(function (row) {
      var body = {PK_ID: row ? row.PK_ID : util.uuid4(), MD_SITEGID: place.MD_SITEGID, MD_SITE: place.MD_SITE, MD_CAISSE: key,
                  MD_CAISSE_SESSION: session, DC_PIECE: check.endText(head)};
      if (!row) return api.post(routes.currentPieces.create, body);
      var was = check.endOf(row.DC_PIECE);
      if (row.MD_CAISSE_SESSION === session && was && was.SEQ >= head.SEQ) return row;
      return api.post(routes.currentPieces.update(row.PK_ID), Object.assign({ID: row.ID}, body));
    }).then(null, function () { return null; });
  }

  var turn = Promise.resolve();
  // place: the record's site and cash desk (its header's MD_SITEGID, MD_SITE, MD_CAISSE) where its
  // chain's end is held in the file; none for the records the tenant keeps.
  function chained(session, chainName, storedHead, sign, store, readAll, place) {
    var run = turn.then(function () {
      var c = {};
      var unsure = readAll && tenant.pendingHead(session, chainName) ? readAll() : null;
      return common.allAnswered([tenant.signingKey(session), unsure]).then(function (v) {
        var head = [storedHead, v[1]].reduce(signature.laterHead, tenant.chainHead(session, chainName));
        return sign(head, v[0], new Date().toISOString());
      }).then(function (head) {
        c.head = head;
        return tenant.notePending(session, chainName, head);
      }).then(function () {
        return store();
      }).then(function (stored) {
        c.stored = stored;
        return tenant.noteChained(session, chainName, c.head);
      }).then(function () {
        var stored = c.stored;
        if (!place || check.HELD.indexOf(chainName) < 0) return stored;
        return holdEnd(place, session, chainName, c.head).then(function () { return stored; });
      });
    });
    turn = run.catch(function () {});
    return run;
  }

  // A ticket closed or cancelled: its totals computed, signed, then stored by store(ticket). Not
  // stored, it keeps no signature: an open ticket carries none.
  // The latest seal begun on each header: a seal that fails gives its header back unsigned only
  // while no later one has begun, since the later one may be writing the same columns meanwhile
  // (its data already set, its signature still to come).
  var seals = new WeakMap();
  function sealTicket(ticket, store) {
    var h = ticket.ENTETE;
    var unsigned = common.pick(h, SIGNATURE_COLUMNS);
    var attempt = {};
    seals.set(h, attempt);
    var readAll = function () {
      return api.post(routes.headers.get, {MD_CAISSE_SESSION: h.MD_CAISSE_SESSION,
                                                           ZTICKET_STATUS: [STATUS.CLOSED, STATUS.CANCELLED]})
          .then(function (all) { return ticketsHead((all || []).filter(function (x) { return x.DO_PIECE_INTERNAL !== h.DO_PIECE_INTERNAL; })); });
    };
    return signatureChain(h.MD_CAISSE_SESSION, h.DO_PIECE_INTERNAL).then(function (last) {
      return chained(h.MD_CAISSE_SESSION, CH.TICKET, ticketsHead(last), function (head, key, stamp) {
        T.computeTotals(ticket);
        h.ZSYNCUP_FLAG = 0;
        h.ZSYNCUP_STATUS = 'pending';
        // Its last save's number, signed with it: an open copy held on the way stays older.
        records.nextSave(h);
        return signature.signTicket(ticket, head, key, stamp);
      }, function () {
        // Counted in the session's sales once stored, before its chain moves on (a voucher's store
        // answers its header alone: the ticket as signed is counted then).
        return store(ticket).then(function (saved) {
          return sold.noteSealed(saved && saved.ENTETE ? saved : ticket).then(function () { return saved; });
        });
      }, readAll, h);
    }).then(null, function (err) {
      if (seals.get(h) === attempt) SIGNATURE_COLUMNS.forEach(function (k) { h[k] = unsigned[k] === undefined ? null : unsigned[k]; });
      throw err;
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

  // A stored header written again after its ticket was stored (a print mark, a payment fix):
  // numbered for the next save, so that a late copy of an earlier save (the closing's, held on
  // the way) cannot undo it. Refused because a later write is stored meanwhile (409), the change
  // is made again on the stored header, unless that one holds it already (held(stored)).
  function writeHeader(h, held, change) {
    return api.post(routes.headers.update(h.DO_PIECE_INTERNAL), h).then(null, function (err) {
      if (err.status !== 409) throw err;
      return common.findTicket(h.DO_PIECE_INTERNAL).then(function (stored) {
        if (stored && held(stored.ENTETE)) return stored.ENTETE;
        if (!stored || !change) throw err;
        return api.post(routes.headers.update(h.DO_PIECE_INTERNAL), records.nextSave(change(Object.assign({}, stored.ENTETE))));
      });
    });
  }
  function printMarked(header) {
    return Object.assign(notePrint(header), {ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending'});
  }

  // The first print of a closed ticket that was left unprinted at its sale.
  function markPrinted(header) {
    var h = records.nextSave(printMarked(Object.assign({}, header)));
    return writeHeader(h, function (stored) { return stored.DO_PRINT_LAST === h.DO_PRINT_LAST; }, printMarked);
  }

  // The session's last closed ticket, for the reprint of the last receipt. Two tickets can close
  // within the same second, so the stored times cannot tell them apart: tickets are signed one at a
  // time as they close, and the one signed last is the one closed last.
  // The chain's last as the tenant keeps it (or the one sent to be stored, whose answer may have
  // been lost) names that ticket: it is read by its number, and a cancelled one leads back through
  // the tickets signed before it, one at a time. Without it, when the stored ticket is not the one
  // it names (a store that failed), or past a long run of cancelled tickets, the session's closed
  // headers are read.
  function lastClosedTicket(session) {
    var head = signature.laterHead(tenant.chainHead(session, CH.TICKET), tenant.pendingHead(session, CH.TICKET));
    function allClosed() {
      return api.post(routes.headers.get, {MD_CAISSE_SESSION: session, ZTICKET_STATUS: [STATUS.CLOSED]})
          .then(function (headers) {
            var last = check.latestClosed(headers || []);
            return last ? common.findTicket(last.DO_PIECE_INTERNAL) : null;
          });
    }
    function back(piece, seq, steps) {
      if (!piece || steps > 20) return allClosed();
      return common.findTicket(piece).then(function (t) {
        var h = t && t.ENTETE;
        // Not the record the chain names (stored again since, or not this session's): read them all.
        if (!h || h.MD_CAISSE_SESSION !== session || signature.seqOf(h.DO_SIGNATURE_DATA) !== seq) return allClosed();
        if (h.ZTICKET_STATUS === STATUS.CLOSED) return t;
        return seq > 1 ? back(h.DO_PIECE_INTERNAL_PREVIOUS, seq - 1, steps + 1) : null;
      }, function (err) {
        if (err && err.status === 400) return allClosed();
        throw err;
      });
    }
    return head ? back(head.PIECE, head.SEQ, 0) : allClosed();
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
      return common.allAnswered([api.post(routes.tickets.get, {MD_CAISSE_SESSION: c.device.CAISSE_SESSION}),
                                 api.post(routes.duplicates.get, {MD_CAISSE_SESSION: c.device.CAISSE_SESSION}),
                                 api.oneRow(routes.currentPieces.get, {MD_CAISSE: c.device.CAISSEGID}),
                                 api.post(routes.currentPieces.get, {MD_CAISSE_SESSION: c.device.CAISSE_SESSION})]);
    }).then(function (v) {
      var session = c.device.CAISSE_SESSION;
      var heads = {};
      Object.keys(CH).forEach(function (k) { heads[k] = tenant.chainHead(session, k); });
      return check.verifySession({session: session, tickets: v[0] || [], duplicates: v[1] || [], movements: tenant.cashOps(session),
                                  closing: null, closed: false, heads: heads, device: c.device, pieceInProgress: v[2],
                                  ends: check.endsOf(v[3], c.device.CAISSEGID), opening: check.openingOf(v[3], c.device.CAISSEGID)}, c.key);
    }).then(function (result) {
      c.result = result;
      return signature.fingerprint(c.key);
    }).then(function (fingerprint) {
      return Object.assign(c.result, {session: c.device.CAISSE_SESSION, fingerprint: fingerprint});
    });
  }

  // --- a duplicate of a printed ticket -----------------------------------------------------------
  // reason: {code, other} of the reasons offered (records.REASONS). The ticket's prints count
  // this one once it is stored. The duplicate signed and the header that counts it are kept in
  // the webview's storage until both are stored, so that a retry after a failure or a lost answer
  // (on the screen or after a reload) stores those same records again, never a second duplicate.
  // The kept copy is sealed (flows/common.js): one whose seal does not hold is refused, dropped.
  var DUP_KEY = 'vtq.pending-duplicate';
  function pendingDuplicate(piece) {
    var u = common.keptPeek(DUP_KEY);
    return u && u.dup && u.header && (!piece || u.header.DO_PIECE_INTERNAL === piece) ? u : null;
  }
  function checkedDuplicate(u) {
    var refusal = common.keptRefusal('Le duplicata ' + u.dup.DUP_PIECE_INTERNAL + ' du ticket ' + u.header.DO_PIECE_INTERNAL, false,
                                     "refaites le duplicata s'il est toujours à faire");
    return common.keptChecked(DUP_KEY, refusal).then(function (checked) {
      if (!checked || !checked.dup || !checked.header) throw Object.assign(common.refused(refusal), {keptRefused: true});
      return checked;
    }).then(null, function (err) {
      // Unless it is stored already, its number stays without a duplicate: the session's X and Z name it.
      if (!err || !err.keptRefused || !u.dup.MD_CAISSE_SESSION) throw err;
      var note = function () {
        return tenant.noteLost(u.dup.MD_CAISSE_SESSION, {piece: u.dup.DUP_PIECE_INTERNAL, what: 'duplicata non terminé', kind: 'duplicata'});
      };
      return foundDuplicate(u).then(function (found) { return found && !found.conflict ? null : note(); }, note)
          .then(function () { throw err; });
    });
  }
  // The duplicate stored under the kept one's number: the kept one itself when it is the same
  // record (the same ticket, the same reprint number), else {conflict: the other one}.
  function foundDuplicate(u) {
    return api.get(routes.duplicates.find(u.dup.DUP_PIECE_INTERNAL)).then(function (found) {
      if (!found || found.DUP_PIECE_INTERNAL !== u.dup.DUP_PIECE_INTERNAL) return null;
      var same = found.DO_PIECE_INTERNAL === u.dup.DO_PIECE_INTERNAL && Number(found.DUP_NUMIMP) === Number(u.dup.DUP_NUMIMP);
      return same ? found : {conflict: found};
    }, function (err) {
      if (err.status === 400 || err.status === 404) return null;
      throw err;
    });
  }
  function conflictText(kept, other, dup) {
    return 'Le numéro de duplicata ' + kept.DUP_PIECE_INTERNAL + ' est déjà pris par le duplicata du ticket ' + other.DO_PIECE_INTERNAL +
        ' (réimpression n° ' + other.DUP_NUMIMP + ') : celui du ticket ' + kept.DO_PIECE_INTERNAL + ' est enregistré sous le numéro suivant, ' +
        dup.DUP_PIECE_INTERNAL + '.';
  }
  // The kept duplicate whose number another one took: nothing of it is stored, so it is made
  // again, for the same ticket, reason and cashier, under the next free number, signed after the
  // chain's stored last; the conflict is told with it (dup.conflict).
  function renumbered(u, other) {
    host.storage.setJson(DUP_KEY, null);
    var ctx = {user: {GID: u.dup.MD_CAISSIERGID, LIB: u.dup.MD_CAISSIER_LIB}};
    return common.findTicket(u.dup.DO_PIECE_INTERNAL).then(function (ticket) {
      return newDuplicate(ctx, ticket.ENTETE, {code: u.dup.DUP_MOTIF, other: u.dup.DUP_MOTIF_AUTRE}, other);
    }).then(function (r) {
      r.dup.conflict = conflictText(u.dup, other, r.dup);
      return r;
    });
  }
  // The duplicate kept, stored once (found stored, or created); its chain moves on to it.
  // Answers {dup} once stored, or {conflict} when another duplicate holds its number.
  function storeDuplicateRecord(u) {
    return foundDuplicate(u).then(function (found) {
      if (found && found.conflict) return found;
      return (found ? Promise.resolve(found) : api.post(routes.duplicates.create, u.dup)).then(function (dup) {
        return tenant.noteChained(u.dup.MD_CAISSE_SESSION, CH.DUPLICATA, u.head).then(function () {
          // Its chain's end, which the stopped flow may not have written.
          return holdEnd(u.header, u.dup.MD_CAISSE_SESSION, CH.DUPLICATA, u.head);
        }).then(function () { return {dup: dup}; });
      });
    });
  }
  // Then the header that counts its print; nothing of it waits any more.
  function storeDuplicate(u, record) {
    var c = {};
    return (record || storeDuplicateRecord(u)).then(function (r) {
      if (r.conflict) return renumbered(u, r.conflict).then(function (again) { c.again = again; });
      c.stored = r.dup;
      // The same header each time it is sent again (the same number): one stored already
      // holds its print.
      return writeHeader(u.header, function (stored) { return stored.DO_PRINT_LAST === u.header.DO_PRINT_LAST; }, printMarked);
    }).then(function (header) {
      if (c.again) return c.again;
      host.storage.setJson(DUP_KEY, null);
      c.stored.seq = u.seq;
      return {dup: c.stored, header: header};
    });
  }

  // A duplicate asked again for the ticket whose last one stopped takes that one; one kept for
  // another ticket is settled first (finishDuplicate), so that no two duplicates follow the same one.
  function duplicate(ctx, ticketHeader, reason) {
    var kept = pendingDuplicate(ticketHeader.DO_PIECE_INTERNAL);
    var made = kept ? checkedDuplicate(kept).then(function (u) { return storeDuplicate(u); }) : finishDuplicate().then(function () {
      return newDuplicate(ctx, ticketHeader, reason);
    });
    return made.then(function (r) {
      Object.assign(ticketHeader, common.pick(r.header || {}, ['DO_PRINT_NB', 'DO_PRINT_AT', 'DO_PRINT_LAST']));
      return r.dup;
    });
  }

  // A new duplicate of the ticket, numbered and signed after the chain's last, kept (above).
  // taken: a number another duplicate holds (a conflict): the new one goes past it, to the first
  // number none holds.
  function freeNumber(device, stamp, seq) {
    var tries = 0;
    function at(n) {
      var piece = records.duplicatePiece(device, stamp, n);
      return api.get(routes.duplicates.find(piece)).then(function (found) {
        return found && found.DUP_PIECE_INTERNAL === piece && ++tries < 100 ? at(n + 1) : n;
      }, function (err) {
        if (err.status === 400 || err.status === 404) return n;
        throw err;
      });
    }
    return at(seq);
  }
  function newDuplicate(ctx, ticketHeader, reason, taken) {
    var c = {};
    var why = records.dupReason(reason && reason.code, reason && reason.other);
    if (why.error) return Promise.reject(common.refused(why.error));
    // The last duplicate (for the next number), the session's (the chain's last as stored, and
    // the numbers taken) and the device record, asked together.
    return common.allAnswered([
      api.oneRow(routes.duplicates.get, {MD_SITEGID: ticketHeader.MD_SITEGID, MD_CAISSE: ticketHeader.MD_CAISSE}),
      api.post(routes.duplicates.get, {MD_CAISSE_SESSION: ticketHeader.MD_CAISSE_SESSION}),
      api.findDevice(ticketHeader.MD_CAISSE)
    ]).then(function (v) {
          var dups = v[1] || [];
          var device = common.requireDevice(v[2]);
          var seq = [v[0]].concat(dups).reduce(function (top, d) {
            return d ? Math.max(top, common.sequenceOf(d.DUP_PIECE_INTERNAL)) : top;
          }, Math.max(device.LASTSEQ_DUPLICATA || 0, taken ? common.sequenceOf(taken.DUP_PIECE_INTERNAL) : 0)) + 1;
          var stamp = now();
          c.dups = dups;
          c.device = device;
          c.stamp = stamp;
          return taken ? freeNumber(device, stamp, seq) : seq;
        }).then(function (seq) {
          var device = c.device, stamp = c.stamp;
          c.seq = seq;
          c.dup = Object.assign({DUP_PIECE_INTERNAL: records.duplicatePiece(device, stamp, seq)},
                                records.duplicateOfTicket(ticketHeader, device), {
            // The duplicate's record carries no cashier code: the local API stores none (MD_CAISSIER).
            MD_CAISSIERGID: ctx.user.GID, MD_CAISSIER_LIB: ctx.user.LIB,
            MD_DATE_CREATION: stamp, DUP_DATE: stamp, DUP_DATE_UTC: common.nowUtc(),
            VTQ_APP_VERSION: host.infos.APP_VERSION_ID,
            ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending', ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: ''
          }, common.pick(why, ['DUP_MOTIF', 'DUP_MOTIF_LIB', 'DUP_MOTIF_AUTRE']));
          // Signed in its chain's turn; kept once signed, and stored after that (storeDuplicate).
          return chained(ticketHeader.MD_CAISSE_SESSION, CH.DUPLICATA, duplicatesHead(c.dups), function (head, key, signedAt) {
            return signature.signDuplicate(c.dup, head, key, signedAt).then(function (next) { c.head = next; return next; });
          }, function () {
            var header = records.nextSave(printMarked(Object.assign({}, ticketHeader)));
            c.kept = {dup: c.dup, head: c.head, seq: c.seq, header: header};
            return common.keep(DUP_KEY, c.dup.MD_CAISSE_SESSION, c.kept).then(function () {
              return api.post(routes.duplicates.create, c.dup);
            });
          }, null, ticketHeader);
        }).then(function (dup) { return storeDuplicate(c.kept, Promise.resolve({dup: dup})); });
  }

  // At the opening of the cash desk: a duplicate kept by a flow that stopped is finished when it
  // reached the back end (it is signed and stored: its copy is printed), and dropped when it did
  // not (nothing of it is stored). Answers {ticket, dup} to print, or null.
  function finishDuplicate() {
    var peek = pendingDuplicate(null);
    if (!peek) { host.storage.setJson(DUP_KEY, null); return Promise.resolve(null); }
    return checkedDuplicate(peek).then(function (u) { return finishKeptDuplicate(u); });
  }
  function finishKeptDuplicate(u) {
    return foundDuplicate(u).then(function (found) {
      if (!found) {
        host.storage.setJson(DUP_KEY, null);
        return null;
      }
      var stored = found.conflict ? Promise.resolve(found) : tenant.noteChained(u.dup.MD_CAISSE_SESSION, CH.DUPLICATA, u.head).then(function () {
        return holdEnd(u.header, u.dup.MD_CAISSE_SESSION, CH.DUPLICATA, u.head);
      }).then(function () { return {dup: found}; });
      return storeDuplicate(u, stored).then(function (r) {
        return common.findTicket(u.header.DO_PIECE_INTERNAL).then(function (t) { return {ticket: t, dup: r.dup}; });
      });
    });
  }

  // --- fixing the payment modes of a closed ticket ---------------------------------------------------
  // changes: PK_ID of a payment -> the payment mode it takes; reason: why, as the cashier typed it;
  // settings: the cash desk's functions (a payment fixed into cash is rounded as cash is there).
  // Each payment changed is written again whole for its new mode and the header's totals follow;
  // the fix, with its reason and every column it changes, is a signed record of the journal kept
  // in the header's trail. A fix whose payment updates did not all go through (the trail names
  // values its payments do not hold) is finished first.
  // A gift card's balance moves with its payments: none is fixed to or from a card.
  var CARD_FIX = 'Un règlement par carte cadeau ne se corrige pas : le solde de la carte ne suivrait pas.';
  // keep(signed): told the signed header and its chain's head before they are sent (and waited
  // for), so that a flow cut after that sends the same again (finishFix).
  function fixPayments(ctx, piece, changes, reason, settings, keep) {
    var c = {};
    var motif = String(reason || '').trim();
    // The fix's rules on the ticket as stored, then the payments as it makes them.
    function ruled(ticket) {
      ticket.REGLEMENTS.forEach(function (p) {
        var mode = changes[p.PK_ID];
        if (mode && (giftcards.isCardMode(mode) || giftcards.isCardPayment(p))) throw common.refused(CARD_FIX);
      });
      if (!motif) throw common.refused('Saisissez le motif de la correction.');
      c.stored = ticket.REGLEMENTS.map(function (p) { return Object.assign({}, p); });
      // The payments as the fixes so far made them.
      var byId = {};
      ticket.REGLEMENTS.forEach(function (p) { byId[p.PK_ID] = p; });
      signature.trailOf(ticket.ENTETE).forEach(function (fix) {
        (fix.CHANGES || []).forEach(function (x) {
          if (x.TABLE === 'REGLEMENT' && byId[x.PK_ID]) byId[x.PK_ID][x.FIELD] = x.TO;
        });
      });
      c.before = ticket;
      c.after = JSON.parse(JSON.stringify(ticket));
      var fixed = false;
      c.after.REGLEMENTS.forEach(function (p) {
        var mode = changes[p.PK_ID];
        if (!mode || String(mode.CBINDICE) === String(p.N_REGLEMENT)) return;
        T.refixPayment(p, mode, T.isReturn(ticket.ENTETE), settings, T.paidBy(c.after, mode));
        fixed = true;
      });
      c.fixed = fixed;
      return fixed ? Promise.all([sessionHeaders(ticket.ENTETE.MD_CAISSE_SESSION), tenant.closingOf(ticket.ENTETE.MD_CAISSE_SESSION)]) : null;
    }
    return common.findTicket(piece).then(function (ticket) {
      try { return ruled(ticket); } catch (e) {
        // Refused by the rules before anything is signed or stored: there is nothing to finish.
        throw Object.assign(e, {nothingStored: true});
      }
    }).then(function (read) {
      var headers = read && read[0];
      var after = c.after;
      // The header as it goes out, numbered once the fix is signed (the number is outside what the
      // fix changes).
      var numbered = function () {
        return records.nextSave(Object.assign({}, after.ENTETE, {ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending'}));
      };
      if (!c.fixed) return api.post(routes.headers.update(piece), numbered());
      T.computeTotals(after);
      return chained(after.ENTETE.MD_CAISSE_SESSION, CH.JOURNAL, journalHead(after.ENTETE.MD_CAISSE_SESSION, headers, read[1]),
                     function (head, key, stamp) {
        return signature.signCorrection(c.before, after, {MD_CAISSIERGID: ctx.user.GID, DATE: now(), MOTIF: motif}, head, key, stamp)
            .then(function (r) { c.head = r.head; return r.head; });
      }, function () {
        var header = numbered();
        return Promise.resolve(keep && keep({header: header, head: c.head})).then(function () {
          return api.post(routes.headers.update(piece), header);
        });
      }, null, after.ENTETE);
    }).then(function (header) {
      c.after.ENTETE = header;
      var steps = Promise.resolve();
      c.after.REGLEMENTS.forEach(function (p, i) {
        var was = c.stored[i];
        if (signature.FIXED.REGLEMENT.every(function (f) { return signature.value(was[f]) === signature.value(p[f]); })) return;
        steps = steps.then(function () { return api.post(routes.payments.update, p); });
      });
      return steps;
    }).then(function () { return c.after; });
  }

  // Whether the stored ticket holds what the last fix of its trail wrote into its payments.
  function fixStored(ticket) {
    var trail = signature.trailOf(ticket.ENTETE);
    var last = trail[trail.length - 1];
    if (!last) return false;
    var byId = {};
    ticket.REGLEMENTS.forEach(function (p) { byId[p.PK_ID] = p; });
    return (last.CHANGES || []).every(function (x) {
      return x.TABLE !== 'REGLEMENT' || (byId[x.PK_ID] && signature.value(byId[x.PK_ID][x.FIELD]) === signature.value(x.TO));
    });
  }

  // A payment fix cut once its header was signed (a reload, a lost or held answer): the same
  // signed header stored again (one held on its way then stores nothing new), its chain moved on,
  // then the payments its trail names. Answers the ticket as stored once the fix holds in it, or
  // null while it does not.
  function finishFix(ctx, mark, settings) {
    var h = mark.header;
    var fix = signature.trailOf(h).slice(-1)[0];
    // Refused for a later write: that one was made on the fixed header when it holds the fix.
    var held = function (stored) {
      return !!fix && signature.trailOf(stored).some(function (c) { return c.PIECE === fix.PIECE; });
    };
    return writeHeader(h, held, null).then(function () {
      if (!mark.head) return null;
      return tenant.noteChained(h.MD_CAISSE_SESSION, CH.JOURNAL, mark.head).then(function () {
        // Its chain's end, which the cut flow may not have written.
        return holdEnd(h, h.MD_CAISSE_SESSION, CH.JOURNAL, mark.head);
      });
    }).then(function () {
      return fixPayments(ctx, h.DO_PIECE_INTERNAL, {}, mark.reason || '-', settings);
    }).then(function () {
      return common.findTicket(h.DO_PIECE_INTERNAL);
    }).then(function (stored) { return fixStored(stored) ? stored : null; });
  }

  // --- cash paid in or out ---------------------------------------------------------------------------
  // A movement of the drawer, signed after the session's previous one as it happens, then kept by
  // the tenant.
  function sealMovement(op) {
    var session = op.MD_CAISSE_SESSION;
    return chained(session, CH.MOUVEMENT, recordsHead(tenant.cashOps(session)), function (head, key, stamp) {
      return signature.signMovement(op, head, key, stamp);
    }, function () { return tenant.addCashOp(op); });
  }

  // --- the Z closing's record ------------------------------------------------------------------------
  // Signed after the session's last payment fix, over the session's totals, the last numbers of
  // its tickets, duplicates and movements, the drawer's count and gap and its movements, and handed to the tenant
  // with the session's closed records by closeSession(closing). A closing run again takes the
  // record the tenant already keeps.
  function sealClosing(device, tickets, duplicates, report, closeSession) {
    var session = device.CAISSE_SESSION;
    return tenant.closingOf(session).then(function (kept) {
      if (kept) return closeSession(kept).then(function (closed) { return {closed: closed, closing: kept}; });
      // The Z report was made from these same tickets: its totals are not counted again.
      var z = zRecord.closingRecord(device, {tickets: tickets, duplicates: duplicates, report: report, totals: report,
                                             movements: tenant.cashOps(session)}, now());
      var headers = tickets.map(function (t) { return t.ENTETE; });
      return chained(session, CH.JOURNAL, journalHead(session, headers, null), function (head, key, stamp) {
        return signature.signClosing(z, head, key, stamp);
      }, function () { return closeSession(z); }).then(function (closed) { return {closed: closed, closing: z}; });
    });
  }

  return {signatureChain: signatureChain, duplicateChain: duplicateChain, sealTicket: sealTicket, notePrint: notePrint,
          markPrinted: markPrinted, lastClosedTicket: lastClosedTicket, verifyChain: verifyChain, duplicate: duplicate,
          finishDuplicate: finishDuplicate, finishFix: finishFix, fixStored: fixStored,
          fixPayments: fixPayments, sealMovement: sealMovement, sealClosing: sealClosing};
});
