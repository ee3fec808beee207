// The move of the page's data from the web storage's three items (the local tenant's whole state,
// the reference sets, the tiles) to the records of its database: every member comes out under its
// key, and the records put back together give the items again, nothing lost.
import assert from 'node:assert/strict';
import path from 'node:path';
import {createRequire} from 'node:module';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const S = createRequire(import.meta.url)(path.join(ROOT, 'ui/js/pagestore.js'));

const ticket = (piece, session) => ({ENTETE: {DO_PIECE_INTERNAL: piece, MD_CAISSE_SESSION: session, ZTICKET_STATUS: 2},
                                     LIGNES: [{PK_ID: 'l-' + piece, DL_QTE: 1}], REGLEMENTS: [{PK_ID: 'r-' + piece, RG_MONTANT: 10}]});
const head = (seq) => ({SEQ: seq, PIECE: 'C01-' + seq, SIGNATURE: 'sig' + seq});

// Today's item as a workstation holds it after two closed sessions and an open one.
const tenant = {
  account: {LOGIN: 'caisse1', USERGID: 'u1', SALT: 's', DIGEST: 'd'},
  site: {SITEGID: 'site-1', SITE: 'Magasin'},
  devices: [{CAISSEGID: 'desk-1', CAISSE_SESSION: 's3', CAISSE_SESSION_ETAT: 1}, {CAISSEGID: 'desk-2'}],
  sessionNumbers: {s1: {caisse: 'desk-1', number: 1}, s2: {caisse: 'desk-1', number: 2}, s3: {caisse: 'desk-1', number: 3},
                   t1: {caisse: 'desk-2', number: 1}},
  chains: {s3: {TICKET: head(4), JOURNAL: head(1)}, old: {SEQ: 9, PIECE: 'x', SIGNATURE: 'y'}},
  pendingChains: {s3: {TICKET: head(5)}},
  cashOps: {s3: [{PK_ID: 'op1', EC_MONTANT: 5}]},
  giftCards: {CG1: {number: 'CG1', balance: 20}, CG2: {number: 'CG2', balance: 0}},
  pendingCards: {CG2: 'C01-5'},
  giftCardHolds: [{payment: 'p1', ticket: 'C01-6', number: 'CG1', cents: 500}],
  outbox: {tickets: {'C01-1': ticket('C01-1', 's1'), 'C01-2': ticket('C01-2', 's2')},
           duplicates: {'D-1': {DUP_PIECE_INTERNAL: 'D-1'}},
           feeds: {f1: {kind: 'tickets', keys: ['C01-1'], received: '2026-03-02T10:00:00Z'}}},
  closings: {s1: {report: {totalTTC: 10, key: {fingerprint: 'ab'}}, tickets: [ticket('C01-1', 's1')], cashOps: [],
                  duplicates: [{DUP_PIECE_INTERNAL: 'D-1'}], closing: {PIECE: 'C01-Z-1'}, device: {CAISSEGID: 'desk-1'}},
             s2: {report: {totalTTC: 0}, tickets: [], cashOps: [{PK_ID: 'op0'}], duplicates: [], closing: null, device: {}}},
  // Keys an earlier version kept beside their wrapping key: not moved.
  sessionKeys: {s0: {wrapping: 'AAAA'}}
};
const pageDb = {TAXES: [{TA_CODE: 'C20'}], MREGLEMENTS: [{CBINDICE: '1'}], DEVISES: [], JOURNAUX: [{JO_NUM: 'VT'}],
                MODELES_IMPRESSION: [], PDOSSIER: {D_RAISONSOC: 'Boutique'}, FN_PARAMS: null};
const tiles = [{AR_REF: 'AR1', HGLT_IMG_DATA: 'data:image/png;base64,AAAA'}];

const byKey = (records) => {
  const out = {near: {}, far: {}};
  for (const r of records) {
    assert.equal(out[r.store][r.key], undefined, 'one record per key: ' + r.key);
    out[r.store][r.key] = r.value;
  }
  return out;
};
const under = (records, prefix) => Object.fromEntries(Object.keys(records).filter((k) => k.startsWith(prefix))
                                                         .map((k) => [k.slice(prefix.length), records[k]]));

// The far records read back by key as the page reads them.
const readingFar = (far) => { S.getFar = (k) => Promise.resolve(far[k]); };
const whole = (far, closings) => Promise.all(Object.entries(closings).map(async ([s, kept]) => {
  const {ticketChunks, ...rest} = kept;
  return [s, {...rest, tickets: await S.closedTickets(s, kept)}];
})).then(Object.fromEntries);

test("today's items in, every member out under its key, put back together with nothing lost", async () => {
  const {near, far} = byKey(S.recordsOf({tenant: structuredClone(tenant), pageDb, tiles}));
  assert.deepEqual([near.account, near.site, near.devices], [tenant.account, tenant.site, tenant.devices]);
  assert.deepEqual(under(near, 'sessionNumber:'), tenant.sessionNumbers);
  assert.deepEqual(under(near, 'sessionCount:'), {'desk-1': 3, 'desk-2': 1}, 'the next session numbered on from the last');
  assert.deepEqual(under(near, 'chains:'), {s3: tenant.chains.s3}, 'a session kept with one chain for every record has none');
  assert.deepEqual(under(near, 'pending:'), tenant.pendingChains);
  assert.deepEqual(under(near, 'cashOps:'), tenant.cashOps);
  assert.deepEqual(under(near, 'card:'), tenant.giftCards);
  assert.deepEqual([near.pendingCards, near.giftCardHolds], [tenant.pendingCards, tenant.giftCardHolds]);
  // The outbox keeps what no closing holds (C01-2: its session's closing took none of its tickets,
  // as for another cashier's); what a closing holds (C01-1, D-1) is kept once, with the closing.
  assert.deepEqual({tickets: under(far, 'ticket:'), duplicates: under(far, 'duplicate:'), feeds: under(far, 'feed:')},
                   {tickets: {'C01-2': tenant.outbox.tickets['C01-2']}, duplicates: {}, feeds: tenant.outbox.feeds});
  // Each closed session: its record names its tickets, each kept apart under the session.
  const closings = under(far, 'closing:');
  assert.deepEqual(closings.s1.tickets, ['C01-1']);
  readingFar(far);
  const back = await whole(far, closings);
  assert.deepEqual(back, tenant.closings);
  assert.deepEqual(back.s1.tickets[0], tenant.outbox.tickets['C01-1'], 'the outbox copy dropped is the closing\'s');
  assert.deepEqual(under(near, 'refs:'), pageDb);
  assert.deepEqual(near.tiles, tiles);
  assert.ok(!JSON.stringify({near, far}).includes('wrapping'), 'the earlier wrapping keys are not moved');
  // Nothing else: every record is one of the above.
  const known = /^(account|site|devices|pendingCards|giftCardHolds|tiles|(sessionNumber|sessionCount|chains|pending|cashOps|card|refs):.+)$/;
  assert.deepEqual(Object.keys(near).filter((k) => !known.test(k)), []);
  assert.deepEqual(Object.keys(far).filter((k) => !/^(ticket|duplicate|feed|closing|closedTickets):/.test(k)), []);
});

test('a closed session of a busy day: its tickets in a few records, read back whole in their order; one kept a ticket a record read too', async () => {
  const tickets = Array.from({length: 250}, (_, i) => ticket('C01-' + (i + 1), 'big'));
  const {far} = byKey(S.closingRecords('big', {report: {}, tickets, cashOps: [], duplicates: [], closing: null, device: {}}));
  assert.deepEqual(Object.keys(far).sort(), ['closedTickets:big/0', 'closedTickets:big/1', 'closedTickets:big/2', 'closing:big']);
  readingFar(far);
  assert.deepEqual(await S.closedTickets('big', far['closing:big']), tickets);
  // As the build before kept it: the record names its tickets, each under its own key.
  const before = {'closing:old': {report: {}, tickets: ['C01-1', 'C01-2'], cashOps: []},
                  [S.closedTicketKey('old', 'C01-1')]: tickets[0], [S.closedTicketKey('old', 'C01-2')]: tickets[1]};
  readingFar(before);
  assert.deepEqual(await S.closedTickets('old', before['closing:old']), tickets.slice(0, 2));
});

test("a closed session's tickets kept as their answer's bytes: read back in their order, each changed one as changed", async () => {
  const tickets = Array.from({length: 40}, (_, i) => ticket('C01-' + (i + 1), 'ans'));
  tickets[7].LIGNES[0].DL_DESIGN = 'Thé vert « réserve »';
  const bytes = (x) => new TextEncoder().encode(JSON.stringify(x)).buffer;
  const cancelled = {...tickets[39], ENTETE: {...tickets[39].ENTETE, ZTICKET_STATUS: 3}};
  const cases = [
    {name: 'as it came', answer: bytes(tickets), changed: [], want: tickets},
    {name: 'its last cancelled since', answer: bytes(tickets), changed: [cancelled], want: [...tickets.slice(0, 39), cancelled]},
    {name: 'an empty answer', answer: bytes([]), changed: [], want: []}
  ];
  for (const c of cases) {
    const kept = {report: {}, tickets: c.want, ticketsAnswer: c.answer, changedTickets: c.changed, cashOps: [], closing: null, device: {}};
    const {far} = byKey(S.closingRecords('ans', kept));
    const record = far['closing:ans'];
    assert.deepEqual(record.tickets, c.want.map((t) => t.ENTETE.DO_PIECE_INTERNAL), c.name);
    assert.equal(record.ticketsAnswer, undefined, c.name + ': the bytes are kept beside the record, not in it');
    assert.deepEqual(Object.keys(far).sort(), ['closedTickets:ans/0', 'closing:ans'], c.name);
    readingFar(far);
    assert.deepEqual(await S.closedTickets('ans', record), c.want, c.name);
  }
});

test('an item missing or unreadable moves nothing of its own', () => {
  const cases = [
    [{tenant: null, pageDb: null, tiles: null}, {near: {}, far: {}}],
    [{tenant: {account: tenant.account}, pageDb: null, tiles: 'not a list'}, {near: {account: tenant.account}, far: {}}],
    [{tenant: null, pageDb: {TAXES: []}, tiles: null}, {near: {'refs:TAXES': []}, far: {}}]
  ];
  for (const [items, want] of cases) assert.deepEqual(byKey(S.recordsOf(items)), want);
});

test("the outbox records a closing holds: each of its tickets and duplicates, in every form a closing was kept in", () => {
  const cases = [
    {name: 'tickets in records of their own, duplicates', record: {tickets: ['C01-1', 'C01-2'], ticketChunks: 1, duplicates: [{DUP_PIECE_INTERNAL: 'D-1'}]},
     want: ['ticket:C01-1', 'ticket:C01-2', 'duplicate:D-1']},
    {name: 'tickets kept as the answer', record: {tickets: ['C01-3'], ticketChunks: 1, ticketsAs: 'answer', changedTickets: [], duplicates: []},
     want: ['ticket:C01-3']},
    {name: 'the build before, a ticket a record', record: {tickets: ['C01-4'], cashOps: []}, want: ['ticket:C01-4']},
    {name: 'a closing of nothing, a ticket read without its header', record: {tickets: [null], duplicates: [null]}, want: []}
  ];
  for (const c of cases) assert.deepEqual(S.heldKeys(c.record), c.want, c.name);
});
