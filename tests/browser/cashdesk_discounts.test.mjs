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
    lines: db(`SELECT AR_REF AS ref, DL_QTE AS q, DL_PUTTC AS pu, DL_PUTTC_NC AS nc, DL_REMISE01REM_VALEUR AS r1,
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
    assert.equal(await text('#message-text'), 'La quantité doit être supérieure à zéro.');
    assert.equal(await text('#total-ttc'), '45,48 €');
  });

  // AR000002 10 %: 4.17, 37.53; AR000003 0.50 off: 3.28; 40.81. Then 5.00 on the ticket, spread on
  // 37.53 and 3.28: 459.81 and 40.19 cents, the cent left to .81: 4.60 and 0.40. 32.93 and 2.88,
  // 35.81; discounts 4.17 + 4.60 + 0.50 + 0.40 = 9.67. C20 32.93 / 1.2 = 27.44 and 5.49; C055
  // 2.88 / 1.055 = 2.73 and 0.15. The 5.00 is the demo's predefined "Geste commercial 5 €"; a free
  // 1.23 € first, then taken off by choosing the predefined one instead.
  test('a line discount by percent, one by amount, then a ticket discount of 5,00 spread over the lines', async () => {
    await lineDiscount('AR000002', '10', '1');
    await lineDiscount('AR000003', '0,50', '0');
    assert.equal(await text('#total-ttc'), '40,81 €');
    await ticketDiscount('libre', '1,23', '0');
    assert.equal(await text('#total-ttc'), '39,58 €');
    await ticketDiscount('2');
    assert.equal(await text('#total-ttc'), '35,81 €');
    assert.equal(await text('#total-discount'), '9,67 €');
    assert.match(await lineRow('AR000002').textContent(), /8,77 €.*32,93 €/);
    const s = stored();
    assert.deepEqual(s.lines.map((l) => [l.ref, l.r2, l.t2, l.r3, l.t3, l.mt, l.m]),
                     [['AR000003', 0.5, 0, 0.4, 0, 0.9, 2.88], ['AR000002', 10, 1, 4.6, 0, 8.77, 32.93]]);
    assert.deepEqual([s.head.ttc, s.head.remise], [35.81, 9.67]);
    const more = db(`SELECT DO_MOREPARAMS_JSON AS m FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].m;
    assert.deepEqual(JSON.parse(more).REMISE_TICKET,
                     {TYPE: 0, VALEUR: 5, COUPURE_MIN: 0.01, FORCE_ROUNDOWN_COUPURE_MIN: false, REMISEG_LIB: 'Geste commercial 5 €',
                      AR_REF: 'REMISE'});
    assert.deepEqual(taxes(), [['C055', 2.73, 0.15], ['C20', 27.44, 5.49]]);
  });

  // "+" on AR000003: 3 × 1.89 = 5.67 − 0.50 = 5.17; 5.00 spread again on 37.53 and 5.17: 4.39 and
  // 0.61. 33.14 and 4.56, 37.70. C20 27.62 and 5.52; C055 4.56 / 1.055 = 4.32 and 0.24.
  test('a quantity changed: the line discount stays, the ticket discount is spread again', async () => {
    await lineRow('AR000003').locator('button[title="Plus"]').click();
    await waitIdle();
    assert.equal(await text('#total-ttc'), '37,70 €');
    const s = stored();
    assert.deepEqual(s.lines.map((l) => [l.ref, l.q, l.r2, l.r3, l.m]), [['AR000003', 3, 0.5, 0.61, 4.56], ['AR000002', 3, 10, 4.39, 33.14]]);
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

  // AR000002 (listed) at 12,00: 36.00 − 10 % = 32.40; 5.00 spread on 32.40 and 5.17 (3757): 431.20
  // and 68.80 cents, the cent to .80: 4.31 and 0.69. 28.09 and 4.48, 32.57. The priced 13.90 stays
  // in DL_PUTTC_NC. C20 28.09 / 1.2 = 23.408 -> 23.41 and 4.68; C055 4.48 / 1.055 = 4.2464 -> 4.25, 0.23.
  test('a price changed where allowed: kept, the ticket discount spread again', async () => {
    await lineRow('AR000002').locator('button[data-line-edit]').click();
    await page.waitForSelector('#line-price');
    await page.fill('#line-price', '12,00');
    await page.click('#line-price-apply');
    await waitIdle();
    assert.equal(await text('#total-ttc'), '32,57 €');
    const s = stored();
    assert.deepEqual(s.lines.map((l) => [l.ref, l.pu, l.nc, l.r3, l.m]), [['AR000003', 1.89, 1.89, 0.69, 4.48], ['AR000002', 12, 13.9, 4.31, 28.09]]);
    assert.deepEqual(taxes(), [['C055', 4.25, 0.23], ['C20', 23.41, 4.68]]);
    await h.shot(page, 'discounts-ticket');
  });
});
