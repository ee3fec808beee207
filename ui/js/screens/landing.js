// The cash desk's landing page: the cash desk of this workstation and its session, the first
// start's choice of data, and the tiles to the cash desk, the session, the sync and the settings.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.landingScreen = factory(VTQ.tenant, VTQ.dom, VTQ.deskState);
})(this, function (tenant, dom, desk) {
  'use strict';
  var $ = dom.$;

  function open() {
    dom.showPage('landing');
    var d = desk.currentDevice();
    $('landing-desk').textContent = d ? desk.deskName(d) +
        (d.CAISSE_SESSION_ETAT === 1 ? ' — session ouverte' : ' — pas de session ouverte') : "Ce poste n'est affecté à aucune caisse.";
    $('first-start').hidden = tenant.hasDataSets();
    // The focus on the next step: the data, the cash desk's assignment, its session, the cash desk.
    dom.focusPage([$('landing-demo'), !d ? $('tile-settings') : d.CAISSE_SESSION_ETAT !== 1 ? $('tile-session') : $('tile-cashdesk')]);
  }

  function setup() {
    $('tile-cashdesk').onclick = function () { dom.busy(this, function () { return dom.open('cashdesk'); }); };
    $('tile-session').onclick = function () { dom.open('session'); };
    $('tile-sync').onclick = function () { dom.open('syncdown'); };
    $('tile-settings').onclick = function () { dom.open('settings'); };
    $('landing-demo').onclick = function () { dom.open('syncdown'); dom.open('sync', {demo: true}, $('sync-demo')); };
    $('landing-file').onclick = function () { dom.open('syncdown'); $('sync-file-input').click(); };
    dom.screen('landing', open);
  }

  return {setup: setup};
});
