// The sync-up: finished tickets and duplicates go up to the tenant, and the tenant's feeds tell
// how they went: pending -> sent (once the tenant took them) -> completed, error or unknown.
// Timers run while a session is signed in and the browser says it is online: every 8 s the
// upload, every 50 s (and 3 s after each upload) the feed checks, every 9 s the companion agent,
// which this build has not. A pass runs through api.exclusive, so that it never interleaves with
// a cashier's flow on the same tickets (a pass writing back a header it read before a payment
// fix would undo the fix).
(function (root, factory) {
  'use strict';
  root.VTQ.syncUp = factory(root.VTQ.api, root.VTQ.routes, root.VTQ.host, root.VTQ.tenant, root.VTQ.util, root.VTQ.chain,
                            root.VTQ.records);
})(this, function (api, routes, host, tenant, util, check, records) {
  'use strict';
  var PERIODS = {upload: 8000, feeds: 50000, agent: 9000, afterUpload: 3000};
  var FINISHED = [2, 3];

  var scale = host.timerScale;
  var timers = [];

  function period(name) { return Math.max(1, Math.round(PERIODS[name] * scale)); }

  function active() { return !!host.session() && navigator.onLine !== false; }

  // The record time: local time with milliseconds and a final Z.
  function stamp() { return util.nowText(); }

  function sentMembers(feedId) {
    return {ZSYNCUP_FLAG: 1, ZSYNCUP_STATUS: 'sent', ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: stamp(),
            ZSYNCUP_FEEDID: feedId};
  }

  function each(list, fn) {
    var chain = Promise.resolve();
    list.forEach(function (x) { chain = chain.then(function () { return fn(x); }); });
    return chain;
  }

  function later(name, fn) {
    var t = setTimeout(function () { timers = timers.filter(function (x) { return x !== t; }); run(fn); }, period(name));
    timers.push(t);
  }

  // A header's sync-up state written as the next save of its ticket, so that a late copy of an
  // earlier save cannot undo it; refused for a write stored meanwhile (409), it is left to that
  // one, still to be sent.
  function markSent(h) {
    return api.post(routes.headers.update(h.DO_PIECE_INTERNAL), records.nextSave(h)).then(null, function (err) {
      if (err.status !== 409) throw err;
      return null;
    });
  }

  // Uploads the finished tickets not sent yet, each once it is stored whole and signed (a voucher
  // whose lines or a fix whose payments are still on their way waits for the next pass); a refused
  // upload marks nothing.
  function uploadTickets() {
    return api.post(routes.tickets.get, {ZSYNCUP_FLAG: 0}).then(function (tickets) {
      var finished = (tickets || []).filter(function (t) { return FINISHED.indexOf(t.ENTETE.ZTICKET_STATUS) >= 0 && check.isWhole(t); });
      if (!finished.length) return false;
      return tenant.uploadTickets(finished).then(function (answer) {
        return each(finished, function (t) {
          return markSent(Object.assign({}, t.ENTETE, sentMembers(answer.feedId)));
        });
      }).then(function () { later('afterUpload', checkTicketFeeds); return true; });
    });
  }

  function uploadDuplicates() {
    return api.post(routes.duplicates.get, {ZSYNCUP_FLAG: 0, SORT_COLUMN: 'DUP_DATE_UTC', SORT_DIRECTION: 'asc'})
        .then(function (dups) {
          dups = (dups || []).filter(check.isWholeDuplicate);
          if (!dups.length) return false;
          return tenant.uploadDuplicates(dups).then(function (answer) {
            return each(dups, function (d) {
              return api.oneRow(routes.duplicates.get, {DUP_PIECE_INTERNAL: api.headerFilter(d.DUP_PIECE_INTERNAL)})
                  .then(function (found) {
                    if (!found) return null;
                    var body = Object.assign({}, found, sentMembers(answer.feedId));
                    return api.post(routes.duplicates.update(body.DUP_PIECE_INTERNAL), body);
                  });
            });
          }).then(function () { later('afterUpload', checkDuplicateFeeds); return true; });
        });
  }

  // The status a feed gives its records.
  function outcome(feed) {
    if (!feed) return {ZSYNCUP_STATUS: 'unknown', ZSYNCUP_ERROR_MESSAGE: 'Feed non retrouvé sur le serveur'};
    return {ZSYNCUP_STATUS: feed.status, ZSYNCUP_ERROR_MESSAGE: feed.error || ''};
  }

  function feedsOf(rows) {
    var ids = [];
    (rows || []).forEach(function (r) { if (r.ZSYNCUP_FEEDID && ids.indexOf(r.ZSYNCUP_FEEDID) < 0) ids.push(r.ZSYNCUP_FEEDID); });
    return ids;
  }

  var WAITING = {ZSYNCUP_FLAG: 1, ZSYNCUP_STATUS: ['sent', 'in_progress']};
  // Once a feed's final outcome is written into each of its records, none asks for it again: the
  // tenant may forget it.
  function taken(feedId, feed, change) {
    return feed && WAITING.ZSYNCUP_STATUS.indexOf(change.ZSYNCUP_STATUS) < 0 ? tenant.feedTaken(feedId) : null;
  }

  // A kind of record the feeds report on: where its waiting ones are listed, and how one is
  // written back with its outcome.
  var TICKETS = {list: routes.headers.get, write: markSent};
  var DUPLICATES = {list: routes.duplicates.get, write: function (d) {
    return api.post(routes.duplicates.update(d.DUP_PIECE_INTERNAL), d);
  }};
  function checkFeeds(kind) {
    return api.post(kind.list, WAITING).then(function (rows) {
      return each(feedsOf(rows), function (feedId) {
        return tenant.feedStatus(feedId).then(function (feed) {
          var change = outcome(feed);
          return api.post(kind.list, {ZSYNCUP_FLAG: 1, ZSYNCUP_FEEDID: feedId}).then(function (found) {
            return each(found || [], function (r) { return kind.write(Object.assign({}, r, change)); });
          }).then(function () { return taken(feedId, feed, change); });
        });
      });
    });
  }
  function checkTicketFeeds() { return checkFeeds(TICKETS); }
  function checkDuplicateFeeds() { return checkFeeds(DUPLICATES); }

  // The companion agent is another program of the publisher, which this build does not talk
  // to: its timer runs and sends nothing.
  function agentPass() { return Promise.resolve(); }

  // A refused pass is told to the cashier once, until a pass goes through again.
  var refusal = {told: false, tell: function () {}};
  function run(fn) {
    if (!active()) return Promise.resolve();
    return api.exclusive(fn).then(function () { refusal.told = false; }, function (err) {
      // A pass cut by the document going away failed at nothing: the next document runs its own.
      if (err && err.leaving) return;
      // A failed pass changes nothing that was not confirmed; the next tick tries again.
      var why = api.errorText(err);
      console.error('Synchronisation montante :', why);
      if (refusal.told) return;
      // Told once; not yet when another error is in view (the cashier's own action's).
      refusal.told = refusal.tell("L'envoi des tickets au serveur n'a pas abouti (" + why.split('. ')[0].replace(/\.$/, '') + ') : ils restent ' +
                   "sur ce poste et seront envoyés d'eux-mêmes dès que possible ; rien n'est à refaire.") !== false;
    });
  }

  function uploadPass() { return uploadTickets().then(function () { return uploadDuplicates(); }); }

  function start() {
    stop();
    timers.push(setInterval(function () { run(uploadPass); }, period('upload')));
    timers.push(setInterval(function () { run(checkTicketFeeds); }, period('feeds')));
    timers.push(setInterval(function () { run(agentPass); }, period('agent')));
  }

  function stop() {
    timers.forEach(function (t) { clearInterval(t); clearTimeout(t); });
    timers = [];
  }

  return {
    start: start,
    stop: stop,
    setScale: function (s) { scale = Number(s) > 0 ? Number(s) : 1; start(); },
    // fn(text): how a refused pass is told; answers false when it was not (told at a later pass).
    onRefused: function (fn) { refusal.tell = fn; },
    // After a duplicate is printed its upload follows at once.
    afterDuplicate: function () { return run(uploadDuplicates); },
    // One upload of the tickets, for a flow that already has its turn (the Z closing sends the
    // other cashiers' tickets before it empties the tables); rejects when the tenant refuses.
    uploadTickets: uploadTickets
  };
});
