#!/usr/bin/env node
// Checks the signature chains of one cash-desk session with the public key the operator gives (as
// printed on the session's opening receipt and its X and Z reports, or its base64 SPKI form): an
// open session from the rows of the workstation's database file (read by one sqlite3 command in
// one read transaction, its output taken whole as it comes, whatever the session's size), a closed
// one from what the tenant kept at its Z closing (for the local tenant, the JSON that
// VTQ.tenant.exportSession answers in the page, saved to a file). Names the first record that
// breaks a chain, or the record or row missing, by its kind, and why; shows the payment fixes, and
// says how long the reading and the check took. The texts and the checks
// are the page's own modules (ui/js/signature.js, ui/js/chain.js and the Z record's ui/js/zrecord.js).
//
//   node tools/verify-chain.mjs --session <CAISSE_SESSION> --public-key <key | @file> (--db <db.sqlite> | --tenant <file.json>)
//
// Exit status: 0 when the chain holds, 1 when it breaks, 2 on a usage or reading error.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);
const signature = require('../ui/js/signature.js');
const chain = require('../ui/js/chain.js');

const USAGE = `usage: node tools/verify-chain.mjs --session <CAISSE_SESSION> --public-key <key | @file> (--db <db.sqlite> | --tenant <file.json>)

  --db      an open session, from the workstation's database file (a copy taken with its -wal
            file, or through sqlite3's .backup; the live file too: it is only read, in one
            transaction): its tickets, duplicates and payment fixes, each chain up to the end the
            file holds beside the piece in progress, and the ticket and duplicate numbers, from
            the session's opening to the device record's and the piece in progress's, each held
            by a record; the device record, the piece in progress, the chains' ends and the
            opening's row missing are named. The cash movements are kept by the tenant, not in
            the file: only the page's check ("Vérifier les signatures") reads them, with the last
            record of each chain the tenant knows of.
  --tenant  a closed session, from the tenant's keeping (the JSON that VTQ.tenant.exportSession
            answers for the session in the page, saved to a file): its four chains, movements
            included, the closing cashier's tickets and the others the tenant received, and its
            closing record, which is required; its ticket and duplicate numbers, from its first
            up to its closed device record's, each held by a record; and each gift card its tickets paid with: a sale
            of it signed with a key the session's vouches for, its payments within that sale, its
            record holding each of them.`;
function usage(text) {
  if (text) console.error(text);
  console.error(USAGE);
  process.exit(2);
}

function args(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    if (!['--db', '--tenant', '--session', '--public-key'].includes(name) || argv[i + 1] === undefined) usage('unknown or incomplete argument: ' + name);
    out[name.slice(2)] = argv[i + 1];
  }
  for (const k of ['session', 'public-key']) if (!out[k]) usage('missing --' + k);
  if (!out.db === !out.tenant) usage('give one of --db and --tenant');
  return out;
}

// The rows of several queries, as one sqlite3 answers them in JSON, in one read transaction: one
// reader, so that a copy whose -wal file was never opened (its first reader rebuilds the index,
// and any other reader then finds the file locked) is never read by two at once; the busy timeout
// waits out a lock the live workstation holds. Its output is taken as it comes, chunk by chunk, so
// that no output buffer bounds a session (the spawn's own is 1 MiB: some 150 tickets); a line of
// its own between the answers parts them (a JSON answer's lines begin with "[" or "{").
const BUSY_MS = 30000;
async function queries(db, sqls) {
  const mark = '#vtq-' + process.pid + '-' + Date.now();
  const script = ['BEGIN;', ...sqls.flatMap((q) => [q + ';', '.print ' + mark]), 'COMMIT;', ''].join('\n');
  const child = spawn('sqlite3', ['-readonly', '-bail', '-json', '-cmd', '.timeout ' + BUSY_MS, db], {stdio: ['pipe', 'pipe', 'pipe']});
  const out = [], err = [];
  child.stdout.on('data', (d) => out.push(d));
  child.stderr.on('data', (d) => err.push(d));
  child.stdin.on('error', () => {});
  child.stdin.end(script);
  const end = await new Promise((resolve) => {
    child.on('error', (e) => resolve({e}));
    child.on('close', (code) => resolve({code}));
  });
  if (end.e) throw new Error('sqlite3: ' + end.e.message);
  if (end.code !== 0) throw new Error('sqlite3: ' + Buffer.concat(err).toString('utf8').trim());
  const parts = [[]];
  for (const line of Buffer.concat(out).toString('utf8').split('\n')) {
    if (line === mark) parts.push([]);
    else parts[parts.length - 1].push(line);
  }
  return sqls.map((q, i) => {
    const text = (parts[i] || []).join('\n').trim();
    return text ? JSON.parse(text) : [];
  });
}
const quoted = (text) => "'" + String(text).replace(/'/g, "''") + "'";

// An open session from the database file: its tickets whole, its duplicates, the device record
// (its last sequence numbers), the cash desk's piece in progress and the rows beside it (the ends
// of the session's chains, its opening's numbers). A session the device record shows closed is
// checked from the tenant's keeping.
async function fromDatabase(db, session) {
  const s = quoted(session);
  const of = (table) => `SELECT t.* FROM ${table} t JOIN VTQ_TICKENTETE h ON h.DO_PIECE_INTERNAL = t.DO_PIECE_INTERNAL ` +
                        `WHERE h.MD_CAISSE_SESSION = ${s} ORDER BY t.ID`;
  const desks = `SELECT MD_CAISSE FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = ${s} UNION SELECT MD_CAISSE FROM VTQ_TICKDUPLICATA WHERE MD_CAISSE_SESSION = ${s}`;
  const [heads, lines, payments, devices, duplicates, held, moved, pieces] = await queries(db, [
    `SELECT * FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = ${s} ORDER BY ID`, of('VTQ_TICKLIGNE'), of('VTQ_TICKREGLEMENT'),
    `SELECT CAISSEGID, CAISSE_SESSION_ETAT, LASTSEQ_TICKET, LASTSEQ_DUPLICATA FROM P_DEVICE WHERE CAISSE_SESSION = ${s}`,
    `SELECT * FROM VTQ_TICKDUPLICATA WHERE MD_CAISSE_SESSION = ${s} ORDER BY ID`,
    // The rows beside the pieces in progress that hold the ends of the session's chains and its opening.
    `SELECT MD_CAISSE, DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE MD_CAISSE_SESSION = ${s} AND instr(MD_CAISSE, '#') > 0`,
    // The session's cash desk on another session: the session is closed.
    `SELECT CAISSE_SESSION FROM P_DEVICE WHERE CAISSEGID IN (${desks}) AND (CAISSE_SESSION IS NULL OR CAISSE_SESSION <> ${s})`,
    // The piece in progress: the device record's cash desk's, else the session's own.
    `SELECT 'device' AS OF_WHAT, DC_PIECE FROM (SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE MD_CAISSE = ` +
      `(SELECT CAISSEGID FROM P_DEVICE WHERE CAISSE_SESSION = ${s} LIMIT 1) ORDER BY ID DESC LIMIT 1) ` +
      `UNION ALL SELECT 'session', DC_PIECE FROM (SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE MD_CAISSE_SESSION = ${s} ` +
      `AND instr(MD_CAISSE, '#') = 0 ORDER BY ID DESC LIMIT 1)`]);
  // Each header its own ticket, with its number's lines and payments: two headers of one number
  // (a ticket copied under its own) are two tickets, which the check names.
  const byPiece = new Map();
  for (const h of heads) {
    if (!byPiece.has(h.DO_PIECE_INTERNAL)) byPiece.set(h.DO_PIECE_INTERNAL, {LIGNES: [], REGLEMENTS: [], heads: []});
    byPiece.get(h.DO_PIECE_INTERNAL).heads.push(h);
  }
  for (const l of lines) byPiece.get(l.DO_PIECE_INTERNAL)?.LIGNES.push(l);
  for (const p of payments) byPiece.get(p.DO_PIECE_INTERNAL)?.REGLEMENTS.push(p);
  const tickets = [...byPiece.values()].flatMap((t) => t.heads.map((h) => ({ENTETE: h, LIGNES: t.LIGNES, REGLEMENTS: t.REGLEMENTS})));
  const device = devices[0];
  // Only a state of 1 is an open session.
  if (device && device.CAISSE_SESSION_ETAT !== 1) {
    throw new Error('session ' + session + ' is closed: its records and its closing are kept by the tenant (--tenant)');
  }
  // A session the file holds nothing of is no session of this file: checking it would say
  // "intact" of anything.
  if (!device && !heads.length && !duplicates.length && !held.length) {
    throw new Error('session ' + session + ' is unknown to ' + db + ': no device record, ticket, duplicate or chain end names it');
  }
  // No device record for the session: closed when the cash desk's record has moved on to another
  // session (its Z went through); a finding when the cash desk has none.
  if (!device && moved.length) {
    throw new Error('session ' + session + ' is closed (its cash desk is on session ' + moved[0].CAISSE_SESSION +
                    '): its records and its closing are kept by the tenant (--tenant)');
  }
  const piece = pieces.find((p) => p.OF_WHAT === (device ? 'device' : 'session'));
  return {session, tickets, duplicates, closing: null, closed: false, device: device || null,
          pieceInProgress: piece ? {DC_PIECE: piece.DC_PIECE} : null, ends: chain.endsOf(held, device ? device.CAISSEGID : null),
          opening: chain.openingOf(held, device ? device.CAISSEGID : null)};
}

// A closed session from the tenant's keeping: the records handed over at its Z closing.
function fromTenant(file, session) {
  const state = JSON.parse(fs.readFileSync(file, 'utf8'));
  const kept = (state.closings || {})[session];
  if (!kept) throw new Error('the tenant keeps no closing of session ' + session + ': an open session is checked from the database file (--db)');
  // The tickets the closing covers (its cashier's), and the session's others, which reached the
  // tenant through the sync-up: the chains hold both, the closing's totals the first.
  const closingTickets = kept.tickets || [];
  // The gift cards its tickets paid with (an export of a build before holds none: not checked),
  // with the key records and closings that vouch for the keys of earlier sessions' tickets.
  return {session, tickets: closingTickets.concat(kept.others || []), closingTickets, duplicates: kept.duplicates || [],
          movements: kept.cashOps || [], closing: kept.closing || null, report: kept.report || null, device: kept.device || null, closed: true,
          cards: kept.cards || undefined, keyChain: {keys: kept.keys || {}, closings: kept.keyClosings || {}}};
}

// Each kind as the verdict names it: a record, or a row of the file that is missing.
const KINDS = {ticket: 'ticket', duplicata: 'duplicate', correction: 'payment fix', mouvement: 'cash movement', journal: 'journal record',
               'clôture': 'closing', caisse: 'device record', 'pièce en cours': 'piece in progress',
               'fin de chaîne': 'chain end', ouverture: 'opening', 'carte cadeau': 'gift card'};
const euros = (cents) => (cents / 100).toFixed(2);

async function main() {
  const a = args(process.argv.slice(2));
  let key, session;
  const started = performance.now();
  let read = 0;
  try {
    const typed = a['public-key'].startsWith('@') ? fs.readFileSync(a['public-key'].slice(1), 'utf8') : a['public-key'];
    key = await signature.importPublicKey(typed).catch(() => { throw new Error('unreadable public key'); });
    const source = a.db || a.tenant;
    if (!fs.existsSync(source)) throw new Error('no such file: ' + source);
    session = a.db ? await fromDatabase(a.db, a.session) : fromTenant(a.tenant, a.session);
    read = performance.now() - started;
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
  console.log('public key fingerprint: ' + await signature.fingerprint(key));
  // The keys of earlier sessions that the session's key vouches for, back along their records.
  if (session.cards) {
    const kc = session.keyChain;
    session.trusted = await signature.vouchedKeys([{session: a.session, key: await signature.publicKeyText(key)}],
                                                  {keys: (s) => kc.keys[s] || [], closing: (s) => kc.closings[s] || null});
  }
  const r = await chain.verifySession(session, key);
  for (const f of r.fixes) {
    for (const c of f.changes) {
      console.log(`payment fix ${f.piece} (n° ${f.seq}) of ticket ${f.ticket}: payment ${c.payment} ${c.from.label} (${c.from.mode}) -> ` +
                  `${c.to.label} (${c.to.mode}), ${c.amount === null ? '?' : euros(c.amount)}: ${f.reason}`);
    }
  }
  const seconds = (ms) => (ms / 1000).toFixed(2) + ' s';
  console.log(`checked in ${seconds(performance.now() - started)} (the rows read in ${seconds(read)}): ` +
              `${session.tickets.length} ticket(s), ${session.duplicates.length} duplicate(s)`);
  if (r.ok) {
    const n = r.counts;
    // From the file, an open session's movements are not there to count (the page checks them).
    const movements = a.db ? 'cash movements not in the file (checked by the page)' : `${n.mouvement} cash movement(s)`;
    console.log(`chains intact: ${r.count} record(s): ${n.ticket} ticket(s), ${n.duplicata} duplicate(s), ${n.correction} payment fix(es), ` +
                movements + (r.closing ? `, closing record n° ${r.closing.seq} (${r.closing.records} payment fix(es) before it)` : ', session open'));
    return;
  }
  // A row of the session missing is named as the session's.
  const b = r.broken;
  const what = (KINDS[b.kind] || b.kind) + (b.piece === a.session ? ' of session ' : ' ') + b.piece;
  console.log(`chain broken at ${what}: ${b.reason}`);
  process.exitCode = 1;
}

await main();
