// The cash desk's functions as the shop's server sets them (the FN_PARAMS row: for each function a
// flag and its settings as JSON text): which are offered, and what each computes, accepts or
// refuses. A function whose settings cannot be read (not JSON, a key missing or of another kind)
// works as off and the cash desk says once which setting it could not read. Screens and flows ask
// this module; amounts go through the money module. Pure: the page (VTQ.functions) and the page
// tests under node load the same file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'));
  else root.VTQ.functions = factory(root.VTQ.money);
})(this, function (M) {
  'use strict';

  var NAMES = ['TIMBRE', 'REMISEG', 'FOND_CAISSE', 'MVTS_CAISSE', 'RETOURS', 'CARTECADEAUX', 'CASHOPTS',
               'BALANCES', 'MODIFPRIX', 'QTENEG'];
  // What the cashier is told where a function is off.
  var OFF = {
    REMISEG: 'Les remises sur le ticket ne sont pas activées sur cette caisse.',
    MVTS_CAISSE: "Les entrées et sorties d'espèces ne sont pas activées sur cette caisse.",
    RETOURS: 'Les retours ne sont pas activés sur cette caisse.',
    CARTECADEAUX: 'Les cartes cadeaux ne sont pas activées sur cette caisse.',
    MODIFPRIX: 'Le prix de cet article ne peut pas être modifié.',
    QTENEG: 'Les quantités négatives ne sont pas autorisées sur cette caisse.'
  };

  // --- the kinds of the settings' values -----------------------------------------------------------
  // Each reader answers the value as the cash desk keeps it, or undefined when it does not fit.
  function isNumber(v) { return typeof v === 'number' && isFinite(v); }
  var TEXT = function (v) { return typeof v === 'string' ? v.trim() : undefined; };
  var BOOL = function (v) { return typeof v === 'boolean' ? v : undefined; };
  var NUMBER = function (v) { return isNumber(v) ? v : undefined; };
  var CENTS = function (v) { return isNumber(v) && v >= 0 ? M.toCents(v) : undefined; };
  var DAYS = function (v) { return isNumber(v) && v >= 0 && Math.floor(v) === v ? v : undefined; };
  var OBJECT = function (v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : undefined; };
  // A payment mode's index (CBINDICE), a number or its digits.
  var INDEX = function (v) { return isNumber(v) || (typeof v === 'string' && /^\d+$/.test(v.trim())) ? String(Number(v)) : undefined; };
  function oneOf() {
    var allowed = Array.prototype.slice.call(arguments);
    return function (v) { return allowed.indexOf(v) >= 0 ? v : undefined; };
  }
  var TEXTS = function (v) {
    if (!Array.isArray(v) || !v.every(function (x) { return typeof x === 'string'; })) return undefined;
    return v.map(function (x) { return x.trim(); }).filter(Boolean);
  };
  // A list of items, each read with `shape` (its keys: readers; a key whose reader is marked
  // optional may be missing).
  function items(shape) { return {items: shape}; }
  function optional(reader) { return {optional: reader}; }

  // The keys the cash desk reads from each function's settings, and their kinds.
  var CALCUL = oneOf('none', 'percentage', 'value');
  var CODED = {CODE: TEXT, LIB: TEXT};
  var SCOPE = {MODE: oneOf('list', 'all'), AR_ITEMS: TEXTS, FA_ITEMS: TEXTS, EXCLUDE_AR_ITEMS: TEXTS, EXCLUDE_FA_ITEMS: TEXTS};
  var SHAPES = {
    TIMBRE: {AR_REF: TEXT, DL_DESIGN: TEXT, USE_TRANCHE: BOOL, MODE_CALCUL: CALCUL, TIMBRE_VAL_P: NUMBER, TIMBRE_VAL_M: CENTS,
             TR_ITEMS: items({ESP_MT_BORNE_INF: CENTS, ESP_MT_BORNE_SUP: CENTS, MODE_CALCUL: CALCUL, TIMBRE_VAL_P: NUMBER,
                              TIMBRE_VAL_M: CENTS})},
    REMISEG: {AR_REF: TEXT, ENABLE_REMISEG_LIBRE: BOOL, FORCE_ROUNDOWN_COUPURE_MIN: BOOL, COUPURE_MIN: CENTS,
              PREDEFINED_REM_ITEMS: items({REMISEG_LIB: TEXT, MODE_CALCUL: oneOf('percentage', 'percentage_ht', 'value'),
                                           REMISEG_VAL_P: NUMBER, REMISEG_VAL_M: CENTS, USE_DIFFERENT_AR_REF: BOOL, AR_REF: TEXT})},
    FOND_CAISSE: {CP_ITEMS: items({CP_LIB: TEXT, CP_VAL: CENTS})},
    MVTS_CAISSE: {JO_NUM_CAISSE: TEXT, CG_NUM_CAISSE: TEXT, MAX_MT_SORTIE: CENTS, CATEGORIE_ITEMS: items(CODED),
                  FLAG_ITEMS: items(CODED), NATURE_ITEMS: items({CODE: TEXT, LIB: TEXT, CG_NUM: optional(TEXT)})},
    RETOURS: {DELAI_MAX_RETOUR: DAYS, BLOQUER_RETOUR_AUTRES_SITES: BOOL, BON_ACHAT_RG_MODE: INDEX,
              BON_ACHAT_PREFIX_LIB_RG: TEXT, DELAI_MAX_BON_ACHAT: DAYS},
    CARTECADEAUX: {AR_REF_ITEMS: TEXTS, CHECK_UNICITE_CARTE_NUM_ONLINE: BOOL},
    CASHOPTS: {OPT_ARRONDIAUTO_ENABLED: BOOL, OPT_ARRONDIAUTO_MODE: oneOf('nearest', 'up', 'down'),
               OPT_ARRONDIAUTO_MULTIPLE: CENTS, OPT_ARRONDIAUTO_ECARTRG_CGNUM_INF: TEXT,
               OPT_ARRONDIAUTO_ECARTRG_JONUM_INF: TEXT, OPT_ARRONDIAUTO_ECARTRG_CGNUM_SUP: TEXT,
               OPT_ARRONDIAUTO_ECARTRG_JONUM_SUP: TEXT},
    // Read so that a list that does not read is said; this workstation has no link to a scale.
    BALANCES: {B_ITEMS: items({B_TYPE: NUMBER, B_DENOMINATION: TEXT, B_REFERENCE: TEXT, B_RAYON_PARAMS: OBJECT,
                               B_CAISSE_PARAMS: OBJECT})},
    MODIFPRIX: SCOPE,
    QTENEG: SCOPE
  };

  // Reads `value` with `shape`; the keys that do not fit are pushed on `bad` as paths.
  function readShape(value, shape, path, bad) {
    if (!OBJECT(value)) { bad.push(path); return null; }
    var out = {};
    Object.keys(shape).forEach(function (k) {
      var kind = shape[k], v = value[k], at = path + '.' + k;
      if (kind.optional) {
        if (v === undefined || v === null) return;
        kind = kind.optional;
      }
      if (kind.items) {
        if (!Array.isArray(v)) { bad.push(at); return; }
        out[k] = v.map(function (x, i) { return readShape(x, kind.items, at + '[' + i + ']', bad); });
        return;
      }
      var r = kind(v);
      if (r === undefined) bad.push(at); else out[k] = r;
    });
    return out;
  }

  // A switch: true, or any integer but 0 (the stored row); a data set's copy may spell it as text ("+1").
  function on(v) {
    if (typeof v === 'boolean') return v;
    if (typeof v === 'number') return v !== 0 && Math.floor(v) === v;
    return typeof v === 'string' && /^[+-]?\d+$/.test(v.trim()) && Number(v) !== 0;
  }
  // A settings text as the local API answers it (an object is taken as it is, for the demo's files).
  function parsed(v) {
    if (v && typeof v === 'object') return v;
    if (typeof v !== 'string') return undefined;
    try { return JSON.parse(v); } catch (e) { return undefined; }
  }

  // The row as the cash desk works with it: for each function whether it is on and its settings
  // (amounts in cents). A missing row (no sync-down yet) turns every function off; a function whose
  // settings do not read is off, its unreadable settings listed in `unreadable`.
  function settingsOf(row) {
    row = row || {};
    var s = {row: row, unreadable: []};
    NAMES.forEach(function (n) {
      var column = 'FN_' + n + '_PARAMS';
      var p = {enabled: on(row['FN_' + n + '_ENABLED'])};
      if (p.enabled) {
        var bad = [];
        var text = parsed(row[column]);
        var read = text === undefined ? null : readShape(text, SHAPES[n], column, bad);
        if (text === undefined) bad.push(column);
        if (bad.length) {
          p.enabled = false;
          s.unreadable = s.unreadable.concat(bad);
        } else Object.assign(p, read);
      }
      s[n] = p;
    });
    return s;
  }

  // The settings of the cash desk whose context `cash` was read at its opening (its fnparams row),
  // read once per row.
  var lastRow = null, lastSettings = null;
  function forCash(cash) {
    var row = cash && cash.fnparams;
    if (!row || row !== lastRow) { lastRow = row || null; lastSettings = settingsOf(row); }
    return lastSettings;
  }

  function offered(s, name) { return !!(s && s[name] && s[name].enabled); }

  // What the cash desk says, once at its opening, of the settings it could not read, or null.
  function unreadableText(s) {
    if (!s || !s.unreadable.length) return null;
    return 'Réglages illisibles, fonction désactivée : ' + s.unreadable.join(', ') + '.';
  }

  // --- the stamp (TIMBRE) ----------------------------------------------------------------------------
  // The stamp on `cashCents` paid in cash: by the band of that amount (none: no stamp) or by the
  // settings themselves, a fixed value or a percentage of the cash; 0 where there is none.
  function stampOn(s, cashCents) {
    var p = s.TIMBRE;
    if (!p.enabled || !(cashCents > 0)) return 0;
    var rule = p;
    if (p.USE_TRANCHE) {
      rule = p.TR_ITEMS.filter(function (b) { return cashCents >= b.ESP_MT_BORNE_INF && cashCents <= b.ESP_MT_BORNE_SUP; })[0];
      if (!rule) return 0;
    }
    if (rule.MODE_CALCUL === 'value') return rule.TIMBRE_VAL_M;
    if (rule.MODE_CALCUL === 'percentage') return M.percentOf(cashCents, rule.TIMBRE_VAL_P);
    return 0;
  }

  // The cash part of a ticket: what its cash payments (isCash(payment)) pay of its lines but the
  // stamp and what other modes leave of them. `more`: the cash of a payment being taken (cents),
  // or null for cash settling all that is left.
  function cashPart(ticket, isCash, more) {
    var goods = M.totalBeforeStamp(ticket), cash = 0, other = 0;
    ticket.REGLEMENTS.forEach(function (r) {
      if (isCash(r)) cash += M.toCents(r.RG_MONTANT); else other += M.toCents(r.RG_MONTANT);
    });
    var left = goods - other;
    if (more === null) return Math.max(0, left);
    return Math.max(0, Math.min(cash + (more || 0), left));
  }

  // The balance `dueCents` (its stamp as it stands included) once cash settling the rest carries
  // the stamp of the rest instead.
  function dueWithStamp(s, ticket, isCash, dueCents) {
    var now = ticket.LIGNES.filter(M.isStamp).reduce(function (a, l) { return a + M.toCents(l.DL_MONTANTTTC); }, 0);
    return dueCents - now + stampOn(s, cashPart(ticket, isCash, null));
  }

  // What settles the balance `dueCents` by `mode`, for the amount field to offer: in cash, the
  // balance with the stamp that cash settling it brings (cents: the amount, rounded as cash that
  // settles is; stamp: what of it is stamp not yet on the ticket); by another mode the balance as
  // it stands, and for a refund its size (in cash rounded). `foreign`: cash in another currency,
  // which is not rounded.
  function toSettle(s, ticket, mode, isCash, dueCents, foreign) {
    var rounding = foreign ? null : cashRounding(s);
    if (!mode || !mode.ZCD_IS_ESPECE || !(dueCents > 0)) return {cents: M.settling(dueCents, mode || {}, rounding), stamp: 0};
    var cents = dueWithStamp(s, ticket, isCash, dueCents);
    return {cents: M.settling(cents, mode, rounding), stamp: cents - dueCents};
  }

  // The stamp's line as the ticket names it.
  function stampLabel(s) { return s.TIMBRE.DL_DESIGN || 'Timbre'; }

  // A sale's stamp line follows its cash part: one line at most, of the stamp's own article, made
  // by makeLine(ref, label) where the ticket has none; gone where no stamp is due.
  function applyStamp(s, ticket, makeLine, isCash, more) {
    var cents = stampOn(s, cashPart(ticket, isCash, more === undefined ? 0 : more));
    var kept = cents ? ticket.LIGNES.filter(M.isStamp)[0] || null : null;
    ticket.LIGNES = ticket.LIGNES.filter(function (l) { return !M.isStamp(l) || l === kept; });
    if (!cents) return null;
    var p = s.TIMBRE, label = stampLabel(s);
    if (!kept) ticket.LIGNES.push(kept = makeLine(p.AR_REF, label));
    kept.AR_REF = p.AR_REF;
    kept.DL_DESIGN = label;
    M.stampLine(kept, cents);
    return kept;
  }

  // --- the global discount (REMISEG) -----------------------------------------------------------------
  // The discounts offered: the predefined ones, each with its label, then the free one where allowed.
  function globalDiscounts(s) {
    var p = s.REMISEG;
    if (!p.enabled) return [];
    var out = p.PREDEFINED_REM_ITEMS.map(function (x, i) {
      return {id: String(i), label: x.REMISEG_LIB, predefined: x};
    });
    if (p.ENABLE_REMISEG_LIBRE) out.push({id: 'libre', label: 'Remise libre'});
    return out;
  }
  // The ticket discount of the choice `id` (a predefined discount; or 'libre' with d, from
  // money.parseDiscount), as money.setTicketDiscount takes it: its amount rounded to the smallest
  // cut (COUPURE_MIN, down where forced, else to the nearest), and its line's article. null: off.
  function globalDiscount(s, id, d) {
    var p = s.REMISEG;
    if (!p.enabled) return refuse(OFF.REMISEG);
    var choice = globalDiscounts(s).filter(function (x) { return x.id === String(id); })[0];
    if (!choice) return refuse('Choisissez une remise proposée.');
    var base = {step: p.COUPURE_MIN, rounding: p.FORCE_ROUNDOWN_COUPURE_MIN ? 'down' : 'nearest', ref: p.AR_REF,
                label: choice.label};
    var x = choice.predefined;
    if (!x) {
      if (!d) return refuse('Saisissez la remise.');
      return {ok: true, discount: Object.assign(base, {type: d.type, value: d.value})};
    }
    if (x.USE_DIFFERENT_AR_REF && x.AR_REF) base.ref = x.AR_REF;
    if (x.MODE_CALCUL === 'value') return {ok: true, discount: Object.assign(base, {type: M.LINE_AMOUNT, value: M.fromCents(x.REMISEG_VAL_M)})};
    return {ok: true, discount: Object.assign(base, {type: M.LINE_PERCENT, value: x.REMISEG_VAL_P,
                                                     base: x.MODE_CALCUL === 'percentage_ht' ? 'HT' : 'TTC'})};
  }
  // Whether the ticket discount the ticket holds stands as the ticket is now (at payment): the
  // function still on, and an amount not above what it is taken on.
  function ticketDiscountHolds(s, ticket) {
    var d = M.ticketDiscountOf(ticket.ENTETE);
    if (!d) return OK;
    if (!s.REMISEG.enabled) return refuse(OFF.REMISEG + ' Retirez la remise du ticket.');
    var base = M.ticketDiscountBase(ticket);
    if (d.type === M.LINE_AMOUNT && M.toCents(d.value) > base) {
      return refuse('La remise de ' + M.format(M.toCents(d.value)) + ' dépasse le ticket (' + M.format(base) +
                    ') : changez-la ou retirez-la avant le règlement.');
    }
    return OK;
  }

  // --- the cash float (FOND_CAISSE) ------------------------------------------------------------------
  // The denominations the float is counted by (label, value in cents), largest first.
  function denominations(s) {
    if (!s.FOND_CAISSE.enabled) return [];
    return s.FOND_CAISSE.CP_ITEMS.filter(function (x) { return x.CP_VAL > 0; })
        .map(function (x) { return {label: x.CP_LIB, cents: x.CP_VAL}; })
        .sort(function (a, b) { return b.cents - a.cents; });
  }

  // --- cash movements (MVTS_CAISSE) ------------------------------------------------------------------
  // The flags name the direction by their code: E money in, S money out; another is not offered.
  var FLAG_DIRECTION = {E: 'IN', S: 'OUT'};
  function movementLists(s) {
    var p = s.MVTS_CAISSE;
    if (!p.enabled) return {flags: [], categories: [], natures: []};
    var coded = function (x) { return !!x.CODE; };
    return {
      flags: p.FLAG_ITEMS.filter(function (x) { return FLAG_DIRECTION[x.CODE]; })
          .map(function (x) { return {code: x.CODE, label: x.LIB || x.CODE, direction: FLAG_DIRECTION[x.CODE]}; }),
      categories: p.CATEGORIE_ITEMS.filter(coded).map(function (x) { return {code: x.CODE, label: x.LIB || x.CODE}; }),
      natures: p.NATURE_ITEMS.filter(coded).map(function (x) { return {code: x.CODE, label: x.LIB || x.CODE, account: x.CG_NUM || ''}; })
    };
  }
  // A movement of `cents` as chosen ({flag, category, nature} codes): the columns of its entry
  // (EC_FLAG, EC_CATEGORIE, EC_NATURE with their labels, JO_NUM, CG_NUM, CG_NUM_J) and its
  // direction, or the refusal. Money out is limited to MAX_MT_SORTIE (0: no limit).
  function movement(s, choice, cents) {
    var p = s.MVTS_CAISSE;
    if (!p.enabled) return refuse(OFF.MVTS_CAISSE);
    var lists = movementLists(s);
    var find = function (list, code) { return list.filter(function (x) { return x.code === code; })[0]; };
    var flag = find(lists.flags, choice.flag), cat = find(lists.categories, choice.category), nat = find(lists.natures, choice.nature);
    if (!flag) return refuse('Choisissez le sens du mouvement.');
    if (!cat) return refuse('Choisissez la catégorie du mouvement.');
    if (!nat) return refuse('Choisissez la nature du mouvement.');
    if (!(cents > 0)) return refuse('Saisissez un montant.');
    if (flag.direction === 'OUT' && p.MAX_MT_SORTIE > 0 && cents > p.MAX_MT_SORTIE) {
      return refuse('Une sortie est limitée à ' + M.format(p.MAX_MT_SORTIE) + '.');
    }
    return {ok: true, direction: flag.direction, columns: {
      EC_FLAG: flag.code, EC_CATEGORIE: cat.code, EC_CATEGORIE_LIB: cat.label, EC_NATURE: nat.code, EC_NATURE_LIB: nat.label,
      JO_NUM: p.JO_NUM_CAISSE, CG_NUM: nat.account, CG_NUM_J: p.CG_NUM_CAISSE
    }};
  }

  // --- returns (RETOURS) -----------------------------------------------------------------------------
  function dayNumber(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(text || ''));
    return m ? Date.UTC(+m[1], +m[2] - 1, +m[3]) / 86400000 : null;
  }
  function dayText(n) { return new Date(n * 86400000).toISOString().slice(0, 10); }
  function frenchDay(text) { var d = String(text).slice(0, 10).split('-'); return d[2] + '/' + d[1] + '/' + d[0]; }
  // Whether the sale whose header is `sale` can be returned on `today` (local time text) at the
  // site `siteGid`: within DELAI_MAX_RETOUR days (0: no limit), and, where returns of other sites
  // are blocked, sold here.
  function returnAllowed(s, sale, today, siteGid) {
    var p = s.RETOURS;
    if (!p.enabled) return refuse(OFF.RETOURS);
    if (!sale) return refuse('Le ticket de vente est obligatoire pour un retour.');
    if (p.BLOQUER_RETOUR_AUTRES_SITES && siteGid && sale.MD_SITEGID && sale.MD_SITEGID !== siteGid) {
      return refuse("Ce ticket a été vendu sur un autre site : son retour n'est pas accepté ici.");
    }
    if (p.DELAI_MAX_RETOUR > 0) {
      var sold = dayNumber(sale.DO_DATE), now = dayNumber(today);
      if (sold === null) return refuse('La date de la vente est illisible.');
      if (now - sold > p.DELAI_MAX_RETOUR) {
        return refuse('Le délai de retour de ' + p.DELAI_MAX_RETOUR + ' jours est dépassé : vente du ' + frenchDay(sale.DO_DATE) + '.');
      }
    }
    return OK;
  }
  // A payment mode's code as the payments carry it (N_REGLEMENT_MODE).
  function modeCode(mode) { return String((mode.R_MORE_PARAMS && mode.R_MORE_PARAMS.CODE) || mode.CBINDICE); }
  // The credit note's payment mode among `modes`: the one whose CBINDICE the returns name.
  function creditNoteMode(s, modes) {
    if (!s.RETOURS.enabled) return null;
    var index = s.RETOURS.BON_ACHAT_RG_MODE;
    return (modes || []).filter(function (m) { return String(Number(m.CBINDICE)) === index; })[0] || null;
  }
  // The payment modes a refund may take: every mode (the credit note's first where the returns name one).
  function refundModes(s, modes) {
    var note = creditNoteMode(s, modes);
    var rest = (modes || []).filter(function (m) { return m !== note; });
    return note ? [note].concat(rest) : rest;
  }
  // Whether a refund may take `mode`. `card`: the sale's payment by gift card, if any: such a sale
  // is refunded onto that card, never in another mode.
  function refundMode(s, modes, mode, card) {
    var ok = refundModes(s, modes);
    if (!mode || !ok.some(function (m) { return String(m.CBINDICE) === String(mode.CBINDICE); })) {
      return refuse('Choisissez le mode de remboursement : ' + ok.map(function (m) { return m.R_INTITULE; }).join(', ') + '.');
    }
    if (card && String(card.N_REGLEMENT) !== String(mode.CBINDICE)) {
      return refuse('Cette vente a été payée par carte cadeau : le retour est remboursé sur la carte ' +
                    card.RG_REFERENCE + ' (' + card.N_REGLEMENTLIB + ').');
    }
    return OK;
  }
  // What a refund by the credit note's mode carries: its label (the prefix and the voucher's
  // number) and the last day it can be spent (DELAI_MAX_BON_ACHAT days from today; 0: no end).
  function creditNote(s, piece, today) {
    var p = s.RETOURS, day = dayNumber(today);
    return {label: (p.BON_ACHAT_PREFIX_LIB_RG || '') + piece,
            until: p.DELAI_MAX_BON_ACHAT > 0 && day !== null ? dayText(day + p.DELAI_MAX_BON_ACHAT) : null};
  }

  // A credit note as the stored tickets give it (`tickets`: {ENTETE, REGLEMENTS}, those the cash
  // desk holds): issued by the return voucher whose refund by the note's mode carries the note's
  // label (`reference`, RG_REFERENCE), its value what that refund paid out, its last day the one
  // the voucher kept (BON_ACHAT's DATE_EXP), and spent what payments by that mode naming it took on
  // tickets other than `piece` (a cancelled ticket holds none). Null: no such note.
  function creditNoteOf(s, modes, reference, tickets, piece) {
    var mode = creditNoteMode(s, modes), ref = String(reference || '').trim();
    if (!mode || !ref) return null;
    var seen = {}, note = null, spent = 0;
    (tickets || []).forEach(function (t) {
      var h = t.ENTETE || {};
      (t.REGLEMENTS || []).forEach(function (p) {
        if (seen[p.PK_ID] || String(p.N_REGLEMENT) !== String(mode.CBINDICE) || String(p.RG_REFERENCE || '').trim() !== ref) return;
        seen[p.PK_ID] = true;
        var cents = M.toCents(p.RG_MONTANT);
        if (cents < 0 && !note) {
          var kept = M.jsonOf(h.DO_MOREPARAMS_JSON).BON_ACHAT || {};
          note = {reference: ref, cents: -cents, until: kept.DATE_EXP || null, voucher: h.DO_PIECE_INTERNAL};
        } else if (cents > 0 && h.DO_PIECE_INTERNAL !== piece && h.ZTICKET_STATUS !== 3) spent += cents;
      });
    });
    return note && Object.assign(note, {spent: spent});
  }
  // Why the note `note` (creditNoteOf's) cannot pay `cents` more on `today` (`already`: what this
  // ticket's other payments take of it), or null.
  function creditNoteRefusal(note, reference, cents, today, already) {
    var ref = String(reference || '').trim();
    if (!ref) return "Saisissez la référence de l'avoir.";
    if (!note) return 'Avoir inconnu : ' + ref + '.';
    if (note.until && String(today).slice(0, 10) > note.until) return "L'avoir " + ref + ' a expiré le ' + frenchDay(note.until) + '.';
    var left = note.cents - note.spent - (already || 0);
    if (left <= 0) return "L'avoir " + ref + ' a déjà été utilisé en entier.';
    if (cents > left) return "Le montant dépasse ce qui reste sur l'avoir " + ref + ' (' + M.format(left) + ').';
    return null;
  }

  // --- gift cards (CARTECADEAUX) ---------------------------------------------------------------------
  function giftCardSale(s, cents) {
    if (!s.CARTECADEAUX.enabled) return refuse(OFF.CARTECADEAUX);
    return cents > 0 ? OK : refuse('Saisissez le montant de la carte.');
  }
  function giftCardPayment(s) { return s.CARTECADEAUX.enabled ? OK : refuse(OFF.CARTECADEAUX); }
  // The articles that are gift cards: a card sold is a line of the first, and scanning one sells a card.
  function giftCardArticles(s) { return s.CARTECADEAUX.enabled ? s.CARTECADEAUX.AR_REF_ITEMS : []; }
  function isGiftCardArticle(s, ref) { return giftCardArticles(s).indexOf(ref) >= 0; }

  // --- cash options (CASHOPTS) -----------------------------------------------------------------------
  // How cash settling a balance is rounded: {step (cents), mode}, or null for none.
  function cashRounding(s) {
    var p = s.CASHOPTS;
    if (!p.enabled || !p.OPT_ARRONDIAUTO_ENABLED || !(p.OPT_ARRONDIAUTO_MULTIPLE > 0)) return null;
    return {step: p.OPT_ARRONDIAUTO_MULTIPLE, mode: p.OPT_ARRONDIAUTO_MODE};
  }
  // The accounts a rounding gap of `gap` cents goes to (cash handed - amount settled): below, the
  // shop gives the difference (INF accounts); above, it keeps it (SUP accounts).
  function roundingAccounts(s, gap) {
    var p = s.CASHOPTS;
    if (!gap || !cashRounding(s)) return null;
    return gap < 0 ? {JO_NUMECART: p.OPT_ARRONDIAUTO_ECARTRG_JONUM_INF, CG_NUMECART: p.OPT_ARRONDIAUTO_ECARTRG_CGNUM_INF}
                   : {JO_NUMECART: p.OPT_ARRONDIAUTO_ECARTRG_JONUM_SUP, CG_NUMECART: p.OPT_ARRONDIAUTO_ECARTRG_CGNUM_SUP};
  }

  // --- price changes (MODIFPRIX) and negative quantities (QTENEG) -----------------------------------
  // Whether an article is within a function's scope: every article ('all') or those listed by
  // reference or family, less those left out.
  function inScope(p, article) {
    if (!p.enabled || !article) return false;
    var has = function (list, v) { return !!v && list.indexOf(v) >= 0; };
    var families = [article.FA_FAMNV1, article.FA_FAMNV2, article.FA_CODEFAMILLE];
    var inFamily = function (list) { return families.some(function (f) { return has(list, f); }); };
    if (has(p.EXCLUDE_AR_ITEMS, article.AR_REF) || inFamily(p.EXCLUDE_FA_ITEMS)) return false;
    return p.MODE === 'all' || has(p.AR_ITEMS, article.AR_REF) || inFamily(p.FA_ITEMS);
  }
  function priceChange(s, article) { return inScope(s.MODIFPRIX, article) ? OK : refuse(OFF.MODIFPRIX); }

  // A quantity typed (in the field or before a code): a leading minus sign asks for a negative
  // one, refused unless the function is on (the article's own scope is checked on its line).
  var MINUS = /^[-\u2212]\s*/;
  function quantityTyped(s, text) {
    var t = String(text === undefined || text === null ? '' : text).trim();
    if (!MINUS.test(t)) return M.parseQuantity(t);
    if (!s.QTENEG.enabled) return refuse(OFF.QTENEG);
    var r = M.parseQuantity(t.replace(MINUS, ''));
    return r.ok ? {ok: true, qty: -r.qty} : r;
  }
  function scanTyped(s, text) {
    var t = String(text === undefined || text === null ? '' : text).trim();
    if (!MINUS.test(t)) return M.parseScan(t);
    if (!s.QTENEG.enabled) return refuse(OFF.QTENEG);
    var r = M.parseScan(t.replace(MINUS, ''));
    if (!r.ok || r.qty === null) return r.ok ? refuse('Saisissez une quantité avant le code : -2*code.') : r;
    return {ok: true, qty: -r.qty, code: r.code};
  }
  // A line's quantity as it changes: below zero only for an article within the function's scope.
  function quantityAllowed(s, qty, article) {
    if (!(qty < 0)) return OK;
    if (!s.QTENEG.enabled) return refuse(OFF.QTENEG);
    return inScope(s.QTENEG, article) ? OK : refuse('Cet article ne peut pas être vendu en quantité négative.');
  }

  function refuse(error) { return {ok: false, error: error}; }
  var OK = {ok: true};

  return {
    NAMES: NAMES, settingsOf: settingsOf, forCash: forCash, offered: offered, unreadableText: unreadableText,
    stampOn: stampOn, cashPart: cashPart, dueWithStamp: dueWithStamp, toSettle: toSettle, stampLabel: stampLabel, applyStamp: applyStamp,
    globalDiscounts: globalDiscounts, globalDiscount: globalDiscount, ticketDiscountHolds: ticketDiscountHolds,
    denominations: denominations, movementLists: movementLists, movement: movement,
    returnAllowed: returnAllowed, modeCode: modeCode, creditNoteMode: creditNoteMode, refundModes: refundModes,
    refundMode: refundMode, creditNote: creditNote, creditNoteOf: creditNoteOf, creditNoteRefusal: creditNoteRefusal,
    giftCardSale: giftCardSale, giftCardPayment: giftCardPayment, giftCardArticles: giftCardArticles,
    isGiftCardArticle: isGiftCardArticle, cashRounding: cashRounding, roundingAccounts: roundingAccounts,
    inScope: inScope, priceChange: priceChange, quantityTyped: quantityTyped, scanTyped: scanTyped, quantityAllowed: quantityAllowed
  };
});
