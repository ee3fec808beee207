// A second tab of the cash desk on the same workstation (the same storage, the same session): it
// is refused with a message that says where to go on, and the first tab keeps selling, its ticket
// untouched. "Ouvrir une session" on the open session, from another tab or from the same one, is
// refused too: the session and its ticket stay. Chromium: two pages of one browser context share
// the webview's storage and locks.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const CASH = demo.MREGLEMENTS.find((m) => m.ZCD_IS_ESPECE).CBINDICE;

describe('a second tab of the cash desk', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  const rig = {};
  let page, second;
  const db = (sql) => h.query(rig.backend.db, sql);
  // The cash desk's session as the back end and the tenant hold it, and the ticket's lines.
  const held = async (p, tab) => ({device: db('SELECT CAISSE_SESSION AS s, CAISSE_SESSION_ETAT AS e, CAISSE_SESSION_OUVERTURE_FOND_CAISSE AS f FROM P_DEVICE'),
                                   tenant: await tab.evaluate(() => window.VTQ.tenant.devices().map((d) => [d.CAISSE_SESSION, d.CAISSE_SESSION_ETAT])),
                                   ticket: db(`SELECT ZTICKET_STATUS AS s, (SELECT COUNT(*) FROM VTQ_TICKLIGNE l WHERE l.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS n
                                               FROM VTQ_TICKENTETE e WHERE DO_PIECE_INTERNAL = '${p}'`)});
  async function openSessionIn(tab) {
    await tab.click('#tile-session');
    await tab.fill('#session-float', '30');
    await tab.click('#session-open');
  }
  before(async () => {
    await h.startChromiumRig(rig, {timeoutMs: 20000});
    page = rig.page;
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('is refused with a clear message; the first goes on with its ticket', async () => {
    await page.fill('#code-input', code('AR000002'));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length > 0);
    await h.waitIdle(page);
    const first = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);

    second = await rig.context.newPage();
    const mark = rig.proxy.mark();
    await second.goto(rig.web.url + '/apps/cashdesk/main');
    await second.waitForFunction(() => document.getElementById('message-text').textContent.includes('déjà ouverte dans un autre onglet'));
    await h.waitIdle(second);
    assert.equal(await second.isVisible('#cashdesk-page'), false, 'the second tab shows no cash desk');
    assert.equal(await second.evaluate(() => window.VTQ.currentTicket()), null, 'and holds no ticket');
    assert.deepEqual(rig.proxy.since(mark).filter((e) => /tickets|tickcurrentpieces/.test(e.path)).map((e) => e.path), [],
                     'it read and wrote no ticket, no number');

    // The first tab sells its ticket to the end, numbered as it was.
    await page.fill('#pay-amount', '20,00');
    await page.click(`#pay-modes button[data-mode="${CASH}"]`);
    await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith('Ticket ' + p + ' enregistré.'), first);
    const rows = h.query(rig.backend.db, 'SELECT DO_PIECE_INTERNAL AS p, ZTICKET_STATUS AS s FROM VTQ_TICKENTETE ORDER BY ID');
    assert.deepEqual(rows.filter((r) => r.p === first), [{p: first, s: 2}]);

    // Once the first tab is gone, the cash desk opens in the other.
    await page.close();
    await second.click('#tile-cashdesk');
    await second.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(second);
    assert.notEqual(await second.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL), first);
  });

  test('"Ouvrir une session" in another tab is refused: the open session and its ticket stay', async () => {
    await second.fill('#code-input', code('AR000002'));
    await second.press('#code-input', 'Enter');
    await second.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length > 0);
    await h.waitIdle(second);
    const p = await second.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    const before = await held(p, second);
    assert.deepEqual(before.ticket, [{s: 0, n: 1}]);
    const third = await rig.context.newPage();
    await third.goto(rig.web.url + '/');
    await third.waitForSelector('#landing-page:not([hidden])');
    await openSessionIn(third);
    await third.waitForFunction(() => document.getElementById('message-text').textContent.includes('déjà ouverte dans un autre onglet'));
    await h.waitIdle(third);
    assert.deepEqual(await held(p, third), before);
    await third.close();
  });

  test('"Ouvrir une session" in the tab of the open session is refused, saying to go on or close it by its Z', async () => {
    const p = await second.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    const before = await held(p, second);
    await h.act(second, '#act-home');
    await second.waitForSelector('#landing-page:not([hidden])');
    await openSessionIn(second);
    await second.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('La session de cette caisse est déjà ouverte'));
    await h.waitIdle(second);
    assert.match(await second.textContent('#message-text'),
                 /^La session de cette caisse est déjà ouverte \(depuis le \d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d\) : continuez-la \(« Caisse »\), ou fermez-la par sa clôture Z avant d'en ouvrir une autre\.$/);
    assert.deepEqual(await held(p, second), before);
    // Continued: the same ticket, with its line.
    await second.click('#session-back');
    await second.click('#tile-cashdesk');
    await second.waitForSelector('#cashdesk-page:not([hidden])');
    await h.waitIdle(second);
    assert.deepEqual(await second.evaluate(() => [window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL, window.VTQ.currentTicket().LIGNES.length]), [p, 1]);
  });
});
