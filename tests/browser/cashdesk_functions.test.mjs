// The shop's functions (FN_PARAMS) decide what the cash desk offers. The demo shop as shipped: the
// opening float starts at its default and must be typed, and a sale from 150,00 € takes the stamp.
// Then the demo shop loaded from a data-set file whose row turns the ticket discount, the opening
// float, the cash movements, the returns and the gift cards off: none of them is offered, and a
// negative quantity (QTENEG off, as in the demo) is refused when typed before a scanned code.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const OFF = ['REMISEG', 'FOND_CAISSE', 'MVTS_CAISSE', 'RETOURS', 'CARTECADEAUX'];
const shop = {...demo, FN_PARAMS: {...demo.FN_PARAMS, ...Object.fromEntries(OFF.map((n) => ['FN_' + n + '_ENABLED', false]))}};
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
// The payment modes that pay with a gift card (by their title, as the cash desk knows them).
const CARD_MODES = demo.MREGLEMENTS.filter((m) => /carte cadeau/i.test(m.R_INTITULE)).map((m) => String(m.CBINDICE));

// A fresh workstation with a shop loaded by `load` (the demo, or a data-set file), this workstation
// assigned to its cash desk, back on the landing page; `rig` is filled as it starts.
async function startWithShop(rig, load) {
  await h.startChromiumRig(rig);
  await h.createAccountAndSignIn(rig.page);
  await load(rig.page);
  await rig.page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Poste affecté'));
  await h.waitIdle(rig.page);
  await rig.page.click('#sync-back');
}
// The opening float the device record holds.
const storedFloat = (backend) => h.query(backend.db, `SELECT CAISSE_SESSION_OUVERTURE_FOND_CAISSE AS f FROM P_DEVICE
                                                      WHERE CAISSEGID = '${demo.DEVICES[0].CAISSEGID}'`)[0].f;

describe('the demo shop\'s opening float and stamp', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  const rig = {};
  let backend, page;
  const db = (sql) => h.query(backend.db, sql);

  before(async () => {
    await startWithShop(rig, (p) => p.click('#landing-demo'));
    ({backend, page} = rig);
  });
  after(() => h.stopRig(rig));

  test('the float starts at 150,00 and must be typed', async () => {
    await page.click('#tile-session');
    assert.equal(await page.inputValue('#session-float'), '150,00');
    await page.fill('#session-float', '');
    // The engine's validity bubble, which would cover the button under the field, is never raised.
    await page.evaluate(() => {
      window.__bubbles = 0;
      for (const proto of [HTMLInputElement.prototype, HTMLFormElement.prototype]) {
        const own = proto.reportValidity;
        proto.reportValidity = function () { window.__bubbles += 1; return own.call(this); };
      }
    });
    await page.click('#session-open');
    await page.waitForSelector('#message-bar:not([hidden])');
    assert.equal(await page.textContent('#message-text'), 'Saisissez le fond de caisse.');
    assert.equal(await page.evaluate(() => document.getElementById('session-float').validationMessage), 'Saisissez le fond de caisse.');
    assert.equal(await page.evaluate(() => window.__bubbles), 0);
    const [bar, button] = await Promise.all(['#message-bar', '#session-open'].map((s) => page.locator(s).boundingBox()));
    assert.ok(bar.y + bar.height <= button.y || button.y + button.height <= bar.y || bar.x + bar.width <= button.x ||
              button.x + button.width <= bar.x, 'the message covers nothing of "Ouvrir la session"');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'session-float');
    assert.equal(await page.isVisible('#session-page'), true, 'no session opened');
    await page.fill('#session-float', '150,00');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(page);
    assert.equal(storedFloat(backend), 150);
  });

  // AR000002 13.90: 10 of them, 139.00, take none; 11, 152.90, take "Timbre fiscal" 0.20: 153.10.
  test('the stamp comes with a sale from 150,00 € and goes below', async () => {
    await page.fill('#code-input', '10*' + code('AR000002'));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await h.waitIdle(page);
    assert.equal(await page.textContent('#total-ttc'), '139,00 €');
    await page.click('#lines-body tr:first-child button[title="Plus"]');
    await h.waitIdle(page);
    assert.equal(await page.textContent('#total-ttc'), '153,10 €');
    assert.equal(await page.locator('#lines-body tr', {hasText: 'Timbre fiscal'}).count(), 1);
    const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    const lines = () => db(`SELECT DL_DESIGN AS d, DL_TIMBRE AS t, DL_MONTANTTTC AS m, DL_TAXE1 AS tax FROM VTQ_TICKLIGNE
                            WHERE DO_PIECE_INTERNAL = '${piece}' AND DL_TIMBRE = 1`);
    assert.deepEqual(lines(), [{d: 'Timbre fiscal', t: 1, m: 0.2, tax: 0}]);
    await page.click('#lines-body tr:first-child button[title="Moins"]');
    await h.waitIdle(page);
    assert.equal(await page.textContent('#total-ttc'), '139,00 €');
    assert.deepEqual(lines(), []);
    await h.shot(page, 'functions-stamp');
  });
});

describe('functions turned off by the shop are not offered', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  const rig = {};
  let backend, page;
  const shown = (sel) => page.evaluate((s) => { const e = document.querySelector(s); return !!e && !e.hidden && e.offsetParent !== null; }, sel);

  before(async () => {
    await startWithShop(rig, async (p) => {
      await p.click('#tile-sync');
      await p.setInputFiles('#sync-file-input', {name: 'boutique.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(shop))});
    });
    ({backend, page} = rig);
  });
  after(() => h.stopRig(rig));

  test('the session opens without a float to type, at 0', async () => {
    await page.click('#tile-session');
    assert.equal(await shown('#session-float'), false, 'no float field');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(page);
    assert.equal(storedFloat(backend), 0);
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
    await page.waitForSelector('#message-bar:not([hidden])');
    await h.waitIdle(page);
    assert.equal(await page.textContent('#message-text'),
                 'Code -2*' + code('AR000002') + ' : Les quantités négatives ne sont pas autorisées sur cette caisse.');
    assert.equal(await page.locator('#lines-body tr', {hasText: 'AR000002'}).count(), 0);
    await h.shot(page, 'functions-off');
  });
});
