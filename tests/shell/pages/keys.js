// The session keys across the program's restarts, for the window test: three bars across the top
// of the window, which the test clicks. "make" makes the keys of two sessions (KEEP and GONE) and
// signs with KEEP's; "look" reads what the shell holds (KEEP's and GONE's keys, the list), signs
// with KEEP's key and checks the signature with the key first handed out (kept in the page's
// storage), and asks for KEEP's key a second time; "forget" drops GONE's key. Each report ends up
// in the title, numbered in the order asked; KEEP's public key in a title of its own.
(function () {
  'use strict';
  var shell = window.__VTQ__;
  if (!shell) return;
  var FIRST = 'gui-keys.first';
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
  // A key held, told without its text: whether it is the first one handed out, and "kept".
  function described(answer) {
    if (!answer.ok || answer.value === null) return answer;
    return {ok: true, value: {first: answer.value.publicKey === localStorage.getItem(FIRST),
                              kept: answer.value.kept}};
  }
  function signedByFirst(report) {
    return outcome(shell.core.invoke('session_key_sign', {session: 'KEEP', data: data}))
        .then(function (signature) {
          var first = localStorage.getItem(FIRST);
          if (!signature.ok || !first) return (report.verified = signature.ok ? 'no first key' : signature);
          return verifies(first, signature.value).then(function (v) { report.verified = v; });
        });
  }

  var steps = {
    make: function (report) {
      return outcome(shell.core.invoke('session_key_make', {session: 'KEEP'})).then(function (keep) {
        if (keep.ok) {
          localStorage.setItem(FIRST, keep.value.publicKey);
          document.title = 'keys-key ' + keep.value.publicKey;
        }
        report.keep = described(keep);
        return outcome(shell.core.invoke('session_key_make', {session: 'GONE'}));
      }).then(function (gone) {
        report.gone = gone.ok ? {ok: true, value: {kept: gone.value.kept}} : gone;
        return signedByFirst(report);
      });
    },
    look: function (report) {
      return outcome(shell.core.invoke('session_key_public', {session: 'KEEP'})).then(function (keep) {
        report.keep = described(keep);
        return outcome(shell.core.invoke('session_key_public', {session: 'GONE'}));
      }).then(function (gone) {
        report.gone = gone.ok && gone.value ? {ok: true, value: {kept: gone.value.kept}} : gone;
        return outcome(shell.core.invoke('session_key_list'));
      }).then(function (list) {
        report.list = list.ok ? {kept: list.value.kept, sessions: list.value.sessions.map(function (s) {
          return s.session === 'KEEP' ? 'KEEP' + (s.publicKey === localStorage.getItem(FIRST) ? '' : ' (another key)')
                                      : s.session;
        })} : list;
        return signedByFirst(report);
      }).then(function () {
        return outcome(shell.core.invoke('session_key_make', {session: 'KEEP'}));
      }).then(function (again) {
        report.makeAgain = again.ok ? 'made' : again.error;
        if (again.ok) localStorage.setItem(FIRST, again.value.publicKey);
      });
    },
    forget: function (report) {
      return outcome(shell.core.invoke('session_key_forget', {session: 'GONE'})).then(function (r) {
        report.forgot = r;
        return outcome(shell.core.invoke('session_key_public', {session: 'GONE'}));
      }).then(function (gone) { report.gone = gone; });
    }
  };

  function run(name) {
    var report = {number: ++asked, step: name};
    steps[name](report).catch(function (e) { report.failure = String(e); }).then(function () {
      document.title = 'keys-done ' + JSON.stringify(report);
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
