// The session keys across the program's restarts, for the window test: three bars across the top
// of the window, which the test clicks. "make" makes the keys of two sessions (KEEP and GONE) and
// signs with KEEP's; "look" reads what the shell holds (KEEP's and GONE's keys, the list), signs
// with KEEP's key and checks the signature with the key the shell hands out, and asks for KEEP's
// key a second time; "forget" drops GONE's key. Each report ends up in the title, numbered in the
// order asked; the test compares the keys across starts.
(function () {
  'use strict';
  var shell = window.__VTQ__;
  if (!shell) return;
  var asked = 0;
  var data = 'TICKET|T-2|27,80';

  function outcome(promise) {
    return promise.then(function (v) { return {ok: true, value: v === undefined ? null : v}; },
                        function (e) { return {ok: false, error: String(e)}; });
  }
  function fromBase64(text) {
    var s = atob(text), b = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) b[i] = s.charCodeAt(i);
    return b;
  }
  function verifies(key, signature) {
    return crypto.subtle.importKey('spki', fromBase64(key), {name: 'ECDSA', namedCurve: 'P-256'},
                                   false, ['verify'])
        .then(function (k) {
          return crypto.subtle.verify({name: 'ECDSA', hash: 'SHA-256'}, k, fromBase64(signature),
                                      new TextEncoder().encode(data));
        });
  }
  // KEEP's signature, checked with the key held for KEEP (report.keep).
  function signed(report) {
    return outcome(shell.core.invoke('session_key_sign', {session: 'KEEP', data: data}))
        .then(function (signature) {
          var key = report.keep.ok && report.keep.value ? report.keep.value.publicKey : null;
          if (!signature.ok || !key) return (report.verified = signature.ok ? 'no key' : signature);
          return verifies(key, signature.value).then(function (v) { report.verified = v; });
        });
  }
  function invoke(report, name, command, session) {
    var args = session === undefined ? {} : {session: session};
    return outcome(shell.core.invoke(command, args)).then(function (r) { report[name] = r; });
  }

  var steps = {
    make: function (report) {
      return invoke(report, 'keep', 'session_key_make', 'KEEP')
          .then(function () { return invoke(report, 'gone', 'session_key_make', 'GONE'); })
          .then(function () { return signed(report); });
    },
    look: function (report) {
      return invoke(report, 'keep', 'session_key_public', 'KEEP')
          .then(function () { return invoke(report, 'gone', 'session_key_public', 'GONE'); })
          .then(function () { return invoke(report, 'list', 'session_key_list'); })
          .then(function () { return signed(report); })
          .then(function () { return invoke(report, 'makeAgain', 'session_key_make', 'KEEP'); });
    },
    forget: function (report) {
      return invoke(report, 'forgot', 'session_key_forget', 'GONE')
          .then(function () { return invoke(report, 'gone', 'session_key_public', 'GONE'); });
    }
  };

  // The title has room for about a thousand characters: each key is told by its last 24, the
  // first key made whole in a title of its own.
  function run(name) {
    var report = {number: ++asked, step: name};
    steps[name](report).catch(function (e) { report.failure = String(e); }).then(function () {
      if (name !== 'make' || !report.keep.ok) return;
      document.title = 'keys-key ' + report.keep.value.publicKey;
      // A title replaced at once is not told.
      return new Promise(function (r) { setTimeout(r, 500); });
    }).then(function () {
      document.title = 'keys-done ' + JSON.stringify(report, function (k, v) {
        return k === 'publicKey' && typeof v === 'string' ? v.slice(-24) : v;
      });
    });
  }

  var panel = document.createElement('div');
  panel.style.cssText = 'position:fixed;left:0;right:0;top:0;height:150px;display:flex;z-index:9';
  Object.keys(steps).forEach(function (name) {
    var button = document.createElement('button');
    button.textContent = name;
    button.style.cssText = 'flex:1;height:100%;font-size:40px';
    button.addEventListener('click', function () { run(name); });
    panel.appendChild(button);
  });
  document.body.appendChild(panel);
})();
