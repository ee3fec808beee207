// The flows of a sale: a new ticket (or the one the cash desk already has), gift cards, payments,
// saving and the lists of tickets. The amounts are the money module's, the lines the ticket
// module's; what goes on the ticket is in articles.js.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.saleFlows = factory(VTQ.api, VTQ.routes, VTQ.host, VTQ.tenant, VTQ.money, VTQ.ticket, VTQ.giftcards, VTQ.functions, VTQ.util,
                          VTQ.flowCommon, VTQ.articleFlows, VTQ.cardFlows, VTQ.signingFlows, VTQ.pageDb,
                          VTQ.records);
})(this, function (api, routes, host, tenant, money, T, giftcards, functions, util, common, articles, cards, signing, pageDb,
                   records) {
  'use strict';
  var STATUS = common.STATUS, now = common.now;

  // --- a new ticket -------------------------------------------------------------------------
  // Its totals are those of a ticket with nothing on it (T.emptyTotals).
  function emptyHeader() {
    return {
      DO_REF: '', DO_COORD02: '', DO_COORD03: '', DO_COORD04: '',
      CO_NO: 0, CO_LIB: null, DO_DEVISE: 0, DO_DEVISELIB: 'Euro', DO_DEVISE_FORMAT: '#,##0.00 €',
      DO_DEVISE_INV: 0, DO_COURS: 0, CT_TAUX01: 0, DO_REM_CONFLICT_MODE: 0, ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending',
      ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: '', ZTICKET_STATUS: STATUS.ACTIVE,
      ZSTORAGE_MODE: 0, LC_CARTE_NUM: '', DO_PRINT_NB: 0, DO_EMAIL_NB: 0,
      // Signed when the ticket is closed or cancelled.
      DO_PIECE_INTERNAL_PREVIOUS: null, DO_SIGNATURE_OFFLINE: 0, DO_SIGNATURE_REPORT: 0,
      DO_SIGNATURE: null, DO_SIGNATURE_DATETIME: null, DO_SIGNATURE_PREVIOUS: null, DO_SIGNATURE_DATA: null,
      ZSYNCAGENTUP_FLAG: 0
    };
  }

  function cashierKeys(ctx, device) {
    return {MD_SITEGID: ctx.site.SITEGID, MD_CAISSE: device.CAISSEGID,
            MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_CAISSIERGID: ctx.user.GID};
  }

  // The device record of the cash desk's open session, or the refusal to make a ticket.
  function openDevice(cash) {
    var device = common.requireDevice(cash && cash.device);
    if (!device.CAISSE_SESSION || device.CAISSE_SESSION_ETAT !== 1) throw common.refused("Aucune session de caisse n'est ouverte.");
    return device;
  }

  // A ticket is made only in the open session of the cash desk this workstation is assigned to,
  // from that cash desk's context, and never once the tenant holds the session's closing.
  function newTicket(ctx, cash) {
    var device;
    try {
      device = openDevice(cash);
      if (device.CAISSEGID !== ctx.caissegid) throw common.refused('Ce poste a été affecté à une autre caisse : rouvrez la caisse.');
    } catch (e) { return Promise.reject(e); }
    var keys = cashierKeys(ctx, device);
    var found = {};
    return tenant.closingOf(device.CAISSE_SESSION).then(function (kept) {
      if (kept) throw common.zToFinish(device.CAISSE_SESSION);
      return api.post(routes.headers.get, Object.assign({}, keys, {ZTICKET_STATUS: [STATUS.ACTIVE]}));
    }).then(function (rows) {
      if (rows && rows.length) return rows;
      return api.post(routes.headers.get,
                      Object.assign({}, keys, {DO_SOLDETTC: 0, ZTICKET_STATUS: [STATUS.PAUSED]}));
    }).then(function (rows) {
      if (rows && rows.length) {
        found.reopened = true;
        return common.findTicket(rows[0].DO_PIECE_INTERNAL);
      }
      return createTicket(ctx, cash, device, keys);
    }).then(function (ticket) {
      ticket.reopened = !!found.reopened;
      return ticket;
    });
  }

  // The look-ups of a new ticket that need nothing but the device record go out together; then
  // the number (the current piece moved on, or created) and the cashier's collaborator; then the
  // header is created.
  function createTicket(ctx, cash, device, keys) {
    return createTickets(ctx, cash, device, keys, 1).then(function (made) { return made[0]; });
  }
  // `count` new tickets at once (a day of tickets filled without the screen): the look-ups once,
  // the numbers taken together (the current piece moved on to the last of them), the headers
  // created side by side, in the order of their numbers.
  function createTickets(ctx, cash, device, keys, count) {
    var c = {};
    var customerKeys = {CT_NUM: device.C_COMPTOIR_CTNUM};
    if (ctx.user.OWN_CUSTOMERS_ONLY) Object.assign(customerKeys, {CO_NO: ctx.user.CO_NO, COLLABORATEUR_ONLY: true});
    var reads = [
      api.oneRow(routes.data('fclients/get'), customerKeys),
      api.oneRow(routes.data('fdepot/get'), {DE_NO: cash.depot ? cash.depot.DE_NO : 0}),
      api.oneRow(routes.data('psouchevente/get'), {DO_SOUCHE: cash.souche ? cash.souche.DO_SOUCHE : 0}),
      records.affairOf(device) ? api.oneRow(routes.data('fcomptea/get'), {CA_NUM: records.affairOf(device), IS_AFFAIRE: 1})
          : Promise.resolve(null),
      common.currentPiece(ctx, device),
      api.findDevice(device.CAISSEGID),
      api.oneRow(routes.data('pdossier/get'), {}),
      api.first(routes.data('fclients/get'), {CT_NUM: device.C_COMPTOIR_CTNUM})
    ];
    return common.allAnswered(reads).then(function (v) {
      if (!v[1]) throw common.refused('Dépôt introuvable.');
      c.affair = records.ticketAffair(device, v[3]);
      if (!c.affair.ok) throw common.refused(c.affair.error);
      c.depot = v[1];
      c.souche = v[2];
      c.device = v[5] || device;
      c.dossier = v[6];
      if (v[7]) articles.noteCustomer(cash, device.C_COMPTOIR_CTNUM, v[7]);
      var piece = v[4];
      var numbered;
      if (piece) {
        c.next = common.nextTicketSeq(device.CAISSE_SESSION, Math.max(common.sequenceOf(piece.DC_PIECE), device.LASTSEQ_TICKET || 0));
        c.seq = c.next.seq;
        numbered = common.updatePiece(piece, ctx, device, c.seq + count - 1);
      } else {
        numbered = api.findDevice(device.CAISSEGID).then(function (d) {
          c.next = common.nextTicketSeq(device.CAISSE_SESSION, Math.max((d && d.LASTSEQ_TICKET) || 0, device.LASTSEQ_TICKET || 0));
          c.seq = c.next.seq;
          return common.createPiece(ctx, device, c.seq + count - 1);
        });
      }
      var collaborator = c.device.C_CO_NO_MODE !== 1 || !(c.device.C_CO_NO > 0) ? Promise.resolve([null, null])
          : Promise.all([api.oneRow(routes.data('fclients/get'), customerKeys),
                         api.first(routes.data('fcollaborateurs/get'), {CO_NO: c.device.C_CO_NO})]);
      return common.allAnswered([numbered, collaborator]).then(function (w) {
        c.collaborateur = w[1][1];
        c.customer = v[7] || w[1][0] || v[0];
        // The number is taken: the tenant keeps it, so that neither a reload, a Z closing that
        // cancels the ticket, nor another workstation of this cash desk issues it again.
        return tenant.noteSequences(device.CAISSEGID, c.seq + count - 1, null);
      });
    }).then(function () {
      var made = [];
      for (var i = 0; i < count; i++) made.push(createHeader(newHeader(ctx, cash, device, keys, c, c.seq + i)));
      return common.allAnswered(made);
    }).then(function (tickets) {
      // A counter set back is told with the ticket that goes on past it.
      if (c.next.told) tickets.forEach(function (t) { if (t) t.numbering = c.next.told; });
      return tickets;
    });
  }
  function newHeader(ctx, cash, device, keys, c, seq) {
    var stamp = now();
    var header = Object.assign(emptyHeader(), keys, common.ticketNumbers(device, seq, stamp), {
      MD_SITE: ctx.site.SITE, MD_CAISSE_LIB: device.C_DENOMINATION || device.CAISSE || '',
      MD_CAISSIER: ctx.user.LOGIN, MD_CAISSIER_LIB: ctx.user.LIB, DO_TYPE_OP: records.typeOp(device, false),
      MD_DATE_CREATION: stamp, DO_DATE: stamp, DO_DATE_UTC: common.nowUtc(), DO_DATEDEBUT: '', CL_EXTRAS: records.extras(),
      DO_TIERS: c.customer ? c.customer.CT_NUM : (device.C_COMPTOIR_CTNUM || ''),
      CT_INTITULE: c.customer ? c.customer.CT_INTITULE : '',
      CT_TAUX01: c.customer ? c.customer.CT_TAUX01 || 0 : 0,
      DE_NO: c.depot.DE_NO, DE_INTITULE: c.depot.DE_INTITULE || '',
      DO_SOUCHE: c.souche ? c.souche.DO_SOUCHE : 0, DO_SOUCHELIB: c.souche ? c.souche.SV_INTITULE : null,
      CA_NUM: c.affair.CA_NUM, CA_INTITULE: c.affair.CA_INTITULE,
      VTQ_APP_VERSION: host.infos.APP_VERSION_ID,
      DO_MOREPARAMS_JSON: JSON.stringify({ORIGINE: 'CAISSE', TENANT: tenant.name})
    });
    if (cash.devise) {
      header.DO_DEVISELIB = cash.devise.D_INTITULE || header.DO_DEVISELIB;
      header.DO_DEVISE_FORMAT = cash.devise.D_FORMAT || header.DO_DEVISE_FORMAT;
    }
    if (c.collaborateur) { header.CO_NO = c.collaborateur.CO_NO; header.CO_LIB = c.collaborateur.CO_LIB; }
    return T.emptyTotals(header);
  }
  // The header look-up's answer is not used: it goes out with the creation.
  function createHeader(header) {
    return common.allAnswered([api.post(routes.headers.get, {DO_PIECE_INTERNAL: api.headerFilter(header.DO_PIECE_INTERNAL)}),
                               api.post(routes.tickets.create, header)]).then(function (both) { return both[1]; });
  }
  // New tickets for the cash desk's day filled without the screen (tests and benchmarks): fresh
  // ones, never the one the screen holds.
  function newTickets(ctx, cash, count) {
    return Promise.resolve(cash).then(openDevice).then(function (device) {
      return createTickets(ctx, cash, device, cashierKeys(ctx, device), count);
    });
  }

  // --- gift cards ----------------------------------------------------------------------------------
  // A gift card of `cents` sold on the ticket, where the cash desk sells them: a line of its
  // value with no tax. The card itself is made when the ticket is closed, so a ticket given up sells none.
  function addGiftCard(ticket, cents, cash) {
    var settings = functions.forCash(cash);
    var r = functions.giftCardSale(settings, cents);
    if (!r.ok) throw common.refused(r.error);
    var line = T.giftCardLine(ticket.ENTETE, cents, common.made());
    // The card is a line of the shop's gift-card article (the first the settings name).
    line.AR_REF = functions.giftCardArticles(settings)[0] || line.AR_REF;
    ticket.LIGNES.push(line);
    return line;
  }
  // At the closing, before signing: every card payment is held again (its card's dates and what
  // is left checked again), then the cards sold are made, pending until the ticket is stored
  // closed, and their numbers and dates written into their lines.
  function makeGiftCards(ticket, cash) {
    var h = ticket.ENTETE;
    var steps = Promise.resolve();
    ticket.REGLEMENTS.forEach(function (p) {
      steps = steps.then(function () { return cards.holdPayment(ticket, p); });
    });
    ticket.LIGNES.forEach(function (l) {
      if (!l.DL_GIFTCARD || (l.DL_GF_CARTE_NUM && tenant.pendingGiftCards()[l.DL_GF_CARTE_NUM] === h.DO_PIECE_INTERNAL)) return;
      steps = steps.then(function () {
        var value = giftcards.soldValue(l);
        if (!value.ok) throw common.refused(value.error);
        return tenant.sellGiftCard({valueCents: value.cents, designation: l.DL_GF_CARTE_DESIGNATION,
                                    customer: {CT_NUM: h.DO_TIERS, CT_INTITULE: h.CT_INTITULE}, ticket: h.DO_PIECE_INTERNAL,
                                    place: common.pick(h, ['MD_SITEGID', 'MD_SITE', 'MD_CAISSE', 'MD_CAISSIERGID', 'MD_CAISSIER',
                                                           'MD_CAISSE_SESSION', 'MD_LOCALGID'])}, {});
      }).then(function (card) {
        l.DL_GF_CARTE_NUM = card.CARTE_NUM;
        l.DL_GF_DATE_DEBUT = card.DATE_DEBUT;
        l.DL_GF_DATE_EXP = card.DATE_EXP;
      });
    });
    return steps.then(function () { return ticket; });
  }

  // Whether a stored payment is in cash (its mode, by CBINDICE, among the payment modes).
  function isCashPayment(p) {
    return pageDb.paymentModes().some(function (m) { return m.ZCD_IS_ESPECE && String(m.CBINDICE) === String(p.N_REGLEMENT); });
  }

  // Whether `mode` is the credit note's (the returns' BON_ACHAT_RG_MODE).
  function isNoteMode(settings, mode) {
    var m = functions.creditNoteMode(settings, pageDb.paymentModes());
    return !!m && !!mode && String(m.CBINDICE) === String(mode.CBINDICE);
  }
  // The credit note named `reference`, as the tickets the cash desk holds give it (what the
  // ticket `ticket` itself pays with it left out: newPayment counts that), or null.
  function creditNoteFor(cash, reference, ticket) {
    var ref = String(reference || '').trim();
    if (!ref) return Promise.resolve(null);
    return api.post(routes.payments.get, {}).then(function (payments) {
      var named = (payments || []).filter(function (p) { return String(p.RG_REFERENCE || '').trim() === ref; });
      var pieces = named.map(function (p) { return p.DO_PIECE_INTERNAL; }).filter(function (x, i, all) { return all.indexOf(x) === i; });
      return common.allAnswered(pieces.map(function (piece) {
        return api.post(routes.headers.get, {DO_PIECE_INTERNAL: api.headerFilter(piece)});
      })).then(function (headers) {
        var tickets = pieces.map(function (piece, i) {
          return {ENTETE: (headers[i] || [])[0] || {DO_PIECE_INTERNAL: piece},
                  REGLEMENTS: named.filter(function (p) { return p.DO_PIECE_INTERNAL === piece; })};
        });
        // A note issued or spent in a session closed since (its Z emptied the local tables) is
        // known by the tenant's copies; the local rows, newer, stand for the tickets they hold.
        return tenant.referencedTickets(ref).then(function (kept) {
          var local = {};
          pieces.forEach(function (p) { local[p] = true; });
          tickets = tickets.concat((kept || []).filter(function (t) { return !local[t.ENTETE.DO_PIECE_INTERNAL]; }));
          return functions.creditNoteOf(functions.forCash(cash), pageDb.paymentModes(), ref, tickets, ticket.ENTETE.DO_PIECE_INTERNAL);
        });
      });
    });
  }

  // Why the credit note `note` (creditNoteFor's) named `reference` cannot pay `cents` more by
  // `mode` on the ticket, what the ticket's payments already take of it counted; or null.
  function noteRefusal(ticket, mode, reference, note, cents) {
    var ref = String(reference || '').trim();
    var already = ticket.REGLEMENTS.filter(function (r) {
      return String(r.N_REGLEMENT) === String(mode.CBINDICE) && String(r.RG_REFERENCE || '').trim() === ref;
    }).reduce(function (a, r) { return a + money.toCents(r.RG_MONTANT); }, 0);
    return functions.creditNoteRefusal(note, ref, cents, now(), already);
  }

  // What settles the ticket by `mode`, as the amount field offers it ({cents, stamp}): the balance,
  // with the stamp that cash brings where the mode is cash (the stamp newPayment then adds), cash
  // rounded as the cash desk's options say unless it is in another currency (`currency`).
  function amountToSettle(ticket, mode, cash, currency) {
    var due = money.toCents(T.computeTotals(ticket).DO_SOLDETTC);
    return functions.toSettle(functions.forCash(cash), ticket, mode, isCashPayment, due, !!(currency && !currency.main));
  }

  // A payment of `typed` cents by `mode` (a refund owed when the balance is negative); refused
  // with the module's message. A gift card pays with its number as `reference`, within its balance,
  // where the cash desk takes gift cards; cash takes its stamp first and is rounded as the cash
  // desk's options say, the rounding gap going to its accounts. A ticket discount that no longer
  // stands on the lines as they are is refused here.
  // A payment in another currency (currency: money.currencyOf's; typed in its own units) is
  // converted at its rate (what is offered to settle the ticket settles it); it keeps the
  // currency, the rate and its amount in that currency. A payment by the credit note's mode names
  // its note (`reference`, the note as creditNoteFor found it: `note`), within what it leaves
  // and its last day.
  function newPayment(ticket, mode, typed, reference, cash, currency, note) {
    var foreign = currency && !currency.main ? currency : null;
    if (foreign && !mode.ZCD_P_DEVISE_ACCEPTED) throw common.refused("Ce mode de règlement n'accepte pas d'autre devise.");
    if (foreign) typed = money.currencyPaid(typed, foreign, amountToSettle(ticket, mode, cash, foreign).cents);
    var settings = functions.forCash(cash);
    var card = giftcards.isCardMode(mode);
    var off = card && functions.giftCardPayment(settings);
    if (off && !off.ok) throw common.refused(off.error);
    var holds = functions.ticketDiscountHolds(settings, ticket);
    if (!holds.ok) throw common.refused(holds.error);
    var rounding = foreign ? null : functions.cashRounding(settings);
    var stamped = false;
    if (mode.ZCD_IS_ESPECE && T.computeTotals(ticket).DO_SOLDETTC > 0) {
      // Cash that settles the rest (the balance with its stamp, rounded) carries the stamp of the
      // rest; a smaller amount the stamp of what it pays.
      var due = functions.dueWithStamp(settings, ticket, isCashPayment, money.toCents(T.computeTotals(ticket).DO_SOLDETTC));
      var settles = typed >= money.settling(due, mode, rounding);
      T.applyStamp(ticket, settings, common.made(), isCashPayment, settles ? null : typed);
      stamped = true;
    }
    // A refused cash payment takes its stamp back: the stamp is then the payments' taken.
    var refuse = function (text) {
      if (stamped) { T.applyStamp(ticket, settings, common.made(), isCashPayment); T.computeTotals(ticket); }
      return common.refused(text);
    };
    var h = T.computeTotals(ticket);
    var split = money.payment(money.toCents(h.DO_SOLDETTC), typed, mode, T.paidBy(ticket, mode), rounding);
    if (!split.ok) throw refuse(split.error);
    var why = card && cards.refusal(reference, split.amount);
    if (why) throw refuse(why);
    var byNote = isNoteMode(settings, mode) && split.amount > 0;
    why = byNote && noteRefusal(ticket, mode, reference, note, split.amount);
    if (why) throw refuse(why);
    var p = T.paymentRecord(ticket, mode, split, common.made());
    Object.assign(p, functions.roundingAccounts(settings, split.gap) || {});
    if (card || byNote) p.RG_REFERENCE = String(reference).trim();
    if (foreign) {
      Object.assign(p, {N_DEVISE_ENABLE: true, N_DEVISE: Number(foreign.index), N_DEVISE_LIB: foreign.label, RG_COURS: foreign.rate,
                        RG_MONTANTDEV: money.currencyValue(money.toCurrency(split.amount, foreign), foreign)});
    }
    ticket.REGLEMENTS.push(p);
    return p;
  }

  // The whole ticket as it stands now, to be stored: a copy, which later changes do not reach.
  // Each save of an open ticket takes the next number (a signed one took its number before its
  // signature, which covers it: sealTicket).
  function saveBody(ticket) {
    if (!ticket.ENTETE.DO_SIGNATURE) records.nextSave(ticket.ENTETE);
    var h = T.computeTotals(ticket);
    h.ZSYNCUP_FLAG = 0;
    h.ZSYNCUP_STATUS = 'pending';
    return JSON.parse(JSON.stringify({ENTETE: h, LIGNES: ticket.LIGNES.map(T.wireLine), REGLEMENTS: ticket.REGLEMENTS}));
  }
  function sendSave(body) {
    return api.post(routes.tickets.update(body.ENTETE.DO_PIECE_INTERNAL), body);
  }

  // A ticket given up: cancelled, with its lines, never thrown away, signed as it leaves the
  // basket, then stored by store(ticket).
  function cancelTicket(ticket, store) {
    T.cancel(ticket, now());
    return signing.sealTicket(ticket, store);
  }

  // --- lists of tickets, the trace journal, free fields -----------------------------------------
  function pausedTickets() {
    return api.post(routes.headers.get, {ZTICKET_STATUS: [STATUS.PAUSED], SORT_COLUMN: 'MD_DATE_CREATION', SORT_DIRECTION: 'desc'});
  }

  function sessionTickets(session) {
    var out = {};
    return common.allAnswered([
      api.post(routes.headers.get, {MD_CAISSE_SESSION: session, SORT_COLUMN: 'MD_DATE_CREATION', SORT_DIRECTION: 'desc'}),
      api.post(routes.payments.get, {MD_CAISSE_SESSION: session})
    ]).then(function (both) {
      out.headers = both[0] || [];
      out.payments = both[1] || [];
      out.paid = money.fromCents(out.payments.reduce(function (a, p) { return a + money.toCents(p.RG_MONTANT); }, 0));
      return out;
    });
  }

  function trace(piece) {
    return api.post(routes.data('vtqzticktrace/get'), {DO_PIECE_INTERNAL: piece});
  }

  function freeFields() {
    return common.allAnswered([api.post(routes.data('cbsyslibre/get'), {}),
                               api.post(routes.data('cbsyslibre/get'), {CB_FILE: 'F_DOCLIGNE'})])
        .then(function (both) {
          return {all: both[0] || [], lines: (both[1] || []).slice().sort(function (a, b) { return a.CB_POS - b.CB_POS; })};
        });
  }

  return {
    newTicket: newTicket, newTickets: newTickets, addGiftCard: addGiftCard, makeGiftCards: makeGiftCards,
    newPayment: newPayment, isNoteMode: isNoteMode, creditNoteFor: creditNoteFor, noteRefusal: noteRefusal, amountToSettle: amountToSettle, isCashPayment: isCashPayment, saveBody: saveBody, sendSave: sendSave, cancelTicket: cancelTicket, pausedTickets: pausedTickets,
    sessionTickets: sessionTickets, findTicket: common.findTicket, trace: trace, freeFields: freeFields
  };
});
