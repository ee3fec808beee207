// The tenant adapter. The page's peer for sign-in, sessions and the data sets of the sync-down is
// a tenant; this build has one implementation, the local tenant, which lives in the page's own
// database (pagestore.js), a record per key: a local account instead of the server's sign-in, the data sets read from a file chosen
// by the user (or the demo shop shipped with the build) instead of the server's download, and the
// opening of cash-desk sessions kept in its own copy of the device records. It makes each
// session's signing key (kept by the web engine, never exported) and keeps the session's last
// signed record of each of its chains; it also keeps the session's cash operations (each signed as
// it happens) and, at its closing, its records
// with the closing's signed record, and the gift cards with their balances.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenant = factory(VTQ.settings, VTQ.pageStore, VTQ.util, VTQ.signature, VTQ.giftcards, VTQ.keystore, VTQ.records);
})(this, function (settings, store, util, sig, giftcards, keystore, records) {
  'use strict';
  var uuid4 = util.uuid4, randomText = util.randomText, sha256 = util.sha256, nowText = util.nowText;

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
  // The session the tenant hands the page at sign-in is signed with a key the shell makes and
  // holds in its memory for as long as it runs (never in a file), over the session's text and the
  // account record it was issued for. The page takes a session kept in the webview's storage only
  // once checkSession holds it: one written there by hand, changed, issued before the shell
  // started anew, or for an account record changed since is refused, and the cashier signs in.
  var SIGNIN_KEY = 'connexion';
  var SIGNIN_FORMAT = 'VTQ-CONNEXION-1';
  function signinText(account, sessionText) {
    var mark = sha256([account.LOGIN, account.USERGID, account.KDF, account.ITERATIONS, account.SALT, account.DIGEST].join('\n'));
    return SIGNIN_FORMAT + '\nCOMPTE=' + mark + '\n' + sessionText;
  }
  // The shell's sign-in key: the one it holds, else a new one (a session issued before is refused then).
  function signinPair() {
    return keystore.get(SIGNIN_KEY).then(function (pair) { return pair || keystore.make(SIGNIN_KEY); });
  }

  // Each part of the tenant's state is a record of the page's database (pagestore.js): the small
  // ones read from memory, the tickets and closed sessions it took written and read by key.
  var get = store.get, NEAR = store.NEAR, FAR = store.FAR;
  function near(key, value) { return {store: NEAR, key: key, value: value}; }
  function far(key, value) { return {store: FAR, key: key, value: value}; }
  function copy(x) { return x === undefined ? undefined : JSON.parse(JSON.stringify(x)); }
  function closedRecord(session) { return store.getFar('closing:' + session); }

  // The device members the tenant itself changes (sessions, closings, sequences).
  var TENANT_KEPT = ['SITE_SESSION', 'SITE_SESSION_ETAT', 'SITE_SESSION_OUVERTURE', 'SITE_SESSION_CLOTURE',
    'CAISSE_SESSION', 'CAISSE_SESSION_ETAT', 'CAISSE_SESSION_OUVERTURE', 'CAISSE_SESSION_CLOTURE',
    'CAISSE_SESSION_OUVERTURE_PAR_LOCALGID', 'CAISSE_SESSION_OUVERTURE_FOND_CAISSE',
    'CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE', 'CAISSE_SESSION_CLOTURE_SOLDE_CAISSE',
    'CAISSE_SESSION_CLOTURE_SOLDE_ECART', 'CAISSE_SESSION_OFFLINE_TRRSA_PK', 'LASTSEQ_TICKET', 'LASTSEQ_DUPLICATA',
    'CLOTURE_SOLDE_FOND_CAISSE', 'CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS'];

  // --- the session's signing key ---------------------------------------------------------------
  // A key pair per session (ECDSA P-256), made when the session opens and kept by the shell in its
  // memory (keystore.js): the page signs through it and never holds the private key.
  // The device record carries "v2." and the key's fingerprint; the closing forgets the key.
  var KEY_FORMAT = 'v2.';
  var signingKeys = {};
  function keyNote(pair) {
    return sig.fingerprint(pair.publicKey).then(function (f) { return KEY_FORMAT + f.replace(/ /g, ''); });
  }
  // Each key made for a session is kept with a record of it, signed with it (sig.signKey), that
  // names what vouches for the key before it: for the session's first key, the previous session's
  // closing record and the key that signed it; for a key made again (the workstation restarted),
  // the session's key record before it. The records are kept past the closing: the gift cards'
  // signed tickets are checked against the keys they vouch for (trustedKeys).
  function previousOf(session, previousSession) {
    var mine = get('keys:' + session) || [];
    if (mine.length) {
      var last = mine[mine.length - 1];
      return Promise.resolve({KIND: 'CLE', SESSION: session, PIECE: last.PIECE, SIGNATURE: last.SIGNATURE, KEY: last.PUBLIC_KEY});
    }
    if (!previousSession) return Promise.resolve(null);
    return closedRecord(previousSession).then(function (kept) {
      var z = kept && kept.closing;
      var theirs = get('keys:' + previousSession) || [];
      var key = theirs.length ? theirs[theirs.length - 1].PUBLIC_KEY : null;
      return z && z.SIGNATURE && key ? {KIND: 'CLOTURE', SESSION: previousSession, PIECE: z.PIECE, SIGNATURE: z.SIGNATURE, KEY: key} : null;
    });
  }
  function madeKey(session, caissegid, previousSession) {
    var c = {};
    return keystore.make(session).then(function (pair) {
      c.pair = pair;
      return Promise.all([sig.publicKeyText(pair.publicKey), previousOf(session, previousSession)]);
    }).then(function (v) {
      var seq = (get('keys:' + session) || []).length + 1;
      var record = {PIECE: session + '-CLE-' + seq, MD_CAISSE: caissegid || '', MD_CAISSE_SESSION: session, PUBLIC_KEY: v[0]};
      return sig.signKey(record, seq, v[1], c.pair.privateKey, nowText());
    }).then(function (record) {
      return store.update(function () {
        return [near('keys:' + session, (get('keys:' + session) || []).concat([record]))];
      }, 'clé de la session');
    }).then(function () { return c.pair; });
  }
  function makeSessionKey(session, caissegid, previousSession) {
    return madeKey(session, caissegid, previousSession).then(keyNote);
  }
  // The key of an open session; a session whose key this workstation lost (its storage cleared,
  // or opened before keys were kept so) gets a new one, which its next report shows by another
  // fingerprint and the verifier, given the opening's key, by the first record it signed.
  function sessionPair(session) {
    return keystore.get(session).then(function (pair) {
      if (pair) return pair;
      var device = local.devices().filter(function (d) { return d.CAISSE_SESSION === session; })[0];
      return closedRecord(session).then(function (closed) {
        if (!device || device.CAISSE_SESSION_ETAT !== 1 || closed) {
          throw new Error("Cette session n'a pas de clé de signature.");
        }
        return madeKey(session, device.CAISSEGID, null);
      }).then(function (made) {
        return keyNote(made).then(function (note) {
          return local.updateDevice(device.CAISSEGID, {CAISSE_SESSION_OFFLINE_TRRSA_PK: note});
        }).then(function () { return made; });
      });
    });
  }
  function signingKey(session) {
    if (signingKeys[session]) return signingKeys[session];
    signingKeys[session] = sessionPair(session).then(function (pair) { return pair.privateKey; })
        .catch(function (err) { delete signingKeys[session]; throw err; });
    return signingKeys[session];
  }
  // The session's public key as reports print it, and its fingerprint; once the session is
  // closed (its key forgotten), as its Z report printed them.
  function sessionKeyPrint(session) {
    return closedRecord(session).then(function (closed) {
      if (closed && closed.report && closed.report.key) return closed.report.key;
      return sessionPair(session).then(function (pair) {
        return Promise.all([sig.publicKeyText(pair.publicKey), sig.fingerprint(pair.publicKey)]);
      }).then(function (both) { return {publicKey: both[0], fingerprint: both[1]}; });
    });
  }

  // The outbox: what the tenant took of the sync-up, a record per ticket, duplicate and feed, each
  // ticket and duplicate kept once: one that a closing holds is the closing's (closeSession drops
  // its outbox copy; one sent again after its session's closing is not copied again). A write
  // that the storage refuses (full, unavailable) is an upload refused, so that nothing is marked
  // sent that the tenant does not hold.
  function upload(kind, list) {
    var feedId = uuid4();
    var prefix = kind === 'tickets' ? 'ticket:' : 'duplicate:';
    var keyOf = function (r) { return kind === 'tickets' ? r.ENTETE.DO_PIECE_INTERNAL : r.DUP_PIECE_INTERNAL; };
    var sessionOf = function (r) { return (kind === 'tickets' ? r.ENTETE : r).MD_CAISSE_SESSION; };
    var sessions = [];
    list.forEach(function (r) { if (sessions.indexOf(sessionOf(r)) < 0) sessions.push(sessionOf(r)); });
    return Promise.all(sessions.map(closedRecord)).then(function (closings) {
      var held = {};
      closings.forEach(function (c) { if (c) store.heldKeys(c).forEach(function (k) { held[k] = true; }); });
      return store.update(function () {
        var keys = list.map(keyOf);
        var ops = list.filter(function (r) { return !held[prefix + keyOf(r)]; }).map(function (r) { return far(prefix + keyOf(r), r); });
        return ops.concat([far('feed:' + feedId, {kind: kind, keys: keys, received: new Date().toISOString()})]);
      }, kind === 'tickets' ? 'tickets envoyés au serveur' : 'duplicatas envoyés au serveur');
    }).then(function () {
      return {feedId: feedId};
    });
  }

  // --- gift cards held against their signed tickets --------------------------------------------
  // A card's record carries the signed texts of the tickets that sold and used it (SIGNED); its
  // value and balance hold only where those texts, each signed by a key the tenant made for its
  // session, say so (giftcards.unsupported): a record written or raised outside a sale pays nothing.
  function signedOf(stored) {
    var h = stored && stored.ENTETE;
    return h && h.DO_SIGNATURE_DATA && h.DO_SIGNATURE ? {DATA: h.DO_SIGNATURE_DATA, SIGNATURE: h.DO_SIGNATURE} : null;
  }
  function withSigned(card, stored) {
    var s = signedOf(stored);
    var list = (card.SIGNED || []).slice();
    if (s && !list.some(function (x) { return x.DATA === s.DATA; })) list.push(s);
    return Object.assign({}, card, {SIGNED: list});
  }
  // The keys the workstation vouches for now: anchored in the key the shell holds for each open
  // session of the tenant's cash desks (made again where the shell lost it), back along their
  // signed key records (sig.vouchedKeys). A key listed nowhere in that chain is not trusted,
  // whatever the page's database holds.
  function trustedKeys(wanted) {
    var open = local.devices().filter(function (d) { return d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT === 1; });
    return Promise.all(open.map(function (d) {
      return sessionPair(d.CAISSE_SESSION).then(function (pair) {
        return sig.publicKeyText(pair.publicKey).then(function (key) { return {session: d.CAISSE_SESSION, key: key}; });
      }, function () { return null; });
    })).then(function (anchors) {
      return sig.vouchedKeys(anchors.filter(Boolean), {keys: function (session) { return get('keys:' + session) || []; },
                                                       closing: function (session) { return local.closingOf(session); }}, wanted);
    });
  }
  function signedByTrusted(entry, trusted) {
    var t = sig.signedTicket(entry.DATA);
    if (!t) return Promise.resolve(null);
    var keys = trusted[t.ENTETE.MD_CAISSE_SESSION] || [];
    return keys.reduce(function (found, text) {
      return found.then(function (ok) {
        if (ok) return ok;
        return sig.importPublicKey(text).then(function (key) { return sig.verify(key, entry.DATA, entry.SIGNATURE); })
            .catch(function () { return false; });
      });
    }, Promise.resolve(false)).then(function (ok) { return ok ? t : null; });
  }
  // Why the card cannot pay at all (its record not held by its signed tickets), or null.
  function cardDoubt(card) {
    // Only as far back as the sessions whose tickets the card's record carries.
    var wanted = (card.SIGNED || []).map(function (e) { var t = sig.signedTicket(e && e.DATA); return t ? t.ENTETE.MD_CAISSE_SESSION : null; });
    return trustedKeys(wanted.filter(function (w, i) { return w && wanted.indexOf(w) === i; })).then(function (trusted) {
      return Promise.all((card.SIGNED || []).map(function (e) { return signedByTrusted(e, trusted); }));
    }).then(function (tickets) {
      return giftcards.unsupported(card, giftcards.signedFigures(card.CARTE_NUM, tickets.filter(Boolean)));
    });
  }
  // What the verifier needs of the cards a session's tickets paid with: their records, and the key
  // records and closings that vouch for the keys of the sessions whose tickets they carry.
  function giftCardsOf(tickets) {
    var cards = {};
    tickets.forEach(function (t) {
      (t.REGLEMENTS || []).forEach(function (p) {
        var card = giftcards.isCardPayment(p) && p.RG_REFERENCE ? get('card:' + String(p.RG_REFERENCE).trim()) : null;
        if (card) cards[card.CARTE_NUM] = copy(card);
      });
    });
    var keys = {};
    store.nearKeys('keys:').forEach(function (k) { keys[k.slice(5)] = copy(get(k)); });
    var named = {};
    Object.keys(keys).forEach(function (k) { (keys[k] || []).forEach(function (r) { if (r.PREVIOUS_KIND === 'CLOTURE') named[r.PREVIOUS_SESSION] = true; }); });
    return {cards: cards, keys: keys, keyClosings: named};
  }
  function refusedCard(number, why) {
    return new Error('La carte cadeau ' + number + ' est refusée : ' + why + '. Réglez avec un autre mode de paiement.');
  }

  // The device records as the tenant keeps them, with one changed (null when it has none).
  function devicesWith(caissegid, change) {
    var found = null;
    var list = (get('devices') || []).map(function (d) {
      if (d.CAISSEGID !== caissegid) return d;
      found = Object.assign({}, d, change);
      return found;
    });
    return {list: list, found: found};
  }

  var local = {
    name: settings.localTenantName,
    isLocal: true,
    uuid4: uuid4,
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
      if (String(tenantName || '').trim().toLowerCase() !== local.name) {
        return Promise.reject(new Error("Ce poste ne connaît que l'espace « " + local.name + " »."));
      }
      var wrong = new Error('Identifiant ou mot de passe incorrect.');
      if (acc && !usableAccount(acc)) return Promise.reject(new Error(ACCOUNT_REFUSED));
      if (!acc || acc.LOGIN !== String(login || '').trim()) return Promise.reject(wrong);
      var session = null;
      return passwordHolds(acc, password).then(function (holds) {
        if (!holds) throw wrong;
        session = {
          tenant: local.name,
          domainId: local.name,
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
      var body = Object.assign({}, s);
      delete body.SIGNATURE;
      return keystore.get(SIGNIN_KEY).then(function (pair) {
        return pair ? sig.verify(pair.publicKey, signinText(acc, JSON.stringify(body)), s.SIGNATURE) : false;
      }).catch(function () { return false; });
    },
    // The data sets of the sync-down: the demo shop of this build, or a file of the user's. As
    // the server would, the tenant answers its devices as it knows them now: the session state it
    // keeps overlays the file's copy of a device it already has.
    fetchDataSets: function (choice) {
      var read = choice && choice.file
          ? choice.file.text().then(function (text) { return JSON.parse(text); })
          : fetch(settings.demoShop).then(function (r) {
            if (!r.ok) throw new Error('HTTP ' + r.status);
            return r.json();
          });
      return read.then(function (data) {
        if (data && Array.isArray(data.DEVICES)) {
          var known = {};
          local.devices().forEach(function (d) { known[d.CAISSEGID] = d; });
          data.DEVICES = data.DEVICES.map(function (d) {
            var mine = d && known[d.CAISSEGID];
            if (!mine) return d;
            var out = Object.assign({}, d);
            TENANT_KEPT.forEach(function (k) { if (mine[k] !== undefined) out[k] = mine[k]; });
            return out;
          });
        }
        return data;
      });
    },
    hasDataSets: function () { return !!get('devices'); },
    // After a successful sync-down the tenant keeps its own view: the devices and the site.
    rememberDataSets: function (data) {
      var site = Object.assign({}, get('site') || {SITEGID: uuid4()});
      var depot = (data.DEPOTS || []).filter(function (d) { return d.DE_PRINCIPAL_F; })[0] || (data.DEPOTS || [])[0];
      site.SITE = (depot && depot.DE_INTITULE) || (data.PDOSSIER && data.PDOSSIER.D_RAISONSOC) || 'Magasin';
      var devices = (data.DEVICES || []).map(function (d) { return Object.assign({}, d); });
      return store.update(function () { return [near('site', site), near('devices', devices)]; }, 'caisses du magasin')
          .then(function () {});
    },
    site: function () { return get('site') || null; },
    devices: function () { return get('devices') || []; },
    getDevice: function (caissegid) {
      return Promise.resolve(local.devices().filter(function (d) { return d.CAISSEGID === caissegid; })[0] || null);
    },
    // Answers the device as changed (null when the tenant has none of that number).
    updateDevice: function (caissegid, change) {
      var found = null;
      return store.update(function () {
        var w = devicesWith(caissegid, change);
        found = w.found;
        return [near('devices', w.list)];
      }, 'fiche de la caisse').then(function () { return found; });
    },
    // Opens the site's and the cash desk's session the way the server would; a session still open
    // is never replaced: it is continued, or closed by its Z first. What the tenant kept of the
    // cash desk's previous session for its working (chain heads, movements, number) is dropped:
    // its closed record holds them.
    openSession: function (caissegid, user, openingFloat) {
      var change;
      return local.getDevice(caissegid).then(function (d) {
        if (!d) throw new Error('Caisse inconnue.');
        if (d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT === 1) throw new Error(local.stillOpenText(d));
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
          var w = devicesWith(caissegid, change);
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
    stillOpenText: function (d) {
      return 'La session de cette caisse est déjà ouverte' +
          (d.CAISSE_SESSION_OUVERTURE ? ' (depuis le ' + records.shownTime(d.CAISSE_SESSION_OUVERTURE) + ')' : '') +
          ' : continuez-la (« Caisse »), ou fermez-la par sa clôture Z avant d\'en ouvrir une autre.';
    },
    sessionNumber: function (session) {
      var n = get('sessionNumber:' + session);
      return n ? n.number : null;
    },
    // The sync-up: whole tickets and duplicates into the outbox, under a new feed.
    uploadTickets: function (tickets) { return upload('tickets', tickets); },
    uploadDuplicates: function (dups) { return upload('duplicates', dups); },
    // A feed's outcome: the local tenant has stored its records once it took them, so a feed it
    // knows is completed; one it does not know answers null.
    feedStatus: function (feedId) {
      return store.getFar('feed:' + feedId).then(function (feed) {
        return feed ? {status: 'completed', keys: feed.keys} : null;
      });
    },
    // The page has written a feed's final outcome into each of its records: nothing asks for it
    // again, and the tenant forgets it.
    feedTaken: function (feedId) {
      return store.update(function () { return [far('feed:' + feedId, undefined)]; }, 'suivi des envois').then(function () {});
    },
    // Everything the outbox holds (for checks and exports; no action reads it).
    outbox: function () {
      return Promise.all(['ticket:', 'duplicate:', 'feed:'].map(store.farRecords)).then(function (all) {
        var strip = function (o, p) {
          var out = {};
          Object.keys(o).forEach(function (k) { out[k.slice(p.length)] = o[k]; });
          return out;
        };
        return {tickets: strip(all[0], 'ticket:'), duplicates: strip(all[1], 'duplicate:'), feeds: strip(all[2], 'feed:')};
      });
    },
    // Closes the cash desk's session with its closing report; closing a session already closed
    // answers the same record again, so that an interrupted Z closing can be run again. The
    // session's records are kept with its closed device record: its tickets (in records of their
    // own), duplicates, cash movements, chain heads and the closing's signed record (records:
    // {duplicates, closing, and, when the tickets came with their answer's bytes, ticketsAnswer and
    // the tickets changed since, changedTickets}); its key is forgotten.
    closeSession: function (caissegid, session, report, tickets, recs) {
      return local.getDevice(caissegid).then(function (d) {
        if (!d) throw new Error('Caisse inconnue.');
        if (d.CAISSE_SESSION !== session) throw new Error('Cette session est inconnue du serveur.');
        return closedRecord(session).then(function (was) {
          if (d.CAISSE_SESSION_ETAT === 0 && was) return null;
          return store.update(function () {
            var counted = report.counted === undefined || report.counted === null ? report.expectedCash : report.counted;
            var w = devicesWith(caissegid, {CAISSE_SESSION_ETAT: 0, CAISSE_SESSION_CLOTURE: nowText(),
                                            CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE: report.expectedCash,
                                            CAISSE_SESSION_CLOTURE_SOLDE_CAISSE: counted,
                                            CAISSE_SESSION_CLOTURE_SOLDE_ECART: report.gap || 0,
                                            CLOTURE_SOLDE_FOND_CAISSE: counted,
                                            CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS: JSON.stringify(report.countItems || [])});
            var kept = {report: report, tickets: tickets, cashOps: get('cashOps:' + session) || [],
                        duplicates: (recs && recs.duplicates) || [], closing: (recs && recs.closing) || null,
                        device: Object.assign({}, w.found)};
            if (recs && recs.ticketsAnswer) Object.assign(kept, {ticketsAnswer: recs.ticketsAnswer, changedTickets: recs.changedTickets || []});
            var records = store.closingRecords(session, kept);
            // What the closing holds leaves the outbox: each ticket and duplicate is kept once.
            var copies = store.heldKeys(records[0].value).map(function (k) { return far(k, undefined); });
            return records.concat(copies, [near('devices', w.list)]);
          }, 'clôture de la session');
        });
      }).then(function () {
        delete signingKeys[session];
        return keystore.forget(session).then(function () { return local.getDevice(caissegid); });
      });
    },
    // The signed record of a session's closing, once the tenant keeps it (a promise; null before).
    closingOf: function (session) {
      return closedRecord(session).then(function (kept) { return kept && kept.closing ? kept.closing : null; });
    },
    // The numbers of the tickets the tenant keeps with a session's closing, and its report (null
    // before it).
    closedTickets: function (session) {
      return closedRecord(session).then(function (kept) { return kept ? kept.tickets || [] : null; });
    },
    closedReport: function (session) {
      return closedRecord(session).then(function (kept) { return kept && kept.report ? kept.report : null; });
    },
    // A closed session whole, as the verifier's --tenant file holds it: {closings: {session: …}}:
    // the tickets the closing covers (the closing cashier's) and, as `others`, the session's
    // other tickets, which reached the tenant through the sync-up (its outbox).
    exportSession: function (session) {
      return closedRecord(session).then(function (kept) {
        if (!kept) return {closings: {}};
        return Promise.all([store.closedTickets(session, kept), store.farRecords('ticket:')]).then(function (both) {
          var tickets = both[0];
          var mine = {};
          tickets.forEach(function (t) { mine[t.ENTETE.DO_PIECE_INTERNAL] = true; });
          var others = Object.keys(both[1]).map(function (k) { return both[1][k]; }).filter(function (t) {
            return t && t.ENTETE && t.ENTETE.MD_CAISSE_SESSION === session && !mine[t.ENTETE.DO_PIECE_INTERNAL];
          });
          var out = {};
          out[session] = Object.assign({}, kept, {tickets: tickets, others: others}, giftCardsOf(tickets.concat(others)));
          var named = Object.keys(out[session].keyClosings);
          return Promise.all(named.map(local.closingOf)).then(function (zs) {
            var closings = {};
            named.forEach(function (k, i) { if (zs[i]) closings[k] = zs[i]; });
            out[session].keyClosings = closings;
            return out;
          });
        }).then(function (out) {
          ['ticketChunks', 'ticketsAs', 'changedTickets'].forEach(function (k) { delete out[session][k]; });
          return {closings: out};
        });
      });
    },
    // The last signed record {SEQ, PIECE, SIGNATURE} of each of the session's chains (TICKET,
    // DUPLICATA, JOURNAL, MOUVEMENT), and its move once the next is stored.
    chainHead: function (session, chain) {
      var heads = get('chains:' + session);
      return heads && heads[chain] && heads[chain].SEQ ? heads[chain] : null;
    },
    noteChained: function (session, chain, head) {
      return store.update(function () {
        var heads = Object.assign({}, get('chains:' + session));
        heads[chain] = head;
        var ops = [near('chains:' + session, heads)];
        var pending = get('pending:' + session);
        if (pending && pending[chain]) {
          var rest = Object.assign({}, pending);
          delete rest[chain];
          ops.push(near('pending:' + session, rest));
        }
        return ops;
      }, 'chaîne de signatures');
    },
    // A record signed and sent to be stored, until its store is confirmed: it may be stored even
    // when its answer was lost.
    notePending: function (session, chain, head) {
      return store.update(function () {
        var pending = Object.assign({}, get('pending:' + session));
        pending[chain] = head;
        return [near('pending:' + session, pending)];
      }, 'chaîne de signatures');
    },
    pendingHead: function (session, chain) { return (get('pending:' + session) || {})[chain] || null; },
    // The session's signer (the shell holds its key), and its printed form.
    signingKey: signingKey,
    sessionKeyPrint: sessionKeyPrint,
    // Cash paid in and out: kept with the open session until its closing takes them.
    addCashOp: function (op) {
      var key = 'cashOps:' + op.MD_CAISSE_SESSION;
      return store.update(function () { return [near(key, (get(key) || []).concat([op]))]; }, 'mouvement de caisse')
          .then(function () { return op; });
    },
    // The movements of an open session (its closed record keeps those of a closed one).
    cashOps: function (session) { return (get('cashOps:' + session) || []).slice(); },
    // Gift cards by number, with their balances. Selling makes a card (a number is drawn when
    // none is given) that stays pending, unknown to payments, until its ticket is stored closed
    // (`endGiftCardSale`: confirmed, or withdrawn). A payment by card is held on the card before
    // its ticket is stored (refused above what the other holds leave, or outside the dates), then
    // settled (the balance lowered and the hold dropped in one write) or released.
    sellGiftCard: function (sale, params) {
      var card = null;
      return store.update(function () {
        var number = sale.number;
        while (!number || (!sale.number && get('card:' + number))) {
          var prefix = (params && params.PREFIXE) || giftcards.DEFAULTS.PREFIXE;
          number = giftcards.cardNumber(prefix, window.crypto.getRandomValues(new Uint8Array(12)));
        }
        if (get('card:' + number)) throw new Error('La carte cadeau ' + number + ' existe déjà.');
        card = giftcards.newCard(Object.assign({}, sale, {number: number, stamp: nowText(), day: sale.day || nowText()}), params);
        var pending = Object.assign({}, get('pendingCards'));
        pending[number] = card.VTQ_TICKET;
        return [near('card:' + number, card), near('pendingCards', pending)];
      }, 'carte cadeau').then(function () { return Object.assign({}, card); });
    },
    giftCard: function (number) {
      var key = String(number || '').trim();
      var card = get('card:' + key);
      return card && !(get('pendingCards') || {})[key] ? Object.assign({}, card) : null;
    },
    // The cards sold still pending: number -> the ticket they wait on.
    pendingGiftCards: function () { return Object.assign({}, get('pendingCards') || {}); },
    // stored: the ticket as stored, whose signed text a confirmed card keeps.
    endGiftCardSale: function (number, outcome, stored) {
      return store.update(function () {
        var pending = Object.assign({}, get('pendingCards'));
        if (!pending[number]) return [];
        delete pending[number];
        var ops = [near('pendingCards', pending)];
        if (outcome === 'withdraw') ops.push(near('card:' + number, undefined));
        else if (get('card:' + number)) ops.push(near('card:' + number, withSigned(get('card:' + number), stored)));
        return ops;
      }, 'carte cadeau').then(function () {});
    },
    // The holds not yet ended: [{payment, ticket, number, cents}].
    giftCardHolds: function () {
      return (get('giftCardHolds') || []).map(function (h) { return Object.assign({}, h); });
    },
    holdGiftCard: function (number, h, day) {
      var key = String(number || '').trim();
      var checked = (get('pendingCards') || {})[key] ? null : get('card:' + key) || null;
      var doubt = checked ? cardDoubt(checked) : Promise.resolve(null);
      return doubt.then(function (why) {
        if (why) throw refusedCard(key, why);
        return store.update(function () {
          var card = (get('pendingCards') || {})[key] ? null : get('card:' + key) || null;
          // Changed since it was checked: checked again at the next try.
          if (JSON.stringify(card) !== JSON.stringify(checked)) throw refusedCard(key, 'sa fiche a changé pendant sa vérification');
          var all = get('giftCardHolds') || [];
          var mine = giftcards.hold(card && copy(card), all.filter(function (x) { return x.number === key; }), h, day || nowText());
          return [near('giftCardHolds', all.filter(function (x) { return x.number !== key; }).concat(mine))];
        }, 'carte cadeau');
      }).then(function () {});
    },
    // Ends the hold of a payment: 'settle' lowers the card's balance by it, 'release' frees it,
    // 'keep' leaves it; a hold already ended is left alone.
    // stored: the ticket as stored, whose signed text a settled card keeps.
    endGiftCardHold: function (payment, outcome, stored) {
      return store.update(function () {
        var all = get('giftCardHolds') || [];
        var h = all.filter(function (x) { return x.payment === payment; })[0];
        if (!h || outcome === 'keep') return [];
        var ops = [near('giftCardHolds', all.filter(function (x) { return x !== h; }))];
        if (outcome === 'settle') ops.push(near('card:' + h.number, withSigned(giftcards.settle(copy(get('card:' + h.number)), h), stored)));
        return ops;
      }, 'carte cadeau').then(function () {});
    },
    // A refund onto a card (cents > 0) by the signed voucher `ticket` raises its balance.
    creditGiftCard: function (number, cents, ticket) {
      return store.update(function () {
        var key = String(number || '').trim();
        var card = get('card:' + key);
        if (!card) throw new Error('Carte cadeau inconnue : ' + key + '.');
        return [near('card:' + key, withSigned(giftcards.settle(copy(card), {cents: -cents}), ticket))];
      }, 'carte cadeau').then(function () {});
    },
    // The tenant learns the numbers used, as the server does from the uploaded tickets.
    noteSequences: function (caissegid, ticketSeq, duplicateSeq) {
      return local.getDevice(caissegid).then(function (d) {
        if (!d) return null;
        var change = {};
        if (ticketSeq !== null && ticketSeq > (d.LASTSEQ_TICKET || 0)) change.LASTSEQ_TICKET = ticketSeq;
        if (duplicateSeq !== null && duplicateSeq > (d.LASTSEQ_DUPLICATA || 0)) change.LASTSEQ_DUPLICATA = duplicateSeq;
        if (!Object.keys(change).length) return d;
        return local.updateDevice(caissegid, change);
      });
    }
  };

  return local;
});
