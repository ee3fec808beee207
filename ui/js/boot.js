// The page's start: every screen set up, the version record asked of the back end (waited for
// while it starts), the shell's controls, the update check, then the first screen and the
// sync-up timers. Also the one handle the page gives its tests and diagnostics: `VTQ.currentTicket`
// and `VTQ.exclusive`, written here and read by no file of the page.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  var debug = factory(root, VTQ.host, VTQ.pageStore, VTQ.api, VTQ.routes, VTQ.syncUp, VTQ.dom, VTQ.deskState, VTQ.deskActions,
                      VTQ.deskKeys, VTQ.signinScreen, VTQ.landingScreen, VTQ.shopDataScreen, VTQ.workstationScreen,
                      VTQ.openingScreen, VTQ.updateScreen);
  VTQ.currentTicket = debug.currentTicket;
  VTQ.exclusive = debug.exclusive;
})(this, function (window, host, pageStore, api, routes, syncUp, dom, desk, actions, keys, signin, landing, shopData, workstation,
                   opening, update) {
  'use strict';
  var $ = dom.$, shell = host.shell, infos = host.infos;

  // --- zoom and shell buttons ----------------------------------------------------------------------
  function applyZoom(z) {
    z = host.clampZoom(z);
    document.body.style.zoom = String(z);
    $('zoom-value').textContent = Math.round(z * 100) + ' %';
    host.storage.set('zoom', String(z));
    return z;
  }

  var zoom = 1;
  function setupShellControls() {
    if (!shell) return;
    $('shell-controls').hidden = false;
    zoom = applyZoom(parseFloat(host.storage.get('zoom')) || 1);
    $('zoom-in').onclick = function () { zoom = applyZoom(zoom + 0.1); };
    $('zoom-out').onclick = function () { zoom = applyZoom(zoom - 0.1); };
    $('minimize-button').onclick = function () {
      shell.window.getCurrentWindow().minimize().catch(function () {});
    };
    $('quit-button').onclick = function () {
      dom.ask('Verdal Tessan', "Voulez-vous vraiment quitter l'application ?").then(function (yes) {
        if (yes) shell.process.exit(0);
      });
    };
  }

  function showInfos() {
    $('version-id').textContent = infos.APP_VERSION_ID;
    $('version-display').textContent = infos.APP_VERSION_DISPLAY || '';
    // Production needs no banner: it names only the other environments.
    var env = String(infos.APP_ENVIRONMENT || '');
    if (env && !/^prod(uction)?$/i.test(env)) {
      $('env-banner').textContent = env;
      $('env-banner').hidden = false;
      document.body.classList.toggle('preprod', host.isPreprod(infos.APP_ENVIRONMENT));
    }
  }

  // The first screen: the page of the path when a session is kept, the sign-in page otherwise.
  function firstScreen() {
    if (!host.session()) return dom.open('signin');
    var path = window.location.pathname, PATHS = dom.PATHS;
    if (path === PATHS.syncdown) return dom.open('syncdown');
    if (path === PATHS.settings) return dom.open('settings');
    if (path === PATHS.session) return dom.open('session');
    if (path === PATHS.cashdesk) {
      dom.open('landing');
      return dom.busy($('tile-cashdesk'), function () { return dom.open('cashdesk'); });
    }
    return dom.open('landing');
  }

  // The back end starts beside the window and binds its port before it upgrades the database: a
  // request made during the upgrade waits for its answer, however long that takes. Only a
  // connection refused before the bind (or by a back end that could not start) is asked again,
  // for a few seconds; an answer, even an error, decides at once.
  var BACKEND_START_WAIT_MS = 8000;
  function versionWhenUp(deadline) {
    return api.get(routes.version).catch(function (err) {
      if (err.status !== 0 || err.noLocalApi || !shell || Date.now() >= deadline) throw err;
      return new Promise(function (r) { setTimeout(r, 250); }).then(function () { return versionWhenUp(deadline); });
    });
  }

  function boot() {
    $('reload-button').onclick = function () { window.location.reload(); };
    $('message-close').onclick = dom.clearMessage;
    api.setUnauthorizedHandler(function () { signin.signOut('Session expirée'); });
    [signin, landing, shopData, workstation, opening, actions, keys].forEach(function (s) { s.setup(); });
    dom.screen('first', firstScreen);
    window.addEventListener('popstate', function () { firstScreen(); });
    // A sign-in or sign-out in another tab of the workstation: its session is taken once checked.
    window.addEventListener('storage', function (e) {
      if (e.key === 'vtq.session' && e.newValue) signin.resume().catch(function () {});
    });
    // The page's own database first: every screen reads from it; then the kept session, checked.
    var kept = null;
    pageStore.open().then(function () {
      return signin.resume().then(function (refusal) { kept = refusal; });
    }).then(function () {
      return versionWhenUp(Date.now() + BACKEND_START_WAIT_MS);
    }).then(function (answer) {
      Object.assign(infos, answer);
      showInfos();
      setupShellControls();
      return (shell ? update.check() : Promise.resolve(false)).then(function (install) {
        var shown = install || window.location.pathname === dom.PATHS.update ? update.open() : firstScreen();
        if (kept) dom.message(kept, 'error');
        syncUp.onRefused(function (text) { return dom.message(text, 'error', {stale: true, behind: true}); });
        syncUp.start();
        document.title = 'Verdal Tessan - prêt';
        // Once the first screen is up, the room left in the page's storage (each Z reloads the page).
        return Promise.resolve(shown).then(pageStore.roomWarning).then(function (text) { if (text) dom.message(text, 'notice'); });
      });
    }, function (err) {
      $('spinner').hidden = true;
      $('loading-card').hidden = true;
      if (err && err.storageRefused) $('boot-error-text').textContent = err.message;
      $('boot-error').hidden = false;
      $('reload-button').focus();
      document.title = 'Verdal Tessan - erreur';
    });
  }

  boot();

  return {currentTicket: function () { return desk.state.ticket; }, exclusive: api.exclusive};
});
