// The local tenant's closings: what an open session keeps for its working (the last signed record
// of each of its chains, its cash movements, each signed as it happens) and, at its closing, its
// records with the closing's signed record, as the verifier reads them. A part of the local
// tenant (ui/js/tenant.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenantClosings = factory(VTQ.util, VTQ.tenantBase, VTQ.tenantDevices, VTQ.tenantSessionKeys, VTQ.tenantCards);
})(this, function (util, base, devices, sessionKeys, cards) {
  'use strict';
  var nowText = util.nowText;
  var get = base.get, near = base.near, far = base.far, store = base.store, closedRecord = base.closedRecord;

  return {
    // Closes the cash desk's session with its closing report; closing a session already closed
    // answers the same record again, so that an interrupted Z closing can be run again. The
    // session's records are kept with its closed device record: its tickets (in records of their
    // own), duplicates, cash movements, chain heads and the closing's signed record (records:
    // {duplicates, closing, and, when the tickets came with their answer's bytes, ticketsAnswer and
    // the tickets changed since, changedTickets}); its key is forgotten.
    closeSession: function (caissegid, session, report, tickets, recs) {
      return devices.getDevice(caissegid).then(function (d) {
        if (!d) throw new Error('Caisse inconnue.');
        if (d.CAISSE_SESSION !== session) throw new Error('Cette session est inconnue du serveur.');
        return Promise.all([closedRecord(session), base.referenceOps(tickets)]).then(function (v) {
          var was = v[0], referenced = v[1];
          if (d.CAISSE_SESSION_ETAT === 0 && was) return null;
          return store.update(function () {
            var counted = report.counted === undefined || report.counted === null ? report.expectedCash : report.counted;
            var w = devices.devicesWith(caissegid, {CAISSE_SESSION_ETAT: 0, CAISSE_SESSION_CLOTURE: nowText(),
                                                    CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE: report.expectedCash,
                                                    CAISSE_SESSION_CLOTURE_SOLDE_CAISSE: counted,
                                                    CAISSE_SESSION_CLOTURE_SOLDE_ECART: report.gap || 0,
                                                    CLOTURE_SOLDE_FOND_CAISSE: counted,
                                                    CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS: JSON.stringify(report.countItems || [])});
            var kept = {report: report, tickets: tickets, cashOps: get('cashOps:' + session) || [],
                        duplicates: (recs && recs.duplicates) || [], closing: (recs && recs.closing) || null,
                        device: Object.assign({}, w.found)};
            if (recs && recs.ticketsAnswer) Object.assign(kept, {ticketsAnswer: recs.ticketsAnswer, changedTickets: recs.changedTickets || []});
            var records = store.closingRecords(session, kept);
            // What the closing holds leaves the outbox: each ticket and duplicate is kept once.
            var copies = store.heldKeys(records[0].value).map(function (k) { return far(k, undefined); });
            return records.concat(copies, referenced, [near('devices', w.list)]);
          }, 'clôture de la session');
        });
      }).then(function () {
        // The closing stands even when the store does not answer the forgetting: the key left
        // there is a closed session's, under which nothing is signed any more.
        return sessionKeys.forgetKey(session).catch(function () {}).then(function () { return devices.getDevice(caissegid); });
      });
    },
    // The highest ticket and duplicate numbers the cash desk's closed sessions hold, as their
    // closings keep their signed tickets and duplicates: after a Z they are all that remembers
    // them (the ticket tables are emptied). {TICKET, DUPLICATA: the sequences, ticket, duplicate:
    // their numbers (null: none)}.
    closedNumbers: function (caissegid) {
      return store.farRecords('closing:').then(function (all) {
        var top = {TICKET: 0, DUPLICATA: 0, ticket: null, duplicate: null};
        var raise = function (seq, name, piece) {
          var n = /(\d{1,6})$/.exec(String(piece || ''));
          if (n && parseInt(n[1], 10) > top[seq]) { top[seq] = parseInt(n[1], 10); top[name] = piece; }
        };
        Object.keys(all).forEach(function (k) {
          var kept = all[k];
          if (!kept || !kept.closing || kept.closing.MD_CAISSE !== caissegid) return;
          (kept.tickets || []).forEach(function (piece) { raise('TICKET', 'ticket', piece); });
          (kept.duplicates || []).forEach(function (d) { raise('DUPLICATA', 'duplicate', d && d.DUP_PIECE_INTERNAL); });
        });
        return top;
      });
    },
    // The signed record of a session's closing, once the tenant keeps it (a promise; null before).
    closingOf: base.closingOf,
    // The numbers of the tickets the tenant keeps with a session's closing, and its report (null
    // before it).
    closedTickets: function (session) {
      return closedRecord(session).then(function (kept) { return kept ? kept.tickets || [] : null; });
    },
    closedReport: function (session) {
      return closedRecord(session).then(function (kept) { return kept && kept.report ? kept.report : null; });
    },
    // A closed session whole, as the verifier's --tenant file holds it: {closings: {session: …}}:
    // the tickets the closing covers (the closing cashier's) and, as `others`, the session's
    // other tickets, which reached the tenant through the sync-up (its outbox).
    exportSession: function (session) {
      return closedRecord(session).then(function (kept) {
        if (!kept) return {closings: {}};
        return Promise.all([store.closedTickets(session, kept), store.farRecords('ticket:')]).then(function (both) {
          var tickets = both[0];
          var mine = {};
          tickets.forEach(function (t) { mine[t.ENTETE.DO_PIECE_INTERNAL] = true; });
          var others = Object.keys(both[1]).map(function (k) { return both[1][k]; }).filter(function (t) {
            return t && t.ENTETE && t.ENTETE.MD_CAISSE_SESSION === session && !mine[t.ENTETE.DO_PIECE_INTERNAL];
          });
          var out = {};
          out[session] = Object.assign({}, kept, {tickets: tickets, others: others}, cards.giftCardsOf(tickets.concat(others)));
          var named = Object.keys(out[session].keyClosings);
          return Promise.all(named.map(base.closingOf)).then(function (zs) {
            var closings = {};
            named.forEach(function (k, i) { if (zs[i]) closings[k] = zs[i]; });
            out[session].keyClosings = closings;
            return out;
          });
        }).then(function (out) {
          ['ticketChunks', 'ticketsAs', 'changedTickets'].forEach(function (k) { delete out[session][k]; });
          return {closings: out};
        });
      });
    },
    // The last signed record {SEQ, PIECE, SIGNATURE} of each of the session's chains (TICKET,
    // DUPLICATA, JOURNAL, MOUVEMENT), and its move once the next is stored.
    chainHead: function (session, chain) {
      var heads = get('chains:' + session);
      return heads && heads[chain] && heads[chain].SEQ ? heads[chain] : null;
    },
    noteChained: function (session, chain, head) {
      return store.update(function () {
        var heads = Object.assign({}, get('chains:' + session));
        heads[chain] = head;
        var ops = [near('chains:' + session, heads)];
        var pending = get('pending:' + session);
        if (pending && pending[chain]) {
          var rest = Object.assign({}, pending);
          delete rest[chain];
          ops.push(near('pending:' + session, rest));
        }
        return ops;
      }, 'chaîne de signatures');
    },
    // A record signed and sent to be stored, until its store is confirmed: it may be stored even
    // when its answer was lost.
    notePending: function (session, chain, head) {
      return store.update(function () {
        var pending = Object.assign({}, get('pending:' + session));
        pending[chain] = head;
        return [near('pending:' + session, pending)];
      }, 'chaîne de signatures');
    },
    pendingHead: function (session, chain) { return (get('pending:' + session) || {})[chain] || null; },
    // A number the session took for a record that will never be stored (a kept copy refused): kept
    // with the session so that its X and Z name it. entry: {piece, what}.
    noteLost: function (session, entry) {
      var key = 'lost:' + session;
      var list = (get(key) || []).filter(function (x) { return x.piece !== entry.piece; });
      return store.update(function () { return [near(key, list.concat([entry]))]; }, 'numéros sans ticket');
    },
    lostNumbers: function (session) { return (get('lost:' + session) || []).slice(); },
    // Cash paid in and out: kept with the open session until its closing takes them.
    addCashOp: function (op) {
      var key = 'cashOps:' + op.MD_CAISSE_SESSION;
      return store.update(function () { return [near(key, (get(key) || []).concat([op]))]; }, 'mouvement de caisse')
          .then(function () { return op; });
    },
    // The movements of an open session (its closed record keeps those of a closed one).
    cashOps: function (session) { return (get('cashOps:' + session) || []).slice(); }
  };
});
