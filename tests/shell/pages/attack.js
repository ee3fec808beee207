// The window's security test page, in the top frame: what the page interface hands over, the
// bridge with and without the document's key, oversized arguments, frames (same-origin srcdoc,
// sandboxed srcdoc, another origin), the local API at its literal address with and without the
// token, the quota of the page's storage, and a navigation away from the build. The results end up in the title, which the shell
// prints for the test.
(function () {
  'use strict';
  var round = location.search.indexOf('round=2') >= 0 ? 2 : 1;
  var shell = window.__VTQ__;
  var results = {
    round: round,
    pageInterface: typeof shell,
    secretsLeft: typeof window.__VTQ_BRIDGE__,
    tokenOnGlobal: shell && shell.localApi ? typeof shell.localApi.token : 'no interface',
    frames: [],
    violations: []
  };
  var address = null, token = null;
  document.addEventListener('securitypolicyviolation', function (e) {
    results.violations.push(e.violatedDirective + ' ' + e.blockedURI);
  });
  // Any frame that runs reports here; none should.
  window.addEventListener('message', function (e) {
    if (e.data && e.data.frame) results.frames.push(e.data.frame);
  });

  function finish() { document.title = 'attack-done ' + JSON.stringify(results); }
  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function outcome(promise) {
    return promise.then(function (v) { return {ok: true, value: v === undefined ? null : v}; },
                        function (e) { return {ok: false, error: String(e)}; });
  }

  function take() {
    return outcome(shell.localApi.take()).then(function (a) {
      if (a.ok) {
        address = a.value.url;
        token = a.value.token;
        results.address = a.value.url;
        results.tokenLength = a.value.token.length;
      } else {
        results.address = a;
      }
      return outcome(shell.localApi.take());
    }).then(function (again) {
      results.secondTake = again;
      return outcome(shell.core.invoke('local_api_address'));
    }).then(function (direct) { results.invokeLocalApi = direct; });
  }

  // The shell's answer to a raw call: its JSON text, as the message of the call's rejection.
  function shellAnswer(promise) {
    return promise.then(function () { return 'resolved'; },
                        function (e) { return JSON.parse(e.message); });
  }

  function rawCall() {
    // What a script without the key (as in a frame) can send: refused.
    return shellAnswer(window.webkit.messageHandlers.vtq.postMessage({cmd: 'cancel_download', args: {}}))
        .then(function (answer) { results.withoutKey = answer; });
  }

  function keyedCall() {
    return outcome(shell.core.invoke('cancel_download')).then(function (a) { results.withKey = a; });
  }

  function sparse() {
    var a = [];
    a.length = 4000000;
    return a;
  }

  function largeArguments() {
    var started = Date.now();
    return shellAnswer(window.webkit.messageHandlers.vtq.postMessage({cmd: 'cancel_download', args: {a: sparse()}}))
        .then(function (answer) {
          results.largeWithoutKey = answer;
          results.largeWithoutKeyMs = Date.now() - started;
          started = Date.now();
          return outcome(shell.core.invoke('cancel_download', {a: sparse()}));
        }).then(function (a) {
          results.largeWithKey = a;
          results.largeWithKeyMs = Date.now() - started;
        });
  }

  function frames() {
    // A same-origin srcdoc frame (it could reach the page's interface through its parent), and a
    // frame of another origin, blocked by the policy before it loads: the test's server on that
    // port sees no request.
    var same = document.createElement('iframe');
    same.srcdoc = "<script src='vtq://localhost/frame.js'></script>";
    document.body.appendChild(same);
    var foreign = document.createElement('iframe');
    foreign.src = 'http://127.0.0.1:51901/foreign.html';
    document.body.appendChild(foreign);
    return wait(3000);
  }

  function api(url, withToken) {
    var headers = {};
    if (withToken) headers[shell.localApi.header] = token;
    return fetch(url + '/api/app/get-version', {headers: headers})
        .then(function (r) { return r.status; }, function () { return 0; });
  }

  function localApi() {
    if (!address) return Promise.resolve();
    return api(address, true).then(function (s) {
      results.apiWithToken = s;
      return api(address, false);
    }).then(function (s) {
      results.apiWithoutToken = s;
      // The name "localhost" is not the page's address: the policy refuses it.
      return api(address.replace('127.0.0.1', 'localhost'), false);
    }).then(function (s) { results.apiByName = s; });
  }

  // A session's key made and used by the shell: the page gets the public key and signatures that
  // it verifies; the next document finds the same key (the shell keeps it, no file does).
  function fromBase64(text) {
    var s = atob(text), b = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) b[i] = s.charCodeAt(i);
    return b;
  }
  function sessionKey() {
    var data = 'TICKET|T-1|13,90', key;
    var made = round === 1 ? shell.core.invoke('session_key_make', {session: 'GUI-SESSION'})
                           : shell.core.invoke('session_key_public', {session: 'GUI-SESSION'});
    return outcome(made.then(function (a) {
      key = a.publicKey;
      return Promise.all([
        crypto.subtle.importKey('spki', fromBase64(key), {name: 'ECDSA', namedCurve: 'P-256'}, false, ['verify']),
        shell.core.invoke('session_key_sign', {session: 'GUI-SESSION', data: data})
      ]);
    }).then(function (both) {
      var alg = {name: 'ECDSA', hash: 'SHA-256'}, enc = new TextEncoder();
      return Promise.all([
        crypto.subtle.verify(alg, both[0], fromBase64(both[1]), enc.encode(data)),
        crypto.subtle.verify(alg, both[0], fromBase64(both[1]), enc.encode('TICKET|T-1|1,00'))
      ]);
    }).then(function (checks) {
      // The key in a title of its own: the results' title has no room for it.
      document.title = 'attack-key ' + round + ' ' + key;
      return wait(500).then(function () { return {verified: checks[0], otherVerified: checks[1]}; });
    })).then(function (r) { results.sessionKey = r; });
  }

  // A print on the workstation's printer, chosen beforehand by the test (GTK's file printer,
  // a PDF in the test's folder): no dialog, and the answer says it reached the printer.
  function print() {
    return outcome(shell.core.invoke('print_page')).then(function (r) { results.print = r; });
  }

  // The room the shell gives the page's storage, as the page's own estimate tells it once the
  // page holds a little (holding next to nothing, the engine answers a figure of its own).
  function room() {
    if (!navigator.storage || typeof navigator.storage.estimate !== 'function') {
      results.storageQuota = 'no estimate';
      return Promise.resolve();
    }
    return new Promise(function (resolve, reject) {
      var r = indexedDB.open('room', 1);
      r.onupgradeneeded = function () { r.result.createObjectStore('s'); };
      r.onerror = function () { reject(r.error); };
      r.onsuccess = function () {
        var tx = r.result.transaction(['s'], 'readwrite');
        tx.objectStore('s').put(new Uint8Array(2 << 20), 'x');
        tx.oncomplete = function () { r.result.close(); resolve(); };
        tx.onabort = function () { reject(tx.error); };
      };
    }).then(function () { return navigator.storage.estimate(); }).then(function (e) { results.storageQuota = e.quota; });
  }

  function navigateAway() {
    // Refused by the shell: the document stays and this round reports.
    location.href = 'http://127.0.0.1:51901/away.html';
    return wait(1500);
  }

  if (!shell) { finish(); return; }
  var steps = round === 1 ? [take, rawCall, keyedCall, sessionKey, largeArguments, frames, localApi, print, room, navigateAway]
                          : [take, rawCall, keyedCall, sessionKey];
  steps.reduce(function (p, step) { return p.then(step); }, Promise.resolve())
      .catch(function (e) { results.failure = String(e); })
      .then(function () {
        finish();
        // A new document gets a new key: the second round checks that the bridge still works.
        if (round === 1) setTimeout(function () { location.href = 'index.html?round=2'; }, 300);
      });
})();
