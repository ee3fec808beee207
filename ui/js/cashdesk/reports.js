// What the cash desk prints, on the workstation's printer (printing.js): the closing and session
// reports (in the print area, which is all a print shows, and in a panel), the receipts of
// tickets and duplicates, the reprint of the last receipt, the session's opening receipt with its
// public key, and the check of the session's signature chain with the key the operator types.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskReports = factory(root, VTQ.host, VTQ.tenant, VTQ.pageDb, VTQ.money, VTQ.receipt, VTQ.ticket,
                            VTQ.signingFlows, VTQ.signature, VTQ.syncUp, VTQ.dom, VTQ.deskState, VTQ.records, VTQ.printing,
                            VTQ.flowCommon);
})(this, function (window, host, tenant, pageDb, M, receipt, T, signing, signature, syncUp, dom, desk, records, printing, common) {
  'use strict';
  var $ = dom.$, el = dom.el, state = desk.state;

  function model() { return receipt.defaultModel(pageDb.get('MODELES_IMPRESSION')); }
  function receiptWidth() { return receipt.width(host.storage.get('receiptWidth'), model()); }

  // Rows of the roll into the print area, which is all the print view shows.
  function fillPrintArea(rows) {
    var area = $('print-area');
    area.textContent = '';
    area.appendChild(receipt.render(rows, document, receiptWidth()));
    return area;
  }

  // A closing report on the roll, laid out as the receipts are.
  function fillReport(title, r) {
    var site = desk.context().site;
    return fillPrintArea(receipt.report(title, Object.assign({site: site && site.SITE}, r),
                                        {dossier: pageDb.dossier(), model: model(), taxes: pageDb.get('TAXES')}));
  }

  // The opening receipt of a session: the cash desk, the session, its float and its public key.
  // Answers the print's result (printing.print).
  function printOpening(device, key) {
    var site = desk.context().site;
    return printing.print(function () {
      fillPrintArea(receipt.opening({site: site && site.SITE, caisse: device.C_DENOMINATION || device.CAISSE,
                                     sessionNumber: tenant.sessionNumber(device.CAISSE_SESSION), opened: device.CAISSE_SESSION_OUVERTURE,
                                     openingFloat: device.CAISSE_SESSION_OUVERTURE_FOND_CAISSE, key: key},
                                    {dossier: pageDb.dossier(), model: model()}));
    });
  }

  // A print on the workstation's printer (the print style sheet shows only the print area):
  // fill() puts the printout in the area at the print's turn; without it, what the area holds.
  // While the printer's answer is awaited the screen says so, after what it told (a sale's
  // change); those words go with the wait, unless something else was told meanwhile.
  function printReport(fill) {
    var before = null, waiting = null;
    return printing.print(fill || function () {}, {started: function (dialog) {
      before = dom.shownMessage();
      waiting = (before ? before.text + ' ' : '') +
          (dialog ? "Impression : choisissez l'imprimante dans la fenêtre d'impression, puis imprimez."
                  : "Impression en cours : la réponse de l'imprimante est attendue…");
      dom.message(waiting, before ? before.kind : 'success', {stays: true});
    }}).then(function (result) {
      var now = dom.shownMessage();
      if (waiting && now && now.text === waiting) {
        if (before) dom.message(before.text, before.kind);
        else dom.clearMessage();
      }
      return result;
    });
  }

  // The words that tell the cashier a printout did not reach the printer, and how to print it.
  function notPrintedText(what, result, again) {
    return what + (result.outcome === 'unanswered' ? ' pas encore imprimé : ' : ' non imprimé : ') + printing.why(result) + '. ' + again;
  }

  // A report's print, told when it did not reach the printer.
  function printShownReport(title, report) {
    return printReport(function () { fillReport(title, report); }).then(function (result) {
      if (!result.printed) dom.message(notPrintedText('Rapport « ' + title + ' »', result, '« Imprimer » le relance.'));
      return result;
    });
  }

  // The report as it prints, in a panel whose print button stays in view.
  function showReport(title, report) {
    fillReport(title, report);
    dom.panel(title, function (body, actions) {
      body.appendChild($('print-area').firstChild.cloneNode(true));
      var b = el('button', {className: 'button primary big', type: 'button', id: 'report-print'}, 'Imprimer');
      b.onclick = function () { printShownReport(title, report); };
      actions.appendChild(b);
    });
  }

  // --- receipts ------------------------------------------------------------------------------------
  // A ticket's receipt (or a duplicate's) printed on the workstation's printer; the gift cards it
  // was paid with show their balance as the tenant keeps it after the sale (a duplicate, printed
  // later, shows none: the balance may have moved since). Answers the print's result.
  function printReceipt(ticket, dup) {
    return printReport(function () {
      var cards = {};
      (ticket.REGLEMENTS || []).forEach(function (p) {
        var card = p.RG_REFERENCE && !dup ? tenant.giftCard(p.RG_REFERENCE) : null;
        if (card) cards[p.RG_REFERENCE] = card;
      });
      fillPrintArea(receipt.rows(ticket, {dossier: pageDb.dossier(), model: model(), duplicate: dup, cards: cards,
                                          taxes: pageDb.get('TAXES'), currencies: pageDb.get('DEVISES')}));
    });
  }

  // A ticket's first print: its receipt, then, once it reached the printer and only then, the
  // print counted in its header (DO_PRINT_NB, DO_PRINT_AT, DO_PRINT_LAST). Answers {header (as
  // stored, or as it was when not printed), result}. A ticket not printed stays an original:
  // "Réimprimer le dernier ticket" prints it as such.
  // held: the ticket's turn taken earlier (holdTurn), in which it prints.
  function printOriginal(ticket, held) {
    var work = function () { return originalNow(ticket); };
    return held ? held.run(work) : ticketTurn(ticket.ENTETE.DO_PIECE_INTERNAL, work);
  }
  function originalNow(ticket) {
    return printReceipt(ticket, null).then(function (result) {
      if (result.outcome === 'unanswered') countLater(ticket.ENTETE.DO_PIECE_INTERNAL, result.later);
      if (!result.printed) return {header: ticket.ENTETE, result: result};
      return signing.markPrinted(ticket.ENTETE).then(function (header) { return {header: header, result: result}; });
    });
  }

  // The prints of one ticket go one at a time: a second print of it (a quick reprint) waits for
  // the first's outcome, then reads the ticket's print count again, so that it is a duplicate
  // once the receipt printed.
  var ticketTurns = {};
  function ticketTurn(piece, work) {
    var run = (ticketTurns[piece] || Promise.resolve()).then(work);
    var mine = run.then(function () {}, function () {});
    ticketTurns[piece] = mine;
    mine.then(function () { if (ticketTurns[piece] === mine) delete ticketTurns[piece]; });
    return run;
  }
  // The ticket's turn taken before its print can start (a closing that will print its receipt):
  // run(work) does the work in it, drop() gives it up.
  function holdTurn(piece) {
    var start;
    var gate = new Promise(function (r) { start = r; });
    var run = ticketTurn(piece, function () { return gate.then(function (work) { return work ? work() : null; }); });
    return {run: function (work) { start(work); return run; }, drop: function () { start(null); }};
  }
  // A receipt whose print got no answer in time may still come out: until its answer comes, the
  // ticket's next print is a duplicate, never a second original. The answer counts when it
  // comes: printed, the ticket's print marks; not printed, told, and the next print is the original.
  var unanswered = {};
  function countLater(piece, later) {
    unanswered[piece] = true;
    later.then(function (result) {
      return ticketTurn(piece, function () {
        delete unanswered[piece];
        return common.findTicket(piece).then(function (stored) {
          if (!stored) return null;
          if (!result.printed) {
            // Its reprint is the original unless a duplicate was printed meanwhile.
            dom.message('Ticket ' + piece + ' : son impression restée sans réponse a pris fin sans imprimer (' + printing.why(result) +
                        '). « Réimprimer le dernier ticket » ' + (stored.ENTETE.DO_PRINT_NB > 0 ? 'en imprime un duplicata.'
                                                                : 'l\'imprime (original, non duplicata).'));
            return null;
          }
          return signing.markPrinted(stored.ENTETE).then(function (header) {
            if (state.ticket && state.ticket.ENTETE.DO_PIECE_INTERNAL === piece) state.ticket.ENTETE = header;
            dom.message('Ticket ' + piece + ' imprimé : son impression a répondu après son délai, elle est comptée.', 'success');
          });
        });
      });
    }).catch(dom.showError);
  }
  // The words for a ticket's receipt left unprinted.
  function receiptNotPrinted(header, result) {
    return notPrintedText('Ticket ' + header.DO_PIECE_INTERNAL, result, result.outcome === 'unanswered'
        ? 'S\'il ne sort pas, « Réimprimer le dernier ticket » en imprime un duplicata.'
        : '« Réimprimer le dernier ticket » l\'imprime (original, non duplicata).');
  }

  // Why a duplicate is printed, among the reasons offered (the first chosen to begin with; "Autre
  // raison" asks for it in words): {code, other}, or null when the panel is closed.
  function askReason() {
    return new Promise(function (resolve) {
      dom.panel('Motif du duplicata', function (body, actions) {
        var sel = el('select', {id: 'dup-reason', 'aria-label': 'Motif du duplicata'});
        records.REASONS.forEach(function (r) { sel.appendChild(el('option', {value: String(r.code)}, r.label)); });
        var other = el('input', {id: 'dup-other', type: 'text', placeholder: 'Précisez le motif', 'aria-label': 'Autre motif'});
        other.hidden = true;
        sel.onchange = function () { other.hidden = Number(sel.value) !== records.OTHER_REASON; if (!other.hidden) other.focus(); };
        [sel, other].forEach(function (x) { body.appendChild(el('div', {className: 'list-row'})).appendChild(x); });
        var go = el('button', {className: 'button primary big', type: 'button', id: 'dup-confirm'}, 'Imprimer le duplicata');
        go.onclick = function () {
          var why = records.dupReason(sel.value, other.value);
          if (why.error) { dom.message(why.error, 'error'); return; }
          $('panel-close').onclick = dom.closePanel;
          dom.closePanel();
          resolve({code: why.DUP_MOTIF, other: why.DUP_MOTIF_AUTRE});
        };
        $('panel-close').onclick = function () { $('panel-close').onclick = dom.closePanel; dom.closePanel(); resolve(null); };
        actions.appendChild(go);
      });
    });
  }

  // A duplicate of a closed ticket, for the reason the cashier gives: the chain look-up, the
  // signed duplicate, its receipt; null when no reason was given.
  function printDuplicate(t) {
    var h = t.ENTETE;
    return askReason().then(function (reason) {
      if (!reason) return null;
      return signing.duplicateChain(h.MD_CAISSE_SESSION).then(function () {
        return signing.duplicate(desk.context(), h, reason);
      }).then(function (dup) {
        return printReceipt(t, dup).then(function (result) {
          if (!result.printed) dup.notPrinted = result;
          return dup;
        });
      });
    });
  }

  // A duplicate printed, its number noted at the tenant, then sent up at once.
  function duplicateDone(header, dup, verb) {
    if (!dup) return Promise.resolve();
    return tenant.noteSequences(header.MD_CAISSE, null, dup.seq).then(function () {
      // A number another duplicate held is said first, with the number this one took.
      var conflict = dup.conflict ? dup.conflict + ' ' : '';
      if (dup.notPrinted) {
        dom.message(conflict + notPrintedText('Duplicata ' + dup.DUP_PIECE_INTERNAL + ' enregistré (n° ' + dup.DUP_NUMIMP + ') mais',
                                              dup.notPrinted, '« Réimprimer le dernier ticket » en imprime un nouveau.'));
      } else {
        dom.message(conflict + 'Duplicata ' + dup.DUP_PIECE_INTERNAL + ' ' + verb + ' (n° ' + dup.DUP_NUMIMP + ').', conflict ? 'error' : 'success');
      }
      syncUp.afterDuplicate();
    });
  }

  // At the opening of the cash desk: a duplicate whose flow stopped once it was stored is
  // finished and its copy printed; one that never reached the back end is dropped.
  // One whose kept copy is refused is told, and the opening goes on.
  function finishDuplicate() {
    return signing.finishDuplicate().then(function (r) {
      if (!r) return null;
      return printReceipt(r.ticket, r.dup).then(function (result) {
        if (!result.printed) r.dup.notPrinted = result;
        return duplicateDone(r.ticket.ENTETE, r.dup, 'imprimé');
      });
    }, function (err) {
      if (!err || !err.keptRefused) throw err;
      dom.message(err.message, 'error');
      return null;
    });
  }

  // The last receipt again: the first print of a ticket left unprinted, else a duplicate.
  function reprintLast(button) {
    dom.busy(button, function () {
      var t = state.ticket;
      var pick = t && t.ENTETE.ZTICKET_STATUS === T.STATUS.CLOSED ? Promise.resolve(t)
          : signing.lastClosedTicket(desk.currentLocalDevice().CAISSE_SESSION);
      return pick.then(function (found) {
        if (!found) throw new Error('Aucun ticket clôturé dans la session.');
        var piece = found.ENTETE.DO_PIECE_INTERNAL;
        // At the ticket's turn; after a print of it that ran meanwhile, as stored then (counted).
        // The screen's ticket is read again too: its closing's receipt may have been counted in
        // the store after the screen took its header, before the next ticket replaces it.
        var waited = !!ticketTurns[piece] || found === t;
        return ticketTurn(piece, function () {
          return (waited ? common.findTicket(piece) : Promise.resolve(found)).then(function (stored) {
            var last = stored || found;
            // Its closing did not go through meanwhile: nothing to reprint.
            if (last.ENTETE.ZTICKET_STATUS !== T.STATUS.CLOSED) throw new Error('Aucun ticket clôturé dans la session.');
            if (t && t.ENTETE.DO_PIECE_INTERNAL === piece) t.ENTETE = last.ENTETE;
            if (last.ENTETE.DO_PRINT_NB > 0 || unanswered[piece]) {
              return printDuplicate(last).then(function (dup) { return duplicateDone(last.ENTETE, dup, 'imprimé'); });
            }
            return originalNow(last).then(function (r) {
              if (!r.result.printed) { dom.message(receiptNotPrinted(last.ENTETE, r.result)); return; }
              if (t && t.ENTETE.DO_PIECE_INTERNAL === piece) t.ENTETE = r.header;
              dom.message('Ticket ' + r.header.DO_PIECE_INTERNAL + ' imprimé.', 'success');
            });
          });
        });
      });
    });
  }

  var KINDS = {correction: 'correction de règlement', mouvement: 'mouvement d\'espèces', journal: 'enregistrement du journal',
               caisse: 'fiche de la caisse'};
  // The session's chains checked from the stored records with the public key the operator types
  // from the opening receipt or a report; the first broken record named, the fixes listed.
  function verifyDialog() {
    dom.panel('Vérification des signatures', function (body) {
      var key = el('textarea', {id: 'verify-key', rows: '3', spellcheck: 'false', 'aria-label': 'Clé publique de la session'});
      var go = el('button', {className: 'button primary big', type: 'button', id: 'verify-run'}, 'Vérifier');
      var out = el('div', {id: 'verify-out'});
      body.appendChild(el('p', {}, 'Clé publique de la session, telle que le ticket d\'ouverture ou le rapport X l\'imprime :'));
      [key, go, out].forEach(function (x) { body.appendChild(x); });
      go.onclick = function () {
        dom.busy(go, function () {
          return signing.verifyChain(desk.context().caissegid, key.value).then(function (r) {
            var b = r.broken, n = r.counts;
            out.textContent = '';
            out.appendChild(el('p', {id: 'verify-result', className: r.ok ? 'success' : 'error'}, r.ok
                ? 'Chaîne des signatures intacte : ' + r.count + ' enregistrement(s) : ' + n.ticket + ' ticket(s), ' +
                  n.duplicata + ' duplicata(s), ' + n.correction + ' correction(s) de règlement, ' + n.mouvement +
                  ' mouvement(s) d\'espèces.'
                : 'Chaîne rompue à ' + (KINDS[b.kind] || b.kind) + (b.piece === r.session ? ' de la session ' : ' ') + b.piece + ' : ' +
                  b.reason + '.'));
            out.appendChild(el('p', {className: 'muted small', id: 'verify-fingerprint'}, 'Empreinte : ' + r.fingerprint));
            var fixes = el('div', {id: 'verify-fixes'});
            r.fixes.forEach(function (f) {
              f.changes.forEach(function (x) {
                fixes.appendChild(el('p', {className: 'small'}, 'Correction ' + f.piece + ' du ticket ' + f.ticket + ' : ' +
                                                               x.from.label + ' → ' + x.to.label +
                                                               (x.amount === null ? '' : ' (' + M.format(x.amount) + ')') +
                                                               (f.reason ? ' · ' + f.reason : '')));
              });
            });
            out.appendChild(fixes);
            out.appendChild(el('p', {className: 'muted small'}, 'Session ' + r.session));
          });
        });
      };
      setTimeout(function () { key.focus(); }, 0);
    });
  }

  return {fillReport: fillReport, printReport: printReport, showReport: showReport, receiptWidth: receiptWidth,
          printReceipt: printReceipt, printOriginal: printOriginal, holdTurn: holdTurn, receiptNotPrinted: receiptNotPrinted, notPrintedText: notPrintedText,
          fillPrintArea: fillPrintArea, printDuplicate: printDuplicate, duplicateDone: duplicateDone, finishDuplicate: finishDuplicate,
          reprintLast: reprintLast, verifyDialog: verifyDialog, printOpening: printOpening};
});
