// The page's own database in the webview's storage: what the local API does not serve (taxes,
// payment modes, currencies, journals, print models), the company file that receipts show and the
// cash desk's functions for the screens shown before the cash desk reads them (the session's
// opening), filled at each sync-down; and the highlighted articles' tiles, which no article list
// route selects (the list would otherwise be read whole at each opening).
(function (root, factory) {
  'use strict';
  root.VTQ.pageDb = factory(root.VTQ.host.storage, root.VTQ.tiles);
})(this, function (storage, tiles) {
  'use strict';
  var KEY = 'vtq.page-db';
  var SETS = ['TAXES', 'MREGLEMENTS', 'DEVISES', 'JOURNAUX', 'MODELES_IMPRESSION'];
  var pageDb = {
    fill: function (data) {
      var out = {};
      SETS.forEach(function (k) { out[k] = Array.isArray(data[k]) ? data[k] : []; });
      out.TILES = tiles.keptRows(data.ARTICLES);
      ['PDOSSIER', 'FN_PARAMS'].forEach(function (k) {
        out[k] = data[k] && typeof data[k] === 'object' && !Array.isArray(data[k]) ? data[k] : null;
      });
      storage.setJson(KEY, out);
    },
    get: function (name) {
      var db = storage.getJson(KEY) || {};
      return db[name] || [];
    },
    dossier: function () { return (storage.getJson(KEY) || {}).PDOSSIER || null; },
    // The FN_PARAMS row of the last sync-down; undefined where that sync-down is older than this copy.
    fnParams: function () { return (storage.getJson(KEY) || {}).FN_PARAMS; },
    paymentModes: function () {
      return pageDb.get('MREGLEMENTS').slice().sort(function (a, b) { return (a.ZCD_INDEX || 0) - (b.ZCD_INDEX || 0); });
    }
  };
  return pageDb;
});
