// One day of the cash desk played through the screens, every record signed into the session's
// chain: a sale, a basket the cashier cancels, a ticket paused and resumed after a later sale, a
// payment fix, a gift card sold, refused on a return and used, a duplicate, the Z closing. The
// page's check and tools/verify-chain.mjs, with the public key typed from the printed reports,
// answer intact, and name one altered column.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const CASH = '1', BANK_CARD = '2', GIFT_CARD = String(demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Carte cadeau').CBINDICE);
const flat = (s) => s.replace(/\s/g, '');

describe('a day signed into the session\'s chain', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  const rig = {};
  let backend, proxy, page, session;
  const sold = {};
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
  const current = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-day-'));

  // The public key and its fingerprint as a report prints them.
  function keyOf(text) {
    const key = /Clé publique\s*:?\s*((?:[A-Za-z0-9+/=]{8}\s*){11})/.exec(text);
    const print = /Empreinte\s*:?\s*((?:[0-9a-f]{4}\s?){6})/.exec(text);
    assert.ok(key && print, 'the key and its fingerprint in ' + text);
    return {key: key[1].replace(/\s+/g, ' ').trim(), fingerprint: print[1].trim()};
  }
  function verifier(args) {
    const r = h.verifyChain(args);
    return {status: r.status, out: r.out.split('\n')};
  }
  async function scan(ref) {
    await page.fill('#code-input', code(ref));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await waitIdle();
  }
  async function pay(mode, amount) {
    const p = await current();
    await page.fill('#pay-amount', amount);
    await page.click(`#pay-modes button[data-mode="${mode}"]`);
    if (mode === GIFT_CARD) {
      await page.waitForSelector('#giftcard-number');
      await page.fill('#giftcard-number', sold.cardNumber);
      await page.click('#giftcard-pay');
    }
    await page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x), p);
    await waitIdle();
    return p;
  }
  async function newTicket() {
    await h.act(page, '#act-new');
    await waitIdle();
  }
  async function pageVerify(typed) {
    await h.act(page, '#act-verify');
    await page.waitForSelector('#verify-key');
    await page.fill('#verify-key', typed);
    await page.click('#verify-run');
    await page.waitForSelector('#verify-result');
    await waitIdle();
    const out = {result: await page.textContent('#verify-result'), fingerprint: await page.textContent('#verify-fingerprint'),
                 fixes: await page.textContent('#verify-fixes')};
    await page.click('#panel-close');
    return out;
  }

  before(async () => {
    ({backend, proxy, page} = await h.startChromiumRig(rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
    session = db('SELECT CAISSE_SESSION AS s FROM P_DEVICE')[0].s;
  });
  after(() => h.stopRig(rig));

  test('the opening receipt prints the session\'s public key and its fingerprint; the key itself is nowhere to read', async () => {
    const [opening] = await printed();
    assert.ok(opening.includes('Ouverture de session'), opening);
    sold.opening = keyOf(opening);
    const stored = await page.evaluate(() => ({local: JSON.stringify(localStorage), session: JSON.stringify(sessionStorage)}));
    stored.local += JSON.stringify(await h.pageRecords(page));
    assert.ok(!stored.local.includes('privateKey') && !stored.local.includes('wrapping'), 'no key material in the storage');
    const k = db('SELECT CAISSE_SESSION_OFFLINE_TRRSA_PK AS k FROM P_DEVICE')[0].k;
    assert.equal(k, 'v2.' + sold.opening.fingerprint.replace(/ /g, ''));
    // The page holds no key object to sign with: only the shell's signer.
    const held = await page.evaluate(async (s) => {
      const pair = await window.VTQ.keystore.get(s);
      return {keyObject: pair.privateKey instanceof CryptoKey, signer: typeof pair.privateKey.sign};
    }, session);
    assert.deepEqual(held, {keyObject: false, signer: 'function'});
    // Keys an earlier version kept in the tenant's storage, wrapped beside their wrapping key, are
    // dropped when the page starts.
    await page.evaluate(() => {
      localStorage.setItem('vtq.local-tenant', JSON.stringify({sessionKeys: {earlier: {wrapping: 'AAAA', publicKey: 'BBBB'}}}));
    });
    await page.reload();
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    assert.equal(await page.evaluate(() => localStorage.getItem('vtq.local-tenant')), null);
    assert.ok(!JSON.stringify(await h.pageRecords(page)).includes('wrapping'));
  });

  test('the day: a sale, a cancelled basket, a ticket paused and resumed late, a fix, a gift card sold, refused on return, used', async () => {
    sold.first = await h.sell(page, code('AR000001'), CASH, '10');
    await newTicket();
    await scan('AR000002');
    sold.cancelled = await current();
    await h.act(page, '#act-cancel');
    await page.click('#modal-yes');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.endsWith('annulé.'));
    await waitIdle();
    // The last sale: the chain ends on the cancelled basket, signed after it.
    await h.act(page, '#act-last');
    await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent === p, sold.first);
    await waitIdle();
    await newTicket();
    await scan('AR000002');
    sold.paused = await current();
    await h.act(page, '#act-pause');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.endsWith('mis en attente.'));
    await waitIdle();
    await newTicket();
    await scan('AR000003');
    sold.card = await pay(BANK_CARD, (await page.textContent('#total-ttc')).replace(/[^\d,]/g, ''));
    await newTicket();
    await h.act(page, '#act-paused');
    await page.click(`#panel-body button[data-piece="${sold.paused}"]`);
    await waitIdle();
    await pay(CASH, '20');

    await h.showTicket(page, sold.card);
    await h.act(page, '#act-fix');
    await page.waitForSelector('#fix-confirm');
    await page.selectOption('#panel-body select', CASH);
    await page.fill('#fix-reason', 'Payé en espèces');
    await page.click('#fix-confirm');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.endsWith('corrigé.'));
    await waitIdle();

    await newTicket();
    await h.act(page, '#act-giftcard');
    await page.fill('#giftcard-value', '20');
    await page.click('#giftcard-add');
    await waitIdle();
    sold.gift = await pay(CASH, '20');
    sold.cardNumber = db(`SELECT DL_GF_CARTE_NUM AS n FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${sold.gift}'`)[0].n;
    assert.match(sold.cardNumber, /^CAD\d{12}$/);
    // A gift card sold is not returned: the return is refused, and nothing is signed for it.
    const before = db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = '${session}'`)[0].n;
    await h.showTicket(page, sold.gift);
    await h.act(page, '#act-return');
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    assert.match(await page.textContent('#message-text'), /carte cadeau/i);
    assert.equal(db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = '${session}'`)[0].n, before);
    await newTicket();
    await scan('AR000001');
    sold.withCard = await pay(GIFT_CARD, '7,48');
    // Printed at its sale, it is reprinted as a duplicate, for the reason chosen.
    await h.act(page, '#act-reprint');
    await page.waitForSelector('#dup-confirm');
    await page.click('#dup-confirm');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    await newTicket();

    // Every ticket that left the basket is signed, one place each in the chain.
    const rows = db(`SELECT DO_PIECE_INTERNAL AS p, ZTICKET_STATUS AS s, DO_SIGNATURE_DATA AS d FROM VTQ_TICKENTETE
                     WHERE MD_CAISSE_SESSION = '${session}' AND ZTICKET_STATUS IN (2, 3)`);
    const seqs = rows.map((r) => Number(/\nSEQ=(\d+)\n/.exec(r.d)[1])).sort((a, b) => a - b);
    assert.deepEqual(seqs.length, new Set(seqs).size, 'no two records share a place');
    assert.equal(rows.find((r) => r.p === sold.cancelled).s, 3);
    const seqOf = (p) => Number(/\nSEQ=(\d+)\n/.exec(rows.find((r) => r.p === p).d)[1]);
    assert.ok(seqOf(sold.paused) > seqOf(sold.card), 'the ticket resumed late takes its place when it is closed');
    // The page's count of the session's sales followed each of them, without a gap: what the
    // closed ones sold, as their stored lines say, the cancelled one left out.
    const count = await page.evaluate((x) => window.VTQ.pageStore.get('sold:' + x), session);
    assert.equal(count.seq, Math.max(...seqs));
    const closed = db(`SELECT l.AR_REF AS a, l.DE_NO AS d, SUM(l.DL_QTE) AS q FROM VTQ_TICKLIGNE l JOIN VTQ_TICKENTETE e
                         ON e.DO_PIECE_INTERNAL = l.DO_PIECE_INTERNAL
                       WHERE e.MD_CAISSE_SESSION = '${session}' AND e.ZTICKET_STATUS = 2 AND COALESCE(l.AR_REF, '') <> ''
                       GROUP BY l.AR_REF, l.DE_NO`);
    assert.deepEqual(count.qty, Object.fromEntries(closed.map((r) => [r.a + '|' + r.d, r.q])));
  });

  test('the open session: intact for the page and for the script from the database, with the key as printed', async () => {
    const r = await pageVerify(sold.opening.key);
    assert.match(r.result, /^Chaîne des signatures intacte : \d+ enregistrement\(s\)/);
    assert.equal(r.fingerprint, 'Empreinte : ' + sold.opening.fingerprint);
    assert.ok(flat(r.fixes).includes(flat(`${sold.card} : Carte bancaire → Espèces`)), r.fixes);
    const ok = verifier(['--db', backend.db, '--session', session, '--public-key', sold.opening.key]);
    assert.equal(ok.status, 0, ok.out.join('\n'));
    assert.match(ok.out.at(-1), /^chains intact: .* session open$/);
    db(`UPDATE VTQ_TICKLIGNE SET DL_DESIGN = 'Autre' WHERE DO_PIECE_INTERNAL = '${sold.first}'`);
    assert.deepEqual(verifier(['--db', backend.db, '--session', session, '--public-key', sold.opening.key]).out.at(-1),
                     `chain broken at ticket ${sold.first}: données modifiées (LIGNE 1 DL_DESIGN)`);
    assert.match((await pageVerify(sold.opening.key)).result, new RegExp(`^Chaîne rompue à ticket ${sold.first} : données modifiées`));
    db(`UPDATE VTQ_TICKLIGNE SET DL_DESIGN = '${demo.ARTICLES.find((a) => a.AR_REF === 'AR000001').AR_DESIGN.replace(/'/g, "''")}'
        WHERE DO_PIECE_INTERNAL = '${sold.first}'`);
    // The chains' ends the page wrote beside the piece in progress as it stored each record: the
    // tickets' names the chain's last ticket; that ticket turned back into an open one, its marks
    // and payments gone, in a copy of the file, is named from the file alone.
    const gid = db('SELECT CAISSEGID AS g FROM P_DEVICE')[0].g;
    const ends = db(`SELECT MD_CAISSE AS k, DC_PIECE AS p FROM VTQ_TICKCURRENTPIECE WHERE MD_CAISSE_SESSION = '${session}' AND MD_CAISSE LIKE '%#%'`);
    // Beside them, the numbers the session opened after: the first of the day, after none.
    assert.deepEqual(ends.map((e) => e.k).sort(), [gid + '#DUPLICATA', gid + '#JOURNAL', gid + '#OUVERTURE', gid + '#TICKET']);
    const opening = JSON.parse(ends.find((e) => e.k === gid + '#OUVERTURE').p);
    assert.match(opening.DATA, new RegExp(`\nOUVERTURE=${session}-OUVERTURE\\|${gid}\\|${session}\\|\\|\\|`));
    // Moved on in a copy of the file, written as an earlier build wrote it (unsigned) or its signed
    // numbers rewritten: named.
    for (const [moved, reason] of [['T000009#D000009', 'ouverture non signée : ses numéros ne sont pas prouvés'],
                                   [JSON.stringify({...opening, DATA: opening.DATA.replace(/\|\|\|([^|]*)$/, '|9|9|$1')}), 'ouverture modifiée : signature invalide']]) {
      const file = path.join(dir, 'opening-moved.sqlite');
      fs.rmSync(file, {force: true});
      assert.equal(spawnSync('sqlite3', [backend.db, `.backup '${file}'`]).status, 0);
      assert.equal(spawnSync('sqlite3', [file, `UPDATE VTQ_TICKCURRENTPIECE SET DC_PIECE = '${moved.replace(/'/g, "''")}' WHERE MD_CAISSE = '${gid}#OUVERTURE'`]).status, 0);
      assert.deepEqual(verifier(['--db', file, '--session', session, '--public-key', sold.opening.key]).out.at(-1),
                       `chain broken at opening of session ${session}: ${reason} (VTQ_TICKCURRENTPIECE OUVERTURE)`);
    }
    const [, lastPiece, padded] = /^(.*)#(\d{6})$/.exec(ends.find((e) => e.k === gid + '#TICKET').p);
    const lastSeq = Number(padded);
    const seqs = db(`SELECT DO_SIGNATURE_DATA AS d FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = '${session}' AND DO_SIGNATURE_DATA IS NOT NULL`)
        .map((x) => Number(/\nSEQ=(\d+)/.exec(x.d)[1]));
    assert.equal(lastSeq, Math.max(...seqs));
    const copy = path.join(dir, 'reopened.sqlite');
    assert.equal(spawnSync('sqlite3', [backend.db, `.backup '${copy}'`]).status, 0);
    const sql = `UPDATE VTQ_TICKENTETE SET ZTICKET_STATUS = 0, DO_SIGNATURE = NULL, DO_SIGNATURE_DATA = NULL, DO_SIGNATURE_DATETIME = NULL,
                 DO_PIECE_INTERNAL_PREVIOUS = NULL, DO_SIGNATURE_PREVIOUS = NULL, DO_SIGNATURE_REPORT = 0 WHERE DO_PIECE_INTERNAL = '${lastPiece}';
                 DELETE FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${lastPiece}';`;
    assert.equal(spawnSync('sqlite3', [copy, sql]).status, 0);
    assert.deepEqual(verifier(['--db', copy, '--session', session, '--public-key', sold.opening.key]).out.at(-1),
                     `chain broken at ticket ${lastPiece}: enregistrement n° ${lastSeq} manquant (fin de chaîne n° ${lastSeq} : ${lastPiece})`);
    // Another key, typed by mistake, does not verify.
    const other = await page.evaluate(async () => window.VTQ.signature.publicKeyText((await window.VTQ.signature.generateKeyPair()).publicKey));
    assert.match((await pageVerify(other)).result, /signature invalide/);
  });

  // The duplicate is stored, but its answer never comes back: the page cannot know it took its
  // place. The next duplicate reads the session's duplicates back and follows it.
  test('a duplicate stored whose answer was lost: its retry prints that one, the next one does not take its number', async () => {
    await h.showTicket(page, sold.first);
    const create = '/api/cashdesk/duplicatas/create';
    // Lost, then the retry (the same duplicate, found stored), then the next copy.
    for (const lost of [true, false, false]) {
      if (lost) proxy.lose(create); else proxy.release(create);
      await h.act(page, '#act-duplicate');
      await page.waitForSelector('#dup-confirm');
      await page.click('#dup-confirm');
      await page.waitForSelector(lost ? '#message-bar.error' : '#message-bar.success');
      await waitIdle();
    }
    const seqs = db(`SELECT DUP_SIGNATURE_DATA AS d FROM VTQ_TICKDUPLICATA WHERE MD_CAISSE_SESSION = '${session}' ORDER BY ID`)
        .map((r) => Number(/\nSEQ=(\d+)\n/.exec(r.d)[1]));
    assert.deepEqual(seqs, [1, 2, 3]);
    assert.match((await pageVerify(sold.opening.key)).result, /^Chaîne des signatures intacte : \d+ enregistrement\(s\) : \d+ ticket\(s\), 3 duplicata\(s\)/);
  });

  // A payment fix stored with its header whose answer was lost: the next fix, of another ticket,
  // reads the session's headers back and follows it in the journal.
  test('a payment fix stored whose answer was lost: named unfinished, finished by the same fix again; the next fix does not take its number', async () => {
    for (const [piece, lost] of [[sold.first, true], [sold.first, false], [sold.paused, false]]) {
      const update = '/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(piece);
      if (lost) proxy.lose(update);
      await h.showTicket(page, piece);
      await h.act(page, '#act-fix');
      await page.waitForSelector('#fix-confirm');
      await page.selectOption('#panel-body select', BANK_CARD);
      await page.fill('#fix-reason', 'Payé par carte');
      await page.click('#fix-confirm');
      await page.waitForSelector(lost ? '#message-bar.error' : '#message-bar.success');
      await waitIdle();
      proxy.release(update);
      if (lost) {
        await page.click('#panel-close');
        // The header holds the signed fix, the payment not yet what it made of it.
        assert.equal((await pageVerify(sold.opening.key)).result, `Chaîne rompue à ticket ${piece} : correction inachevée (REGLEMENT 1).`);
      }
    }
    const seqs = db(`SELECT CL_EXTRAS AS x FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = '${session}' AND CL_EXTRAS LIKE '%CORRECTIONS%'`)
        .flatMap((r) => JSON.parse(r.x).CORRECTIONS.map((c) => c.SEQ)).sort((a, b) => a - b);
    assert.deepEqual(seqs, [1, 2, 3]);
    assert.match((await pageVerify(sold.opening.key)).result, /^Chaîne des signatures intacte : .* 3 correction\(s\) de règlement/);
  });

  test('the Z closing: its signed closing record printed with the key; the script, given the key from the report, answers intact', async () => {
    await h.act(page, '#act-z');
    await page.click('#modal-yes');
    await page.waitForSelector('#count-confirm');
    await page.fill('#panel-body input[data-cents="5000"]', '4');  // the demo's float is counted from 50 € notes down
    await page.click('#count-confirm');
    await page.waitForSelector('#session-page:not([hidden])');
    const report = (await printed()).at(-1);
    assert.ok(report.includes('Clôture Z'), report);
    const typed = keyOf(report);
    assert.deepEqual(typed, sold.opening, 'the same key as at the opening');
    assert.match(flat(report), /Enregistrementdeclôturen°\d+/);
    const state = await page.evaluate((s) => window.VTQ.tenant.exportSession(s), session);
    const file = path.join(dir, 'tenant.json');
    fs.writeFileSync(file, JSON.stringify(state));
    const args = ['--tenant', file, '--session', session, '--public-key', typed.key];
    const ok = verifier(args);
    assert.equal(ok.status, 0, ok.out.join('\n'));
    assert.equal(ok.out[0], 'public key fingerprint: ' + typed.fingerprint);
    assert.ok(ok.out.some((l) => l.startsWith(`payment fix ${sold.card}-CORR-1`) && l.includes('Carte bancaire (2) -> Espèces (1)') &&
                                 l.endsWith(': Payé en espèces')), ok.out.join('\n'));
    assert.match(ok.out.at(-1), /^chains intact: \d+ record\(s\): \d+ ticket\(s\), 3 duplicate\(s\), 3 payment fix\(es\), 0 cash movement\(s\), closing record n° \d+/);

    const kept = structuredClone(state);
    kept.closings[session].tickets.find((t) => t.ENTETE.DO_PIECE_INTERNAL === sold.withCard).REGLEMENTS[0].RG_MONTANT = 1;
    fs.writeFileSync(file, JSON.stringify(kept));
    const broken = verifier(args);
    assert.deepEqual([broken.status, broken.out.at(-1)], [1, `chain broken at ticket ${sold.withCard}: données modifiées (REGLEMENT 1 RG_MONTANT)`]);
    // The database file no longer holds the closed session: the script sends to the tenant's keeping.
    const fromDb = verifier(['--db', backend.db, '--session', session, '--public-key', typed.key]);
    assert.deepEqual([fromDb.status, fromDb.out.at(-1)], [2, `session ${session} is closed: its records and its closing are kept by the tenant (--tenant)`]);
    // No key is left to sign with for the closed session.
    assert.equal(await page.evaluate((s) => window.VTQ.keystore.get(s), session), null);
  });

  test('a key lost during a session: a new one signs on and shows, by its fingerprint and where the chain breaks', async () => {
    await page.fill('#session-float', '0');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    const next = db('SELECT CAISSE_SESSION AS s, CAISSE_SESSION_OFFLINE_TRRSA_PK AS k FROM P_DEVICE')[0];
    const opening = keyOf((await printed()).at(-1));
    const first = await h.sell(page, code('AR000001'), CASH, '10');
    // Lost as a restart of a shell without a secret store loses it.
    await h.setKeysKept(page, false);
    await page.evaluate((s) => window.VTQ.keystore.forget(s), next.s);
    await page.reload();
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    const second = await h.sell(page, code('AR000001'), CASH, '10');
    const kept = await page.evaluate(() => window.VTQ.tenant.devices()[0].CAISSE_SESSION_OFFLINE_TRRSA_PK);
    assert.notEqual(kept, next.k, 'the tenant notes the new key');
    const r = verifier(['--db', backend.db, '--session', next.s, '--public-key', opening.key]);
    assert.deepEqual([r.status, r.out.at(-1)], [1, `chain broken at ticket ${second}: signature invalide`]);
    assert.ok(first < second);
  });
});
