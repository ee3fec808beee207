// The sync-down: the tenant's data sets into the local tables, then the device records, which the
// page also keeps in its own database and the tenant in its own view.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.syncDownFlow = factory(VTQ.api, VTQ.tenant, VTQ.pageDb);
})(this, function (api, tenant, pageDb) {
  'use strict';

  function asJsonText(v) { return v === null || v === undefined || typeof v === 'string' ? v : JSON.stringify(v); }

  function syncDown(data, progress) {
    var steps = {};
    progress = progress || function () {};
    progress('sync', 'running');
    return api.post('/api/cashdesk/sync-down', data).then(function () {
      progress('sync', 'done');
      return api.post('/api/cashdesk/pdevice/get', {});
    }, function (err) {
      progress('sync', 'failed');
      throw err;
    }).then(function (locals) {
      steps.locals = locals || [];
      var devices = (data.DEVICES || []).map(function (d) {
        var out = Object.assign({}, d);
        if (out.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID) {
          var mine = steps.locals.filter(function (l) { return l.CAISSE_SESSION === out.CAISSE_SESSION; })[0];
          if (!mine || mine.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID !== out.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID) {
            out.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID = null;
          }
        }
        out.C_SUPERVISEURS_IDS = asJsonText(out.C_SUPERVISEURS_IDS);
        out.DEVICES_SUPERVISEURS = asJsonText(out.DEVICES_SUPERVISEURS);
        out.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS = asJsonText(out.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS);
        return out;
      });
      steps.devices = devices;
      progress('devices', 'running');
      return api.post('/api/cashdesk/pdevice/delete_all', {});
    }).then(function () {
      return Promise.all([pageDb.fill(data), tenant.rememberDataSets(Object.assign({}, data, {DEVICES: steps.devices}))]);
    }).then(function () {
      return api.post('/api/cashdesk/pdevice/sync', steps.devices);
    }).then(function () {
      progress('devices', 'done');
      return steps.devices;
    });
  }

  return {syncDown: syncDown};
});
