// The sync-down page: the demo shop or a data file of the user's loaded into the local tables,
// step by step; with one cash desk in the data, this workstation becomes it.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.shopDataScreen = factory(VTQ.api, VTQ.host, VTQ.tenant, VTQ.syncDownFlow, VTQ.dom, VTQ.deskState);
})(this, function (api, host, tenant, flow, dom, desk) {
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

  // A sync-down stopped once the shop's data was stored: what was done, what is as it was, and
  // that the sync-down is to be run again. One stopped at its first step says it itself.
  function stoppedText(err) {
    var done = err && err.syncDown;
    if (done !== 'stored' && done !== 'page' && done !== 'deleted') return err;
    var why = err.storageRefused ? "le stockage du poste a refusé l'enregistrement : il est plein ou indisponible"
                                 : api.errorText(err).split('. ')[0].replace(/\.$/, '');
    var again = ' Relancez la synchronisation' + (err.storageRefused ? " une fois de la place libérée sur le disque du poste (ou l'application redémarrée)" : '') + '.';
    var text = done === 'deleted'
        ? 'Synchronisation interrompue (' + why + ') : les données du magasin sont enregistrées, mais les caisses du poste ont été ' +
          "effacées du service local et pas encore réécrites : aucune caisse ne s'ouvre avant la fin de la synchronisation." + again
        : 'Synchronisation interrompue (' + why + ') : les données du magasin sont enregistrées dans le service local, mais les ' +
          "caisses du poste n'y ont pas été remplacées : elles restent telles qu'elles étaient." + again;
    return Object.assign(new api.ApiFailure(err.status || 0, text), {cause: err});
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
        return flow.syncDown(data, function (step, status) { $('step-' + step).textContent = STEP_TEXT[status]; })
            .then(null, function (err) { throw stoppedText(err); });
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
