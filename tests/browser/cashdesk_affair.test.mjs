// The affair a cash desk writes on its tickets, in both engines. The demo shop's cash desk made to
// name an account that is no affair (C_N_ANALYTIQUE 1, C_CA_NUM of a section whose IS_AFFAIRE is
// 0): its affair's look-up answers no row, so no ticket is made and the cashier is told what to
// do. Then the device names an affair whose row the workstation holds: the ticket carries it.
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

eachEngine('the affair of the cash desk\'s tickets', (engine) => {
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
});
