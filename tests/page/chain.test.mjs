// The session's chains played as data: a day of a cash desk signed record by record as the page
// signs them (tickets, duplicates, payment fixes and the closing, cash movements), checked intact
// in every storage order and shape, then each tampering named.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';
import {SESSION, SAME_SECOND, CARD, piece, ticket, movement, dupOf, COUNT, playDay} from './signed_day.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const S = require(path.join(ROOT, 'ui/js/signature.js'));
const C = require(path.join(ROOT, 'ui/js/chain.js'));
const M = require(path.join(ROOT, 'ui/js/money.js'));
const Z = require(path.join(ROOT, 'ui/js/zrecord.js'));

const copy = (x) => structuredClone(x);
const closedSession = (day) => ({session: SESSION, tickets: copy(day.tickets), duplicates: copy(day.duplicates), movements: copy(day.movements),
                                 closing: copy(day.closing), report: copy(day.report), device: copy(day.device), closed: true});
// The same records as the database file gives them (flags as 0 and 1, absent decimals as null)
// and as the local API answers them (absent decimals as 0).
function asStored(records, decimalAbsent) {
  return JSON.parse(JSON.stringify(records, (k, v) => (v === true ? 1 : v === false ? 0 : v === undefined ? decimalAbsent : v)));
}
const seqOf = (t) => S.seqOf(t.ENTETE.DO_SIGNATURE_DATA);
// The opening's row as the page writes it beside the piece in progress: the numbers the session
// starts after, signed with its key; and the opening the verifier reads from it.
async function openingRow(privateKey, session, tickets, duplicates) {
  const o = C.openingRecord('desk-1', session, {TICKET: tickets, DUPLICATA: duplicates});
  await S.signOpening(o, privateKey, '2026-03-02T08:00:00.000Z');
  return {PK_ID: 'open', MD_CAISSE: C.openingKey('desk-1'), MD_CAISSE_SESSION: session, DC_PIECE: C.openingPiece(o)};
}
const openingOf = (row) => C.openingOf([row], 'desk-1');

describe('a session played as data', async () => {
  const day = await playDay();
  const verify = (s) => C.verifySession(s, day.publicKey);

  test('the day verifies intact: four chains, each record in its place, the fixes shown', async () => {
    const r = await verify(closedSession(day));
    assert.equal(r.broken, null);
    assert.deepEqual(r.counts, {ticket: 8, duplicata: 2, correction: 2, mouvement: 2, 'clôture': 1});
    assert.deepEqual(r.closing, {piece: 'C01-Z-sess-000', seq: 3, records: 2});
    assert.deepEqual(r.fixes.map((f) => [f.ticket, f.seq, f.changes[0].from.label, f.changes[0].to.label, f.changes[0].amount, f.reason]),
                     [[piece(3), 1, 'Espèces', 'Carte bancaire', 1393, 'Erreur de touche'],
                      [piece(5), 2, 'Carte bancaire', 'Espèces', 3000, 'Payé en espèces']]);
    // The X and Z reports list the same fixes from the tickets.
    assert.deepEqual(C.fixList(day.tickets), r.fixes);
  });

  test('tickets follow the previous signed ticket only; the chain\'s start is flagged', () => {
    const {t1, t2, t3, t4, t5} = day.t;
    // The ticket resumed late follows the ones sold meanwhile; the one made in the same second as
    // the sale before it follows that sale; a fix or a duplicate in between is no ticket's previous.
    assert.deepEqual([t1, t3, t4, t2, t5].map((t) => [seqOf(t), t.ENTETE.DO_PIECE_INTERNAL_PREVIOUS, t.ENTETE.DO_SIGNATURE_REPORT]),
                     [[1, '', 1], [2, piece(1), 0], [3, piece(3), 0], [4, piece(4), 0], [5, piece(2), 0]]);
    assert.equal(t3.ENTETE.DO_SIGNATURE_PREVIOUS, t1.ENTETE.DO_SIGNATURE);
    assert.equal(t1.ENTETE.DO_SIGNATURE_PREVIOUS, '');
    const [d1, d2] = day.duplicates;
    assert.deepEqual([[d1.DUP_PIECE_INTERNAL_PREVIOUS, d1.DUP_SIGNATURE_PREVIOUS, d1.DUP_SIGNATURE_REPORT],
                      [d2.DUP_PIECE_INTERNAL_PREVIOUS, d2.DUP_SIGNATURE_PREVIOUS, d2.DUP_SIGNATURE_REPORT]],
                     [['', '', 1], [d1.DUP_PIECE_INTERNAL, d1.DUP_SIGNATURE, 0]]);
  });

  test('a fix from cash to card leaves the card payment no cash received, change or rounding; the header follows', () => {
    const p = day.t.t3.REGLEMENTS[0], h = day.t.t3.ENTETE;
    assert.deepEqual([p.N_REGLEMENT_MODE, p.N_REGLEMENT, p.N_REGLEMENTLIB, p.RG_ESP_RECU, p.RG_ESP_RENDU, p.RG_ECART, p.RG_MONTANTECART,
                      p.RG_MONTANT_F], ['2', '2', 'Carte bancaire', 0, 0, 0, 0, 13.93]);
    assert.deepEqual([h.DO_RG_ESP_RECU_TOT, h.DO_RG_ESP_RENDU_TOT, h.DO_RG_MONTANTECART, h.DO_MONTANTREGLE_F], [0, 0, 0, 13.93]);
    const fix = S.trailOf(h)[0];
    assert.equal(fix.MOTIF, 'Erreur de touche');
    assert.deepEqual(fix.CHANGES.filter((x) => x.TABLE === 'REGLEMENT').map((x) => x.FIELD).sort(),
                     ['N_REGLEMENT', 'N_REGLEMENTLIB', 'N_REGLEMENT_MODE', 'RG_ECART', 'RG_ESP_RECU', 'RG_ESP_RENDU', 'RG_MONTANTECART',
                      'RG_MONTANTECART_F', 'RG_MONTANT_F']);
  });

  const shapes = [
    ['in reverse storage order', (s) => { s.tickets.reverse(); s.duplicates.reverse(); return s; }],
    ['as the database file gives the rows', (s) => asStored(s, null)],
    ['as the local API answers them', (s) => asStored(s, 0)],
    ['open, each chain\'s last record known, the piece in progress and the device\'s last numbers', (s) => ({
      ...s, closing: null, closed: false, report: null, heads: day.openHeads, pieceInProgress: {DC_PIECE: 'C01-000008'},
      device: {LASTSEQ_TICKET: 8, LASTSEQ_DUPLICATA: 2}})]
  ];
  // The writes after a signature (print marks, a fix, the sync-up's flag) number the save on.
  const savedOn = (t, n) => {
    const more = JSON.parse(t.ENTETE.DO_MOREPARAMS_JSON);
    t.ENTETE.DO_MOREPARAMS_JSON = JSON.stringify({...more, SAUVEGARDE: n});
  };
  shapes.push(['with every ticket\'s save number moved on after its signature', (s) => { s.tickets.forEach((t) => savedOn(t, 9)); return s; }]);
  for (const [name, shape] of shapes) {
    test('intact ' + name, async () => assert.equal((await verify(shape(closedSession(day)))).broken, null));
  }

  // A Z closed without a count: the closing signs no count and no gap; the tenant's closed record
  // holds the expected cash as the balance, and a gap of 0.
  test('intact closed without a count of the drawer', async () => {
    const s = closedSession(day);
    s.report = {expectedCash: 150};
    s.device = {...s.device, CAISSE_SESSION_CLOTURE_SOLDE_CAISSE: 150, CAISSE_SESSION_CLOTURE_SOLDE_ECART: 0, CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS: '[]'};
    const z = Z.closingRecord({CAISSE: 'C01', CAISSEGID: 'desk-1', CAISSE_SESSION: SESSION, CAISSE_SESSION_OUVERTURE: day.closing.CAISSE_SESSION_OUVERTURE},
                              {...s, report: s.report}, day.closing.DATE);
    await S.signClosing(z, {SEQ: day.closing.SEQ - 1, PIECE: day.closing.PREVIOUS_PIECE, SIGNATURE: day.closing.PREVIOUS_SIGNATURE},
                        day.privateKey, day.closing.SIGNED_AT);
    assert.deepEqual([z.COUNTED, z.GAP, z.COUNT], [null, null, []]);
    assert.equal((await verify({...s, closing: z})).broken, null);
    s.report.counted = 149;
    assert.equal((await verify({...s, closing: z})).broken.reason, 'totaux différents (CLOTURE COUNTED)');
  });

  // Each tampering of a closed session and how the verifier names it: [name, change, kind, piece, reason].
  const at = (s, n) => s.tickets.find((t) => t.ENTETE.DO_PIECE_INTERNAL === piece(n));
  const drop = (s, ...ns) => { s.tickets = s.tickets.filter((t) => !ns.some((n) => t === at(s, n))); };
  const extras = (t, f) => { const x = JSON.parse(t.ENTETE.CL_EXTRAS); f(x.CORRECTIONS); t.ENTETE.CL_EXTRAS = JSON.stringify(x); };
  const tamperings = [
    // A record missing is named by its kind and number, with the record that knows of it.
    ['the last ticket deleted', (s) => drop(s, 8), 'ticket', 'n° 8', 'enregistrement n° 8 manquant (clôture C01-Z-sess-000)'],
    ['the last two deleted', (s) => drop(s, 8, 7), 'ticket', 'n° 7', 'enregistrement n° 7 manquant (clôture C01-Z-sess-000)'],
    ['one in the middle deleted', (s) => drop(s, 4), 'ticket', 'n° 3', 'enregistrement n° 3 manquant'],
    // With the tickets go the fixes in their trails; the closing names the tickets' last.
    ['every ticket deleted', (s) => { s.tickets = []; }, 'ticket', 'n° 1', 'enregistrement n° 1 manquant (clôture C01-Z-sess-000)'],
    // The closed device record kept with the closing: another session's, or its counters set back.
    ['the kept device record\'s session changed', (s) => { s.device.CAISSE_SESSION = 'sess-0002'; }, 'caisse', SESSION,
     'enregistrement de la caisse modifié : CAISSE_SESSION sess-0002 (P_DEVICE)'],
    ['the kept device record\'s last ticket number set back', (s) => { s.device.LASTSEQ_TICKET = 3; }, 'caisse', SESSION,
     'enregistrement de la caisse modifié : LASTSEQ_TICKET 3 en deçà du ticket n° 8 de la session (P_DEVICE)'],
    ['the kept device record\'s last duplicate number set back', (s) => { s.device.LASTSEQ_DUPLICATA = 0; }, 'caisse', SESSION,
     'enregistrement de la caisse modifié : LASTSEQ_DUPLICATA 0 en deçà du duplicata n° 2 de la session (P_DEVICE)'],
    // A number counted with no record under it: a flow that took it never stored its record.
    ['a ticket number counted past the last ticket', (s) => { s.device.LASTSEQ_TICKET = 9; }, 'ticket', 'n° 9',
     'ticket n° 9 manquant (LASTSEQ_TICKET 9)'],
    ['a duplicate number counted past the last duplicate', (s) => { s.device.LASTSEQ_DUPLICATA = 3; }, 'duplicata', 'n° 3',
     'duplicata n° 3 manquant (LASTSEQ_DUPLICATA 3)'],
    // A ticket copied under its own number, its lines and payments with it: named as such, not
    // as the lines its number then reads twice.
    ['a ticket copied under its own number', (s) => {
      const t = copy(at(s, 6));
      s.tickets.push(t);
      at(s, 6).LIGNES.push(...copy(t.LIGNES));
      t.LIGNES = at(s, 6).LIGNES;
    }, 'ticket', piece(6), 'en-tête en double : deux en-têtes portent ce numéro'],
    ['the last duplicate deleted', (s) => { s.duplicates.pop(); }, 'duplicata', 'n° 2', 'enregistrement n° 2 manquant (clôture C01-Z-sess-000)'],
    ['the first duplicate deleted', (s) => { s.duplicates.shift(); }, 'duplicata', 'n° 1', 'enregistrement n° 1 manquant'],
    ['the closing dropped', (s) => { s.closing = null; }, 'clôture', SESSION, 'enregistrement de clôture absent'],
    ['the last sale set back to open, its signature removed', (s) => {
      Object.assign(at(s, 6).ENTETE, {ZTICKET_STATUS: 0, DO_SIGNATURE: null, DO_SIGNATURE_DATA: null});
    }, 'ticket', piece(6), 'ticket signé remis en cours'],
    ['the last set back to paused, every mark of its signature removed', (s) => {
      Object.assign(at(s, 8).ENTETE, {ZTICKET_STATUS: 1, DO_SIGNATURE: null, DO_SIGNATURE_DATA: null, DO_SIGNATURE_DATETIME: null,
                                      DO_PIECE_INTERNAL_PREVIOUS: null, DO_SIGNATURE_PREVIOUS: null, DO_SIGNATURE_REPORT: 0});
    }, 'ticket', 'n° 8', 'enregistrement n° 8 manquant (clôture C01-Z-sess-000)'],
    ['a cancelled ticket without its signature', (s) => { Object.assign(at(s, 4).ENTETE, {DO_SIGNATURE: null, DO_SIGNATURE_DATA: null}); },
     'ticket', piece(4), 'non signé'],
    ['two tickets exchanging places', (s) => {
      const a = at(s, 3).ENTETE, b = at(s, 4).ENTETE;
      for (const k of ['DO_SIGNATURE', 'DO_SIGNATURE_DATA', 'DO_SIGNATURE_DATETIME', 'DO_PIECE_INTERNAL_PREVIOUS', 'DO_SIGNATURE_PREVIOUS']) [a[k], b[k]] = [b[k], a[k]];
    }, 'ticket', piece(4), 'données modifiées (REGLEMENT)'],
    ['a sale rewritten and signed again with another key', async (s) => {
      const other = await S.generateKeyPair();
      const t = at(s, 1);
      t.LIGNES[0].DL_PUTTC = 1;
      M.computeLine(t.LIGNES[0]);
      await S.signTicket(t, null, other.privateKey, t.ENTETE.DO_SIGNATURE_DATETIME);
    }, 'ticket', piece(1), 'signature invalide'],
    ['the fixed card payment given back its cash received', (s) => { at(s, 3).REGLEMENTS[0].RG_ESP_RECU = 20; },
     'ticket', piece(3), 'données modifiées (REGLEMENT 1 RG_ESP_RECU)'],
    ['a fixed payment set back to its first mode', (s) => { Object.assign(at(s, 3).REGLEMENTS[0], {N_REGLEMENT: '1', N_REGLEMENTLIB: 'Espèces'}); },
     'ticket', piece(3), 'données modifiées (REGLEMENT 1 N_REGLEMENTLIB)'],
    ['a fix whose payment update never went through', (s) => {
      Object.assign(at(s, 3).REGLEMENTS[0], {N_REGLEMENT_MODE: '1', N_REGLEMENT: '1', N_REGLEMENTLIB: 'Espèces', RG_ECART: 1, RG_MONTANTECART: 0.02,
                                             RG_MONTANTECART_F: 13.95, RG_MONTANT_F: 13.95, RG_ESP_RECU: 20, RG_ESP_RENDU: 6.05});
    }, 'ticket', piece(3), 'correction inachevée (REGLEMENT 1)'],
    ['a fixed header\'s cash total', (s) => { at(s, 3).ENTETE.DO_RG_ESP_RECU_TOT = 20; }, 'ticket', piece(3), 'données modifiées (ENTETE DO_RG_ESP_RECU_TOT)'],
    ['a payment mode changed outside a fix', (s) => { at(s, 1).REGLEMENTS[0].N_REGLEMENT = '2'; }, 'ticket', piece(1), 'données modifiées (REGLEMENT 1 N_REGLEMENT)'],
    ['a fix\'s reason', (s) => extras(at(s, 3), (c) => { c[0].MOTIF = 'Autre'; }), 'correction', piece(3) + '-CORR-1', 'données modifiées (CORRECTION MOTIF)'],
    ['a fix taken out of its ticket\'s trail', (s) => extras(at(s, 5), (c) => { c.pop(); }), 'ticket', piece(5), 'données modifiées (ENTETE DO_RG_ESP_RECU_TOT)'],
    ['a line taken out', (s) => { at(s, 1).LIGNES.pop(); }, 'ticket', piece(1), 'données modifiées (LIGNE)'],
    // The line numbered 3, first in the signed text: named as the receipt numbers it.
    ['a line named by its number', (s) => { at(s, 1).LIGNES[0].DL_MONTANTTTC = 1; }, 'ticket', piece(1), 'données modifiées (LIGNE 3 DL_MONTANTTTC)'],
    ['a member beside the save number, the number moved on', (s) => {
      savedOn(at(s, 1), 5);
      at(s, 1).ENTETE.DO_MOREPARAMS_JSON = at(s, 1).ENTETE.DO_MOREPARAMS_JSON.replace('"local"', '"autre"');
    }, 'ticket', piece(1), 'données modifiées (ENTETE DO_MOREPARAMS_JSON)'],
    ['the closing\'s totals', (s) => { s.closing.BY_MODE[0].CENTS += 100; }, 'clôture', 'C01-Z-sess-000', 'données modifiées (REGLEMENT 1 CENTS)'],
    ['a ticket\'s amount with its closing totals', (s) => { at(s, 6).REGLEMENTS[0].RG_MONTANT = 99; }, 'ticket', piece(6), 'données modifiées (REGLEMENT 1 RG_MONTANT)'],
    ['the drawer\'s count rewritten', (s) => { s.report.counted = 150; }, 'clôture', 'C01-Z-sess-000', 'totaux différents (CLOTURE COUNTED)'],
    ['the gap rewritten', (s) => { s.report.gap = 0; }, 'clôture', 'C01-Z-sess-000', 'totaux différents (CLOTURE GAP)'],
    ['a note of the count rewritten', (s) => { s.report.countItems[1].CP_QTE = 3; }, 'clôture', 'C01-Z-sess-000', 'totaux différents (COMPTE 2 CP_QTE)'],
    ['the closed device record\'s balance rewritten', (s) => { s.device.CAISSE_SESSION_CLOTURE_SOLDE_CAISSE = 150; }, 'clôture', 'C01-Z-sess-000',
     'totaux différents (CLOTURE COUNTED)'],
    ['the closed device record\'s cash left in the drawer rewritten', (s) => { s.device.CLOTURE_SOLDE_FOND_CAISSE = 150; }, 'clôture',
     'C01-Z-sess-000', 'totaux différents (CLOTURE COUNTED)'],
    ['a movement\'s amount rewritten', (s) => { s.movements[1].EC_MONTANT = 2; }, 'mouvement', null, 'données modifiées (MOUVEMENT 1 EC_MONTANT)'],
    ['the last movement deleted', (s) => { s.movements.pop(); }, 'mouvement', 'n° 2', 'enregistrement n° 2 manquant (clôture C01-Z-sess-000)'],
    ['a movement without its signature', (s) => { Object.assign(s.movements[0], {DATA: null, SIGNATURE: null}); }, 'mouvement', null, 'non signé']
  ];
  // Every signed column of every table, and every field of the records that are no rows.
  const signedColumn = (kind, where, pick, col) => ['column ' + where + ' ' + col, (s) => {
    const target = pick(s);
    target[col] = S.value(target[col]) === 'tampered' ? 'other' : 'tampered';
  }, kind, null, 'données modifiées (' + where + ' ' + col + ')'];
  for (const col of S.SIGNED.ENTETE) tamperings.push(signedColumn('ticket', 'ENTETE', (s) => at(s, 6).ENTETE, col));
  for (const col of S.SIGNED.LIGNE) tamperings.push(signedColumn('ticket', 'LIGNE 1', (s) => at(s, 6).LIGNES[0], col));
  for (const col of S.SIGNED.REGLEMENT) tamperings.push(signedColumn('ticket', 'REGLEMENT 1', (s) => at(s, 1).REGLEMENTS[0], col));
  for (const col of S.SIGNED.DUPLICATA) tamperings.push(signedColumn('duplicata', 'DUPLICATA', (s) => s.duplicates[1], col));
  for (const col of S.MOVEMENT_FIELDS) tamperings.push(signedColumn('mouvement', 'MOUVEMENT 1', (s) => s.movements[0], col));
  for (const col of S.CORRECTION_FIELDS) {
    tamperings.push(['fix field ' + col, (s) => extras(at(s, 3), (c) => { c[0][col] = 'tampered'; }), 'correction', null,
                     'données modifiées (CORRECTION ' + col + ')']);
  }
  for (const col of S.CLOSING_FIELDS) {
    tamperings.push(['closing field ' + col, (s) => { s.closing[col] = 'tampered'; }, 'clôture', null, 'données modifiées (CLOTURE ' + col + ')']);
  }

  for (const [name, alter, kind, named, reason] of tamperings) {
    test('named: ' + name, async () => {
      const s = closedSession(day);
      await alter(s);
      const r = await verify(s);
      assert.equal(r.ok, false, 'broken');
      assert.deepEqual([r.broken.kind, r.broken.reason], [kind, reason]);
      if (named) assert.equal(r.broken.piece, named);
    });
  }
});

// Tickets 8, 9 and 11 stored and signed one after the other; 10 was taken by a return voucher
// whose kept copy could not be finished (its seal could no longer be checked): the chain runs
// 1, 2, 3 without a break, and the number is named.
describe('a number taken without its ticket', async () => {
  const pair = await S.generateKeyPair();
  const publicKey = await S.importPublicKey(await S.publicKeyText(pair.publicKey));
  let head = null;
  const tickets = [];
  for (const n of [8, 9, 11]) {
    const t = ticket(n, [{}], [['1', 'Espèces', 10]]);
    head = await S.signTicket(t, head, pair.privateKey, '2026-03-02T10:0' + n % 10 + ':00.000Z');
    tickets.push(t);
  }
  const device = {CAISSE: 'C01', CAISSEGID: 'desk-1', CAISSE_SESSION: SESSION, CAISSE_SESSION_OUVERTURE: '2026-03-02T08:00:00.000Z'};
  const report = {expectedCash: 30, counted: 30, gap: 0, countItems: []};
  const closing = Z.closingRecord(device, {tickets, duplicates: [], report, movements: []}, '2026-03-02T19:00:00.000Z');
  await S.signClosing(closing, null, pair.privateKey, '2026-03-02T19:00:01.000Z');
  const closed = {...device, CAISSE_SESSION_ETAT: 0, LASTSEQ_TICKET: 11, LASTSEQ_DUPLICATA: 0, CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE: 30,
                  CAISSE_SESSION_CLOTURE_SOLDE_CAISSE: 30, CAISSE_SESSION_CLOTURE_SOLDE_ECART: 0, CLOTURE_SOLDE_FOND_CAISSE: 30,
                  CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS: '[]'};
  test('the closed session names number 10, its chain of three intact', async () => {
    const r = await C.verifySession({session: SESSION, tickets: copy(tickets), duplicates: [], movements: [], closing: copy(closing),
                                     report, device: closed, closed: true}, publicKey);
    assert.deepEqual([r.ok, r.count, r.broken], [false, 4, {kind: 'ticket', piece: 'n° 10', seq: null,
                                                               reason: 'ticket n° 10 manquant (LASTSEQ_TICKET 11)'}]);
  });
});

describe('a session signed by the build before, or across an upgrade', async () => {
  for (const format of ['VTQ-SIG-3', 'upgrade']) {
    const day = await playDay(format);
    test(format + ': each record read by its own format, intact; a change still named', async () => {
      const formats = new Set([...day.tickets.map((t) => S.formatOf(t.ENTETE.DO_SIGNATURE_DATA)),
                               ...day.duplicates.map((d) => S.formatOf(d.DUP_SIGNATURE_DATA))]);
      assert.deepEqual([...formats].sort(), format === 'upgrade' ? ['VTQ-SIG-3', S.FORMAT] : ['VTQ-SIG-3']);
      assert.equal((await C.verifySession(closedSession(day), day.publicKey)).broken, null);
      const s = closedSession(day);
      s.duplicates[1].DUP_MOTIF_AUTRE = 'Autre';
      assert.equal((await C.verifySession(s, day.publicKey)).broken.reason, 'données modifiées (DUPLICATA DUP_MOTIF_AUTRE)');
    });
  }
  test('a format this verifier does not read is said, not taken for a change', async () => {
    const day = await playDay();
    const s = closedSession(day);
    s.duplicates[0].DUP_SIGNATURE_DATA = s.duplicates[0].DUP_SIGNATURE_DATA.replace(S.FORMAT + ' ', 'VTQ-SIG-9 ');
    assert.equal((await C.verifySession(s, day.publicKey)).broken.reason, 'format VTQ-SIG-9 non lu par ce vérificateur');
  });
});

describe('an open session', async () => {
  const day = await playDay();
  const at7 = (s) => s.tickets.filter((t) => seqOf(t) !== 8);
  const base = (over = {}) => {
    const s = {session: SESSION, tickets: copy(day.tickets.filter((t) => seqOf(t) !== 8)), duplicates: copy(day.duplicates),
               movements: copy(day.movements), closing: null, closed: false, pieceInProgress: {DC_PIECE: 'C01-000007'},
               device: {LASTSEQ_TICKET: 7, LASTSEQ_DUPLICATA: 2}};
    return {...s, ...over};
  };
  const heads = {...day.openHeads, TICKET: {SEQ: 7, PIECE: piece(7), SIGNATURE: day.t.t7.ENTETE.DO_SIGNATURE}};
  const withoutLast = (s) => ({...s, tickets: s.tickets.filter((t) => t.ENTETE.DO_PIECE_INTERNAL !== piece(7))});
  const onScreen = ticket(8, [{}], [], {ZTICKET_STATUS: 0});
  const cases = [
    ['intact up to each chain\'s last record', base({heads}), null],
    ['as the database file holds it: no chain\'s last known, the device record and the piece', base(), null],
    ['the ticket on the screen is the piece in progress', base({tickets: [...base().tickets, copy(onScreen)], pieceInProgress: {DC_PIECE: 'C01-000008'},
                                                               device: {LASTSEQ_TICKET: 8, LASTSEQ_DUPLICATA: 2}}), null],
    ['a new session without tickets: the piece in progress continues the earlier sessions\' numbers',
     base({tickets: [], duplicates: [], movements: [], pieceInProgress: {DC_PIECE: 'C01-000007'}}), null],
    ['its last ticket deleted, the session knowing it', withoutLast(base({heads})), 'enregistrement n° 7 manquant'],
    ['its last ticket deleted with the piece in progress: the piece missing named',
     withoutLast(base({pieceInProgress: null})), 'pièce en cours absente (VTQ_TICKCURRENTPIECE)'],
    ['its last ticket deleted, no piece in progress read, the device record knowing the number',
     withoutLast(base({pieceInProgress: undefined})), 'ticket n° 7 manquant (LASTSEQ_TICKET 7)'],
    ['its last ticket deleted and the piece moved back', withoutLast(base({pieceInProgress: {DC_PIECE: 'C01-000006'}})),
     'pièce en cours C01-000006 en deçà du dernier numéro 7 (LASTSEQ_TICKET)'],
    ['a gap up to the piece in progress', withoutLast(base({pieceInProgress: {DC_PIECE: 'C01-000007'}, device: {}})),
     'ticket manquant avant la pièce en cours C01-000007'],
    ['its last duplicate deleted, the device record knowing the number', base({duplicates: copy(day.duplicates.slice(0, 1))}),
     'duplicata n° 2 manquant (LASTSEQ_DUPLICATA 2)'],
    ['its last sale set back to open, its signature removed', base({tickets: base().tickets.map((t) => t.ENTETE.DO_PIECE_INTERNAL !== piece(7) ? t
      : {...t, ENTETE: {...t.ENTETE, ZTICKET_STATUS: 0, DO_SIGNATURE: null, DO_SIGNATURE_DATA: null}})}), 'ticket signé remis en cours'],
    ['a record the session does not know at the end', base({heads: {...heads, TICKET: {SEQ: 6, PIECE: piece(6), SIGNATURE: day.t.t6.ENTETE.DO_SIGNATURE}}}),
     'inconnu de la session']
  ];
  for (const [name, s, reason] of cases) {
    test(name, async () => {
      const r = await C.verifySession(s, day.publicKey);
      assert.equal(r.broken ? r.broken.reason : null, reason);
    });
  }

  // The file alone, as the script reads it: the end of each chain it holds (written once each
  // record is stored), the device record as the opening left it, the piece in progress. Each
  // tampering of the open session: [name, change, reason].
  const dups = day.duplicates;
  const fixOf = (n) => S.trailOf(day.t['t' + n].ENTETE).at(-1);
  const ends = {TICKET: {SEQ: 7, PIECE: piece(7)}, DUPLICATA: {SEQ: 2, PIECE: dups[1].DUP_PIECE_INTERNAL},
                JOURNAL: {SEQ: 2, PIECE: fixOf(5).PIECE}};
  const opened00 = openingOf(await openingRow(day.privateKey, SESSION, 0, 0));
  const opened72 = openingOf(await openingRow(day.privateKey, SESSION, 7, 2));
  const fromFile = (over = {}) => base({device: {LASTSEQ_TICKET: 0, LASTSEQ_DUPLICATA: 0}, ends: copy(ends), opening: copy(opened00), ...over});
  // A ticket of the session before, signed with that session's key, copied into this one.
  const earlier = await S.generateKeyPair();
  const copied = copy(day.t.t1);
  Object.assign(copied.ENTETE, {MD_CAISSE_SESSION: 'sess-0000', DO_PIECE_INTERNAL: 'C01-20260301-000009'});
  await S.signTicket(copied, {SEQ: 1, PIECE: 'C01-20260301-000008', SIGNATURE: 'earlier'}, earlier.privateKey, '2026-03-01T10:00:00.000Z');
  copied.ENTETE.MD_CAISSE_SESSION = SESSION;
  // Emptied of every record and end, the device record's counters past its opening's numbers.
  const emptied = (s) => Object.assign(s, {tickets: [], duplicates: [], ends: {}, device: {LASTSEQ_TICKET: 7, LASTSEQ_DUPLICATA: 2}});
  const bySeq = (s, n) => s.tickets.find((t) => seqOf(t) === n);
  const reopened = (t) => {
    for (const k of ['DO_SIGNATURE', 'DO_SIGNATURE_DATA', 'DO_SIGNATURE_DATETIME', 'DO_PIECE_INTERNAL_PREVIOUS', 'DO_SIGNATURE_PREVIOUS']) t.ENTETE[k] = null;
    Object.assign(t.ENTETE, {ZTICKET_STATUS: 0, DO_SIGNATURE_REPORT: 0, DO_SIGNATURE_OFFLINE: 0});
    t.REGLEMENTS = [];
  };
  // A fix taken out of its ticket's trail with its payments set back: the ticket as it was signed.
  const unfix = (t) => {
    const x = JSON.parse(t.ENTETE.CL_EXTRAS);
    const c = x.CORRECTIONS.pop();
    for (const ch of c.CHANGES.slice().reverse()) {
      const target = ch.TABLE === 'ENTETE' ? t.ENTETE : t.REGLEMENTS.find((p) => p.PK_ID === ch.PK_ID);
      target[ch.FIELD] = ch.FROM;
    }
    t.ENTETE.CL_EXTRAS = x.CORRECTIONS.length ? JSON.stringify(x) : null;
  };
  const endOf = (k) => ` (fin de chaîne n° ${ends[k].SEQ} : ${ends[k].PIECE})`;
  const held = [
    ['intact, every chain up to the end the file holds', () => {}, null],
    ['a record stored whose end was not written yet (a cut between the two): intact', (s) => { s.ends.TICKET = {SEQ: 6, PIECE: piece(6)}; }, null],
    ['the last two signed tickets turned back into open ones, their marks cleared and payments deleted',
     (s) => { reopened(bySeq(s, 6)); reopened(bySeq(s, 7)); }, 'enregistrement n° 6 manquant' + endOf('TICKET')],
    ['the last duplicate deleted', (s) => { s.duplicates.pop(); }, 'enregistrement n° 2 manquant' + endOf('DUPLICATA')],
    ['every duplicate deleted', (s) => { s.duplicates = []; }, 'enregistrement n° 1 manquant' + endOf('DUPLICATA')],
    ['the last payment fix deleted, its payments set back', (s) => { unfix(s.tickets.find((t) => t.ENTETE.DO_PIECE_INTERNAL === piece(5))); },
     'enregistrement n° 2 manquant' + endOf('JOURNAL')],
    ['every payment fix deleted, the payments set back', (s) => {
      for (const n of [3, 5]) unfix(s.tickets.find((t) => t.ENTETE.DO_PIECE_INTERNAL === piece(n)));
    }, 'enregistrement n° 1 manquant' + endOf('JOURNAL')],
    ['every ticket deleted, the piece in progress left 11 numbers ahead, the duplicates naming them',
     (s) => { s.tickets = []; s.pieceInProgress = {DC_PIECE: 'C01-000018'}; }, 'enregistrement n° 1 manquant' + endOf('TICKET')],
    ['the same with the ends deleted too: the duplicates name tickets not there',
     (s) => { s.tickets = []; s.pieceInProgress = {DC_PIECE: 'C01-000018'}; s.ends = {}; },
     'fin de chaîne absente (VTQ_TICKCURRENTPIECE DUPLICATA)'],
    ['the same without the ends read (the page\'s check from the tenant\'s heads): the duplicates name tickets not there',
     (s) => { s.tickets = []; s.pieceInProgress = {DC_PIECE: 'C01-000018'}; delete s.ends; },
     `ticket ${piece(1)} du duplicata absent`],
    ['the piece in progress moved back behind four signed tickets', (s) => { s.pieceInProgress = {DC_PIECE: 'C01-000003'}; },
     'pièce en cours C01-000003 en deçà du ticket n° 7 de la session'],
    ['the end naming another record at its number', (s) => { s.ends.DUPLICATA.PIECE = dups[0].DUP_PIECE_INTERNAL; },
     `chaînage rompu (fin de chaîne n° 2 : ${dups[0].DUP_PIECE_INTERNAL})`],
    // Emptied: nothing signed is left to walk; the opening's numbers and the device record's say
    // records were made.
    ['emptied (every ticket, duplicate and end deleted), the device record past its opening\'s numbers',
     (s) => { Object.assign(s, {tickets: [], duplicates: [], ends: {}, device: {LASTSEQ_TICKET: 7, LASTSEQ_DUPLICATA: 2}}); },
     'ticket manquant avant la pièce en cours C01-000007, la session ouverte après le n° 0'],
    ['the same with the piece in progress deleted', (s) => {
      Object.assign(s, {tickets: [], duplicates: [], ends: {}, pieceInProgress: null, device: {LASTSEQ_TICKET: 7, LASTSEQ_DUPLICATA: 2}});
    }, 'ticket n° 1 manquant (LASTSEQ_TICKET 7), la session ouverte après le n° 0'],
    ['emptied of its duplicates only, the device record past its opening\'s number',
     (s) => { Object.assign(s, {duplicates: [], device: {LASTSEQ_TICKET: 7, LASTSEQ_DUPLICATA: 2}}); delete s.ends.DUPLICATA; },
     'duplicata n° 1 manquant (LASTSEQ_DUPLICATA 2), la session ouverte après le n° 0'],
    ['the opening\'s row deleted', (s) => { s.opening = null; }, 'ouverture de la session absente (VTQ_TICKCURRENTPIECE OUVERTURE)'],
    ['a ticket of the session before copied into this one', (s) => { s.tickets.push(copy(copied)); },
     'enregistrement ajouté : signé pour la session sess-0000'],
    ['the same, its signed text made this session\'s', (s) => {
      const t = copy(copied);
      t.ENTETE.DO_SIGNATURE_DATA = t.ENTETE.DO_SIGNATURE_DATA.replace(/\|sess-0000\|/g, '|' + SESSION + '|');
      s.tickets.push(t);
    }, 'enregistrement ajouté : signature invalide'],
    // The device record's counter set back behind the numbers the signed opening starts after.
    ['the device record\'s last ticket number set to 0, the session opened after the n° 7', (s) => {
      Object.assign(s, {opening: copy(opened72), device: {LASTSEQ_TICKET: 0, LASTSEQ_DUPLICATA: 2}});
    }, 'enregistrement de la caisse modifié : LASTSEQ_TICKET 0, la session ouverte après le n° 7 (P_DEVICE)'],
    // Emptied, the opening's row moved on to the device record's counters: written as an earlier
    // build wrote it (unsigned), its signed numbers rewritten, another session's copied.
    ['emptied, the opening\'s row moved on, unsigned', (s) => { emptied(s); s.opening = openingOf({MD_CAISSE: C.openingKey('desk-1'), DC_PIECE: 'T000007#D000002'}); },
     'ouverture non signée : ses numéros ne sont pas prouvés (VTQ_TICKCURRENTPIECE OUVERTURE)'],
    ['emptied, the opening\'s signed numbers moved on', (s) => {
      emptied(s);
      const r = s.opening.record;
      s.opening = openingOf({MD_CAISSE: C.openingKey('desk-1'), DC_PIECE: C.openingPiece({DATA: r.DATA.replace('|||2026', '|7|2|2026'), SIGNATURE: r.SIGNATURE})});
    }, 'ouverture modifiée : signature invalide (VTQ_TICKCURRENTPIECE OUVERTURE)'],
    ['emptied, another session\'s opening signed with the same key put in its place', async (s) => {
      emptied(s);
      s.opening = openingOf(await openingRow(day.privateKey, 'sess-other', 7, 2));
    }, 'ouverture d\'une autre session (VTQ_TICKCURRENTPIECE OUVERTURE)'],
    ['the piece in progress past the device record\'s last number, its tickets not stored',
     (s) => { Object.assign(s, {tickets: [], duplicates: [], ends: {}, opening: copy(opened72), pieceInProgress: {DC_PIECE: 'C01-000022'},
                                device: {LASTSEQ_TICKET: 7, LASTSEQ_DUPLICATA: 2}}); },
     'ticket manquant avant la pièce en cours C01-000022, la session ouverte après le n° 7'],
    ['the same without the opening read (the numbers past the device record\'s are the session\'s)',
     (s) => { Object.assign(s, {tickets: [], duplicates: [], ends: {}, pieceInProgress: {DC_PIECE: 'C01-000022'},
                                device: {LASTSEQ_TICKET: 7, LASTSEQ_DUPLICATA: 2}}); delete s.opening; },
     'ticket manquant avant la pièce en cours C01-000022']
  ];
  for (const [name, alter, reason] of held) {
    test('from the file: ' + name, async () => {
      const s = fromFile();
      await alter(s);
      const r = await C.verifySession(s, day.publicKey);
      assert.equal(r.broken ? r.broken.reason : null, reason);
    });
  }
  test('the ends as the rows beside the piece in progress hold them', () => {
    const gid = 'desk-1';
    const rows = [{MD_CAISSE: gid, DC_PIECE: 'C01-000007'},
                  {MD_CAISSE: C.endKey(gid, 'TICKET'), DC_PIECE: C.endText(ends.TICKET)},
                  {MD_CAISSE: C.endKey(gid, 'TICKET'), DC_PIECE: C.endText({SEQ: 3, PIECE: piece(3)})},
                  {MD_CAISSE: C.endKey(gid, 'DUPLICATA'), DC_PIECE: C.endText(ends.DUPLICATA)},
                  {MD_CAISSE: C.endKey('desk-2', 'JOURNAL'), DC_PIECE: C.endText(ends.JOURNAL)}];
    assert.equal(C.endText(ends.TICKET), piece(7) + '#000007');
    assert.deepEqual(C.endsOf(rows, gid), {TICKET: ends.TICKET, DUPLICATA: ends.DUPLICATA});
    assert.deepEqual(Object.keys(C.endsOf(rows, null)), ['TICKET', 'DUPLICATA', 'JOURNAL']);
  });

  // Two payments printed in their numbers' order (RG_NO_INTERNAL), against that of their PK_IDs:
  // the one printed first is named first.
  test('a payment named by its number, as the receipt prints it', async () => {
    const t = ticket(9, [{DL_PUTTC: 20}], [['1', 'Espèces', 5, {RG_NO_INTERNAL: 2}], ['2', 'Carte bancaire', 15, {RG_NO_INTERNAL: 1}]]);
    const numbered = (x, n) => x.REGLEMENTS.find((p) => p.RG_NO_INTERNAL === n);
    numbered(t, 1).PK_ID = 'P-b';
    numbered(t, 2).PK_ID = 'P-a';
    await S.signTicket(t, null, day.privateKey, SAME_SECOND);
    const check = (p) => C.verifySession({session: SESSION, tickets: [p], duplicates: [], movements: [], closing: null, closed: false}, day.publicKey);
    const changed = copy(t);
    numbered(changed, 1).RG_MONTANT = 14;
    assert.equal((await check(changed)).broken.reason, 'données modifiées (REGLEMENT 1 RG_MONTANT)');
    const other = copy(t);
    numbered(other, 2).RG_REFERENCE = 'x';
    assert.equal((await check(other)).broken.reason, 'données modifiées (REGLEMENT 2 RG_REFERENCE)');
  });

  // A record stored whose answer was lost: the tenant's head stayed behind; the next record takes
  // its place after the stored one, not the stale head's, so no number repeats.
  test('a duplicate stored whose answer was lost: the next is signed after it, read back', async () => {
    const stale = {SEQ: 1, PIECE: day.duplicates[0].DUP_PIECE_INTERNAL, SIGNATURE: day.duplicates[0].DUP_SIGNATURE};
    const stored = day.duplicates.map((d) => S.headOfRecord(d.DUP_PIECE_INTERNAL, d.DUP_SIGNATURE_DATA, d.DUP_SIGNATURE))
        .reduce((a, b) => S.laterHead(a, b), null);
    const sign = async (head) => {
      const d = dupOf(day.t.t1, 3, {DUP_NUMIMP: 4});
      await S.signDuplicate(d, head, day.privateKey, '2026-03-02T12:00:00.000Z');
      return C.verifySession(base({duplicates: [...copy(day.duplicates), d]}), day.publicKey);
    };
    assert.equal((await sign(S.laterHead(stale, stored))).broken, null);
    assert.equal((await sign(stale)).broken.reason, 'numéro 2 en double');
  });
});

// What the sync-up sends and the reports count: only records stored whole. [case, the record made
// from the day's, whole]
describe('a record stored whole', async () => {
  const day = await playDay();
  const stored = (x) => asStored(x, 0);
  const voucher = () => stored(day.t.t7);
  const tickets = [
    ['a sale as stored', () => stored(day.t.t1), true],
    ['a cancelled ticket', () => stored(day.t.t4), true],
    ['a return voucher', voucher, true],
    ['a return voucher\'s header stored closed ahead of its lines: unsigned, no lines', () => {
      const v = voucher();
      Object.assign(v.ENTETE, {DO_SIGNATURE: null, DO_SIGNATURE_DATA: null, DO_TOTALTTC: 0});
      return {...v, LIGNES: [], REGLEMENTS: []};
    }, false],
    ['a voucher signed but its payments not stored', () => ({...voucher(), REGLEMENTS: []}), false],
    ['a ticket with a line left out', () => { const t = stored(day.t.t1); t.LIGNES.pop(); return t; }, false],
    ['a payment fix stored whole', () => stored(day.t.t3), true],
    ['a payment fix whose header is stored ahead of its payments', () => {
      const t = stored(day.t.t3);
      for (const c of S.trailOf(t.ENTETE).at(-1).CHANGES) {
        if (c.TABLE === 'REGLEMENT') t.REGLEMENTS.find((p) => p.PK_ID === c.PK_ID)[c.FIELD] = c.FROM;
      }
      return t;
    }, false],
    ['an open ticket', () => stored(ticket(9, [{}], [], {ZTICKET_STATUS: 0})), false]
  ];
  for (const [name, make, want] of tickets) test(name, () => assert.equal(C.isWhole(make()), want));
  test('a duplicate signed, or not yet', () => {
    assert.equal(C.isWholeDuplicate(stored(day.duplicates[1])), true);
    assert.equal(C.isWholeDuplicate({...stored(day.duplicates[1]), DUP_SIGNATURE: null}), false);
    assert.equal(C.isWholeDuplicate({...stored(day.duplicates[1]), DUP_MOTIF_AUTRE: 'autre'}), false);
  });
});

describe('the last closed ticket', () => {
  const h = (n, seq, date) => ({DO_PIECE_INTERNAL: piece(n), DO_DATE: date, DO_SIGNATURE_DATA: seq === null ? null : `VTQ-SIG-3 TICKET\nSEQ=${seq}\nENTETE=`});
  const cases = [
    ['two closed in the same second: the one signed last', [h(1, 1, SAME_SECOND), h(2, 2, SAME_SECOND)], piece(2)],
    ['the one signed last although its time is earlier (a clock set back)', [h(3, 3, '2026-03-02T10:00:00.000Z'), h(2, 2, '2026-03-02T11:00:00.000Z')], piece(3)],
    ['in any order of the answer', [h(2, 2, SAME_SECOND), h(1, 1, SAME_SECOND)], piece(2)],
    ['rows stored without a number: by their time', [h(1, null, '2026-03-02 10:00:00'), h(2, null, '2026-03-02 10:00:01')], piece(2)],
    ['none', [], null]
  ];
  for (const [name, headers, want] of cases) {
    test(name, () => assert.equal(C.latestClosed(headers)?.DO_PIECE_INTERNAL ?? null, want));
  }
});

describe('tools/verify-chain.mjs', async () => {
  const day = await playDay();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-chain-'));
  function run(args, key = day.printedKey) {
    const r = spawnSync(process.execPath, [path.join(ROOT, 'tools/verify-chain.mjs'), ...args, '--public-key', key], {encoding: 'utf8'});
    return {status: r.status, out: (r.stdout + r.stderr).trim().split('\n')};
  }
  function tenant(state, session = SESSION) {
    const file = path.join(dir, 'tenant.json');
    fs.writeFileSync(file, JSON.stringify(state));
    return ['--tenant', file, '--session', session];
  }
  const kept = () => ({closings: {[SESSION]: {tickets: copy(day.tickets), duplicates: copy(day.duplicates), cashOps: copy(day.movements),
                                              closing: copy(day.closing), report: copy(day.report), device: copy(day.device)}}});

  test('a closed session intact with the key as printed: the fingerprint, each fix and the closing shown', async () => {
    const r = run(tenant(kept()));
    assert.equal(r.status, 0, r.out.join('\n'));
    const fix = (t, n, modes, amount, why) => `payment fix ${t.ENTETE.DO_PIECE_INTERNAL}-CORR-1 (n° ${n}) of ticket ${t.ENTETE.DO_PIECE_INTERNAL}: ` +
      `payment ${t.REGLEMENTS[0].PK_ID} ${modes}, ${amount}: ${why}`;
    assert.match(r.out.at(-2), /^checked in \d+\.\d\d s \(the rows read in \d+\.\d\d s\): 8 ticket\(s\), 2 duplicate\(s\)$/);
    assert.deepEqual(r.out.filter((l) => !l.startsWith('checked in ')), [
      'public key fingerprint: ' + await S.fingerprint(day.publicKey),
      fix(day.t.t3, 1, 'Espèces (1) -> Carte bancaire (2)', '13.93', 'Erreur de touche'),
      fix(day.t.t5, 2, 'Carte bancaire (2) -> Espèces (1)', '30.00', 'Payé en espèces'),
      'chains intact: 15 record(s): 8 ticket(s), 2 duplicate(s), 2 payment fix(es), 2 cash movement(s), closing record n° 3 (2 payment fix(es) before it)']);
  });
  test('an altered column, the count kept by the tenant, the closing dropped: each named', () => {
    const state = kept();
    state.closings[SESSION].tickets[5].LIGNES[0].DL_MONTANTHT = 1;
    assert.deepEqual([run(tenant(state)).status, run(tenant(state)).out.at(-1)],
                     [1, `chain broken at ticket ${day.t.t6.ENTETE.DO_PIECE_INTERNAL}: données modifiées (LIGNE 1 DL_MONTANTHT)`]);
    const counted = kept();
    counted.closings[SESSION].report.counted = 150;
    assert.equal(run(tenant(counted)).out.at(-1), 'chain broken at closing C01-Z-sess-000: totaux différents (CLOTURE COUNTED)');
    const dropped = kept();
    delete dropped.closings[SESSION].closing;
    assert.equal(run(tenant(dropped)).out.at(-1), `chain broken at closing of session ${SESSION}: enregistrement de clôture absent`);
  });
  // The gift card the day sold and paid with, as the tenant exports its record: intact; its record
  // rolled back (the paying ticket's text taken out, its balance back up): named.
  test('a closed session\'s gift card: its record holding its payments; rolled back, named', () => {
    const signedOf = (t) => ({DATA: t.ENTETE.DO_SIGNATURE_DATA, SIGNATURE: t.ENTETE.DO_SIGNATURE});
    const card = {CARTE_NUM: 'CAD000000000001', C_TOTAL_TTC_INIT: 30, C_TOTAL_TTC_CURRENT: 18, SIGNED: [signedOf(day.t.t5), signedOf(day.t.t6)]};
    const state = kept();
    Object.assign(state.closings[SESSION], {cards: {[card.CARTE_NUM]: card}, keys: {}, keyClosings: {}});
    assert.equal(run(tenant(state)).status, 0);
    Object.assign(card, {C_TOTAL_TTC_CURRENT: 30, SIGNED: [signedOf(day.t.t5)]});
    assert.deepEqual([run(tenant(state)).status, run(tenant(state)).out.at(-1)],
                     [1, `chain broken at gift card CAD000000000001: sa fiche ne porte pas le règlement du ticket ${piece(6)} (fiche remise en arrière)`]);
  });
  // Worked by two cashiers: the closing covers the closing cashier's tickets (its totals signed
  // over them), the others reached the tenant through the sync-up and come in the export beside.
  test('a closed session worked by two cashiers, untouched: intact; another\'s ticket changed: named', async () => {
    const others = [day.t.t6, day.t.t7];
    const mine = day.tickets.filter((t) => !others.includes(t));
    const device = {CAISSE: 'C01', CAISSEGID: 'desk-1', CAISSE_SESSION: SESSION, CAISSE_SESSION_OUVERTURE: day.closing.CAISSE_SESSION_OUVERTURE};
    const z = Z.closingRecord(device, {tickets: mine, duplicates: day.duplicates, report: day.report, movements: day.movements}, day.closing.DATE);
    await S.signClosing(z, {SEQ: day.closing.SEQ - 1, PIECE: day.closing.PREVIOUS_PIECE, SIGNATURE: day.closing.PREVIOUS_SIGNATURE},
                        day.privateKey, day.closing.SIGNED_AT);
    const state = kept();
    Object.assign(state.closings[SESSION], {tickets: copy(mine), others: copy(others), closing: z});
    const r = run(tenant(state));
    assert.deepEqual([r.status, r.out.at(-1)], [0, 'chains intact: 15 record(s): 8 ticket(s), 2 duplicate(s), 2 payment fix(es), ' +
                                                   '2 cash movement(s), closing record n° 3 (2 payment fix(es) before it)'], r.out.join('\n'));
    state.closings[SESSION].others[0].REGLEMENTS[0].RG_MONTANT = 1;
    assert.equal(run(tenant(state)).out.at(-1), `chain broken at ticket ${piece(6)}: données modifiées (REGLEMENT 1 RG_MONTANT)`);
  });
  test('an unreadable key, a session the tenant did not close: a usage error', () => {
    assert.equal(run(tenant(kept()), 'AAAA').status, 2);
    assert.equal(run(tenant(kept(), 'other')).status, 2);
  });

  // A database file holding the tables as the tool reads them, with the rows given.
  function database(name, {device, piece, pieces = [], headers = [], tickets = [], duplicates = []}) {
    const file = path.join(dir, name + '.sqlite');
    fs.rmSync(file, {force: true});
    const q = (v) => v === null || v === undefined ? 'NULL' : typeof v === 'number' ? String(v) : "'" + String(v).replace(/'/g, "''") + "'";
    const insert = (table, row) => `INSERT INTO ${table} (${Object.keys(row).join(', ')}) VALUES (${Object.values(row).map(q).join(', ')});`;
    const sql = [
      'CREATE TABLE VTQ_TICKENTETE (ID integer PRIMARY KEY, ' + S.COLUMNS.ENTETE.slice(1).join(', ') + ');',
      'CREATE TABLE VTQ_TICKLIGNE (ID integer PRIMARY KEY, ' + S.COLUMNS.LIGNE.slice(1).join(', ') + ');',
      'CREATE TABLE VTQ_TICKREGLEMENT (ID integer PRIMARY KEY, ' + S.COLUMNS.REGLEMENT.slice(1).join(', ') + ');',
      'CREATE TABLE VTQ_TICKDUPLICATA (ID integer PRIMARY KEY, ' + S.COLUMNS.DUPLICATA.slice(1).join(', ') + ');',
      'CREATE TABLE P_DEVICE (ID integer PRIMARY KEY, CAISSEGID, CAISSE_SESSION, CAISSE_SESSION_ETAT, LASTSEQ_TICKET, LASTSEQ_DUPLICATA);',
      'CREATE TABLE VTQ_TICKCURRENTPIECE (ID integer PRIMARY KEY, PK_ID, MD_SITEGID, MD_SITE, MD_CAISSE, MD_CAISSE_SESSION, DC_PIECE);',
      ...(device ? [insert('P_DEVICE', device)] : []),
      ...(piece ? [insert('VTQ_TICKCURRENTPIECE', piece)] : []),
      ...pieces.map((p) => insert('VTQ_TICKCURRENTPIECE', p)),
      ...headers.map((h) => insert('VTQ_TICKENTETE', h)),
      ...duplicates.map((d) => insert('VTQ_TICKDUPLICATA', d)),
      ...tickets.flatMap((t) => [insert('VTQ_TICKENTETE', t.ENTETE), ...t.LIGNES.map((l) => insert('VTQ_TICKLIGNE', l)),
                                 ...t.REGLEMENTS.map((p) => insert('VTQ_TICKREGLEMENT', p))])
    ].join('\n');
    const r = spawnSync('sqlite3', [file], {input: sql, encoding: 'utf8'});
    assert.equal(r.status, 0, r.stderr);
    return file;
  }
  const NEW = 'sess-0002';
  const device = (lastTicket) => ({CAISSEGID: 'desk-1', CAISSE_SESSION: NEW, CAISSE_SESSION_ETAT: 1, LASTSEQ_TICKET: lastTicket, LASTSEQ_DUPLICATA: 2});
  const pieceAt = (n) => ({PK_ID: 'pc', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: SESSION, DC_PIECE: 'C01-' + String(n).padStart(6, '0')});
  // The numbers the session opened after, as the page keeps them beside the piece in progress.
  const openedAt = (session, tickets, duplicates, key = day.privateKey) => openingRow(key, session, tickets, duplicates);
  // A new session, no record stored: [name, device record's last ticket number, piece in progress,
  // opening's row, status, last line].
  const fresh = [
    ['its piece in progress continuing the earlier sessions\' numbers: intact', 8, 8, await openedAt(NEW, 8, 2), 0,
     'chains intact: 0 record(s): 0 ticket(s), 0 duplicate(s), 0 payment fix(es), cash movements not in the file (checked by the page), session open'],
    ['the piece in progress moved back behind the device record\'s last number', 8, 6, await openedAt(NEW, 8, 2), 1,
     'chain broken at piece in progress C01-000006: pièce en cours C01-000006 en deçà du dernier numéro 8 (LASTSEQ_TICKET)'],
    ['the piece in progress left 15 numbers past the device record\'s, no ticket stored', 8, 23, await openedAt(NEW, 8, 2), 1,
     'chain broken at ticket n° 9: ticket manquant avant la pièce en cours C01-000023, la session ouverte après le n° 8'],
    ['its opening\'s row deleted', 8, 8, null, 1,
     `chain broken at opening of session ${NEW}: ouverture de la session absente (VTQ_TICKCURRENTPIECE OUVERTURE)`]
  ];
  for (const [name, last, at, opening, status, line] of fresh) {
    test('a new session without records, ' + name, () => {
      const r = run(['--db', database('new', {device: device(last), piece: pieceAt(at), pieces: opening ? [opening] : []}), '--session', NEW]);
      assert.deepEqual([r.status, r.out.at(-1)], [status, line], r.out.join('\n'));
    });
  }
  // Only a state of 1 is an open session: any other is checked from the tenant's keeping.
  test('a cash desk whose device record\'s session state is 2: closed, to be checked from the tenant', () => {
    const r = run(['--db', database('state-2', {device: {...device(8), CAISSE_SESSION_ETAT: 2}, piece: pieceAt(8)}), '--session', NEW]);
    assert.deepEqual([r.status, r.out.at(-1)], [2, `session ${NEW} is closed: its records and its closing are kept by the tenant (--tenant)`]);
  });
  test('a session the file holds nothing of, never opened or mistyped: refused, not intact', () => {
    const r = run(['--db', database('unknown', {device: device(8), piece: pieceAt(8)}), '--session', 'sess-never']);
    assert.equal(r.status, 2);
    assert.match(r.out.join('\n'), /session sess-never is unknown to /);
  });
  // The open session as the file holds it: four tickets (numbers 1 to 4, the fourth resumed late
  // and signed last), the first's two duplicates, the third's payment fix, the device record as
  // the opening left it, the piece in progress and the end of each chain. Each row missing while
  // the session holds signed records is named, as is a line by its number: [name, change, status,
  // last line].
  const openedSession = await openedAt(SESSION, 0, 0);
  describe('an open session from the file', () => {
    const {t1, t2, t3, t4} = day.t;
    const fix = S.trailOf(t3.ENTETE).at(-1);
    const gid = 'desk-1';
    const endRow = (k, head) => ({PK_ID: 'end-' + k, MD_CAISSE: C.endKey(gid, k), MD_CAISSE_SESSION: SESSION, DC_PIECE: C.endText(head)});
    const rows = () => ({
      device: {...device(0), CAISSE_SESSION: SESSION}, tickets: asStored([t1, t2, t3, t4], null), duplicates: asStored(day.duplicates, null),
      pieces: [{PK_ID: 'pc', MD_CAISSE: gid, MD_CAISSE_SESSION: SESSION, DC_PIECE: 'C01-000004'}, copy(openedSession),
               endRow('TICKET', {SEQ: 4, PIECE: piece(2)}), endRow('DUPLICATA', {SEQ: 2, PIECE: day.duplicates[1].DUP_PIECE_INTERNAL}),
               endRow('JOURNAL', {SEQ: 1, PIECE: fix.PIECE})]
    });
    const without = (r, pk) => { r.pieces = r.pieces.filter((p) => p.PK_ID !== pk); };
    const reopened = (t) => {
      Object.assign(t.ENTETE, {ZTICKET_STATUS: 0, DO_SIGNATURE: null, DO_SIGNATURE_DATA: null, DO_SIGNATURE_DATETIME: null,
                               DO_PIECE_INTERNAL_PREVIOUS: null, DO_SIGNATURE_PREVIOUS: null, DO_SIGNATURE_REPORT: 0});
      t.REGLEMENTS = [];
    };
    const cases = [
      ['every row there: intact', () => {}, 0,
       'chains intact: 7 record(s): 4 ticket(s), 2 duplicate(s), 1 payment fix(es), cash movements not in the file (checked by the page), session open'],
      // Each missing row named by its kind.
      ['the device record deleted', (r) => { r.device = null; }, 1,
       `chain broken at device record of session ${SESSION}: enregistrement de la caisse absent (P_DEVICE)`],
      ['the piece in progress deleted', (r) => without(r, 'pc'), 1,
       `chain broken at piece in progress of session ${SESSION}: pièce en cours absente (VTQ_TICKCURRENTPIECE)`],
      ['the tickets\' chain end deleted', (r) => without(r, 'end-TICKET'), 1, 'chain broken at chain end TICKET: fin de chaîne absente (VTQ_TICKCURRENTPIECE TICKET)'],
      ['the duplicates\' chain end deleted', (r) => without(r, 'end-DUPLICATA'), 1,
       'chain broken at chain end DUPLICATA: fin de chaîne absente (VTQ_TICKCURRENTPIECE DUPLICATA)'],
      ['the journal\'s chain end deleted', (r) => without(r, 'end-JOURNAL'), 1, 'chain broken at chain end JOURNAL: fin de chaîne absente (VTQ_TICKCURRENTPIECE JOURNAL)'],
      ['the opening\'s row deleted', (r) => without(r, 'open'), 1,
       `chain broken at opening of session ${SESSION}: ouverture de la session absente (VTQ_TICKCURRENTPIECE OUVERTURE)`],
      // Every record and end deleted, the opening's row moved on to the device record's counters.
      ['emptied, the opening\'s row moved on to the device record\'s counters', (r) => {
        Object.assign(r, {tickets: [], duplicates: [], device: {...r.device, LASTSEQ_TICKET: 4, LASTSEQ_DUPLICATA: 2}});
        r.pieces = r.pieces.filter((p) => !p.PK_ID.startsWith('end-'));
        r.pieces.find((p) => p.PK_ID === 'open').DC_PIECE = 'T000004#D000002';
      }, 1, `chain broken at opening of session ${SESSION}: ouverture non signée : ses numéros ne sont pas prouvés (VTQ_TICKCURRENTPIECE OUVERTURE)`],
      ['a ticket in the middle of the chain deleted', (r) => { r.tickets.splice(2, 1); }, 1, 'chain broken at ticket n° 2: enregistrement n° 2 manquant'],
      // Emptied: every ticket, duplicate and chain end deleted; the device record, reloaded since
      // the opening, has the numbers taken.
      ['emptied, the device record\'s counters past the opening\'s numbers', (r) => {
        Object.assign(r, {tickets: [], duplicates: [], device: {...r.device, LASTSEQ_TICKET: 4, LASTSEQ_DUPLICATA: 2}});
        r.pieces = r.pieces.filter((p) => !p.PK_ID.startsWith('end-'));
      }, 1, 'chain broken at ticket n° 1: ticket manquant avant la pièce en cours C01-000004, la session ouverte après le n° 0'],
      ['emptied of its duplicates, the device record\'s counter past the opening\'s number', (r) => {
        Object.assign(r, {duplicates: [], device: {...r.device, LASTSEQ_TICKET: 4, LASTSEQ_DUPLICATA: 2}});
        without(r, 'end-DUPLICATA');
      }, 1, 'chain broken at duplicate n° 1: duplicata n° 1 manquant (LASTSEQ_DUPLICATA 2), la session ouverte après le n° 0'],
      // The paid sale signed last taken out of the session unseen, but for its chain's end.
      ['the last ticket set back to open, its payment deleted, with its end kept', (r) => reopened(r.tickets[1]), 1,
       `chain broken at ticket ${piece(2)}: enregistrement n° 4 manquant (fin de chaîne n° 4 : ${piece(2)})`],
      ['the same with its end deleted too', (r) => { reopened(r.tickets[1]); without(r, 'end-TICKET'); }, 1,
       'chain broken at chain end TICKET: fin de chaîne absente (VTQ_TICKCURRENTPIECE TICKET)'],
      ['a line changed: named by its number, as the receipt orders the lines', (r) => { r.tickets[0].LIGNES[0].DL_MONTANTTTC = 1; }, 1,
       `chain broken at ticket ${piece(1)}: données modifiées (LIGNE 3 DL_MONTANTTTC)`],
      // A ticket copied under its own number: its header, lines and payments written again as rows.
      ['a ticket copied under its own number', (r) => { const t = copy(r.tickets[0]); t.ENTETE.ID = 99; r.tickets.push(t); }, 1,
       `chain broken at ticket ${piece(1)}: en-tête en double : deux en-têtes portent ce numéro`]
    ];
    for (const [name, change, status, last] of cases) {
      test(name, () => {
        const r = rows();
        change(r);
        const out = run(['--db', database('open', r), '--session', SESSION]);
        assert.deepEqual([out.status, out.out.at(-1)], [status, last], out.out.join('\n'));
      });
    }
    test('a closed session still in the file, its cash desk on the next one: refused, to be checked from the tenant', () => {
      const r = rows();
      r.device = device(0);
      const out = run(['--db', database('moved', r), '--session', SESSION]);
      assert.deepEqual([out.status, out.out.at(-1)], [2, `session ${SESSION} is closed (its cash desk is on session ${NEW}): ` +
                                                         'its records and its closing are kept by the tenant (--tenant)']);
    });
    // A copy taken of a live file, its -wal file with it but not the index beside it: the first
    // reader rebuilds that index, and a second one reading then finds the file locked. Each fresh
    // copy is read whole by the one reader, every time.
    test('fresh copies of a file written ahead (its -wal file copied, not its index): read every time', () => {
      const r = rows();
      const live = database('live', {...r, tickets: [], duplicates: []});
      const copies = [];
      const fill = (t) => [
        ...t.LIGNES.map((l) => ['VTQ_TICKLIGNE', l]), ...t.REGLEMENTS.map((p) => ['VTQ_TICKREGLEMENT', p]), ['VTQ_TICKENTETE', t.ENTETE]];
      const q = (v) => v === null || v === undefined ? 'NULL' : typeof v === 'number' ? String(v) : "'" + String(v).replace(/'/g, "''") + "'";
      const sql = ['PRAGMA journal_mode=WAL;', 'PRAGMA wal_autocheckpoint=0;',
                   ...[...r.tickets.flatMap(fill), ...r.duplicates.map((d) => ['VTQ_TICKDUPLICATA', d])].map(([table, row]) =>
                     `INSERT INTO ${table} (${Object.keys(row).join(', ')}) VALUES (${Object.values(row).map(q).join(', ')});`)];
      for (let i = 0; i < 8; i++) {
        const copy = path.join(dir, `copy-${i}.sqlite`);
        for (const f of [copy, copy + '-wal', copy + '-shm']) fs.rmSync(f, {force: true});
        sql.push(`.shell cp '${live}' '${copy}'`, `.shell cp '${live}-wal' '${copy}-wal'`);
        copies.push(copy);
      }
      const w = spawnSync('sqlite3', [live], {input: sql.join('\n'), encoding: 'utf8'});
      assert.equal(w.status, 0, w.stderr);
      for (const copy of copies) {
        assert.ok(fs.statSync(copy + '-wal').size > 0 && !fs.existsSync(copy + '-shm'), 'a copy written ahead, without its index');
        const out = run(['--db', copy, '--session', SESSION]);
        assert.deepEqual([out.status, out.out.at(-1)], [0, 'chains intact: 7 record(s): 4 ticket(s), 2 duplicate(s), 1 payment fix(es), ' +
                                                            'cash movements not in the file (checked by the page), session open'], out.out.join('\n'));
      }
    });
  });
  // A day larger than one read of the sqlite3 command's output could hold (the buffer of a
  // spawn, 1 MiB): its rows generated straight into the file, signed in one chain.
  test('a session whose rows exceed a spawn\'s output buffer: read whole, intact, and the time said', async () => {
    const pair = await S.generateKeyPair();
    const count = 400;
    let head = null;
    const tickets = [];
    for (let n = 1; n <= count; n++) {
      const t = ticket(n, [{}, {DL_QTE: 2}, {AR_REF: 'AR2', DL_PUTTC: 3.5}, {DL_PUTTC: 1.25}], [['1', 'Espèces', 27.75]]);
      head = await S.signTicket(t, head, pair.privateKey, new Date(Date.UTC(2026, 2, 2, 9, 0, n)).toISOString());
      tickets.push(t);
    }
    const file = database('big', {device: {...device(0), CAISSE_SESSION: SESSION}, tickets: asStored(tickets, null),
                                  pieces: [{PK_ID: 'pc', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: SESSION, DC_PIECE: 'C01-000400'}, await openedAt(SESSION, 0, 2, pair.privateKey),
                                           {PK_ID: 'e', MD_CAISSE: C.endKey('desk-1', 'TICKET'), MD_CAISSE_SESSION: SESSION,
                                            DC_PIECE: C.endText({SEQ: count, PIECE: piece(count)})}]});
    for (const table of ['VTQ_TICKENTETE', 'VTQ_TICKLIGNE']) {
      const out = spawnSync('sqlite3', ['-json', file, 'SELECT * FROM ' + table], {maxBuffer: 1 << 28}).stdout.length;
      assert.ok(out > 1 << 20, `${table}: ${out} bytes, more than a spawn's buffer`);
    }
    const r = run(['--db', file, '--session', SESSION], await S.publicKeyText(pair.publicKey));
    assert.equal(r.status, 0, r.out.join('\n'));
    assert.match(r.out.at(-2), new RegExp(`^checked in \\d+\\.\\d\\d s \\(the rows read in \\d+\\.\\d\\d s\\): ${count} ticket\\(s\\), 0 duplicate\\(s\\)$`));
    assert.match(r.out.at(-1), new RegExp(`^chains intact: ${count} record\\(s\\): ${count} ticket\\(s\\)`));
  });
  test('an open ticket of the session carrying a signature: named', async () => {
    const h = {...copy(day.t.t1.ENTETE), ID: 1, MD_CAISSE_SESSION: NEW, ZTICKET_STATUS: 0, DO_SIGNATURE: null, DO_SIGNATURE_DATA: null};
    const r = run(['--db', database('reopened', {device: device(1), piece: pieceAt(1), pieces: [await openedAt(NEW, 0, 2)], headers: [h]}), '--session', NEW]);
    assert.deepEqual([r.status, r.out.at(-1)], [1, `chain broken at ticket ${h.DO_PIECE_INTERNAL}: ticket signé remis en cours`]);
  });
});

// Gift cards against the signed tickets: a card sold in the session before (its key vouched for
// by this session's key record, which names that session's closing), paid here with 5.00 by a
// ticket of this session. [name, change, reason]
describe('gift card payments against a signed sale', async () => {
  const day = await playDay();
  const EARLIER = 'sess-0000', NUMBER = 'CAD000000000002';
  const stamp = '2026-03-01T19:00:00.000Z';
  async function setting() {
    const earlier = await S.generateKeyPair();
    const earlierKey = await S.publicKeyText(earlier.publicKey);
    const rec0 = await S.signKey({PIECE: EARLIER + '-CLE-1', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: EARLIER, PUBLIC_KEY: earlierKey}, 1, null,
                                 earlier.privateKey, stamp);
    const z0 = {PIECE: 'C01-Z-sess-0000', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: EARLIER};
    await S.signClosing(z0, null, earlier.privateKey, stamp);
    const rec1 = await S.signKey({PIECE: SESSION + '-CLE-1', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: SESSION, PUBLIC_KEY: day.printedKey}, 1,
                                 {KIND: 'CLOTURE', SESSION: EARLIER, PIECE: z0.PIECE, SIGNATURE: z0.SIGNATURE, KEY: earlierKey}, day.privateKey, stamp);
    const sale = ticket(1, [{AR_REF: '', DL_PUTTC: 10, DL_TAXE1: 0, DL_GIFTCARD: true, DL_GF_C_TOTAL_TTC_INIT: 10, DL_GF_CARTE_NUM: NUMBER}],
                        [['2', 'Carte bancaire', 10]], {MD_CAISSE_SESSION: EARLIER, DO_PIECE_INTERNAL: 'C01-20260301-000001'});
    await S.signTicket(sale, null, earlier.privateKey, stamp);
    const use = ticket(1, [{DL_PUTTC: 5}], [['5', 'Carte cadeau', 5, {RG_REFERENCE: NUMBER, RG_PROV: 2}]]);
    await S.signTicket(use, null, day.privateKey, SAME_SECOND);
    const signedOf = (t) => ({DATA: t.ENTETE.DO_SIGNATURE_DATA, SIGNATURE: t.ENTETE.DO_SIGNATURE});
    const card = {CARTE_NUM: NUMBER, C_TOTAL_TTC_INIT: 10, C_TOTAL_TTC_CURRENT: 5, SIGNED: [signedOf(sale), signedOf(use)]};
    return {session: SESSION, tickets: [use], duplicates: [], movements: [], closing: null, closed: false, cards: {[NUMBER]: card},
            chain: {keys: {[EARLIER]: [rec0], [SESSION]: [rec1]}, closings: {[EARLIER]: z0}}, sale, use, signedOf};
  }
  // A sale of the card signed with a key made outside the page, noted in `session`'s key records.
  async function outsideSale(s, session) {
    const other = await S.generateKeyPair();
    const rec = await S.signKey({PIECE: session + '-CLE-2', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: session, PUBLIC_KEY: await S.publicKeyText(other.publicKey)},
                                2, null, other.privateKey, stamp);
    s.chain.keys[session] = (s.chain.keys[session] || []).concat([rec]);
    const t = copy(s.sale);
    t.ENTETE.MD_CAISSE_SESSION = session;
    await S.signTicket(t, null, other.privateKey, stamp);
    s.cards[NUMBER].SIGNED[0] = s.signedOf(t);
  }
  const noSale = `règlement du ticket ${piece(1)} sans vente signée de la carte`;
  const cases = [
    ['sold in the session before, its key vouched for: intact', () => {}, null],
    ['the sale signed with a key added to the earlier session\'s', (s) => outsideSale(s, EARLIER), noSale],
    ['the sale signed in a made-up session holding only a key made outside', (s) => outsideSale(s, 'made-up'), noSale],
    ['the earlier session\'s closing rewritten: its key no longer vouched for', (s) => { s.chain.closings[EARLIER].COUNTED = 100; }, noSale],
    ['the card\'s record rolled back: this payment taken out, its balance back up', (s) => {
      Object.assign(s.cards[NUMBER], {C_TOTAL_TTC_CURRENT: 10, SIGNED: s.cards[NUMBER].SIGNED.slice(0, 1)});
    }, `sa fiche ne porte pas le règlement du ticket ${piece(1)} (fiche remise en arrière)`],
    ['the card\'s balance raised', (s) => { s.cards[NUMBER].C_TOTAL_TTC_CURRENT = 500; }, 'son solde (500,00 €) dépasse ce que ses tickets signés laissent (5,00 €)'],
    ['its payments past its sale: 12.00 paid with a card sold 10.00', async (s) => {
      const use = ticket(1, [{DL_PUTTC: 12}], [['5', 'Carte cadeau', 12, {RG_REFERENCE: NUMBER, RG_PROV: 2}]]);
      await S.signTicket(use, null, day.privateKey, SAME_SECOND);
      s.tickets = [use];
      Object.assign(s.cards[NUMBER], {C_TOTAL_TTC_CURRENT: 0, SIGNED: [s.cards[NUMBER].SIGNED[0], s.signedOf(use)]});
    }, 'ses règlements signés (12,00 €) dépassent sa vente (10,00 €)']
  ];
  for (const [name, change, reason] of cases) {
    test(name, async () => {
      const s = await setting();
      await change(s);
      s.trusted = await S.vouchedKeys([{session: SESSION, key: day.printedKey}],
                                      {keys: (x) => s.chain.keys[x] || [], closing: (x) => s.chain.closings[x] || null});
      const r = await C.verifySession(s, day.publicKey);
      assert.deepEqual(r.broken ? [r.broken.kind, r.broken.piece, r.broken.reason] : null, reason ? ['carte cadeau', NUMBER, reason] : null);
    });
  }
});
