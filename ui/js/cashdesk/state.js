// The cash desk's state on the page: its context (the device record and reference rows read at
// opening), the ticket on the screen with the pricing contexts of its lines, the customer chosen
// and the change last given; the flows' context of this workstation; and the basket's save.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskState = factory(VTQ.api, VTQ.host, VTQ.tenant, VTQ.ticket, VTQ.functions, VTQ.saleFlows, VTQ.cardFlows,
                          VTQ.flowCommon, VTQ.dom, VTQ.drawer);
})(this, function (api, host, tenant, T, F, sale, cards, common, dom, drawer) {
  'use strict';
  var state = {cash: null, ticket: null, contexts: {}, customer: null, change: null};

  // What the flows are given of this workstation: its cash desk, the signed-in cashier, the site.
  function context() {
    var s = host.session();
    return {caissegid: host.storage.get('caissegid'), user: s ? s.user : null, site: tenant.site()};
  }

  // The tenant's record of the cash desk this workstation is assigned to.
  function currentDevice() {
    var gid = host.storage.get('caissegid');
    return tenant.devices().filter(function (d) { return d.CAISSEGID === gid; })[0] || null;
  }
  function deskName(d) { return d.C_DENOMINATION || ('Caisse ' + d.CAISSE); }

  function currentLocalDevice() {
    if (!state.cash || !state.cash.device) throw new api.ApiFailure(0, "Ce poste n'est affecté à aucune caisse.");
    return state.cash.device;
  }

  function editableTicket() {
    var t = state.ticket;
    if (!t) throw new api.ApiFailure(0, 'Aucun ticket en cours.');
    if (t.ENTETE.ZTICKET_STATUS !== T.STATUS.ACTIVE) throw new api.ApiFailure(0, 'Ce ticket ne peut plus être modifié.');
    return t;
  }

  function isActive(t) { return !!t && t.ENTETE.ZTICKET_STATUS === T.STATUS.ACTIVE; }

  function statusText(s) {
    return ['En cours', 'En attente', 'Clôturé', 'Annulé'][s] || '';
  }

  // The cash desk's functions, as its context was read at opening.
  function settings() { return F.forCash(state.cash); }
  // The denominations the drawer is counted by: the settings' float items, or the euro's.
  function denominations() {
    var own = F.denominations(settings());
    return own.length ? own : drawer.DENOMINATIONS;
  }
  // A quantity typed for this cash desk (a negative one only where it takes them).
  function parseQuantity(text) { return F.parseQuantity(settings(), text); }

  // --- saving ---------------------------------------------------------------------------------
  // The whole ticket is stored after every change, in the order of the changes, without holding
  // up the next one: each save takes a copy of the ticket as it is when asked, and goes out once
  // the one before has been answered; while one is out, the later asks for the same ticket make
  // one save, of the latest copy. The answer is taken into the screen's ticket (into the same
  // records, so the page's notes and the screen's controls stay theirs) when no later change is
  // waiting. The body shows busy until every save is answered.
  var saves = {last: Promise.resolve(), waiting: null, asked: 0};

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

  // Stores the screen's ticket; answers the answer. A sale in progress takes its stamp first, or
  // loses it, as its cash payments now say; the stored ticket ends the gift-card holds and the cards
  // sold waiting on it.
  function save() {
    var t = state.ticket;
    if (isActive(t)) T.applyStamp(t, settings(), common.made(), sale.isCashPayment);
    var copy = {body: sale.saveBody(t), n: ++saves.asked};
    return new Promise(function (resolve, reject) {
      var w = saves.waiting;
      if (w && w.ticket === t) { w.copy = copy; w.told.push({resolve: resolve, reject: reject}); return; }
      w = saves.waiting = {ticket: t, copy: copy, told: [{resolve: resolve, reject: reject}]};
      var done = saves.last.then(function () {
        if (saves.waiting === w) saves.waiting = null;
        return sale.sendSave(w.copy.body).then(null, function (err) { return failedStore(w, err); }).then(function (saved) {
          return cards.endFor(saved.ENTETE.DO_PIECE_INTERNAL, saved);
        }).then(function (saved) {
          if (state.ticket === w.ticket && w.copy.n === saves.asked) takeAnswer(w.ticket, saved);
          w.told.forEach(function (x) { x.resolve(saved); });
        }, function (err) {
          w.told.forEach(function (x) { x.reject(err); });
        });
      });
      saves.last = done;
      dom.holdBusy(done);
    });
  }

  // A save that nothing waits for: a failure is shown, and the next change stores the whole ticket again.
  function saveSoon() { save().catch(dom.showError); }

  // Resolves once every save asked so far is answered: what reads the stored tickets waits for it.
  function saved() { return saves.last; }

  // A change of the basket, stored at once (the whole ticket), so that a reload loses nothing.
  function edit(button, change) {
    if (dom.isBusy()) return;
    dom.busy(button, function () {
      return Promise.resolve().then(function () { return change(editableTicket()); }).then(saveSoon);
    }, true);
  }

  // A notice that survives the reload that ends a Z closing.
  var NOTICE_KEY = 'vtq.notice';
  function leaveNotice(text) { try { sessionStorage.setItem(NOTICE_KEY, text); } catch (e) { /* no storage: no notice */ } }
  function takeNotice() {
    try {
      var text = sessionStorage.getItem(NOTICE_KEY);
      sessionStorage.removeItem(NOTICE_KEY);
      return text;
    } catch (e) { return null; }
  }

  return {state: state, context: context, currentDevice: currentDevice, deskName: deskName,
          currentLocalDevice: currentLocalDevice, editableTicket: editableTicket, isActive: isActive,
          statusText: statusText, settings: settings, denominations: denominations, parseQuantity: parseQuantity, save: save, saveSoon: saveSoon, saved: saved,
          edit: edit, leaveNotice: leaveNotice, takeNotice: takeNotice};
});
