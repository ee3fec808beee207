// The sync-down: the tenant's data sets into the local tables, then the device records, which the
// page also keeps in its own database and the tenant in its own view, before the back end's own
// are replaced.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.syncDownFlow = factory(VTQ.api, VTQ.routes, VTQ.tenant, VTQ.pageDb);
})(this, function (api, routes, tenant, pageDb) {
  'use strict';

  function asJsonText(v) { return v === null || v === undefined || typeof v === 'string' ? v : JSON.stringify(v); }

  // The page keeps its copy before the back end's device records are replaced: a page write
  // refused leaves them as they were. A step stopped is shown failed, never left running; the error says what was
  // done and what to run again (err.syncDown: the steps done).
  function syncDown(data, progress) {
    var steps = {};
    progress = progress || function () {};
    function stopped(step, err, words) {
      progress(step, 'failed');
      throw Object.assign(err && typeof err === 'object' ? err : new Error(String(err)), {syncDown: words});
    }
    progress('sync', 'running');
    return api.post(routes.syncDown, data).then(function () {
      progress('sync', 'done');
      progress('devices', 'running');
      return api.post(routes.devices.get, {}).then(null, function (err) {
        stopped('devices', err, 'stored');
      });
    }, function (err) {
      stopped('sync', err, 'none');
    }).then(function (locals) {
      steps.locals = locals || [];
      steps.devices = (data.DEVICES || []).map(function (d) {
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
      return Promise.all([pageDb.fill(data), tenant.rememberDataSets(Object.assign({}, data, {DEVICES: steps.devices}))])
          .then(null, function (err) { stopped('devices', err, 'stored'); });
    }).then(function () {
      return api.post(routes.devices.deleteAll, {}).then(null, function (err) {
        stopped('devices', err, 'page');
      });
    }).then(function () {
      return api.post(routes.devices.sync, steps.devices).then(null, function (err) { stopped('devices', err, 'deleted'); });
    }).then(function () {
      progress('devices', 'done');
      return steps.devices;
    });
  }

  return {syncDown: syncDown};
});
