// Discounts, typed quantities and price changes played through the screens on the demo shop, each
// amount computed by hand (the same cases stand in tests/page/money.test.mjs): what the screen
// shows and what the back end stores (DL_REMISE…, DL_MONTANTTTC, DO_REMISE_MT, DO_TOTALTTC,
// DO_TAXE_ITEMS_JSON).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;

describe('discounts, typed quantities and price changes', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  let backend, page, rig, piece;
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => page.waitForFunction(() => !document.body.classList.contains('busy'));
  const text = (sel) => page.textContent(sel);
  const lineRow = (ref) => page.locator('#lines-body tr', {hasText: ref}).first();
  const stored = () => ({
    head: db(`SELECT DO_TOTALTTC AS ttc, DO_REMISE_MT AS remise, DO_TAXE_ITEMS_JSON AS taxes FROM VTQ_TICKENTETE
              WHERE DO_PIECE_INTERNAL = '${piece}'`)[0],
    lines: db(`SELECT AR_REF AS ref, DL_DESIGN AS design, DL_REMISEG AS g, DL_QTE AS q, DL_PUTTC AS pu, DL_PUTTC_NC AS nc, DL_REMISE01REM_VALEUR AS r1, DL_REMISE01REM_TYPE AS t1,
                      DL_REMISE02REM_VALEUR AS r2, DL_REMISE02REM_TYPE AS t2, DL_REMISE03REM_VALEUR AS r3,
                      DL_REMISE03REM_TYPE AS t3, DL_REMISE_MT AS mt, DL_MONTANTTTC AS m
               FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${piece}' ORDER BY DL_NO`)
  });
  const taxes = () => JSON.parse(stored().head.taxes).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]);

  async function scan(c, qty = '') {
    await page.fill('#code-qty', qty);
    await page.fill('#code-input', c);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '' || !document.getElementById('message-bar').hidden);
    await waitIdle();
  }
  async function discount(opener, prefix, value, kind, {choice} = {}) {
    await opener();
    await page.waitForSelector(`#${prefix}-apply`);
    if (choice) await page.selectOption(`#${prefix}-choice`, choice);
    if (value !== null) {
      await page.fill(`#${prefix}-value`, value);
      await page.selectOption(`#${prefix}-kind`, kind);
    }
    await page.click(`#${prefix}-apply`);
    await waitIdle();
  }
  const lineDiscount = (ref, value, kind) => discount(() => lineRow(ref).locator('button[data-line-edit]').click(), 'line-discount', value, kind);
  // The demo shop's ticket discounts: three predefined (by their index) and a free one.
  const ticketDiscount = (choice, value = null, kind = null) => discount(() => h.act(page, '#act-discount'), 'ticket-discount', value, kind,
                                                                        {choice});

  before(async () => {
    rig = await h.startChromiumRig();
    ({backend, page} = rig);
    await h.openDemoSession(page, '150');
  });
  after(async () => { if (rig) await h.stopRig(rig); });

  // 2 typed in the quantity field × AR000003 (1.89): 3.78; "3*" AR000002 (13.90): 41.70.
  test('a quantity typed beside the scan field, and "3*code" in it', async () => {
    await scan(code('AR000003'), '2');
    piece = await text('#ticket-piece');
    assert.equal(await page.inputValue('#code-qty'), '', 'the quantity field is emptied after the scan');
    await scan('3*' + code('AR000002'));
    assert.equal(await lineRow('AR000002').locator('input.qty-value').inputValue(), '3');
    assert.equal(await text('#total-ttc'), '45,48 €');
    assert.deepEqual(stored().lines.map((l) => [l.ref, l.q, l.m]), [['AR000003', 2, 3.78], ['AR000002', 3, 41.7]]);
    await scan('0*' + code('AR000002'));
    assert.equal(await text('#message-text'), 'Code 0*' + code('AR000002') + ' : La quantité doit être supérieure à zéro.');
    assert.equal(await text('#total-ttc'), '45,48 €');
  });

  // AR000002 10 %: 4.17, 37.53; AR000003 0.50 off: 3.28; 40.81. Then 5.00 on the ticket: a line of
  // the discount's article, -5.00; 35.81; discounts 4.17 + 0.50 + 5.00 = 9.67. Its taxes: shared on
  // 37.53 and 3.28 as 4.60 and 0.40, so C20 32.93 / 1.2 = 27.44 and 5.49; C055 2.88 / 1.055 = 2.73
  // and 0.15. The 5.00 is the demo's predefined "Geste commercial 5 €"; a free 1.23 € first, then
  // taken off by choosing the predefined one instead.
  test('a line discount by percent, one by amount, then a ticket discount of 5,00 as a line of its own', async () => {
    await lineDiscount('AR000002', '10', '1');
    await lineDiscount('AR000003', '0,50', '0');
    assert.equal(await text('#total-ttc'), '40,81 €');
    await ticketDiscount('libre', '1,23', '0');
    assert.equal(await text('#total-ttc'), '39,58 €');
    assert.deepEqual(stored().lines.filter((l) => l.g === 1).map((l) => [l.ref, l.design, l.m]), [['REMISE', 'Remise libre', -1.23]]);
    await ticketDiscount('2');
    assert.equal(await text('#total-ttc'), '35,81 €');
    assert.equal(await text('#total-discount'), '9,67 €');
    assert.match(await lineRow('AR000002').textContent(), /4,17 €.*37,53 €/);
    const row = lineRow('Geste commercial 5 €');
    assert.match(await row.textContent(), /-5,00 €/);
    assert.equal(await row.locator('button').count(), 0, 'the discount line is changed by its dialog only');
    const s = stored();
    // No tariff pair: the cashier's discount stands in the first pair, where a reader takes it.
    assert.deepEqual(s.lines.map((l) => [l.ref, l.design, l.g, l.r1, l.t1, l.r2 || 0, l.mt, l.m]),
                     [['AR000003', demo.ARTICLES.find((a) => a.AR_REF === 'AR000003').AR_DESIGN, 0, 0.5, 0, 0, 0.5, 3.28],
                      ['AR000002', demo.ARTICLES.find((a) => a.AR_REF === 'AR000002').AR_DESIGN, 0, 10, 1, 0, 4.17, 37.53],
                      ['REMISE', 'Geste commercial 5 €', 1, 0, 0, 0, 0, -5]]);
    assert.deepEqual([s.head.ttc, s.head.remise], [35.81, 9.67]);
    const more = db(`SELECT DO_MOREPARAMS_JSON AS m FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].m;
    assert.deepEqual(JSON.parse(more).REMISE_TICKET,
                     {TYPE: 0, VALEUR: 5, COUPURE_MIN: 0.01, FORCE_ROUNDOWN_COUPURE_MIN: false, REMISEG_LIB: 'Geste commercial 5 €',
                      AR_REF: 'REMISE'});
    assert.deepEqual(taxes(), [['C055', 2.73, 0.15], ['C20', 27.44, 5.49]]);
  });

  // "+" on AR000003: 3 × 1.89 = 5.67 − 0.50 = 5.17; 37.53 + 5.17 − 5.00 = 37.70. The 5.00's taxes
  // shared again on 37.53 and 5.17: 4.39 and 0.61, so C20 33.14: 27.62 and 5.52; C055 4.56 / 1.055
  // = 4.32 and 0.24.
  test('a quantity changed: the line discount stays, the discount line follows', async () => {
    await lineRow('AR000003').locator('button[title="Plus"]').click();
    await waitIdle();
    assert.equal(await text('#total-ttc'), '37,70 €');
    const s = stored();
    assert.deepEqual(s.lines.map((l) => [l.ref, l.q, l.r1, l.r2 || 0, l.m]),
                     [['AR000003', 3, 0.5, 0, 5.17], ['AR000002', 3, 10, 0, 37.53], ['REMISE', 1, 0, 0, -5]]);
    assert.deepEqual([s.head.ttc, s.head.remise], [37.7, 9.67]);
    assert.deepEqual(taxes(), [['C055', 4.32, 0.24], ['C20', 27.62, 5.52]]);
    await page.reload();
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    assert.equal(await text('#total-ttc'), '37,70 €', 'the discounts are kept over a reload');
  });

  // AR000006 (family BOI004) is not among the articles whose price may change: the field is shut.
  test('a price change refused on an article that does not allow it', async () => {
    await scan(code('AR000006'));
    await lineRow('AR000006').locator('button[data-line-edit]').click();
    await page.waitForSelector('#line-price');
    assert.equal(await page.isDisabled('#line-price'), true);
    assert.equal(await page.isDisabled('#line-price-apply'), true);
    assert.equal(await text('#line-price-note'), 'Le prix de cet article ne peut pas être modifié.');
    await h.shot(page, 'discounts-price-refused');
    await page.click('#panel-close');
    await lineRow('AR000006').locator('button[title="Supprimer la ligne"]').click();
    await waitIdle();
    assert.equal(await text('#total-ttc'), '37,70 €');
  });

  // AR000002 (listed) at 12,00: 36.00 − 10 % = 32.40; 32.40 + 5.17 − 5.00 = 32.57, the discount
  // line where it stood. The priced 13.90 stays in DL_PUTTC_NC. The 5.00's taxes on
  // 32.40 and 5.17 (3757): 431.20 and 68.80 cents, the cent to .80: 4.31 and 0.69; C20 28.09 / 1.2
  // = 23.408 -> 23.41 and 4.68; C055 4.48 / 1.055 = 4.2464 -> 4.25, 0.23.
  test('a price changed where allowed: kept, the discount line follows', async () => {
    await lineRow('AR000002').locator('button[data-line-edit]').click();
    await page.waitForSelector('#line-price');
    await page.fill('#line-price', '12,00');
    await page.click('#line-price-apply');
    await waitIdle();
    assert.equal(await text('#total-ttc'), '32,57 €');
    const s = stored();
    assert.deepEqual(s.lines.map((l) => [l.ref, l.pu, l.nc, l.r3 || 0, l.m]),
                     [['AR000003', 1.89, 1.89, 0, 5.17], ['AR000002', 12, 13.9, 0, 32.4], ['REMISE', -5, -5, 0, -5]]);
    assert.deepEqual(taxes(), [['C055', 4.25, 0.23], ['C20', 23.41, 4.68]]);
    await h.shot(page, 'discounts-ticket');
  });

  // Paid 32.57 by card, then returned whole by card: each article net of its share (4.31 and 0.69,
  // as the taxes were split), AR000003 −4.48 and AR000002 −28.09, −32.57 as paid; the discount
  // line itself is not offered. The voucher's taxes are the sale's negated.
  test('a sale with the discount line returned: each article net of its share, the refund what was paid', async () => {
    await page.fill('#pay-amount', '32,57');
    await page.click('#pay-modes button[data-mode="2"]');
    await waitIdle();
    await h.act(page, '#act-session');
    await page.click(`#panel-body button[data-piece="${piece}"]`);
    await waitIdle();
    const sale = await page.evaluate(() => window.VTQ.currentTicket());
    const discountId = sale.LIGNES.find((l) => l.DL_REMISEG === 1).PK_ID;
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    assert.equal(await page.isDisabled(`input[data-return="${discountId}"]`), true);
    assert.match(await page.textContent('#panel-body'), /La remise du ticket suit les articles rendus\./);
    await page.selectOption('#return-mode', '2');
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const voucher = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    const lines = db(`SELECT AR_REF AS ref, DL_QTE AS q, DL_MONTANTTTC AS m FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${voucher}' ORDER BY DL_NO`);
    assert.deepEqual(lines.map((l) => [l.ref, l.q, l.m]), [['AR000003', -3, -4.48], ['AR000002', -3, -28.09]]);
    const head = db(`SELECT DO_TOTALTTC AS ttc, DO_TAXE_ITEMS_JSON AS taxes FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${voucher}'`)[0];
    assert.equal(head.ttc, -32.57);
    assert.deepEqual(JSON.parse(head.taxes).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]), [['C055', -4.25, -0.23], ['C20', -23.41, -4.68]]);
    assert.match(await text('#message-text'), /Remboursement : 32,57/);
  });
});
