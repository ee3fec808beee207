// A busy day on the page's own database: a write the storage refuses is told and stores nothing
// as done; a Z closing that stops after cancelling the ticket on the screen leaves it as stored
// and the next scan starts a new ticket; a session of a few hundred tickets (stored through the
// page's save path) closes with its Z, the tenant keeping each of its tickets.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {CASH, code} from './sale_steps.mjs';
import {fillTickets} from './fill_day.mjs';

const EIGHT = ['AR000001', 'AR000003', 'AR000004', 'AR000005', 'AR000008', 'AR000009', 'AR000010', 'AR000011'];

eachEngine('a busy day', (engine) => {
  const rig = {};
  let backend, proxy, page;
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const onScreen = () => page.textContent('#ticket-piece');
  const stored = (p) => db(`SELECT ZTICKET_STATUS AS s, DO_SIGNATURE AS sig, (SELECT COUNT(*) FROM VTQ_TICKLIGNE l WHERE l.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS lines
                             FROM VTQ_TICKENTETE e WHERE DO_PIECE_INTERNAL = '${p}'`)[0];
  async function scan(ref) {
    const before = await page.count('#lines-body tr');
    await page.fill('#code-input', code(ref));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction((n) => document.querySelectorAll('#lines-body tr').length > n, before);
    await waitIdle();
  }
  async function runZ() {
    await h.act(page, '#act-z');
    await page.click('#modal-yes');
    await page.click('#count-confirm');
  }
  const session = () => page.evaluate(() => window.VTQ.deskState.state.cash.device.CAISSE_SESSION);

  before(async () => {
    ({backend, proxy, page} = await startRig(engine, rig));
    page.setDefaultTimeout(20000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('the storage refuses a write: the closing of the ticket says what failed and what to do, nothing is stored closed; then it closes', async () => {
    await scan('AR000001');
    const piece = await onScreen();
    await h.tenantRefuses(page);
    await page.fill('#pay-amount', '10');
    await page.click(`#pay-modes button[data-mode="${CASH}"]`);
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    const text = await page.textContent('#message-text');
    assert.match(text, new RegExp(`^Le ticket ${piece} n'est pas clôturé \\(Le stockage du poste a refusé l'enregistrement`), text);
    assert.match(text, /Libérez de la place sur le disque du poste ou redémarrez l'application, puis réessayez/);
    assert.deepEqual([stored(piece).s, stored(piece).sig || ''], [0, ''], 'not stored closed, not signed');
    await h.tenantAnswers(page);
    await page.click(`#pay-modes button[data-mode="${CASH}"]`);
    await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent !== p, piece);
    await waitIdle();
    assert.equal(stored(piece).s, 2);
  });

  test('a Z that stops after cancelling the ticket on the screen: that ticket stays as stored, the next scan goes to a new ticket; run again, the Z closes', async () => {
    await scan('AR000003');
    const cancelled = await onScreen();
    const refuse = '/api/cashdesk/duplicatas/get';
    proxy.refuse(refuse, 500, '{"oops":true}');
    await runZ();
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    proxy.release(refuse);
    const was = stored(cancelled);
    assert.equal(was.s, 3, 'cancelled');
    assert.ok(was.sig, 'and signed');
    await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent !== p, cancelled);
    await scan('AR000004');
    const next = await onScreen();
    assert.notEqual(next, cancelled);
    assert.deepEqual(stored(cancelled), was, 'the cancelled ticket is not written over');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p && window.VTQ.currentTicket().LIGNES.length === 1, next);

    // Run again it goes on from where it stopped: the new ticket is cancelled, the session closes.
    await runZ();
    await page.waitForSelector('#session-page:not([hidden])');
    await page.waitForSelector('#message-bar.success');
    assert.equal(await page.textContent('#message-text'), 'Clôture Z terminée : la session est close.');
  });

  test('a session of 200 tickets stored through the save path closes with its Z; the tenant keeps every ticket', async () => {
    if (await page.isVisible('#session-page')) {
      await page.fill('#session-float', '100');
      await page.click('#session-open');
      await page.waitForSelector('#cashdesk-page:not([hidden])');
      await waitIdle();
    }
    for (const ref of EIGHT) await scan(ref);
    const first = await onScreen();
    await page.fill('#pay-amount', '1000');
    await page.click(`#pay-modes button[data-mode="${CASH}"]`);
    await page.waitForFunction((p) => document.getElementById('ticket-piece').textContent !== p, first);
    await waitIdle();
    await fillTickets(page, first, 200);
    const s = await session();
    assert.equal(db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = '${s}' AND ZTICKET_STATUS = 2`)[0].n, 201);
    await runZ();
    await page.waitForSelector('#session-page:not([hidden])');
    await page.waitForSelector('#message-bar.success');
    const kept = await page.evaluate((x) => window.VTQ.tenant.closedTickets(x), s);
    assert.equal(kept.length, 202, 'the 201 closed tickets and the one open, cancelled');
    assert.ok(kept.includes(first));
    // Each of them whole as the tenant hands it to the verifier, in the same order.
    const whole = await page.evaluate((x) => window.VTQ.tenant.exportSession(x).then((o) => o.closings[x].tickets.map((t) =>
      t.ENTETE.DO_PIECE_INTERNAL)), s);
    assert.deepEqual(whole, kept);
    assert.equal(db('SELECT COUNT(*) AS n FROM VTQ_TICKENTETE')[0].n, 0, 'the tables emptied');
  });
});
