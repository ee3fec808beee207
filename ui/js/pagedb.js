// The page's reference sets in its own database (pagestore.js), a record per set: what the local
// API does not serve (taxes, payment modes, currencies, journals, print models) or that the cash
// desk reads whole at its opening (the articles' models, whose formulas it checks), the company file
// that receipts show and the cash desk's functions for the screens shown before the cash desk
// reads them (the session's opening), filled at each sync-down; and the highlighted articles'
// tiles, which no article list route selects (the list would otherwise be read whole at each
// opening).
(function (root, factory) {
  'use strict';
  root.VTQ.pageDb = factory(root.VTQ.pageStore, root.VTQ.tiles);
})(this, function (store, tiles) {
  'use strict';
  var SETS = ['TAXES', 'MREGLEMENTS', 'DEVISES', 'JOURNAUX', 'MODELES_IMPRESSION', 'MODELES'];
  var ROWS = ['PDOSSIER', 'FN_PARAMS'];
  function ref(name) { return store.get('refs:' + name); }
  var pageDb = {
    // One write of every set and the tiles; answers once it is kept.
    fill: function (data) {
      return store.update(function () {
        var ops = SETS.map(function (k) {
          return {store: store.NEAR, key: 'refs:' + k, value: Array.isArray(data[k]) ? data[k] : []};
        });
        ROWS.forEach(function (k) {
          var row = data[k] && typeof data[k] === 'object' && !Array.isArray(data[k]) ? data[k] : null;
          ops.push({store: store.NEAR, key: 'refs:' + k, value: row});
        });
        ops.push({store: store.NEAR, key: 'tiles', value: tiles.keptRows(data.ARTICLES)});
        return ops;
      }, 'données du magasin');
    },
    tiles: function () { var t = store.get('tiles'); return Array.isArray(t) ? t : []; },
    get: function (name) { return ref(name) || []; },
    dossier: function () { return ref('PDOSSIER') || null; },
    // The FN_PARAMS row of the last sync-down; undefined where that sync-down is older than this copy.
    fnParams: function () { return ref('FN_PARAMS'); },
    paymentModes: function () {
      return pageDb.get('MREGLEMENTS').slice().sort(function (a, b) { return (a.ZCD_INDEX || 0) - (b.ZCD_INDEX || 0); });
    }
  };
  return pageDb;
});
