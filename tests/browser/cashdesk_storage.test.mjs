// The page's own database over the days: a database of the build before, whose outbox kept a
// second copy of every ticket and duplicate a closing took, upgraded at its next opening with
// each ticket held once and none lost; and the room the web engine gives the page, told in words
// once a start when the page holds most of it, never at each write.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {CASH, code} from './sale_steps.mjs';

// The engine's estimate as the test sets it (the tab's 'test.estimate'), each call counted: the
// engine's own quota is far too large to be reached by a test.
const ESTIMATE = `(() => {
  const estimate = () => {
    sessionStorage.setItem('test.estimates', String(Number(sessionStorage.getItem('test.estimates') || 0) + 1));
    return Promise.resolve(JSON.parse(sessionStorage.getItem('test.estimate') || '{"usage": 0, "quota": 1000000000}'));
  };
  Object.defineProperty(navigator, 'storage', {value: {estimate}, configurable: true});
})();`;

const ticket = (piece, session, cashier) => ({ENTETE: {DO_PIECE_INTERNAL: piece, MD_CAISSE_SESSION: session, MD_CAISSIERGID: cashier,
                                                       ZTICKET_STATUS: 2, ZSYNCUP_FLAG: 1},
                                              LIGNES: [{PK_ID: 'l-' + piece, DL_QTE: 1}], REGLEMENTS: [{PK_ID: 'r-' + piece, RG_MONTANT: 10}]});
const duplicate = (piece, session) => ({DUP_PIECE_INTERNAL: piece, MD_CAISSE_SESSION: session});
// The far records of the build before: session s1 closed by cashier c1, whose closing took his two
// tickets and the session's duplicate, all sent up before; cashier c2's ticket of s1 reached the
// tenant only through the sync-up; session s2 is still open.
const T1 = ticket('C01-000001', 's1', 'c1'), T2 = ticket('C01-000002', 's1', 'c1');
const T3 = ticket('C01-000003', 's1', 'c2'), T4 = ticket('C01-000004', 's2', 'c1');
const D1 = duplicate('D01-000001', 's1'), D2 = duplicate('D01-000002', 's2');
const FEED = {kind: 'tickets', keys: ['C01-000001', 'C01-000002', 'C01-000003'], received: '2026-03-02T10:00:00.000Z'};
const EARLIER = {
  'closing:s1': {report: {totalTTC: 20}, tickets: [T1.ENTETE.DO_PIECE_INTERNAL, T2.ENTETE.DO_PIECE_INTERNAL], ticketChunks: 1,
                 cashOps: [], duplicates: [D1], closing: {PIECE: 'Z-1'}, device: {CAISSEGID: 'desk-1'}},
  'closedTickets:s1/0': [T1, T2],
  'ticket:C01-000001': T1, 'ticket:C01-000002': T2, 'ticket:C01-000003': T3, 'ticket:C01-000004': T4,
  'duplicate:D01-000001': D1, 'duplicate:D01-000002': D2, 'feed:f1': FEED
};

eachEngine("the page's storage over the days", (engine) => {
  const rig = {};
  let page;
  const ready = () => page.waitForFunction(() => document.title === 'Verdal Tessan - prêt');
  const setEstimate = (e) => page.evaluate((x) => {
    sessionStorage.setItem('test.estimate', JSON.stringify(x));
    sessionStorage.setItem('test.estimates', '0');
  }, e);
  const estimates = () => page.evaluate(() => Number(sessionStorage.getItem('test.estimates')));

  before(async () => {
    ({page} = await startRig(engine, rig, {initScript: ESTIMATE}));
    page.setDefaultTimeout(20000);
  });
  after(() => h.stopRig(rig));

  test("a database of the build before: at its next opening the outbox drops what the closing holds, the rest stays whole", async () => {
    // Written from a document of the page's origin that does not start the page.
    await page.goto(rig.web.url + '/demo/demo-shop.json');
    await page.evaluate((records) => new Promise((resolve, reject) => {
      const gone = indexedDB.deleteDatabase('vtq-page');
      gone.onerror = () => reject(gone.error);
      gone.onsuccess = () => {
        const r = indexedDB.open('vtq-page', 1);
        r.onupgradeneeded = () => { r.result.createObjectStore('near'); r.result.createObjectStore('far'); };
        r.onerror = () => reject(r.error);
        r.onsuccess = () => {
          const tx = r.result.transaction(['far'], 'readwrite');
          for (const [k, v] of Object.entries(records)) tx.objectStore('far').put(v, k);
          tx.oncomplete = () => { r.result.close(); resolve(); };
          tx.onabort = () => reject(tx.error);
        };
      };
    }), EARLIER);
    await page.goto(rig.web.url + '/');
    await ready();
    const {far} = await h.pageRecords(page);
    const {'ticket:C01-000001': a, 'ticket:C01-000002': b, 'duplicate:D01-000001': d, ...left} = EARLIER;
    assert.deepEqual(far, left, "the closing's tickets and duplicate once, with it; another cashier's and the open session's in the outbox");
    const kept = await h.closedSession(page, 's1');
    assert.deepEqual([kept.tickets, kept.duplicates], [[T1, T2], [D1]], 'the closing still gives them whole');
    assert.equal(await page.evaluate(() => window.VTQ.tenant.feedStatus('f1').then((f) => f.status)), 'completed');
  });

  test('the room left: nothing said below the mark; past it, told once at the start, not again at each write', async () => {
    await setEstimate({usage: 799e6, quota: 1000e6});
    await page.reload();
    await ready();
    await h.waitIdle(page);
    assert.equal(await page.isVisible('#message-bar.notice'), false);
    assert.equal(await estimates(), 1);

    await setEstimate({usage: 852e6, quota: 1000e6});
    await page.reload();
    await page.waitForSelector('#message-bar.notice');
    assert.equal(await page.textContent('#message-text'),
                 'Le stockage de la caisse sur ce poste est presque plein : 85 % de la place que le poste lui donne (852 Mo sur ' +
                 '1 000 Mo). Quand il sera plein, la caisse ne pourra plus rien enregistrer. Elle fonctionne encore : appelez le ' +
                 'support dès maintenant pour lui faire de la place.');
    await h.shot(page, 'storage-nearly-full');
    // A day's writes (the account, the shop, the session, a sale) ask nothing more.
    await h.openDemoSession(page, '100');
    await page.fill('#code-input', code('AR000001'));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#lines-body tr').length === 1);
    await h.waitIdle(page);
    const piece = await page.textContent('#ticket-piece');
    await page.fill('#pay-amount', '10');
    await page.click(`#pay-modes button[data-mode="${CASH}"]`);
    await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent !== p, piece);
    await h.waitIdle(page);
    assert.equal(await estimates(), 1);
  });
});
