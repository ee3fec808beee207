// The affair a cash desk writes on its tickets. The demo shop's cash desk made to name an account
// that is no affair (C_N_ANALYTIQUE 1, as the shop's server sends it): the affair's look-up answers
// no row, so the cash desk sells and its tickets carry no affair. The same account without its
// plan (C_N_ANALYTIQUE 0) names no affair either.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const missing = h.missingTools();
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const DEVICE = demo.DEVICES[0];
const account = demo.COMPTEAS.find((c) => !c.IS_AFFAIRE);
const article = demo.ARTICLES.find((a) => a.AR_REF === 'AR000001');

describe('the affair of the cash desk\'s tickets', {skip}, () => {
  const rig = {};
  let backend, page;
  const db = (sql) => h.query(backend.db, sql);
  const headers = () => db('SELECT DO_PIECE_INTERNAL AS piece, CA_NUM AS num, CA_INTITULE AS title FROM VTQ_TICKENTETE');

  before(async () => {
    await h.startWithShop(rig, {...demo, DEVICES: [{...DEVICE, C_N_ANALYTIQUE: 1, C_CA_NUM: account.CA_NUM}]});
    ({backend, page} = rig);
  });
  after(() => h.stopRig(rig));

  test('an account named that is no affair: the cash desk sells, the ticket without an affair', async () => {
    await page.click('#tile-session');
    await page.fill('#session-float', '100');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(page);
    const piece = await h.sell(page, article.AR_CODEBARRE, '1', '10');
    const sold = headers().find((x) => x.piece === piece);
    assert.deepEqual([sold.num, sold.title], ['', '']);
    assert.doesNotMatch(await page.textContent('#message-text'), /Affaire/);
  });

  test('an account without its plan names no affair: the cash desk sells', async () => {
    db(`UPDATE P_DEVICE SET C_N_ANALYTIQUE = 0 WHERE CAISSEGID = '${DEVICE.CAISSEGID}'`);
    await h.act(page, '#act-home');
    await page.waitForSelector('#landing-page:not([hidden])');
    await page.click('#tile-cashdesk');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(page);
    const piece = await h.sell(page, article.AR_CODEBARRE, '1', '10');
    const sold = headers().find((x) => x.piece === piece);
    assert.deepEqual([sold.num, sold.title], ['', '']);
  });
});
