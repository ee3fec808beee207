// The cash desk's everyday tools played through the screens against the real back end: the sale
// receipt and its print marks, the reprint of the last receipt and the duplicates, cash paid in
// and out in the X report, the gift cards kept by the local tenant, the signature chain checked
// by the page and by tools/verify-chain.mjs (a changed row named by both), and the Z closing's
// count with its gap in the report and in the closed device record.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const GID = demo.DEVICES[0].CAISSEGID;
const ONE = {PAGINATED: true, PAGESIZE: 1, PAGENUMBER: 1};
const FIND_DEVICE = {method: 'GET', path: '/api/cashdesk/pdevice/find/' + encodeURIComponent(GID), body: undefined};
const answerOf = (entry) => JSON.parse(entry.answerText);
const flat = (s) => s.replace(/\s/g, '');

describe('the cash desk\'s tools', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  const rig = {};
  let backend, proxy, page;
  const sold = {};
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
  const session = () => db('SELECT CAISSE_SESSION AS s FROM P_DEVICE')[0].s;

  const sell = (ref, mode, amount) => h.sell(page, demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE, mode, amount);

  function verifier(publicKey) {
    const {status, out} = h.verifyChain(['--db', backend.db, '--session', session(), '--public-key', publicKey]);
    return {status, out};
  }

  // The page's check, with the public key typed as the opening receipt prints it.
  async function pageVerify() {
    await h.act(page, '#act-verify');
    await page.waitForSelector('#verify-key');
    await page.fill('#verify-key', sold.key);
    await page.click('#verify-run');
    await page.waitForSelector('#verify-result');
    await waitIdle();
    const text = await page.textContent('#verify-result');
    await page.click('#panel-close');
    return text;
  }

  before(async () => {
    ({backend, proxy, page} = await h.startChromiumRig(rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('the session\'s key: its fingerprint in the device record and on the opening receipt with the public key', async () => {
    const d = db('SELECT CAISSE_SESSION_OFFLINE_TRRSA_PK AS k FROM P_DEVICE')[0];
    assert.match(d.k, /^v2\.[0-9a-f]{24}$/);
    const [opening] = await printed();
    sold.key = /Clé publique : ((?:\S{8} ){10}\S{8})/.exec(opening)[1];
    assert.ok(flat(opening).includes('Empreinte:' + d.k.slice(3)), opening);
    assert.ok(!JSON.stringify(await h.pageRecords(page)).includes('sessionKeys'));
  });

  test('a sale paid: signed after the chain look-ups, its receipt printed with lines, taxes, payments, change and signature', async () => {
    const mark = proxy.mark();
    sold.cash = await sell('AR000001', 1, '10');
    const got = proxy.since(mark);
    // The last save, the one that closes the ticket (the basket is saved after the scan too).
    const i = got.map((e) => e.path).lastIndexOf('/api/cashdesk/tickets/update/' + encodeURIComponent(sold.cash));
    const s = session();
    const chainKeys = {MD_CAISSE_SESSION: s, ZTICKET_STATUS: [2, 3], DO_PIECE_INTERNAL: {operator: 'ne', value: sold.cash}, ...ONE};
    const shapes = h.expectRequests(assert, got.slice(i - 2, i + 1), [
      {method: 'POST', path: '/api/cashdesk/tickets-entetes/get', body: {...chainKeys, SORT_COLUMN: 'DO_DATE', SORT_DIRECTION: 'desc'}},
      {method: 'POST', path: '/api/cashdesk/tickets-entetes/get', body: {...chainKeys, SORT_COLUMN: 'DO_SIGNATURE_DATETIME', SORT_DIRECTION: 'desc'}},
      {method: 'POST', path: '/api/cashdesk/tickets/update/' + encodeURIComponent(sold.cash)}]);
    const saved = shapes[2].body.ENTETE;
    assert.equal(saved.DO_SIGNATURE_OFFLINE, 1);
    // The first of the session starts the tickets' chain.
    assert.deepEqual([saved.DO_SIGNATURE_PREVIOUS, saved.DO_PIECE_INTERNAL_PREVIOUS, saved.DO_SIGNATURE_REPORT], ['', '', 1]);
    assert.match(saved.DO_SIGNATURE_DATA, /^VTQ-SIG-4 TICKET\nSEQ=1\nENTETE=/);
    assert.match(saved.DO_SIGNATURE_DATETIME, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const row = db(`SELECT DO_PRINT_NB AS n, DO_PRINT_AT AS at, DO_PRINT_LAST AS last, DO_SIGNATURE AS sig, DO_TAXE_ITEMS_JSON AS tx
                    FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold.cash}'`)[0];
    assert.equal(row.n, 1);
    assert.ok(row.at && row.at === row.last);
    const receipt = (await printed()).at(-1);
    const short = row.sig[2] + row.sig[6] + row.sig[12] + row.sig[18];
    for (const part of [demo.PDOSSIER.D_RAISONSOC, 'SIRET ' + demo.PDOSSIER.D_SIRET, 'Caisse 1 - Aix-en-Provence', 'caisse1', sold.cash,
                        'Coffret cadeau fonte 28 cm 7,48 €', '1 × 7,48 €', 'TOTAL TTC 7,48 €', 'Espèces 7,48 €', 'Reçu 10,00 €',
                        // The demo shop rounds cash to 0.05: 7.48 is settled by 7.50 handed, 2.50 back.
                        'Arrondi 0,02 €', 'Rendu 2,50 €', 'Signature ' + short + ' (hors ligne)', 'Merci de votre visite',
                        ...JSON.parse(row.tx).map((t) => String(t.DL_TAXE).replace('.', ',') + ' % ' + t.DL_CODETAXE)]) {
      assert.ok(flat(receipt).includes(flat(part)), part + ' in ' + receipt);
    }
    // The print view shows the print area alone, at the roll's width.
    await page.emulateMedia({media: 'print'});
    assert.equal(await page.evaluate(() => Math.round(document.querySelector('#print-area .receipt').getBoundingClientRect().width * 25.4 / 96)), 72);
    await h.shot(page, 'receipt-sale');
    await page.emulateMedia({media: 'screen'});
  });

  test('a sale without its receipt, then the last receipt reprinted; reprinted again it is a signed duplicate', async () => {
    await h.act(page, '#receipt-skip');
    const before = (await printed()).length;
    sold.card = await sell('AR000002', 2, '13.90');
    assert.equal((await printed()).length, before, 'nothing printed');
    assert.equal(await page.isChecked('#receipt-skip'), false, 'the next sale prints again');
    const card = db(`SELECT DO_PRINT_NB AS n, DO_SIGNATURE_PREVIOUS AS prev, DO_PIECE_INTERNAL_PREVIOUS AS p, DO_SIGNATURE_REPORT AS r
                     FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold.card}'`)[0];
    const first = db(`SELECT DO_SIGNATURE AS sig FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold.cash}'`)[0];
    assert.deepEqual(card, {n: 0, prev: first.sig, p: sold.cash, r: 0});

    let mark = proxy.mark();
    await h.act(page, '#act-reprint');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const got = proxy.since(mark);
    // The last sale read by the number the chain's last names (the session's headers not read).
    h.expectRequests(assert, got, [
      {method: 'GET', path: '/api/cashdesk/tickets/find/' + encodeURIComponent(sold.card), body: undefined},
      {method: 'POST', path: '/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(sold.card),
       body: (b) => b.DO_PRINT_NB === 1 && b.DO_PRINT_AT === b.DO_PRINT_LAST && b.ZSYNCUP_STATUS === 'pending'}]);
    let all = await printed();
    assert.equal(all.length, before + 1);
    assert.ok(flat(all.at(-1)).includes(flat('Carte bancaire 13,90 €')) && !all.at(-1).includes('DUPLICATA'), all.at(-1));

    // Each duplicate asks its reason: the first the one offered first, the second one written out.
    for (const [n, reason, other] of [[1, '0', null], [2, '10', 'Client pressé']]) {
      await h.act(page, '#act-reprint');
      await page.waitForSelector('#dup-confirm');
      await page.selectOption('#dup-reason', reason);
      if (other) {
        await page.click('#dup-confirm');
        await page.waitForSelector('#message-bar.error');
        assert.equal(await page.textContent('#message-text'), 'Précisez le motif du duplicata.');
        await page.fill('#dup-other', other);
      }
      mark = proxy.mark();
      await page.click('#dup-confirm');
      await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Duplicata'));
      await waitIdle();
      all = await printed();
      assert.equal(all.length, before + 1 + n);
      // The n-th reprint (the record's print number counts the receipt's first print too).
      assert.ok(flat(all.at(-1)).includes(flat('DUPLICATA')) && flat(all.at(-1)).includes(flat('Réimpression n° ' + n)), all.at(-1));
      assert.ok(flat(all.at(-1)).includes('Signatureduduplicata'), 'the duplicate\'s own signature');
      const paths = proxy.since(mark).map((e) => e.path);
      // Once the duplicate is stored: its chain's end written beside the piece in progress, then
      // the print counted in the ticket.
      const stored = paths.slice(paths.indexOf('/api/cashdesk/duplicatas/create'));
      assert.deepEqual([stored[0], stored[1], stored[3]],
                       ['/api/cashdesk/duplicatas/create', '/api/cashdesk/tickcurrentpieces/get',
                        '/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(sold.card)], stored.join(' '));
      assert.match(stored[2], n > 1 ? /^\/api\/cashdesk\/tickcurrentpieces\/update\/.+$/ : /^\/api\/cashdesk\/tickcurrentpieces\/create$/);
    }
    const dups = db('SELECT DUP_PIECE_INTERNAL AS p, DUP_SIGNATURE AS sig, DUP_SIGNATURE_PREVIOUS AS prev, DUP_SIGNATURE_REPORT AS r, ' +
                    'DUP_PIECE_INTERNAL_PREVIOUS AS pp, DUP_SIGNATURE_OFFLINE AS off, DUP_NUMIMP AS num, DUP_MOTIF AS m, ' +
                    'DUP_MOTIF_LIB AS lib, DUP_MOTIF_AUTRE AS other, MD_LOCALGID AS local, DUP_DATE_UTC AS utc FROM VTQ_TICKDUPLICATA ORDER BY ID');
    assert.equal(dups.length, 2);
    // The duplicates' own chain: the first starts it, the second follows it.
    assert.deepEqual([dups[0].prev, dups[0].pp, dups[0].r, dups[0].off], ['', '', 1, 1]);
    assert.deepEqual([dups[1].prev, dups[1].pp, dups[1].r], [dups[0].sig, dups[0].p, 0]);
    assert.deepEqual(dups.map((d) => [d.num, d.m, d.lib, d.other]), [[2, 0, 'Requête de client', null], [3, 10, 'Autre raison', 'Client pressé']]);
    const ticketRow = db(`SELECT DO_PRINT_NB AS n, MD_LOCALGID AS local FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold.card}'`)[0];
    assert.equal(ticketRow.n, 3);
    assert.ok(dups.every((d) => d.local === ticketRow.local && /^\d{14}$/.test(d.utc)), 'the ticket\'s local identifier, the time in 14 digits');
    // "D", the till's number, three characters of the session, the day on six digits, the sequence.
    assert.match(dups[0].p, new RegExp('^D' + demo.DEVICES[0].C_NO + session().replace(/-/g, '').slice(0, 3).toUpperCase() + '\\d{6}000001$'));
    await h.shot(page, 'receipt-duplicate');
  });

  test('cash paid in and out: kept by the tenant with the session, in the X report and its expected cash', async () => {
    // The demo shop's movements: flag "E" brings cash in, "S" takes it out; a category and a nature each.
    for (const [dir, cat, nature, reason, amount] of [['E', 'FDC', 'APPRO', 'Monnaie', '20'], ['S', 'DEP', 'FOURN', 'Timbres', '5,50']]) {
      await h.act(page, '#act-cashops');
      await page.waitForSelector('#panel:not([hidden])');
      await waitIdle();
      const mark = proxy.mark();
      await page.selectOption('#cashop-direction', dir);
      await page.selectOption('#cashop-category', cat);
      await page.selectOption('#cashop-nature', nature);
      await page.fill('#cashop-reason', reason);
      await page.fill('#cashop-amount', amount);
      await page.click('#cashop-confirm');
      await page.waitForSelector('#message-bar.success');
      await waitIdle();
      h.expectRequests(assert, proxy.since(mark), [FIND_DEVICE]);
      await page.click('#panel-close');
    }
    const ops = await page.evaluate((s) => window.VTQ.tenant.cashOps(s), session());
    assert.deepEqual(ops.map((o) => [o.EC_SENS, o.EC_FLAG, o.EC_CATEGORIE, o.EC_NATURE, o.EC_NATURE_LIB, o.EC_INTITULE, o.EC_MONTANT,
                                     o.MD_CAISSE_SESSION]),
                     [['0', 'E', 'FDC', 'APPRO', 'Apport', 'Monnaie', 20, session()],
                      ['1', 'S', 'DEP', 'FOURN', 'Petite fourniture', 'Timbres', 5.5, session()]]);
    // The journal and the accounts of the settings: the cash account's journal, the nature's account.
    assert.deepEqual(ops.map((o) => [o.JO_NUM, o.CG_NUM_J, o.CG_NUM]), [['CAI', '53100000', '58000000'], ['CAI', '53100000', '60630000']]);
    // A paid-out amount that is not one is refused before any request.
    await h.act(page, '#act-cashops');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    // Each list is named by a label the cashier sees, not only one a screen reader hears.
    assert.deepEqual(await page.$$eval('#cashop-form select', (ss) => ss.map((x) => {
      const l = x.labels && x.labels[0];
      const box = l ? l.getBoundingClientRect() : null;
      return [x.id, l ? l.firstChild.textContent.trim() : null, !!box && box.width > 0 && box.height > 0];
    })), [['cashop-direction', 'Sens du mouvement', true], ['cashop-category', 'Catégorie', true], ['cashop-nature', 'Nature', true]]);
    // The movements listed read their times as the screen writes times, "16/12/2026 09:07:30".
    const shown = (t) => t.replace(/^(\d{4})-(\d{2})-(\d{2})T(\d{2}:\d{2}:\d{2})\.\d{3}Z$/, '$3/$2/$1 $4');
    assert.deepEqual(await page.$$eval('#cashop-list .list-row', (rs) => rs.map((r) => r.textContent.split(' · ').slice(0, 3))),
                     ops.map((o) => [shown(o.MD_DATE_CREATION), o.EC_SENS === '0' ? 'Entrée' : 'Sortie', o.EC_INTITULE]));
    assert.ok(ops.every((o) => shown(o.MD_DATE_CREATION) !== o.MD_DATE_CREATION), 'the record times are of one form');
    const mark = proxy.mark();
    await page.fill('#cashop-reason', 'Erreur');
    await page.fill('#cashop-amount', '12,345');
    await page.click('#cashop-confirm');
    await page.waitForSelector('#message-bar.error');
    assert.equal(await page.textContent('#message-text'), 'Montant invalide : 2 décimales au plus.');
    assert.equal(proxy.since(mark).length, 0);
    await page.click('#panel-close');

    await h.act(page, '#act-x');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    const text = flat(await page.textContent('#panel-body'));
    // 100 float + 7.50 cash (the 7.48 sale, rounded to 0.05) + 20 in - 5.50 out.
    // Each movement by its nature in the shop's lists, the cash taken out with a minus sign.
    for (const part of ['Apport · Monnaie 20,00 €', 'Petite fourniture · Timbres -5,50 €', "Entrées d'espèces 20,00 €",
                        "Sorties d'espèces 5,50 €", 'Espèces attendues 122,00 €']) {
      assert.ok(text.includes(flat(part)), part + ' in ' + text);
    }
    await h.shot(page, 'x-closing-cash-ops');
    await page.click('#panel-close');
  });

  // A card of 50,00 sold: pending (unknown to payments) until its sale is confirmed; 19,90 held then
  // settled leaves 30,10; above it is refused naming it; a hold released lowers nothing.
  test('gift cards at the tenant: sold pending, then confirmed; held, settled or released down its balance, refused above it', async () => {
    const out = await page.evaluate(async ({piece, session}) => {
      const t = window.VTQ.tenant, S = window.VTQ.signature;
      const why = (p) => p.then(() => null, (e) => e.message);
      // The tickets that sell and use the card, signed with the session's key (not stored).
      let head = null;
      const signed = async (n, line, payment) => {
        const ticket = {ENTETE: {DO_PIECE_INTERNAL: 'T' + n, MD_CAISSE_SESSION: session, ZTICKET_STATUS: 2}, LIGNES: [line], REGLEMENTS: [payment]};
        head = await S.signTicket(ticket, head, await t.signingKey(session), new Date().toISOString());
        return ticket;
      };
      const card = await t.sellGiftCard({valueCents: 5000, ticket: piece, day: '2026-03-02'}, {PREFIXE: 'CAD', VALIDITE_MOIS: 12});
      const n = card.CARTE_NUM;
      const pending = [t.giftCard(n), t.pendingGiftCards()[n], await why(t.holdGiftCard(n, {payment: 'p0', ticket: 'T', cents: 100}, '2026-06-01'))];
      await t.endGiftCardSale(n, 'confirm', await signed(1, {PK_ID: 'l1', DL_GIFTCARD: true, DL_GF_CARTE_NUM: n, DL_GF_C_TOTAL_TTC_INIT: 50},
                                                         {PK_ID: 'r1', N_REGLEMENT: '1', RG_MONTANT: 50}));
      await t.holdGiftCard(n, {payment: 'p1', ticket: 'T', cents: 1990}, '2026-06-01');
      const held = t.giftCardHolds();
      const use = await signed(2, {PK_ID: 'l2', DL_PUTTC: 19.9}, {PK_ID: 'p1', RG_PROV: 2, RG_REFERENCE: n, RG_MONTANT: 19.9});
      await t.endGiftCardHold('p1', 'settle', use);
      await t.endGiftCardHold('p1', 'settle', use);
      const refused = await why(t.holdGiftCard(n, {payment: 'p2', ticket: 'T', cents: 3011}, '2026-06-01'));
      await t.holdGiftCard(n, {payment: 'p3', ticket: 'T', cents: 1000}, '2026-06-01');
      await t.endGiftCardHold('p3', 'release');
      const taken = await why(t.sellGiftCard({number: n, valueCents: 100}));
      // A card confirmed without its signed sale pays nothing.
      const bare = (await t.sellGiftCard({valueCents: 5000, ticket: piece, day: '2026-03-02'}, {})).CARTE_NUM;
      await t.endGiftCardSale(bare, 'confirm', null);
      const unsigned = await why(t.holdGiftCard(bare, {payment: 'p4', ticket: 'T', cents: 100}, '2026-06-01'));
      // A key pair made outside the page, its public key added to the session's in the page's
      // database (a key record of its own, and the list an earlier build trusted), signs the sale
      // of a card of 500,00: refused, nothing the shell's key signed vouching for it.
      const other = await S.generateKeyPair();
      const otherKey = await S.publicKeyText(other.publicKey);
      const store = window.VTQ.pageStore;
      const keys = store.get('keys:' + session) || [];
      const last = keys[keys.length - 1];
      const added = await S.signKey({PIECE: session + '-CLE-9', MD_CAISSE: 'x', MD_CAISSE_SESSION: session, PUBLIC_KEY: otherKey}, keys.length + 1,
                                    {KIND: 'CLE', SESSION: session, PIECE: last.PIECE, SIGNATURE: last.SIGNATURE, KEY: last.PUBLIC_KEY},
                                    other.privateKey, new Date().toISOString());
      const forged = (await t.sellGiftCard({valueCents: 50000, ticket: 'T9', day: '2026-03-02'}, {})).CARTE_NUM;
      const sale = {ENTETE: {DO_PIECE_INTERNAL: 'T9', MD_CAISSE_SESSION: session, ZTICKET_STATUS: 2},
                    LIGNES: [{PK_ID: 'l9', DL_GIFTCARD: true, DL_GF_CARTE_NUM: forged, DL_GF_C_TOTAL_TTC_INIT: 500}],
                    REGLEMENTS: [{PK_ID: 'r9', N_REGLEMENT: '1', RG_MONTANT: 500}]};
      await S.signTicket(sale, null, other.privateKey, new Date().toISOString());
      await store.update(() => [{store: store.NEAR, key: 'keys:' + session, value: keys.concat([added])},
                                {store: store.NEAR, key: 'signers:' + session, value: (store.get('signers:' + session) || []).concat([otherKey])}]);
      await t.endGiftCardSale(forged, 'confirm', sale);
      const outside = await why(t.holdGiftCard(forged, {payment: 'p5', ticket: 'T', cents: 2786}, '2026-06-01'));
      return {card, pending, held, refused, taken, unsigned, bare, outside, forged, kept: t.giftCard(n), holds: t.giftCardHolds()};
    }, {piece: sold.card, session: session()});
    assert.match(out.card.CARTE_NUM, /^CAD\d{12}$/);
    assert.deepEqual([out.card.C_TOTAL_TTC_INIT, out.card.DATE_DEBUT, out.card.DATE_EXP, out.card.VTQ_TICKET], [50, '2026-03-02', '2027-03-02', sold.card]);
    assert.deepEqual(out.pending, [null, sold.card, 'Carte cadeau inconnue.']);
    assert.deepEqual(out.held, [{payment: 'p1', ticket: 'T', number: out.card.CARTE_NUM, cents: 1990}]);
    assert.equal(out.refused, 'Le montant dépasse le solde de la carte (30,10 €).');
    assert.match(out.taken, /existe déjà/);
    assert.equal(out.unsigned, `La carte cadeau ${out.bare} est refusée : aucune vente signée ne l'a faite. Réglez avec un autre mode de paiement.`);
    assert.equal(out.outside, `La carte cadeau ${out.forged} est refusée : aucune vente signée ne l'a faite. Réglez avec un autre mode de paiement.`);
    assert.equal(out.kept.C_TOTAL_TTC_CURRENT, 30.1, 'settled once, the released hold lowering nothing');
    assert.deepEqual(out.holds, []);
  });

  test('the chain: intact in the page and for the verifier; a changed row is named by both', async () => {
    assert.equal(await pageVerify(), 'Chaîne des signatures intacte : 6 enregistrement(s) : 2 ticket(s), 2 duplicata(s), 0 correction(s) de règlement, ' +
                                     '2 mouvement(s) d\'espèces.');
    const publicKey = sold.key;
    // The movements are kept by the tenant, not in the database file: the page checks them.
    assert.deepEqual(verifier(publicKey).out.split('\n').at(-1),
                     'chains intact: 4 record(s): 2 ticket(s), 2 duplicate(s), 0 payment fix(es), ' +
                     'cash movements not in the file (checked by the page), session open');

    const dup = db('SELECT DUP_PIECE_INTERNAL AS p FROM VTQ_TICKDUPLICATA ORDER BY ID')[1].p;
    const lastSale = db(`SELECT ID AS id FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold.card}'`)[0].id;
    const changes = [
      ['a line\'s amount', `UPDATE VTQ_TICKLIGNE SET DL_MONTANTTTC = DL_MONTANTTTC + 1 WHERE DO_PIECE_INTERNAL = '${sold.card}'`,
       `UPDATE VTQ_TICKLIGNE SET DL_MONTANTTTC = DL_MONTANTTTC - 1 WHERE DO_PIECE_INTERNAL = '${sold.card}'`,
       `ticket ${sold.card}: données modifiées (LIGNE 1 DL_MONTANTTTC)`],
      ['a payment\'s mode', `UPDATE VTQ_TICKREGLEMENT SET N_REGLEMENT = '1' WHERE DO_PIECE_INTERNAL = '${sold.card}'`,
       `UPDATE VTQ_TICKREGLEMENT SET N_REGLEMENT = '2' WHERE DO_PIECE_INTERNAL = '${sold.card}'`, `ticket ${sold.card}: données modifiées (REGLEMENT 1 N_REGLEMENT)`],
      ['a duplicate\'s reprint number', `UPDATE VTQ_TICKDUPLICATA SET DUP_NUMIMP = 9 WHERE DUP_PIECE_INTERNAL = '${dup}'`,
       `UPDATE VTQ_TICKDUPLICATA SET DUP_NUMIMP = 3 WHERE DUP_PIECE_INTERNAL = '${dup}'`, `duplicate ${dup}: données modifiées (DUPLICATA DUP_NUMIMP)`],
      ['the last sale set back to open, its signature removed',
       `UPDATE VTQ_TICKENTETE SET ZTICKET_STATUS = 0, DO_SIGNATURE = NULL, DO_SIGNATURE_DATA = NULL WHERE ID = ${lastSale}`,
       `UPDATE VTQ_TICKENTETE SET ZTICKET_STATUS = 2, DO_SIGNATURE = '${db(`SELECT DO_SIGNATURE AS s FROM VTQ_TICKENTETE WHERE ID = ${lastSale}`)[0].s}', ` +
         `DO_SIGNATURE_DATA = '${db(`SELECT DO_SIGNATURE_DATA AS d FROM VTQ_TICKENTETE WHERE ID = ${lastSale}`)[0].d.replace(/'/g, "''")}' WHERE ID = ${lastSale}`,
       `ticket ${sold.card}: ticket signé remis en cours`]];
    for (const [name, change, undo, named] of changes) {
      db(change);
      const r = verifier(publicKey);
      assert.deepEqual([r.status, r.out.split('\n').at(-1)], [1, 'chain broken at ' + named], name);
      if (name === changes[0][0]) {
        assert.equal(await pageVerify(), `Chaîne rompue à ticket ${sold.card} : données modifiées (LIGNE 1 DL_MONTANTTTC).`);
        await h.shot(page, 'chain-broken');
      }
      db(undo);
    }
    assert.equal(verifier(publicKey).status, 0, 'intact again');
    assert.equal(verifier('AAAA').status, 2, 'an unreadable key');
  });

  test('the Z closing asks for the count: the open ticket cancelled and signed, the gap in the report and the closed record', async () => {
    const device = db('SELECT ID AS id, CAISSE_SESSION AS s FROM P_DEVICE')[0];
    // The session's last signed ticket is the card sale; duplicates have a chain of their own.
    const last = db(`SELECT DO_SIGNATURE AS sig, DO_PIECE_INTERNAL AS p FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${sold.card}'`)[0];
    const open = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    const mark = proxy.mark();
    await h.act(page, '#act-z');
    await page.click('#modal-yes');
    await page.waitForSelector('#panel:not([hidden])');
    // 2 × 50 + 2 × 10 + 1 × 1 + 1 × 0.50 = 121.50 counted against 122.00 expected (the cash sale rounded to 0.05).
    for (const [cents, n] of [[5000, 2], [1000, 2], [100, 1], [50, 1]]) await page.fill(`#panel-body input[data-cents="${cents}"]`, String(n));
    assert.equal(await page.textContent('#count-sum'), 'Total compté : 121,50 €');
    await page.click('#count-confirm');
    await page.waitForSelector('#session-page:not([hidden])');
    const got = proxy.since(mark);
    const cancel = got.findIndex((e) => e.path === '/api/cashdesk/tickets/update/' + encodeURIComponent(open));
    assert.deepEqual(got.slice(cancel - 2, cancel).map((e) => h.shape(e).body.SORT_COLUMN), ['DO_DATE', 'DO_SIGNATURE_DATETIME'],
                     'the chain look-ups before the cancelled ticket is signed');
    const cancelled = h.shape(got[cancel]).body.ENTETE;
    assert.deepEqual([cancelled.ZTICKET_STATUS, cancelled.DO_SIGNATURE_PREVIOUS, cancelled.DO_PIECE_INTERNAL_PREVIOUS], [3, last.sig, last.p]);
    const closed = got.map(h.shape).find((s) => s.path === '/api/cashdesk/pdevice/update/' + device.id).body;
    assert.deepEqual([closed.CAISSE_SESSION_ETAT, closed.CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE, closed.CAISSE_SESSION_CLOTURE_SOLDE_CAISSE,
                      closed.CAISSE_SESSION_CLOTURE_SOLDE_ECART, closed.CLOTURE_SOLDE_FOND_CAISSE], [0, 122, 121.5, -0.5, 121.5]);
    // Counted by the demo's float items (CP_LIB, CP_VAL), with the quantity and total of each.
    assert.deepEqual(JSON.parse(closed.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS).map((i) => [i.CP_LIB, i.CP_VAL, i.CP_QTE, i.CP_TOTAL]), [
      ['Billet de 50 €', 50, 2, 100], ['Billet de 10 €', 10, 2, 20], ['Pièce de 1 €', 1, 1, 1], ['Pièce de 50 c', 0.5, 1, 0.5]]);
    // The device update writes the balances; the float's count columns come with the tenant's
    // record at the next sync-down, and the tenant keeps them.
    assert.deepEqual(db('SELECT CAISSE_SESSION_CLOTURE_SOLDE_CAISSE AS c, CAISSE_SESSION_CLOTURE_SOLDE_ECART AS e FROM P_DEVICE'), [{c: 121.5, e: -0.5}]);
    const mine = await page.evaluate((gid) => window.VTQ.tenant.devices().find((d) => d.CAISSEGID === gid), GID);
    assert.deepEqual([mine.CLOTURE_SOLDE_FOND_CAISSE, mine.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS], [121.5, closed.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS]);
    const report = (await printed()).at(-1);
    for (const part of ['Clôture Z', 'Espèces attendues 122,00 €', 'Espèces comptées 121,50 €', 'Écart -0,50 €', 'Sorties d\'espèces 5,50 €']) {
      assert.ok(flat(report).includes(flat(part)), part + ' in ' + report);
    }
    // The tenant hands the session's cash operations over with its records.
    const kept = await h.closedSession(page, device.s);
    assert.deepEqual(kept.cashOps.map((o) => o.EC_INTITULE), ['Monnaie', 'Timbres']);
    assert.equal(kept.report.gap, -0.5);
    await h.shot(page, 'z-closing-count');
  });

  // The device refresh of the cash-desk screen posts the record back; its read answers empty
  // amounts as 0, which must not land in the new session's record.
  test('the next opening leaves the previous closing\'s amounts empty', async () => {
    await page.fill('#session-float', '50');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(page);
    assert.deepEqual(db(`SELECT CAISSE_SESSION_ETAT AS s, CAISSE_SESSION_CLOTURE AS at, CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE AS t,
                         CAISSE_SESSION_CLOTURE_SOLDE_CAISSE AS c, CAISSE_SESSION_CLOTURE_SOLDE_ECART AS e,
                         CAISSE_SESSION_OUVERTURE_FOND_CAISSE AS f FROM P_DEVICE`),
                     [{s: 1, at: null, t: null, c: null, e: null, f: 50}]);
  });
});
