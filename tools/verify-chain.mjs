#!/usr/bin/env node
// Checks the signature chains of one cash-desk session with the public key the operator gives (as
// printed on the session's opening receipt and its X and Z reports, or its base64 SPKI form): an
// open session from the rows of the workstation's database file (read with the sqlite3 command,
// its output taken whole as it comes, whatever the session's size), a closed one from what the tenant
// kept at its Z closing (for the local tenant, in the page's IndexedDB "vtq-page": the answer of
// VTQ.tenant.exportSession(<CAISSE_SESSION>) in the page's console, saved to a file as JSON). Names
// the first record that breaks a chain and why, shows the payment fixes, and says how long the
// reading and the check took. The texts and checks are the page's (ui/js/signature.js, chain.js).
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
            file, or through sqlite3's .backup): its tickets, duplicates and payment fixes, each
            chain up to the end the file holds beside the piece in progress, and the ticket and
            duplicate numbers against the device record and the piece in progress; any of those
            rows missing while the session holds signed records is named. The cash movements are
            kept by the tenant, not in the file: only the page's check ("Vérifier les
            signatures") reads them, with the last record of each chain the tenant knows of.
  --tenant  a closed session, from the tenant's keeping (for the local tenant, the answer of
            VTQ.tenant.exportSession(<CAISSE_SESSION>) in the page's console, saved to a file as
            JSON): its four chains, movements included, and its closing record, which is
            required.`;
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

// The rows of one query, as sqlite3 answers them in JSON: its output taken as it comes, chunk by
// chunk, so that no output buffer bounds a session (the spawn's own is 1 MiB: some 150 tickets).
async function rows(db, sql) {
  const child = spawn('sqlite3', ['-readonly', '-json', db, sql], {stdio: ['ignore', 'pipe', 'pipe']});
  const out = [], err = [];
  child.stdout.on('data', (d) => out.push(d));
  child.stderr.on('data', (d) => err.push(d));
  const end = await new Promise((resolve) => {
    child.on('error', (e) => resolve({e}));
    child.on('close', (code) => resolve({code}));
  });
  if (end.e) throw new Error('sqlite3: ' + end.e.message);
  if (end.code !== 0) throw new Error('sqlite3: ' + Buffer.concat(err).toString('utf8').trim());
  const text = Buffer.concat(out).toString('utf8').trim();
  return text ? JSON.parse(text) : [];
}
const quoted = (text) => "'" + String(text).replace(/'/g, "''") + "'";

// An open session from the database file: its tickets whole, its duplicates, the device record
// (its last sequence numbers) and the cash desk's piece in progress. A session the device record
// shows closed is checked from the tenant's keeping.
async function fromDatabase(db, session) {
  const s = quoted(session);
  const of = (table) => rows(db, `SELECT t.* FROM ${table} t JOIN VTQ_TICKENTETE h ON h.DO_PIECE_INTERNAL = t.DO_PIECE_INTERNAL ` +
                                 `WHERE h.MD_CAISSE_SESSION = ${s} ORDER BY t.ID`);
  // The reads asked together: each is a sqlite3 of its own.
  const [heads, lines, payments, devices, duplicates, held] = await Promise.all([
    rows(db, `SELECT * FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = ${s} ORDER BY ID`), of('VTQ_TICKLIGNE'), of('VTQ_TICKREGLEMENT'),
    rows(db, `SELECT CAISSEGID, CAISSE_SESSION_ETAT, LASTSEQ_TICKET, LASTSEQ_DUPLICATA FROM P_DEVICE WHERE CAISSE_SESSION = ${s}`),
    rows(db, `SELECT * FROM VTQ_TICKDUPLICATA WHERE MD_CAISSE_SESSION = ${s} ORDER BY ID`),
    // The rows beside the pieces in progress that hold the ends of the session's chains.
    rows(db, `SELECT MD_CAISSE, DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE MD_CAISSE_SESSION = ${s} AND instr(MD_CAISSE, '#') > 0`)]);
  const byPiece = new Map(heads.map((h) => [h.DO_PIECE_INTERNAL, {ENTETE: h, LIGNES: [], REGLEMENTS: []}]));
  for (const l of lines) byPiece.get(l.DO_PIECE_INTERNAL)?.LIGNES.push(l);
  for (const p of payments) byPiece.get(p.DO_PIECE_INTERNAL)?.REGLEMENTS.push(p);
  const device = devices[0];
  if (device && device.CAISSE_SESSION_ETAT === 0) {
    throw new Error('session ' + session + ' is closed: its records and its closing are kept by the tenant (--tenant)');
  }
  // A session the file holds nothing of is no session of this file: checking it would say
  // "intact" of anything.
  if (!device && !heads.length && !duplicates.length && !held.length) {
    throw new Error('session ' + session + ' is unknown to ' + db + ': no device record, ticket, duplicate or chain end names it');
  }
  // No device record for the session: closed when the cash desk's record has moved on to another
  // session (its Z went through); a finding when the cash desk has none.
  const desks = [...new Set(heads.map((h) => h.MD_CAISSE).concat(duplicates.map((d) => d.MD_CAISSE)).filter(Boolean))];
  if (!device && desks.length) {
    const moved = await rows(db, `SELECT CAISSE_SESSION FROM P_DEVICE WHERE CAISSEGID IN (${desks.map(quoted).join(', ')})`);
    if (moved.length) {
      throw new Error('session ' + session + ' is closed (its cash desk is on session ' + moved[0].CAISSE_SESSION +
                      '): its records and its closing are kept by the tenant (--tenant)');
    }
  }
  const piece = device ? (await rows(db, `SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE MD_CAISSE = ${quoted(device.CAISSEGID)} ORDER BY ID DESC LIMIT 1`))[0]
      : (await rows(db, `SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE MD_CAISSE_SESSION = ${s} AND instr(MD_CAISSE, '#') = 0 ORDER BY ID DESC LIMIT 1`))[0];
  return {session, tickets: [...byPiece.values()], duplicates, closing: null, closed: false, device: device || null,
          pieceInProgress: piece || null, ends: chain.endsOf(held, device ? device.CAISSEGID : null)};
}

// A closed session from the tenant's keeping: the records handed over at its Z closing.
function fromTenant(file, session) {
  const state = JSON.parse(fs.readFileSync(file, 'utf8'));
  const kept = (state.closings || {})[session];
  if (!kept) throw new Error('the tenant keeps no closing of session ' + session + ': an open session is checked from the database file (--db)');
  return {session, tickets: kept.tickets || [], duplicates: kept.duplicates || [], movements: kept.cashOps || [],
          closing: kept.closing || null, report: kept.report || null, device: kept.device || null, closed: true};
}

const KINDS = {ticket: 'ticket', duplicata: 'duplicate', correction: 'payment fix', mouvement: 'cash movement', journal: 'journal record',
               'clôture': 'closing', caisse: 'session'};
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
  console.log(`chain broken at ${KINDS[r.broken.kind] || r.broken.kind} ${r.broken.piece}: ${r.broken.reason}`);
  process.exitCode = 1;
}

await main();
