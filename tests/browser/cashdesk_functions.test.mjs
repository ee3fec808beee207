// The shop's functions (FN_PARAMS) decide what the cash desk offers and does. The demo shop loaded
// with the shared data generator's settings row, as the shop's server writes it: the float counted
// by its denominations, the stamp on the cash part of a payment by its band (none on a card), the
// rounding gap of cash into its accounts. Then the same row with four functions off and one
// settings text that does not read: none of them is offered, the cash desk says which setting it
// could not read, and a negative quantity (QTENEG off) is refused when typed before a code.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const GENERATOR = h.GENERATOR;
const missing = h.missingTools().concat(fs.existsSync(GENERATOR) ? [] : [GENERATOR]);
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
// The payment modes that pay with a gift card (by their title, as the cash desk knows them).
const CARD_MODES = demo.MREGLEMENTS.filter((m) => /carte cadeau/i.test(m.R_INTITULE)).map((m) => String(m.CBINDICE));

// The generator's FN_PARAMS and VX_PARAMS rows (scale S, seed 1) on the demo shop's other tables.
function generatedShop() {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-gen-')), 'syncdown.json');
  execFileSync('python3', [GENERATOR, 'syncdown', '--scale', 'S', '--seed', '1', '--out', out], {stdio: 'ignore'});
  const gen = JSON.parse(fs.readFileSync(out, 'utf8'));
  fs.rmSync(path.dirname(out), {recursive: true, force: true});
  return {...demo, FN_PARAMS: gen.FN_PARAMS, VX_PARAMS: gen.VX_PARAMS};
}

// The opening float the device record holds.
const storedFloat = (backend) => h.query(backend.db, `SELECT CAISSE_SESSION_OUVERTURE_FOND_CAISSE AS f FROM P_DEVICE
                                                      WHERE CAISSEGID = '${demo.DEVICES[0].CAISSEGID}'`)[0].f;

describe('the shared generator\'s settings at the cash desk', {skip}, () => {
  const rig = {};
  let backend, page;
  const db = (sql) => h.query(backend.db, sql);
  const ring = async (text) => {
    await page.fill('#code-input', text);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await h.waitIdle(page);
    return page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  };
  const pay = async (piece, mode, amount) => {
    await page.fill('#pay-amount', amount);
    await page.click(`#pay-modes button[data-mode="${mode}"]`);
    await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith('Ticket ' + p), piece);
    await h.waitIdle(page);
  };
  const stampLines = (piece) => db(`SELECT AR_REF AS ref, DL_DESIGN AS d, DL_MONTANTTTC AS m, DL_TAXE1 AS tax FROM VTQ_TICKLIGNE
                                    WHERE DO_PIECE_INTERNAL = '${piece}' AND DL_TIMBRE = 1`);
  const payments = (piece) => db(`SELECT N_REGLEMENT AS mode, RG_MONTANT AS m, RG_MONTANTECART AS gap, JO_NUMECART AS jo,
                                  CG_NUMECART AS cg FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${piece}'`);

  before(async () => {
    await h.startWithShop(rig, generatedShop());
    ({backend, page} = rig);
  });
  after(() => h.stopRig(rig));

  // 2 × 50 € + 3 × 1 c = 100,03 €.
  test('the float is counted by the row\'s twelve denominations', async () => {
    await page.click('#tile-session');
    assert.equal(await page.locator('#session-float-count input').count(), 12);
    await page.fill('#session-float-count input[data-cents="5000"]', '2');
    await page.fill('#session-float-count input[data-cents="1"]', '3');
    assert.equal(await page.inputValue('#session-float'), '100,03');
    // The float left empty: refused by the floating message, which covers nothing of "Ouvrir la
    // session"; the engine's validity bubble, which would, is never raised.
    await page.fill('#session-float', '');
    await page.evaluate(() => {
      window.__bubbles = 0;
      for (const proto of [HTMLInputElement.prototype, HTMLFormElement.prototype]) {
        const own = proto.reportValidity;
        proto.reportValidity = function () { window.__bubbles += 1; return own.call(this); };
      }
    });
    await page.click('#session-open');
    await page.waitForSelector('#message-bar:not([hidden])');
    assert.equal(await page.textContent('#message-text'), 'Saisissez un montant.');
    assert.equal(await page.evaluate(() => window.__bubbles), 0);
    const [bar, button] = await Promise.all(['#message-bar', '#session-open'].map((s) => page.locator(s).boundingBox()));
    assert.ok(bar.y + bar.height <= button.y || button.y + button.height <= bar.y || bar.x + bar.width <= button.x ||
              button.x + button.width <= bar.x, 'the message covers nothing of "Ouvrir la session"');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'session-float');
    assert.equal(await page.isVisible('#session-page'), true, 'no session opened');
    await page.fill('#session-float-count input[data-cents="1"]', '3');
    assert.equal(await page.inputValue('#session-float'), '100,03');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(page);
    assert.equal(storedFloat(backend), 100.03);
  });

  // 11 × AR000002 = 152,90. By card: no stamp. In cash (160,00 handed): the band 150,00-999,99
  // gives 0,20 €, a line of the article TIMBRE: 153,10 settled, 6,90 back.
  test('the stamp on the cash part, by its band; none on a card', async () => {
    const byCard = await ring('11*' + code('AR000002'));
    assert.equal(await page.textContent('#total-ttc'), '152,90 €');
    await pay(byCard, '2', '152,90');
    assert.deepEqual(stampLines(byCard), []);
    const inCash = await ring('11*' + code('AR000002'));
    await pay(inCash, '1', '160');
    assert.deepEqual(stampLines(inCash), [{ref: 'TIMBRE', d: 'Timbre fiscal', m: 0.2, tax: 0}]);
    assert.deepEqual(payments(inCash).map((p) => [p.mode, p.m]), [['1', 153.1]]);
    await h.shot(page, 'functions-stamp');
  });

  // AR000006 9,28 € paid with 10,00 € in cash: settled with 9,30 (multiple of 0,05), 0,02 € more
  // cash than it settles, into the _SUP accounts (OD, 75800000); 9,28 € is below every stamp band.
  test('the rounding gap of cash goes to its accounts', async () => {
    const piece = await ring(code('AR000006'));
    await pay(piece, '1', '10');
    assert.deepEqual(payments(piece), [{mode: '1', m: 9.28, gap: 0.02, jo: 'OD', cg: '75800000'}]);
    assert.deepEqual(stampLines(piece), []);
  });

  // AR000002 13,90 € in dollars at 1,0842: 15,07 $ left (15,0704); $20 handed is 18,45 € (18,4468),
  // 4,55 € back. A card takes no other currency.
  test('a payment in another currency, at its rate and in its format', async () => {
    const piece = await ring(code('AR000002'));
    assert.deepEqual(await page.$$eval('#pay-currency option', (os) => os.map((o) => o.textContent)),
                     ['Euro', 'Dollar US', 'Franc suisse', 'Livre sterling']);
    await page.selectOption('#pay-currency', '2');
    await page.focus('#pay-amount');
    assert.equal(await page.getAttribute('#pay-amount', 'placeholder'), 'Reste : $15,07');
    await page.fill('#pay-amount', '20');
    await page.click('#pay-modes button[data-mode="2"]');
    await page.waitForSelector('#message-bar.error');
    assert.equal(await page.textContent('#message-text'), "Ce mode de règlement n'accepte pas d'autre devise.");
    await pay(piece, '1', '20');
    assert.deepEqual(db(`SELECT RG_MONTANT AS m, N_DEVISE_ENABLE AS on_, N_DEVISE AS d, N_DEVISE_LIB AS lib, RG_COURS AS rate,
                         RG_MONTANTDEV AS dev, RG_ESP_RENDU AS back FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${piece}'`),
                     [{m: 13.9, on_: 1, d: 2, lib: 'Dollar US', rate: 1.0842, dev: 15.07, back: 4.55}]);
    await page.selectOption('#pay-currency', '1');
  });

  // The screen writes what is left to pay into the amount field in the currency chosen. AR000002
  // 13,90 € with the dollar chosen (at 1,0842: $15,07 left, 15,0704): the field offers $15,07,
  // never the euro figure, which "Espèces" would take as dollars ($13,90 is 12,82 €, 12,8205).
  // Paid with $20, the next ticket, AR000003 1,89 € ($2,05 left, 2,0491), shows its own balance:
  // in euros under the euro (for cash rounded to the shop's 0,05: 1,90), or in dollars, never the
  // last ticket's $15,07 nor the euro figure as dollars.
  test('the amount field never holds a euro figure under another currency', async () => {
    const shown = () => page.evaluate(() => ({currency: document.getElementById('pay-currency').value,
                                              value: document.getElementById('pay-amount').value,
                                              placeholder: document.getElementById('pay-amount').placeholder}));
    const piece = await ring(code('AR000002'));
    await page.selectOption('#pay-currency', '2');
    const chosen = await shown();
    assert.equal(chosen.value, '15,07', JSON.stringify(chosen));
    await pay(piece, '1', '20');
    await ring(code('AR000003'));
    const next = await shown();
    assert.ok((next.currency === '1' && next.value === '1,90') ||
              (next.currency === '2' && next.value === '2,05' && next.placeholder === 'Reste : $2,05'), JSON.stringify(next));
  });

  // On the same ticket, AR000002 added: 15,79 € ($17,12). $10 in cash is 9,22 € (9,2234): 6,57 €
  // left, $7,12 (7,1232), offered as soon as the payment is taken; back to the euro the field
  // offers cash's 6,55 (6,57 rounded to 0,05), and the card pressed on it settles the 6,57.
  test('a part paid in another currency: what is left follows, in that currency and back in euros', async () => {
    const piece = await ring(code('AR000002'));
    await page.selectOption('#pay-currency', '2');
    await page.fill('#pay-amount', '10');
    await page.click('#pay-modes button[data-mode="1"]');
    await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 1);
    await h.waitIdle(page);
    assert.deepEqual(await page.evaluate(() => ({value: document.getElementById('pay-amount').value,
                                                 placeholder: document.getElementById('pay-amount').placeholder})),
                     {value: '7,12', placeholder: 'Reste : $7,12'});
    await page.selectOption('#pay-currency', '1');
    assert.deepEqual(await page.evaluate(() => ({value: document.getElementById('pay-amount').value,
                                                 placeholder: document.getElementById('pay-amount').placeholder})),
                     {value: '6,55', placeholder: ''});
    await page.click('#pay-modes button[data-mode="2"]');
    await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith('Ticket ' + p), piece);
    await h.waitIdle(page);
    assert.deepEqual(payments(piece).map((p) => [p.mode, p.m]), [['1', 9.22], ['2', 6.57]]);
  });
});

describe('functions off, and a setting that does not read', {skip}, () => {
  const rig = {};
  let backend, page;
  const shown = (sel) => page.evaluate((s) => { const e = document.querySelector(s); return !!e && !e.hidden && e.offsetParent !== null; }, sel);

  before(async () => {
    const shop = generatedShop();
    for (const n of ['FOND_CAISSE', 'MVTS_CAISSE', 'RETOURS', 'CARTECADEAUX']) shop.FN_PARAMS['FN_' + n + '_ENABLED'] = false;
    // Not JSON: the sync-down keeps it as a JSON string, which holds no settings.
    shop.FN_PARAMS.FN_REMISEG_PARAMS = '{"AR_REF": "REMISE",';
    await h.startWithShop(rig, shop);
    ({backend, page} = rig);
  });
  after(() => h.stopRig(rig));

  test('the session opens without a float to count, at 0; the cash desk names the setting it could not read', async () => {
    await page.click('#tile-session');
    assert.equal(await shown('#session-float'), false, 'no float field');
    assert.equal(await shown('#session-float-count'), false, 'no denominations');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(page);
    assert.equal(storedFloat(backend), 0);
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Réglages illisibles'));
    assert.equal(await page.textContent('#message-text'), 'Réglages illisibles, fonction désactivée : FN_REMISEG_PARAMS.');
    // The generator's models name their formulas in words ("Prix de vente", "Coefficient"): said
    // once beside the shop's synchronisation, their articles sold at their price.
    assert.match(await page.textContent('#models-info'),
                 /^Formules illisibles, non appliquées \(leurs articles sont vendus à leur prix\) : Modèle 1 « Modèle standard » \(« Prix de vente » : /);
  });

  test('no ticket discount, gift card, return or cash movement among the actions; no gift-card payment', async () => {
    for (const id of ['act-discount', 'act-giftcard', 'act-return', 'act-cashops']) {
      const hidden = await page.evaluate((i) => document.getElementById(i).hidden, id);
      assert.equal(hidden, true, id + ' is not offered');
    }
    assert.ok(await shown('#act-new'), 'the other actions stay');
    const modes = await page.evaluate(() => [...document.querySelectorAll('#pay-modes button')].map((b) => b.getAttribute('data-mode')));
    assert.ok(CARD_MODES.length && CARD_MODES.every((m) => !modes.includes(m)), 'the gift-card mode is not offered: ' + modes);
    assert.ok(modes.includes('1'), 'cash stays');
  });

  test('a negative quantity typed before a code is refused, and nothing is rung up', async () => {
    await page.fill('#code-input', '-2*' + code('AR000002'));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.includes('Les quantités'));
    await h.waitIdle(page);
    assert.equal(await page.textContent('#message-text'),
                 'Code -2*' + code('AR000002') + ' : Les quantités négatives ne sont pas autorisées sur cette caisse.');
    assert.equal(await page.locator('#lines-body tr', {hasText: 'AR000002'}).count(), 0);
    await h.shot(page, 'functions-off');
  });
});
