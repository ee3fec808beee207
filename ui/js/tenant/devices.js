// The local tenant's data sets, site and device records: the sync-down's sets read from a file
// chosen by the user (or the demo shop shipped with the build) instead of the server's download,
// and its own copy of the device records, which keeps the cash desks' sessions. A part of the
// local tenant (ui/js/tenant.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenantDevices = factory(VTQ.settings, VTQ.util, VTQ.tenantBase);
})(this, function (settings, util, base) {
  'use strict';
  var get = base.get, near = base.near, store = base.store;

  // The device members the tenant itself changes (sessions, closings, sequences).
  var TENANT_KEPT = ['SITE_SESSION', 'SITE_SESSION_ETAT', 'SITE_SESSION_OUVERTURE', 'SITE_SESSION_CLOTURE',
    'CAISSE_SESSION', 'CAISSE_SESSION_ETAT', 'CAISSE_SESSION_OUVERTURE', 'CAISSE_SESSION_CLOTURE',
    'CAISSE_SESSION_OUVERTURE_PAR_LOCALGID', 'CAISSE_SESSION_OUVERTURE_FOND_CAISSE',
    'CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE', 'CAISSE_SESSION_CLOTURE_SOLDE_CAISSE',
    'CAISSE_SESSION_CLOTURE_SOLDE_ECART', 'CAISSE_SESSION_OFFLINE_TRRSA_PK', 'LASTSEQ_TICKET', 'LASTSEQ_DUPLICATA',
    'CLOTURE_SOLDE_FOND_CAISSE', 'CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS'];

  function devices() { return get('devices') || []; }
  function getDevice(caissegid) {
    return Promise.resolve(devices().filter(function (d) { return d.CAISSEGID === caissegid; })[0] || null);
  }
  // The device records as the tenant keeps them, with one changed (null when it has none).
  function devicesWith(caissegid, change) {
    var found = null;
    var list = devices().map(function (d) {
      if (d.CAISSEGID !== caissegid) return d;
      found = Object.assign({}, d, change);
      return found;
    });
    return {list: list, found: found};
  }
  // Answers the device as changed (null when the tenant has none of that number).
  function updateDevice(caissegid, change) {
    var found = null;
    return store.update(function () {
      var w = devicesWith(caissegid, change);
      found = w.found;
      return [near('devices', w.list)];
    }, 'fiche de la caisse').then(function () { return found; });
  }

  return {
    devicesWith: devicesWith,
    // The data sets of the sync-down: the demo shop of this build, or a file of the user's. As
    // the server would, the tenant answers its devices as it knows them now: the session state it
    // keeps overlays the file's copy of a device it already has.
    fetchDataSets: function (choice) {
      var read = choice && choice.file
          ? choice.file.text().then(function (text) { return JSON.parse(text); })
          : fetch(settings.demoShop).then(function (r) {
            if (!r.ok) throw new Error('HTTP ' + r.status);
            return r.json();
          });
      return read.then(function (data) {
        if (data && Array.isArray(data.DEVICES)) {
          var known = {};
          devices().forEach(function (d) { known[d.CAISSEGID] = d; });
          data.DEVICES = data.DEVICES.map(function (d) {
            var mine = d && known[d.CAISSEGID];
            if (!mine) return d;
            var out = Object.assign({}, d);
            TENANT_KEPT.forEach(function (k) { if (mine[k] !== undefined) out[k] = mine[k]; });
            return out;
          });
        }
        return data;
      });
    },
    hasDataSets: function () { return !!get('devices'); },
    // After a successful sync-down the tenant keeps its own view: the devices and the site.
    rememberDataSets: function (data) {
      var site = Object.assign({}, get('site') || {SITEGID: util.uuid4()});
      var depot = (data.DEPOTS || []).filter(function (d) { return d.DE_PRINCIPAL_F; })[0] || (data.DEPOTS || [])[0];
      site.SITE = (depot && depot.DE_INTITULE) || (data.PDOSSIER && data.PDOSSIER.D_RAISONSOC) || 'Magasin';
      var list = (data.DEVICES || []).map(function (d) { return Object.assign({}, d); });
      return store.update(function () { return [near('site', site), near('devices', list)]; }, 'caisses du magasin')
          .then(function () {});
    },
    site: function () { return get('site') || null; },
    devices: devices,
    getDevice: getDevice,
    updateDevice: updateDevice,
    // The tenant learns the numbers used, as the server does from the uploaded tickets.
    noteSequences: function (caissegid, ticketSeq, duplicateSeq) {
      return getDevice(caissegid).then(function (d) {
        if (!d) return null;
        var change = {};
        if (ticketSeq !== null && ticketSeq > (d.LASTSEQ_TICKET || 0)) change.LASTSEQ_TICKET = ticketSeq;
        if (duplicateSeq !== null && duplicateSeq > (d.LASTSEQ_DUPLICATA || 0)) change.LASTSEQ_DUPLICATA = duplicateSeq;
        if (!Object.keys(change).length) return d;
        return updateDevice(caissegid, change);
      });
    }
  };
});
