// The page's own database in the webview's storage: what the local API does not serve (taxes,
// payment modes, currencies, journals), filled at each sync-down.
(function () {
  'use strict';
  var VTQ = window.VTQ;
  var KEY = 'vtq.page-db';
  var SETS = ['TAXES', 'MREGLEMENTS', 'DEVISES', 'JOURNAUX'];
  VTQ.pageDb = {
    fill: function (data) {
      var out = {};
      SETS.forEach(function (k) { out[k] = Array.isArray(data[k]) ? data[k] : []; });
      VTQ.host.storage.setJson(KEY, out);
    },
    get: function (name) {
      var db = VTQ.host.storage.getJson(KEY) || {};
      return db[name] || [];
    },
    paymentModes: function () {
      return VTQ.pageDb.get('MREGLEMENTS').slice().sort(function (a, b) { return (a.ZCD_INDEX || 0) - (b.ZCD_INDEX || 0); });
    }
  };
})();
