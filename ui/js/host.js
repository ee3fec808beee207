// What the page knows of its host: the shell (its page-interface global exists) or a plain browser;
// the version record; the values kept in the webview's storage; the request headers; the zoom.
// What the host puts on the window is read here (the shell's page interface, its target-environment
// global, the phone wrapper's mark, the rig's timer scale) and in api.js (the local API's hand-over).
(function (root, factory) {
  'use strict';
  root.VTQ.host = factory(root, root.VTQ.settings);
})(this, function (window, settings) {
  'use strict';
  var shell = window.__VTQ__ || null;

  // Items of the webview's storage that must survive a restart.
  var KEYS = {
    tenant: 'vtq.tenant',
    caissegid: 'vtq.caissegid',
    session: 'vtq.session',
    testEnv: 'vtq.test-env',
    language: 'vtq.language',
    zoom: 'vtq.zoom'
  };

  var storage = {
    get: function (name) {
      try { return window.localStorage.getItem(KEYS[name] || name); } catch (e) { return null; }
    },
    set: function (name, value) {
      try {
        if (value === null || value === undefined) window.localStorage.removeItem(KEYS[name] || name);
        else window.localStorage.setItem(KEYS[name] || name, String(value));
      } catch (e) { /* storage unavailable: the value lives until the page closes */ }
    },
    getJson: function (name) {
      var text = storage.get(name);
      if (!text) return null;
      try { return JSON.parse(text); } catch (e) { return null; }
    },
    setJson: function (name, value) {
      storage.set(name, value === null || value === undefined ? null : JSON.stringify(value));
    }
  };

  // The version record; until the local API answers, version "0.0.0" and no environment.
  var infos = {APP_VERSION_ID: '0.0.0', APP_VERSION_DISPLAY: '', APP_ENVIRONMENT: '', DEVICE_ID: null};

  function isPreprod(environment) {
    var e = String(environment || '').toLowerCase();
    return e === 'preprod' || e === 'development';
  }

  // The signed-in session: the one kept in the webview's storage, only as the page last took it
  // (at its sign-in, or checked by the tenant at the start): a copy written or changed there since
  // is none.
  var trusted = null;
  function session() {
    var text = storage.get('session');
    if (!text || text !== trusted) return null;
    var s = null;
    try { s = JSON.parse(text); } catch (e) { return null; }
    return s && typeof s === 'object' ? s : null;
  }
  // The session taken (null: signed out), kept for the next start.
  function takeSession(s) {
    storage.setJson('session', s);
    trusted = s ? storage.get('session') : null;
  }
  // The kept session's text, once checked: taken as it is.
  function trustKept(text) { if (text && text === storage.get('session')) trusted = text; }

  function cookie(name) {
    var parts = document.cookie ? document.cookie.split('; ') : [];
    for (var i = 0; i < parts.length; i++) {
      var eq = parts[i].indexOf('=');
      if (parts[i].slice(0, eq) === name) return decodeURIComponent(parts[i].slice(eq + 1));
    }
    return null;
  }

  // Headers of every request of the page, to the tenant and to the local API alike. The
  // publisher's server (peer "publisher", the update manifest) is another party: it gets none of
  // the session's credentials.
  function requestHeaders(method, peer) {
    var h = {};
    var s = peer === 'publisher' ? null : session();
    if (s && s.accessToken && (!s.expiresAt || s.expiresAt > Date.now())) {
      h['Authorization'] = 'Bearer ' + s.accessToken;
    }
    if (s && s.domainId) h['X-VTQ-DOMAIN-ID'] = String(s.domainId);
    if (s && s.interfaceId !== undefined && s.interfaceId !== null) {
      h['X-VTQ-INTERFACE-ID'] = String(s.interfaceId);
    }
    if (method === 'POST') {
      var xsrf = cookie('XSRF-TOKEN');
      if (xsrf) h['X-XSRF-TOKEN'] = xsrf;
    }
    if (storage.get('testEnv') === '1') h['X-VTQ-TEST-ENV'] = '1';
    h['X-VTQ-APP-VERSION'] = infos.APP_VERSION_ID;
    if (shell) h[settings.shellHeader] = '1';
    return h;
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

  function clampZoom(z) {
    z = Number(z);
    if (!isFinite(z)) z = 1;
    return Math.min(2, Math.max(0.5, Math.round(z * 10) / 10));
  }

  // The tenant server's address: the tenant's name as a sub-domain of the chosen domain.
  function tenantAddress(name) {
    var env = window.VTQ_TARGET_ENVIRONMENT;
    var domain = isPreprod(env) ? settings.tenantDomainPreprod : settings.tenantDomain;
    return 'https://' + encodeURIComponent(name) + '.' + domain;
  }

  // Tests shorten the sync-up's clock: every period is multiplied by the scale.
  var timerScale = Number(window.__VTQ_TIMER_SCALE__) > 0 ? Number(window.__VTQ_TIMER_SCALE__) : 1;

  return {
    shell: shell,
    isShell: !!shell,
    isPhone: !shell && !!window.__VTQ_PHONE__,
    infos: infos,
    storage: storage,
    session: session,
    takeSession: takeSession,
    trustKept: trustKept,
    requestHeaders: requestHeaders,
    compareVersions: compareVersions,
    clampZoom: clampZoom,
    isPreprod: isPreprod,
    tenantAddress: tenantAddress,
    timerScale: timerScale,
    round2: function (v) { return Math.round(Number(v) * 100) / 100; }
  };
});
