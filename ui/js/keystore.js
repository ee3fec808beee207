// The sessions' signing keys and the sign-in key on this workstation. The shell makes each key and
// keeps it wrapped in the desktop's secret store, so that it outlives a restart, or in its memory
// only when no secret store answers (`kept` false: a restart then loses it); no file of the account
// holds it in the clear, and the page never sees it. The page gets the public key (to print and to
// check against) and a handle that asks the shell to sign.
// The tenant makes a session's key when it opens the session and forgets it at its closing.
(function (root, factory) {
  'use strict';
  root.VTQ.keystore = factory(root, root.VTQ.signature, root.VTQ.host);
})(this, function (window, signature, host) {
  'use strict';
  var REFUSED = "Ce poste ne peut pas garder de clé de signature.";
  // Where an earlier version kept the keys (the engine's key objects, which it writes to a file).
  var EARLIER_DB = 'vtq-signing-keys';

  (function dropEarlierKeys() {
    try { if (window.indexedDB) window.indexedDB.deleteDatabase(EARLIER_DB); } catch (e) { /* no storage */ }
  })();

  function command(name, args) {
    if (!host.shell) return Promise.reject(new Error(REFUSED));
    return host.shell.core.invoke(name, args).catch(function (err) {
      throw err instanceof Error ? err : new Error(String(err));
    });
  }
  // The pair the page works with: the public key as a key object, and the shell's signer.
  function pairOf(session, answer) {
    if (!answer || !answer.publicKey) return null;
    return signature.importPublicKey(answer.publicKey).then(function (publicKey) {
      return {
        publicKey: publicKey,
        kept: answer.kept === true,
        privateKey: Object.freeze({
          session: session,
          sign: function (data) { return command('session_key_sign', {session: session, data: String(data)}); }
        })
      };
    });
  }

  return {
    // A new key for the session, kept by the shell; answers its pair. The shell refuses it, in
    // words, when it already holds a key for that session.
    make: function (session) {
      return command('session_key_make', {session: session}).then(function (a) {
        if (!a || !a.publicKey) throw new Error(REFUSED);
        return pairOf(session, a);
      });
    },
    // The session's pair, or null when the shell holds no key for it.
    get: function (session) {
      return command('session_key_public', {session: session}).then(function (a) { return pairOf(session, a); });
    },
    forget: function (session) {
      return command('session_key_forget', {session: session}).then(function () {});
    },
    // Every key the shell holds now, {kept, sessions: [{session, publicKey}]}: kept tells whether
    // they outlive a restart (a secret store holds them).
    list: function () {
      return command('session_key_list', {}).then(function (a) {
        var sessions = a && Array.isArray(a.sessions) ? a.sessions.filter(function (s) {
          return s && typeof s.session === 'string' && typeof s.publicKey === 'string';
        }) : [];
        return {kept: !!a && a.kept === true, sessions: sessions};
      });
    }
  };
});
