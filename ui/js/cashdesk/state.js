// The cash desk's state on the page: its context (the device record and reference rows read at
// opening), the ticket on the screen with the pricing contexts of its lines, the customer chosen
// and the change last given; the flows' context of this workstation. The basket's save is
// saves.js.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskState = factory(VTQ.api, VTQ.host, VTQ.tenant, VTQ.ticket, VTQ.functions, VTQ.flowCommon, VTQ.drawer);
})(this, function (api, host, tenant, T, F, common, drawer) {
  'use strict';
  // rangeWaiting: the article whose range list is open, not on the ticket until one is picked.
  // zToFinish: the session whose closing the tenant holds while the Z is not finished here.
  var state = {cash: null, ticket: null, contexts: {}, customer: null, change: null, basket: null, rangeWaiting: null,
               zToFinish: null};

  // The sale left open on this screen with lines or payments, while another ticket is shown: a
  // new record numbered now would take a number after it and be closed before it.
  function openBasket() {
    var b = state.basket;
    return b && b !== state.ticket && isActive(b) && (b.LIGNES.length || b.REGLEMENTS.length) ? b : null;
  }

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
    if (state.zToFinish && t.ENTETE.MD_CAISSE_SESSION === state.zToFinish) throw common.zToFinish(state.zToFinish);
    if (t.ENTETE.ZTICKET_STATUS !== T.STATUS.ACTIVE) throw new api.ApiFailure(0, 'Ce ticket ne peut plus être modifié.');
    return t;
  }
  // The ticket that takes a new line: one paid in full whose closing did not go through takes
  // none, its closing comes first (what is added would be left to pay on a ticket told as paid).
  function ticketForLines(code) {
    var t = editableTicket();
    if (T.awaitsClosing(t)) throw new api.ApiFailure(0, paidFirstText(t.ENTETE.DO_PIECE_INTERNAL, code));
    return t;
  }
  function paidFirstText(piece, code) {
    return (code ? 'Code ' + code + ' non ajouté' : 'Article non ajouté') + ' : le ticket ' + piece +
      " est entièrement réglé et n'est pas encore clôturé. Finissez d'abord sa clôture (Entrée dans le champ de saisie, " +
      'ou un mode de règlement, sans ressaisir de montant), puis ajoutez l\'article au ticket suivant.';
  }

  // Whether a ticket belongs to the cash desk and session of a device record.
  function ofSession(t, device) {
    return !!t && !!device && t.ENTETE.MD_CAISSE === device.CAISSEGID && t.ENTETE.MD_CAISSE_SESSION === device.CAISSE_SESSION;
  }
  // The screen holds only what belongs to the cash desk and session it is opening (device, or
  // none yet): a ticket, a basket or a change of another is dropped before anything is scanned.
  // Answers whether the ticket shown was dropped. What was stored of it stays in its own session.
  function keepOnly(device) {
    var foreign = function (t) { return !!t && !ofSession(t, device); };
    if (foreign(state.basket)) state.basket = null;
    if (state.change && foreign(state.ticket)) state.change = null;
    if (!foreign(state.ticket)) return false;
    state.ticket = null;
    state.contexts = {};
    state.customer = null;
    state.rangeWaiting = null;
    return true;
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
  function quantityTyped(text) { return F.quantityTyped(settings(), text); }

  // What the cashier reads of a ticket fully paid whose closing did not go through: still open,
  // and how to close it.
  function notClosedText(piece, why) {
    return 'Le ticket ' + piece + " n'est pas clôturé" + (why ? ' (' + why + ')' : '') + ' : il reste en cours, entièrement ' +
      'réglé. Relancez sa clôture avec un mode de règlement (ou Entrée), sans ressaisir de montant.';
  }

  // --- flows under way ---------------------------------------------------------------------------
  // A flow of several stores marks itself in the webview's storage until its last store is
  // answered, so that the next opening of the cash desk finishes it. markFlow(name) reads the mark.
  function markFlow(name, value) {
    var key = 'vtq.flow.' + name;
    if (arguments.length < 2) return host.storage.getJson(key);
    host.storage.setJson(key, value);
    return value;
  }

  // --- one tab per cash desk -------------------------------------------------------------------
  // The cash-desk screen holds a lock of the webview, named after its cash desk, for as long as
  // its document lives: a second tab or window of the same cash desk is refused, and the first
  // goes on alone with its session, its ticket and its numbers. A lock still held just after a
  // reload (the previous document going away) is waited for a moment.
  var ANOTHER_TAB = 'Cette caisse est déjà ouverte dans un autre onglet ou une autre fenêtre de ce poste. ' +
      'Continuez-y, ou fermez-la avant de rouvrir la caisse ici.';
  var claims = {};
  function claimDesk(caissegid) {
    var locks = typeof navigator !== 'undefined' ? navigator.locks : null;
    if (!locks || !caissegid) return Promise.resolve();
    if (claims[caissegid]) return claims[caissegid];
    var name = 'vtq.cashdesk.' + caissegid;
    var held = function () { return new Promise(function () {}); };
    var claim = claims[caissegid] = new Promise(function (resolve, reject) {
      locks.request(name, {ifAvailable: true}, function (lock) {
        if (lock) { resolve(); return held(); }
        var giveUp = typeof AbortController === 'function' ? new AbortController() : null;
        if (giveUp) setTimeout(function () { giveUp.abort(); }, 3000);
        locks.request(name, giveUp ? {signal: giveUp.signal} : {}, function () { resolve(); return held(); })
            .catch(function () { reject(new api.ApiFailure(0, ANOTHER_TAB)); });
        return null;
      }).catch(function () { reject(new api.ApiFailure(0, ANOTHER_TAB)); });
    });
    claim.catch(function () { delete claims[caissegid]; });
    return claim;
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
          currentLocalDevice: currentLocalDevice, editableTicket: editableTicket, ticketForLines: ticketForLines, isActive: isActive,
          statusText: statusText, settings: settings, denominations: denominations, quantityTyped: quantityTyped,
          claimDesk: claimDesk, markFlow: markFlow, openBasket: openBasket, ofSession: ofSession, keepOnly: keepOnly,
          notClosedText: notClosedText, leaveNotice: leaveNotice, takeNotice: takeNotice};
});
