// The tenant adapter. The page's peer for sign-in, sessions and the data sets of the sync-down is
// a tenant; this build has one implementation, the local tenant, which lives in the webview's own
// storage: a local account instead of the server's sign-in, the data sets read from a file chosen
// by the user (or the demo shop shipped with the build) instead of the server's download, and the
// opening of cash-desk sessions kept in its own copy of the device records. It makes each
// session's signing key (kept by the web engine, never exported) and keeps the session's last
// signed record of each of its chains; it also keeps the session's cash operations (each signed as
// it happens) and, at its closing, its records
// with the closing's signed record, and the gift cards with their balances.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenant = factory(VTQ.settings, VTQ.host, VTQ.util, VTQ.signature, VTQ.giftcards, VTQ.keystore, VTQ.records);
})(this, function (settings, host, util, sig, giftcards, keystore, records) {
  'use strict';
  var STORE = 'vtq.local-tenant';
  var uuid4 = util.uuid4, randomText = util.randomText, sha256 = util.sha256, nowText = util.nowText;

  // The password is kept only as a salted, stretched digest.
  function passwordDigest(salt, password) {
    var d = salt + ':' + password;
    for (var i = 0; i < 2000; i++) d = sha256(salt + d);
    return d;
  }

  function load() { return host.storage.getJson(STORE) || {}; }
  function save(state) { host.storage.setJson(STORE, state); }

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
  // Keys an earlier version kept here (an AES key beside the private key it wrapped) are dropped:
  // with them, anything that read this storage could sign again.
  (function dropWrappingKeys() {
    var state = load();
    if (!state.sessionKeys) return;
    delete state.sessionKeys;
    save(state);
  })();
  function keyNote(pair) {
    return sig.fingerprint(pair.publicKey).then(function (f) { return KEY_FORMAT + f.replace(/ /g, ''); });
  }
  function makeSessionKey(session) {
    return keystore.make(session).then(keyNote);
  }
  // The key of an open session; a session whose key this workstation lost (its storage cleared,
  // or opened before keys were kept so) gets a new one, which its next report shows by another
  // fingerprint and the verifier, given the opening's key, by the first record it signed.
  function sessionPair(session) {
    return keystore.get(session).then(function (pair) {
      if (pair) return pair;
      var state = load();
      var device = (state.devices || []).filter(function (d) { return d.CAISSE_SESSION === session; })[0];
      if (!device || device.CAISSE_SESSION_ETAT !== 1 || (state.closings || {})[session]) {
        throw new Error("Cette session n'a pas de clé de signature.");
      }
      return keystore.make(session).then(function (made) {
        return keyNote(made).then(function (note) {
          local.updateDevice(device.CAISSEGID, {CAISSE_SESSION_OFFLINE_TRRSA_PK: note});
          return made;
        });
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
    var closed = (load().closings || {})[session];
    if (closed && closed.report && closed.report.key) return Promise.resolve(closed.report.key);
    return sessionPair(session).then(function (pair) {
      return Promise.all([sig.publicKeyText(pair.publicKey), sig.fingerprint(pair.publicKey)]);
    }).then(function (both) { return {publicKey: both[0], fingerprint: both[1]}; });
  }

  // The outbox: what the tenant took of the sync-up. Unlike the other items, a write that the
  // storage refuses (full, unavailable) is an upload refused, so that nothing is marked sent
  // that the tenant does not hold.
  function saveStrictly(state) {
    var text = JSON.stringify(state);
    window.localStorage.setItem(STORE, text);
    if (window.localStorage.getItem(STORE) !== text) throw new Error('Le stockage local a refusé l\'envoi.');
  }

  function upload(kind, keyName, records) {
    return Promise.resolve().then(function () {
      var state = load();
      var outbox = state.outbox || (state.outbox = {tickets: {}, duplicates: {}, feeds: {}});
      var feedId = uuid4();
      var keys = [];
      records.forEach(function (r) {
        var key = kind === 'tickets' ? r.ENTETE.DO_PIECE_INTERNAL : r[keyName];
        outbox[kind][key] = r;
        keys.push(key);
      });
      outbox.feeds[feedId] = {kind: kind, keys: keys, received: new Date().toISOString()};
      saveStrictly(state);
      return {feedId: feedId};
    });
  }

  var local = {
    name: settings.localTenantName,
    isLocal: true,
    uuid4: uuid4,
    hasAccount: function () { return !!load().account; },
    createAccount: function (login, password) {
      login = String(login || '').trim();
      if (!login) return Promise.reject(new Error("Saisissez un identifiant."));
      if (String(password || '').length < 4) {
        return Promise.reject(new Error('Le mot de passe doit compter au moins 4 caractères.'));
      }
      var state = load();
      var salt = randomText(16);
      state.account = {LOGIN: login, USERGID: uuid4(), SALT: salt, DIGEST: passwordDigest(salt, password)};
      save(state);
      return Promise.resolve();
    },
    signIn: function (tenantName, login, password) {
      var state = load();
      var acc = state.account;
      if (String(tenantName || '').trim().toLowerCase() !== local.name) {
        return Promise.reject(new Error("Ce poste ne connaît que l'espace « " + local.name + " »."));
      }
      if (!acc || acc.LOGIN !== String(login || '').trim() ||
          passwordDigest(acc.SALT, String(password || '')) !== acc.DIGEST) {
        return Promise.reject(new Error('Identifiant ou mot de passe incorrect.'));
      }
      return Promise.resolve({
        tenant: local.name,
        domainId: local.name,
        interfaceId: 1,
        accessToken: randomText(24),
        expiresAt: Date.now() + 12 * 3600 * 1000,
        user: {GID: acc.USERGID, LOGIN: acc.LOGIN, LIB: acc.LOGIN, CO_NO: null, DE_NO: null,
               DO_SOUCHE: null, OWN_CUSTOMERS_ONLY: false}
      });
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
    hasDataSets: function () { return !!load().devices; },
    // After a successful sync-down the tenant keeps its own view: the devices and the site.
    rememberDataSets: function (data) {
      var state = load();
      var site = state.site || {SITEGID: uuid4()};
      var depot = (data.DEPOTS || []).filter(function (d) { return d.DE_PRINCIPAL_F; })[0] || (data.DEPOTS || [])[0];
      site.SITE = (depot && depot.DE_INTITULE) || (data.PDOSSIER && data.PDOSSIER.D_RAISONSOC) || 'Magasin';
      state.site = site;
      state.devices = (data.DEVICES || []).map(function (d) { return Object.assign({}, d); });
      save(state);
    },
    site: function () { return load().site || null; },
    devices: function () { return load().devices || []; },
    getDevice: function (caissegid) {
      return Promise.resolve(local.devices().filter(function (d) { return d.CAISSEGID === caissegid; })[0] || null);
    },
    updateDevice: function (caissegid, change) {
      var state = load();
      var found = null;
      (state.devices || []).forEach(function (d) {
        if (d.CAISSEGID === caissegid) { Object.assign(d, change); found = d; }
      });
      save(state);
      return found;
    },
    // Opens the site's and the cash desk's session the way the server would; a session still open
    // is never replaced: it is continued, or closed by its Z first.
    openSession: function (caissegid, user, openingFloat) {
      var change;
      return local.getDevice(caissegid).then(function (d) {
        if (!d) throw new Error('Caisse inconnue.');
        if (d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT === 1) throw new Error(local.stillOpenText(d));
        change = Object.assign(records.openedDevice(), {
          CAISSE_SESSION: uuid4(), CAISSE_SESSION_ETAT: 1, CAISSE_SESSION_OUVERTURE: nowText(),
          CAISSE_SESSION_OUVERTURE_PAR_LOCALGID: user.GID, CAISSE_SESSION_OUVERTURE_FOND_CAISSE: openingFloat
        });
        return makeSessionKey(change.CAISSE_SESSION).then(function (delivered) {
          change.CAISSE_SESSION_OFFLINE_TRRSA_PK = delivered;
          return d;
        });
      }).then(function (d) {
        if (!d.SITE_SESSION || d.SITE_SESSION_ETAT !== 1) {
          change.SITE_SESSION = uuid4();
          change.SITE_SESSION_ETAT = 1;
          change.SITE_SESSION_OUVERTURE = change.CAISSE_SESSION_OUVERTURE;
        }
        if (d.LASTSEQ_TICKET === null || d.LASTSEQ_TICKET === undefined) change.LASTSEQ_TICKET = 0;
        if (d.LASTSEQ_DUPLICATA === null || d.LASTSEQ_DUPLICATA === undefined) change.LASTSEQ_DUPLICATA = 0;
        var opened = local.updateDevice(caissegid, change);
        // The cash desk's sessions are numbered from 1 in the order they open, as reports name them.
        var state = load();
        var numbers = state.sessionNumbers = state.sessionNumbers || {};
        numbers[change.CAISSE_SESSION] = {caisse: caissegid, number: 1 + Object.keys(numbers).filter(function (s) {
          return numbers[s].caisse === caissegid;
        }).length};
        save(state);
        return opened;
      });
    },
    stillOpenText: function (d) {
      return 'La session de cette caisse est déjà ouverte' +
          (d.CAISSE_SESSION_OUVERTURE ? ' (depuis le ' + records.shownTime(d.CAISSE_SESSION_OUVERTURE) + ')' : '') +
          ' : continuez-la (« Caisse »), ou fermez-la par sa clôture Z avant d\'en ouvrir une autre.';
    },
    sessionNumber: function (session) {
      var n = (load().sessionNumbers || {})[session];
      return n ? n.number : null;
    },
    // The sync-up: whole tickets and duplicates into the outbox, under a new feed.
    uploadTickets: function (tickets) { return upload('tickets', null, tickets); },
    uploadDuplicates: function (dups) { return upload('duplicates', 'DUP_PIECE_INTERNAL', dups); },
    // A feed's outcome: the local tenant has stored its records once it took them, so a feed it
    // knows is completed; one it does not know answers null.
    feedStatus: function (feedId) {
      var state = load();
      var feed = state.outbox && state.outbox.feeds[feedId];
      return Promise.resolve(feed ? {status: 'completed', keys: feed.keys} : null);
    },
    outbox: function () { return load().outbox || {tickets: {}, duplicates: {}, feeds: {}}; },
    // Closes the cash desk's session with its closing report; closing a session already closed
    // answers the same record again, so that an interrupted Z closing can be run again. The
    // session's records are kept with its closed device record: its tickets, duplicates and the
    // closing's signed record (records: {duplicates, closing}); its key is forgotten.
    closeSession: function (caissegid, session, report, tickets, records) {
      return local.getDevice(caissegid).then(function (d) {
        if (!d) throw new Error('Caisse inconnue.');
        if (d.CAISSE_SESSION !== session) throw new Error('Cette session est inconnue du serveur.');
        var state = load();
        state.closings = state.closings || {};
        if (d.CAISSE_SESSION_ETAT !== 0 || !state.closings[session]) {
          var ops = (state.cashOps || {})[session] || [];
          var kept = state.closings[session] = {report: report, tickets: tickets, cashOps: ops,
                                                duplicates: (records && records.duplicates) || [], closing: (records && records.closing) || null};
          if (state.cashOps) delete state.cashOps[session];
          var counted = report.counted === undefined || report.counted === null ? report.expectedCash : report.counted;
          (state.devices || []).forEach(function (x) {
            if (x.CAISSEGID !== caissegid) return;
            Object.assign(x, {CAISSE_SESSION_ETAT: 0, CAISSE_SESSION_CLOTURE: nowText(),
                              CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE: report.expectedCash,
                              CAISSE_SESSION_CLOTURE_SOLDE_CAISSE: counted,
                              CAISSE_SESSION_CLOTURE_SOLDE_ECART: report.gap || 0,
                              CLOTURE_SOLDE_FOND_CAISSE: counted,
                              CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS: JSON.stringify(report.countItems || [])});
            kept.device = Object.assign({}, x);
          });
          saveStrictly(state);
        }
        delete signingKeys[session];
        return keystore.forget(session).then(function () { return local.getDevice(caissegid); });
      });
    },
    // The signed record of a session's closing, once the tenant keeps it.
    closingOf: function (session) {
      var kept = (load().closings || {})[session];
      return kept && kept.closing ? kept.closing : null;
    },
    // The numbers of the tickets the tenant keeps with a session's closing, and its report (null
    // before it).
    closedTickets: function (session) {
      var kept = (load().closings || {})[session];
      return kept ? (kept.tickets || []).map(function (t) { return t && t.ENTETE && t.ENTETE.DO_PIECE_INTERNAL; }) : null;
    },
    closedReport: function (session) {
      var kept = (load().closings || {})[session];
      return kept && kept.report ? kept.report : null;
    },
    // The last signed record {SEQ, PIECE, SIGNATURE} of each of the session's chains (TICKET,
    // DUPLICATA, JOURNAL, MOUVEMENT), and its move once the next is stored. A session kept with one chain for
    // every record, by an earlier version, has none of them.
    chainHead: function (session, chain) {
      var heads = (load().chains || {})[session];
      return heads && heads[chain] && heads[chain].SEQ ? heads[chain] : null;
    },
    noteChained: function (session, chain, head) {
      var state = load();
      var all = state.chains || (state.chains = {});
      var heads = all[session] && !all[session].SEQ ? all[session] : (all[session] = {});
      heads[chain] = head;
      if (state.pendingChains && state.pendingChains[session]) delete state.pendingChains[session][chain];
      saveStrictly(state);
    },
    // A record signed and sent to be stored, until its store is confirmed: it may be stored even
    // when its answer was lost.
    notePending: function (session, chain, head) {
      var state = load();
      var all = state.pendingChains || (state.pendingChains = {});
      (all[session] || (all[session] = {}))[chain] = head;
      saveStrictly(state);
    },
    pendingHead: function (session, chain) { return ((load().pendingChains || {})[session] || {})[chain] || null; },
    // The session's signer (the shell holds its key), and its printed form.
    signingKey: signingKey,
    sessionKeyPrint: sessionKeyPrint,
    // Cash paid in and out: kept with the open session until its closing takes them.
    addCashOp: function (op) {
      return Promise.resolve().then(function () {
        var state = load();
        var all = state.cashOps || (state.cashOps = {});
        (all[op.MD_CAISSE_SESSION] || (all[op.MD_CAISSE_SESSION] = [])).push(op);
        saveStrictly(state);
        return op;
      });
    },
    cashOps: function (session) {
      var state = load();
      var open = (state.cashOps || {})[session];
      var closed = (state.closings || {})[session];
      return (open || (closed && closed.cashOps) || []).slice();
    },
    // Gift cards by number, with their balances. Selling makes a card (a number is drawn when
    // none is given) that stays pending, unknown to payments, until its ticket is stored closed
    // (`endGiftCardSale`: confirmed, or withdrawn). A payment by card is held on the card before
    // its ticket is stored (refused above what the other holds leave, or outside the dates), then
    // settled (the balance lowered and the hold dropped in one write) or released.
    sellGiftCard: function (sale, params) {
      return Promise.resolve().then(function () {
        var state = load();
        var all = state.giftCards || (state.giftCards = {});
        var number = sale.number;
        while (!number || (!sale.number && all[number])) {
          var prefix = (params && params.PREFIXE) || giftcards.DEFAULTS.PREFIXE;
          number = giftcards.cardNumber(prefix, window.crypto.getRandomValues(new Uint8Array(12)));
        }
        if (all[number]) throw new Error('La carte cadeau ' + number + ' existe déjà.');
        var card = giftcards.newCard(Object.assign({}, sale, {number: number, stamp: nowText(), day: sale.day || nowText()}), params);
        all[number] = card;
        (state.pendingCards || (state.pendingCards = {}))[number] = card.VTQ_TICKET;
        saveStrictly(state);
        return Object.assign({}, card);
      });
    },
    giftCard: function (number) {
      var state = load();
      var key = String(number || '').trim();
      var card = (state.giftCards || {})[key];
      return card && !(state.pendingCards || {})[key] ? Object.assign({}, card) : null;
    },
    // The cards sold still pending: number -> the ticket they wait on.
    pendingGiftCards: function () { return Object.assign({}, load().pendingCards || {}); },
    endGiftCardSale: function (number, outcome) {
      return Promise.resolve().then(function () {
        var state = load();
        var pending = state.pendingCards || {};
        if (!pending[number]) return;
        if (outcome === 'withdraw') delete state.giftCards[number];
        delete pending[number];
        saveStrictly(state);
      });
    },
    // The holds not yet ended: [{payment, ticket, number, cents}].
    giftCardHolds: function () {
      return (load().giftCardHolds || []).map(function (h) { return Object.assign({}, h); });
    },
    holdGiftCard: function (number, h, day) {
      return Promise.resolve().then(function () {
        var state = load();
        var key = String(number || '').trim();
        var card = (state.pendingCards || {})[key] ? null : (state.giftCards || {})[key] || null;
        var all = state.giftCardHolds || [];
        var mine = giftcards.hold(card, all.filter(function (x) { return x.number === key; }), h, day || nowText());
        state.giftCardHolds = all.filter(function (x) { return x.number !== key; }).concat(mine);
        saveStrictly(state);
      });
    },
    // Ends the hold of a payment: 'settle' lowers the card's balance by it, 'release' frees it,
    // 'keep' leaves it; a hold already ended is left alone.
    endGiftCardHold: function (payment, outcome) {
      return Promise.resolve().then(function () {
        var state = load();
        var all = state.giftCardHolds || [];
        var h = all.filter(function (x) { return x.payment === payment; })[0];
        if (!h || outcome === 'keep') return;
        if (outcome === 'settle') state.giftCards[h.number] = giftcards.settle(state.giftCards[h.number], h);
        state.giftCardHolds = all.filter(function (x) { return x !== h; });
        saveStrictly(state);
      });
    },
    // A refund onto a card (cents > 0) raises its balance.
    creditGiftCard: function (number, cents) {
      return Promise.resolve().then(function () {
        var state = load();
        var key = String(number || '').trim();
        var card = (state.giftCards || {})[key];
        if (!card) throw new Error('Carte cadeau inconnue : ' + key + '.');
        state.giftCards[key] = giftcards.settle(card, {cents: -cents});
        saveStrictly(state);
      });
    },
    // The tenant learns the numbers used, as the server does from the uploaded tickets.
    noteSequences: function (caissegid, ticketSeq, duplicateSeq) {
      return local.getDevice(caissegid).then(function (d) {
        if (!d) return null;
        var change = {};
        if (ticketSeq !== null && ticketSeq > (d.LASTSEQ_TICKET || 0)) change.LASTSEQ_TICKET = ticketSeq;
        if (duplicateSeq !== null && duplicateSeq > (d.LASTSEQ_DUPLICATA || 0)) change.LASTSEQ_DUPLICATA = duplicateSeq;
        return local.updateDevice(caissegid, change);
      });
    }
  };

  return local;
});
