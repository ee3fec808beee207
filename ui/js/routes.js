// The local API's routes the page calls, each said once: a fixed path, or a builder that puts the
// record's key in the path. The flows name these entries, never a path of their own.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.VTQ.routes = factory();
})(this, function () {
  'use strict';
  // Path parameters travel percent-encoded, so that a "/" or "?" in a number cannot change the route.
  function enc(value) { return encodeURIComponent(String(value)); }
  var CASHDESK = '/api/cashdesk/';
  // A route whose last segment is a record's key (the piece number, the device's or row's identifier).
  function keyed(prefix) { return function (key) { return prefix + enc(key); }; }

  return {
    version: '/api/app/get-version',
    tickets: {get: CASHDESK + 'tickets/get', create: CASHDESK + 'tickets/create',
              find: keyed(CASHDESK + 'tickets/find/'), update: keyed(CASHDESK + 'tickets/update/')},
    headers: {get: CASHDESK + 'tickets-entetes/get', update: keyed(CASHDESK + 'tickets-entetes/update/')},
    lines: {get: CASHDESK + 'tickets-lignes/get', create: CASHDESK + 'tickets-lignes/create'},
    payments: {get: CASHDESK + 'tickets-reglements/get', create: CASHDESK + 'tickets-reglements/create',
               update: CASHDESK + 'tickets-reglements/update'},
    returnHeaders: {create: CASHDESK + 'tickets-retour-entetes/create'},
    duplicates: {get: CASHDESK + 'duplicatas/get', create: CASHDESK + 'duplicatas/create',
                 find: keyed(CASHDESK + 'duplicatas/find/'), update: keyed(CASHDESK + 'duplicatas/update/')},
    currentPieces: {get: CASHDESK + 'tickcurrentpieces/get', create: CASHDESK + 'tickcurrentpieces/create',
                    update: keyed(CASHDESK + 'tickcurrentpieces/update/'), delete: CASHDESK + 'tickcurrentpieces/delete'},
    devices: {get: CASHDESK + 'pdevice/get', find: keyed(CASHDESK + 'pdevice/find/'), update: keyed(CASHDESK + 'pdevice/update/'),
              deleteAll: CASHDESK + 'pdevice/delete_all', sync: CASHDESK + 'pdevice/sync'},
    syncDown: CASHDESK + 'sync-down',
    zClosing: CASHDESK + 'run-zclosing',
    cleanDatas: CASHDESK + 'clean-datas',
    // A reference-data list by its route under the data sets' prefix ("farticles/get"), as the
    // pricing's lists name theirs.
    data: function (route) { return CASHDESK + 'datas/' + route; }
  };
});
