// The sync-down page: the demo shop or a data file of the user's loaded into the local tables,
// step by step; with one cash desk in the data, this workstation becomes it.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.syncDownScreen = factory(VTQ.host, VTQ.tenant, VTQ.syncDownFlow, VTQ.dom, VTQ.deskState);
})(this, function (host, tenant, flow, dom, desk) {
  'use strict';
  var $ = dom.$;
  var STEP_TEXT = {running: 'en cours…', done: 'terminé', failed: 'échec'};
  var NOT_DATA = "Le fichier choisi n'est pas un jeu de données de caisse.";

  function open() {
    dom.showPage('syncdown');
    $('step-sync').textContent = 'en attente';
    $('step-devices').textContent = 'en attente';
    dom.focusPage([$('sync-demo')]);
  }

  function runSync(choice, button) {
    return dom.busy(button, function () {
      // The sync-down writes the device records anew: not while another tab holds this cash desk.
      return desk.claimDesk(host.storage.get('caissegid')).then(function () {
        $('step-sync').textContent = 'lecture…';
        return tenant.fetchDataSets(choice).catch(function () {
          $('step-sync').textContent = STEP_TEXT.failed;
          throw new Error(NOT_DATA);
        });
      }).then(function (data) {
        if (!data || typeof data !== 'object' || Array.isArray(data) || !Array.isArray(data.DEVICES)) {
          $('step-sync').textContent = STEP_TEXT.failed;
          throw new Error(NOT_DATA);
        }
        return flow.syncDown(data, function (step, status) { $('step-' + step).textContent = STEP_TEXT[status]; });
      }).then(function (devices) {
        dom.message('Données chargées : ' + devices.length + ' caisse(s).', 'success');
        if (devices.length === 1 && !host.storage.get('caissegid')) {
          // One cash desk in the data: this workstation becomes it.
          return dom.open('assign', devices[0]);
        }
      });
    }).then(function () {
      // Loaded (or refused): the way back is the next step.
      if (dom.currentPage() === 'syncdown') dom.focusPage([$('sync-back')]);
    });
  }

  function setup() {
    $('sync-demo').onclick = function () { runSync({demo: true}, this); };
    $('sync-file').onclick = function () { $('sync-file-input').click(); };
    $('sync-file-input').onchange = function () {
      var f = this.files && this.files[0];
      this.value = '';
      if (f) runSync({file: f}, $('sync-file'));
    };
    $('sync-back').onclick = function () { dom.open('landing'); };
    $('settings-sync').onclick = open;
    dom.screen('syncdown', open);
    dom.screen('sync', runSync);
  }

  return {setup: setup};
});
