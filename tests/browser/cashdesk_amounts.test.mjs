// The amounts of a cashier's day played through the screens on the demo shop, each computed by
// hand (see tests/page/money.test.mjs for the rows behind them): what the screen shows and what
// the back end stores (DO_TOTALTTC, DL_MONTANTTTC, RG_MONTANT, RG_ESP_RENDU, DO_TAXE_ITEMS_JSON),
// the basket kept over a reload, a basket given up only through the cancel question, a refund
// owed paid out once, and a partial return.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const GID = demo.DEVICES[0].CAISSEGID;
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const PACK = demo.CONDITIONS.find((c) => c.AR_REF === 'AR000007' && c.EC_ENUMERE === 'Pack de 6').CO_CODEBARRE;

describe('the amounts of the day', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  let backend, proxy, page;
  const db = (sql) => h.query(backend.db, sql);
  const header = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE);
  const waitIdle = () => page.waitForFunction(() => !document.body.classList.contains('busy'));
  const text = (sel) => page.textContent(sel);
  const lineRow = (ref) => page.locator('#lines-body tr', {hasText: ref}).first();
  const stored = (piece) => ({
    head: db(`SELECT DO_TOTALTTC AS ttc, DO_TAXE_ITEMS_JSON AS taxes, ZTICKET_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0],
    lines: db(`SELECT AR_REF AS ref, DL_QTE AS q, DL_MONTANTTTC AS m FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${piece}' ORDER BY DL_NO`),
    payments: db(`SELECT N_REGLEMENT AS mode, RG_MONTANT AS m, RG_ESP_RECU AS recu, RG_ESP_RENDU AS rendu FROM VTQ_TICKREGLEMENT
                  WHERE DO_PIECE_INTERNAL = '${piece}' ORDER BY RG_NO_INTERNAL`)
  });

  async function scan(c) {
    await page.fill('#code-input', c);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '' || !document.getElementById('message-bar').hidden);
    await waitIdle();
  }
  async function typeQty(ref, qty) {
    const field = lineRow(ref).locator('input.qty-value');
    await field.fill(qty);
    await field.press('Tab');
    await waitIdle();
  }
  async function pay(mode, amount) {
    await page.fill('#pay-amount', amount);
    await page.click(`#pay-modes button[data-mode="${mode}"]`);
    await waitIdle();
    return (await page.isVisible('#message-bar')) ? text('#message-text') : '';
  }

  let rig;
  before(async () => {
    rig = await h.startChromiumRig();
    ({backend, proxy, page} = rig);
    await h.openDemoSession(page, '150,50');
  });
  after(async () => { if (rig) await h.stopRig(rig); });

  test('the opening float typed "150,50" is 150.50', () => {
    assert.deepEqual(db('SELECT CAISSE_SESSION_OUVERTURE_FOND_CAISSE AS f FROM P_DEVICE'), [{f: 150.5}]);
  });

  // 13.90 with 20 %: 13.90 / 1.2 = 11.5833 -> 11.58 and 2.32 of VAT.
  test('cash "20,00" on the 13.90 sale gives back 6.10; by card it is refused; "12,3,4" is refused', async () => {
    await scan(code('AR000002'));
    const piece = (await header()).DO_PIECE_INTERNAL;
    assert.equal(await text('#total-ttc'), '13,90 €');
    assert.match(await pay('1', '12,3,4'), /^Montant invalide/);
    assert.equal(await pay('2', '20,00'), 'Le montant dépasse le reste dû.');
    assert.equal(await pay('1', '20,00'), `Ticket ${piece} enregistré. Rendu : 6,10 €`);
    const s = stored(piece);
    assert.deepEqual([s.head.ttc, s.head.s], [13.9, 2]);
    assert.deepEqual(JSON.parse(s.head.taxes), [{DL_CODETAXE: 'C20', DL_TAXE: 20, DL_TYPETAUX: 0, DL_TYPETAXE: 0, MONTANT_HT: 11.58, MONTANT_TAXE: 2.32}]);
    assert.deepEqual(s.payments, [{mode: '1', m: 13.9, recu: 20, rendu: 6.1}]);
  });

  // Pack of 6 of AR000007 (TC_PRIX 20.31 for a01, "PV TTC" as the article): 6 units at 3.385,
  // scanned twice: 12 units, 40.62. AR000012 typed 13 (its brackets have no basis): 13 × 2.62 =
  // 34.06, 74.68. After the reload, "−" to 12: 31.44, 72.06. Then CL000012 (category 2): AR000007
  // takes its category row's basis (2.94 before taxes) and the pack's a02 price 16.23 for 6:
  // 12 × 2.705 = 32.46 before taxes, its family DRO003's category-2 tariff takes 2 % (0.6492 ->
  // 0.65): 31.81, with taxes 38.172 -> 38.17; AR000012 (no row, its family's rate 0) stays 31.44:
  // 69.61.
  test('packs, a typed quantity, a reload that keeps the basket, then the customer chosen after the lines', async () => {
    await scan(PACK);
    await scan(PACK);
    const piece = (await header()).DO_PIECE_INTERNAL;
    assert.match(await lineRow('AR000007').textContent(), /Pack de 6/);
    // Its field counts the line's packs, as the receipt prints them: 2 packs of 6.
    assert.equal(await lineRow('AR000007').locator('input.qty-value').inputValue(), '2');
    assert.equal(await text('#total-ttc'), '40,62 €');
    await scan(code('AR000012'));
    await typeQty('AR000012', '13');
    assert.equal(await text('#total-ttc'), '74,68 €');
    assert.deepEqual(stored(piece).lines, [{ref: 'AR000007', q: 12, m: 40.62}, {ref: 'AR000012', q: 13, m: 34.06}]);

    await page.reload();
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    assert.equal(await text('#ticket-piece'), piece);
    assert.equal(await text('#total-ttc'), '74,68 €');
    await lineRow('AR000012').locator('button[title="Moins"]').click();
    await waitIdle();
    assert.equal(await text('#total-ttc'), '72,06 €');

    await page.click('#customer-button');
    await page.fill('#customer-search', 'CL000012');
    await page.click('#customer-search-button');
    await page.click('#customer-results button[data-ct="CL000012"]');
    await waitIdle();
    assert.equal(await text('#total-ttc'), '69,61 €');
    const s = stored(piece);
    assert.deepEqual(s.lines, [{ref: 'AR000007', q: 12, m: 38.17}, {ref: 'AR000012', q: 12, m: 31.44}]);
    assert.equal(s.head.ttc, 69.61);
    await h.shot(page, 'amounts-customer-after-lines');
  });

  // 50.00 by card on 69.61 leaves 19.61; the AR000012 line removed: 38.17 − 50.00 = −11.83 owed
  // to the customer, paid out once in cash, rounded as cash is (the demo's 0,05 to the nearest):
  // 11.85 handed back, the 0.02 its rounding gap.
  test('paid by card, a line removed: the refund owed is shown and paid out once', async () => {
    const piece = (await header()).DO_PIECE_INTERNAL;
    await pay('2', '50');
    assert.equal(await text('#total-due'), '19,61 €');
    await lineRow('AR000012').locator('button[title="Supprimer la ligne"]').click();
    await waitIdle();
    assert.equal(await text('#total-due-label'), 'À rendre');
    assert.equal(await text('#total-due'), '11,83 €');
    assert.equal(await page.inputValue('#pay-amount'), '11,85');
    assert.equal(await pay('1', '11,85'), `Ticket ${piece} enregistré. Rendu : 11,85 €`);
    const s = stored(piece);
    assert.deepEqual([s.head.ttc, s.head.s], [38.17, 2]);
    assert.deepEqual(s.payments, [{mode: '2', m: 50, recu: 0, rendu: 0}, {mode: '1', m: -11.83, recu: 0, rendu: 11.85}]);
  });

  test('"Nouveau ticket" on a basket asks first, then stores it cancelled; its number stays taken', async () => {
    await scan(code('AR000002'));
    const piece = (await header()).DO_PIECE_INTERNAL;
    await h.act(page, '#act-new');
    await page.waitForSelector('#modal:not([hidden])');
    await page.click('#modal-no');
    assert.equal(await text('#ticket-piece'), piece);
    await h.act(page, '#act-new');
    await page.click('#modal-yes');
    await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent !== p, piece);
    await waitIdle();
    const s = stored(piece);
    assert.deepEqual([s.head.s, s.lines.length], [3, 1]);
    const fresh = (await header()).DO_PIECE_INTERNAL;
    const device = await page.evaluate((gid) => window.VTQ.tenant.devices().find((d) => d.CAISSEGID === gid), GID);
    assert.equal(device.LASTSEQ_TICKET, Number(fresh.slice(-6)), 'the tenant knows the number in use');
  });

  // Sale: 3 × AR000012 = 7.86 and AR000002 13.90, 21.76 paid 10.00 by card and 11.76 in cash.
  // The refund modes: the sale's own first (cash, card), then the credit note (the demo's mode of
  // CBINDICE 6), then the others. Return 1 of AR000012 by credit note: −2.62, HT −(6.55 / 3 = 2.1833 -> 2.18).
  // Then at most 2 are left.
  test('a partial return of a two-mode sale, by the mode chosen; no more than what is left', async () => {
    await scan(code('AR000012'));
    await typeQty('AR000012', '3');
    await scan(code('AR000002'));
    const sale = (await header()).DO_PIECE_INTERNAL;
    assert.equal(await text('#total-ttc'), '21,76 €');
    await pay('2', '10');
    await pay('1', '11,76');
    await h.act(page, '#act-session');
    await page.click(`#panel-body button[data-piece="${sale}"]`);
    await waitIdle();
    const ticket = await page.evaluate(() => window.VTQ.currentTicket());
    const [l12, l02] = ['AR000012', 'AR000002'].map((r) => ticket.LIGNES.find((l) => l.AR_REF === r).PK_ID);
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    assert.deepEqual(await page.$$eval('#return-mode option', (os) => os.map((o) => o.value)), ['1', '2', '6', '3', '4', '5', '7', '8']);
    await page.fill(`input[data-return="${l12}"]`, '1');
    await page.fill(`input[data-return="${l02}"]`, '0');
    await page.selectOption('#return-mode', '6');
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const voucher = (await header()).DO_PIECE_INTERNAL;
    const v = stored(voucher);
    assert.deepEqual(v.lines, [{ref: 'AR000012', q: -1, m: -2.62}]);
    assert.deepEqual(v.payments, [{mode: '6', m: -2.62, recu: 0, rendu: 0}]);
    // The credit note (BON_ACHAT_RG_MODE 6) carries its label, "Avoir n°" and the voucher's number,
    // and the voucher its last day, 365 days on.
    const note = db(`SELECT P.RG_REFERENCE AS ref, E.DO_MOREPARAMS_JSON AS more, E.DO_DATE AS day FROM VTQ_TICKREGLEMENT P
                     JOIN VTQ_TICKENTETE E ON E.DO_PIECE_INTERNAL = P.DO_PIECE_INTERNAL WHERE P.DO_PIECE_INTERNAL = '${voucher}'`)[0];
    assert.equal(note.ref, 'Avoir n°' + voucher);
    const until = new Date(Date.parse(note.day.slice(0, 10) + 'T00:00:00Z') + 365 * 86400000).toISOString().slice(0, 10);
    assert.deepEqual(JSON.parse(note.more).BON_ACHAT, {RG_REFERENCE: 'Avoir n°' + voucher, DATE_EXP: until});
    assert.deepEqual(JSON.parse(v.head.taxes), [{DL_CODETAXE: 'C20', DL_TAXE: 20, DL_TYPETAUX: 0, DL_TYPETAXE: 0, MONTANT_HT: -2.18, MONTANT_TAXE: -0.44}]);

    await h.act(page, '#act-session');
    await page.click(`#panel-body button[data-piece="${sale}"]`);
    await waitIdle();
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    assert.equal(await page.inputValue(`input[data-return="${l12}"]`), '2');
    await page.fill(`input[data-return="${l12}"]`, '3');
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar:not([hidden])');
    await waitIdle();
    assert.match(await text('#message-text'), /Il ne reste que 2 à retourner/);
    await h.shot(page, 'amounts-return-refused');
  });

  // One "Pack de 6" of AR000007 at 20,31 € (its a01 price): the return dialog counts units, each
  // at 20,31 / 6 = 3,385 -> 3,39 €, shown as money.
  test('the return dialog shows a pack\'s unit price as money', async () => {
    if (await page.isVisible('#panel')) await page.click('#panel-close');
    await h.act(page, '#act-new');
    await waitIdle();
    await scan(PACK);
    const sale = (await header()).DO_PIECE_INTERNAL;
    assert.equal(await text('#total-ttc'), '20,31 €');
    await pay('2', '20,31');
    await h.showTicket(page, sale);
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    const row = (await page.textContent('#panel-body .list-row')).split(' · ');
    assert.deepEqual(row.slice(1), ['3,39 €', 'reste 6']);
    await page.click('#panel-close');
  });
});
