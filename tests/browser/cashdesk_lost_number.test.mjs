// A number taken by a flow that can never be finished: a return voucher kept while its header's
// store is refused, whose kept copy's seal no longer holds at the next opening (as after a restart
// that lost the session's key). It is refused, its number stays without a ticket (the sales and
// the ticket the Z cancels on either side), and that number is named where the cashier and the verifier read it: the X, the Z and
// tools/verify-chain.mjs on the closed session.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';
import {saleSteps} from './sale_steps.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const KEY = 'vtq.unfinished-voucher';

describe('a number left without its ticket', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  const rig = {};
  const shared = saleSteps(rig);
  let backend, proxy, page;
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const piece = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  const told = (start) => page.waitForFunction((s) => document.getElementById('message-text').textContent.startsWith(s), start);
  const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
  const flat = (text) => text.replace(/\s/g, '');
  const sale = {};


  before(async () => {
    ({backend, proxy, page} = await h.startChromiumRig(rig));
    page.setDefaultTimeout(30000);
    await h.openDemoSession(page, '100');
    sale.session = db('SELECT CAISSE_SESSION AS s FROM P_DEVICE WHERE CAISSE_SESSION_ETAT = 1')[0].s;
    sale.key = await h.openingKey(page);
  });
  after(() => h.stopRig(rig));

  test('a kept voucher refused at the next opening: its number named in the X', async () => {
    sale.first = await shared.sellByCard('AR000002');
    await shared.returnRefused();
    // Its seal no longer holds, as when the key that made it is gone.
    const kept = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), KEY));
    sale.lost = JSON.parse(kept.TEXT).ticket.ENTETE.DO_PIECE_INTERNAL;
    const other = kept.SEAL.slice(0, 8) === 'AAAAAAAA' ? 'BBBBBBBB' : 'AAAAAAAA';
    await page.evaluate(([k, text]) => localStorage.setItem(k, text), [KEY, JSON.stringify({...kept, SEAL: other + kept.SEAL.slice(8)})]);
    await page.reload();
    await told('Le bon de retour ' + sale.lost + ' (retour du ticket ' + sale.first + ") n'est pas terminé");
    await waitIdle();
    sale.next = await shared.sellByCard('AR000003');
    // Sold before the voucher took its number (the ticket that follows a sale is made with it).
    assert.ok(Number(sale.next.slice(-6)) < Number(sale.lost.slice(-6)));
    await h.act(page, '#act-x');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    assert.ok(flat(await page.textContent('#panel-body')).includes(flat(`Numéros sans ticket ${sale.lost} : bon de retour non terminé`)));
    await page.click('#panel-close');
  });

  test('the Z names it, and the verifier on the closed session', async () => {
    await shared.zClosed('0');
    const z = (await printed()).filter((t) => /Clôture Z/.test(t)).at(-1);
    assert.ok(flat(z).includes(flat(`Numéros sans ticket ${sale.lost} : bon de retour non terminé`)), z);
    const kept = await h.closedSession(page, sale.session);
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-lost-')), 'tenant.json');
    fs.writeFileSync(file, JSON.stringify({closings: {[sale.session]: kept}}));
    const r = h.verifyChain(['--tenant', file, '--session', sale.session, '--public-key', sale.key]);
    const n = Number(sale.lost.slice(-6));
    assert.deepEqual([r.status, r.last],
                     [1, `chain broken at ticket n° ${n}: ticket n° ${n} manquant (LASTSEQ_TICKET ${kept.device.LASTSEQ_TICKET})`]);
  });
});
