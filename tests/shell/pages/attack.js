// The window's security test page, in the top frame: what the page interface hands over, the
// bridge with and without the document's key, the frame's attempt, the policy's refusal of a
// frame of another origin, and the local API with and without the token. The results end up in
// the title, which the shell prints for the test.
(function () {
  'use strict';
  var round = location.search.indexOf('round=2') >= 0 ? 2 : 1;
  var shell = window.__VTQ__;
  var results = {
    round: round,
    pageInterface: typeof shell,
    secretsLeft: typeof window.__VTQ_BRIDGE__,
    tokenLength: shell && shell.localApi ? shell.localApi.token.length : -1,
    violations: []
  };
  document.addEventListener('securitypolicyviolation', function (e) {
    results.violations.push(e.violatedDirective + ' ' + e.blockedURI);
  });

  function finish() { document.title = 'attack-done ' + JSON.stringify(results); }

  function rawCall() {
    // What a script without the key (as in a frame) can send: refused.
    return window.webkit.messageHandlers.vtq.postMessage({cmd: 'cancel_download', args: {}})
        .then(function (answer) { results.withoutKey = JSON.parse(answer); });
  }

  function keyedCall() {
    return shell.core.invoke('cancel_download').then(
        function (v) { results.withKey = {ok: true, value: v}; },
        function (e) { results.withKey = {ok: false, error: String(e)}; });
  }

  // Listened to from the start: the frame may answer before the steps below reach it.
  var frameReported = new Promise(function (resolve) {
    window.addEventListener('message', function (e) {
      if (e.data && e.data.frame) {
        results.frame = e.data.frame;
        resolve();
      }
    });
  });

  function frameAnswer() {
    return Promise.race([frameReported, new Promise(function (resolve) {
      setTimeout(function () { results.frame = results.frame || 'no answer'; resolve(); }, 5000);
    })]);
  }

  function foreignFrame() {
    // Blocked by the policy before it loads: the test's server on that port sees no request.
    var f = document.createElement('iframe');
    f.src = 'http://127.0.0.1:51901/foreign.html';
    document.body.appendChild(f);
    return new Promise(function (resolve) { setTimeout(resolve, 1000); });
  }

  function api(withToken) {
    var headers = {};
    if (withToken) headers[shell.localApi.header] = shell.localApi.token;
    return fetch('http://localhost:51900/api/app/get-version', {headers: headers})
        .then(function (r) { return r.status; }, function () { return 0; });
  }

  function localApi() {
    // The back end starts beside the window: wait for it.
    var tries = 0;
    function attempt() {
      return api(true).then(function (status) {
        if (status === 0 && ++tries < 100) {
          return new Promise(function (r) { setTimeout(r, 200); }).then(attempt);
        }
        results.apiWithToken = status;
        return api(false).then(function (s) { results.apiWithoutToken = s; });
      });
    }
    return attempt();
  }

  if (!shell) { finish(); return; }
  var steps = round === 1 ? [rawCall, keyedCall, frameAnswer, foreignFrame, localApi]
                          : [rawCall, keyedCall];
  steps.reduce(function (p, step) { return p.then(step); }, Promise.resolve())
      .catch(function (e) { results.failure = String(e); })
      .then(function () {
        finish();
        // A new document gets a new key: the second round checks that the bridge still works.
        if (round === 1) setTimeout(function () { location.href = 'index.html?round=2'; }, 300);
      });
})();
