// The local tenant's outbox: what it took of the sync-up, a record per ticket, duplicate and feed.
// A part of the local tenant (ui/js/tenant.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenantOutbox = factory(VTQ.util, VTQ.tenantBase);
})(this, function (util, base) {
  'use strict';
  var far = base.far, store = base.store;

  // Each ticket and duplicate is kept once: one that a closing holds is the closing's
  // (closeSession drops its outbox copy; one sent again after its session's closing is not copied
  // again). A write that the storage refuses (full, unavailable) is an upload refused, so that
  // nothing is marked sent that the tenant does not hold.
  function upload(kind, list) {
    var feedId = util.uuid4();
    var prefix = kind === 'tickets' ? 'ticket:' : 'duplicate:';
    var keyOf = function (r) { return kind === 'tickets' ? r.ENTETE.DO_PIECE_INTERNAL : r.DUP_PIECE_INTERNAL; };
    var sessionOf = function (r) { return (kind === 'tickets' ? r.ENTETE : r).MD_CAISSE_SESSION; };
    var sessions = [];
    list.forEach(function (r) { if (sessions.indexOf(sessionOf(r)) < 0) sessions.push(sessionOf(r)); });
    return Promise.all([Promise.all(sessions.map(base.closedRecord)), kind === 'tickets' ? base.referenceOps(list) : []]).then(function (v) {
      var held = {};
      v[0].forEach(function (c) { if (c) store.heldKeys(c).forEach(function (k) { held[k] = true; }); });
      return store.update(function () {
        var keys = list.map(keyOf);
        var ops = list.filter(function (r) { return !held[prefix + keyOf(r)]; }).map(function (r) { return far(prefix + keyOf(r), r); });
        return ops.concat(v[1], [far('feed:' + feedId, {kind: kind, keys: keys, received: new Date().toISOString()})]);
      }, kind === 'tickets' ? 'tickets envoyés au serveur' : 'duplicatas envoyés au serveur');
    }).then(function () {
      return {feedId: feedId};
    });
  }

  return {
    // The sync-up: whole tickets and duplicates into the outbox, under a new feed.
    uploadTickets: function (tickets) { return upload('tickets', tickets); },
    uploadDuplicates: function (dups) { return upload('duplicates', dups); },
    // The closed tickets that named `reference` in a payment (a credit note's), as the tenant took them.
    referencedTickets: base.referencedTickets,
    // A feed's outcome: the local tenant has stored its records once it took them, so a feed it
    // knows is completed; one it does not know answers null.
    feedStatus: function (feedId) {
      return store.getFar('feed:' + feedId).then(function (feed) {
        return feed ? {status: 'completed', keys: feed.keys} : null;
      });
    },
    // The page has written a feed's final outcome into each of its records: nothing asks for it
    // again, and the tenant forgets it.
    feedTaken: function (feedId) {
      return store.update(function () { return [far('feed:' + feedId, undefined)]; }, 'suivi des envois').then(function () {});
    },
    // Everything the outbox holds (for checks and exports; no action reads it).
    outbox: function () {
      return Promise.all(['ticket:', 'duplicate:', 'feed:'].map(store.farRecords)).then(function (all) {
        var strip = function (o, p) {
          var out = {};
          Object.keys(o).forEach(function (k) { out[k.slice(p.length)] = o[k]; });
          return out;
        };
        return {tickets: strip(all[0], 'ticket:'), duplicates: strip(all[1], 'duplicate:'), feeds: strip(all[2], 'feed:')};
      });
    }
  };
});
