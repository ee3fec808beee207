// A duplicate kept by a flow that stopped (signed, its create never answered), finished at the
// next opening of the cash desk against a back end played in memory: the duplicate stored under
// its number is the flow's own only when it is the same record (the same ticket, the same reprint
// number); another one there is a conflict, said in words, and the kept duplicate is made again
// under the next free number, signed in its chain.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const S = require(path.join(ROOT, 'ui/js/signature.js'));
const C = require(path.join(ROOT, 'ui/js/chain.js'));
const Z = require(path.join(ROOT, 'ui/js/zrecord.js'));
const R = require(path.join(ROOT, 'ui/js/records.js'));

const SESSION = 'SES-0001';
const DEVICE = {CAISSEGID: 'desk-1', CAISSE: 'C01', C_NO: '1', CAISSE_SESSION: SESSION, LASTSEQ_DUPLICATA: 0};
const STAMP = '2026-03-02T10:30:00.000Z';
const header = (piece, prints) => ({DO_PIECE_INTERNAL: piece, MD_SITEGID: 'site-1', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: SESSION,
                                    MD_LOCALGID: 'local-1', DO_TYPE_OP: 'VENTE', DO_DATE: STAMP, DO_PRINT_NB: prints,
                                    DO_MOREPARAMS_JSON: '{"SAUVEGARDE":3}'});

// The flows of the duplicate loaded as the page loads them, over a back end kept in memory; the
// shell holds the session's key `pair` (none: a shell started anew).
function desk(pair, tickets, duplicates) {
  const privateKey = pair && pair.privateKey;
  const storage = new Map();
  const updates = [];
  const failure = (status) => Object.assign(new Error('HTTP ' + status), {status});
  const api = {
    ApiFailure: function (status, message) { this.status = status; this.message = message; },
    get: async (url) => {
      const m = /^\/api\/cashdesk\/duplicatas\/find\/(.*)$/.exec(url);
      const found = m && duplicates.find((d) => d.DUP_PIECE_INTERNAL === decodeURIComponent(m[1]));
      if (!found) throw failure(404);
      return structuredClone(found);
    },
    post: async (url, body) => {
      if (url === '/api/cashdesk/duplicatas/create') { duplicates.push(structuredClone(body)); return structuredClone(body); }
      if (url === '/api/cashdesk/duplicatas/get') return duplicates.filter((d) => d.MD_CAISSE_SESSION === body.MD_CAISSE_SESSION);
      if (url.startsWith('/api/cashdesk/tickets-entetes/update/')) {
        updates.push(body);
        tickets.get(body.DO_PIECE_INTERNAL).ENTETE = structuredClone(body);
        return body;
      }
      if (url === '/api/cashdesk/tickcurrentpieces/get') return [];
      if (url === '/api/cashdesk/tickcurrentpieces/create') return body;
      throw new Error('unexpected ' + url);
    },
    findDevice: async () => structuredClone(DEVICE)
  };
  api.oneRow = async (url, keys) => (url === '/api/cashdesk/duplicatas/get' ? duplicates.at(-1) || null : (await api.post(url, keys))[0] || null);
  const noted = [];
  const lost = [];
  const VTQ = {
    api, routes: require(path.join(ROOT, 'ui/js/routes.js')),
    host: {storage: {getJson: (k) => structuredClone(storage.get(k) ?? null), setJson: (k, v) => storage.set(k, structuredClone(v)),
                     set: (k, v) => (v === null ? storage.delete(k) : storage.set(k, v))},
           infos: {APP_VERSION_ID: 'test'}},
    tenant: {signingKey: async () => privateKey, chainHead: () => null, pendingHead: () => null, notePending: async () => {},
             noteChained: async (session, chain, head) => { noted.push(head); },
             noteLost: async (session, entry) => { lost.push([session, entry]); }},
    keystore: {get: async () => pair || null},
    signature: S, chain: C, zRecord: Z, ticket: {}, util: {uuid4: () => 'u-' + Math.random()}, giftcards: {}, records: R
  };
  const context = vm.createContext({VTQ, Promise, JSON, Object, Math, Number, String, Array, WeakMap, Error});
  // What the flows keep is sealed as the page seals it.
  vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/js/flows/common.js'), 'utf8'), context);
  const {keep, keptPeek, keptChecked, keptRefusal} = VTQ.flowCommon;
  Object.assign(VTQ, {
    flowCommon: {keep, keptPeek, keptChecked, keptRefusal,
      STATUS: {CLOSED: 2, CANCELLED: 3}, now: () => STAMP, nowUtc: () => '20260302093000', allAnswered: (xs) => Promise.all(xs),
      requireDevice: (d) => d, refused: (text) => new Error(text), sequenceOf: C.numberOf,
      pick: (r, names) => Object.fromEntries(names.filter((n) => r && r[n] !== undefined).map((n) => [n, r[n]])),
      findTicket: async (piece) => structuredClone(tickets.get(piece))
    }
  });
  vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/js/flows/signing.js'), 'utf8'), context);
  return {flows: VTQ.signingFlows, storage, updates, noted, lost, keep: (u) => keep('vtq.pending-duplicate', SESSION, u)};
}

// A duplicate of `piece` as the flow signs and keeps it before its create.
async function kept(privateKey, ticketHeader, seq, head) {
  const dup = {DUP_PIECE_INTERNAL: R.duplicatePiece(DEVICE, STAMP, seq), ...R.duplicateOfTicket(ticketHeader, DEVICE),
               MD_CAISSIERGID: 'u1', MD_CAISSIER_LIB: 'Alice', MD_DATE_CREATION: STAMP, DUP_DATE: STAMP, DUP_DATE_UTC: '20260302093000',
               ...R.dupReason(1), ZSYNCUP_FLAG: 0};
  const next = await S.signDuplicate(dup, head, privateKey, STAMP);
  return {dup, head: next, seq, header: R.nextSave({...ticketHeader, DO_PRINT_NB: ticketHeader.DO_PRINT_NB + 1, DO_PRINT_LAST: STAMP})};
}

describe('a duplicate kept by a stopped flow, finished at the opening', async () => {
  const pair = await S.generateKeyPair();
  const A = 'C01-20260302-000001', B = 'C01-20260302-000002';
  const number = (n) => R.duplicatePiece(DEVICE, STAMP, n);
  // [name, what the back end holds under the kept number (ticket, reprint number) or none,
  //  the conflict said (or none), the number the kept duplicate is stored under]
  const cases = [
    ['nothing stored under its number: dropped, as it never reached the back end', null, null, null],
    ['its own record stored (the answer was lost): taken, nothing stored twice', [A, 2], null, number(1)],
    ['another ticket\'s duplicate under its number: a conflict, stored under the next free number', [B, 2],
     `Le numéro de duplicata ${number(1)} est déjà pris par le duplicata du ticket ${B} (réimpression n° 2) : ` +
     `celui du ticket ${A} est enregistré sous le numéro suivant, ${number(2)}.`, number(2)],
    ['the same ticket\'s duplicate of another reprint under its number: a conflict too', [A, 5],
     `Le numéro de duplicata ${number(1)} est déjà pris par le duplicata du ticket ${A} (réimpression n° 5) : ` +
     `celui du ticket ${A} est enregistré sous le numéro suivant, ${number(2)}.`, number(2)]
  ];
  for (const [name, held, conflict, storedAs] of cases) {
    test(name, async () => {
      const tickets = new Map([[A, {ENTETE: header(A, 1), LIGNES: [], REGLEMENTS: []}], [B, {ENTETE: header(B, 1), LIGNES: [], REGLEMENTS: []}]]);
      const u = await kept(pair.privateKey, header(A, 1), 1, null);
      const duplicates = [];
      if (held) {
        const other = held[0] === A && held[1] === 2 ? structuredClone(u.dup)
            : (await kept(pair.privateKey, {...header(held[0], held[1] - 1)}, 1, null)).dup;
        duplicates.push(other);
      }
      const d = desk(pair, tickets, duplicates);
      await d.keep(u);
      const r = await d.flows.finishDuplicate();
      assert.equal(d.storage.get('vtq.pending-duplicate'), null, 'nothing left kept');
      if (!storedAs) {
        assert.equal(r, null);
        assert.equal(duplicates.length, 0);
        return;
      }
      assert.equal(r.dup.DUP_PIECE_INTERNAL, storedAs);
      assert.equal(r.dup.conflict ?? null, conflict);
      // Ticket A's duplicate stored once, beside the other one; its print counted on its header.
      const ofA = duplicates.filter((x) => x.DO_PIECE_INTERNAL === A && x.DUP_NUMIMP === 2);
      assert.deepEqual(ofA.map((x) => x.DUP_PIECE_INTERNAL), [storedAs]);
      assert.equal(duplicates.length, held ? (conflict ? 2 : 1) : 1);
      assert.equal(tickets.get(A).ENTETE.DO_PRINT_NB, 2);
      if (conflict) {
        // Signed again in its chain, after the duplicate already stored under the number.
        const mine = duplicates.find((x) => x.DUP_PIECE_INTERNAL === storedAs);
        assert.deepEqual([S.seqOf(mine.DUP_SIGNATURE_DATA), mine.DUP_PIECE_INTERNAL_PREVIOUS], [2, number(1)]);
      }
    });
  }

  // The kept copy as the webview's files hold it, changed, or kept before the shell started anew:
  // refused in words, dropped, and nothing of it stored or noted. [name, what is done]
  const refusals = [
    ['its header rewritten (the prints counted set back)', (d, w) => {
      const u = JSON.parse(w.TEXT);
      u.header.DO_PRINT_NB = 0;
      d.storage.set('vtq.pending-duplicate', {...w, TEXT: JSON.stringify(u)});
    }],
    ['its chain head rewritten', (d, w) => {
      const u = JSON.parse(w.TEXT);
      u.head = {...u.head, SEQ: 40};
      d.storage.set('vtq.pending-duplicate', {...w, TEXT: JSON.stringify(u)});
    }],
    ['kept unsealed, as a copy written by hand', (d, w) => d.storage.set('vtq.pending-duplicate', JSON.parse(w.TEXT))],
    ['sealed by a key the shell does not hold (started anew since)', null]
  ];
  // Its number is named as one without a duplicate only where none is stored under it (the
  // first refusal's copy was never stored).
  for (const [name, change] of refusals) {
    test('refused: ' + name, async () => {
      const tickets = new Map([[A, {ENTETE: header(A, 1), LIGNES: [], REGLEMENTS: []}]]);
      const u = await kept(pair.privateKey, header(A, 1), 1, null);
      const stored = name !== refusals[0][0];
      const duplicates = stored ? [structuredClone(u.dup)] : [];
      const sealer = desk(pair, tickets, duplicates);
      await sealer.keep(u);
      const d = change ? sealer : desk(await S.generateKeyPair(), tickets, duplicates);
      if (!change) d.storage.set('vtq.pending-duplicate', sealer.storage.get('vtq.pending-duplicate'));
      else change(d, d.storage.get('vtq.pending-duplicate'));
      await assert.rejects(d.flows.finishDuplicate(), (err) => {
        assert.ok(err.keptRefused);
        assert.equal(err.message, `Le duplicata ${number(1)} du ticket ${A} n'est pas terminé : la copie que ce poste en gardait pour ` +
                     'le finir ne porte pas la signature de la session (modifiée hors de la caisse, ou gardée avant un redémarrage du ' +
                     "poste sans trousseau). Cette copie n'est ni signée ni reprise ; refaites le duplicata s'il est toujours à faire.");
        return true;
      });
      assert.equal(d.storage.get('vtq.pending-duplicate') ?? null, null, 'dropped');
      assert.deepEqual([d.updates, d.noted, tickets.get(A).ENTETE.DO_PRINT_NB], [[], [], 1]);
      assert.deepEqual(JSON.parse(JSON.stringify(d.lost)), stored ? [] : [[SESSION, {piece: number(1), what: 'duplicata non terminé', kind: 'duplicata'}]]);
    });
  }
});
