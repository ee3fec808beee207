// What a cash desk's own settings make of its tickets and of where it opens, in both engines. The
// demo shop's cash desk made to name an account that is no affair (C_N_ANALYTIQUE 1, C_CA_NUM of a
// section whose IS_AFFAIRE is 0): its affair's look-up answers no row, so no ticket is made and
// the cashier is told what to do. Then the device names an affair whose row the workstation
// holds: the ticket carries it. Last, the cash desk allowed on another device only.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const DEVICE = demo.DEVICES[0];
const account = demo.COMPTEAS.find((c) => !c.IS_AFFAIRE);
const affair = demo.COMPTEAS.find((c) => c.IS_AFFAIRE);
const article = demo.ARTICLES.find((a) => a.AR_REF === 'AR000001');

eachEngine('the cash desk\'s affair and the device it is allowed on', (engine) => {
  const rig = {};
  let page;
  const db = (sql) => h.query(rig.backend.db, sql);
  const headers = () => db('SELECT DO_PIECE_INTERNAL AS piece, CA_NUM AS num, CA_INTITULE AS title FROM VTQ_TICKENTETE');

  before(async () => {
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(20000);
    await h.loadShop(page, {...demo, DEVICES: [{...DEVICE, C_N_ANALYTIQUE: 1, C_CA_NUM: account.CA_NUM}]});
  });
  after(() => h.stopRig(rig));

  test('an account named that is no affair: no ticket, and what to do', async () => {
    await page.click('#tile-session');
    await page.fill('#session-float', '100');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await page.waitForFunction(() => /^Affaire /.test(document.getElementById('message-text').textContent));
    await h.waitIdle(page);
    assert.equal(await page.textContent('#message-text'),
                 `Affaire ${account.CA_NUM} introuvable : vérifiez les paramètres de la caisse et lancez la synchronisation.`);
    assert.deepEqual(headers(), []);
  });

  test('an affair with its row: the ticket carries its number and title', async () => {
    db(`UPDATE P_DEVICE SET C_N_ANALYTIQUE = ${affair.N_ANALYTIQUE}, C_CA_NUM = '${affair.CA_NUM}' WHERE CAISSEGID = '${DEVICE.CAISSEGID}'`);
    await h.act(page, '#act-home');
    await page.waitForSelector('#landing-page:not([hidden])');
    await page.click('#tile-cashdesk');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await page.waitForFunction(() => !!window.VTQ.currentTicket());
    await h.waitIdle(page);
    const piece = await h.sell(page, article.AR_CODEBARRE, '1', '10');
    const sold = headers().find((x) => x.piece === piece);
    assert.deepEqual([sold.num, sold.title], [affair.CA_NUM, affair.CA_INTITULE]);
  });

  test('a cash desk allowed on another device only: its assignment says so, its opening is refused saying why and which', async () => {
    const here = await page.evaluate(() => window.VTQ.host.infos.DEVICE_ID);
    const other = 'poste-de-la-reserve';
    await page.evaluate((x) => window.VTQ.tenant.updateDevice(x.gid, {RUN_ONLY_ON_DEVICE: true, DEVICE_ID_ALLOWED: x.other}),
                        {gid: DEVICE.CAISSEGID, other});
    db(`UPDATE P_DEVICE SET RUN_ONLY_ON_DEVICE = 1, DEVICE_ID_ALLOWED = '${other}' WHERE CAISSEGID = '${DEVICE.CAISSEGID}'`);
    const why = `elle est réservée au poste ${other} (ce poste : ${here}). Affectez ce poste à une autre caisse, ` +
        'ou faites changer le poste autorisé dans les paramètres de la caisse.';
    await h.act(page, '#act-home');
    await page.waitForSelector('#landing-page:not([hidden])');
    await page.click('#tile-settings');
    await page.click(`#settings-devices button[data-caisse="${DEVICE.CAISSE}"]`);
    await page.waitForFunction(() => /^Poste affecté/.test(document.getElementById('message-text').textContent));
    await h.waitIdle(page);
    assert.equal(await page.textContent('#message-text'),
                 `Poste affecté à la caisse ${DEVICE.C_DENOMINATION}, mais elle ne pourra pas être ouverte ici : ${why}`);
    await page.click('#settings-back');
    await page.click('#tile-cashdesk');
    await page.waitForFunction(() => /^Cette caisse ne peut pas/.test(document.getElementById('message-text').textContent));
    assert.equal(await page.textContent('#message-text'), 'Cette caisse ne peut pas être ouverte sur ce poste : ' + why);
  });
});
