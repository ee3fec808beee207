// A ticket in memory: its new lines, the line a scan adds to, quantities, the lines as they travel,
// payment records and what a sale has left to return. Pure: amounts come from the money module;
// what must be new (identifiers, the time) is handed in by the caller as `made`
// {uuid: a function giving a new identifier, now: the local time text}; the page tests load it.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./money.js'), require('./giftcards.js'), require('./functions.js'), require('./records.js'),
                             require('./tracking.js'));
  } else root.VTQ.ticket = factory(root.VTQ.money, root.VTQ.giftcards, root.VTQ.functions, root.VTQ.records, root.VTQ.tracking);
})(this, function (money, giftcards, functions, records, tracking) {
  'use strict';

  // Ticket statuses as the records carry them.
  var STATUS = {ACTIVE: 0, PAUSED: 1, CLOSED: 2, CANCELLED: 3};

  function refusedUnless(r) {
    if (!r.ok) throw new Error(r.error);
    return r;
  }

  // The packaging a line is counted in (a pack or carton), found again from its unit.
  function conditionOf(p, line) {
    if (!line.EU_ENUMERE) return null;
    return (p.conditions || []).filter(function (c) { return c.EC_ENUMERE === line.EU_ENUMERE && isPack(c); })[0] || null;
  }
  // A packaging of more (or less) than one unit; one of a single unit sells as the unit does.
  function isPack(c) { return !!c && money.toQty(c.EC_QUANTITE || 1) !== 1000; }
  // The article's main packaging (CO_PRINCIPAL 1), which a line takes when none is named.
  function mainCondition(p) {
    return (p.conditions || []).filter(function (c) { return c.CO_PRINCIPAL === 1; })[0] || null;
  }
  function variantOf(line) { return line.AG_NO1 ? {AG_NO1: line.AG_NO1, AG_NO2: line.AG_NO2} : null; }

  // A composed line's components follow it: each its quantity per composed article (unless its
  // quantity is its own), then those that carry a share of its amount their shares, together
  // (so that shares of 100 % add up to it), the others their own amounts.
  function followParts(ticket, line) {
    var parts = money.componentsOf(ticket.LIGNES, line);
    parts.forEach(function (l) { if (!l.fixedQty && l.perParent) l.DL_QTE = money.componentQty(l.perParent, line.DL_QTE); });
    var shared = parts.filter(function (l) { return l.share; });
    money.shareLines(line, shared, shared.map(function (l) { return l.share; }));
    parts.forEach(function (l) { if (!l.share) money.computeLine(l); });
  }

  // The line priced from its article for its quantity; a price that cannot be counted refused.
  function applyPriceOf(line, p, variant, condition, now) {
    var priced = money.priceOf(p, {variant: variant, condition: condition, qty: money.toQty(line.DL_QTE), now: now});
    if (priced.refusal) throw new Error(priced.refusal);
    money.applyPrice(line, priced);
  }

  // Prices a line again from its context, for its quantity; its components follow.
  function priceLine(ticket, line, p, now) {
    var condition = conditionOf(p, line);
    line.packQty = condition ? condition.EC_QUANTITE : undefined;
    applyPriceOf(line, p, variantOf(line), condition, now);
    followParts(ticket, line);
    return line;
  }

  // A line of the header's ticket for the article of pricing context `p`. opts: variant,
  // condition (a packaging row; the article's main one when not given), qty (in the line's unit:
  // packs for a packaging; the line holds its units), parent (the composed article of a
  // component, which is not priced itself).
  function blankLine(header, p, opts, made) {
    var a = p.article;
    var variant = opts.variant || null;
    var named = opts.condition === undefined && !opts.parent ? mainCondition(p) : opts.condition;
    var condition = isPack(named) ? named : null;
    var qty = opts.qty || 1;
    // Its marker, number and position come when the ticket is totalled.
    var line = Object.assign(records.fromHeader(header), {
      PK_ID: made.uuid(), MD_DATE_CREATION: made.now, MD_CBMARQ: 0, DL_NO: 0, DL_LIGNE: 0, DE_NO: header.DE_NO,
      DE_INTITULE: header.DE_INTITULE, AR_REF: a.AR_REF,
      FA_CODEFAMILLE: p.family, AR_REFCOMPOSE: opts.parent || (isComposed(a) ? a.AR_REF : ''), DL_DESIGN: a.AR_DESIGN || a.AR_REF,
      AG_NO1: variant ? variant.AG_NO1 || 0 : 0, AG_NO1LIB: variant ? variant.AG_NO1LIB || '' : '',
      AG_NO2: variant ? variant.AG_NO2 || 0 : 0, AG_NO2LIB: variant ? variant.AG_NO2LIB || '' : '',
      AR_SUIVISTOCK: 0, LS_NOSERIE: '', LS_COMPLEMENT: '', LS_QTE: 0,
      DL_QTE: condition ? money.componentQty(condition.EC_QUANTITE, qty) : qty,
      DL_REMISE01REM_VALEUR: 0, DL_REMISE01REM_TYPE: 0, DL_REMISE02REM_VALEUR: 0, DL_REMISE02REM_TYPE: 0,
      DL_REMISE03REM_VALEUR: 0, DL_REMISE03REM_TYPE: 0, EU_ENUMERE: condition ? condition.EC_ENUMERE : (a.AR_UNITEVEN || ''),
      DL_TTC: 1, DL_VALORISE: opts.parent ? 0 : 1, DL_TIMBRE: 0, DL_REMISEG: 0, DL_NOSOUSTOTAL: 0,
      EST_SOUSTOTAL: false, NBLIGNES_SOUSTOTAL: 0, DL_LCREC: 0, LC_REC_PTS_NB: 0, LC_REC_TYPE: 0,
      DL_GIFTCARD: false, DL_GF_C_TOTAL_TTC_INIT: 0, CL_EXTRAS: records.extras(a.AR_NOTIMP ? {AR_NOTIMP: 1} : null),
      Z_CHECKED: false
    }, money.taxesOf(p));
    if (condition) line.packQty = condition.EC_QUANTITE;
    if (variant && variant.AG_NO1 && !opts.parent) line.DL_DESIGN += ' ' + [variant.AG_NO1LIB, variant.AG_NO2LIB].filter(Boolean).join(' ');
    if (condition) line.DL_DESIGN += ' — ' + condition.EC_ENUMERE;
    return {line: line, variant: variant, condition: condition};
  }

  // A new line, priced (a component is not: its composed article carries the price). A kind of
  // tax the cash desk does not compute refuses the article. opts.lot: the batch or serial number
  // the line's quantity is taken from (tracking.readLot).
  function newLine(header, p, opts, made) {
    var b = blankLine(header, p, opts, made);
    var line = b.line;
    if (opts.lot) Object.assign(line, tracking.lineColumns(opts.lot));
    var refusal = money.taxRefusal(line);
    if (refusal) throw new Error(refusal);
    if (opts.parent) { line.DL_PUTTC = 0; return money.computeLine(line); }
    applyPriceOf(line, p, b.variant, b.condition, made.now);
    return line;
  }

  // A gift card of `cents` sold on the ticket: a line of its value with no tax.
  function giftCardLine(header, cents, made) {
    var line = blankLine(header, {article: {AR_REF: '', AR_DESIGN: 'Carte cadeau'}, family: ''}, {}, made).line;
    refusedUnless(money.giftCardLine(line, cents));
    line.DL_GF_CARTE_DESIGNATION = line.DL_DESIGN;
    return line;
  }

  // The sale's stamp, where the cash desk's settings ask for one: the line of the stamp's article
  // follows the cash part of the payments (isCash(payment); more: the cash of a payment being
  // taken, null for cash settling the rest), measured once the ticket discount follows the lines.
  function applyStamp(ticket, settings, made, isCash, more) {
    if (!settings) return null;
    money.applyTicketDiscount(ticket);
    return functions.applyStamp(settings, ticket, function (ref, label) {
      return blankLine(ticket.ENTETE, {article: {AR_REF: ref, AR_DESIGN: label}, family: ''}, {}, made).line;
    }, isCash, more);
  }
  // Lines the cashier does not change: a gift card keeps its value, the stamp and the ticket
  // discount follow the ticket.
  function fixedLine(l) { return !!l.DL_GIFTCARD || money.isStamp(l) || money.isTicketDiscount(l); }

  // The composition rows a composed article brings: all, or for one sold with chosen range
  // elements, those whose AG_NO1COMP and AG_NO2COMP are those elements. In the composition's
  // order (NO_ORDRE, then the rows' own order by ID): the local store answers the rows newest
  // first, which would list the parts backwards.
  function partsFor(rows, variant) {
    var chosen = !variant || !variant.AG_NO1 ? (rows || []) : (rows || []).filter(function (r) {
      return Number(r.AG_NO1COMP || 0) === variant.AG_NO1 && Number(r.AG_NO2COMP || 0) === (variant.AG_NO2 || 0);
    });
    var n = function (v) { return Number(v) || 0; };
    return chosen.map(function (r, i) { return {r: r, i: i}; }).sort(function (a, b) {
      return n(a.r.NO_ORDRE) - n(b.r.NO_ORDRE) || n(a.r.ID) - n(b.r.ID) || a.i - b.i;
    }).map(function (x) { return x.r; });
  }

  // A stored ticket's lines in the order they were stored (DL_NO), whatever order the store
  // answers them in: a composed article's parts stay under it, in their order.
  function inStoredOrder(lines) {
    return (lines || []).map(function (l, i) { return {l: l, i: i}; }).sort(function (a, b) {
      return ((Number(a.l.DL_NO) || 0) - (Number(b.l.DL_NO) || 0)) || a.i - b.i;
    }).map(function (x) { return x.l; });
  }

  // A component of a composed line, from its composition row: NO_QTE per composed article (with
  // NO_TYPE 0, NO_QTE whatever the composed quantity), its range elements where above 0, and,
  // with NO_REPARTITION above 0, that percentage of the composed line's amount; taxed as its own
  // article is.
  function componentLine(header, parentContext, component, part, parentLine, made, own) {
    var per = part.NO_QTE || 1;
    var fixed = part.NO_TYPE === 0;
    var variant = part.AG_NO1 > 0 ? {AG_NO1: part.AG_NO1, AG_NO1LIB: part.AG_NO1LIB || '',
                                     AG_NO2: part.AG_NO2 > 0 ? part.AG_NO2 : 0, AG_NO2LIB: part.AG_NO2 > 0 ? part.AG_NO2LIB || '' : ''} : null;
    var share = Number(part.NO_REPARTITION) > 0 ? Number(part.NO_REPARTITION) : 0;
    // Its taxes are its own article's (`own`: its pricing context, with its tax rows).
    var cp = {article: component, customer: parentContext.customer,
              artcomptas: own ? own.artcomptas || [] : [], famcomptas: own ? own.famcomptas || [] : [],
              family: component.FA_FAMNV1 || ''};
    var sub = newLine(header, cp, {parent: parentContext.article.AR_REF, variant: variant,
                                   qty: fixed ? per : money.componentQty(per, parentLine.DL_QTE)}, made);
    sub.perParent = per;
    if (fixed) sub.fixedQty = true;
    if (share) {
      sub.share = share;
      money.shareLine(sub, parentLine, share);
    }
    return sub;
  }

  // An article sold by range values ("GAMME"), which a line takes only with its values chosen.
  function isRangeArticle(article) {
    return String(article.AR_TYPELIB || '').trim().toUpperCase() === 'GAMME' || article.AR_GAMME1 > 0;
  }
  // The range values an article is offered in: each combination its range prices name, once,
  // in the order of their numbers.
  function rangeChoices(p) {
    var seen = {}, out = [];
    (p.tarifgams || []).forEach(function (r) {
      var key = r.AG_NO1 + '/' + (r.AG_NO2 || 0);
      if (!r.AG_NO1 || seen[key]) return;
      seen[key] = true;
      out.push({AR_REF: r.AR_REF, AG_NO1: r.AG_NO1, AG_NO1LIB: r.AG_NO1LIB || '', AG_NO2: r.AG_NO2 || 0, AG_NO2LIB: r.AG_NO2LIB || ''});
    });
    return out.sort(function (x, y) { return x.AG_NO1 - y.AG_NO1 || x.AG_NO2 - y.AG_NO2; });
  }

  function isComposed(article) {
    var n = String(article.AR_NOMENCLLIB || '');
    return n !== '' && n !== 'Aucun';
  }

  // The line a scan adds to: the same article, variant and packaging, not a component.
  function matchingLine(ticket, found, contexts) {
    var v = found.variant || {};
    var unit = isPack(found.condition) ? found.condition.EC_ENUMERE : null;
    return ticket.LIGNES.filter(function (l) {
      var p = contexts[l.PK_ID];
      if (!p || money.isComponent(l) || l.AR_REF !== found.AR_REF) return false;
      var pack = conditionOf(p, l);
      // A code without a packaging goes to the line of the article's main one.
      var wanted = found.condition === undefined ? (isPack(mainCondition(p)) ? mainCondition(p).EC_ENUMERE : null) : unit;
      return (l.AG_NO1 || 0) === (v.AG_NO1 || 0) && (l.AG_NO2 || 0) === (v.AG_NO2 || 0) && (pack ? pack.EC_ENUMERE : null) === wanted;
    })[0] || null;
  }

  // A new quantity (in the line's unit: packs for a pack line); the line is priced again. Below
  // zero only where the cash desk takes negative quantities (settings; none given: never).
  function setQuantity(ticket, line, qty, contexts, now, settings) {
    var q = money.toQty(qty);
    if (q === 0 || fixedLine(line)) return;
    if (q < 0) { if (!settings) return; refusedUnless(functions.quantityAllowed(settings, q, articleOf(line, contexts))); }
    var kind = tracking.trackingOf(articleOf(line, contexts));
    var serial = tracking.quantityRefusal(line, kind, q);
    if (serial) throw new Error(serial);
    line.DL_QTE = money.fromQty(money.toQty(qty));
    // A batch covers the line's quantity.
    if (line.LS_NOSERIE && kind === tracking.LOT) line.LS_QTE = line.DL_QTE;
    var p = contexts[line.PK_ID];
    if (p) priceLine(ticket, line, p, now);
    else money.computeLine(line);
  }

  function removeLine(ticket, line) {
    var parts = money.componentsOf(ticket.LIGNES, line);
    ticket.LIGNES = ticket.LIGNES.filter(function (l) { return l !== line && parts.indexOf(l) < 0; });
  }

  // The lines whose pricing context is read (not components, not gift cards, not the stamp).
  function pricedLines(ticket) {
    return ticket.LIGNES.filter(function (l) { return !money.isComponent(l) && !fixedLine(l); });
  }

  // A line's context read again: its components get back their quantity per composed article.
  function adoptContext(ticket, line, p, contexts) {
    contexts[line.PK_ID] = p;
    var pack = conditionOf(p, line);
    line.packQty = pack ? pack.EC_QUANTITE : undefined;
    money.componentsOf(ticket.LIGNES, line).forEach(function (l) {
      if (!l.perParent) l.perParent = money.perParentOf(l.DL_QTE, line.DL_QTE);
    });
  }

  // The customer of the ticket, in its header.
  function setCustomer(ticket, customer) {
    var h = ticket.ENTETE;
    h.DO_TIERS = customer.CT_NUM;
    h.CT_INTITULE = customer.CT_INTITULE;
    h.CT_TAUX01 = customer.CT_TAUX01 || 0;
  }

  // A ticket given up: cancelled, with its lines, never thrown away.
  function cancel(ticket, now) {
    ticket.ENTETE.ZTICKET_STATUS = STATUS.CANCELLED;
    ticket.ENTETE.DO_DATEFIN = now;
  }

  // A ticket in progress has its ticket discount's line follow the lines as they are now. Its
  // new lines and payments take their markers first.
  function computeTotals(ticket) {
    records.markTicket(ticket);
    if (ticket.ENTETE.ZTICKET_STATUS === STATUS.ACTIVE) money.applyTicketDiscount(ticket);
    return money.computeTotals(ticket);
  }
  // The header of a ticket made with no line and no payment yet (a new sale, a return voucher
  // before its lines), totalled as every ticket is: totals, discounts, counters and cash 0, the
  // tax summary empty.
  function emptyTotals(header) {
    return computeTotals({ENTETE: header, LIGNES: [], REGLEMENTS: []});
  }

  // A ticket in progress (or on hold) with something on it and nothing left to pay: what is left
  // of its sale is its closing (one whose store failed stays so), never another payment.
  function awaitsClosing(ticket) {
    var s = ticket && ticket.ENTETE.ZTICKET_STATUS;
    if (s !== STATUS.ACTIVE && s !== STATUS.PAUSED) return false;
    if (!(ticket.LIGNES || []).length && !(ticket.REGLEMENTS || []).length) return false;
    return money.toCents(computeTotals(JSON.parse(JSON.stringify(ticket))).DO_SOLDETTC) === 0;
  }

  // --- what the cashier changes by hand -------------------------------------------------------------
  function articleOf(line, contexts) {
    var p = contexts[line.PK_ID];
    return p ? p.article : {AR_REF: line.AR_REF, FA_CODEFAMILLE: line.FA_CODEFAMILLE};
  }
  function canChangePrice(cash, line, contexts) {
    return !money.isComponent(line) && !fixedLine(line) && functions.priceChange(functions.forCash(cash), articleOf(line, contexts)).ok;
  }
  // The cashier's discount on a line of `ticket`: d from money.parseDiscount (null takes it off);
  // the components that carry shares of it follow its new amount.
  function setLineDiscount(line, d, ticket) {
    refusedUnless(money.setLineDiscount(line, d));
    if (ticket) followParts(ticket, line);
  }
  // A unit price with taxes typed by the cashier, only where the cash desk allows it; the line is
  // priced again (its tariff discount comes back when the priced price is typed again).
  function changePrice(ticket, line, cents, cash, contexts, now) {
    if (!canChangePrice(cash, line, contexts)) throw new Error('Le prix de cet article ne peut pas être modifié.');
    refusedUnless(money.changePrice(line, cents));
    var p = contexts[line.PK_ID];
    if (p) priceLine(ticket, line, p, now);
  }
  // The discount on the whole ticket the cashier chose (`id`, one of functions.globalDiscounts;
  // d: the free discount typed, from money.parseDiscount), within the cash desk's settings; null
  // takes it off. The discount is a line of its own article (made with `made` where the ticket has
  // none yet). Answers the discount in cents.
  function setTicketDiscount(ticket, id, d, cash, made) {
    if (id === null) return refusedUnless(money.setTicketDiscount(ticket, null)).cents;
    var chosen = refusedUnless(functions.globalDiscount(functions.forCash(cash), id, d)).discount;
    return refusedUnless(money.setTicketDiscount(ticket, chosen, function () {
      return blankLine(ticket.ENTETE, {article: {AR_REF: chosen.ref || '', AR_DESIGN: chosen.label}, family: ''}, {}, made).line;
    })).cents;
  }

  // What the cash desk's cut (COUPURE_MIN) makes of the ticket discount `id` (with d, as
  // setTicketDiscount takes them): null where it changes nothing (see money.ticketDiscountCut).
  function ticketDiscountCut(ticket, id, d, cash) {
    var chosen = functions.globalDiscount(functions.forCash(cash), id, d);
    return chosen.ok ? money.ticketDiscountCut(ticket, chosen.discount) : null;
  }

  // --- payments -------------------------------------------------------------------------------------
  // A payment with a gift card (its number in RG_REFERENCE).
  function isCardPayment(r) { return giftcards.isCardPayment(r); }

  // What the ticket's payments by `mode` already took, in cents.
  function paidBy(ticket, mode) {
    var already = 0;
    ticket.REGLEMENTS.forEach(function (r) { if (String(r.N_REGLEMENT) === String(mode.CBINDICE)) already += money.toCents(r.RG_MONTANT); });
    return already;
  }

  // The stored payment of `split` (money.payment's answer) by `mode`.
  function paymentRecord(ticket, mode, split, made) {
    var h = ticket.ENTETE;
    var amount = money.fromCents(split.amount);
    // Its marker and internal number come when the ticket is totalled (records.markTicket).
    var p = Object.assign(records.fromHeader(h), {
      PK_ID: made.uuid(), MD_DATE_CREATION: made.now, MD_CBMARQ: 0, RG_NO_INTERNAL: 0, RG_DATE: made.now
    }, records.paymentMode(mode, isReturn(h)), {
      RG_MONTANT: amount, N_DEVISE_ENABLE: false, N_DEVISE: 0, N_DEVISE_LIB: h.DO_DEVISELIB,
      RG_MONTANTDEV: amount, RG_COURS: 1, RG_REFERENCE: null
    });
    return Object.assign(p, cashColumns(split));
  }
  // What a payment holds of the cash that changed hands (money.payment's split): where cash was
  // rounded, the rounding and the cash handed beside the amount it settles; the cash received
  // (RG_ESP_RECU) and given back (RG_ESP_RENDU), 0 for a payment in which no cash changed hands
  // (a card, a gift card, any mode but cash): never left empty, since the local API answers an
  // empty amount as 0 and the page's copies of a ticket would then hold another value than its row.
  function cashColumns(split) {
    var amount = money.fromCents(split.amount);
    var out = {RG_ECART: 0, RG_MONTANTECART: 0, RG_MONTANTECART_F: 0, RG_MONTANT_F: amount,
               RG_ESP_RECU: money.fromCents(split.received || 0), RG_ESP_RENDU: money.fromCents(split.change || 0)};
    if (split.gap) {
      out.RG_ECART = 1;
      out.RG_MONTANTECART = money.fromCents(split.gap);
      out.RG_MONTANTECART_F = out.RG_MONTANT_F = money.fromCents(split.cash);
    }
    return out;
  }

  // A payment of a closed ticket written again whole for the mode a fix gives it: the same amount
  // (the ticket's signed total stands), the new mode's columns, and what only cash holds as that
  // mode holds it: none for another mode (0 received and given back, no rounding); for cash,
  // what a cash payment settling that amount holds at the sale (money.payment on the cash desk's
  // rounding, `settings`: the cash handed, the rounding and its accounts; a refund handed back),
  // refused as that payment would be (`already`: what the ticket's other payments by that mode
  // took, in cents).
  function refixPayment(p, mode, isReturnTicket, settings, already) {
    var cents = money.toCents(p.RG_MONTANT);
    var split = {amount: cents, cash: cents, gap: 0, received: null, change: null};
    // Cash in another currency is not rounded, at the sale nor here.
    var rounding = settings && !p.N_DEVISE_ENABLE ? functions.cashRounding(settings) : null;
    if (mode.ZCD_IS_ESPECE && cents !== 0) {
      split = refusedUnless(money.payment(cents, money.settling(cents, mode, rounding), mode, already || 0, rounding));
    } else {
      var over = money.withinCeiling(mode, already || 0, cents);
      if (over) refusedUnless(over);
    }
    Object.assign(p, records.paymentMode(mode, isReturnTicket), cashColumns(split), {JO_NUMECART: null, CG_NUMECART: null},
                  settings && functions.roundingAccounts(settings, split.gap) || {});
    return p;
  }

  // Only the stored columns travel: the page's own notes on a line stay in the page.
  var PAGE_NOTES = ['stockLeft', 'perParent', 'fixedQty', 'share', 'packQty'];
  function wireLine(l) {
    var out = {};
    Object.keys(l).forEach(function (k) { if (PAGE_NOTES.indexOf(k) < 0) out[k] = l[k]; });
    return out;
  }
  // The page's notes of `from`'s lines put back on the same lines of `to` (a saved ticket's answer).
  function keepNotes(from, to) {
    var notes = {};
    from.LIGNES.forEach(function (l) {
      var n = notes[l.PK_ID] = {};
      PAGE_NOTES.forEach(function (k) { if (l[k] !== undefined) n[k] = l[k]; });
    });
    (to.LIGNES || []).forEach(function (l) { Object.assign(l, notes[l.PK_ID] || {}); });
    return to;
  }

  // --- a store checked ---------------------------------------------------------------------------------
  // One stored value against the value sent: the back end keeps null and absent alike, a flag as
  // 0 or 1 and a decimal as a floating value.
  function sameValue(sent, stored) {
    if (sent === null || sent === undefined) return stored === null || stored === undefined;
    if (stored === null || stored === undefined) return false;
    var num = function (v) { return typeof v === 'boolean' ? (v ? 1 : 0) : v; };
    var a = num(sent), b = num(stored);
    if (typeof a === 'number' && typeof b === 'number') return Math.abs(a - b) < 1e-9;
    return String(a) === String(b);
  }
  function sameRecord(sent, stored) {
    return !!stored && Object.keys(sent).every(function (k) { return k === 'ID' || sameValue(sent[k], stored[k]); });
  }
  // The records of a list, by their PK_ID where every one has one, else by position.
  function sameRecords(sent, stored) {
    sent = sent || [];
    stored = stored || [];
    if (sent.length !== stored.length) return false;
    var keyed = sent.every(function (r) { return r.PK_ID; });
    var byId = {};
    if (keyed) stored.forEach(function (r) { byId[r.PK_ID] = r; });
    return sent.every(function (r, i) { return sameRecord(r, keyed ? byId[r.PK_ID] : stored[i]); });
  }
  // Whether the ticket the back end holds is the whole ticket `sent` (header, every line, every
  // payment): how a store whose answer was lost or refused is known to have gone through.
  function storedAsSent(sent, stored) {
    return !!stored && sameRecord(sent.ENTETE, stored.ENTETE) && sameRecords(sent.LIGNES, stored.LIGNES) &&
        sameRecords(sent.REGLEMENTS, stored.REGLEMENTS);
  }

  // --- returns ----------------------------------------------------------------------------------------
  function isReturn(h) { return String(h.DO_TYPE_OP || '').indexOf('RETOUR') === 0; }

  // What each line of the sale can still be returned (in thousandths), from the lines that earlier
  // vouchers returned, by the sale line they came from; a line that is not returned (a gift card
  // sold, the stamp, the ticket discount) has nothing left and says why. Components follow their
  // composed article. Each line comes net of its share of the sale's ticket discount (a copy):
  // what returning it gives back.
  function returnableLines(original, earlier) {
    var net = money.netOfTicketDiscount(original.LIGNES || []);
    return (original.LIGNES || []).filter(function (l) { return !money.isComponent(l); }).map(function (l) {
      var refusal = money.returnRefusal(l);
      return {line: net[l.PK_ID] || l, left: refusal ? 0 : money.returnable(l, earlier[l.PK_ID] || []), refusal: refusal};
    });
  }

  // The lines of earlier vouchers of the sale `original` among `tickets`, by the sale line they came from.
  function returnedLines(original, tickets) {
    var o = original.ENTETE;
    var out = {};
    (tickets || []).forEach(function (t) {
      if (!isReturn(t.ENTETE) || t.ENTETE.ZTICKET_STATUS === STATUS.CANCELLED) return;
      var more = {};
      try { more = JSON.parse(t.ENTETE.DO_MOREPARAMS_JSON || '{}') || {}; } catch (e) { more = {}; }
      if (more.RETOUR_DE !== o.DO_PIECE_INTERNAL) return;
      (t.LIGNES || []).forEach(function (l) {
        var from = money.extrasOf(l).RETOUR_LIGNE;
        if (from) (out[from] = out[from] || []).push(l);
      });
    });
    return out;
  }

  return {
    STATUS: STATUS, conditionOf: conditionOf, mainCondition: mainCondition, isPack: isPack, partsFor: partsFor,
    priceLine: priceLine, newLine: newLine, giftCardLine: giftCardLine,
    componentLine: componentLine, followParts: followParts, inStoredOrder: inStoredOrder, isComposed: isComposed, isRangeArticle: isRangeArticle, rangeChoices: rangeChoices, matchingLine: matchingLine,
    setQuantity: setQuantity, removeLine: removeLine, pricedLines: pricedLines, adoptContext: adoptContext,
    setCustomer: setCustomer, cancel: cancel, computeTotals: computeTotals, emptyTotals: emptyTotals, awaitsClosing: awaitsClosing, canChangePrice: canChangePrice, articleOf: articleOf, applyStamp: applyStamp,
    fixedLine: fixedLine, setLineDiscount: setLineDiscount, changePrice: changePrice,
    setTicketDiscount: setTicketDiscount, ticketDiscountCut: ticketDiscountCut,
    isCardPayment: isCardPayment, paidBy: paidBy, paymentRecord: paymentRecord, refixPayment: refixPayment, wireLine: wireLine, keepNotes: keepNotes,
    storedAsSent: storedAsSent,
    isReturn: isReturn, returnableLines: returnableLines, returnedLines: returnedLines
  };
});
