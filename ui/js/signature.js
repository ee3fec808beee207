// The offline signature chain of tickets and duplicates. A closed or cancelled ticket, and each
// duplicate, is signed over a text made of its fields in a fixed order, the previous signed
// record's number and signature among them, with ECDSA P-256 and SHA-256 (Web Crypto). The same
// file runs in the page (VTQ.signature) and under node (the chain verifier of tools/ and the
// page tests), so that the signed text is written by one function only.
(function (root, factory) {
  'use strict';
  // Node 18 (Debian 12's) has Web Crypto only as the crypto module's webcrypto, not as a global.
  if (typeof module === 'object' && module.exports) module.exports = factory(globalThis.crypto || require('node:crypto').webcrypto);
  else root.VTQ.signature = factory(root.crypto);
})(this, function (crypto) {
  'use strict';
  var ALGORITHM = {name: 'ECDSA', namedCurve: 'P-256'};
  var SIGNING = {name: 'ECDSA', hash: 'SHA-256'};
  var FORMAT = 'VTQ-SIG-1';

  // A value as it stands in the text: empty for none, numbers in their shortest form, other texts
  // with the backslash, the line break and the list separators escaped.
  function text(v) {
    if (v === null || v === undefined) return '';
    if (typeof v === 'boolean') return v ? '1' : '0';
    if (typeof v === 'number') return String(v);
    return String(v).replace(/[\\\n;:]/g, function (c) { return '\\' + (c === '\n' ? 'n' : c); });
  }
  function list(rows, fields) {
    return rows.map(function (r) { return fields.map(function (f) { return text(r[f]); }).join(':'); }).join(';');
  }
  function taxItems(json) {
    var items = [];
    try { items = JSON.parse(json || '[]') || []; } catch (e) { items = []; }
    return list(Array.isArray(items) ? items : [], ['DL_CODETAXE', 'DL_TAXE', 'MONTANT_HT', 'MONTANT_TAXE']);
  }
  function byNumber(key) {
    return function (a, b) { return (Number(a[key]) || 0) - (Number(b[key]) || 0); };
  }

  // The signed fields, in their order. Each reads a whole ticket {ENTETE, LIGNES, REGLEMENTS}.
  var TICKET_FIELDS = [
    ['DO_PIECE_INTERNAL'], ['DO_PIECE'], ['DO_TYPE_OP'], ['ZTICKET_STATUS'], ['DO_DATE'], ['MD_CAISSE'],
    ['MD_CAISSE_SESSION'], ['MD_CAISSIERGID'], ['DO_TIERS'], ['DO_TOTALHT'], ['DO_TOTALTTC'], ['DO_TAXES'],
    ['TAXES', function (t) { return taxItems(t.ENTETE.DO_TAXE_ITEMS_JSON); }],
    ['LIGNES', function (t) {
      return list((t.LIGNES || []).slice().sort(byNumber('DL_NO')), ['AR_REF', 'DL_QTE', 'DL_PUTTC', 'DL_REMISE_MT', 'DL_MONTANTTTC']);
    }],
    ['REGLEMENTS', function (t) {
      return list((t.REGLEMENTS || []).slice().sort(byNumber('RG_NO_INTERNAL')), ['N_REGLEMENT', 'RG_MONTANT', 'RG_REFERENCE']);
    }],
    ['DO_SIGNATURE_DATETIME'], ['DO_PIECE_INTERNAL_PREVIOUS'], ['DO_SIGNATURE_PREVIOUS']
  ];
  var DUPLICATE_FIELDS = [
    ['DUP_PIECE_INTERNAL'], ['DUP_NUMIMP'], ['DO_PIECE_INTERNAL'], ['DO_TYPE_OP'], ['DO_DATE'], ['DUP_DATE'],
    ['DUP_MOTIF'], ['MD_CAISSE'], ['MD_CAISSE_SESSION'], ['MD_CAISSIERGID'], ['DUP_SIGNATURE_DATETIME'],
    ['DUP_PIECE_INTERNAL_PREVIOUS'], ['DUP_SIGNATURE_PREVIOUS']
  ];

  function build(kind, fields, record, own) {
    return [FORMAT + ' ' + kind].concat(fields.map(function (f) {
      return f[0] + '=' + (f[1] ? f[1](record) : text(own[f[0]]));
    })).join('\n');
  }
  function ticketText(ticket) { return build('TICKET', TICKET_FIELDS, ticket, ticket.ENTETE); }
  function duplicateText(dup) { return build('DUPLICATA', DUPLICATE_FIELDS, dup, dup); }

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
  function sign(privateKey, data) {
    return subtle().sign(SIGNING, privateKey, new TextEncoder().encode(data)).then(toBase64);
  }
  function verify(publicKey, data, signature) {
    var raw;
    try { raw = fromBase64(signature); } catch (e) { return Promise.resolve(false); }
    return subtle().verify(SIGNING, publicKey, raw, new TextEncoder().encode(data)).catch(function () { return false; });
  }
  function importPublicKey(spki64) {
    return subtle().importKey('spki', fromBase64(spki64), ALGORITHM, false, ['verify']);
  }

  // The signature's short form on the receipt: its characters 3, 7, 13 and 19.
  function shortForm(signature) {
    var s = String(signature || '');
    return s.length < 19 ? '' : s.charAt(2) + s.charAt(6) + s.charAt(12) + s.charAt(18);
  }

  // Signs a whole ticket after the chain look-up: previous is the last signed ticket of the
  // session (a header) or null. The header's signature members are set; the ticket is answered.
  function signTicket(ticket, previous, privateKey, stamp) {
    var h = ticket.ENTETE;
    h.DO_SIGNATURE_DATETIME = stamp;
    h.DO_PIECE_INTERNAL_PREVIOUS = previous ? previous.DO_PIECE_INTERNAL : null;
    h.DO_SIGNATURE_PREVIOUS = previous ? previous.DO_SIGNATURE || null : null;
    h.DO_SIGNATURE_OFFLINE = 1;
    h.DO_SIGNATURE_DATA = ticketText(ticket);
    return sign(privateKey, h.DO_SIGNATURE_DATA).then(function (sig) { h.DO_SIGNATURE = sig; return ticket; });
  }
  function signDuplicate(dup, previous, privateKey, stamp) {
    dup.DUP_SIGNATURE_DATETIME = stamp;
    dup.DUP_PIECE_INTERNAL_PREVIOUS = previous ? previous.DUP_PIECE_INTERNAL : null;
    dup.DUP_SIGNATURE_PREVIOUS = previous ? previous.DUP_SIGNATURE || null : null;
    dup.DUP_SIGNATURE_OFFLINE = 1;
    dup.DUP_SIGNATURE_DATA = duplicateText(dup);
    return sign(privateKey, dup.DUP_SIGNATURE_DATA).then(function (sig) { dup.DUP_SIGNATURE = sig; return dup; });
  }

  // One chain, in signing order: each record must name the one before it (number and signature),
  // its stored fields must give again the text it signed, and the signature must hold over that
  // text. The first record that fails is named with the reason.
  function verifyChain(records, view, publicKey) {
    var signed = [];
    for (var i = 0; i < records.length; i++) {
      var v = view(records[i]);
      if (!v.mustSign) continue;
      if (!v.signature) return Promise.resolve({ok: false, count: 0, piece: v.piece, reason: 'non signé'});
      signed.push(v);
    }
    signed.sort(function (a, b) {
      return a.datetime < b.datetime ? -1 : a.datetime > b.datetime ? 1 : (a.order || 0) - (b.order || 0);
    });
    var k = 0;
    function next(prev) {
      if (k >= signed.length) return Promise.resolve({ok: true, count: signed.length});
      var v = signed[k++];
      var fail = function (reason) { return {ok: false, count: k - 1, piece: v.piece, reason: reason}; };
      if ((v.previousPiece || null) !== (prev ? prev.piece : null) ||
          (v.previousSignature || null) !== (prev ? prev.signature : null)) {
        return Promise.resolve(fail('chaînage rompu'));
      }
      if (v.text() !== v.data) return Promise.resolve(fail('données modifiées'));
      return verify(publicKey, v.data, v.signature).then(function (good) { return good ? next(v) : fail('signature invalide'); });
    }
    return next(null);
  }

  function ticketView(t) {
    var h = t.ENTETE;
    return {mustSign: h.ZTICKET_STATUS === 2 || h.ZTICKET_STATUS === 3, piece: h.DO_PIECE_INTERNAL, order: h.ID,
            signature: h.DO_SIGNATURE, datetime: h.DO_SIGNATURE_DATETIME || '', data: h.DO_SIGNATURE_DATA,
            previousPiece: h.DO_PIECE_INTERNAL_PREVIOUS, previousSignature: h.DO_SIGNATURE_PREVIOUS,
            text: function () { return ticketText(t); }};
  }
  function duplicateView(d) {
    return {mustSign: true, piece: d.DUP_PIECE_INTERNAL, order: d.ID, signature: d.DUP_SIGNATURE,
            datetime: d.DUP_SIGNATURE_DATETIME || '', data: d.DUP_SIGNATURE_DATA,
            previousPiece: d.DUP_PIECE_INTERNAL_PREVIOUS, previousSignature: d.DUP_SIGNATURE_PREVIOUS,
            text: function () { return duplicateText(d); }};
  }

  // A session: its whole tickets and its duplicates, each chain on its own.
  function verifySession(tickets, duplicates, publicKey) {
    return verifyChain(tickets || [], ticketView, publicKey).then(function (t) {
      return verifyChain(duplicates || [], duplicateView, publicKey).then(function (d) {
        return {ok: t.ok && d.ok, tickets: t, duplicates: d, broken: !t.ok ? t : !d.ok ? d : null};
      });
    });
  }

  return {
    ALGORITHM: ALGORITHM, FORMAT: FORMAT,
    ticketText: ticketText, duplicateText: duplicateText, shortForm: shortForm,
    signTicket: signTicket, signDuplicate: signDuplicate, sign: sign, verify: verify,
    importPublicKey: importPublicKey, verifySession: verifySession,
    toBase64: toBase64, fromBase64: fromBase64
  };
});
