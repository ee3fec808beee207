// The page's own database in the webview's storage (IndexedDB), one record per key, in two
// stores: "near", the small records the screens read as they work (the tenant's account, site and
// devices, the open sessions' chain heads and cash movements, the gift cards, the reference sets
// and tiles), read once when the page starts and kept in memory; and "far", what grows with the
// days (the tickets and duplicates the local tenant took, its closed sessions), written and read
// one record at a time by key, never whole. Every write is one transaction, run one after another
// in the order asked; the memory copy changes only once its transaction is done, so that nothing
// counts as kept that the storage refused.
// Earlier versions kept all of this in three items of the web storage: they move over at the
// first start (recordsOf), in one transaction, and are removed once it is done.
(function (root, factory) {
  'use strict';
  var made = factory(root);
  if (typeof module === 'object' && module.exports) module.exports = made;
  else root.VTQ.pageStore = made;
})(this, function (window) {
  'use strict';
  var DB_NAME = 'vtq-page', DB_VERSION = 2, NEAR = 'near', FAR = 'far';
  // The earlier items and the mark, kept in the same transaction as the records, that they moved.
  var EARLIER = {tenant: 'vtq.local-tenant', pageDb: 'vtq.page-db', tiles: 'vtq.page-tiles'};
  var MOVED = 'moved-from-web-storage';
  var REF_SETS = ['TAXES', 'MREGLEMENTS', 'DEVISES', 'JOURNAUX', 'MODELES_IMPRESSION', 'PDOSSIER', 'FN_PARAMS'];

  // What the cashier is told when the storage refuses a write: what was not kept, and what to do.
  function refusedText(what) {
    return 'Le stockage du poste a refusé l\'enregistrement (' + what + ') : il est plein ou indisponible. ' +
      'Rien n\'a été enregistré. Libérez de la place sur le disque du poste ou redémarrez l\'application, puis ' +
      'réessayez ; si cela se répète, appelez le support.';
  }
  function refused(what, cause) {
    var err = new Error(refusedText(what));
    err.storageRefused = true;
    if (cause) err.cause = cause;
    return err;
  }

  // --- the earlier items as records ----------------------------------------------------------------
  // items: {tenant, pageDb, tiles}, each the parsed item or null. Answers [{store, key, value}].
  function recordsOf(items) {
    var out = [];
    var near = function (key, value) { if (value !== undefined) out.push({store: NEAR, key: key, value: value}); };
    var far = function (key, value) { if (value !== undefined) out.push({store: FAR, key: key, value: value}); };
    var t = items.tenant || {};
    near('account', t.account);
    near('site', t.site);
    near('devices', t.devices);
    var counts = {};
    Object.keys(t.sessionNumbers || {}).forEach(function (s) {
      var n = t.sessionNumbers[s];
      near('sessionNumber:' + s, n);
      counts[n.caisse] = Math.max(counts[n.caisse] || 0, n.number);
    });
    Object.keys(counts).forEach(function (caisse) { near('sessionCount:' + caisse, counts[caisse]); });
    // A session kept with one chain for every record, by an earlier version, has none of them.
    Object.keys(t.chains || {}).forEach(function (s) { if (!t.chains[s].SEQ) near('chains:' + s, t.chains[s]); });
    Object.keys(t.pendingChains || {}).forEach(function (s) { near('pending:' + s, t.pendingChains[s]); });
    Object.keys(t.cashOps || {}).forEach(function (s) { near('cashOps:' + s, t.cashOps[s]); });
    Object.keys(t.giftCards || {}).forEach(function (n) { near('card:' + n, t.giftCards[n]); });
    near('pendingCards', t.pendingCards);
    near('giftCardHolds', t.giftCardHolds);
    // A ticket or duplicate that a closing holds is kept once, with the closing.
    var held = {};
    Object.keys(t.closings || {}).forEach(function (s) {
      closingRecords(s, t.closings[s]).forEach(function (r) {
        out.push(r);
        if (r.key === 'closing:' + s) heldKeys(r.value).forEach(function (k) { held[k] = true; });
      });
    });
    var box = t.outbox || {};
    var sent = function (prefix, records) {
      Object.keys(records || {}).forEach(function (k) { if (!held[prefix + k]) far(prefix + k, records[k]); });
    };
    sent('ticket:', box.tickets);
    sent('duplicate:', box.duplicates);
    sent('feed:', box.feeds);
    var db = items.pageDb;
    if (db && typeof db === 'object') REF_SETS.forEach(function (k) { near('refs:' + k, db[k]); });
    if (Array.isArray(items.tiles)) near('tiles', items.tiles);
    return out;
  }
  // A closed session as the tenant keeps it: its record (the tickets by number) and its tickets in
  // records of up to CHUNK each, in their order: a Z of a busy day writes a few records, not one a
  // ticket (each record written costs the webview's database a few milliseconds of its own).
  // Tickets that came with their answer's bytes (kept.ticketsAnswer, an ArrayBuffer) are kept as
  // those bytes, one record, with the tickets changed since (kept.changedTickets, whole) in the
  // record: the database copies bytes as they are, where a day's tickets as objects cost it the
  // clone of every field (Chromium: 0.1 s of the page's thread against 0.26 s for a day of 1000).
  var CHUNK = 100;
  function closingRecords(session, kept) {
    var tickets = kept.tickets || [];
    var answer = kept.ticketsAnswer || null;
    var chunks = [];
    if (answer) chunks.push(answer);
    else for (var i = 0; i < tickets.length; i += CHUNK) chunks.push(tickets.slice(i, i + CHUNK));
    var record = Object.assign({}, kept, {tickets: tickets.map(function (x) { return x && x.ENTETE && x.ENTETE.DO_PIECE_INTERNAL; }),
                                          ticketChunks: chunks.length});
    delete record.ticketsAnswer;
    if (answer) Object.assign(record, {ticketsAs: 'answer', changedTickets: kept.changedTickets || []});
    else delete record.changedTickets;
    return [{store: FAR, key: 'closing:' + session, value: record}].concat(chunks.map(function (c, n) {
      return {store: FAR, key: closedChunkKey(session, n), value: c};
    }));
  }
  // The tickets of a record kept as the answer's bytes: the answer's, each changed one in its place.
  function ticketsOfAnswer(record, bytes) {
    var text = bytes ? new TextDecoder().decode(bytes) : '';
    var changed = {};
    (record.changedTickets || []).forEach(function (t) { changed[t.ENTETE.DO_PIECE_INTERNAL] = t; });
    return (text ? JSON.parse(text) || [] : []).map(function (t) { return changed[t.ENTETE.DO_PIECE_INTERNAL] || t; });
  }
  function closedChunkKey(session, n) { return 'closedTickets:' + session + '/' + n; }
  // The outbox's records that a closing's record holds whole (its tickets and duplicates): the
  // tenant keeps those with the closing, and not a second time in its outbox.
  function heldKeys(record) {
    var keys = (record.tickets || []).filter(Boolean).map(function (piece) { return 'ticket:' + piece; });
    (record.duplicates || []).forEach(function (d) { if (d && d.DUP_PIECE_INTERNAL) keys.push('duplicate:' + d.DUP_PIECE_INTERNAL); });
    return keys;
  }
  // A closing kept by the build before, one record a ticket.
  function closedTicketKey(session, piece) { return 'closedTicket:' + session + '/' + piece; }

  // --- the database ------------------------------------------------------------------------------------
  var db = null, near = {}, queue = Promise.resolve(), opening = null;

  function request(r) {
    return new Promise(function (resolve, reject) {
      r.onsuccess = function () { resolve(r.result); };
      r.onerror = function () { reject(r.error); };
    });
  }
  function openDb() {
    return new Promise(function (resolve, reject) {
      var r;
      try { r = window.indexedDB.open(DB_NAME, DB_VERSION); } catch (e) { reject(e); return; }
      r.onupgradeneeded = function (e) {
        [NEAR, FAR].forEach(function (name) { if (!r.result.objectStoreNames.contains(name)) r.result.createObjectStore(name); });
        if (e.oldVersion >= 1 && e.oldVersion < 2) dropHeldCopies(r.transaction.objectStore(FAR));
      };
      r.onsuccess = function () {
        // A later build opening the database waits for no page of this one: this one lets go.
        r.result.onversionchange = function () { r.result.close(); };
        resolve(r.result);
      };
      r.onerror = function () { reject(r.error); };
      r.onblocked = function () { reject(new Error('blocked')); };
    });
  }
  // The upgrade from the first version, whose outbox kept a second copy of every ticket and
  // duplicate that a closing then took: each closing's are dropped from the outbox, in the
  // upgrade's own transaction (a failure leaves the database as it was, to be upgraded at the
  // next opening). What no closing holds (another cashier's tickets, a session still open) stays.
  function dropHeldCopies(far) {
    var cursor = far.openCursor(window.IDBKeyRange.bound('closing:', 'closing:\uffff'));
    cursor.onsuccess = function () {
      var c = cursor.result;
      if (!c) return;
      heldKeys(c.value || {}).forEach(function (k) { far.delete(k); });
      c.continue();
    };
  }
  // One transaction over both stores: ops [{store, key, value}] (value undefined: the record goes).
  function transact(ops) {
    return new Promise(function (resolve, reject) {
      var tx;
      try {
        tx = db.transaction([NEAR, FAR], 'readwrite');
        tx.oncomplete = function () { resolve(); };
        tx.onerror = function () { reject(tx.error); };
        tx.onabort = function () { reject(tx.error || new Error('aborted')); };
        ops.forEach(function (op) {
          var store = tx.objectStore(op.store);
          if (op.value === undefined) store.delete(op.key);
          else store.put(op.value, op.key);
        });
      } catch (e) {
        try { if (tx) tx.abort(); } catch (ignored) { /* already ended */ }
        reject(e);
      }
    });
  }
  function readEarlier(name) {
    try {
      var text = window.localStorage.getItem(name);
      return text ? JSON.parse(text) : null;
    } catch (e) { return null; }
  }
  function loadNear() {
    var tx = db.transaction([NEAR], 'readonly');
    var store = tx.objectStore(NEAR);
    return Promise.all([request(store.getAllKeys()), request(store.getAll())]).then(function (both) {
      near = {};
      both[0].forEach(function (k, i) { near[k] = both[1][i]; });
    });
  }
  // Opens the database once; the earlier items move over if they have not yet.
  function open() {
    if (opening) return opening;
    opening = openDb().then(function (made) {
      db = made;
      return loadNear();
    }).then(function () {
      var items = {tenant: readEarlier(EARLIER.tenant), pageDb: readEarlier(EARLIER.pageDb), tiles: readEarlier(EARLIER.tiles)};
      var any = items.tenant || items.pageDb || items.tiles;
      if (!any) return null;
      var moved = near[MOVED] ? Promise.resolve() : transact(recordsOf(items).concat([{store: NEAR, key: MOVED, value: true}]))
          .then(loadNear);
      return moved.then(function () {
        try { Object.keys(EARLIER).forEach(function (k) { window.localStorage.removeItem(EARLIER[k]); }); } catch (e) { /* kept */ }
      });
    }).catch(function (err) {
      opening = null;
      throw refused('ouverture de la base du poste', err);
    });
    return opening;
  }

  // A change run at its turn: make(get) answers the ops from the records as kept then.
  function update(make, what) {
    var run = queue.then(function () {
      if (!db) throw refused(what);
      var ops = make(function (key) { return near[key]; });
      if (!ops.length) return null;
      return transact(ops).then(function () {
        ops.forEach(function (op) {
          if (op.store !== NEAR) return;
          if (op.value === undefined) delete near[op.key]; else near[op.key] = op.value;
        });
        return ops;
      }, function (err) {
        console.error('Stockage du poste :', what, err);
        throw refused(what, err);
      });
    });
    queue = run.catch(function () {});
    return run;
  }

  // --- the room the web engine gives the page ----------------------------------------------------
  // Past its quota for the page the engine refuses a write (WebKitGTK: leaves it unanswered, and
  // every write after it waits): the cashier is told, once a start, when the page holds more than
  // NEARLY_FULL of it, long before. Answers the text to show, or null (room left, or an engine
  // that does not say).
  var NEARLY_FULL = 0.8;
  var roomTold = false;
  function megabytes(bytes) { return String(Math.round(bytes / 1e6)).replace(/\B(?=(\d{3})+$)/g, ' ') + ' Mo'; }
  function roomWarning() {
    var storage = window.navigator && window.navigator.storage;
    if (roomTold || !storage || typeof storage.estimate !== 'function') return Promise.resolve(null);
    return Promise.resolve().then(function () { return storage.estimate(); }).then(function (e) {
      if (roomTold || !(e && e.quota > 0 && e.usage >= NEARLY_FULL * e.quota)) return null;
      roomTold = true;
      return 'Le stockage de la caisse sur ce poste est presque plein : ' + Math.floor(100 * e.usage / e.quota) + ' % de la ' +
        'place que le poste lui donne (' + megabytes(e.usage) + ' sur ' + megabytes(e.quota) + '). Quand il sera plein, la ' +
        'caisse ne pourra plus rien enregistrer. Elle fonctionne encore : appelez le support dès maintenant pour lui faire de ' +
        'la place.';
    }, function () { return null; });
  }

  var pageStore = {
    NEAR: NEAR,
    FAR: FAR,
    open: open,
    // A near record as kept (never changed in place: a change goes through update).
    get: function (key) { return near[key]; },
    // The near records whose key begins with prefix.
    nearKeys: function (prefix) { return Object.keys(near).filter(function (k) { return k.indexOf(prefix) === 0; }); },
    // One near record changed: fn(current) answers its new value (undefined: it goes).
    change: function (key, fn, what) {
      return update(function (get) { return [{store: NEAR, key: key, value: fn(get(key))}]; }, what)
          .then(function () { return near[key]; });
    },
    update: update,
    // A far record by key (undefined when none), once every write asked before it is done.
    getFar: function (key) {
      return queue.then(function () {
        if (!db) throw refused('lecture');
        return request(db.transaction([FAR], 'readonly').objectStore(FAR).get(key));
      });
    },
    // The far records whose key begins with prefix, as {key: value}; for exports and checks, never an action.
    farRecords: function (prefix) {
      return queue.then(function () {
        var store = db.transaction([FAR], 'readonly').objectStore(FAR);
        var range = window.IDBKeyRange.bound(prefix, prefix + '\uffff');
        return Promise.all([request(store.getAllKeys(range)), request(store.getAll(range))]);
      }).then(function (both) {
        var out = {};
        both[0].forEach(function (k, i) { out[k] = both[1][i]; });
        return out;
      });
    },
    // The tickets of a closed session's record (closing:), whole, in its order.
    closedTickets: function (session, record) {
      var reads = record.ticketChunks === undefined
        ? (record.tickets || []).map(function (piece) { return pageStore.getFar(closedTicketKey(session, piece)); })
        : Array.apply(null, Array(record.ticketChunks)).map(function (x, n) { return pageStore.getFar(closedChunkKey(session, n)); });
      return Promise.all(reads).then(function (got) {
        if (record.ticketChunks === undefined) return got;
        if (record.ticketsAs === 'answer') return ticketsOfAnswer(record, got[0]);
        return [].concat.apply([], got.map(function (c) { return c || []; }));
      });
    },
    roomWarning: roomWarning,
    recordsOf: recordsOf,
    closingRecords: closingRecords,
    heldKeys: heldKeys,
    closedTicketKey: closedTicketKey,
    refused: refused,
    EARLIER: EARLIER
  };
  return pageStore;
});
