// The local tenant's account: the local account instead of the server's sign-in, its password
// kept by a key derivation, and the signed-in session the page keeps. A part of the local tenant
// (ui/js/tenant.js): callers use that, not this file.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenantAccount = factory(VTQ.settings, VTQ.util, VTQ.signature, VTQ.keystore, VTQ.tenantBase);
})(this, function (settings, util, sig, keystore, base) {
  'use strict';
  var uuid4 = util.uuid4, randomText = util.randomText, sha256 = util.sha256;
  var get = base.get, near = base.near, store = base.store;
  var name = settings.localTenantName;

  // The local account's password is kept as its PBKDF2-SHA-256 (Web Crypto), with a salt of its own
  // and the count of iterations it was made with. A record with fewer iterations than today's
  // count, or of another scheme (an earlier version's salted SHA-256), is refused, never checked:
  // the account is made anew (`accountRefusal`).
  var KDF = 'PBKDF2-SHA-256', ITERATIONS = 600000, MIN_PASSWORD = 8;
  function usableAccount(account) {
    return !!account && account.KDF === KDF && Number(account.ITERATIONS) >= ITERATIONS && typeof account.SALT === 'string' &&
        /^([0-9a-f]{2})+$/.test(account.SALT) && typeof account.DIGEST === 'string';
  }
  var ACCOUNT_REFUSED = 'Le compte local de ce poste est enregistré avec une protection du mot de passe plus faible que celle ' +
      "d'aujourd'hui (enregistré par une version antérieure, ou modifié hors de l'application) : il n'est plus accepté. " +
      'Créez à nouveau le compte local (identifiant et mot de passe) ; les ventes et les sessions du poste sont gardées.';
  function subtle() {
    var c = typeof crypto === 'object' ? crypto : null;
    if (!c || !c.subtle) throw new Error('Ce poste ne peut pas protéger le mot de passe (Web Crypto absent).');
    return c.subtle;
  }
  function derived(password, salt, iterations) {
    return Promise.resolve().then(function () {
      var s = subtle();
      return s.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveBits']).then(function (key) {
        var saltBytes = new Uint8Array(salt.match(/../g).map(function (h) { return parseInt(h, 16); }));
        return s.deriveBits({name: 'PBKDF2', hash: 'SHA-256', salt: saltBytes, iterations: iterations}, key, 256);
      }).then(util.hex);
    });
  }
  // The account's record for this password: a new salt, today's count.
  function keptPassword(account, password) {
    var salt = randomText(16);
    return derived(password, salt, ITERATIONS).then(function (digest) {
      return Object.assign({}, account, {KDF: KDF, ITERATIONS: ITERATIONS, SALT: salt, DIGEST: digest});
    });
  }
  function keepAccount(account) {
    return store.update(function () { return [near('account', account)]; }, 'compte local');
  }
  // Whether the password is the account's (a record of today's scheme and count).
  function passwordHolds(account, password) {
    return derived(password, account.SALT, Number(account.ITERATIONS)).then(function (d) { return d === account.DIGEST; });
  }

  // --- the signed-in session ---------------------------------------------------------------------
  // The session the tenant hands the page at sign-in is signed with a key the shell makes and keeps
  // as it keeps the sessions' keys (keystore.js), over the session's text and the account record it
  // was issued for. The page takes a session kept in the webview's storage only once checkSession
  // holds it: one written there by hand, changed, past its end, put back after a sign-out (the key
  // is forgotten then), issued before a shell without a secret store started anew, or for an
  // account record changed since is refused, and the cashier signs in.
  var SIGNIN_KEY = 'connexion';
  var SIGNIN_FORMAT = 'VTQ-CONNEXION-1';
  function signinText(account, sessionText) {
    var mark = sha256([account.LOGIN, account.USERGID, account.KDF, account.ITERATIONS, account.SALT, account.DIGEST].join('\n'));
    return SIGNIN_FORMAT + '\nCOMPTE=' + mark + '\n' + sessionText;
  }
  // The shell's sign-in key: the one it holds, else a new one (a session issued before is refused
  // then). A sign-in of another tab that made it meanwhile is the one taken.
  function signinPair() {
    return keystore.get(SIGNIN_KEY).then(function (pair) {
      return pair || keystore.make(SIGNIN_KEY).catch(function (err) {
        return keystore.get(SIGNIN_KEY).then(function (again) { if (!again) throw err; return again; });
      });
    });
  }

  return {
    name: name,
    hasAccount: function () { return !!get('account'); },
    // Why the account record cannot be used (then it is made anew), or null.
    accountRefusal: function () { return get('account') && !usableAccount(get('account')) ? ACCOUNT_REFUSED : null; },
    createAccount: function (login, password) {
      login = String(login || '').trim();
      if (!login) return Promise.reject(new Error("Saisissez un identifiant."));
      if (String(password || '').length < MIN_PASSWORD) {
        return Promise.reject(new Error('Le mot de passe doit compter au moins ' + MIN_PASSWORD + ' caractères.'));
      }
      var was = get('account');
      if (usableAccount(was)) return Promise.reject(new Error('Ce poste a déjà un compte local : connectez-vous avec lui.'));
      // A record refused for its protection, made anew under the same login: the same cashier.
      var gid = was && was.LOGIN === login && was.USERGID ? was.USERGID : uuid4();
      return keptPassword({LOGIN: login, USERGID: gid}, String(password)).then(function (account) {
        return keepAccount(account);
      }).then(function () {});
    },
    signIn: function (tenantName, login, password) {
      var acc = get('account');
      password = String(password || '');
      if (String(tenantName || '').trim().toLowerCase() !== name) {
        return Promise.reject(new Error("Ce poste ne connaît que l'espace « " + name + " »."));
      }
      var wrong = new Error('Identifiant ou mot de passe incorrect.');
      if (acc && !usableAccount(acc)) return Promise.reject(new Error(ACCOUNT_REFUSED));
      if (!acc || acc.LOGIN !== String(login || '').trim()) return Promise.reject(wrong);
      var session = null;
      return passwordHolds(acc, password).then(function (holds) {
        if (!holds) throw wrong;
        session = {
          tenant: name,
          domainId: name,
          interfaceId: 1,
          accessToken: randomText(24),
          expiresAt: Date.now() + 12 * 3600 * 1000,
          user: {GID: acc.USERGID, LOGIN: acc.LOGIN, LIB: acc.LOGIN, CO_NO: null, DE_NO: null,
                 DO_SOUCHE: null, OWN_CUSTOMERS_ONLY: false}
        };
        return signinPair();
      }).then(function (pair) {
        return sig.sign(pair.privateKey, signinText(acc, JSON.stringify(session)));
      }).then(function (signature) {
        // Last, so that the text checked is the kept one without it.
        session.SIGNATURE = signature;
        return session;
      });
    },
    // Whether `text`, a session as the webview's storage keeps it, is one this tenant issued for
    // its account record as it is now, under the sign-in key the shell holds.
    checkSession: function (text) {
      var acc = get('account'), s = null;
      try { s = JSON.parse(text); } catch (e) { return Promise.resolve(false); }
      if (!s || typeof s !== 'object' || typeof s.SIGNATURE !== 'string' || !usableAccount(acc)) return Promise.resolve(false);
      if (!s.user || s.user.GID !== acc.USERGID || s.user.LOGIN !== acc.LOGIN) return Promise.resolve(false);
      if (typeof s.expiresAt !== 'number' || s.expiresAt <= Date.now()) return Promise.resolve(false);
      var body = Object.assign({}, s);
      delete body.SIGNATURE;
      return keystore.get(SIGNIN_KEY).then(function (pair) {
        return pair ? sig.verify(pair.publicKey, signinText(acc, JSON.stringify(body)), s.SIGNATURE) : false;
      }).catch(function () { return false; });
    },
    // Signing out revokes every session issued: the sign-in key is forgotten, so that a kept
    // session put back afterwards no longer holds.
    signOut: function () { return keystore.forget(SIGNIN_KEY); }
  };
});
