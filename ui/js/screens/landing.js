// The cash desk's landing page: the cash desk of this workstation and its session, the first
// start's choice of data, and the tiles to the cash desk, the session, the sync and the settings.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.landingScreen = factory(VTQ.tenant, VTQ.dom, VTQ.deskState);
})(this, function (tenant, dom, desk) {
  'use strict';
  var $ = dom.$;

  // Said on the landing while the shell keeps the keys in its memory only (no secret store of the
  // desktop answered): what a restart would cost the open session.
  var KEYS_IN_MEMORY = "Ce poste garde les clés de signature en mémoire seulement (aucun trousseau du bureau n'a répondu) : " +
      "un redémarrage du poste les perd. La session ouverte continue alors sous une clé nouvelle, qui ne garantit rien " +
      "de ce qui a été signé avant : les retours, corrections et duplicatas gardés pour être finis sont refusés, chaque " +
      "caissier se connecte à nouveau, les cartes cadeaux vendues avant ne paient plus, et la vérification avec la clé " +
      "imprimée à l'ouverture s'arrête au premier enregistrement signé après le redémarrage.";
  function keysNotice() {
    return tenant.keysKept().then(function (kept) {
      $('landing-keys').textContent = kept ? '' : KEYS_IN_MEMORY;
      $('landing-keys').hidden = kept;
    }, function () { $('landing-keys').hidden = true; });
  }

  function open() {
    dom.showPage('landing');
    keysNotice();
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
