// Gift cards: the card record that a sale makes (number, value, validity dates, the ticket and the
// place), and the checks of a payment by card against its dates and balance, in cents. Pure: the
// tenant adapter keeps the cards; the page tests under node load the same file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'));
  else root.VTQ.giftcards = factory(root.VTQ.money);
})(this, function (M) {
  'use strict';
  var DEFAULTS = {PREFIXE: 'CAD', VALIDITE_MOIS: 12};

  // A day "YYYY-MM-DD" moved by whole months, the day kept within the month it lands in.
  function addMonths(day, months) {
    var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(day || ''));
    if (!m) throw new Error('Date illisible : ' + day);
    var index = parseInt(m[1], 10) * 12 + parseInt(m[2], 10) - 1 + months;
    var y = Math.floor(index / 12), mo = index % 12 + 1;
    var last = new Date(Date.UTC(y, mo, 0)).getUTCDate();
    var d = Math.min(parseInt(m[3], 10), last);
    return y + '-' + (mo < 10 ? '0' : '') + mo + '-' + (d < 10 ? '0' : '') + d;
  }

  // The card a sale makes. sale: number, valueCents, day (of the sale), designation, customer
  // {CT_NUM, CT_INTITULE}, ticket (its DO_PIECE_INTERNAL), place {MD_SITEGID, ...}, stamp;
  // params: the cash desk's gift-card parameters (PREFIXE, VALIDITE_MOIS).
  function newCard(sale, params) {
    var p = Object.assign({}, DEFAULTS, params || {});
    var number = String(sale.number || '').trim();
    if (!number) throw new Error('Le numéro de la carte cadeau manque.');
    if (!(sale.valueCents > 0) || Math.floor(sale.valueCents) !== sale.valueCents) {
      throw new Error('Le montant de la carte cadeau doit être positif.');
    }
    var start = String(sale.day).slice(0, 10);
    var place = sale.place || {};
    var customer = sale.customer || {};
    return {
      MD_DATE_CREATION: sale.stamp, CARTE_DATE_CREATION: sale.stamp, CARTE_NUM: number,
      CARTE_DESIGNATION: sale.designation || 'Carte cadeau', DATE_DEBUT: start,
      DATE_EXP: addMonths(start, Number(p.VALIDITE_MOIS) || DEFAULTS.VALIDITE_MOIS),
      C_TOTAL_TTC_INIT: M.fromCents(sale.valueCents), C_TOTAL_TTC_CURRENT: M.fromCents(sale.valueCents),
      DO_TIERS_SAGE: customer.CT_NUM || '', CT_INTITULE_SAGE: customer.CT_INTITULE || '',
      VTQ_TICKET: sale.ticket || null, MD_SITEGID: place.MD_SITEGID || null, MD_SITE: place.MD_SITE || null,
      MD_CAISSE: place.MD_CAISSE || null, MD_CAISSIERGID: place.MD_CAISSIERGID || null,
      MD_CAISSIER: place.MD_CAISSIER || null, MD_CAISSE_SESSION: place.MD_CAISSE_SESSION || null,
      MD_LOCALGID: place.MD_LOCALGID || null
    };
  }

  // A new card number: the prefix and twelve digits from the random bytes given.
  function cardNumber(prefix, randomBytes) {
    var digits = Array.prototype.map.call(randomBytes, function (b) { return String(b % 10); }).join('').slice(0, 12);
    if (digits.length < 12) throw new Error('Douze octets aléatoires sont nécessaires.');
    return (prefix || DEFAULTS.PREFIXE) + digits;
  }

  // What a card can still pay: its balance less what payments not yet settled hold on it.
  // holds: the card's holds, [{payment (the payment's PK_ID), ticket, number, cents}].
  function available(card, holds) {
    return M.toCents(card.C_TOTAL_TTC_CURRENT) - (holds || []).reduce(function (a, h) { return a + h.cents; }, 0);
  }

  // Why a card cannot pay this amount on this day, or null when it can; above what is left, the
  // refusal names what is left.
  function refusal(card, amountCents, day, holds) {
    if (!card) return 'Carte cadeau inconnue.';
    day = String(day).slice(0, 10);
    if (day < card.DATE_DEBUT) return 'Cette carte cadeau n\'est valable qu\'à partir du ' + card.DATE_DEBUT + '.';
    if (day > card.DATE_EXP) return 'Cette carte cadeau a expiré le ' + card.DATE_EXP + '.';
    if (!(amountCents > 0) || Math.floor(amountCents) !== amountCents) return 'Saisissez un montant.';
    var left = available(card, holds);
    if (amountCents > left) return 'Le montant dépasse le solde de la carte (' + M.format(Math.max(0, left)) + ').';
    return null;
  }

  // A payment by card is held on the card before its ticket is stored, so no other payment can
  // take the same balance; answers the card's holds with it (a hold of the same payment is
  // replaced), or throws the refusal.
  function hold(card, holds, h, day) {
    var others = (holds || []).filter(function (x) { return x.payment !== h.payment; });
    var why = refusal(card, h.cents, day, others);
    if (why) throw new Error(why);
    return others.concat([{payment: h.payment, ticket: h.ticket, number: card.CARTE_NUM, cents: h.cents}]);
  }

  // The card once the ticket holding `h` is stored closed: the balance lowered by the hold (the
  // tenant drops the hold in the same write, so it is never taken twice).
  function settle(card, h) {
    var left = M.toCents(card.C_TOTAL_TTC_CURRENT) - h.cents;
    if (left < 0) throw new Error('Le montant dépasse le solde de la carte (' + M.format(M.toCents(card.C_TOTAL_TTC_CURRENT)) + ').');
    return Object.assign({}, card, {C_TOTAL_TTC_CURRENT: M.fromCents(left)});
  }

  // What becomes of a hold, from its ticket as the local API has it (null: not stored): settled
  // when the ticket is stored closed with that payment, kept while it is stored open with it,
  // released when the payment was never stored or taken off, or the ticket cancelled.
  function holdOutcome(h, stored) {
    var kept = !!stored && (stored.REGLEMENTS || []).some(function (p) { return p.PK_ID === h.payment; });
    if (!kept) return 'release';
    var status = stored.ENTETE.ZTICKET_STATUS;
    return status === 2 ? 'settle' : status === 3 ? 'release' : 'keep';
  }

  // A card sold is made before its ticket is signed (its number is in the signed line) but stays
  // pending until the ticket is stored closed: then it is confirmed; a ticket stored otherwise, or
  // not at all, withdraws it, so a sale that did not go through leaves no card to spend.
  function saleOutcome(number, stored) {
    var sold = !!stored && stored.ENTETE.ZTICKET_STATUS === 2 &&
        (stored.LIGNES || []).some(function (l) { return l.DL_GIFTCARD && l.DL_GF_CARTE_NUM === number; });
    return sold ? 'confirm' : 'withdraw';
  }

  // What the signed tickets say of a card (each read back by signature.signedTicket, its signature
  // checked): the value closed sales sold into it and what closed tickets paid with it (a refund
  // onto it counts less), in cents. A record given twice counts once.
  function signedFigures(number, tickets) {
    var sold = 0, used = 0, seen = {};
    (tickets || []).forEach(function (t) {
      var id = t.ENTETE.MD_CAISSE_SESSION + '#' + t.SEQ;
      if (seen[id] || Number(t.ENTETE.ZTICKET_STATUS) !== 2) return;
      seen[id] = true;
      t.LIGNES.forEach(function (l) {
        if (Number(l.DL_GIFTCARD) === 1 && l.DL_GF_CARTE_NUM === number) sold += M.toCents(Number(l.DL_GF_C_TOTAL_TTC_INIT) || 0);
      });
      t.REGLEMENTS.forEach(function (p) {
        if (isCardPayment(p) && p.RG_REFERENCE === number) used += M.toCents(Number(p.RG_MONTANT) || 0);
      });
    });
    return {sold: sold, used: used};
  }
  // Why a card's record does not hold against what its signed tickets say, or null: its value and
  // its balance are what they sold and left.
  function unsupported(card, figures) {
    if (!(figures.sold > 0)) return 'aucune vente signée ne l\'a faite';
    if (M.toCents(card.C_TOTAL_TTC_INIT) !== figures.sold) return 'son montant initial n\'est pas celui de sa vente signée';
    if (M.toCents(card.C_TOTAL_TTC_CURRENT) !== figures.sold - figures.used) return 'son solde n\'est pas celui de ses tickets signés';
    return null;
  }

  // The value a card sold on `line` is made with: the line's amount, which the screen showed, the
  // ticket totals and the cashier took. The value the line keeps for it (DL_GF_C_TOTAL_TTC_INIT) is
  // shown nowhere: one that is not that amount (the line rewritten outside the cash desk, in the
  // webview's copy or the database file) makes no card. Answers {ok, cents} or {ok: false, error}.
  function soldValue(line) {
    var amount = M.toCents(Number(line.DL_MONTANTTTC) || 0), kept = M.toCents(Number(line.DL_GF_C_TOTAL_TTC_INIT) || 0);
    if (amount > 0 && kept === amount) return {ok: true, cents: amount};
    return {ok: false, error: 'La carte cadeau « ' + (line.DL_DESIGN || 'Carte cadeau') + ' » de ' + M.format(amount) +
            " n'est pas faite : la valeur que sa ligne garde pour elle (" + M.format(kept) + ") n'est pas le montant de la " +
            'ligne (modifiée hors de la caisse) ; supprimez cette ligne et vendez la carte à nouveau'};
  }

  // A card sold as the cashier and the receipt name it: number, value and last day.
  function soldText(line) {
    return 'Carte cadeau n° ' + line.DL_GF_CARTE_NUM + ' : ' + M.format(M.toCents(line.DL_GF_C_TOTAL_TTC_INIT)) +
        ', valable jusqu\'au ' + line.DL_GF_DATE_EXP;
  }

  // Whether a payment mode is paid with a card: its type (SCD_TYPE) says so.
  var CARD_MODE_TYPE = 4;
  function isCardMode(mode) { return !!mode && Number(mode.SCD_TYPE) === CARD_MODE_TYPE; }
  // Whether a payment was made with a card: its origin (RG_PROV) says so; a row stored before the
  // origin was written tells it by its card number and its mode's title.
  var CARD_ORIGIN = 2;
  function isCardPayment(p) {
    if (!p) return false;
    if (Number(p.RG_PROV) === CARD_ORIGIN) return true;
    return !p.RG_PROV && !!p.RG_REFERENCE && /\bcartes? cadeaux?\b/i.test(String(p.N_REGLEMENTLIB || ''));
  }

  return {DEFAULTS: DEFAULTS, CARD_MODE_TYPE: CARD_MODE_TYPE, CARD_ORIGIN: CARD_ORIGIN, isCardMode: isCardMode,
          isCardPayment: isCardPayment, addMonths: addMonths, newCard: newCard, cardNumber: cardNumber,
          available: available, refusal: refusal, hold: hold, settle: settle, holdOutcome: holdOutcome,
          saleOutcome: saleOutcome, soldValue: soldValue, soldText: soldText, signedFigures: signedFigures, unsupported: unsupported};
});
