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

  // Why a card cannot pay this amount on this day, or null when it can.
  function refusal(card, amountCents, day) {
    if (!card) return 'Carte cadeau inconnue.';
    day = String(day).slice(0, 10);
    if (day < card.DATE_DEBUT) return 'Cette carte cadeau n\'est valable qu\'à partir du ' + card.DATE_DEBUT + '.';
    if (day > card.DATE_EXP) return 'Cette carte cadeau a expiré le ' + card.DATE_EXP + '.';
    if (!(amountCents > 0) || Math.floor(amountCents) !== amountCents) return 'Saisissez un montant.';
    var balance = M.toCents(card.C_TOTAL_TTC_CURRENT);
    if (amountCents > balance) return 'Le montant dépasse le solde de la carte (' + M.format(balance) + ').';
    return null;
  }

  // The card after a payment of amountCents, or an error when it is refused.
  function spend(card, amountCents, day) {
    var why = refusal(card, amountCents, day);
    if (why) throw new Error(why);
    return Object.assign({}, card, {C_TOTAL_TTC_CURRENT: M.fromCents(M.toCents(card.C_TOTAL_TTC_CURRENT) - amountCents)});
  }

  // Whether a payment mode (by its title) is paid with a card: no column of the modes marks it, so
  // the title says it ("Carte cadeau", "Bon d'achat").
  function isCardMode(title) { return /\bcartes? cadeaux?\b|^bons?\b/i.test(String(title || '').trim()); }

  return {DEFAULTS: DEFAULTS, isCardMode: isCardMode, addMonths: addMonths, newCard: newCard, cardNumber: cardNumber, refusal: refusal, spend: spend};
});
