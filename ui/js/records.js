// What the ticket, payment and duplicate records carry that is no amount: identifiers, markers,
// numbers, the operation type, payment modes and the reprint reasons, each written here once for
// every path (sale, return voucher, cancel, pause, payment fix, duplicate, Z) so that a column
// holds the one meaning the shop's server and its accounting read in it. Pure: the page
// (VTQ.records) and the page tests under node load the same file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./giftcards.js'));
  else root.VTQ.records = factory(root.VTQ.giftcards);
})(this, function (giftcards) {
  'use strict';

  function pad(n, width) { var s = String(Math.max(0, Math.floor(n))); while (s.length < width) s = '0' + s; return s; }
  function testEnv(device) { return !!(device && device.SESSION_TEST_ENV); }

  // DO_TYPE_OP: a sale or a return, marked as a test when the session is one.
  function typeOp(device, isReturn) { return (isReturn ? 'RETOUR' : 'VENTE') + (testEnv(device) ? '_TEST' : ''); }

  // The day of a record time "YYYY-MM-DD…" as eight digits.
  function dayDigits(time) { return String(time || '').slice(0, 10).replace(/-/g, ''); }

  // MD_LOCALGID: the local identifier under which the cash desk's session was opened, on every
  // record made in that session: a ticket (its lines, payments and duplicates copy it) and the
  // cash paid in or out of the drawer.
  function sessionLocalId(device) { return (device && device.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID) || ''; }

  // The identity of a new ticket (a sale or a return voucher) numbered `seq`: a document of its
  // own (MD_DOGID), the session's local identifier, no marker and no document number yet (the
  // server gives them), and the internal number by which the routes find it.
  function ticketIdentity(device, seq, time, uuid) {
    return {MD_DOGID: uuid(), MD_LOCALGID: sessionLocalId(device), MD_CBMARQ: 0, DO_PIECE: '',
            DO_PIECE_INTERNAL: (device.CAISSE || 'C') + '-' + dayDigits(time) + '-' + pad(seq, 6)};
  }
  // What a line or a payment copies from its header.
  var FROM_HEADER = ['MD_DOGID', 'MD_SITEGID', 'MD_SITE', 'MD_CAISSE', 'MD_CAISSIERGID', 'MD_CAISSIER', 'MD_CAISSE_SESSION',
    'MD_LOCALGID', 'DO_PIECE', 'DO_PIECE_INTERNAL'];
  function fromHeader(header) {
    var out = {};
    FROM_HEADER.forEach(function (k) { out[k] = header[k] === undefined ? null : header[k]; });
    return out;
  }

  // The markers of a ticket's lines and payments: a row without one takes 1 for the first, then
  // the highest marker plus 1, which the web application finds it by; rows that have one keep it.
  // What is numbered with the marker takes it when the row is made and keeps it (`number`: a
  // line's DL_NO, a payment's RG_NO_INTERNAL), and a line's position (DL_LIGNE) is 1000 for the
  // first, then the highest plus 1000: none is renumbered when a row before it goes.
  function markRows(rows, number, position) {
    var top = 0, at = 0;
    (rows || []).forEach(function (r) {
      top = Math.max(top, r.MD_CBMARQ > 0 ? r.MD_CBMARQ : 0);
      if (position) at = Math.max(at, r[position] > 0 ? r[position] : 0);
    });
    (rows || []).forEach(function (r) {
      if (!(r.MD_CBMARQ > 0)) r.MD_CBMARQ = ++top;
      if (!(r[number] > 0)) r[number] = r.MD_CBMARQ;
      if (position && !(r[position] > 0)) r[position] = at += 1000;
    });
    return rows;
  }
  // A whole ticket's rows marked, and the time its first line was added (DO_DATEDEBUT).
  function markTicket(ticket) {
    markRows(ticket.LIGNES, 'DL_NO', 'DL_LIGNE');
    markRows(ticket.REGLEMENTS, 'RG_NO_INTERNAL');
    var h = ticket.ENTETE;
    if (h && !h.DO_DATEDEBUT) {
      h.DO_DATEDEBUT = (ticket.LIGNES || []).reduce(function (first, l) {
        var t = l.MD_DATE_CREATION || '';
        return t && (!first || t < first) ? t : first;
      }, '') || h.DO_DATEDEBUT || '';
    }
    return ticket;
  }
  // CL_EXTRAS: the text of a JSON object, "{}" when the record has no extra value.
  function extras(values) { return JSON.stringify(values || {}); }

  // The number of a ticket's save: the member SAUVEGARDE of the header's DO_MOREPARAMS_JSON, 1 for
  // its first save, one more for each save after it. The back end refuses a save whose number is
  // below the one stored (an older save arriving late), so the newest copy of a ticket stays.
  var SAVE_MEMBER = 'SAUVEGARDE';
  function moreParams(header) {
    try { var x = JSON.parse(header.DO_MOREPARAMS_JSON || 'null'); return x && typeof x === 'object' && !Array.isArray(x) ? x : {}; } catch (e) { return {}; }
  }
  // Only whole numbers from 1 to 2^53 - 1 count, read alike by the back end: past that a double
  // no longer counts one by one (2^53 + 1 reads as 2^53, and one more is the same number again),
  // so such a number, like a text, is none, and the next save is 1 (the back end takes any save
  // over a number it does not count either). At the top the number stays: a save the same as the
  // stored one is written.
  var MAX_SAVE = 9007199254740991;
  function saveNumber(header) {
    var n = moreParams(header)[SAVE_MEMBER];
    return typeof n === 'number' && Number.isInteger(n) && n >= 1 && n <= MAX_SAVE ? n : 0;
  }
  // The header numbered for its next save (in place).
  function nextSave(header) {
    var more = moreParams(header);
    more[SAVE_MEMBER] = Math.min(saveNumber(header) + 1, MAX_SAVE);
    header.DO_MOREPARAMS_JSON = JSON.stringify(more);
    return header;
  }

  // --- payment modes -----------------------------------------------------------------------------
  // Where a payment comes from (RG_PROV): 0 ordinary, 1 a return voucher, 2 a gift card.
  var ORIGIN = {ORDINARY: 0, RETURN_VOUCHER: 1, GIFT_CARD: giftcards.CARD_ORIGIN};
  // The payment columns that name its mode: the mode's index twice, as text, and its title.
  function paymentMode(mode, isReturn) {
    var index = String(mode.CBINDICE);
    return {N_REGLEMENT_MODE: index, N_REGLEMENT: index, N_REGLEMENTLIB: mode.R_INTITULE,
            RG_PROV: giftcards.isCardMode(mode) ? ORIGIN.GIFT_CARD : isReturn ? ORIGIN.RETURN_VOUCHER : ORIGIN.ORDINARY};
  }

  // --- duplicates --------------------------------------------------------------------------------
  // The reasons a duplicate is printed for; 10 asks for the reason in words.
  var REASONS = [
    {code: 0, label: 'Requête de client'}, {code: 1, label: 'Perte du ticket'}, {code: 2, label: 'Demande de justificatif'},
    {code: 3, label: 'Problème impression initiale'}, {code: 4, label: 'Contrôle interne ou audit'},
    {code: 5, label: 'Dysfonctionnement du logiciel de caisse'}, {code: 6, label: 'Requête des services de sécurité'},
    {code: 7, label: 'Demande légale ou de garantie'}, {code: 10, label: 'Autre raison'}];
  var OTHER_REASON = 10;
  // The reason's columns, or {error} for a code not offered or a reason 10 not written.
  function dupReason(code, other) {
    var r = REASONS.filter(function (x) { return x.code === Number(code) && String(code) !== ''; })[0];
    if (!r) return {error: 'Motif de duplicata inconnu.'};
    var text = String(other || '').trim();
    if (r.code === OTHER_REASON && !text) return {error: 'Précisez le motif du duplicata.'};
    return {DUP_MOTIF: r.code, DUP_MOTIF_LIB: r.label, DUP_MOTIF_AUTRE: r.code === OTHER_REASON ? text : null};
  }
  // The three characters a duplicate's number takes from the till's current session.
  function sessionCode(session) {
    var s = String(session || '').replace(/[^0-9A-Za-z]/g, '').toUpperCase();
    return (s + '000').slice(0, 3);
  }
  // DUP_PIECE_INTERNAL: "D" ("Y" in a test session), the till's number, the session's code, the
  // day as six digits and the sequence on six.
  function duplicatePiece(device, time, seq) {
    return (testEnv(device) ? 'Y' : 'D') + (device.C_NO || '') + sessionCode(device.CAISSE_SESSION) +
        dayDigits(time).slice(2) + pad(seq, 6);
  }
  // DUP_NUMIMP: the print this duplicate is, after the ticket's prints so far.
  function reprintNumber(header) { return (header.DO_PRINT_NB || 0) + 1; }
  // The duplicate's columns taken from the reprinted ticket, whose own operation type it keeps.
  function duplicateOfTicket(h, device) {
    return {MD_SITEGID: h.MD_SITEGID, MD_CAISSE: h.MD_CAISSE, MD_CAISSE_LIB: h.MD_CAISSE_LIB,
            MD_CAISSE_SESSION: h.MD_CAISSE_SESSION, MD_LOCALGID: h.MD_LOCALGID, DUP_NUMIMP: reprintNumber(h),
            DO_PIECE_INTERNAL: h.DO_PIECE_INTERNAL, DO_TYPE_OP: h.DO_TYPE_OP || typeOp(device, false), DO_DATE: h.DO_DATE};
  }

  // The affair a device names for its tickets (C_N_ANALYTIQUE above 0 and C_CA_NUM not empty),
  // or '' where it names none: a C_CA_NUM alone is no affair of the cash desk.
  function affairOf(device) {
    return device && Number(device.C_N_ANALYTIQUE) > 0 && device.C_CA_NUM ? String(device.C_CA_NUM) : '';
  }
  // A new ticket's affair columns from the device and the affair row found for it (null: none
  // found): empty texts where the device names none; refused where the row it names is missing
  // (an account that is no affair, or data on this workstation that lack what the shop set up).
  function ticketAffair(device, row) {
    var num = affairOf(device);
    if (!num) return {ok: true, CA_NUM: '', CA_INTITULE: ''};
    if (!row) {
      return {ok: false, error: 'Affaire ' + num + ' introuvable : vérifiez les paramètres de la caisse et lancez la synchronisation.'};
    }
    return {ok: true, CA_NUM: row.CA_NUM || num, CA_INTITULE: row.CA_INTITULE || ''};
  }

  // What an open session's device record does not carry: the closing of the session before it,
  // its time and balances, empty until this session's own closing.
  var CLOSING_MEMBERS = ['CAISSE_SESSION_CLOTURE', 'CAISSE_SESSION_CLOTURE_FH_UTC', 'CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE',
    'CAISSE_SESSION_CLOTURE_SOLDE_CAISSE', 'CAISSE_SESSION_CLOTURE_SOLDE_ECART', 'CLOTURE_SOLDE_FOND_CAISSE',
    'CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS'];
  function openedDevice() {
    var out = {};
    CLOSING_MEMBERS.forEach(function (k) { out[k] = null; });
    return out;
  }

  // A record time as a person reads it: "16/12/2026 10:05:09"; the earlier form without the
  // letter T reads the same, any other text is shown as it is.
  function shownTime(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}:\d{2}:\d{2})/.exec(String(text || ''));
    return m ? m[3] + '/' + m[2] + '/' + m[1] + ' ' + m[4] : String(text || '');
  }
  // A line whose article is left off printed tickets (AR_NOTIMP), as the line keeps it.
  function notPrinted(line) {
    try { return !!(line.CL_EXTRAS && JSON.parse(line.CL_EXTRAS).AR_NOTIMP); } catch (e) { return false; }
  }

  return {pad: pad, typeOp: typeOp, dayDigits: dayDigits, sessionLocalId: sessionLocalId, ticketIdentity: ticketIdentity, FROM_HEADER: FROM_HEADER,
          fromHeader: fromHeader, markRows: markRows, markTicket: markTicket, extras: extras, CLOSING_MEMBERS: CLOSING_MEMBERS,
          openedDevice: openedDevice, ORIGIN: ORIGIN, paymentMode: paymentMode,
          shownTime: shownTime, notPrinted: notPrinted, affairOf: affairOf, ticketAffair: ticketAffair, REASONS: REASONS, OTHER_REASON: OTHER_REASON, dupReason: dupReason, sessionCode: sessionCode,
          duplicatePiece: duplicatePiece, reprintNumber: reprintNumber, duplicateOfTicket: duplicateOfTicket,
          saveNumber: saveNumber, nextSave: nextSave};
});
