// The flows of what goes on a ticket: the look-ups of a scanned or searched code, an article added
// with its pricing context, the contexts read again for a resumed ticket, and every line priced
// again for another customer. Look-ups that do not wait for one another's answers go out together;
// within one piece of work the same look-up goes out once (api.readsOnce). Kept for the cash desk's
// opening (`cash.kept`): the whole tariff, tariff-selection and model lists, and the article and
// customer rows last answered, whose family and category let the family look-ups go out with the
// article's own (they are asked again, with the answered keys, only where those differ).
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.articleFlows = factory(VTQ.api, VTQ.routes, VTQ.money, VTQ.pricing, VTQ.ticket, VTQ.functions, VTQ.flowCommon, VTQ.tracking,
                             VTQ.models, VTQ.soldFlows);
})(this, function (api, routes, money, pricing, T, functions, common, tracking, models, sold) {
  'use strict';
  var STATUS = common.STATUS, now = common.now;
  var BY_ARTICLE = pricing.readsOn(['arRef']);
  var BY_FAMILY = pricing.READS.filter(function (r) { return BY_ARTICLE.indexOf(r) < 0; });
  var BY_CUSTOMER = pricing.readsWith(['ctNum', 'category', 'refcf']);

  // What the cash desk keeps from its opening on: the whole lists it read then, the rows since.
  function keptOf(cash) {
    if (!cash) return null;
    if (!cash.kept) {
      var tables = {};
      if (Array.isArray(cash.tarifs)) tables.TARIFS = cash.tarifs;
      if (Array.isArray(cash.tarifselects)) tables.TARIFSELECTS = cash.tarifselects;
      cash.kept = {tables: tables, articles: {}, customers: {}};
    }
    return cash.kept;
  }

  // The customer record a flow read for the account `ct` (fclients by CT_NUM, first row).
  function noteCustomer(cash, ct, c) {
    var kept = keptOf(cash);
    if (kept) kept.customers[ct] = c;
  }

  function searchArticles(text, reads) {
    var r = reads || api;
    return Promise.all([r.post(routes.data('farticles/get'), {SEARCH: '%' + text + '%'}),
                        r.post(routes.data('farticles/get'), {SEARCH: text, PAGINATED: true, PAGESIZE: 150, PAGENUMBER: 1})])
        .then(function (both) {
          var first = both[0] || [], seen = {};
          first.forEach(function (a) { seen[a.AR_REF] = true; });
          return first.concat((both[1] || []).filter(function (a) { return !seen[a.AR_REF]; }));
        });
  }

  function searchCustomers(text) {
    return api.post(routes.data('fclients/get'), {SEARCH: text, PAGINATED: true, PAGESIZE: 150, PAGENUMBER: 1});
  }

  // A scanned or typed code: an enumerated reference (a variant), then a packaging, then a search;
  // the three are asked together and answered in that order. The article comes with its row
  // when the search has it (a packaging's code is often its article's own).
  function lookUpCode(code) {
    var refs = api.post(routes.data('fartenumrefs/get'), {AE_CODEBARRE: code});
    var conds = api.post(routes.data('fconditions/get'), {CO_CODEBARRE: code});
    var search = searchArticles(code);
    // An answer that is not needed may fail without failing the scan.
    var searched = search.catch(function () { return []; });
    conds.catch(function () {});
    function withRow(found) {
      return searched.then(function (list) {
        var row = list.filter(function (a) { return a.AR_REF === found.AR_REF; })[0];
        if (row) found.article = row;
        return found;
      });
    }
    return refs.then(function (r) {
      if (r && r.length === 1) return withRow({AR_REF: r[0].AR_REF, variant: r[0]});
      return conds.then(function (c) {
        if (c && c.length === 1) return withRow({AR_REF: c[0].AR_REF, condition: c[0]});
        return search.then(function (list) {
          var exact = list.filter(function (a) { return a.AR_REF === code || a.AR_CODEBARRE === code; });
          var one = exact.length === 1 ? exact[0] : list.length === 1 ? list[0] : null;
          return one ? {AR_REF: one.AR_REF, article: one} : {choices: list};
        });
      });
    });
  }

  // Quantities of the article already sold in this session in the header's depot, on tickets that
  // are not cancelled and not the header's own: the closed ones as the session's count keeps them
  // (soldFlows), the open ones (in progress or on hold, a few whatever the day) read by their
  // number. Never the session's lines at a scan: its cost would grow with the tickets of the day.
  function soldInSession(header, arRef, r) {
    var session = header.MD_CAISSE_SESSION;
    var open = r.post(routes.headers.get, {MD_CAISSE_SESSION: session, ZTICKET_STATUS: [STATUS.ACTIVE, STATUS.PAUSED]});
    return common.allAnswered([sold.soldClosed(session, arRef, header.DE_NO), open]).then(function (v) {
      // A stored header says how many lines it holds: the empty ones (the new ticket a pause opens) hold none of it.
      var others = (v[1] || []).filter(function (h) { return h.DO_PIECE_INTERNAL !== header.DO_PIECE_INTERNAL && Number(h.DO_NB_LIGNES) !== 0; });
      return common.allAnswered(others.map(function (h) {
        return r.post(routes.lines.get, {AR_REF: arRef, DE_NO: header.DE_NO, MD_CAISSE_SESSION: session,
                                                          DO_PIECE_INTERNAL: h.DO_PIECE_INTERNAL});
      })).then(function (lists) {
        return lists.reduce(function (total, lines) {
          return (lines || []).reduce(function (n, l) { return money.addQty(n, l.DL_QTE || 0); }, total);
        }, v[0]);
      });
    });
  }

  function customerOf(r, ct, kept) {
    return r.first(routes.data('fclients/get'), {CT_NUM: ct}).then(function (c) {
      if (kept) kept.customers[ct] = c;
      return c;
    });
  }

  // The lists `reads` asked with keys `k` into `rows` by data set (a whole list kept is not asked).
  function readInto(rows, reads, k, r, kept) {
    return Promise.all(reads.map(function (read) {
      var table = !read.keys && kept && kept.tables[read.set];
      var answer = table ? Promise.resolve(table) : r.post(routes.data(read.route), pricing.bodyOf(read, k));
      return answer.then(function (list) {
        rows[read.set] = list || [];
        if (!read.keys && kept && Array.isArray(list)) kept.tables[read.set] = list;
      });
    }));
  }

  // The pricing context of an article for the ticket's customer: the article and the customer,
  // the article's lists and (with a family and category known) the family's, all at once; then the
  // family's again with the answered keys, which asks nothing when they are those already asked.
  // `sold`: the quantities sold in the session, still to come. opts: cash, reads, article (a row
  // the code's look-up answered).
  function pricingContext(header, arRef, opts) {
    var r = opts.reads || api.readsOnce();
    var kept = keptOf(opts.cash);
    var ct = header.DO_TIERS;
    var rows = {};
    var article = r.oneRow(routes.data('farticles/get'), {AR_REF: arRef}).then(function (a) {
      if (!a) throw common.refused('Article introuvable : ' + arRef);
      if (kept) kept.articles[arRef] = a;
      return a;
    });
    var customer = customerOf(r, ct, kept);
    var guessA = opts.article && opts.article.AR_REF === arRef ? opts.article : kept && kept.articles[arRef];
    var guessC = kept && Object.prototype.hasOwnProperty.call(kept.customers, ct) ? kept.customers[ct] : undefined;
    var sold = soldInSession(header, arRef, r);
    sold.catch(function () {});
    var early = [article, customer, readInto(rows, BY_ARTICLE, {arRef: arRef}, r, kept)];
    if (guessA && guessC !== undefined) early.push(readInto(rows, BY_FAMILY, pricing.keysOf(guessA, guessC, ct), r, kept));
    return common.allAnswered(early).then(function (got) {
      return readInto(rows, BY_FAMILY, pricing.keysOf(got[0], got[1], ct), r, kept).then(function () {
        var p = pricing.select(got[0], got[1], ct, rows);
        p.sold = sold;
        return p;
      });
    });
  }

  // What a flow leaves to finish after it answers (the session's sales for a line's stock):
  // handed to opts.later, which may show it as work still out.
  function leave(opts, promise) {
    promise.catch(function () {});
    if (opts.later) opts.later(promise);
    return promise;
  }

  // A line's stock, once the session's sales of its article in its depot are answered: the one
  // way a line gets it, whether just added or resumed (lines of one article share the look-up).
  function noteStock(header, line, p) {
    return p.sold.then(function (sold) {
      p.soldInSession = sold;
      line.stockLeft = money.stockLeft(p.article, header, sold);
    });
  }

  // A gift-card article of the shop scanned: a card of its price with taxes, one line per card
  // (each card is made with its own number); one without a price is sold by "Carte cadeau".
  function addCardArticle(ticket, a, qty, priced) {
    var cents = money.toCents(a.AR_PRIXVEN || 0);
    if (!(cents > 0)) throw common.refused('Cette carte cadeau n\'a pas de montant : vendez-la par « Carte cadeau ».');
    if (qty < 0 || money.toQty(qty) % 1000 !== 0) throw common.refused('Une carte cadeau se vend à l\'unité.');
    var line = null;
    for (var i = 0; i < qty; i++) {
      line = T.giftCardLine(ticket.ENTETE, cents, common.made());
      line.AR_REF = a.AR_REF;
      line.DL_DESIGN = line.DL_GF_CARTE_DESIGNATION = a.AR_DESIGN || line.DL_DESIGN;
      ticket.LIGNES.push(line);
      priced(line);
    }
    return line;
  }

  // What a model's formula could not do, told (opts.told) once per opening of the cash desk: the
  // next articles of the same model say nothing more.
  function tellOnce(opts, texts) {
    var kept = keptOf(opts.cash), told = kept ? (kept.told = kept.told || {}) : {};
    texts.forEach(function (text) {
      if (told[text]) return;
      told[text] = true;
      if (opts.told) opts.told(text);
    });
  }

  // Adds `qty` (in the line's unit, one when not given) of an article (and, for a composed one,
  // its components) to the ticket in memory; a range article found without its range values adds
  // nothing and answers {ranges, article}, the values to choose from; an article followed by
  // batch or serial number found without one (found.lot, tracking.readLot's) adds nothing and
  // answers {tracking, article}, the mode to ask for; with one, its line covers the number's
  // quantity. A scan of an article already on the ticket adds to its line (not for a tracked
  // article, whose every number is its own line), priced again for the new quantity. The
  // article's models apply to its new line. Answers once the line is priced; its stock
  // (the quantities sold in the session) follows, left to opts.later.
  function addArticle(ticket, found, contexts, qty, opts) {
    var header = ticket.ENTETE;
    var priced = opts.priced || function () {};
    var settings = functions.forCash(opts.cash);
    if (functions.isGiftCardArticle(settings, found.AR_REF)) {
      var row = found.article ? Promise.resolve(found.article) : api.oneRow(routes.data('farticles/get'), {AR_REF: found.AR_REF});
      return row.then(function (a) { return addCardArticle(ticket, a || {}, qty || 1, priced); });
    }
    var match = T.matchingLine(ticket, found, contexts);
    if (match && tracking.trackingOf(contexts[match.PK_ID].article)) match = null;
    qty = qty || 1;
    if (match) {
      // A negative quantity scanned is one of the article's, whatever the line holds: refused for an
      // article the negative quantities leave out.
      if (money.toQty(qty) < 0) {
        var neg = functions.quantityAllowed(settings, money.toQty(qty), T.articleOf(match, contexts));
        if (!neg.ok) return Promise.reject(common.refused(neg.error));
      }
      // A scan counts in the line's unit: the packs of a packaging's line, which holds units.
      var sum = money.addQty(match.DL_QTE, match.packQty ? money.componentQty(match.packQty, qty) : qty);
      // A negative quantity scanned that takes the line to nothing takes the line off.
      if (sum === 0) T.removeLine(ticket, match);
      else T.setQuantity(ticket, match, sum, contexts, now(), functions.forCash(opts.cash));
      priced(match);
      return Promise.resolve(match);
    }
    var r = api.readsOnce();
    var c = {};
    var guessComposed = found.article && T.isComposed(found.article);
    var parts = guessComposed ? r.post(routes.data('fnomenclatures/get'), {AR_REF: found.AR_REF}) : null;
    return pricingContext(header, found.AR_REF, {cash: opts.cash, reads: r, article: found.article}).then(function (p) {
      c.p = p;
      // A new line below zero only for an article the negative quantities let through.
      var negative = money.toQty(qty) < 0 ? functions.quantityAllowed(settings, money.toQty(qty), p.article) : {ok: true};
      if (!negative.ok) throw common.refused(negative.error);
      // A range article goes on the ticket with its range values: they are asked first (one
      // whose values no range price names is sold as it is).
      var ranges = T.isRangeArticle(p.article) && !(found.variant && found.variant.AG_NO1) ? T.rangeChoices(p) : [];
      if (ranges.length) {
        c.ranges = ranges;
        return [];
      }
      var kind = tracking.trackingOf(p.article);
      if (kind && !found.lot) {
        c.tracking = kind;
        return [];
      }
      if (kind === tracking.SERIAL && tracking.serialTaken(ticket.LIGNES, p.article.AR_REF, found.lot.number)) {
        throw common.refused('Le numéro de série ' + found.lot.number + ' est déjà sur le ticket.');
      }
      c.line = T.newLine(header, p, {variant: found.variant, condition: found.condition, qty: kind ? money.fromQty(found.lot.qty) : qty,
                                     lot: kind ? found.lot : null}, common.made());
      tellOnce(opts, models.applyModels(ticket, c.line, p, (opts.cash && opts.cash.freefields) || [], now()));
      // The number covers the line's quantity (its units, for a pack).
      if (kind) c.line.LS_QTE = c.line.DL_QTE;
      contexts[c.line.PK_ID] = p;
      if (!T.isComposed(p.article)) return [];
      return (parts || r.post(routes.data('fnomenclatures/get'), {AR_REF: p.article.AR_REF})).then(function (list) {
        return Promise.all(T.partsFor(list, found.variant).map(function (part) {
          // A component is taxed as its own article is, from its own tax rows.
          return r.oneRow(routes.data('farticles/get'), {AR_REF: part.NO_REFDET}).then(function (component) {
            if (!component) return null;
            return Promise.all([r.post(routes.data('fartcomptas/get'), {AR_REF: component.AR_REF}),
                                r.post(routes.data('ffamcompta/get'), {FA_CODEFAMILLE: component.FA_FAMNV1 || ''})]).then(function (rows) {
              var own = {artcomptas: rows[0] || [], famcomptas: rows[1] || []};
              return T.componentLine(header, p, component, part, c.line, common.made(), own);
            });
          });
        }));
      });
    }).then(function (components) {
      if (c.ranges) return {ranges: c.ranges, article: c.p.article};
      if (c.tracking) return {tracking: c.tracking, article: c.p.article};
      ticket.LIGNES.push(c.line);
      components.forEach(function (sub) { if (sub) ticket.LIGNES.push(sub); });
      T.followParts(ticket, c.line);
      priced(c.line);
      leave(opts, noteStock(header, c.line, c.p));
      return c.line;
    });
  }

  // Reads the pricing context of every line again (a resumed ticket), each article's once, and,
  // when asked, prices the lines again; components get back their quantity per composed article.
  // Answers once the lines are priced; the session's sales are left to opts.later.
  function refreshPricing(ticket, contexts, reprice, opts) {
    var r = api.readsOnce();
    var sold = [];
    return Promise.all(T.pricedLines(ticket).map(function (line) {
      return pricingContext(ticket.ENTETE, line.AR_REF, {cash: opts.cash, reads: r}).then(function (p) {
        T.adoptContext(ticket, line, p, contexts);
        if (reprice) T.priceLine(ticket, line, p, now());
        sold.push(noteStock(ticket.ENTETE, line, p));
      });
    })).then(function () {
      leave(opts, Promise.all(sold));
      return ticket;
    });
  }

  // The customer of the ticket: the header takes him, and every line is priced for him from one
  // set of reads: the customer, and the lists that follow him, once a family (his category as
  // the chosen record gives it, then as the local API answers it). A line whose context was never
  // read gets it whole.
  function setCustomer(ticket, customer, contexts, cash) {
    T.setCustomer(ticket, customer);
    var r = api.readsOnce(), kept = keptOf(cash), ct = customer.CT_NUM;
    var lines = T.pricedLines(ticket);
    function readFor(c) {
      return Promise.all(lines.filter(function (l) { return contexts[l.PK_ID]; }).map(function (line) {
        var p = contexts[line.PK_ID], rows = pricing.rowsOf(p);
        return readInto(rows, BY_CUSTOMER, pricing.keysOf(p.article, c, ct), r, kept).then(function () {
          return {line: line, p: p, rows: rows};
        });
      }));
    }
    readFor(customer).catch(function () {});
    var whole = lines.filter(function (l) { return !contexts[l.PK_ID]; }).map(function (line) {
      return pricingContext(ticket.ENTETE, line.AR_REF, {cash: cash, reads: r}).then(function (p) {
        T.adoptContext(ticket, line, p, contexts);
        T.priceLine(ticket, line, p, now());
        return noteStock(ticket.ENTETE, line, p).catch(function () {});
      });
    });
    var repriced = customerOf(r, ct, kept).then(function (c) {
      return readFor(c).then(function (all) {
        all.forEach(function (x) {
          var p = pricing.select(x.p.article, c, ct, x.rows);
          p.sold = x.p.sold;
          p.soldInSession = x.p.soldInSession;
          T.adoptContext(ticket, x.line, p, contexts);
          T.priceLine(ticket, x.line, p, now());
        });
      });
    });
    return Promise.all(whole.concat([repriced])).then(function () { return ticket; });
  }

  return {noteCustomer: noteCustomer, searchArticles: searchArticles, searchCustomers: searchCustomers, lookUpCode: lookUpCode,
          pricingContext: pricingContext, addArticle: addArticle, refreshPricing: refreshPricing, setCustomer: setCustomer};
});
