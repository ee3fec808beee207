// The printouts on the receipt roll: a sale's receipt, a return voucher, a duplicate, the X and Z
// reports. Each is a list of rows of a few kinds, made with a builder, then given as text (one
// line per row) or as nodes of the print area laid out for the roll's width. Pure apart from the
// node builder, which takes the document it builds in. A duplicate is the same receipt marked
// "DUPLICATA" with its reprint number and its own signature.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./money.js'), require('./signature.js'), require('./giftcards.js'), require('./records.js'));
  } else root.VTQ.receipt = factory(root.VTQ.money, root.VTQ.signature, root.VTQ.giftcards, root.VTQ.records);
})(this, function (M, signature, giftcards, records) {
  'use strict';
  var WIDTHS = [80, 58];

  function money(v) { return M.format(M.toCents(v)); }
  var qty = M.formatNumber;
  // A tax rate as the French write it, the sign kept with its number: "5,5 %", "20 %".
  function rate(v) { return qty(v) + '\u00a0%'; }
  // A tax of the summary as printed: its rate and code, or its code alone for a tax of a fixed
  // amount or an amount per unit (a rate it has not).
  function taxName(value, taux, code) {
    return taux ? code || '' : rate(value) + (code ? ' ' + code : '');
  }
  function parsed(v, fallback) {
    if (typeof v !== 'string') return v === null || v === undefined ? fallback : v;
    try { return JSON.parse(v); } catch (e) { return fallback; }
  }
  function blank(v) { return v === null || v === undefined || String(v).trim() === ''; }

  // --- rows -----------------------------------------------------------------------------------------
  // The kinds of rows, each one line of the roll (a long one wraps in its own way):
  //   center  a centred text (the shop, the footer)          {left}
  //   mark    a centred word in bold ("DUPLICATA", "RETOUR")  {left}
  //   text    a text, indented with leading spaces           {left}
  //   pair    a label and its amount: the amount never wraps and stays on the label's last line;
  //           strong for the total                            {left, right, strong}
  //   field   a label and a text value: the value wraps beside the label  {left, right}
  //   cols    a row of a table: the first cell takes what is left, the others are aligned on
  //           the right, column under column with the table's other rows; head for its titles
  //                                                           {cells, head}
  //   rule    a dashed line
  function builder() {
    var out = [];
    var b = {
      rows: out,
      center: function (text) { if (!blank(text)) out.push({kind: 'center', left: String(text)}); return b; },
      mark: function (text) { out.push({kind: 'mark', left: text}); return b; },
      text: function (text) { if (!blank(text)) out.push({kind: 'text', left: String(text)}); return b; },
      pair: function (label, amount, strong) {
        var r = {kind: 'pair', left: label, right: amount};
        if (strong) r.strong = true;
        out.push(r);
        return b;
      },
      field: function (label, value) { if (!blank(value)) out.push({kind: 'field', left: label, right: String(value)}); return b; },
      // A table row; `split`: on a narrow roll its first cell takes a line of its own, over the others.
      cols: function (cells, head, split) {
        var r = {kind: 'cols', cells: cells.map(String)};
        if (head) r.head = true;
        if (split) r.split = true;
        out.push(r);
        return b;
      },
      rule: function () { if (out.length && out[out.length - 1].kind !== 'rule') out.push({kind: 'rule'}); return b; }
    };
    return b;
  }

  // --- the receipt ------------------------------------------------------------------------------------
  // The default receipt model of the print models (kind 1, not asleep, not deleted), its
  // parameters read; null when there is none.
  function defaultModel(models) {
    var usable = (models || []).filter(function (m) {
      return m && Number(m.TYPE_MODELE_IMPRESSION) === 1 && !m.SOMMEIL && !m.DATE_SUPPRESSION;
    });
    var m = usable.filter(function (x) { return x.IS_DEFAULT; })[0] || usable[0];
    return m ? parsed(m.PARAMS_MODELE, {}) || {} : null;
  }

  // The roll width: the device's setting, else the model's, else 80 mm.
  function width(setting, model) {
    var w = Number(setting) || Number(model && model.FORMAT && model.FORMAT.LARGEUR_MM);
    return WIDTHS.indexOf(w) >= 0 ? w : WIDTHS[0];
  }

  // "{D_RAISONSOC}" and the like, from the company file; a line whose fields are all empty is
  // dropped ("Tél. " without a number).
  function fill(template, dossier) {
    var filled = 0, fields = 0;
    var text = String(template).replace(/\{([A-Z0-9_]+)\}/g, function (all, k) {
      var v = dossier && dossier[k];
      fields += 1;
      if (blank(v)) return '';
      filled += 1;
      return String(v);
    }).trim();
    return fields && !filled ? '' : text;
  }

  var BUILT_IN_HEADER = ['{D_RAISONSOC}', '{D_ADRESSE}', '{D_COMPLEMENT}', '{D_CODEPOSTAL} {D_VILLE}', 'Tél. {D_TELEPHONE}'];
  var ALL_COLUMNS = ['DL_DESIGN', 'DL_QTE', 'DL_PUTTC', 'DL_MONTANTTTC'];

  // The company, then the shop when it is named otherwise than the company.
  function heading(b, h, model, dossier) {
    var head = model.ENTETE && Array.isArray(model.ENTETE.LIGNES) ? model.ENTETE.LIGNES : BUILT_IN_HEADER;
    var lines = head.map(function (t) { return fill(t, dossier); });
    lines.forEach(b.center);
    if (h && !blank(h.MD_SITE) && lines.indexOf(String(h.MD_SITE).trim()) < 0) b.center(h.MD_SITE);
    if (dossier.D_SIRET) b.center('SIRET ' + dossier.D_SIRET + (dossier.D_APE ? ' · APE ' + dossier.D_APE : ''));
    if (dossier.D_IDENTIFIANT) b.center('TVA intracom. ' + dossier.D_IDENTIFIANT);
    b.rule();
  }

  // A payment: its mode and amount; what was handed over and the change when there were any
  // (only cash gives change); a refund is printed once, as the amount handed back (cash after its
  // rounding, the rounding on the line below). A gift card shows its number and, when known, its
  // balance after this use (opts.cards: the cards by number).
  function payment(b, p, opts) {
    var shown = M.paymentShown(p);
    var label = p.N_REGLEMENTLIB || p.N_REGLEMENT;
    if (shown.amount < 0) {
      b.pair('Remboursement ' + label, M.format(shown.handed));
    } else {
      b.pair(label, M.format(shown.amount));
    }
    // A payment in another currency: its amount in that currency as well, by the currency's
    // format where the shop's currencies (`currencies`: P_DEVISE rows) know it, and its rate.
    if (p.N_DEVISE_ENABLE && p.RG_MONTANTDEV !== undefined && p.RG_MONTANTDEV !== null) {
      b.pair('  En ' + (p.N_DEVISE_LIB || 'devise') + (Number(p.RG_COURS) > 0 ? ' (cours ' + M.formatNumber(p.RG_COURS) + ')' : ''),
             foreignAmount(p, opts.currencies));
    }
    if (p.RG_REFERENCE) b.text('  Réf. ' + p.RG_REFERENCE);
    var card = p.RG_REFERENCE && opts.cards ? opts.cards[p.RG_REFERENCE] : null;
    if (card && card.C_TOTAL_TTC_CURRENT !== null && card.C_TOTAL_TTC_CURRENT !== undefined) {
      b.pair('  Solde de la carte', money(card.C_TOTAL_TTC_CURRENT));
    }
    if (shown.received !== null) b.pair('  Reçu', M.format(shown.received));
    // Cash rounded by the cash desk: the difference between the amount settled and the cash handed.
    if (M.toCents(p.RG_MONTANTECART)) b.pair('  Arrondi', money(p.RG_MONTANTECART));
    if (shown.amount > 0 && M.toCents(p.RG_ESP_RENDU) > 0) b.pair('  Rendu', money(p.RG_ESP_RENDU));
  }

  function foreignAmount(p, currencies) {
    var c = (currencies || []).map(M.currencyOf).filter(function (x) { return x && Number(x.index) === Number(p.N_DEVISE); })[0];
    if (c) return M.formatCurrency(M.currencyUnits(p.RG_MONTANTDEV, c), c);
    return M.formatNumber(p.RG_MONTANTDEV) + ' ' + (p.N_DEVISE_LIB || '');
  }

  // A line's discount named as the cashier knows it: the tariff's by its own name, the one given
  // on the line, the line's share of the ticket's.
  var DISCOUNT_NAMES = {tariff: 'Remise tarif', line: 'Remise ligne', ticket: 'Remise ticket'};
  function discountName(d, line) {
    return d.kind === 'tariff' && !blank(line.DL_REMISE_LIB) ? String(line.DL_REMISE_LIB) : DISCOUNT_NAMES[d.kind];
  }

  // A line's quantity and unit price under it, figures that multiply to its amount before
  // discounts: whole packs at the pack's price ("1 Pack de 6 × 20,98 €"), else units at a price
  // of two decimals the amount comes from, or where none does, the units for the amount ("2 pour
  // 11,33 €"). Where discounts follow, more than one unit also gives that amount, which they are
  // taken from.
  function lineDetail(l, show, discounted) {
    var p = M.printedLine(l);
    var count = show.DL_QTE ? qty(p.qty) + (p.pack ? ' ' + p.pack : '') : '';
    var price = !show.DL_PUTTC ? '' : p.unit === null ? 'pour ' + M.format(p.gross) : '× ' + M.formatPrice(p.unit);
    var gross = show.DL_PUTTC && p.unit !== null && discounted && M.toQty(p.qty) !== 1000 ? '= ' + M.format(p.gross) : '';
    return [count, price, gross].filter(Boolean).join(' ');
  }

  // The ticket discount's rate under its line: a percentage of the ticket with taxes, or of the
  // ticket before taxes; an amount has none.
  function discountRate(d) {
    if (!d || d.type !== M.LINE_PERCENT) return '';
    return rate(d.value) + (d.base === 'HT' ? ' du total HT' : ' du total TTC');
  }

  // Which reprint a duplicate is: its print number (DUP_NUMIMP, the receipt's own print first)
  // less that first print.
  function reprintNumber(dup) { return Math.max(1, (Number(dup.DUP_NUMIMP) || 0) - 1); }

  // The receipt's rows. opts: dossier (the company file), model (the print model's parameters, or
  // null), duplicate (the duplicate record, for a reprint), cards (gift cards by number, for
  // their balance after this ticket).
  function rows(ticket, opts) {
    opts = opts || {};
    var h = ticket.ENTETE;
    var model = opts.model || {};
    var dossier = opts.dossier || {};
    var b = builder();

    heading(b, h, model, dossier);
    if (opts.duplicate) {
      b.mark('DUPLICATA');
      // The reprint's number and the duplicate's own number each on a line: neither is cut. The
      // record numbers the ticket's prints (the receipt was the first); the reprints follow it.
      b.center('Réimpression n° ' + reprintNumber(opts.duplicate));
      b.center(opts.duplicate.DUP_PIECE_INTERNAL);
      b.center('du ' + records.shownTime(opts.duplicate.DUP_DATE));
    }
    if (String(h.DO_TYPE_OP || '').indexOf('RETOUR') === 0) {
      b.mark('RETOUR');
      b.center(h.DO_REF);
    }
    b.field('Caisse', h.MD_CAISSE_LIB);
    b.field('Caissier', h.MD_CAISSIER_LIB || h.MD_CAISSIER);
    b.field('Date', records.shownTime(h.DO_DATEFIN || h.DO_DATE));
    b.field('Ticket', h.DO_PIECE_INTERNAL);
    if (h.DO_PIECE && h.DO_PIECE !== h.DO_PIECE_INTERNAL) b.field('Pièce', h.DO_PIECE);
    b.field('Client', h.CT_INTITULE);
    b.rule();

    var cols = model.CORPS && Array.isArray(model.CORPS.COLONNES) ? model.CORPS.COLONNES : ALL_COLUMNS;
    var show = {};
    cols.forEach(function (c) { show[c] = true; });
    (ticket.LIGNES || []).slice().sort(function (a, c) { return (a.DL_NO || 0) - (c.DL_NO || 0); }).forEach(function (l) {
      if (records.notPrinted(l)) return;
      if (M.isComponent(l)) { b.text('  ' + l.DL_DESIGN + ' × ' + qty(l.DL_QTE)); return; }
      var discounts = M.lineDiscounts(l);
      var detail = M.isTicketDiscount(l) ? discountRate(M.ticketDiscountOf(h)) : lineDetail(l, show, discounts.length > 0);
      b.pair(show.DL_DESIGN === false ? l.AR_REF : l.DL_DESIGN, show.DL_MONTANTTTC ? money(l.DL_MONTANTTTC) : '');
      if (detail) b.text('  ' + detail);
      discounts.forEach(function (d) {
        b.pair('  ' + discountName(d, l) + (d.percent ? ' ' + rate(d.percent) : ''), M.format(-d.cents));
      });
      if (l.DL_GIFTCARD && l.DL_GF_CARTE_NUM) b.text('  ' + giftcards.soldText(l));
    });
    b.rule();
    // The stored summary, as the X and Z add it up; the totals printed are the table's (its
    // taxes, and the total with taxes less them), so that the receipt agrees with itself.
    var figures = M.ticketFigures(ticket);
    if (M.toCents(h.DO_REMISE_MT)) b.pair('Remises', M.format(-M.toCents(h.DO_REMISE_MT)));
    b.pair('Total HT', M.format(figures.ht));
    b.pair(M.taxTotalLabel(M.vatOnly(h)), M.format(figures.tax));
    b.pair('TOTAL TTC', M.format(figures.ttc), true);
    b.pair('Articles', qty(h.DO_TOT_QTE));
    b.rule();
    taxTable(b, figures.table.map(function (x) {
      return {rate: x.value, taux: x.taux, code: x.code, untaxed: !!x.untaxed, ht: M.fromCents(x.ht), tax: M.fromCents(x.tax),
              ttc: M.fromCents(x.ttc)};
    }), opts.taxes);
    // In the order they were taken, whatever order the store answers them in.
    M.paymentsInOrder(ticket.REGLEMENTS || []).forEach(function (p) { payment(b, p, opts); });
    // The fixes of its payments since the sale, as a duplicate tells them.
    signature.trailOf(h).forEach(function (c) {
      var modes = {};
      (c.CHANGES || []).forEach(function (x) {
        if (x.TABLE !== 'REGLEMENT' || x.FIELD !== 'N_REGLEMENTLIB') return;
        modes[x.PK_ID] = x;
      });
      Object.keys(modes).forEach(function (k) {
        var p = (ticket.REGLEMENTS || []).filter(function (r) { return r.PK_ID === k; })[0];
        b.pair('Règlement corrigé : ' + modes[k].FROM + ' → ' + modes[k].TO, p ? money(p.RG_MONTANT) : '');
      });
      b.text('  le ' + records.shownTime(c.DATE) + (c.MOTIF ? ' · ' + c.MOTIF : ''));
    });
    b.rule();
    if (h.DO_SIGNATURE) {
      b.center('Signature ' + signature.shortForm(h.DO_SIGNATURE) + (h.DO_SIGNATURE_OFFLINE ? ' (hors ligne)' : ''));
    }
    if (opts.duplicate && opts.duplicate.DUP_SIGNATURE) b.center('Signature du duplicata ' + signature.shortForm(opts.duplicate.DUP_SIGNATURE));
    if (h.VTQ_APP_VERSION) b.center('Logiciel version ' + h.VTQ_APP_VERSION);
    if (model.PIED && model.PIED.TEXTE) b.center(model.PIED.TEXTE);
    return b.rows;
  }

  // The taxes by rate: the rate and its code, then the amounts without taxes, the tax and with
  // taxes ("Taux", not a second "TVA", heads the first column). A rate of nothing is an exemption:
  // its wording, the tax's own title (`taxes`: the F_TAXE rows), follows the table. Each row is
  // split over two lines on a narrow roll, so that no label wraps beside its amounts.
  // A tax of a fixed amount or per unit (its kind of rate) shows by its code alone, and the table then
  // says taxes, not VAT. Each row is a code's amount before taxes, its tax and the two added, so
  // that the columns add up to the totals printed (money's taxTable says how a line of several
  // taxes is printed); lines without tax are a row of their own.
  function taxTable(b, rows, taxes) {
    if (!rows.length) return;
    var vatOnly = rows.every(function (x) { return !x.taux; });
    b.cols([vatOnly ? 'Taux' : 'Taxe', 'HT', vatOnly ? 'TVA' : 'Montant', 'TTC'], true);
    rows.forEach(function (x) {
      b.cols([x.untaxed ? 'Sans taxe' : taxName(x.rate, x.taux, x.code), money(x.ht), money(x.tax), money(x.ttc)], false, true);
    });
    rows.forEach(function (x) {
      if (x.taux || M.toCents(x.rate) !== 0 || !x.code) return;
      var tax = (taxes || []).filter(function (t) { return t.TA_CODE === x.code; })[0];
      b.text(x.code + ' : ' + (tax && !blank(tax.TA_INTITULE) ? String(tax.TA_INTITULE).trim() : 'exonération de TVA'));
    });
    b.rule();
  }

  // --- the X and Z reports ---------------------------------------------------------------------------
  // A closing report (flows' closingReport, with the drawer's count for a Z) on the roll: the
  // shop, the desk and its session by number and opening time, then tables of payments, taxes
  // and cash operations, and the totals. opts: dossier, model, as for the receipt.
  function report(title, r, opts) {
    opts = opts || {};
    var b = builder();
    heading(b, {MD_SITE: r.site}, opts.model || {}, opts.dossier || {});
    b.mark(title);
    b.field('Caisse', r.caisse);
    session(b, r);
    b.field('Édité le', records.shownTime(r.printed));
    b.rule();
    b.cols(['', 'Nombre'], true);
    b.cols(['Tickets', r.tickets]);
    b.cols(['Retours', r.returns]);
    b.cols(['Annulés', r.cancelled]);
    b.rule();
    if (r.byMode.length) {
      b.cols(['Règlements', 'Nb', 'Montant'], true);
      r.byMode.forEach(function (m) { b.cols([m.label, m.count, money(m.amount)]); });
      b.rule();
    }
    taxTable(b, r.byTax, opts.taxes);
    if (r.fixes && r.fixes.length) {
      b.text('Corrections de règlement');
      r.fixes.forEach(function (f) {
        f.changes.forEach(function (x) {
          b.pair(f.ticket + ' · ' + (x.from.label || x.from.mode) + ' → ' + (x.to.label || x.to.mode), x.amount === null ? '' : M.format(x.amount));
        });
      });
      b.rule();
    }
    // A number taken that no ticket holds is named, never left as a silent hole.
    if (r.lost && r.lost.length) {
      b.text('Numéros sans ticket');
      r.lost.forEach(function (x) { b.text(x.piece + ' : ' + x.what); });
      b.rule();
    }
    if (r.cashOps && r.cashOps.length) {
      b.text("Entrées et sorties d'espèces");
      // Each by its type (Apport, Dépense...), else its direction, with its reason; cash taken
      // out of the drawer with a minus sign.
      r.cashOps.forEach(function (o) {
        var amount = M.toCents(o.amount);
        b.pair([blank(o.type) ? o.label : o.type, o.reason].filter(function (x) { return !blank(x); }).join(' · '),
               M.format(o.out ? -amount : amount));
      });
      b.rule();
    }
    b.pair('Total HT', money(r.totalHT));
    b.pair(M.taxTotalLabel(M.allVat(r.byTax || [])), money(r.totalTax));
    b.pair('Total TTC', money(r.totalTTC), true);
    if (r.articles !== undefined) b.pair('Articles', qty(r.articles));
    // The gift cards sold are neither sales nor taxes: apart.
    if (r.giftCards && r.giftCards.count) b.pair('Cartes cadeaux vendues (' + r.giftCards.count + ')', money(r.giftCards.amount));
    b.rule();
    b.pair('Fond de caisse', money(r.openingFloat));
    b.pair('Espèces encaissées', money(r.cash));
    b.pair("Entrées d'espèces", money(r.paidIn));
    b.pair("Sorties d'espèces", money(r.paidOut));
    b.pair('Espèces attendues', money(r.expectedCash), true);
    if (r.counted !== undefined) {
      b.pair('Espèces comptées', money(r.counted));
      b.pair('Écart', money(r.gap));
    }
    if (r.countItems && r.countItems.length) {
      b.rule();
      b.cols(['Comptage', 'Nb', 'Montant'], true);
      r.countItems.forEach(function (i) { b.cols([money(i.CP_VAL), i.CP_QTE, money(i.CP_TOTAL)]); });
    }
    if (r.closing) {
      b.rule();
      b.text('Enregistrement de clôture n° ' + r.closing.SEQ + ' · ' + r.closing.RECORDS +
             ' enregistrement(s) avant lui · signature ' + signature.shortForm(r.closing.SIGNATURE));
    }
    if (r.key) keyLines(b.rule(), r.key);
    return b.rows;
  }

  // The session's public key as the operator types it into a verifier, and its fingerprint.
  function keyLines(b, key) {
    b.text('Clé publique : ' + key.publicKey);
    // The fingerprint's groups kept together on a line of their own, at either width.
    b.text('Empreinte :');
    b.text(key.fingerprint);
  }

  // The opening receipt of a session: the cash desk, the session by its number and opening time,
  // its float and its public key. o: site, caisse, sessionNumber, opened, openingFloat, key.
  function opening(o, opts) {
    opts = opts || {};
    var b = builder();
    heading(b, {MD_SITE: o.site}, opts.model || {}, opts.dossier || {});
    b.mark('Ouverture de session');
    b.field('Caisse', o.caisse);
    session(b, o);
    b.pair('Fond de caisse', money(o.openingFloat || 0));
    keyLines(b.rule(), o.key);
    return b.rows;
  }

  // The session by its number and opening time, never by its identifier.
  function session(b, r) {
    b.field('Session', [r.sessionNumber ? 'n° ' + r.sessionNumber : '', r.opened ? 'ouverte le ' + records.shownTime(r.opened) : ''].filter(Boolean).join(' '));
  }

  // --- output ------------------------------------------------------------------------------------------
  // The rows as plain text, one per line, a label and its value separated by a tab; on a narrow
  // roll (widthMm below 80) a split table row gives its first cell a line of its own.
  function text(list, widthMm) {
    return list.map(function (r) {
      if (r.kind === 'rule') return '---';
      if (r.kind === 'mark') return '*** ' + r.left + ' ***';
      if (r.kind === 'cols' && r.split && widthMm < 80) return r.cells[0] + '\n\t' + r.cells.slice(1).join('\t');
      if (r.kind === 'cols') return r.cells.join('\t');
      return r.kind === 'pair' || r.kind === 'field' ? r.left + '\t' + r.right : r.left;
    }).join('\n');
  }

  function span(doc, className, content) {
    var s = doc.createElement('span');
    s.className = className;
    s.textContent = content;
    return s;
  }

  // The rows as nodes, in a receipt block of the given roll width; texts only (no markup). The
  // rows of a table that follow one another share one grid, so that their columns line up.
  function render(list, doc, widthMm) {
    var box = doc.createElement('div');
    box.className = 'receipt receipt-' + widthMm;
    var table = null;
    list.forEach(function (r) {
      if (r.kind === 'cols') {
        if (!table || table.columns !== r.cells.length) {
          table = doc.createElement('div');
          table.className = 'receipt-cols';
          table.columns = r.cells.length;
          table.style.gridTemplateColumns = 'minmax(0, 1fr)' + new Array(r.cells.length).join(' auto');
          box.appendChild(table);
        }
        // A split row's first cell takes the whole line on a narrow roll, an empty cell under it
        // (the style sheet's choice, so the roll's width alone decides).
        r.cells.forEach(function (c, i) {
          table.appendChild(span(doc, (i ? 'receipt-num' : 'receipt-label') + (r.head ? ' receipt-head' : '') +
                                      (r.split && !i ? ' receipt-split' : ''), c));
          if (r.split && !i) table.appendChild(span(doc, 'receipt-label receipt-spacer', ''));
        });
        return;
      }
      table = null;
      var line = doc.createElement('div');
      // Leading spaces indent the row (a line's detail, a payment's change): its wrapped lines too.
      var left = r.left === undefined ? '' : String(r.left);
      var text = left.replace(/^ +/, '');
      line.className = 'receipt-' + r.kind + (r.strong ? ' receipt-strong' : '') + (text !== left ? ' receipt-indent' : '');
      if (r.kind === 'pair' || r.kind === 'field') {
        line.appendChild(span(doc, 'receipt-label', text));
        line.appendChild(doc.createTextNode(' '));
        line.appendChild(span(doc, r.kind === 'pair' ? 'receipt-amount' : 'receipt-value', r.right));
      } else if (r.kind !== 'rule') {
        line.textContent = text;
      }
      box.appendChild(line);
    });
    return box;
  }

  return {WIDTHS: WIDTHS, builder: builder, defaultModel: defaultModel, width: width, rate: rate, heading: heading,
          rows: rows, report: report, opening: opening, text: text, render: render};
});
