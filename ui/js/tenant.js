// The tenant adapter. The page's peer for sign-in, sessions and the data sets of the sync-down is
// a tenant; this build has one implementation, the local tenant, which lives in the page's own
// database (pagestore.js), a record per key: a local account instead of the server's sign-in, the
// data sets read from a file chosen by the user (or the demo shop shipped with the build) instead
// of the server's download, and the opening of cash-desk sessions kept in its own copy of the
// device records. It makes each session's signing key (kept by the web engine, never exported)
// and keeps the session's last signed record of each of its chains; it also keeps the session's
// cash operations (each signed as it happens) and, at its closing, its records with the closing's
// signed record, and the gift cards with their balances.
// Its body is split by concern under ui/js/tenant/ (base: the storage handle the parts share;
// devices; account; sessionkeys; outbox; cardbook; closings; each part uses only those before
// it); this file gathers the names callers use, so that VTQ.tenant stays the one tenant.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenant = factory(VTQ.util, VTQ.tenantDevices, VTQ.tenantAccount, VTQ.tenantSessionKeys, VTQ.tenantOutbox,
                       VTQ.tenantCards, VTQ.tenantClosings);
})(this, function (util) {
  'use strict';
  // What callers see, each name from the part that defines it.
  var NAMES = ['name', 'hasAccount', 'accountRefusal', 'createAccount', 'signIn', 'checkSession', 'signOut',
    'fetchDataSets', 'hasDataSets', 'rememberDataSets', 'site', 'devices', 'getDevice', 'updateDevice', 'noteSequences',
    'openSession', 'stillOpenText', 'sessionNumber', 'signingKey', 'closingKey', 'sessionKeyPrint', 'keysKept',
    'uploadTickets', 'uploadDuplicates', 'referencedTickets', 'feedStatus', 'feedTaken', 'outbox',
    'closeSession', 'closedNumbers', 'closingOf', 'closedTickets', 'closedReport', 'exportSession',
    'chainHead', 'noteChained', 'notePending', 'pendingHead', 'noteLost', 'lostNumbers', 'addCashOp', 'cashOps',
    'sellGiftCard', 'giftCard', 'pendingGiftCards', 'endGiftCardSale', 'giftCardHolds', 'holdGiftCard',
    'endGiftCardHold', 'creditGiftCard'];
  var parts = Array.prototype.slice.call(arguments, 1);
  var tenant = {isLocal: true, uuid4: util.uuid4};
  NAMES.forEach(function (name) {
    var part = parts.filter(function (p) { return Object.prototype.hasOwnProperty.call(p, name); })[0];
    if (!part) throw new Error('tenant: no part defines ' + name);
    tenant[name] = part[name];
  });
  return tenant;
});
