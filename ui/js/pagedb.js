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
  var KEY = 'vtq.page-db', TILES_KEY = 'vtq.page-tiles';
  var SETS = ['TAXES', 'MREGLEMENTS', 'DEVISES', 'JOURNAUX', 'MODELES_IMPRESSION'];
  var pageDb = {
    fill: function (data) {
      var out = {};
      SETS.forEach(function (k) { out[k] = Array.isArray(data[k]) ? data[k] : []; });
      ['PDOSSIER', 'FN_PARAMS'].forEach(function (k) {
        out[k] = data[k] && typeof data[k] === 'object' && !Array.isArray(data[k]) ? data[k] : null;
      });
      storage.setJson(KEY, out);
      // The tiles apart, so that images too large for the storage cost the other sets nothing:
      // where the storage does not take them, the tiles are kept without their images.
      var kept = tiles.keptRows(data.ARTICLES);
      storage.setJson(TILES_KEY, kept);
      if (storage.get(TILES_KEY) !== JSON.stringify(kept)) {
        storage.setJson(TILES_KEY, kept.map(function (r) { return Object.assign({}, r, {HGLT_IMG_DATA: null}); }));
      }
    },
    tiles: function () { var t = storage.getJson(TILES_KEY); return Array.isArray(t) ? t : []; },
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
