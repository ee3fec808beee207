// Gift cards around the stores of a ticket: a payment by card is held on its card before the
// ticket that carries it is stored, and a card sold waits, pending, for its ticket's closing. After
// every store the ticket as stored decides what waits on it (giftcards.holdOutcome, saleOutcome):
// the answer of a store that went through, else the ticket read back; one that cannot be read
// leaves everything for later, so a balance is never spent twice nor a card sold without its sale.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.cardFlows = factory(VTQ.tenant, VTQ.money, VTQ.giftcards, VTQ.ticket, VTQ.flowCommon);
})(this, function (tenant, money, giftcards, T, common) {
  'use strict';
  var now = common.now;

  // The payment `p` of `ticket` held on its card (a payment of another mode holds nothing).
  function holdPayment(ticket, p) {
    if (!T.isCardPayment(p)) return Promise.resolve();
    return tenant.holdGiftCard(p.RG_REFERENCE, {payment: p.PK_ID, ticket: ticket.ENTETE.DO_PIECE_INTERNAL,
                                                 cents: money.toCents(p.RG_MONTANT)}, now());
  }

  // What waits on the ticket `piece`, ended from the ticket as stored (null: not stored).
  function endFor(piece, stored) {
    var steps = Promise.resolve();
    tenant.giftCardHolds().forEach(function (h) {
      if (h.ticket !== piece) return;
      steps = steps.then(function () { return tenant.endGiftCardHold(h.payment, giftcards.holdOutcome(h, stored), stored); });
    });
    var pending = tenant.pendingGiftCards();
    Object.keys(pending).forEach(function (number) {
      if (pending[number] !== piece) return;
      steps = steps.then(function () { return tenant.endGiftCardSale(number, giftcards.saleOutcome(number, stored), stored); });
    });
    return steps.then(function () { return stored; });
  }

  // The ticket as the back end holds it: null when it has none, undefined when it cannot say.
  function storedTicket(piece) {
    return common.findTicket(piece).then(null, function (err) { return err.status === 400 ? null : undefined; });
  }

  // A store of `ticket` that failed, or whose answer was lost: the ticket read back decides. Stored
  // as it was sent (the whole ticket: header, lines, payments), the store went through and its
  // record is the answer. Otherwise the card payments it lacks lose their holds and leave the ticket in memory,
  // and the failure stands; unreadable, everything stays as it was for the next store.
  function afterFailedStore(ticket, err) {
    var piece = ticket.ENTETE.DO_PIECE_INTERNAL;
    return storedTicket(piece).then(function (stored) {
      if (stored === undefined) throw err;
      var ids = function (t) { return (t.REGLEMENTS || []).map(function (r) { return r.PK_ID; }).sort().join(); };
      if (T.storedAsSent(ticket, stored)) return stored;
      var kept = stored ? ids(stored).split(',') : [];
      return endFor(piece, stored).then(function () {
        ticket.REGLEMENTS = ticket.REGLEMENTS.filter(function (r) { return !T.isCardPayment(r) || kept.indexOf(r.PK_ID) >= 0; });
        throw err;
      });
    });
  }

  // Everything still waiting, ended from its tickets as stored: when the cash desk opens (a reload
  // may have come between a store and its end) and before the Z closing empties the tickets.
  function endAll() {
    var pieces = [];
    tenant.giftCardHolds().forEach(function (h) { if (pieces.indexOf(h.ticket) < 0) pieces.push(h.ticket); });
    var pending = tenant.pendingGiftCards();
    Object.keys(pending).forEach(function (n) { if (pieces.indexOf(pending[n]) < 0) pieces.push(pending[n]); });
    var steps = Promise.resolve();
    pieces.forEach(function (piece) {
      steps = steps.then(function () { return storedTicket(piece); }).then(function (stored) {
        if (stored !== undefined) return endFor(piece, stored);
      });
    });
    return steps;
  }

  // Why the card `number` cannot pay `cents` more (what this ticket and others already hold on it
  // counted), or null.
  function refusal(number, cents) {
    var n = String(number || '').trim();
    if (!n) return 'Saisissez le numéro de la carte cadeau.';
    var holds = tenant.giftCardHolds().filter(function (h) { return h.number === n; });
    return giftcards.refusal(tenant.giftCard(n), cents, now(), holds);
  }

  return {holdPayment: holdPayment, endFor: endFor, afterFailedStore: afterFailedStore, endAll: endAll, refusal: refusal};
});
