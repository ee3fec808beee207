// The signed records of a cash-desk session and their texts. Every record that leaves the cash
// desk is signed with ECDSA P-256 and SHA-256 (Web Crypto) over one canonical text and takes the
// next place of one of the session's four chains: its number in that chain (SEQ) is inside the
// signed text, and it names the record before it in the same chain. Tickets (sales, return
// vouchers, cancelled tickets) follow the session's previous signed ticket, in the header's own
// columns; duplicates follow the session's previous duplicate, in theirs. The records that are no
// table rows carry their links inside themselves, so that no ticket or duplicate column names
// them: the session's journal (its payment fixes, then the Z closing) and its cash movements. The
// same file runs in the page
// (VTQ.signature) and under node (tools/verify-chain.mjs and the page tests), so that each text
// is written by one function only; the chain's verifier is ui/js/chain.js, the Z closing's record
// is made in ui/js/zrecord.js.
(function (root, factory) {
  'use strict';
  // Node 18 (Debian 12's) has Web Crypto only as the crypto module's webcrypto, not as a global.
  if (typeof module === 'object' && module.exports) module.exports = factory(globalThis.crypto || require('node:crypto').webcrypto);
  else root.VTQ.signature = factory(root.crypto);
})(this, function (crypto) {
  'use strict';
  var ALGORITHM = {name: 'ECDSA', namedCurve: 'P-256'};
  var SIGNING = {name: 'ECDSA', hash: 'SHA-256'};
  // The format of the texts signed now, and those the verifier reads: each record is read by the
  // format its own text names, so that the records signed before an upgrade still check. Format 4
  // differs from 3 in the duplicate's signed data alone: the nine values the shop's server reads
  // there, then the chain's text.
  var FORMAT = 'VTQ-SIG-4';
  var FORMATS = {'VTQ-SIG-3': 3, 'VTQ-SIG-4': 4};
  // The session's chains.
  var CHAINS = {TICKET: 'TICKET', DUPLICATA: 'DUPLICATA', JOURNAL: 'JOURNAL', MOUVEMENT: 'MOUVEMENT'};

  // The stored columns of the ticket tables, in table order.
  var COLUMNS = {
    ENTETE: ['ID', 'MD_DOGID', 'MD_SITEGID', 'MD_SITE', 'MD_CAISSE', 'MD_CAISSE_LIB', 'MD_CAISSIERGID', 'MD_CAISSIER',
      'MD_CAISSIER_LIB', 'MD_CAISSE_SESSION', 'MD_LOCALGID', 'MD_DATE_CREATION', 'MD_CBMARQ', 'DO_PIECE', 'DO_PIECE_INTERNAL',
      'DO_DATE', 'DO_DATE_UTC', 'CO_NO', 'CO_LIB', 'DO_DEVISE', 'DO_DEVISELIB', 'DO_DEVISE_FORMAT', 'DO_DEVISE_INV', 'DO_COURS',
      'DO_REF', 'DO_COORD02', 'DO_COORD03', 'DO_COORD04', 'DO_TIERS', 'CT_INTITULE', 'CT_TAUX01', 'DO_REM_CONFLICT_MODE',
      'DO_TOTALHT', 'DO_TOTALHTNET', 'DO_TOTALTTC', 'DO_TOTALTTC_P', 'DO_SOLDETTC', 'DO_NETAPAYER', 'DO_MONTANTREGLE',
      'DO_TAXES', 'ZSYNCUP_FLAG', 'ZSYNCUP_STATUS', 'ZSYNCUP_ERROR_MESSAGE', 'ZSYNCUP_DATETIME', 'ZSYNCUP_FEEDID',
      'ZTICKET_STATUS', 'ZSTORAGE_MODE', 'LC_CARTE_NUM', 'DE_NO', 'DE_INTITULE', 'DO_SOUCHE', 'DO_SOUCHELIB', 'CA_NUM',
      'CA_INTITULE', 'DO_PRINT_NB', 'DO_PRINT_AT', 'DO_PRINT_LAST', 'DO_EMAIL_NB', 'DO_EMAIL_AT', 'DO_EMAIL_LAST',
      'DO_EMAIL_1', 'DO_EMAIL_2', 'DO_EMAIL_3', 'CL_EXTRAS', 'DO_TYPE_OP', 'DO_NB_LIGNES', 'DO_TOT_QTE', 'VTQ_APP_VERSION',
      'DO_PIECE_INTERNAL_PREVIOUS', 'DO_SIGNATURE_OFFLINE', 'DO_SIGNATURE_REPORT', 'DO_SIGNATURE', 'DO_SIGNATURE_DATETIME',
      'DO_SIGNATURE_PREVIOUS', 'DO_TAXE_ITEMS_JSON', 'DO_SIGNATURE_DATA', 'DO_RG_ESP_RECU_TOT', 'DO_RG_ESP_RENDU_TOT',
      'DO_RG_MONTANTECART', 'DO_MONTANTREGLE_F', 'DO_MOREPARAMS_JSON', 'DO_DATEDEBUT', 'DO_DATEFIN', 'DO_REMISE_MT',
      'ZSYNCAGENTUP_FLAG', 'ZSYNCAGENTUP_STATUS', 'ZSYNCAGENTUP_ERROR_MESSAGE', 'ZSYNCAGENTUP_DATETIME', 'ZSYNCAGENTUP_FEEDID'],
    LIGNE: ['ID', 'MD_DOGID', 'PK_ID', 'MD_SITEGID', 'MD_SITE', 'MD_CAISSE', 'MD_CAISSIERGID', 'MD_CAISSIER',
      'MD_CAISSE_SESSION', 'MD_LOCALGID', 'MD_DATE_CREATION', 'MD_CBMARQ', 'DL_NO', 'DO_PIECE', 'DO_PIECE_INTERNAL', 'DL_LIGNE',
      'DE_NO', 'DE_INTITULE', 'AR_REF', 'FA_CODEFAMILLE', 'AR_REFCOMPOSE', 'DL_DESIGN', 'AG_NO1', 'AG_NO1LIB', 'AG_NO2',
      'AG_NO2LIB', 'AR_SUIVISTOCK', 'LS_NOSERIE', 'LS_COMPLEMENT', 'LS_PEREMPTION', 'LS_FABRICATION', 'LS_QTE', 'DL_QTE',
      'DL_PRIXUNITAIRE', 'DL_PRIXUNITAIRE_NC', 'DL_REMISE01REM_VALEUR', 'DL_REMISE01REM_TYPE', 'DL_REMISE02REM_VALEUR',
      'DL_REMISE02REM_TYPE', 'DL_REMISE03REM_VALEUR', 'DL_REMISE03REM_TYPE', 'DL_REMISE_LIB', 'DL_REMISE_MT', 'DL_TAXE1',
      'DL_CODETAXE1', 'DL_TYPETAUX1', 'DL_TYPETAXE1', 'DL_TAXE2', 'DL_CODETAXE2', 'DL_TYPETAUX2', 'DL_TYPETAXE2', 'DL_TAXE3',
      'DL_CODETAXE3', 'DL_TYPETAUX3', 'DL_TYPETAXE3', 'EU_QTE', 'EU_ENUMERE', 'DL_TTC', 'DL_PUTTC', 'DL_PUTTC_NC',
      'DL_MONTANTHT', 'DL_MONTANTTTC', 'DL_MONTANTTTC_AVANTREMISE', 'DL_VALORISE', 'DL_TIMBRE', 'DL_REMISEG', 'DL_NOSOUSTOTAL',
      'EST_SOUSTOTAL', 'NBLIGNES_SOUSTOTAL', 'DL_LCREC', 'DL_LCREC_DATE', 'LC_REC_PTS_NB', 'LC_PG_GID', 'LC_REC_GID',
      'LC_REC_TYPE', 'DL_GIFTCARD', 'DL_GF_CARTE_NUM', 'DL_GF_CARTE_DESIGNATION', 'DL_GF_C_TOTAL_TTC_INIT', 'DL_GF_DATE_DEBUT',
      'DL_GF_DATE_EXP', 'CL_EXTRAS', 'Z_CHECKED'],
    REGLEMENT: ['ID', 'MD_DOGID', 'PK_ID', 'MD_SITEGID', 'MD_SITE', 'MD_CAISSE', 'MD_CAISSIERGID', 'MD_CAISSIER',
      'MD_CAISSE_SESSION', 'MD_LOCALGID', 'MD_DATE_CREATION', 'MD_CBMARQ', 'RG_NO_INTERNAL', 'DO_PIECE', 'DO_PIECE_INTERNAL',
      'RG_DATE', 'N_REGLEMENT_MODE', 'N_REGLEMENT', 'N_REGLEMENTLIB', 'RG_MONTANT', 'RG_PROV', 'N_DEVISE_ENABLE', 'N_DEVISE',
      'N_DEVISE_LIB', 'RG_MONTANTDEV', 'RG_COURS', 'RG_REFERENCE', 'RG_ECART', 'JO_NUMECART', 'CG_NUMECART', 'RG_MONTANTECART',
      'RG_MONTANTECART_F', 'RG_ESP_RECU', 'RG_ESP_RENDU', 'RG_MONTANT_F'],
    DUPLICATA: ['ID', 'DUP_PIECE_INTERNAL', 'MD_SITEGID', 'MD_CAISSE', 'MD_CAISSE_LIB', 'MD_CAISSIERGID', 'MD_CAISSIER',
      'MD_CAISSIER_LIB', 'MD_CAISSE_SESSION', 'MD_LOCALGID', 'MD_DATE_CREATION', 'DUP_DATE', 'DUP_DATE_UTC', 'DUP_NUMIMP',
      'DO_PIECE_INTERNAL', 'DO_TYPE_OP', 'DO_DATE', 'DUP_MOTIF', 'DUP_MOTIF_LIB', 'DUP_MOTIF_AUTRE', 'VTQ_APP_VERSION',
      'DUP_PIECE_INTERNAL_PREVIOUS', 'DUP_SIGNATURE_OFFLINE', 'DUP_SIGNATURE_DATETIME', 'DUP_SIGNATURE_REPORT', 'DUP_SIGNATURE',
      'DUP_SIGNATURE_PREVIOUS', 'DUP_SIGNATURE_DATA', 'ZSYNCUP_FLAG', 'ZSYNCUP_STATUS', 'ZSYNCUP_ERROR_MESSAGE',
      'ZSYNCUP_DATETIME', 'ZSYNCUP_FEEDID']
  };
  // The columns outside the signed text: the row number the database gives, the values that
  // legitimately change after a record is signed (print and e-mail marks, sync-up states), and
  // the signature and signed text themselves.
  var SYNC_UP = ['ZSYNCUP_FLAG', 'ZSYNCUP_STATUS', 'ZSYNCUP_ERROR_MESSAGE', 'ZSYNCUP_DATETIME', 'ZSYNCUP_FEEDID'];
  var UNSIGNED = {
    ENTETE: ['ID', 'DO_PRINT_NB', 'DO_PRINT_AT', 'DO_PRINT_LAST', 'DO_EMAIL_NB', 'DO_EMAIL_AT', 'DO_EMAIL_LAST',
      'DO_EMAIL_1', 'DO_EMAIL_2', 'DO_EMAIL_3', 'DO_SIGNATURE', 'DO_SIGNATURE_DATA'].concat(SYNC_UP,
      SYNC_UP.map(function (c) { return c.replace('ZSYNCUP_', 'ZSYNCAGENTUP_'); })),
    LIGNE: ['ID'],
    REGLEMENT: ['ID'],
    DUPLICATA: ['ID', 'DUP_SIGNATURE', 'DUP_SIGNATURE_DATA'].concat(SYNC_UP)
  };
  var SIGNED = {};
  Object.keys(COLUMNS).forEach(function (t) {
    SIGNED[t] = COLUMNS[t].filter(function (c) { return UNSIGNED[t].indexOf(c) < 0; });
  });
  var SECTIONS_OF = {ENTETE: SIGNED.ENTETE, LIGNE: SIGNED.LIGNE};
  // Where a ticket keeps its payment fixes: the member CORRECTIONS of the header's CL_EXTRAS (each
  // fix a signed record of the journal, so outside the ticket's text). A fix rewrites payments
  // whole, and the header's totals that follow them: each change names its table, the payment
  // (none for the header), the column, and the value before and after.
  var TRAIL = 'CORRECTIONS';
  var FIXED = {ENTETE: SIGNED.ENTETE.filter(function (c) { return c !== 'CL_EXTRAS'; }),
               REGLEMENT: SIGNED.REGLEMENT.filter(function (c) { return c !== 'PK_ID' && c !== 'DO_PIECE_INTERNAL'; })};
  // The fields of the journal's records, which are no table rows.
  var LINKS = ['SIGNED_AT', 'PREVIOUS_PIECE', 'PREVIOUS_SIGNATURE'];
  var CORRECTION_FIELDS = ['PIECE', 'DO_PIECE_INTERNAL', 'MD_CAISSE', 'MD_CAISSE_SESSION', 'MD_CAISSIERGID', 'DATE',
    'MOTIF'].concat(LINKS);
  var CHANGE_FIELDS = ['TABLE', 'PK_ID', 'FIELD', 'FROM', 'TO'];
  var MOVEMENT_FIELDS = ['PIECE', 'MD_CAISSE', 'MD_CAISSE_SESSION', 'MD_CAISSIERGID', 'MD_DATE_CREATION', 'EC_NATURE', 'EC_SENS',
    'EC_MONTANT', 'EC_INTITULE', 'N_REGLEMENT'].concat(LINKS);
  // The closing: its session, the last number of the tickets', the duplicates' and the movements'
  // chains, the drawer (expected, counted, gap in cents), then the totals by payment mode and by
  // tax, the count by note and coin and the session's movements.
  var CLOSING_FIELDS = ['PIECE', 'MD_CAISSE', 'MD_CAISSE_SESSION', 'CAISSE_SESSION_OUVERTURE', 'DATE', 'RECORDS',
    'LAST_TICKET', 'LAST_DUPLICATA', 'LAST_MOUVEMENT', 'EXPECTED', 'COUNTED', 'GAP'].concat(LINKS);
  // The record of a session's key, signed with that key as it is made: the session, the key, and
  // what vouches for the key before it (its kind CLOTURE: the previous session's closing record,
  // with the key that signed it, for the session's first key; CLE: the session's own key record
  // before it, for a key made again after a restart; none where nothing signed comes before).
  var KEY_FIELDS = ['PIECE', 'MD_CAISSE', 'MD_CAISSE_SESSION', 'PUBLIC_KEY', 'PREVIOUS_KIND', 'PREVIOUS_SESSION',
    'PREVIOUS_KEY'].concat(LINKS);
  // The opening: the last ticket and duplicate numbers the session starts after on this workstation.
  var OPENING_FIELDS = ['PIECE', 'MD_CAISSE', 'MD_CAISSE_SESSION', 'LAST_TICKET', 'LAST_DUPLICATA', 'SIGNED_AT'];
  var MODE_FIELDS = ['MODE', 'CENTS'], TAX_FIELDS = ['CODE', 'RATE', 'HT', 'TVA'];
  var COUNT_FIELDS = ['CP_LIB', 'CP_VAL', 'CP_QTE', 'CP_TOTAL'], CLOSING_MOVEMENT_FIELDS = ['PIECE', 'EC_SENS', 'EC_MONTANT', 'SIGNATURE'];

  // --- the canonical text ------------------------------------------------------------------------
  // A value: empty for none, false and zero (the local API answers an absent decimal as 0, the
  // database file as null); true as 1; numbers to 15 significant digits in their shortest form;
  // texts with the backslash, the separator and line breaks escaped.
  function value(v) {
    if (v === null || v === undefined || v === false || v === 0 || v === '') return '';
    if (v === true) return '1';
    if (typeof v === 'number') return isFinite(v) ? String(Number(v.toPrecision(15))) : '';
    return String(v).replace(/[\\|\n\r]/g, function (c) { return '\\' + (c === '\n' ? 'n' : c === '\r' ? 'r' : c); });
  }
  function row(record, fields) {
    return fields.map(function (f) { return value(record ? record[f] : null); }).join('|');
  }
  // A line of the text split at its separators (an escaped one stays in its value).
  function splitRow(line) {
    var out = [], cur = '';
    for (var i = 0; i < line.length; i++) {
      var c = line.charAt(i);
      if (c === '\\' && i + 1 < line.length) { cur += c + line.charAt(++i); continue; }
      if (c === '|') { out.push(cur); cur = ''; continue; }
      cur += c;
    }
    out.push(cur);
    return out;
  }
  function jsonObject(text) {
    if (typeof text !== 'string' || !text) return null;
    try {
      var v = JSON.parse(text);
      return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
    } catch (e) { return null; }
  }
  // The header's CL_EXTRAS as signed: without the fixes made after the ticket was signed.
  function extrasSigned(text) {
    var o = jsonObject(text);
    if (!o) return text;
    var rest = {};
    Object.keys(o).forEach(function (k) { if (k !== TRAIL) rest[k] = o[k]; });
    return Object.keys(rest).length ? JSON.stringify(rest) : null;
  }
  // A value of a signed row as it was before value() escaped it.
  function unescaped(v) {
    return String(v).replace(/\\(.)/g, function (m, c) { return c === 'n' ? '\n' : c === 'r' ? '\r' : c; });
  }
  // The value a signed text holds in a column of its first section `section` (null without it).
  function signedValue(data, section, column) {
    var fields = SECTIONS_OF[section], at = fields ? fields.indexOf(column) : -1;
    var line = String(data || '').split('\n').filter(function (l) { return l.indexOf(section + '=') === 0; })[0];
    if (at < 0 || line === undefined) return null;
    var v = splitRow(line.slice(section.length + 1))[at];
    return v === undefined ? null : unescaped(v);
  }
  // A ticket's signed text read back: its number and its header, lines and payments as signed, each
  // column's value as text ("" for none); null for a text that is no ticket of a format read here.
  function signedTicket(data) {
    var lines = String(data || '').split('\n');
    if (!/^VTQ-SIG-\d+ TICKET$/.test(lines[0]) || !readable(formatOf(data))) return null;
    var out = {SEQ: seqOf(data), ENTETE: null, LIGNES: [], REGLEMENTS: []};
    lines.slice(2).forEach(function (l) {
      var name = l.slice(0, l.indexOf('='));
      var fields = SIGNED[name];
      if (!fields) return;
      var values = splitRow(l.slice(name.length + 1)), r = {};
      fields.forEach(function (f, i) { r[f] = values[i] === undefined ? '' : unescaped(values[i]); });
      if (name === 'ENTETE') out.ENTETE = out.ENTETE || r;
      else (name === 'LIGNE' ? out.LIGNES : out.REGLEMENTS).push(r);
    });
    return out.ENTETE && out.SEQ !== null ? out : null;
  }
  // The header's DO_MOREPARAMS_JSON as signed. Its member SAUVEGARDE numbers the writes of the
  // stored ticket, the ones after its signature too (the print marks, a payment fix, the sync-up's
  // flag), so that a late copy never replaces a later write: the number is the one the signed
  // text holds (or none where it held none), every other member as stored.
  var SAVE_MEMBER = 'SAUVEGARDE';
  function moreParamsSigned(text, data) {
    var stored = jsonObject(text);
    var signedText = signedValue(data, 'ENTETE', 'DO_MOREPARAMS_JSON');
    var signed = jsonObject(signedText);
    if (!stored || !signed || stored[SAVE_MEMBER] === signed[SAVE_MEMBER]) return text;
    if (signed[SAVE_MEMBER] === undefined) delete stored[SAVE_MEMBER];
    else stored[SAVE_MEMBER] = signed[SAVE_MEMBER];
    // Only where nothing else differs: otherwise the stored text is the one compared, and named.
    return JSON.stringify(stored) === signedText ? signedText : text;
  }
  function trailOf(header) {
    var o = jsonObject(header && header.CL_EXTRAS);
    return o && Array.isArray(o[TRAIL]) ? o[TRAIL] : [];
  }
  function byPkId(a, b) { return String(a.PK_ID) < String(b.PK_ID) ? -1 : String(a.PK_ID) > String(b.PK_ID) ? 1 : 0; }

  function text(kind, seq, sections, format) {
    var out = [(format || FORMAT) + ' ' + kind, 'SEQ=' + seq];
    sections.forEach(function (s) { out.push(s[0] + '=' + s[1]); });
    return out.join('\n');
  }
  // A whole ticket {ENTETE, LIGNES, REGLEMENTS}: its header, its lines and payments by PK_ID.
  // signed: the header and payments as signed (the stored ones with their fixes undone), else the stored.
  function ticketText(ticket, seq, signed, format) {
    var header = signed && signed.ENTETE || ticket.ENTETE;
    var payments = signed && signed.REGLEMENTS;
    var h = Object.assign({}, header, {CL_EXTRAS: extrasSigned(header.CL_EXTRAS)});
    var sections = [['ENTETE', row(h, SIGNED.ENTETE)]];
    (ticket.LIGNES || []).slice().sort(byPkId).forEach(function (l) { sections.push(['LIGNE', row(l, SIGNED.LIGNE)]); });
    (payments || ticket.REGLEMENTS || []).slice().sort(byPkId).forEach(function (p) { sections.push(['REGLEMENT', row(p, SIGNED.REGLEMENT)]); });
    return text('TICKET', seq, sections, format);
  }
  // The nine values of a duplicate's signed data, as the shop's server reads them: its number, the
  // ticket's operation type, the reprint number, the reprint time in UTC, the cashier, that time
  // again, the ticket's number, "O" where the chain starts ("N" otherwise), the previous signature.
  var DUPLICATE_VALUES = ['DUP_PIECE_INTERNAL', 'DO_TYPE_OP', 'DUP_NUMIMP', 'DUP_DATE_UTC', 'MD_CAISSIERGID', 'DUP_DATE_UTC',
    'DO_PIECE_INTERNAL', 'DUP_SIGNATURE_REPORT', 'DUP_SIGNATURE_PREVIOUS'];
  function duplicateValues(dup) {
    return DUPLICATE_VALUES.map(function (f) {
      var v = dup[f];
      if (f === 'DUP_NUMIMP') return String(Number(v) || 0);
      if (f === 'DUP_SIGNATURE_REPORT') return Number(v) === 1 ? 'O' : 'N';
      return v === null || v === undefined ? '' : String(v);
    }).join(',');
  }
  // From format 4 on, the duplicate's signed data is its nine values, then the chain's text.
  function duplicateText(dup, seq, format) {
    var chainText = text('DUPLICATA', seq, [['DUPLICATA', row(dup, SIGNED.DUPLICATA)]], format);
    return FORMATS[format || FORMAT] >= 4 ? duplicateValues(dup) + '\n' + chainText : chainText;
  }
  function correctionText(c, seq, format) {
    return text('CORRECTION', seq, [['CORRECTION', row(c, CORRECTION_FIELDS)]].concat((c.CHANGES || []).map(function (x) {
      return ['CHANGE', row(x, CHANGE_FIELDS)];
    })), format);
  }
  function movementText(m, seq, format) { return text('MOUVEMENT', seq, [['MOUVEMENT', row(m, MOVEMENT_FIELDS)]], format); }
  // The closing: its fields, then the session's totals, the drawer's count and its movements.
  function closingText(z, seq, format) {
    return text('CLOTURE', seq, [['CLOTURE', row(z, CLOSING_FIELDS)]].concat(
      (z.BY_MODE || []).map(function (m) { return ['REGLEMENT', row(m, MODE_FIELDS)]; }),
      (z.BY_TAX || []).map(function (t) { return ['TAXE', row(t, TAX_FIELDS)]; }),
      (z.COUNT || []).map(function (c) { return ['COMPTE', row(c, COUNT_FIELDS)]; }),
      (z.MOVEMENTS || []).map(function (m) { return ['MOUVEMENT', row(m, CLOSING_MOVEMENT_FIELDS)]; })), format);
  }
  function keyText(k, seq, format) { return text('CLE', seq, [['CLE', row(k, KEY_FIELDS)]], format); }
  function openingText(o, format) { return text('OUVERTURE', 1, [['OUVERTURE', row(o, OPENING_FIELDS)]], format); }
  // The fields of the first `section` of a signed text of that kind, as text; null without it.
  function recordOf(data, kind) {
    var lines = String(data || '').split('\n');
    var fields = SECTIONS[kind] && SECTIONS[kind][kind];
    if (!fields || !new RegExp('^VTQ-SIG-\\d+ ' + kind + '$').test(lines[0])) return null;
    var line = lines.filter(function (l) { return l.indexOf(kind + '=') === 0; })[0];
    if (line === undefined) return null;
    var values = splitRow(line.slice(kind.length + 1)), out = {};
    fields.forEach(function (f, i) { out[f] = values[i] === undefined ? '' : unescaped(values[i]); });
    return out;
  }
  // The number a signed text gives its record, or null.
  function seqOf(data) {
    var m = /(?:^|\n)VTQ-SIG-\d+ [^\n]*\nSEQ=(\d+)(\n|$)/.exec(String(data || ''));
    return m ? parseInt(m[1], 10) : null;
  }
  // The format a signed text names ("VTQ-SIG-3" …), or null.
  function formatOf(data) {
    var m = /(?:^|\n)(VTQ-SIG-\d+) /.exec(String(data || ''));
    return m ? m[1] : null;
  }
  function readable(format) { return !!FORMATS[format]; }
  // The fields of each section of each kind of text; a repeated section is named with its rank.
  var SECTIONS = {
    TICKET: {ENTETE: SIGNED.ENTETE, LIGNE: SIGNED.LIGNE, REGLEMENT: SIGNED.REGLEMENT},
    DUPLICATA: {DUPLICATA: SIGNED.DUPLICATA},
    CORRECTION: {CORRECTION: CORRECTION_FIELDS, CHANGE: CHANGE_FIELDS},
    MOUVEMENT: {MOUVEMENT: MOVEMENT_FIELDS},
    CLE: {CLE: KEY_FIELDS},
    OUVERTURE: {OUVERTURE: OPENING_FIELDS},
    CLOTURE: {CLOTURE: CLOSING_FIELDS, REGLEMENT: MODE_FIELDS, TAXE: TAX_FIELDS, COMPTE: COUNT_FIELDS,
              MOUVEMENT: CLOSING_MOVEMENT_FIELDS}
  };
  var REPEATED = {LIGNE: true, REGLEMENT: true, CHANGE: true, TAXE: true, COMPTE: true, MOUVEMENT: true};
  // The first section that the two texts hold a different number of times.
  function countDiffering(a, b) {
    function counts(lines) {
      var c = {};
      lines.forEach(function (l) { var n = l.split('=')[0]; c[n] = (c[n] || 0) + 1; });
      return c;
    }
    var x = counts(a), y = counts(b);
    return a.concat(b).map(function (l) { return l.split('=')[0]; }).filter(function (n) { return x[n] !== y[n]; })[0] || null;
  }
  // Where a text rebuilt from the stored values first differs from the signed one: the section
  // that one of them holds more often (a line taken out), else the first field (a column) that
  // differs and its section, ranked when it repeats. Null when they are equal.
  function difference(rebuilt, signed) {
    var a = String(rebuilt).split('\n'), b = String(signed || '').split('\n');
    // A duplicate's nine values before its chain's text.
    if (!/^VTQ-SIG-/.test(a[0])) {
      if (a[0] !== b[0]) {
        var x0 = a[0].split(','), y0 = String(b[0]).split(',');
        for (var k = 0; k < Math.max(x0.length, y0.length); k++) {
          if (x0[k] !== y0[k]) return {field: DUPLICATE_VALUES[k] || null, where: 'DUPLICATA'};
        }
      }
      a = a.slice(1);
      b = b.slice(1);
    }
    var sections = SECTIONS[a[0].replace(/^VTQ-SIG-\d+ /, '')] || {};
    var missing = countDiffering(a, b);
    if (missing) return {field: null, where: missing};
    var rank = {};
    for (var i = 0; i < Math.max(a.length, b.length); i++) {
      var name = (a[i] || '').split('=')[0];
      rank[name] = (rank[name] || 0) + 1;
      if (a[i] === b[i]) continue;
      var where = name + (REPEATED[name] ? ' ' + rank[name] : '');
      if (name !== (b[i] || '').split('=')[0] || !sections[name]) return {field: null, where: name};
      var x = splitRow(a[i].slice(name.length + 1)), y = splitRow(b[i].slice(name.length + 1));
      // A ticket's line by its number as signed (DL_NO), in whose order the receipt prints the
      // lines, not by its rank in the signed text; a line without one by its rank.
      // A payment likewise by its number as signed (RG_NO_INTERNAL), in whose order the receipt
      // prints the payments.
      if ((name === 'LIGNE' || name === 'REGLEMENT') && sections === SECTIONS.TICKET) {
        var no = Number(unescaped(y[SIGNED[name].indexOf(name === 'LIGNE' ? 'DL_NO' : 'RG_NO_INTERNAL')]));
        if (Number.isInteger(no) && no > 0) where = name + ' ' + no;
      }
      for (var j = 0; j < Math.max(x.length, y.length); j++) {
        if (x[j] !== y[j]) return {field: sections[name][j] || null, where: where};
      }
    }
    return null;
  }

  // --- keys and signatures -----------------------------------------------------------------------
  // Base64 of bytes and back, in the page and under node alike.
  function toBase64(bytes) {
    var s = '';
    var b = new Uint8Array(bytes);
    for (var i = 0; i < b.length; i++) s += String.fromCharCode(b[i]);
    return btoa(s);
  }
  function fromBase64(text64) {
    var s = atob(String(text64 || ''));
    var b = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) b[i] = s.charCodeAt(i);
    return b;
  }
  function subtle() {
    if (!crypto || !crypto.subtle) throw new Error("La signature des tickets demande un contexte sécurisé.");
    return crypto.subtle;
  }
  // With a key object of the engine, or a signer that the host holds the key for (its sign(data)
  // answers the same base64 form).
  function sign(privateKey, data) {
    if (privateKey && typeof privateKey.sign === 'function') return Promise.resolve(privateKey.sign(data));
    return subtle().sign(SIGNING, privateKey, new TextEncoder().encode(data)).then(toBase64);
  }
  function verify(publicKey, data, signature) {
    var raw;
    try { raw = fromBase64(signature); } catch (e) { return Promise.resolve(false); }
    return subtle().verify(SIGNING, publicKey, raw, new TextEncoder().encode(data)).catch(function () { return false; });
  }
  // A session's key pair: the private key cannot be exported, not even by the page that signs.
  function generateKeyPair() { return subtle().generateKey(ALGORITHM, false, ['sign', 'verify']); }
  // A public key as the operator gives it: the base64 of its point (as printed, spaces and line
  // breaks allowed) or of its SPKI form.
  function importPublicKey(typed) {
    return Promise.resolve().then(function () {
      var bytes = fromBase64(String(typed || '').replace(/\s+/g, ''));
      return subtle().importKey(bytes.length === 65 ? 'raw' : 'spki', bytes, ALGORITHM, true, ['verify']);
    });
  }
  // The printed form of a public key: the base64 of its point, in groups of eight.
  function publicKeyText(publicKey) {
    return subtle().exportKey('raw', publicKey).then(function (raw) {
      return toBase64(raw).match(/.{1,8}/g).join(' ');
    });
  }
  // Its fingerprint: the first 24 hexadecimal digits of the SHA-256 of its SPKI form, by four.
  function fingerprint(publicKey) {
    return subtle().exportKey('spki', publicKey).then(function (spki) {
      return subtle().digest('SHA-256', spki);
    }).then(function (d) {
      var hex = Array.prototype.map.call(new Uint8Array(d), function (x) { return (x + 0x100).toString(16).slice(1); }).join('');
      return hex.slice(0, 24).match(/.{4}/g).join(' ');
    });
  }

  // The signature's short form on the receipt: its characters 3, 7, 13 and 19.
  function shortForm(signature) {
    var s = String(signature || '');
    return s.length < 19 ? '' : s.charAt(2) + s.charAt(6) + s.charAt(12) + s.charAt(18);
  }

  // --- signing: each record takes the place after the last one of its chain ------------------------
  // head: the chain's last signed record {SEQ, PIECE, SIGNATURE}, or null before its first.
  // Each signer answers the new head, which the caller keeps once the record is stored.
  function nextSeq(head) { return head ? head.SEQ + 1 : 1; }
  function headOf(seq, piece, signature) { return {SEQ: seq, PIECE: piece, SIGNATURE: signature}; }
  // The head a stored record gives its chain, or null when it carries no readable number.
  function headOfRecord(piece, data, signature) {
    var seq = seqOf(data);
    return seq === null ? null : headOf(seq, piece, signature);
  }
  // The later of two heads of one chain.
  function laterHead(a, b) { return !a ? b || null : !b ? a : b.SEQ > a.SEQ ? b : a; }

  // A record of a chain (a ticket's header, prefix DO_, or a duplicate, DUP_) after the chain's
  // `head`: its chain columns, then the text `textOf(seq)` signed. Every signature column is set
  // again with the signature itself, in one step: the record may be copied into a save, or given
  // back unsigned by a closing that failed, while the signature is made, and no copy may hold the
  // data without its signature or the reverse.
  function signChained(record, prefix, head, privateKey, stamp, textOf) {
    var seq = nextSeq(head);
    var columns = {};
    columns[prefix + 'SIGNATURE_DATETIME'] = stamp;
    columns[prefix + 'PIECE_INTERNAL_PREVIOUS'] = head ? head.PIECE : '';
    columns[prefix + 'SIGNATURE_PREVIOUS'] = head ? head.SIGNATURE : '';
    columns[prefix + 'SIGNATURE_OFFLINE'] = 1;
    columns[prefix + 'SIGNATURE_REPORT'] = head ? 0 : 1;
    Object.assign(record, columns);
    columns[prefix + 'SIGNATURE_DATA'] = textOf(seq);
    record[prefix + 'SIGNATURE_DATA'] = null;
    record[prefix + 'SIGNATURE'] = null;
    return sign(privateKey, columns[prefix + 'SIGNATURE_DATA']).then(function (sig) {
      Object.assign(record, columns);
      record[prefix + 'SIGNATURE'] = sig;
      return headOf(seq, record[prefix + 'PIECE_INTERNAL'], sig);
    });
  }
  // A ticket closed or cancelled, its totals computed and nothing more to change before it is
  // stored: after the session's previous signed ticket, or starting the chain (REPORT 1).
  // (The signers write today's format; `format` names an earlier one, as a build before wrote it.)
  function signTicket(ticket, head, privateKey, stamp, format) {
    return signChained(ticket.ENTETE, 'DO_', head, privateKey, stamp, function (seq) { return ticketText(ticket, seq, null, format); });
  }
  // A duplicate, after the session's previous duplicate.
  function signDuplicate(dup, head, privateKey, stamp, format) {
    return signChained(dup, 'DUP_', head, privateKey, stamp, function (seq) { return duplicateText(dup, seq, format); });
  }
  // A record that is no table row (a fix, a movement, a closing): its fields, links, text and
  // signature together.
  var JOURNAL_TEXTS = {CORRECTION: correctionText, MOUVEMENT: movementText, CLOTURE: closingText};
  function signJournal(record, kind, head, privateKey, stamp, format) {
    var seq = nextSeq(head);
    record.SEQ = seq;
    record.SIGNED_AT = stamp;
    record.PREVIOUS_PIECE = head ? head.PIECE : '';
    record.PREVIOUS_SIGNATURE = head ? head.SIGNATURE : '';
    record.DATA = JOURNAL_TEXTS[kind](record, seq, format);
    return sign(privateKey, record.DATA).then(function (sig) {
      record.SIGNATURE = sig;
      return headOf(seq, record.PIECE, sig);
    });
  }
  // What a fix changes: every signed column of the header (but its trail) and of each payment
  // that differs between the ticket before and after, payments matched by PK_ID.
  function changesBetween(before, after) {
    var out = [];
    function diff(table, pk, a, b) {
      FIXED[table].forEach(function (f) {
        if (value(a[f]) !== value(b[f])) out.push({TABLE: table, PK_ID: pk, FIELD: f, FROM: a[f] === undefined ? null : a[f], TO: b[f] === undefined ? null : b[f]});
      });
    }
    diff('ENTETE', null, before.ENTETE, after.ENTETE);
    var was = {};
    (before.REGLEMENTS || []).forEach(function (p) { was[p.PK_ID] = p; });
    (after.REGLEMENTS || []).slice().sort(byPkId).forEach(function (p) { if (was[p.PK_ID]) diff('REGLEMENT', p.PK_ID, was[p.PK_ID], p); });
    return out;
  }
  // A payment fix of a closed ticket: `after` is the ticket `before` with its payments rewritten
  // and its header's totals following them; the fix, with its reason, is signed in the journal and
  // joins the header's trail of `after`; the ticket's own signature stays valid, the verifier
  // undoing its fixes. who: {MD_CAISSIERGID, DATE, MOTIF}.
  function signCorrection(before, after, who, head, privateKey, stamp, format) {
    var h = after.ENTETE;
    var trail = trailOf(before.ENTETE);
    var c = {PIECE: h.DO_PIECE_INTERNAL + '-CORR-' + (trail.length + 1), DO_PIECE_INTERNAL: h.DO_PIECE_INTERNAL,
             MD_CAISSE: h.MD_CAISSE, MD_CAISSE_SESSION: h.MD_CAISSE_SESSION, MD_CAISSIERGID: who.MD_CAISSIERGID,
             DATE: who.DATE, MOTIF: who.MOTIF, CHANGES: changesBetween(before, after)};
    return signJournal(c, 'CORRECTION', head, privateKey, stamp, format).then(function (next) {
      var extras = jsonObject(h.CL_EXTRAS) || jsonObject(before.ENTETE.CL_EXTRAS) || {};
      extras[TRAIL] = trail.concat([c]);
      h.CL_EXTRAS = JSON.stringify(extras);
      return {correction: c, head: next};
    });
  }
  // A cash movement as it happens, after the session's previous one: PIECE is its PK_ID.
  function signMovement(op, head, privateKey, stamp, format) {
    op.PIECE = op.PK_ID;
    return signJournal(op, 'MOUVEMENT', head, privateKey, stamp, format);
  }
  // The Z closing's record: z holds PIECE, MD_CAISSE, MD_CAISSE_SESSION, CAISSE_SESSION_OUVERTURE,
  // DATE, LAST_TICKET, LAST_DUPLICATA, LAST_MOUVEMENT, EXPECTED, COUNTED, GAP, BY_MODE, BY_TAX, COUNT
  // and MOVEMENTS, after the session's last payment fix;
  // it counts the journal's records before it.
  function signClosing(z, head, privateKey, stamp, format) {
    z.RECORDS = head ? head.SEQ : 0;
    return signJournal(z, 'CLOTURE', head, privateKey, stamp, format);
  }

  // The record of a key just made for a session, signed with it. previous: what vouches for the
  // key before it ({KIND, SESSION, PIECE, SIGNATURE, KEY: that record's key as printed}), or null.
  // Its number is its rank among the session's keys.
  function signKey(record, seq, previous, privateKey, stamp, format) {
    var p = previous || {};
    var data = keyText(Object.assign(record, {SEQ: seq, SIGNED_AT: stamp, PREVIOUS_KIND: p.KIND || '', PREVIOUS_SESSION: p.SESSION || '',
                                              PREVIOUS_PIECE: p.PIECE || '', PREVIOUS_SIGNATURE: p.SIGNATURE || '',
                                              PREVIOUS_KEY: p.KEY || ''}), seq, format);
    return sign(privateKey, data).then(function (signature) {
      return Object.assign(record, {DATA: data, SIGNATURE: signature});
    });
  }
  // The opening's numbers, signed with the session's key.
  function signOpening(record, privateKey, stamp, format) {
    var data = openingText(Object.assign(record, {SIGNED_AT: stamp}), format);
    return sign(privateKey, data).then(function (signature) { return Object.assign(record, {DATA: data, SIGNATURE: signature}); });
  }
  // A key as printed or as base64, compared without its spaces.
  function sameKey(a, b) { return !!a && !!b && String(a).replace(/\s+/g, '') === String(b).replace(/\s+/g, ''); }
  // Each check answered once per run, by what it checked (the key, the text, the signature): a
  // walk over a year of sessions at each card payment would otherwise take seconds.
  var checkedOnce = {};
  function verifiedWith(keyText, record, rebuilt) {
    if (!record || !record.DATA || !record.SIGNATURE || (rebuilt && rebuilt !== record.DATA)) return Promise.resolve(false);
    var id = String(keyText).replace(/\s+/g, '') + '\n' + record.SIGNATURE + '\n' + record.DATA;
    if (checkedOnce[id] === undefined) {
      checkedOnce[id] = importPublicKey(keyText).then(function (k) { return verify(k, record.DATA, record.SIGNATURE); }, function () { return false; });
    }
    return checkedOnce[id];
  }
  // The keys the workstation can vouch for, by session: from each anchor (a session and the key the
  // shell holds for it now), back along the key records, each signed with its own key and naming the
  // record before it with the key that signed that one: the session's key record before it, or the
  // previous session's closing record (signed with that session's last key, whose own record goes
  // on). A link that does not hold (a record missing, changed, or not signed by the key named) ends
  // the walk there: the keys before it are not vouched for. find: {keys(session): the session's key
  // records, closing(session): its closing record or null}, each a value or a promise. wanted: the
  // sessions whose keys are asked for (the walk stops once it has them all), or none for all.
  function vouchedKeys(anchors, find, wanted) {
    var out = {};
    function trust(session, key) {
      var list = out[session] || (out[session] = []);
      if (!list.some(function (k) { return sameKey(k, key); })) list.push(String(key).replace(/\s+/g, ''));
    }
    function keysOf(session) { return Promise.resolve(find.keys(session)).then(function (l) { return Array.isArray(l) ? l : []; }); }
    // The record of `key` in `session`, checked with that key (its text rebuilt from its fields).
    function recordOf(session, key, piece, signature) {
      return keysOf(session).then(function (list) {
        var r = list.filter(function (x) {
          return x && x.MD_CAISSE_SESSION === session && sameKey(x.PUBLIC_KEY, key) && (!piece || (x.PIECE === piece && x.SIGNATURE === signature));
        })[0];
        if (!r || seqOf(r.DATA) === null) return null;
        return verifiedWith(key, r, keyText(r, seqOf(r.DATA), formatOf(r.DATA))).then(function (ok) { return ok ? r : null; });
      });
    }
    function allFound() { return !!wanted && wanted.every(function (w) { return !!out[w]; }); }
    function back(r, steps) {
      if (!r || steps > 5000) return Promise.resolve();
      trust(r.MD_CAISSE_SESSION, r.PUBLIC_KEY);
      if (allFound()) return Promise.resolve();
      if (!r.PREVIOUS_KEY) return Promise.resolve();
      if (r.PREVIOUS_KIND === 'CLE') {
        if (r.PREVIOUS_SESSION !== r.MD_CAISSE_SESSION) return Promise.resolve();
        return recordOf(r.MD_CAISSE_SESSION, r.PREVIOUS_KEY, r.PREVIOUS_PIECE, r.PREVIOUS_SIGNATURE).then(function (p) { return back(p, steps + 1); });
      }
      if (r.PREVIOUS_KIND !== 'CLOTURE' || !r.PREVIOUS_SESSION) return Promise.resolve();
      return Promise.resolve(find.closing(r.PREVIOUS_SESSION)).then(function (z) {
        if (!z || z.PIECE !== r.PREVIOUS_PIECE || z.SIGNATURE !== r.PREVIOUS_SIGNATURE || z.MD_CAISSE_SESSION !== r.PREVIOUS_SESSION) return null;
        return verifiedWith(r.PREVIOUS_KEY, z, closingText(z, seqOf(z.DATA), formatOf(z.DATA))).then(function (ok) {
          return ok ? recordOf(r.PREVIOUS_SESSION, r.PREVIOUS_KEY) : null;
        });
      }).then(function (p) { return back(p, steps + 1); });
    }
    return (anchors || []).reduce(function (done, a) {
      return done.then(function () { return recordOf(a.session, a.key); }).then(function (r) { return back(r, 0); });
    }, Promise.resolve()).then(function () { return out; });
  }

  return {
    ALGORITHM: ALGORITHM, FORMAT: FORMAT, FORMATS: FORMATS, formatOf: formatOf, readable: readable,
    DUPLICATE_VALUES: DUPLICATE_VALUES, duplicateValues: duplicateValues, CHAINS: CHAINS, COLUMNS: COLUMNS, UNSIGNED: UNSIGNED, SIGNED: SIGNED, FIXED: FIXED,
    CORRECTION_FIELDS: CORRECTION_FIELDS, MOVEMENT_FIELDS: MOVEMENT_FIELDS, CLOSING_FIELDS: CLOSING_FIELDS,
    value: value, moreParamsSigned: moreParamsSigned, signedTicket: signedTicket, signedValue: signedValue, ticketText: ticketText, duplicateText: duplicateText, correctionText: correctionText,
    movementText: movementText, closingText: closingText, seqOf: seqOf, difference: difference, trailOf: trailOf,
    shortForm: shortForm, headOf: headOf, headOfRecord: headOfRecord, laterHead: laterHead, changesBetween: changesBetween,
    signTicket: signTicket, signDuplicate: signDuplicate, signCorrection: signCorrection, signMovement: signMovement,
    signClosing: signClosing, signKey: signKey, signOpening: signOpening, keyText: keyText, openingText: openingText,
    KEY_FIELDS: KEY_FIELDS, OPENING_FIELDS: OPENING_FIELDS, recordOf: recordOf, sameKey: sameKey, vouchedKeys: vouchedKeys,
    sign: sign, verify: verify, generateKeyPair: generateKeyPair, importPublicKey: importPublicKey,
    publicKeyText: publicKeyText, fingerprint: fingerprint, toBase64: toBase64, fromBase64: fromBase64
  };
});
