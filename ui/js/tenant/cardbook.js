// The local tenant's gift cards by number, with their balances, held against the signed tickets
// that sold and used them. A part of the local tenant (ui/js/tenant.js): callers use that, not
// this file.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.tenantCards = factory(VTQ.util, VTQ.signature, VTQ.giftcards, VTQ.tenantBase, VTQ.tenantSessionKeys);
})(this, function (util, sig, giftcards, base, sessionKeys) {
  'use strict';
  var nowText = util.nowText;
  var get = base.get, near = base.near, copy = base.copy, store = base.store;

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
    return sessionKeys.trustedKeys(wanted.filter(function (w, i) { return w && wanted.indexOf(w) === i; })).then(function (trusted) {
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

  return {
    giftCardsOf: giftCardsOf,
    // Selling makes a card (a number is drawn when none is given) that stays pending, unknown to
    // payments, until its ticket is stored closed (`endGiftCardSale`: confirmed, or withdrawn). A
    // payment by card is held on the card before its ticket is stored (refused above what the
    // other holds leave, or outside the dates), then settled (the balance lowered and the hold
    // dropped in one write) or released.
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
    }
  };
});
