// The update of the workstation: the publisher's manifest checked at start, the user asked, then
// the package downloaded and started by the shell, its progress shown; idle, downloading,
// downloaded, failed.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.updateScreen = factory(VTQ.settings, VTQ.host, VTQ.api, VTQ.dom);
})(this, function (settings, host, api, dom) {
  'use strict';
  var $ = dom.$, shell = host.shell, infos = host.infos;
  var offeredVersion = null;
  var updateState = 'idle';

  // The button each state offers first.
  var MAIN = {idle: 'install-button', downloading: 'cancel-button', failed: 'update-back'};
  function setUpdateState(s, percent) {
    updateState = s;
    $('update-idle').hidden = s !== 'idle';
    $('update-downloading').hidden = s !== 'downloading';
    $('update-downloaded').hidden = s !== 'downloaded';
    $('update-failed').hidden = s !== 'failed';
    // The focus gone with the state before (its button hidden) goes to this state's button.
    var at = document.activeElement;
    if (MAIN[s] && dom.currentPage() === 'update' && (!at || at === document.body || !at.offsetParent)) dom.focusPage([$(MAIN[s])]);
    if (percent !== undefined) {
      $('progress-value').textContent = String(percent);
      $('progress-bar').style.width = Math.min(100, percent) + '%';
    }
  }

  function packageSavePath() {
    // The shell writes packages only into the updates folder of its data folder.
    return shell.path.appLocalDataDir().then(function (dir) {
      return shell.path.join(dir, 'updates', settings.updatePackage);
    });
  }

  function open() {
    dom.showPage('update');
    $('update-current').textContent = infos.APP_VERSION_ID;
    $('update-offered').textContent = offeredVersion || '—';
    setUpdateState('idle', 0);
    if (!shell) return;
    shell.event.listen('download-progress', function (e) {
      if (updateState !== 'downloaded') setUpdateState('downloading', host.round2(e.payload));
    });
    shell.event.listen('download-complete', function () { setUpdateState('downloaded'); });
    $('install-button').onclick = function () {
      setUpdateState('downloading', 0);
      packageSavePath().then(function (savePath) {
        // Sent without waiting for its end: the shell answers only when the package has run, or
        // with the reason it refused or could not fetch or verify it.
        shell.core.invoke('download_latest_update', {url: settings.resourceServer + '/' + settings.updatePackage,
                                                     savePath: savePath}).catch(updateFailed);
      }).catch(updateFailed);
    };
    $('update-retry').onclick = function () { setUpdateState('idle', 0); };
    $('update-back').onclick = leave;
    $('cancel-button').onclick = function () {
      dom.ask('Annuler la mise à jour', 'Êtes-vous sûr de vouloir annuler la mise à jour en cours ?').then(function (yes) {
        if (!yes) return;
        shell.core.invoke('cancel_download').catch(function () {});
        setUpdateState('idle', 0);
      });
    };
  }

  // A refused or failed package: its reason and the way back. A confirmed cancel has already
  // brought the page back to idle, so its answer changes nothing.
  function updateFailed(err) {
    if (updateState === 'idle') return;
    $('update-reason').textContent = (err && err.message) || String(err || api.DEFAULT_ERROR);
    setUpdateState('failed');
  }

  function leave() {
    history.replaceState({page: 'cashdesk'}, '', dom.PATHS.cashdesk);
    dom.open('first');
  }

  // The publisher's server this build names, or null: a build made without one keeps the
  // placeholder address in the reserved domain "invalid", which no resolver ever answers (RFC
  // 6761), so that asking it would only fail, and write its errors, at every start.
  function publisherServer() {
    try {
      return /(^|\.)invalid$/i.test(new URL(settings.resourceServer).hostname) ? null : settings.resourceServer;
    } catch (e) { return null; }
  }

  // Whether a newer version is offered and the user wants it installed. A server named that
  // fails (no network, an error, a manifest that does not read) is logged, and the start goes on.
  function check() {
    var server = publisherServer();
    if (!server) return Promise.resolve(false);
    var url = server + settings.updateManifest;
    return fetch(url, {method: 'GET', headers: host.requestHeaders('GET', 'publisher')}).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    }).then(function (manifest) {
      if (!manifest || typeof manifest.version !== 'string') return false;
      if (host.compareVersions(manifest.version, infos.APP_VERSION_ID) <= 0) return false;
      offeredVersion = manifest.version;
      return dom.ask('Mise à jour disponible', "Une nouvelle version de l'application est disponible. Voulez-vous l'installer ?");
    }).catch(function (err) {
      console.error('Erreur lors de la vérification des mises à jour :', err);
      return false;
    });
  }

  return {open: open, check: check};
});
