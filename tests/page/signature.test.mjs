// The signed texts, their values and the keys' printed forms, under node's Web Crypto. The chain
// itself is played in chain.test.mjs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const sig = createRequire(import.meta.url)(path.join(ROOT, 'ui/js/signature.js'));
const crypto = globalThis.crypto || (await import('node:crypto')).webcrypto;

// The columns of a table as the back end's table description lists them.
function defColumns(file) {
  const text = fs.readFileSync(path.join(ROOT, 'src/datas/entity/tables', file), 'utf8');
  return [...text.matchAll(/^COL\(([A-Z0-9_]+),/gm)].map((m) => m[1]);
}

describe('the signed columns', () => {
  for (const [table, file] of [['ENTETE', 'vtq_tickentete.def'], ['LIGNE', 'vtq_tickligne.def'],
                               ['REGLEMENT', 'vtq_tickreglement.def'], ['DUPLICATA', 'vtq_tickduplicata.def']]) {
    test(table + ': every stored column of ' + file + ', signed but the ones left out', () => {
      assert.deepEqual(sig.COLUMNS[table], defColumns(file));
      assert.deepEqual(sig.SIGNED[table], defColumns(file).filter((c) => !sig.UNSIGNED[table].includes(c)));
      for (const c of sig.UNSIGNED[table]) assert.ok(sig.COLUMNS[table].includes(c), c + ' is a column');
    });
  }
});

describe('the canonical text', () => {
  const values = [
    ['null', null, ''], ['undefined', undefined, ''], ['false', false, ''], ['zero', 0, ''], ['empty text', '', ''],
    ['true', true, '1'], ['an integer', 12, '12'], ['a decimal with binary noise', 0.1 + 0.2, '0.3'], ['a negative', -27.8, '-27.8'],
    ['a text with the separator, a backslash and line breaks', 'a|b\\c\nd\re', 'a\\|b\\\\c\\nd\\re']
  ];
  for (const [name, v, want] of values) test('value: ' + name, () => assert.equal(sig.value(v), want));

  const header = Object.fromEntries(sig.SIGNED.ENTETE.map((c) => [c, null]));
  const ticket = {
    ENTETE: {...header, DO_PIECE_INTERNAL: 'C01-1', DO_TOTALTTC: 12, DO_PRINT_NB: 3, ZSYNCUP_STATUS: 'sent',
             CL_EXTRAS: JSON.stringify({A: 1, CORRECTIONS: [{PIECE: 'C01-1-CORR-1'}]})},
    LIGNES: [{PK_ID: 'b', AR_REF: 'B|2'}, {PK_ID: 'a', AR_REF: 'A'}],
    REGLEMENTS: [{PK_ID: 'p', N_REGLEMENT: '1', RG_MONTANT: 12}]
  };
  test('a ticket: the format and its number, the header\'s signed columns, lines and payments by PK_ID', () => {
    const lines = sig.ticketText(ticket, 7).split('\n');
    assert.deepEqual(lines.slice(0, 2), [sig.FORMAT + ' TICKET', 'SEQ=7']);
    assert.deepEqual(lines.map((l) => l.split('=')[0]), [sig.FORMAT + ' TICKET', 'SEQ', 'ENTETE', 'LIGNE', 'LIGNE', 'REGLEMENT']);
    const head = lines[2].slice('ENTETE='.length).split('|');
    assert.equal(head.length, sig.SIGNED.ENTETE.length);
    assert.equal(head[sig.SIGNED.ENTETE.indexOf('DO_TOTALTTC')], '12');
    // The fixes stay out of the ticket's text; the rest of CL_EXTRAS is in it.
    assert.equal(head[sig.SIGNED.ENTETE.indexOf('CL_EXTRAS')], '{"A":1}');
    assert.equal(lines[3].split('|')[sig.SIGNED.LIGNE.indexOf('AR_REF')], 'A');
    assert.ok(lines[4].includes('|B\\|2|'), lines[4]);
  });
  test('print marks and sync-up states change nothing of it', () => {
    const later = structuredClone(ticket);
    Object.assign(later.ENTETE, {DO_PRINT_NB: 4, DO_PRINT_LAST: 'x', DO_EMAIL_NB: 1, ZSYNCUP_FLAG: 1, ZSYNCUP_STATUS: 'completed',
                                 ZSYNCAGENTUP_STATUS: 'sent', ID: 99});
    assert.equal(sig.ticketText(later, 7), sig.ticketText(ticket, 7));
  });
  test('the number is read back from the text', () => {
    assert.equal(sig.seqOf(sig.ticketText(ticket, 12)), 12);
    assert.equal(sig.seqOf('VTQ-SIG-1 TICKET\nDO_PIECE_INTERNAL=x'), null);
    assert.equal(sig.seqOf(null), null);
  });
  const differences = [
    ['a header column', (t) => { t.ENTETE.DO_TOTALTTC = 1; }, {where: 'ENTETE', field: 'DO_TOTALTTC'}],
    ['a line\'s column', (t) => { t.LIGNES[0].AR_REF = 'X'; }, {where: 'LIGNE 2', field: 'AR_REF'}],
    ['a line taken out', (t) => { t.LIGNES.pop(); }, {where: 'LIGNE', field: null}],
    ['a payment added', (t) => { t.REGLEMENTS.push({PK_ID: 'q'}); }, {where: 'REGLEMENT', field: null}]
  ];
  for (const [name, change, want] of differences) {
    test('the difference named: ' + name, () => {
      const t = structuredClone(ticket);
      change(t);
      assert.deepEqual(sig.difference(sig.ticketText(t, 1), sig.ticketText(ticket, 1)), want);
    });
  }
  // A duplicate's signed data: the nine values the shop's server reads, then the chain's text; a
  // duplicate signed in the format before holds the chain's text alone, and each is rebuilt in its own.
  const dup = {DUP_PIECE_INTERNAL: 'D1SES261216000003', DO_TYPE_OP: 'VENTE', DUP_NUMIMP: 2, DUP_DATE_UTC: '20261216093000',
               MD_CAISSIERGID: 'u2', DO_PIECE_INTERNAL: 'C01-20261216-000004', DUP_SIGNATURE_REPORT: 0, DUP_SIGNATURE_PREVIOUS: 'c2lnMQ=='};
  test('a duplicate\'s signed data: its nine values, then its chain\'s text', () => {
    const lines = sig.duplicateText(dup, 2).split('\n');
    assert.equal(lines[0], 'D1SES261216000003,VENTE,2,20261216093000,u2,20261216093000,C01-20261216-000004,N,c2lnMQ==');
    assert.equal(sig.duplicateText({...dup, DUP_SIGNATURE_REPORT: 1, DUP_SIGNATURE_PREVIOUS: '', DUP_NUMIMP: null}, 1).split('\n')[0],
                 'D1SES261216000003,VENTE,0,20261216093000,u2,20261216093000,C01-20261216-000004,O,');
    assert.deepEqual(lines.slice(1).map((l) => l.split('=')[0]), [sig.FORMAT + ' DUPLICATA', 'SEQ', 'DUPLICATA']);
    assert.deepEqual([sig.seqOf(lines.join('\n')), sig.formatOf(lines.join('\n'))], [2, sig.FORMAT]);
    const before = sig.duplicateText(dup, 2, 'VTQ-SIG-3');
    assert.deepEqual([before.split('\n')[0], sig.seqOf(before), sig.formatOf(before)], ['VTQ-SIG-3 DUPLICATA', 2, 'VTQ-SIG-3']);
    assert.deepEqual(sig.difference(sig.duplicateText({...dup, DUP_NUMIMP: 3}, 2), lines.join('\n')), {where: 'DUPLICATA', field: 'DUP_NUMIMP'});
    assert.deepEqual([sig.readable('VTQ-SIG-3'), sig.readable(sig.FORMAT), sig.readable('VTQ-SIG-2'), sig.readable(null)], [true, true, false, false]);
  });
  test('the short form takes the characters 3, 7, 13 and 19', () => {
    assert.equal(sig.shortForm('abcdefghijklmnopqrstuvwxyz'), 'cgms');
    assert.equal(sig.shortForm(null), '');
  });
});

describe('keys', async () => {
  const pair = await sig.generateKeyPair();
  test('the private key cannot be exported', async () => {
    assert.equal(pair.privateKey.extractable, false);
    await assert.rejects(crypto.subtle.exportKey('pkcs8', pair.privateKey));
  });
  test('the printed public key, typed with its spaces, or its SPKI form verifies; its fingerprint is the same', async () => {
    const printed = await sig.publicKeyText(pair.publicKey);
    assert.match(printed, /^([A-Za-z0-9+/=]{8} ){10}[A-Za-z0-9+/=]{8}$/);
    const spki = sig.toBase64(await crypto.subtle.exportKey('spki', pair.publicKey));
    const data = 'VTQ-SIG-2 TICKET\nSEQ=1';
    const s = await sig.sign(pair.privateKey, data);
    for (const typed of [printed, printed.replace(/ /g, '\n'), spki]) {
      const key = await sig.importPublicKey(typed);
      assert.equal(await sig.verify(key, data, s), true);
      assert.equal(await sig.fingerprint(key), await sig.fingerprint(pair.publicKey));
    }
    assert.match(await sig.fingerprint(pair.publicKey), /^[0-9a-f]{4}( [0-9a-f]{4}){5}$/);
  });
  test('another key, an altered text or a signature that is no base64 fail', async () => {
    const data = 'VTQ-SIG-2 TICKET\nSEQ=1';
    const s = await sig.sign(pair.privateKey, data);
    const other = await sig.generateKeyPair();
    assert.equal(await sig.verify(other.publicKey, data, s), false);
    assert.equal(await sig.verify(pair.publicKey, data + ' ', s), false);
    assert.equal(await sig.verify(pair.publicKey, data, '%%%'), false);
    await assert.rejects(sig.importPublicKey('AAAA'));
  });
});

// A signer whose signature comes later: a copy of the record taken meanwhile (a save, a copy held
// by a closing) holds neither the signed data nor the signature, and the end holds both.
describe('the signed data and the signature set in one step', async () => {
  const pair = await sig.generateKeyPair();
  const cases = [
    ['a ticket', () => ({ENTETE: {DO_PIECE_INTERNAL: 'T1', MD_CAISSE_SESSION: 's'}, LIGNES: [], REGLEMENTS: []}),
     (r, signer) => sig.signTicket(r, null, signer, 'now'), (r) => [r.ENTETE.DO_SIGNATURE_DATA, r.ENTETE.DO_SIGNATURE]],
    ['a duplicate', () => ({DUP_PIECE_INTERNAL: 'D1', MD_CAISSE_SESSION: 's', DO_PIECE_INTERNAL: 'T1'}),
     (r, signer) => sig.signDuplicate(r, null, signer, 'now'), (r) => [r.DUP_SIGNATURE_DATA, r.DUP_SIGNATURE]]
  ];
  for (const [name, make, signWith, columns] of cases) {
    test(name, async () => {
      const record = make();
      let meanwhile = null;
      const signer = {sign: async (data) => { meanwhile = columns(structuredClone(record)); return sig.sign(pair.privateKey, data); }};
      await signWith(record, signer);
      assert.deepEqual(meanwhile, [null, null]);
      const [data, signature] = columns(record);
      assert.equal(await sig.verify(pair.publicKey, data, signature), true);
    });
  }
});
