// The basket's save: the whole ticket stored after every change, in order, checked, kept in the
// webview's storage until the back end has it, and sent again until it does.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskSaves = factory(VTQ.api, VTQ.host, VTQ.ticket, VTQ.saleFlows, VTQ.cardFlows, VTQ.flowCommon, VTQ.dom, VTQ.deskState);
})(this, function (api, host, T, sale, cards, common, dom, desk) {
  'use strict';
  var state = desk.state, isActive = desk.isActive, settings = desk.settings, statusText = desk.statusText,
      notClosedText = desk.notClosedText, editableTicket = desk.editableTicket;

  // The whole ticket is stored after every change, in the order of the changes, without holding
  // up the next one: each save takes a copy of the ticket as it is when asked, and goes out once
  // the one before has been answered; while one is out, the later asks for the same ticket make
  // one save, of the latest copy. The answer is taken into the screen's ticket (into the same
  // records, so the page's notes and the screen's controls stay theirs) when no later change is
  // waiting. The body shows busy until every save is answered.
  // A save is checked, never assumed: one that fails keeps the screen's ticket as it is (the
  // ticket read back counts only when it is the whole ticket sent) and is sent again, in order,
  // until the back end has it.
  var saves = {last: Promise.resolve(), waiting: null, asked: 0, lastOf: {}};
  var retry = {timer: null, delay: 1000};
  // What to show when a ticket turns out stored closed or cancelled (a closing whose answer was
  // lost): set by the payments.
  var hooks = {ended: function () { return Promise.resolve(); }};

  // The copy of each basket last asked to be stored stays in the webview's storage, by its piece,
  // until the back end has answered its store, so that a reload or a crash of the back end loses
  // no line shown, whichever ticket the screen went on to.
  var UNSAVED_KEY = 'vtq.unsaved-tickets';
  function allUnsaved() {
    var all = host.storage.getJson(UNSAVED_KEY);
    return all && typeof all === 'object' && !Array.isArray(all) ? all : {};
  }
  function keepUnsaved(body) {
    var all = allUnsaved();
    all[body.ENTETE.DO_PIECE_INTERNAL] = body;
    host.storage.setJson(UNSAVED_KEY, all);
  }
  function dropUnsaved(piece) {
    var all = allUnsaved();
    if (!(piece in all)) return;
    delete all[piece];
    host.storage.setJson(UNSAVED_KEY, Object.keys(all).length ? all : null);
  }

  function isEnded(t) {
    var s = t && t.ENTETE.ZTICKET_STATUS;
    return s === T.STATUS.CLOSED || s === T.STATUS.CANCELLED;
  }

  function takeAnswer(t, saved) {
    Object.assign(t.ENTETE, saved.ENTETE);
    ['LIGNES', 'REGLEMENTS'].forEach(function (k) {
      var mine = t[k], theirs = saved[k] || [];
      var same = mine.length === theirs.length && theirs.every(function (r, i) { return r.PK_ID === mine[i].PK_ID; });
      if (same) theirs.forEach(function (r, i) { Object.assign(mine[i], r); });
      else t[k] = k === 'LIGNES' ? T.keepNotes(t, saved).LIGNES : theirs;
    });
  }

  // A store that failed, or whose answer was lost: the ticket read back decides (cards), against
  // the copy that was sent; the card payments it takes off the copy leave the screen's ticket too.
  function failedStore(w, err) {
    var sent = w.copy.body;
    var ids = function (t) { return t.REGLEMENTS.map(function (r) { return r.PK_ID; }); };
    var before = ids(sent);
    return cards.afterFailedStore(sent, err).then(null, function (e) {
      var left = ids(sent);
      var gone = before.filter(function (x) { return left.indexOf(x) < 0; });
      if (gone.length) w.ticket.REGLEMENTS = w.ticket.REGLEMENTS.filter(function (r) { return gone.indexOf(r.PK_ID) < 0; });
      throw e;
    });
  }

  // After a store whose outcome is not known, an open copy is never written over the ticket
  // stored closed or cancelled (its closing went through, the answer was lost): the stored one
  // is taken instead.
  function endedMeanwhile(w) {
    if (!w.ticket.unsure || isEnded(w.copy.body)) return Promise.resolve(null);
    return common.findTicket(w.copy.body.ENTETE.DO_PIECE_INTERNAL).then(function (stored) {
      return isEnded(stored) ? stored : null;
    }, function (err) {
      if (err.status === 400) return null;
      throw err;
    });
  }

  // A save refused as older than the ticket stored (a newer copy got there first: another
  // document of this cash desk, or a copy kept over a reload): the stored ticket is read back
  // and wins.
  function send(w) {
    return endedMeanwhile(w).then(function (ended) {
      if (ended) return {ended: ended};
      return sale.sendSave(w.copy.body).then(null, function (err) {
        if (err && err.status === 409) {
          return common.findTicket(w.copy.body.ENTETE.DO_PIECE_INTERNAL).then(function (stored) { return {newer: stored}; });
        }
        return failedStore(w, err);
      });
    });
  }

  // Stores the screen's ticket; answers the answer. A sale in progress takes its stamp first, or
  // loses it, as its cash payments now say; the stored ticket ends the gift-card holds and the cards
  // sold waiting on it.
  function save() {
    var t = state.ticket;
    if (isActive(t)) T.applyStamp(t, settings(), common.made(), sale.isCashPayment);
    var copy = {body: sale.saveBody(t), n: ++saves.asked};
    saves.lastOf[copy.body.ENTETE.DO_PIECE_INTERNAL] = copy.n;
    keepUnsaved(copy.body);
    return new Promise(function (resolve, reject) {
      var w = saves.waiting;
      if (w && w.ticket === t) { w.copy = copy; w.told.push({resolve: resolve, reject: reject}); return; }
      w = saves.waiting = {ticket: t, copy: copy, told: [{resolve: resolve, reject: reject}]};
      var done = saves.last.then(function () {
        if (saves.waiting === w) saves.waiting = null;
        var piece = w.copy.body.ENTETE.DO_PIECE_INTERNAL;
        return send(w).then(function (saved) {
          if (saved.ended || saved.newer) return saved;
          return cards.endFor(saved.ENTETE.DO_PIECE_INTERNAL, saved);
        }).then(function (saved) {
          var latest = w.copy.n === saves.asked;
          if (w.copy.n === saves.lastOf[piece]) dropUnsaved(piece);
          w.ticket.unsure = false;
          retry.delay = 1000;
          if (saved.newer) {
            // The stored copy is the newest: the screen takes it, later saves number on from it.
            if (state.ticket === w.ticket) takeAnswer(w.ticket, saved.newer);
            var newer = new api.ApiFailure(409, 'Le ticket ' + piece + " a été enregistré entre-temps dans une version plus récente : il est affiché tel qu'enregistré.");
            newer.newer = saved.newer;
            w.told.forEach(function (x) { x.reject(newer); });
            return;
          }
          if (saved.ended) {
            takeAnswer(w.ticket, saved.ended);
            var told = new api.ApiFailure(0, 'Le ticket ' + piece + ' a déjà été enregistré (' +
                                          statusText(saved.ended.ENTETE.ZTICKET_STATUS).toLowerCase() + ") : il est affiché tel qu'enregistré.");
            told.ended = saved.ended;
            w.told.forEach(function (x) { x.reject(told); });
            // Told once those who asked have shown their refusal.
            if (state.ticket === w.ticket) setTimeout(function () { dom.holdBusy(hooks.ended(saved.ended).catch(dom.showError)); }, 0);
            return;
          }
          if (state.ticket === w.ticket && latest) takeAnswer(w.ticket, saved);
          w.told.forEach(function (x) { x.resolve(saved); });
        }, function (err) {
          // Not known to be stored: the screen keeps its ticket, the copy stays kept, and the
          // ticket is sent again.
          w.ticket.unsure = true;
          w.told.forEach(function (x) { x.reject(err); });
          retryLater(w.ticket);
        });
      });
      saves.last = done;
      dom.holdBusy(done);
    });
  }

  // The ticket whose store failed, stored again a little later while it is still the one on the
  // screen and nothing newer is on its way; the waits grow up to 15 s.
  function retryLater(t) {
    if (retry.timer) return;
    retry.timer = setTimeout(function () {
      retry.timer = null;
      // A closing under way (closed on the screen, its signature still to come) stores the ticket
      // itself: a copy taken now would be neither the open ticket nor the signed one.
      var status = t.ENTETE.ZTICKET_STATUS;
      var sealing = (status === T.STATUS.CLOSED || status === T.STATUS.CANCELLED) && !t.ENTETE.DO_SIGNATURE;
      if (state.ticket !== t || !t.unsure || saves.waiting || sealing) return;
      retry.delay = Math.min(retry.delay * 2, 15000);
      // Stored as the screen shows it: a ticket whose closing failed is stored open, and told so.
      save().then(function () {
        var piece = t.ENTETE.DO_PIECE_INTERNAL;
        if (T.awaitsClosing(t)) dom.message(notClosedText(piece, null), 'error');
        else dom.message('Ticket ' + piece + ' enregistré.', 'success');
      }, showUnsaved);
    }, retry.delay);
  }

  // A failed save told with what it means for the cashier.
  function showUnsaved(err) {
    if (err && err.ended) return;
    if (err && err.newer) { dom.message(err.message, 'error'); return; }
    var why = api.errorText(err);
    if (T.awaitsClosing(state.ticket)) { dom.message(notClosedText(state.ticket.ENTETE.DO_PIECE_INTERNAL, why), 'error'); return; }
    dom.message("Le ticket n'a pas pu être enregistré (" + why + '). Ses lignes restent à l\'écran et ' +
                'seront enregistrées dès que possible.', 'error', {stale: !!(err && err.unreachable)});
  }

  // A save that nothing waits for: a failure is shown, and the ticket is stored again. One failing
  // once its ticket has left the screen tells nothing: the ticket left through a later store of
  // its own (closed, paused, cancelled), which tells how it went.
  function saveSoon() {
    var t = state.ticket;
    save().catch(function (err) { if (state.ticket === t) showUnsaved(err); });
  }

  // Resolves once every save asked so far is answered: what reads the stored tickets waits for it.
  function saved() { return saves.last; }

  // At the opening of the cash desk: each kept copy of a basket whose store was never answered (a
  // reload, a crash) against the ticket stored. Stored as sent, or ended since, it is done;
  // otherwise the copy, the newest the screen showed, is stored again. Answers a stored ticket
  // found closed or cancelled (a closing whose answer was lost, or the copy that closed it stored
  // now), so that the screen tells how it ended.
  function resumeUnsaved() {
    var all = allUnsaved();
    var ended = null;
    var steps = Promise.resolve();
    Object.keys(all).forEach(function (piece) {
      var u = all[piece];
      if (!u || !u.ENTETE) { dropUnsaved(piece); return; }
      steps = steps.then(function () {
        return common.findTicket(piece).then(function (stored) {
          if (T.storedAsSent(u, stored) || (isEnded(stored) && !isEnded(u))) return stored;
          // Refused as older than the stored ticket: the stored one is the newest.
          return sale.sendSave(u).then(null, function (err) {
            if (err && err.status === 409) return stored;
            throw err;
          });
        }, function (err) {
          // No such ticket any more (the Z closing empties the tickets): nothing to store it into.
          if (err.status === 400) return null;
          throw err;
        }).then(function (stored) {
          dropUnsaved(piece);
          if (isEnded(stored)) ended = stored;
        });
      });
    });
    return steps.then(function () { return ended; });
  }

  // A change of the basket, stored at once (the whole ticket), so that a reload loses nothing.
  function edit(button, change) {
    if (dom.isBusy()) return;
    dom.busy(button, function () {
      return Promise.resolve().then(function () { return change(editableTicket()); }).then(saveSoon);
    }, true);
  }

  // A ticket stored closed or cancelled elsewhere (a Z closing that stopped after cancelling it)
  // while the screen shows it: the screen takes it as stored, so that nothing stores it open
  // again, and goes on to the next ticket while the session is open (next).
  function endedOnScreen(stored, next) {
    var t = state.ticket;
    if (!t || !stored || t.ENTETE.DO_PIECE_INTERNAL !== stored.ENTETE.DO_PIECE_INTERNAL) return Promise.resolve(false);
    takeAnswer(t, stored);
    t.unsure = false;
    dropUnsaved(t.ENTETE.DO_PIECE_INTERNAL);
    return (next ? hooks.ended(stored) : Promise.resolve()).then(function () { return true; });
  }

  return {save: save, saveSoon: saveSoon, saved: saved, resumeUnsaved: resumeUnsaved, edit: edit, endedOnScreen: endedOnScreen,
          onEnded: function (fn) { hooks.ended = fn; }};
});
