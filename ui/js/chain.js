// The chains of a cash-desk session checked from its stored records (the Z closing's record is
// made in zrecord.js, whose totals, drawer and movements the check makes again).
// Pure: the page gives it the records it read from the local API, tools/verify-chain.mjs those
// of a database file or of the tenant's keeping; both give the public key the operator typed.
// A session has four chains (signature.js): its tickets, its duplicates, its journal (payment
// fixes, then the closing) and its cash movements. Each is walked in the order of its records' numbers (SEQ,
// inside the signed text), never in an order of storage or of time; then its end is held against
// what else knows it: the last number the closing signed, the last record the session knows of,
// the device record's last sequences and the piece in progress.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'), require('./signature.js'), require('./giftcards.js'), require('./zrecord.js'));
  else root.VTQ.chain = factory(root.VTQ.money, root.VTQ.signature, root.VTQ.giftcards, root.VTQ.zRecord);
})(this, function (M, S, G, Z) {
  'use strict';
  var ACTIVE = 0, PAUSED = 1, CLOSED = 2, CANCELLED = 3;
  var CH = S.CHAINS;

  // The last six digits of a ticket's or a piece's number.
  function numberOf(text) {
    var m = /(\d{1,6})$/.exec(String(text || ''));
    return m ? parseInt(m[1], 10) : null;
  }

  // The end of each chain whose records the database file holds (tickets, duplicates, payment
  // fixes), kept by the page in a row of its own beside the cash desk's piece in progress, written
  // once each record is stored: MD_CAISSE is the cash desk's and the chain's name, DC_PIECE the
  // last record's piece and its number on six digits, so that the file shows how far each chain
  // went even when its last records are gone.
  var HELD = [CH.TICKET, CH.DUPLICATA, CH.JOURNAL];
  function endKey(caissegid, chainName) { return String(caissegid || '') + '#' + chainName; }
  function endText(head) {
    var n = String(head.SEQ);
    while (n.length < 6) n = '0' + n;
    return head.PIECE + '#' + n;
  }
  function endOf(text) {
    var m = /^(.*)#(\d{6,})$/.exec(String(text || ''));
    return m ? {PIECE: m[1], SEQ: parseInt(m[2], 10)} : null;
  }
  // The numbers a session opened after, kept by the page in a row of its own beside the ends (its
  // MD_CAISSE the cash desk's and OPENING), written once when the session reaches this workstation
  // and signed with the session's key (S.signOpening): the numbers its records took run from there,
  // so the file shows that records were made even when every one of them and their ends are gone,
  // and the row cannot be moved on without the key. Its DC_PIECE holds the signed text and its
  // signature; a row of an earlier build held "T" and the last ticket number, "#D" and the last
  // duplicate number, unsigned.
  var OPENING = 'OUVERTURE';
  function openingKey(caissegid) { return endKey(caissegid, OPENING); }
  function openingRecord(caissegid, session, numbers) {
    return {PIECE: String(session || '') + '-' + OPENING, MD_CAISSE: caissegid, MD_CAISSE_SESSION: session,
            LAST_TICKET: Number(numbers.TICKET) || 0, LAST_DUPLICATA: Number(numbers.DUPLICATA) || 0};
  }
  function openingPiece(record) { return JSON.stringify({DATA: record.DATA, SIGNATURE: record.SIGNATURE}); }
  // The opening a row gives: its numbers and its signed record (null in a row of an earlier build,
  // or one that no longer reads).
  function openingOfRow(text) {
    var signed = null;
    try { signed = JSON.parse(String(text || '')); } catch (e) { signed = null; }
    if (signed && typeof signed === 'object' && typeof signed.DATA === 'string') {
      var f = S.recordOf(signed.DATA, 'OUVERTURE') || {};
      return {TICKET: parseInt(f.LAST_TICKET, 10) || 0, DUPLICATA: parseInt(f.LAST_DUPLICATA, 10) || 0,
              record: {DATA: signed.DATA, SIGNATURE: signed.SIGNATURE, fields: f}};
    }
    var m = /^T(\d{6,})#D(\d{6,})$/.exec(String(text || ''));
    return m ? {TICKET: parseInt(m[1], 10), DUPLICATA: parseInt(m[2], 10), record: null}
             : {TICKET: null, DUPLICATA: null, record: null};
  }
  function openingOf(rows, caissegid) {
    var out = null;
    (rows || []).forEach(function (r) {
      var mine = caissegid ? r.MD_CAISSE === endKey(caissegid, OPENING) : String(r.MD_CAISSE || '').slice(-(OPENING.length + 1)) === '#' + OPENING;
      if (mine) out = openingOfRow(r.DC_PIECE);
    });
    return out;
  }
  // The opening's row against the session's key: signed, by that key, for this session and cash
  // desk. A row the session's key did not sign (an earlier build's, or one written over) proves
  // none of its numbers.
  function openingHolds(s, publicKey) {
    var o = s.opening;
    if (!o) return Promise.resolve(null);
    var named = function (reason) {
      return {kind: 'ouverture', piece: s.session || null, seq: null, reason: reason + ' (VTQ_TICKCURRENTPIECE ' + OPENING + ')'};
    };
    var r = o.record;
    if (!r) return Promise.resolve(named('ouverture non signée : ses numéros ne sont pas prouvés'));
    var format = S.formatOf(r.DATA);
    if (!S.readable(format)) return Promise.resolve(named('ouverture au format ' + format + ' non lu par ce vérificateur'));
    return S.verify(publicKey, r.DATA, r.SIGNATURE).then(function (good) {
      if (!good) return named('ouverture modifiée : signature invalide');
      var f = r.fields || {};
      var desk = s.device && s.device.CAISSEGID;
      if (f.MD_CAISSE_SESSION !== s.session || (desk && f.MD_CAISSE !== desk)) return named('ouverture d\'une autre session');
      return null;
    });
  }
  // The ends the rows of a session give, by chain (the highest where a chain has several rows: a
  // creation sent twice).
  function endsOf(rows, caissegid) {
    var out = {};
    (rows || []).forEach(function (r) {
      HELD.forEach(function (k) {
        var mine = caissegid ? r.MD_CAISSE === endKey(caissegid, k) : String(r.MD_CAISSE || '').slice(-(k.length + 1)) === '#' + k;
        var e = mine ? endOf(r.DC_PIECE) : null;
        if (e && (!out[k] || e.SEQ > out[k].SEQ)) out[k] = e;
      });
    });
    return out;
  }

  // The session's closed ticket signed last, for the reprint of the last receipt: by its number in
  // the tickets' chain, then by its time (a ticket stored before the chain was numbered).
  function latestClosed(headers) {
    function rank(h) { var seq = S.seqOf(h.DO_SIGNATURE_DATA); return seq === null ? -1 : seq; }
    return (headers || []).reduce(function (best, h) {
      if (!best) return h;
      var a = rank(h), b = rank(best);
      if (a !== b) return a > b ? h : best;
      return String(h.DO_DATE || '') > String(best.DO_DATE || '') ? h : best;
    }, null);
  }

  function byPkId(a, b) { return String(a.PK_ID) < String(b.PK_ID) ? -1 : String(a.PK_ID) > String(b.PK_ID) ? 1 : 0; }
  // A ticket's header and payments as it signed them: each fix undone, from the last one. A value
  // that does not hold what a fix made of it was changed outside a fix: it is named (the header,
  // or the payment's rank in the signed order, and the column); a row that holds, in every column
  // a fix changed, the value from before it was left unfinished (its update never went through),
  // or set back: it is named too, as a fix unfinished.
  function asSigned(ticket, fixes) {
    var header = Object.assign({}, ticket.ENTETE);
    var byId = {};
    var payments = (ticket.REGLEMENTS || []).map(function (p) { var x = Object.assign({}, p); byId[x.PK_ID] = x; return x; });
    var ranked = payments.slice().sort(byPkId);
    var unfixed = null;
    // A payment by its number (RG_NO_INTERNAL), in whose order the receipt prints the payments;
    // one without a number by its rank in the signed order.
    function where(x, target) {
      if (x.TABLE === 'ENTETE') return 'ENTETE';
      var no = Number(target.RG_NO_INTERNAL);
      return 'REGLEMENT ' + (Number.isInteger(no) && no > 0 ? no : ranked.indexOf(target) + 1);
    }
    fixes.slice().sort(function (a, b) { return S.seqOf(b.DATA) - S.seqOf(a.DATA); }).forEach(function (c) {
      var rows = {};
      (c.CHANGES || []).forEach(function (x) {
        var target = x.TABLE === 'ENTETE' ? header : byId[x.PK_ID];
        if (!target) return;
        var k = x.TABLE + ' ' + (x.PK_ID || '');
        var r = rows[k] || (rows[k] = {target: target, x: x, before: true});
        r.before = r.before && S.value(target[x.FIELD]) === S.value(x.FROM);
      });
      Object.keys(rows).forEach(function (k) {
        if (!unfixed && rows[k].before) unfixed = {where: where(rows[k].x, rows[k].target), field: null, unfinished: true};
      });
      (c.CHANGES || []).slice().reverse().forEach(function (x) {
        var target = x.TABLE === 'ENTETE' ? header : byId[x.PK_ID];
        if (!target) return;
        if (!unfixed && S.value(target[x.FIELD]) !== S.value(x.TO)) unfixed = {where: where(x, target), field: x.FIELD};
        target[x.FIELD] = x.FROM;
      });
    });
    // Its save number as signed: the writes after the signature number on (S.moreParamsSigned).
    header.DO_MOREPARAMS_JSON = S.moreParamsSigned(header.DO_MOREPARAMS_JSON, ticket.ENTETE.DO_SIGNATURE_DATA);
    return {ENTETE: header, REGLEMENTS: payments, unfixed: unfixed};
  }

  // A closed or cancelled ticket stored whole: signed, each fix of its payments stored with it, and
  // the stored values those its signature covers. A header stored ahead of its lines (a return
  // voucher), or a fix ahead of its payments, is not yet: what goes up or is counted waits for it.
  function isWhole(ticket) {
    var h = ticket && ticket.ENTETE;
    if (!h || !h.DO_SIGNATURE || !h.DO_SIGNATURE_DATA) return false;
    var seq = S.seqOf(h.DO_SIGNATURE_DATA), format = S.formatOf(h.DO_SIGNATURE_DATA);
    if (seq === null || !S.readable(format)) return false;
    var signed = asSigned(ticket, S.trailOf(h));
    return !signed.unfixed && S.difference(S.ticketText(ticket, seq, signed, format), h.DO_SIGNATURE_DATA) === null;
  }
  function isWholeDuplicate(d) {
    if (!d || !d.DUP_SIGNATURE || !d.DUP_SIGNATURE_DATA) return false;
    var seq = S.seqOf(d.DUP_SIGNATURE_DATA), format = S.formatOf(d.DUP_SIGNATURE_DATA);
    return seq !== null && S.readable(format) && S.difference(S.duplicateText(d, seq, format), d.DUP_SIGNATURE_DATA) === null;
  }

  // What each fix changed, as the verifier and the X and Z reports show it: the ticket, each
  // payment's mode before and after, its amount, and why.
  function fixSummary(c, payments) {
    var byId = {};
    (payments || []).forEach(function (p) { byId[p.PK_ID] = p; });
    var changes = {}, order = [];
    (c.CHANGES || []).forEach(function (x) {
      if (x.TABLE !== 'REGLEMENT' || (x.FIELD !== 'N_REGLEMENT' && x.FIELD !== 'N_REGLEMENTLIB')) return;
      if (!changes[x.PK_ID]) { order.push(x.PK_ID); changes[x.PK_ID] = {payment: x.PK_ID, from: {}, to: {}}; }
      var key = x.FIELD === 'N_REGLEMENT' ? 'mode' : 'label';
      changes[x.PK_ID].from[key] = x.FROM;
      changes[x.PK_ID].to[key] = x.TO;
    });
    return {piece: c.PIECE, seq: c.SEQ, ticket: c.DO_PIECE_INTERNAL, date: c.DATE, reason: c.MOTIF || '',
            changes: order.map(function (k) {
              var p = byId[k];
              return Object.assign(changes[k], {amount: p ? M.toCents(p.RG_MONTANT) : null});
            })};
  }
  // The fixes of whole tickets, in the order they were signed.
  function fixList(tickets) {
    var out = [];
    (tickets || []).forEach(function (t) {
      S.trailOf(t.ENTETE).forEach(function (c) { out.push(fixSummary(c, t.REGLEMENTS)); });
    });
    return out.sort(function (a, b) { return (a.seq || 0) - (b.seq || 0); });
  }

  // A ticket carries a signature, or the marks of one (its links, its time, the flag of the
  // chain's start): an open or paused ticket carries none.
  function signatureMarks(h) {
    return !!(h.DO_SIGNATURE || h.DO_SIGNATURE_DATA || h.DO_SIGNATURE_DATETIME || h.DO_PIECE_INTERNAL_PREVIOUS ||
              h.DO_SIGNATURE_PREVIOUS || Number(h.DO_SIGNATURE_REPORT) === 1);
  }

  // Every signed record of the session by chain, as the walks read them, and the records that
  // should be signed and are not.
  function views(s) {
    var chains = {TICKET: [], DUPLICATA: [], JOURNAL: [], MOUVEMENT: []};
    var wrong = [];
    // A ticket copied under its own number: two headers of one number, whatever their lines.
    var headers = {};
    (s.tickets || []).forEach(function (t) {
      var p = t.ENTETE.DO_PIECE_INTERNAL;
      headers[p] = (headers[p] || 0) + 1;
      if (headers[p] === 2) wrong.push({kind: 'ticket', piece: p, reason: 'en-tête en double : deux en-têtes portent ce numéro'});
    });
    (s.tickets || []).forEach(function (t) {
      var h = t.ENTETE;
      var fixes = S.trailOf(h);
      var status = Number(h.ZTICKET_STATUS);
      if (status === ACTIVE || status === PAUSED) {
        if (signatureMarks(h)) wrong.push({kind: 'ticket', piece: h.DO_PIECE_INTERNAL, reason: 'ticket signé remis en cours'});
        return;
      }
      if (!h.DO_SIGNATURE_DATA && !h.DO_SIGNATURE) {
        if (status === CLOSED || status === CANCELLED) wrong.push({kind: 'ticket', piece: h.DO_PIECE_INTERNAL, reason: 'non signé'});
        return;
      }
      var signed = asSigned(t, fixes);
      chains.TICKET.push({kind: 'ticket', piece: h.DO_PIECE_INTERNAL, data: h.DO_SIGNATURE_DATA, signature: h.DO_SIGNATURE,
                          previousPiece: h.DO_PIECE_INTERNAL_PREVIOUS, previousSignature: h.DO_SIGNATURE_PREVIOUS,
                          report: h.DO_SIGNATURE_REPORT, unfixed: signed.unfixed,
                          text: function (seq, format) { return S.ticketText(t, seq, signed, format); }});
      fixes.forEach(function (c) {
        chains.JOURNAL.push({kind: 'correction', piece: c.PIECE, data: c.DATA, signature: c.SIGNATURE,
                             previousPiece: c.PREVIOUS_PIECE, previousSignature: c.PREVIOUS_SIGNATURE,
                             summary: fixSummary(c, t.REGLEMENTS), text: function (seq, format) { return S.correctionText(c, seq, format); }});
      });
    });
    (s.duplicates || []).forEach(function (d) {
      if (!d.DUP_SIGNATURE_DATA && !d.DUP_SIGNATURE) { wrong.push({kind: 'duplicata', piece: d.DUP_PIECE_INTERNAL, reason: 'non signé'}); return; }
      chains.DUPLICATA.push({kind: 'duplicata', piece: d.DUP_PIECE_INTERNAL, data: d.DUP_SIGNATURE_DATA, signature: d.DUP_SIGNATURE,
                             previousPiece: d.DUP_PIECE_INTERNAL_PREVIOUS, previousSignature: d.DUP_SIGNATURE_PREVIOUS,
                             report: d.DUP_SIGNATURE_REPORT, text: function (seq, format) { return S.duplicateText(d, seq, format); }});
    });
    (s.movements || []).forEach(function (m) {
      if (!m.DATA && !m.SIGNATURE) { wrong.push({kind: 'mouvement', piece: m.PK_ID, reason: 'non signé'}); return; }
      chains.MOUVEMENT.push({kind: 'mouvement', piece: m.PIECE, data: m.DATA, signature: m.SIGNATURE,
                           previousPiece: m.PREVIOUS_PIECE, previousSignature: m.PREVIOUS_SIGNATURE,
                           text: function (seq, format) { return S.movementText(m, seq, format); }});
    });
    if (s.closing) {
      var z = s.closing;
      chains.JOURNAL.push({kind: 'clôture', piece: z.PIECE, data: z.DATA, signature: z.SIGNATURE, closing: true,
                           previousPiece: z.PREVIOUS_PIECE, previousSignature: z.PREVIOUS_SIGNATURE,
                           text: function (seq, format) { return S.closingText(z, seq, format); }});
    }
    Object.keys(chains).forEach(function (k) {
      chains[k].forEach(function (v) { v.seq = S.seqOf(v.data); v.chain = k; });
    });
    return {chains: chains, wrong: wrong};
  }

  function broken(v, reason, seq) {
    return {kind: v.kind, piece: v.piece, seq: seq === undefined ? v.seq : seq, reason: reason};
  }
  function named(d) { return d ? ' (' + [d.where, d.field].filter(Boolean).join(' ') + ')' : ''; }
  // A record missing from its chain, named by its chain's kind and its number; why: what else
  // knows of it.
  function missing(kind, n, why) { return {kind: kind, piece: 'n° ' + n, seq: n, reason: 'enregistrement n° ' + n + ' manquant' + why}; }
  var KIND_OF = {TICKET: 'ticket', DUPLICATA: 'duplicata', JOURNAL: 'journal', MOUVEMENT: 'mouvement'};

  // The drawer as the closing signs it, from the closed device record the tenant keeps beside the
  // Z report.
  function drawerOfDevice(d, signed) {
    var items = d.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS;
    if (typeof items === 'string') { try { items = JSON.parse(items); } catch (e) { items = null; } }
    return Z.drawerOfReport({expectedCash: d.CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE, gap: d.CAISSE_SESSION_CLOTURE_SOLDE_ECART,
                             counted: S.value(signed.COUNTED) === '' ? signed.COUNTED : d.CAISSE_SESSION_CLOTURE_SOLDE_CAISSE,
                             countItems: Array.isArray(items) ? items : []});
  }
  // The closing as the stored records give it now, for its signed text: the session's totals,
  // the drawer's count and gap as the report and the closed device record keep them, the movements.
  function closingRebuilt(s) {
    var z = s.closing;
    // Its totals are those of the tickets the closing covers (the closing cashier's): the
    // session's other tickets reached the tenant through the sync-up.
    var out = [Object.assign({}, z, Z.sessionTotals(s.closingTickets || s.tickets))];
    if (s.report) out[0] = Object.assign(out[0], Z.drawerOfReport(s.report));
    if (s.movements) out[0].MOVEMENTS = Z.movementsOf(s.movements);
    if (s.device && s.closed) {
      out.push(Object.assign({}, out[0], drawerOfDevice(s.device, z)));
      // The cash left in the drawer is the count too, kept in a column of its own.
      var left = s.device.CLOTURE_SOLDE_FOND_CAISSE;
      if (left !== null && left !== undefined) {
        var asLeft = Object.assign({}, s.device, {CAISSE_SESSION_CLOTURE_SOLDE_CAISSE: left});
        out.push(Object.assign({}, out[0], drawerOfDevice(asLeft, z)));
      }
    }
    return out;
  }

  // One chain walked in the order of its numbers: each record the next number, its text the one
  // its stored values give, its signature good, its links to the record before it. Answers the
  // break, or null with the chain's last record.
  // The signatures are checked ahead of the walk, a window at a time: each check waits on the
  // crypto's own threads, and one after another a busy day's would leave the walk idle.
  var AHEAD = 64;
  // The session a ticket's signed text names, when it is not the one checked.
  function foreign(s, v) {
    if (v.kind !== 'ticket' || !s.session) return null;
    var signed = S.signedValue(v.data, 'ENTETE', 'MD_CAISSE_SESSION');
    return signed !== null && signed !== s.session ? signed : null;
  }
  function walk(s, records, publicKey) {
    // In the order of their numbers; at one number, the session's own record before one added.
    records.sort(function (a, b) { return a.seq - b.seq || (foreign(s, a) ? 1 : 0) - (foreign(s, b) ? 1 : 0); });
    var k = 0;
    var checks = [];
    function checked(i) {
      for (var j = checks.length; j < Math.min(records.length, i + AHEAD); j++) {
        checks.push(S.verify(publicKey, records[j].data, records[j].signature));
      }
      var out = checks[i];
      checks[i] = null;
      return out;
    }
    function next(prev) {
      if (k >= records.length) return Promise.resolve({broken: null, last: prev});
      var v = records[k++];
      var expected = prev ? prev.seq + 1 : 1;
      var end = function (b) { return {broken: b, last: prev}; };
      // Out of its place: a record added (signed for another session, or not with this key) is
      // named as such, not taken for a gap or a number given twice.
      if (v.seq !== expected) {
        var outOfPlace = v.seq < expected ? broken(v, 'numéro ' + v.seq + ' en double') : missing(KIND_OF[v.chain], expected, '');
        var elsewhere = foreign(s, v);
        if (elsewhere) return Promise.resolve(end(broken(v, 'enregistrement ajouté : signé pour la session ' + elsewhere)));
        return checked(k - 1).then(function (good) { return end(good ? outOfPlace : broken(v, 'enregistrement ajouté : signature invalide')); });
      }
      if (prev && prev.closing) return Promise.resolve(end(broken(v, 'enregistrement après la clôture')));
      // Each record is rebuilt in the format its own text names.
      var format = S.formatOf(v.data);
      if (!S.readable(format)) return Promise.resolve(end(broken(v, 'format ' + format + ' non lu par ce vérificateur')));
      var d = v.unfixed || S.difference(v.text(v.seq, format), v.data);
      if (d) return Promise.resolve(end(broken(v, (d.unfinished ? 'correction inachevée' : 'données modifiées') + named(d))));
      return checked(k - 1).then(function (good) {
        if (!good) return end(broken(v, 'signature invalide'));
        var starts = v.report === undefined || v.report === null ? !prev : Number(v.report) === 1;
        if ((v.previousPiece || null) !== (prev ? prev.piece : null) ||
            (v.previousSignature || null) !== (prev ? prev.signature : null) || starts !== !prev) {
          return end(broken(v, 'chaînage rompu'));
        }
        return next(v);
      });
    }
    return next(null);
  }

  // In a closed session, before its journal is walked: the closing record, its signature and its
  // own text good, names the last record of the tickets', duplicates' and movements' chains, so a
  // chain that stops short of it is named by its first record missing (the journal's fixes go
  // with the tickets whose trails hold them).
  function shortOfClosing(s, lasts, publicKey) {
    var z = s.closing;
    var seq = z ? S.seqOf(z.DATA) : null, format = z ? S.formatOf(z.DATA) : null;
    if (!z || seq === null || !S.readable(format) || S.difference(S.closingText(z, seq, format), z.DATA)) return Promise.resolve(null);
    return S.verify(publicKey, z.DATA, z.SIGNATURE).then(function (good) {
      if (!good) return null;
      var found = null;
      [[CH.TICKET, 'LAST_TICKET'], [CH.DUPLICATA, 'LAST_DUPLICATA'], [CH.MOUVEMENT, 'LAST_MOUVEMENT']].some(function (c) {
        var upTo = Number(z[c[1]]) || 0, last = lasts[c[0]];
        if (upTo && (!last || last.seq < upTo)) found = missing(KIND_OF[c[0]], last ? last.seq + 1 : 1, ' (clôture ' + z.PIECE + ')');
        return !!found;
      });
      return found;
    });
  }

  // The closing against what the stored records give now (once the chains' ends are known good,
  // so that a deletion is named as one).
  function closingHolds(s, v) {
    var format = S.formatOf(v.data);
    var diff = closingRebuilt(s).map(function (z) { return S.difference(S.closingText(z, v.seq, format), v.data); }).filter(Boolean)[0];
    return diff ? broken(v, 'totaux différents' + named(diff)) : null;
  }

  // The ends of the chains. A closed session: its closing is there and names the last ticket,
  // duplicate and movement. An open one: the last record of each chain the session knows of; the device
  // record's last sequence numbers and the piece in progress, up to which the session's ticket
  // and duplicate numbers run without a gap.
  function ending(s, lasts, chains) {
    var z = lasts.JOURNAL && lasts.JOURNAL.closing ? s.closing : null;
    if (s.closed && !z) {
      return {kind: 'clôture', piece: s.session || null, seq: lasts.JOURNAL ? lasts.JOURNAL.seq + 1 : 1,
              reason: 'enregistrement de clôture absent'};
    }
    var absent = s.closed ? closedDeviceWrong(s) : rowsAbsent(s, lasts);
    if (absent) return absent;
    var ends = z ? {TICKET: Number(z.LAST_TICKET) || 0, DUPLICATA: Number(z.LAST_DUPLICATA) || 0,
                    MOUVEMENT: Number(z.LAST_MOUVEMENT) || 0} : {};
    var heads = (!s.closed && s.heads) || {};
    var held = (!s.closed && s.ends) || {};
    var found = null;
    Object.keys(CH).some(function (k) {
      var last = lasts[k];
      var upTo = ends[k] !== undefined ? ends[k] : heads[k] && heads[k].SEQ ? heads[k].SEQ : 0;
      if (upTo && (!last || last.seq < upTo)) {
        found = missing(KIND_OF[k], last ? last.seq + 1 : 1, ends[k] !== undefined ? ' (clôture ' + z.PIECE + ')' : '');
        return true;
      }
      if (heads[k] && heads[k].SEQ && last && (last.seq > heads[k].SEQ || last.signature !== heads[k].SIGNATURE)) {
        found = broken(last, 'inconnu de la session');
        return true;
      }
      // The end the file holds: the chain reaches it (a record stored past it is one whose end
      // was not written yet), and the record at that number is the one the end names.
      var e = held[k];
      if (e && e.SEQ) {
        var why = ' (fin de chaîne n° ' + e.SEQ + ' : ' + e.PIECE + ')';
        if (!last || last.seq < e.SEQ) {
          found = missing(KIND_OF[k], last ? last.seq + 1 : 1, why);
          if (found.seq === e.SEQ) found.piece = e.PIECE;
          return true;
        }
        var there = (chains[k] || []).filter(function (v) { return v.seq === e.SEQ; })[0];
        if (there && there.piece !== e.PIECE) {
          found = broken(there, 'chaînage rompu' + why);
          return true;
        }
      }
      return false;
    });
    if (found) return found;
    return s.closed ? closedNumbersGap(s) : numbersEnd(s);
  }
  // A closed session: its ticket and duplicate numbers run without a gap from its first up to the
  // last its closed device record counted, so that a number taken by a flow that never stored its
  // ticket (a kept copy refused) is named, not hidden by a chain whose records all follow.
  function closedNumbersGap(s) {
    var d = s.device || {};
    var tickets = (s.tickets || []).map(function (t) { return numberOf(t.ENTETE.DO_PIECE_INTERNAL); });
    var lastTicket = Number(d.LASTSEQ_TICKET) || 0;
    var gap = firstGap(tickets, Math.max(lastTicket, topOf(tickets)), []);
    if (gap !== null) return {kind: 'ticket', piece: 'n° ' + gap, seq: null, reason: 'ticket n° ' + gap + ' manquant (LASTSEQ_TICKET ' + lastTicket + ')'};
    var dups = (s.duplicates || []).map(function (x) { return numberOf(x.DUP_PIECE_INTERNAL); });
    var lastDup = Number(d.LASTSEQ_DUPLICATA) || 0;
    var dupGap = firstGap(dups, Math.max(lastDup, topOf(dups)), []);
    return dupGap === null ? null : {kind: 'duplicata', piece: 'n° ' + dupGap, seq: null,
                                     reason: 'duplicata n° ' + dupGap + ' manquant (LASTSEQ_DUPLICATA ' + lastDup + ')'};
  }
  function topOf(numbers) { return numbers.reduce(function (a, n) { return n !== null && n > a ? n : a; }, 0); }
  // An open session read from the file's rows: the checks of its ends need the device record
  // (its last sequences), the piece in progress and the end of each chain its records are in,
  // all written by the page beside the records it signs. One of them missing while the session
  // holds signed records is a finding, never a check left out. Given by the caller only when it
  // read those rows (s.device, s.pieceInProgress null: read, none there; s.ends: the rows read).
  // The opening's row is there whenever the device record shows the session open: without it, a
  // session emptied of its records would look like one that made none.
  function rowsAbsent(s, lasts) {
    if (s.device && s.opening === null) {
      return {kind: 'ouverture', piece: s.session || null, seq: null, reason: 'ouverture de la session absente (VTQ_TICKCURRENTPIECE ' + OPENING + ')'};
    }
    var signed = HELD.filter(function (k) { return !!lasts[k]; });
    if (!signed.length) return null;
    if (s.device === null) {
      return {kind: 'caisse', piece: s.session || null, seq: null, reason: 'enregistrement de la caisse absent (P_DEVICE)'};
    }
    if (s.pieceInProgress === null) {
      return {kind: 'pièce en cours', piece: s.session || null, seq: null, reason: 'pièce en cours absente (VTQ_TICKCURRENTPIECE)'};
    }
    if (!s.ends) return null;
    var k = signed.filter(function (c) { return !s.ends[c]; })[0];
    return k ? {kind: 'fin de chaîne', piece: k, seq: null,
                reason: 'fin de chaîne absente (VTQ_TICKCURRENTPIECE ' + k + ')'} : null;
  }
  // The closed device record kept with the closing: the session's, its last numbers not behind
  // the session's own tickets and duplicates.
  function closedDeviceWrong(s) {
    var d = s.device;
    if (!d) return null;
    var named = function (reason) { return {kind: 'caisse', piece: s.session || null, seq: null, reason: 'enregistrement de la caisse modifié : ' + reason + ' (P_DEVICE)'}; };
    if (d.CAISSE_SESSION !== undefined && d.CAISSE_SESSION !== s.session) return named('CAISSE_SESSION ' + d.CAISSE_SESSION);
    var top = function (list, pick) {
      return (list || []).reduce(function (a, x) { var n = numberOf(pick(x)); return n !== null && n > a ? n : a; }, 0);
    };
    var tickets = top(s.tickets, function (t) { return t.ENTETE.DO_PIECE_INTERNAL; });
    var dups = top(s.duplicates, function (x) { return x.DUP_PIECE_INTERNAL; });
    if (d.LASTSEQ_TICKET !== undefined && (Number(d.LASTSEQ_TICKET) || 0) < tickets) {
      return named('LASTSEQ_TICKET ' + (d.LASTSEQ_TICKET || 0) + ' en deçà du ticket n° ' + tickets + ' de la session');
    }
    if (d.LASTSEQ_DUPLICATA !== undefined && (Number(d.LASTSEQ_DUPLICATA) || 0) < dups) {
      return named('LASTSEQ_DUPLICATA ' + (d.LASTSEQ_DUPLICATA || 0) + ' en deçà du duplicata n° ' + dups + ' de la session');
    }
    return null;
  }
  function numbersEnd(s) {
    var device = s.device || {};
    var piece = s.pieceInProgress;
    var current = piece ? numberOf(piece.DC_PIECE) : null;
    var lastTicket = device.LASTSEQ_TICKET || 0;
    // The device record's counters never stand behind the numbers the session opened after.
    var opened = s.opening || null;
    if (opened && s.device) {
      var behind = [['LASTSEQ_TICKET', lastTicket, opened.TICKET], ['LASTSEQ_DUPLICATA', device.LASTSEQ_DUPLICATA || 0, opened.DUPLICATA]]
          .filter(function (c) { return c[2] !== null && c[1] < c[2]; })[0];
      if (behind) {
        return {kind: 'caisse', piece: s.session || null, seq: null,
                reason: 'enregistrement de la caisse modifié : ' + behind[0] + ' ' + behind[1] + ', la session ouverte après le n° ' + behind[2] + ' (P_DEVICE)'};
      }
    }
    if (current !== null && current < lastTicket) {
      return {kind: 'pièce en cours', piece: piece.DC_PIECE, seq: null,
              reason: 'pièce en cours ' + piece.DC_PIECE + ' en deçà du dernier numéro ' + lastTicket + ' (LASTSEQ_TICKET)'};
    }
    var numbers = (s.tickets || []).map(function (t) { return numberOf(t.ENTETE.DO_PIECE_INTERNAL); });
    // The next sale would take a number a ticket of the session holds.
    var top = numbers.reduce(function (a, n) { return n !== null && n > a ? n : a; }, 0);
    if (current !== null && current < top) {
      return {kind: 'pièce en cours', piece: piece.DC_PIECE, seq: null,
              reason: 'pièce en cours ' + piece.DC_PIECE + ' en deçà du ticket n° ' + top + ' de la session'};
    }
    // A duplicate reprints a ticket of its session, which the file holds while the session is open.
    var pieces = {};
    (s.tickets || []).forEach(function (t) { pieces[t.ENTETE.DO_PIECE_INTERNAL] = true; });
    var orphan = (s.duplicates || []).filter(function (d) { return !pieces[d.DO_PIECE_INTERNAL]; })[0];
    if (orphan) {
      return {kind: 'ticket', piece: orphan.DO_PIECE_INTERNAL, seq: null,
              reason: 'ticket ' + orphan.DO_PIECE_INTERNAL + ' du duplicata absent'};
    }
    // The numbers the session took: from the one after its opening's (when the file holds it), and
    // every one past the device record's last up to the piece in progress (the piece moves first,
    // then the ticket is made), each a ticket of the session.
    var opening = s.opening || null;
    var from = [opening ? opening.TICKET + 1 : null, current !== null && current > lastTicket ? lastTicket + 1 : null];
    var gap = firstGap(numbers, Math.max(lastTicket, current || 0), from);
    if (gap !== null) {
      var why = (current !== null && gap <= current ? 'ticket manquant avant la pièce en cours ' + piece.DC_PIECE
          : 'ticket n° ' + gap + ' manquant (LASTSEQ_TICKET ' + lastTicket + ')') +
          (opening && gap > opening.TICKET && !numbers.some(function (n) { return n !== null && n < gap; })
            ? ', la session ouverte après le n° ' + opening.TICKET : '');
      return {kind: 'ticket', piece: 'n° ' + gap, seq: null, reason: why};
    }
    var lastDup = device.LASTSEQ_DUPLICATA || 0;
    var dupGap = firstGap((s.duplicates || []).map(function (d) { return numberOf(d.DUP_PIECE_INTERNAL); }), lastDup,
                          [opening ? opening.DUPLICATA + 1 : null]);
    if (dupGap !== null) {
      return {kind: 'duplicata', piece: 'n° ' + dupGap, seq: null, reason: 'duplicata n° ' + dupGap + ' manquant (LASTSEQ_DUPLICATA ' + lastDup + ')' +
              (opening && dupGap === opening.DUPLICATA + 1 ? ', la session ouverte après le n° ' + opening.DUPLICATA : '')};
    }
    return null;
  }
  // The first number missing from the session's numbers up to `top`, from the lowest of its first
  // one and the starts given (null: none known); none when the session has neither (its numbers
  // so far belong to the sessions before it).
  function firstGap(numbers, top, starts) {
    var have = {}, first = null;
    numbers.concat(starts || []).forEach(function (n) {
      if (n === null || n === undefined) return;
      first = first === null ? n : Math.min(first, n);
    });
    numbers.forEach(function (n) { if (n !== null) have[n] = true; });
    if (first === null) return null;
    for (var n = first; n <= top; n++) if (!have[n]) return n;
    return null;
  }

  // The gift cards the session's closed tickets paid with, against what signed tickets say of
  // each: a sale of the card signed by a key the workstation vouches for (the session's own
  // tickets, or the signed texts the card's record carries, each checked with the keys vouched
  // for in its session: s.trusted), every payment of it added up within that sale, the card's
  // record carrying each of the session's payments, and its balance not above what they leave.
  // s.cards: the cards' records by number, as the tenant kept them (absent: not checked here).
  function cardsHold(s, publicKey) {
    if (!s.cards) return Promise.resolve(null);
    var trusted = s.trusted || {};
    var own = (s.tickets || []).filter(function (t) { return Number(t.ENTETE.ZTICKET_STATUS) === CLOSED && t.ENTETE.DO_SIGNATURE_DATA; });
    var uses = [];
    own.forEach(function (t) {
      (t.REGLEMENTS || []).forEach(function (p) { if (G.isCardPayment(p) && p.RG_REFERENCE) uses.push({ticket: t, number: String(p.RG_REFERENCE)}); });
    });
    var numbers = uses.map(function (u) { return u.number; }).filter(function (n, i, all) { return all.indexOf(n) === i; });
    var named = function (number, reason) { return {kind: 'carte cadeau', piece: number, seq: null, reason: reason}; };
    function vouched(entry) {
      var t = S.signedTicket(entry.DATA);
      if (!t) return Promise.resolve(null);
      var session = t.ENTETE.MD_CAISSE_SESSION;
      var keys = (trusted[session] || []).map(function (k) { return S.importPublicKey(k).catch(function () { return null; }); });
      if (session === s.session) keys.push(Promise.resolve(publicKey));
      return Promise.all(keys).then(function (list) {
        return list.reduce(function (found, k) {
          return found.then(function (ok) { return ok || !k ? ok : S.verify(k, entry.DATA, entry.SIGNATURE); });
        }, Promise.resolve(false));
      }).then(function (ok) { return ok ? t : null; });
    }
    function one(i) {
      if (i >= numbers.length) return Promise.resolve(null);
      var number = numbers[i], card = s.cards[number] || null;
      var entries = card && Array.isArray(card.SIGNED) ? card.SIGNED : [];
      return Promise.all(entries.map(vouched)).then(function (theirs) {
        var mine = own.map(function (t) { return S.signedTicket(t.ENTETE.DO_SIGNATURE_DATA); }).filter(Boolean);
        var f = G.signedFigures(number, mine.concat(theirs.filter(Boolean)));
        if (!(f.sold > 0)) return named(number, 'règlement du ticket ' + uses.filter(function (u) { return u.number === number; })[0].ticket.ENTETE.DO_PIECE_INTERNAL +
                                          ' sans vente signée de la carte');
        if (f.used > f.sold) return named(number, 'ses règlements signés (' + M.format(f.used) + ') dépassent sa vente (' + M.format(f.sold) + ')');
        var held = {};
        entries.forEach(function (e) { held[e.DATA] = true; });
        var missed = uses.filter(function (u) { return u.number === number && !held[u.ticket.ENTETE.DO_SIGNATURE_DATA]; })[0];
        if (missed) return named(number, 'sa fiche ne porte pas le règlement du ticket ' + missed.ticket.ENTETE.DO_PIECE_INTERNAL + ' (fiche remise en arrière)');
        if (M.toCents(card.C_TOTAL_TTC_CURRENT) > f.sold - f.used) {
          return named(number, 'son solde (' + M.format(M.toCents(card.C_TOTAL_TTC_CURRENT)) + ') dépasse ce que ses tickets signés laissent (' +
                       M.format(f.sold - f.used) + ')');
        }
        return one(i + 1);
      });
    }
    return one(0);
  }

  // s: {session, tickets (whole), duplicates, movements (the session's signed cash movements),
  // closing (the closing record or null), report (the Z report the tenant kept with it), device
  // (the device record: its last sequences, or the closed one the tenant kept), closed (the
  // session is closed: its closing is required), heads (the last record of each chain the
  // session knows of, when the caller has them), pieceInProgress (the cash desk's piece in
  // progress of an open session), ends (the end of each chain the database file holds, endsOf),
  // opening (the numbers the session opened after, openingOf; null: read, none there)}.
  // Answers {ok, count, counts by kind, broken: {kind, piece, seq, reason} or null, fixes, closing}.
  function verifySession(s, publicKey) {
    var all = views(s);
    var records = [].concat(all.chains.TICKET, all.chains.DUPLICATA, all.chains.JOURNAL, all.chains.MOUVEMENT);
    var counts = {ticket: 0, duplicata: 0, correction: 0, mouvement: 0, 'clôture': 0};
    records.forEach(function (v) { counts[v.kind] += 1; });
    var result = {ok: false, count: records.length, counts: counts, broken: null,
                  fixes: all.chains.JOURNAL.filter(function (v) { return v.kind === 'correction'; })
                      .map(function (v) { return Object.assign(v.summary, {seq: v.seq}); }).sort(function (a, b) { return a.seq - b.seq; }),
                  closing: s.closing ? {piece: s.closing.PIECE, seq: s.closing.SEQ, records: s.closing.RECORDS} : null};
    function done(b) {
      result.broken = b || null;
      result.ok = !b;
      return result;
    }
    if (all.wrong.length) {
      var w = all.wrong[0];
      return Promise.resolve(done({kind: w.kind, piece: w.piece, seq: null, reason: w.reason}));
    }
    var unreadable = records.filter(function (v) { return v.seq === null; })[0];
    if (unreadable) return Promise.resolve(done(broken(unreadable, 'données illisibles')));
    var lasts = {};
    // The journal last: its closing names the others' ends.
    var order = [CH.TICKET, CH.DUPLICATA, CH.MOUVEMENT, CH.JOURNAL];
    function step(i) {
      if (i >= order.length) {
        return openingHolds(s, publicKey).then(function (bad) {
          if (bad) return done(bad);
          var end = ending(s, lasts, all.chains);
          var z = lasts.JOURNAL && lasts.JOURNAL.closing ? lasts.JOURNAL : null;
          var bad = end || (z ? closingHolds(s, z) : null);
          return bad ? done(bad) : cardsHold(s, publicKey).then(done);
        });
      }
      var before = order[i] === CH.JOURNAL && s.closed ? shortOfClosing(s, lasts, publicKey) : Promise.resolve(null);
      return before.then(function (short) {
        if (short) return done(short);
        return walk(s, all.chains[order[i]], publicKey).then(function (r) {
          if (r.broken) return done(r.broken);
          lasts[order[i]] = r.last;
          return step(i + 1);
        });
      });
    }
    return step(0);
  }

  return {HELD: HELD, OPENING: OPENING, openingKey: openingKey, openingRecord: openingRecord, openingPiece: openingPiece, openingOf: openingOf, endKey: endKey, endText: endText, endOf: endOf, endsOf: endsOf, asSigned: asSigned,
          fixList: fixList, latestClosed: latestClosed, isWhole: isWhole, isWholeDuplicate: isWholeDuplicate, verifySession: verifySession, numberOf: numberOf};
});
