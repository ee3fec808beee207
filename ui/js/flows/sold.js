// What the open session has sold of each article in each depot on its closed tickets, kept in the
// page's database (one record per session) and moved on as each ticket is stored signed, so that a
// scan learns what the session sold of its article without reading the day's lines again. The
// tickets of a session are signed one at a time, each with the next number of its chain (closed
// and cancelled alike): the record counts the chain up to its number `seq`, the closed tickets'
// lines in `qty`. A ticket counted again changes nothing; one missed (a cut between its store and
// its count, an answer lost) leaves a gap in the numbers, and the record is then made again, once,
// from the session's stored tickets. The tickets still open are not counted here: a scan reads
// them apart (they are few, whatever the day).
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.soldFlows = factory(VTQ.api, VTQ.routes, VTQ.pageStore, VTQ.tenant, VTQ.signature, VTQ.money, VTQ.flowCommon);
})(this, function (api, routes, store, tenant, signature, money, common) {
  'use strict';
  var STATUS = common.STATUS;
  var PREFIX = 'sold:';

  function keyOf(session) { return PREFIX + session; }
  function itemOf(arRef, deNo) { return arRef + '|' + deNo; }
  function seqOfHeader(h) { return h && h.DO_SIGNATURE_DATA ? signature.seqOf(h.DO_SIGNATURE_DATA) : null; }
  function headSeq(session) {
    var head = tenant.chainHead(session, signature.CHAINS.TICKET);
    return head ? head.SEQ : 0;
  }

  function withLines(qty, lines) {
    var out = Object.assign({}, qty);
    (lines || []).forEach(function (l) {
      if (!l || !l.AR_REF) return;
      var k = itemOf(l.AR_REF, l.DE_NO);
      out[k] = money.addQty(out[k] || 0, l.DL_QTE || 0);
    });
    return out;
  }

  // A ticket stored signed (the answer of its store): counted when it is the next of the chain.
  // A failure to keep the count fails nothing: the record is made again at the next read.
  function noteSealed(saved) {
    var h = saved && saved.ENTETE;
    var seq = seqOfHeader(h);
    if (seq === null || !h.MD_CAISSE_SESSION) return Promise.resolve();
    var key = keyOf(h.MD_CAISSE_SESSION);
    var t = store.get(key);
    if (!t || seq <= t.seq) return Promise.resolve();
    return store.change(key, function (now) {
      if (!now || seq <= now.seq) return now;
      if (seq !== now.seq + 1) return undefined;
      return {seq: seq, qty: h.ZTICKET_STATUS === STATUS.CLOSED ? withLines(now.qty, saved.LIGNES) : now.qty};
    }, 'ventes de la session').then(null, function (err) {
      console.error('Ventes de la session :', err && err.message);
    });
  }

  // The record made from the stored tickets: the signed headers first, then the lines, so that a
  // ticket stored between the two reads is either in both or left to its own count.
  function rebuild(session) {
    var c = {closed: {}, seq: 0};
    return api.post(routes.headers.get, {MD_CAISSE_SESSION: session, ZTICKET_STATUS: [STATUS.CLOSED, STATUS.CANCELLED]})
        .then(function (heads) {
          (heads || []).forEach(function (h) {
            var s = seqOfHeader(h);
            if (s !== null && s > c.seq) c.seq = s;
            if (h.ZTICKET_STATUS === STATUS.CLOSED) c.closed[h.DO_PIECE_INTERNAL] = true;
          });
          return api.post(routes.lines.get, {MD_CAISSE_SESSION: session});
        }).then(function (lines) {
          var made = {seq: c.seq, qty: withLines({}, (lines || []).filter(function (l) { return c.closed[l.DO_PIECE_INTERNAL]; }))};
          return store.change(keyOf(session), function (now) { return now && now.seq >= made.seq ? now : made; }, 'ventes de la session')
              .then(null, function () { return made; });
        });
  }

  // The session's record, up to date with the chain as the tenant knows it (made again when not).
  var making = {};
  function tallyOf(session) {
    var t = store.get(keyOf(session));
    if (t && t.seq >= headSeq(session)) return Promise.resolve(t);
    if (!making[session]) {
      making[session] = rebuild(session);
      making[session].then(function () { delete making[session]; }, function () { delete making[session]; });
    }
    return making[session];
  }

  // A session just opened has sold nothing: its count starts there (none kept is made at the first read).
  function begin(session) {
    return store.change(keyOf(session), function (now) { return now || {seq: 0, qty: {}}; }, 'ventes de la session')
        .then(null, function () { return null; });
  }

  // The quantity of the article sold in the depot by the session's closed tickets.
  function soldClosed(session, arRef, deNo) {
    return tallyOf(session).then(function (t) { return (t && t.qty[itemOf(arRef, deNo)]) || 0; });
  }

  return {PREFIX: PREFIX, begin: begin, noteSealed: noteSealed, soldClosed: soldClosed};
});
