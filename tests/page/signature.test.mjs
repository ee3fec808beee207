// The signed text and the chain verifier, under node's Web Crypto.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';

const sig = createRequire(import.meta.url)('../../ui/js/signature.js');
const crypto = globalThis.crypto || (await import('node:crypto')).webcrypto;

function ticket(piece, over = {}) {
  return {
    ENTETE: {ID: Number(piece.slice(-1)), DO_PIECE_INTERNAL: piece, DO_PIECE: 'TK' + piece.slice(-6), DO_TYPE_OP: 'VENTE',
             ZTICKET_STATUS: 2, DO_DATE: '2026-03-02 10:00:00', MD_CAISSE: 'c1', MD_CAISSE_SESSION: 's1', MD_CAISSIERGID: 'u1',
             DO_TIERS: 'CL1', DO_TOTALHT: 10, DO_TOTALTTC: 12, DO_TAXES: 2,
             DO_TAXE_ITEMS_JSON: '[{"DL_CODETAXE":"C20","DL_TAXE":20,"MONTANT_HT":10,"MONTANT_TAXE":2}]', ...over},
    LIGNES: [{DL_NO: 2, AR_REF: 'B;2', DL_QTE: 1.5, DL_PUTTC: 4, DL_REMISE_MT: 0, DL_MONTANTTTC: 6},
             {DL_NO: 1, AR_REF: 'A', DL_QTE: 1, DL_PUTTC: 6, DL_REMISE_MT: 0, DL_MONTANTTTC: 6}],
    REGLEMENTS: [{RG_NO_INTERNAL: 1, N_REGLEMENT: '1', RG_MONTANT: 12, RG_REFERENCE: null}]
  };
}

async function keys() {
  const pair = await crypto.subtle.generateKey(sig.ALGORITHM, true, ['sign', 'verify']);
  const spki = sig.toBase64(await crypto.subtle.exportKey('spki', pair.publicKey));
  return {privateKey: pair.privateKey, publicKey: await sig.importPublicKey(spki)};
}

// Signs the tickets one after another, each after the last one signed, as the cash desk does.
async function chain(privateKey, tickets) {
  let previous = null;
  for (const [i, t] of tickets.entries()) {
    await sig.signTicket(t, previous, privateKey, '2026-03-02T10:00:0' + i + '.000Z');
    previous = t.ENTETE;
  }
  return tickets;
}

describe('the signed text', () => {
  test('fields in their fixed order, lines and payments by number, separators escaped', () => {
    const t = ticket('C01-20260302-000001', {DO_SIGNATURE_DATETIME: 'T', DO_PIECE_INTERNAL_PREVIOUS: null, DO_SIGNATURE_PREVIOUS: null});
    assert.equal(sig.ticketText(t), [
      'VTQ-SIG-1 TICKET', 'DO_PIECE_INTERNAL=C01-20260302-000001', 'DO_PIECE=TK000001', 'DO_TYPE_OP=VENTE', 'ZTICKET_STATUS=2',
      'DO_DATE=2026-03-02 10\\:00\\:00', 'MD_CAISSE=c1', 'MD_CAISSE_SESSION=s1', 'MD_CAISSIERGID=u1', 'DO_TIERS=CL1',
      'DO_TOTALHT=10', 'DO_TOTALTTC=12', 'DO_TAXES=2', 'TAXES=C20:20:10:2', 'LIGNES=A:1:6:0:6;B\\;2:1.5:4:0:6',
      'REGLEMENTS=1:12:', 'DO_SIGNATURE_DATETIME=T', 'DO_PIECE_INTERNAL_PREVIOUS=', 'DO_SIGNATURE_PREVIOUS='].join('\n'));
  });
  test('a duplicate names its ticket and its reprint number', () => {
    const text = sig.duplicateText({DUP_PIECE_INTERNAL: 'C01-DUP-1', DUP_NUMIMP: 2, DO_PIECE_INTERNAL: 'C01-1', DUP_MOTIF: 1});
    assert.match(text, /^VTQ-SIG-1 DUPLICATA\nDUP_PIECE_INTERNAL=C01-DUP-1\nDUP_NUMIMP=2\nDO_PIECE_INTERNAL=C01-1\n/);
  });
  test('the short form takes the characters 3, 7, 13 and 19', () => {
    assert.equal(sig.shortForm('abcdefghijklmnopqrstuvwxyz'), 'cgms');
    assert.equal(sig.shortForm(null), '');
  });
});

describe('the chain', async () => {
  const k = await keys();
  const fresh = () => chain(k.privateKey, [ticket('C01-1'), ticket('C01-2', {ZTICKET_STATUS: 3}), ticket('C01-3')]);

  test('a session signed in order verifies; the first names no previous, the next the one before', async () => {
    const tickets = await fresh();
    assert.equal(tickets[0].ENTETE.DO_SIGNATURE_PREVIOUS, null);
    assert.equal(tickets[1].ENTETE.DO_PIECE_INTERNAL_PREVIOUS, 'C01-1');
    assert.equal(tickets[2].ENTETE.DO_SIGNATURE_PREVIOUS, tickets[1].ENTETE.DO_SIGNATURE);
    assert.equal(tickets[2].ENTETE.DO_SIGNATURE_OFFLINE, 1);
    // An active ticket is outside the chain.
    const r = await sig.verifySession([...tickets, ticket('C01-4', {ZTICKET_STATUS: 0})].reverse(), [], k.publicKey);
    assert.deepEqual(r.tickets, {ok: true, count: 3});
  });

  const alterations = [
    ['an amount changed in the header', (t) => { t[1].ENTETE.DO_TOTALTTC = 1; }, 'C01-2', 'données modifiées'],
    ['a line changed', (t) => { t[2].LIGNES[0].DL_QTE = 9; }, 'C01-3', 'données modifiées'],
    ['a payment changed', (t) => { t[0].REGLEMENTS[0].RG_MONTANT = 2; }, 'C01-1', 'données modifiées'],
    ['the signed text and its data changed together', (t) => {
      t[1].ENTETE.DO_TOTALTTC = 1; t[1].ENTETE.DO_SIGNATURE_DATA = sig.ticketText(t[1]);
    }, 'C01-2', 'signature invalide'],
    ['a ticket taken out', (t) => { t.splice(1, 1); }, 'C01-3', 'chaînage rompu'],
    ['a signature removed', (t) => { t[2].ENTETE.DO_SIGNATURE = null; }, 'C01-3', 'non signé'],
    ['a signature that is no base64', (t) => { t[0].ENTETE.DO_SIGNATURE = '%%%'; t[1].ENTETE.DO_SIGNATURE_PREVIOUS = '%%%'; }, 'C01-1', 'signature invalide']
  ];
  for (const [name, alter, piece, reason] of alterations) {
    test('broken: ' + name, async () => {
      const tickets = await fresh();
      alter(tickets);
      const r = await sig.verifySession(tickets, [], k.publicKey);
      assert.equal(r.ok, false);
      assert.deepEqual({piece: r.broken.piece, reason: r.broken.reason}, {piece, reason});
    });
  }

  test('duplicates chain on their own; another key fails', async () => {
    const d1 = {DUP_PIECE_INTERNAL: 'D-1', DUP_NUMIMP: 1, DO_PIECE_INTERNAL: 'C01-1'};
    const d2 = {DUP_PIECE_INTERNAL: 'D-2', DUP_NUMIMP: 2, DO_PIECE_INTERNAL: 'C01-1'};
    await sig.signDuplicate(d1, null, k.privateKey, '2026-03-02T10:01:00.000Z');
    await sig.signDuplicate(d2, d1, k.privateKey, '2026-03-02T10:02:00.000Z');
    assert.equal(d2.DUP_PIECE_INTERNAL_PREVIOUS, 'D-1');
    assert.equal((await sig.verifySession(await fresh(), [d2, d1], k.publicKey)).ok, true);
    const other = await keys();
    const r = await sig.verifySession([], [d1, d2], other.publicKey);
    assert.deepEqual({piece: r.broken.piece, reason: r.broken.reason}, {piece: 'D-1', reason: 'signature invalide'});
  });
});
