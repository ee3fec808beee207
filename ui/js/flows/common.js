// What the cash desk's flows share: the time as records write it, piece numbers, the device
// record a flow needs, and the cash desk's current piece, moved forward to a sequence or created
// with it. Each flow waits for every answer before its next request.
(function (root, factory) {
  'use strict';
  root.VTQ.flowCommon = factory(root.VTQ.api, root.VTQ.util, root.VTQ.ticket, root.VTQ.records);
})(this, function (api, util, ticket, records) {
  'use strict';
  var enc = api.enc;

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
    return api.post('/api/cashdesk/tickcurrentpieces/create', {
      PK_ID: util.uuid4(), MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE,
      MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION,
      DC_PIECE: pieceNumber(device, seq)});
  }
  function updatePiece(piece, ctx, device, seq) {
    return api.post('/api/cashdesk/tickcurrentpieces/update/' + enc(piece.PK_ID),
                    pieceBody(piece, ctx, device, pieceNumber(device, seq)));
  }
  function currentPiece(ctx, device) {
    return api.oneRow('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: ctx.site.SITEGID, MD_CAISSE: device.CAISSEGID});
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

  function findTicket(piece) { return api.get('/api/cashdesk/tickets/find/' + enc(piece)); }

  return {D: '/api/cashdesk/datas/', STATUS: ticket.STATUS, pad: pad, pick: pick, now: now, nowUtc: nowUtc, today: today, made: made,
          sequenceOf: sequenceOf, ticketNumbers: ticketNumbers, refused: refused, zToFinish: zToFinish, requireDevice: requireDevice,
          createPiece: createPiece, updatePiece: updatePiece, currentPiece: currentPiece,
          movePieceForward: movePieceForward, allAnswered: allAnswered, findTicket: findTicket};
});
