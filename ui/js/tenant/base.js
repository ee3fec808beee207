// The local tenant's records in the page's database (pagestore.js): the one storage handle its
// parts share, the small records read from memory, the tickets and closed sessions it took
// written and read by key. A part of the local tenant (ui/js/tenant.js): callers use that, not
// this file.
(function (root, factory) {
  'use strict';
  root.VTQ.tenantBase = factory(root.VTQ.pageStore);
})(this, function (store) {
  'use strict';
  function near(key, value) { return {store: store.NEAR, key: key, value: value}; }
  function far(key, value) { return {store: store.FAR, key: key, value: value}; }
  function copy(x) { return x === undefined ? undefined : JSON.parse(JSON.stringify(x)); }
  // A session's closed record (a promise; undefined while it is open).
  function closedRecord(session) { return store.getFar('closing:' + session); }
  // The signed record of a session's closing, once the tenant keeps it (null before).
  function closingOf(session) {
    return closedRecord(session).then(function (kept) { return kept && kept.closing ? kept.closing : null; });
  }
  // The closed and cancelled tickets the tenant took, by each reference their payments name (a
  // credit note's, a gift card's), so that a note outlives the Z that empties the local tables:
  // `reference:<ref>` holds, per ticket, the header's columns a note reads and the payments naming
  // it; a later copy of a ticket (a payment fix) replaces the earlier one. Open tickets are left
  // out: their payments may still go, and the local tables hold them until the Z.
  var FINAL = {2: true, 3: true};
  function referenceKey(ref) { return 'reference:' + ref; }
  function referenceOps(tickets) {
    var byRef = {};
    (tickets || []).forEach(function (t) {
      var h = t && t.ENTETE;
      if (!h || !FINAL[h.ZTICKET_STATUS]) return;
      (t.REGLEMENTS || []).forEach(function (p) {
        var ref = String(p.RG_REFERENCE || '').trim();
        if (!ref) return;
        var pieces = byRef[ref] = byRef[ref] || {};
        pieces[h.DO_PIECE_INTERNAL] = pieces[h.DO_PIECE_INTERNAL] ||
            {ENTETE: {DO_PIECE_INTERNAL: h.DO_PIECE_INTERNAL, ZTICKET_STATUS: h.ZTICKET_STATUS, DO_MOREPARAMS_JSON: h.DO_MOREPARAMS_JSON},
             REGLEMENTS: []};
        pieces[h.DO_PIECE_INTERNAL].REGLEMENTS.push(copy(p));
      });
    });
    var refs = Object.keys(byRef);
    return Promise.all(refs.map(function (r) { return store.getFar(referenceKey(r)); })).then(function (kept) {
      return refs.map(function (r, i) { return far(referenceKey(r), Object.assign({}, kept[i] || {}, byRef[r])); });
    });
  }
  // The tickets kept under a reference, as {ENTETE, REGLEMENTS} (a promise).
  function referencedTickets(ref) {
    return store.getFar(referenceKey(String(ref || '').trim())).then(function (kept) {
      return Object.keys(kept || {}).map(function (piece) { return kept[piece]; });
    });
  }
  return {store: store, get: store.get, near: near, far: far, copy: copy, closedRecord: closedRecord, closingOf: closingOf,
          referenceOps: referenceOps, referencedTickets: referencedTickets};
});
