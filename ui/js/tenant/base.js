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
  return {store: store, get: store.get, near: near, far: far, copy: copy, closedRecord: closedRecord, closingOf: closingOf};
});
