#!/usr/bin/env node
// Checks the offline signature chain of one cash-desk session from the rows of the workstation's
// database file (read with the sqlite3 command), with the session's public key: the chain of its
// closed and cancelled tickets and that of its duplicates. Names the first record that breaks a
// chain and why. The signed text is built by the page's own module (ui/js/signature.js).
//
//   node tools/verify-chain.mjs --db <db.sqlite> --session <CAISSE_SESSION> --public-key <base64 SPKI | @file>
//
// Exit status: 0 when both chains hold, 1 when one breaks, 2 on a usage or reading error.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';

const signature = createRequire(import.meta.url)('../ui/js/signature.js');

function usage(text) {
  if (text) console.error(text);
  console.error('usage: node tools/verify-chain.mjs --db <db.sqlite> --session <CAISSE_SESSION> --public-key <base64 | @file>');
  process.exit(2);
}

function args(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    if (!['--db', '--session', '--public-key'].includes(name) || argv[i + 1] === undefined) usage('unknown or incomplete argument: ' + name);
    out[name.slice(2)] = argv[i + 1];
  }
  for (const k of ['db', 'session', 'public-key']) if (!out[k]) usage('missing --' + k);
  return out;
}

// The rows of one query, as sqlite3 answers them in JSON.
function rows(db, sql) {
  const r = spawnSync('sqlite3', ['-readonly', '-json', db, sql], {encoding: 'utf8'});
  if (r.error || r.status !== 0) throw new Error('sqlite3: ' + (r.error ? r.error.message : r.stderr.trim()));
  return r.stdout.trim() ? JSON.parse(r.stdout) : [];
}
const quoted = (text) => "'" + String(text).replace(/'/g, "''") + "'";

function readSession(db, session) {
  const s = quoted(session);
  const heads = rows(db, `SELECT * FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = ${s} ORDER BY ID`);
  const byPiece = new Map(heads.map((h) => [h.DO_PIECE_INTERNAL, {ENTETE: h, LIGNES: [], REGLEMENTS: []}]));
  const of = (table) => rows(db, `SELECT t.* FROM ${table} t JOIN VTQ_TICKENTETE h ON h.DO_PIECE_INTERNAL = t.DO_PIECE_INTERNAL ` +
                                 `WHERE h.MD_CAISSE_SESSION = ${s} ORDER BY t.ID`);
  for (const l of of('VTQ_TICKLIGNE')) byPiece.get(l.DO_PIECE_INTERNAL)?.LIGNES.push(l);
  for (const p of of('VTQ_TICKREGLEMENT')) byPiece.get(p.DO_PIECE_INTERNAL)?.REGLEMENTS.push(p);
  const duplicates = rows(db, `SELECT * FROM VTQ_TICKDUPLICATA WHERE MD_CAISSE_SESSION = ${s} ORDER BY ID`);
  return {tickets: [...byPiece.values()], duplicates};
}

async function main() {
  const a = args(process.argv.slice(2));
  const keyText = a['public-key'].startsWith('@') ? fs.readFileSync(a['public-key'].slice(1), 'utf8').trim() : a['public-key'];
  let key, session;
  try {
    if (!fs.existsSync(a.db)) throw new Error('no such file: ' + a.db);
    key = await signature.importPublicKey(keyText);
    session = readSession(a.db, a.session);
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
  const r = await signature.verifySession(session.tickets, session.duplicates, key);
  if (r.ok) {
    console.log(`chain intact: ${r.tickets.count} ticket(s), ${r.duplicates.count} duplicate(s)`);
    return;
  }
  console.log(`chain broken at ${r.broken === r.tickets ? 'ticket' : 'duplicate'} ${r.broken.piece}: ${r.broken.reason}`);
  process.exitCode = 1;
}

await main();
