// The workstation's start page: boot (version from the local API, update check), the update page
// and the shell controls. Under the desktop shell the global `__VTQ__` exists.
(function () {
  'use strict';
  var settings = window.VTQ_SETTINGS;
  var shell = window.__VTQ__ || null;
  var $ = function (id) { return document.getElementById(id); };

  // The version record; APP_VERSION_ID is sent on every request.
  var infos = {APP_VERSION_ID: '0.0.0', APP_VERSION_DISPLAY: '', APP_ENVIRONMENT: '', DEVICE_ID: null};
  var offeredVersion = null;

  function apiUrl(path) { return (shell ? settings.localApi : '') + path; }

  function headers(extra) {
    var h = {'X-VTQ-APP-VERSION': infos.APP_VERSION_ID};
    if (shell) h[settings.shellHeader] = '1';
    return Object.assign(h, extra || {});
  }

  // Requests to the local API also carry the secret that the shell hands to this page; it never
  // goes to any other server.
  function localApiHeaders(extra) {
    var h = headers(extra);
    if (shell && shell.localApi) h[shell.localApi.header] = shell.localApi.token;
    return h;
  }

  function getJson(url, requestHeaders) {
    return fetch(url, {method: 'GET', headers: requestHeaders || {}}).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    });
  }

  // Dotted version numbers compared part by part; missing parts count as 0.
  function compareVersions(a, b) {
    var pa = String(a).split('.'), pb = String(b).split('.');
    for (var i = 0; i < Math.max(pa.length, pb.length); i++) {
      var x = parseInt(pa[i] || '0', 10) || 0, y = parseInt(pb[i] || '0', 10) || 0;
      if (x !== y) return x < y ? -1 : 1;
    }
    return 0;
  }

  function round2(value) { return Math.round(Number(value) * 100) / 100; }

  // The page's own confirmation dialog; answers a promise of the choice.
  function ask(title, text) {
    return new Promise(function (resolve) {
      $('modal-title').textContent = title;
      $('modal-text').textContent = text;
      $('modal').hidden = false;
      function done(answer) {
        $('modal').hidden = true;
        $('modal-yes').onclick = $('modal-no').onclick = null;
        resolve(answer);
      }
      $('modal-yes').onclick = function () { done(true); };
      $('modal-no').onclick = function () { done(false); };
    });
  }

  function showBootError() {
    $('spinner').hidden = true;
    $('loading-card').hidden = true;
    $('boot-error').hidden = false;
    document.title = 'Verdal Tessan - erreur';
  }

  function showPage(name) {
    $('boot').hidden = true;
    $('app').hidden = false;
    $('home-page').hidden = name !== 'home';
    $('update-page').hidden = name !== 'update';
  }

  // --- zoom, kept in the webview's storage -------------------------------------------------
  function applyZoom(z) {
    z = Math.min(2, Math.max(0.5, Math.round(z * 10) / 10));
    document.body.style.zoom = String(z);
    $('zoom-value').textContent = Math.round(z * 100) + ' %';
    try { localStorage.setItem('vtq.zoom', String(z)); } catch (e) { /* storage unavailable */ }
    return z;
  }

  var zoom = 1;
  function setupShellControls() {
    if (!shell) return;
    $('shell-controls').hidden = false;
    try { zoom = parseFloat(localStorage.getItem('vtq.zoom')) || 1; } catch (e) { zoom = 1; }
    zoom = applyZoom(zoom);
    $('zoom-in').onclick = function () { zoom = applyZoom(zoom + 0.1); };
    $('zoom-out').onclick = function () { zoom = applyZoom(zoom - 0.1); };
    $('minimize-button').onclick = function () {
      shell.window.getCurrentWindow().minimize().catch(function () {});
    };
    $('quit-button').onclick = function () {
      ask('Verdal Tessan', "Voulez-vous vraiment quitter l'application ?").then(function (yes) {
        if (yes) shell.process.exit(0);
      });
    };
  }

  // --- update page: idle, downloading, downloaded --------------------------------------------
  var updateState = 'idle';
  function setUpdateState(state, percent) {
    updateState = state;
    $('update-idle').hidden = state !== 'idle';
    $('update-downloading').hidden = state !== 'downloading';
    $('update-downloaded').hidden = state !== 'downloaded';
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

  function openUpdatePage() {
    showPage('update');
    if (location.pathname !== '/update-app') history.pushState({}, '', '/update-app');
    $('update-current').textContent = infos.APP_VERSION_ID;
    $('update-offered').textContent = offeredVersion || '—';
    setUpdateState('idle', 0);
    if (!shell) return;
    shell.event.listen('download-progress', function (e) {
      if (updateState !== 'downloaded') setUpdateState('downloading', round2(e.payload));
    });
    shell.event.listen('download-complete', function () { setUpdateState('downloaded'); });
    $('install-button').onclick = function () {
      setUpdateState('downloading', 0);
      packageSavePath().then(function (savePath) {
        // Sent without waiting: the result and any error are ignored.
        shell.core.invoke('download_latest_update', {
          url: settings.resourceServer + '/' + settings.updatePackage,
          savePath: savePath
        }).catch(function () {});
      }).catch(function () {});
    };
    $('cancel-button').onclick = function () {
      ask('Annuler la mise à jour', 'Êtes-vous sûr de vouloir annuler la mise à jour en cours ?')
          .then(function (yes) {
            if (!yes) return;
            shell.core.invoke('cancel_download').catch(function () {});
            setUpdateState('idle', 0);
          });
    };
  }

  function checkForUpdate() {
    return getJson(settings.resourceServer + settings.updateManifest).then(function (manifest) {
      if (!manifest || typeof manifest.version !== 'string') return false;
      if (compareVersions(manifest.version, infos.APP_VERSION_ID) <= 0) return false;
      offeredVersion = manifest.version;
      return ask('Mise à jour disponible',
                 "Une nouvelle version de l'application est disponible. Voulez-vous l'installer ?");
    }).catch(function (err) {
      console.error('Erreur lors de la vérification des mises à jour :', err);
      return false;
    });
  }

  function showInfos() {
    $('version-id').textContent = infos.APP_VERSION_ID;
    $('version-display').textContent = infos.APP_VERSION_DISPLAY || '';
    $('home-version').textContent = infos.APP_VERSION_ID;
    $('device-id').textContent = infos.DEVICE_ID || '—';
    if (infos.APP_ENVIRONMENT) {
      $('env-banner').textContent = infos.APP_ENVIRONMENT;
      $('env-banner').hidden = false;
    }
  }

  // Under the shell the local API starts beside the window and, at the first start, creates its
  // database first: a refused connection is tried again for a while (an answer, even an error,
  // is final).
  function getVersion() {
    var attempts = shell ? 40 : 1;
    function attempt() {
      return fetch(apiUrl('/api/app/get-version'), {method: 'GET', headers: localApiHeaders()})
          .then(function (r) {
            if (!r.ok) throw new Error('HTTP ' + r.status);
            return r.json();
          }, function (err) {
            if (--attempts <= 0) throw err;
            return new Promise(function (resolve) { setTimeout(resolve, 250); }).then(attempt);
          });
    }
    return attempt();
  }

  function boot() {
    $('reload-button').onclick = function () { location.reload(); };
    getVersion().then(function (answer) {
      infos = Object.assign(infos, answer);
      showInfos();
      setupShellControls();
      return (shell ? checkForUpdate() : Promise.resolve(false)).then(function (install) {
        if (install || location.pathname === '/update-app') {
          openUpdatePage();
        } else {
          showPage('home');
        }
        document.title = 'Verdal Tessan - prêt';
      });
    }, showBootError);
  }

  boot();
})();
