// The local tenant's cash-desk sessions and their signing keys: the opening of a session the way
// the server would, kept in the tenant's device records, each session's key pair (kept by the
// shell in the desktop's secret store, never exported) with its signed key records, and the keys
// the workstation vouches for. A part of the local tenant (ui/js/tenant.js): callers use that, not
// this file.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenantSessionKeys = factory(VTQ.util, VTQ.signature, VTQ.keystore, VTQ.records, VTQ.tenantBase, VTQ.tenantDevices);
})(this, function (util, sig, keystore, records, base, devices) {
  'use strict';
  var uuid4 = util.uuid4, nowText = util.nowText;
  var get = base.get, near = base.near, store = base.store, closedRecord = base.closedRecord;

  // --- the session's signing key ---------------------------------------------------------------
  // One key pair per session (ECDSA P-256), from its opening to its Z: made when the session opens
  // and kept by the shell in the desktop's secret store (keystore.js), so that a restart finds it;
  // the page signs through it and never holds the private key.
  // The device record carries "v2." and the key's fingerprint; the closing forgets the key.
  var KEY_FORMAT = 'v2.';
  var pairs = {};
  var NO_KEY = "Cette session n'a pas de clé de signature.";
  var KEY_MISSING = "La clé de signature de cette session n'est plus dans le trousseau de ce poste (trousseau effacé ou " +
      "remplacé) : rien ne peut plus être signé sous cette session, ni vente, ni correction, ni carte cadeau. Faites sa " +
      "clôture Z, signée d'une clé nouvelle qui ne prouve rien de ce qui la précède, puis ouvrez une nouvelle session.";
  // The sessions whose Z runs while the store no longer holds their key: only the Z may make one
  // then (vouching for nothing before it), so that the cash desk is not held open for good.
  var closingWithNewKey = {};
  function keyNote(pair) {
    return sig.fingerprint(pair.publicKey).then(function (f) { return KEY_FORMAT + f.replace(/ /g, ''); });
  }
  // Each key made for a session is kept with a record of it, signed with it (sig.signKey). The
  // opening's key names the previous session's closing record and the key that signed it (the one
  // of that session's keys whose signature the closing bears), so that the cards sold before stay
  // checkable. A key made later for the same session (its key lost with a shell that had no secret
  // store) names nothing: nothing the page's storage holds then vouches for it, nor it for what
  // came before. The records are kept past the closing: the gift cards' signed tickets are checked
  // against the keys they vouch for (trustedKeys).
  function closingLink(previousSession) {
    if (!previousSession) return Promise.resolve(null);
    return closedRecord(previousSession).then(function (kept) {
      var z = kept && kept.closing;
      if (!z || !z.SIGNATURE || !z.DATA) return null;
      var theirs = (get('keys:' + previousSession) || []).map(function (r) { return r.PUBLIC_KEY; }).filter(Boolean).reverse();
      return theirs.reduce(function (found, key) {
        return found.then(function (k) {
          if (k) return k;
          return sig.importPublicKey(key).then(function (pk) { return sig.verify(pk, z.DATA, z.SIGNATURE); })
              .then(function (ok) { return ok ? key : null; }, function () { return null; });
        });
      }, Promise.resolve(null)).then(function (key) {
        return key ? {KIND: 'CLOTURE', SESSION: previousSession, PIECE: z.PIECE, SIGNATURE: z.SIGNATURE, KEY: key} : null;
      });
    });
  }
  function madeKey(session, caissegid, previous) {
    var c = {};
    return keystore.make(session).then(function (pair) {
      c.pair = pair;
      return sig.publicKeyText(pair.publicKey);
    }).then(function (text) {
      var seq = (get('keys:' + session) || []).length + 1;
      var record = {PIECE: session + '-CLE-' + seq, MD_CAISSE: caissegid || '', MD_CAISSE_SESSION: session, PUBLIC_KEY: text};
      return sig.signKey(record, seq, previous, c.pair.privateKey, nowText());
    }).then(function (record) {
      return store.update(function () {
        return [near('keys:' + session, (get('keys:' + session) || []).concat([record]))];
      }, 'clé de la session');
    }).then(function () { return c.pair; });
  }
  function makeSessionKey(session, caissegid, previousSession) {
    return closingLink(previousSession).then(function (link) { return madeKey(session, caissegid, link); }).then(keyNote);
  }
  // The key of an open session, as the shell holds it. When it holds none: with a secret store
  // the key was not lost by a restart, and none is made (refused in words); with keys in memory
  // only, a restart lost it, and a new one lets the day go on, vouching for nothing before it (its
  // next report shows another fingerprint, the verifier given the opening's key stops at the first
  // record it signed).
  function sessionPair(session) {
    if (pairs[session]) return pairs[session];
    pairs[session] = keystore.get(session).then(function (pair) {
      if (pair) return pair;
      var device = devices.devices().filter(function (d) { return d.CAISSE_SESSION === session; })[0];
      return Promise.all([closedRecord(session), keystore.list()]).then(function (v) {
        if (!device || device.CAISSE_SESSION_ETAT !== 1 || v[0]) throw new Error(NO_KEY);
        if (v[1].kept && !closingWithNewKey[session]) throw new Error(KEY_MISSING);
        return madeKey(session, device.CAISSEGID, null);
      }).then(function (made) {
        return keyNote(made).then(function (note) {
          return devices.updateDevice(device.CAISSEGID, {CAISSE_SESSION_OFFLINE_TRRSA_PK: note});
        }).then(function () { return made; });
      });
    }).catch(function (err) { delete pairs[session]; throw err; });
    return pairs[session];
  }
  function signingKey(session) {
    return sessionPair(session).then(function (pair) { return pair.privateKey; });
  }
  // At its closing the session's key is forgotten, by the page and by the shell.
  function forgetKey(session) {
    delete pairs[session];
    delete closingWithNewKey[session];
    return keystore.forget(session);
  }
  // The keys the workstation vouches for now: anchored in the keys the shell holds (none is made
  // here), back along the key records each of them signed (sig.vouchedKeys). A key no such record
  // names is not trusted, whatever the page's database holds: a session found only there, or a key
  // record added to one.
  function trustedKeys(wanted) {
    return keystore.list().then(function (held) {
      return Promise.all(held.sessions.map(function (s) {
        return sig.importPublicKey(s.publicKey).then(sig.publicKeyText).then(function (key) {
          return {session: s.session, key: key};
        }, function () { return null; });
      }));
    }).then(function (anchors) {
      return sig.vouchedKeys(anchors.filter(Boolean), {keys: function (session) { return get('keys:' + session) || []; },
                                                       closing: base.closingOf}, wanted);
    });
  }
  function stillOpenText(d) {
    return 'La session de cette caisse est déjà ouverte' +
        (d.CAISSE_SESSION_OUVERTURE ? ' (depuis le ' + records.shownTime(d.CAISSE_SESSION_OUVERTURE) + ')' : '') +
        ' : continuez-la (« Caisse »), ou fermez-la par sa clôture Z avant d\'en ouvrir une autre.';
  }

  return {
    forgetKey: forgetKey,
    // The Z of `session` is under way: a key the store lost may be made again for it alone.
    closingKey: function (session) { closingWithNewKey[session] = true; },
    trustedKeys: trustedKeys,
    // Whether the shell's keys outlive a restart (a secret store holds them).
    keysKept: function () { return keystore.list().then(function (held) { return held.kept; }); },
    // Opens the site's and the cash desk's session the way the server would; a session still open
    // is never replaced: it is continued, or closed by its Z first. What the tenant kept of the
    // cash desk's previous session for its working (chain heads, movements, number) is dropped:
    // its closed record holds them.
    openSession: function (caissegid, user, openingFloat) {
      var change;
      return devices.getDevice(caissegid).then(function (d) {
        if (!d) throw new Error('Caisse inconnue.');
        if (d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT === 1) throw new Error(stillOpenText(d));
        change = Object.assign(records.openedDevice(), {
          CAISSE_SESSION: uuid4(), CAISSE_SESSION_ETAT: 1, CAISSE_SESSION_OUVERTURE: nowText(),
          CAISSE_SESSION_OUVERTURE_PAR_LOCALGID: user.GID, CAISSE_SESSION_OUVERTURE_FOND_CAISSE: openingFloat
        });
        return makeSessionKey(change.CAISSE_SESSION, caissegid, d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT !== 1 ? d.CAISSE_SESSION : null).then(function (delivered) {
          change.CAISSE_SESSION_OFFLINE_TRRSA_PK = delivered;
          return d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT !== 1 ? closedRecord(d.CAISSE_SESSION) : null;
        }).then(function (previousClosed) { return {d: d, previousClosed: previousClosed}; });
      }).then(function (o) {
        var d = o.d;
        if (!d.SITE_SESSION || d.SITE_SESSION_ETAT !== 1) {
          change.SITE_SESSION = uuid4();
          change.SITE_SESSION_ETAT = 1;
          change.SITE_SESSION_OUVERTURE = change.CAISSE_SESSION_OUVERTURE;
        }
        if (d.LASTSEQ_TICKET === null || d.LASTSEQ_TICKET === undefined) change.LASTSEQ_TICKET = 0;
        if (d.LASTSEQ_DUPLICATA === null || d.LASTSEQ_DUPLICATA === undefined) change.LASTSEQ_DUPLICATA = 0;
        var opened = null;
        return store.update(function () {
          var w = devices.devicesWith(caissegid, change);
          opened = w.found;
          // The cash desk's sessions are numbered from 1 in the order they open, as reports name them.
          var count = (get('sessionCount:' + caissegid) || 0) + 1;
          var ops = [near('devices', w.list), near('sessionCount:' + caissegid, count),
                     near('sessionNumber:' + change.CAISSE_SESSION, {caisse: caissegid, number: count})];
          if (o.previousClosed) {
            // With the page's count of the session's sales (flows/sold.js).
            ['chains:', 'pending:', 'cashOps:', 'sessionNumber:', 'sold:'].forEach(function (p) { ops.push(near(p + d.CAISSE_SESSION, undefined)); });
          }
          return ops;
        }, 'ouverture de la session').then(function () { return opened; });
      });
    },
    stillOpenText: stillOpenText,
    sessionNumber: function (session) {
      var n = get('sessionNumber:' + session);
      return n ? n.number : null;
    },
    // The session's signer (the shell holds its key), and its printed form: once the session is
    // closed (its key forgotten), as its Z report printed them.
    signingKey: signingKey,
    sessionKeyPrint: function (session) {
      return closedRecord(session).then(function (closed) {
        if (closed && closed.report && closed.report.key) return closed.report.key;
        return sessionPair(session).then(function (pair) {
          return Promise.all([sig.publicKeyText(pair.publicKey), sig.fingerprint(pair.publicKey)]);
        }).then(function (both) { return {publicKey: both[0], fingerprint: both[1]}; });
      });
    }
  };
});
