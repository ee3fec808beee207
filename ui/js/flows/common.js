// What the cash desk's flows share: the time as records write it, piece numbers, the device
// record a flow needs, and the cash desk's current piece, moved forward to a sequence or created
// with it; what a flow keeps to be finished at the next opening, sealed. Each flow waits for every
// answer before its next request.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.flowCommon = factory(VTQ.api, VTQ.routes, VTQ.util, VTQ.ticket, VTQ.records, VTQ.host, VTQ.tenant, VTQ.keystore,
                           VTQ.signature);
})(this, function (api, routes, util, ticket, records, host, tenant, keystore, signature) {
  'use strict';

  function pad(n, width) { var s = String(Math.max(0, Math.floor(n))); while (s.length < width) s = '0' + s; return s; }
  function pick(record, names) {
    var out = {};
    names.forEach(function (n) { if (record && record[n] !== undefined) out[n] = record[n]; });
    return out;
  }
  function now() { return util.nowText(); }
  function nowUtc() { return util.utcDigits(); }
  function today() { return now().slice(0, 10).replace(/-/g, ''); }
  // What a new line or payment needs that is new: identifiers and the time.
  function made() { return {uuid: util.uuid4, now: now()}; }

  // Numbers: the last six digits of a piece number are its sequence.
  function sequenceOf(text) {
    var m = /(\d{1,6})$/.exec(String(text || ''));
    return m ? parseInt(m[1], 10) : 0;
  }
  // The highest ticket number the session's signed records hold (its last signed ticket, and one
  // signed whose store is not confirmed yet): the next number is taken past it whatever the piece
  // in progress and the device record say, so that neither set back makes a signed number again.
  function signedTicketSeq(session) {
    return [tenant.chainHead(session, 'TICKET'), tenant.pendingHead(session, 'TICKET')].reduce(function (top, head) {
      return head && head.PIECE ? Math.max(top, sequenceOf(head.PIECE)) : top;
    }, 0);
  }
  // The next ticket number after `counted` (what the piece in progress and the device record say)
  // and the session's signed ones: {seq, told: the words for a counter that stood behind, or null}.
  function nextTicketSeq(session, counted) {
    var signed = signedTicketSeq(session);
    if (signed <= counted) return {seq: counted + 1, told: null};
    return {seq: signed + 1, told: 'Le compteur de tickets de la caisse (n° ' + pad(counted, 6) + ') était en deçà du dernier ticket ' +
            'signé de la session (n° ' + pad(signed, 6) + ') : la numérotation reprend au n° ' + pad(signed + 1, 6) + '.'};
  }
  function pieceNumber(device, seq) { return (device.CAISSE || 'C') + '-' + pad(seq, 6); }
  // The identity of a new ticket (or voucher) of the sequence, made at the record time `time`.
  function ticketNumbers(device, seq, time) { return records.ticketIdentity(device, seq, time || now(), util.uuid4); }

  function refused(text) { return new api.ApiFailure(0, text); }
  // The tenant holds the closing of a session the workstation still has open (a Z stopped after
  // handing it over): nothing may start or change there until the Z is finished.
  function zToFinish(session) {
    return Object.assign(refused("La clôture Z de la session n'est pas terminée : la session est déjà close, aucun ticket ne peut " +
                                 "plus y être commencé, modifié ni réglé. Terminez la clôture avec « Clôture Z »."),
                         {zToFinish: session});
  }

  function requireDevice(device) {
    if (!device) throw refused("Ce poste n'est affecté à aucune caisse.");
    return device;
  }

  // --- the current piece: moved forward to a sequence, or created with it ------------------------
  function pieceBody(piece, ctx, device, dcPiece) {
    return {ID: piece.ID, PK_ID: piece.PK_ID, MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE,
            MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION, DC_PIECE: dcPiece};
  }
  function createPiece(ctx, device, seq) {
    return api.post(routes.currentPieces.create, {
      PK_ID: util.uuid4(), MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE,
      MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION,
      DC_PIECE: pieceNumber(device, seq)});
  }
  function updatePiece(piece, ctx, device, seq) {
    return api.post(routes.currentPieces.update(piece.PK_ID),
                    pieceBody(piece, ctx, device, pieceNumber(device, seq)));
  }
  function currentPiece(ctx, device) {
    return api.oneRow(routes.currentPieces.get, {MD_SITEGID: ctx.site.SITEGID, MD_CAISSE: device.CAISSEGID});
  }

  function movePieceForward(ctx, device, createWhenNone) {
    var seq = device.LASTSEQ_TICKET;
    return currentPiece(ctx, device).then(function (piece) {
      if (piece) {
        if (sequenceOf(piece.DC_PIECE) >= seq) return piece;
        return updatePiece(piece, ctx, device, seq);
      }
      if (!createWhenNone) return null;
      return createPiece(ctx, device, seq);
    });
  }

  // The answers of look-ups sent together, once every one of them is answered (a flow that stops
  // leaves none still out); the first failure, if any, after that.
  function allAnswered(promises) {
    return Promise.all(promises.map(function (p) {
      return Promise.resolve(p).then(function (v) { return {v: v}; }, function (e) { return {e: e}; });
    })).then(function (all) {
      var failed = all.filter(function (x) { return 'e' in x; })[0];
      if (failed) throw failed.e;
      return all.map(function (x) { return x.v; });
    });
  }

  function findTicket(piece) { return api.get(routes.tickets.find(piece)); }

  // --- what a flow keeps to be finished at the next opening ----------------------------------------
  // The copy a flow keeps in the webview's storage until it is finished (a voucher, a duplicate, a
  // payment fix) is sealed with its session's key, which only the shell holds: the next opening
  // finishes a copy only when that key shows it unchanged. A copy rewritten in the webview's files,
  // or kept before a shell without a secret store started anew (its key gone with it), is refused,
  // never stored or signed. The item holds {SESSION, TEXT: the value's JSON text, SEAL}.
  var SEAL_FORMAT = 'VTQ-GARDE-1';
  function sealText(name, session, text) { return SEAL_FORMAT + ' ' + name + '\nSESSION=' + session + '\n' + text; }
  function keep(name, session, value) {
    var text = JSON.stringify(value);
    return tenant.signingKey(session).then(function (key) {
      return signature.sign(key, sealText(name, session, text));
    }).then(function (seal) {
      host.storage.setJson(name, {SESSION: session, TEXT: text, SEAL: seal});
      return value;
    });
  }
  // The value kept under `name` as it reads, unchecked (null when none): only to tell which kept
  // flow there is; keptChecked before anything of it is finished.
  function keptPeek(name) {
    var w = host.storage.getJson(name);
    if (!w || typeof w !== 'object') return null;
    if (typeof w.TEXT !== 'string') return w;
    try { return JSON.parse(w.TEXT); } catch (e) { return null; }
  }
  // The value kept under `name` once its seal holds (null when none is kept); otherwise a refusal
  // that says `refusal` (.keptRefused set), the copy dropped.
  function keptChecked(name, refusal) {
    var w = host.storage.getJson(name);
    if (!w) return Promise.resolve(null);
    var sealed = typeof w === 'object' && typeof w.TEXT === 'string' && typeof w.SEAL === 'string' && typeof w.SESSION === 'string';
    var holds = !sealed ? Promise.resolve(false) : keystore.get(w.SESSION).then(function (pair) {
      return pair ? signature.verify(pair.publicKey, sealText(name, w.SESSION, w.TEXT), w.SEAL) : false;
    }).catch(function () { return false; });
    return holds.then(function (ok) {
      var value = null;
      if (ok) { try { value = JSON.parse(w.TEXT); } catch (e) { ok = false; } }
      if (!ok || !value || typeof value !== 'object') {
        host.storage.set(name, null);
        throw Object.assign(refused(refusal), {keptRefused: true});
      }
      return value;
    });
  }
  // What the cashier reads of a kept copy refused: `what` (« Le bon de retour … ») is not finished
  // (`feminine`: « La correction … »), then what to do (« refaites le retour s'il est toujours à faire »).
  function keptRefusal(what, feminine, redo) {
    return what + " n'est pas terminé" + (feminine ? 'e' : '') + ' : la copie que ce poste en gardait pour le finir ne porte ' +
        'pas la signature de la session (modifiée hors de la caisse, ou gardée avant un redémarrage du poste sans trousseau). ' +
        "Cette copie n'est ni signée ni reprise ; " + redo + '.';
  }

  return {STATUS: ticket.STATUS, pad: pad, pick: pick, now: now, nowUtc: nowUtc, today: today, made: made,
          sequenceOf: sequenceOf, nextTicketSeq: nextTicketSeq, ticketNumbers: ticketNumbers, refused: refused, zToFinish: zToFinish, requireDevice: requireDevice,
          createPiece: createPiece, updatePiece: updatePiece, currentPiece: currentPiece,
          movePieceForward: movePieceForward, allAnswered: allAnswered, findTicket: findTicket,
          keep: keep, keptPeek: keptPeek, keptChecked: keptChecked, keptRefusal: keptRefusal};
});
