// The cash desk when a ticket's create or save arrives twice or late, in both engines: a create
// whose answer is lost stores one header and the sale goes on; a save overtaken on the way by a
// newer one (held at the proxy over a reload) is refused by the back end, so the newer stays.
// Driven by the proxy's events, never by a time.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {code, saleSteps, saveOf} from './sale_steps.mjs';

const CREATE = '/api/cashdesk/tickets/create';

eachEngine('creates and saves that arrive twice or late', (engine) => {
  const LONG = {timeout: 120000};
  const rig = {};
  let proxy, page;
  const {db, scan, payCash, storedAs, storedRefs} = saleSteps(rig);
  const waitIdle = () => h.waitIdle(page);
  const current = () => page.evaluate(() => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  const headers = (p) => db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`)[0].n;

  // The X closing's count of tickets.
  async function ticketsOfX() {
    await h.act(page, '#act-x');
    await page.waitForSelector('#panel:not([hidden])');
    await waitIdle();
    const text = (await page.textContent('#panel-body')).replace(/\s/g, '');
    await page.click('#panel-close');
    return Number(/Tickets(\d+)/.exec(text)[1]);
  }

  before(async () => {
    await startRig(engine, rig);
    ({proxy, page} = rig);
    page.setDefaultTimeout(20000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('a ticket create whose answer is lost stores one header; the next scan goes on with it, counted once', LONG, async () => {
    const before = await ticketsOfX();
    const first = await current();
    await scan('AR000001');
    await waitIdle();
    // The next ticket's create: done by the back end, its answer lost however often the engine
    // sends it again by itself.
    proxy.loseAnswer(CREATE, 10);
    const lost = proxy.answered(CREATE);
    await payCash('50,00');
    const entry = await lost;
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    proxy.clearFaults(CREATE);
    const next = JSON.parse(entry.bodyText).DO_PIECE_INTERNAL;
    assert.notEqual(next, first);
    const sent = proxy.requests().filter((e) => e.path === CREATE && JSON.parse(e.bodyText).DO_PIECE_INTERNAL === next).length;
    assert.ok(sent >= 1);
    assert.equal(headers(next), 1, `one header for ${sent} create(s) received`);
    // The sale goes on: the scan opens the stored ticket and adds to it.
    await page.fill('#code-input', code('AR000002'));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction((x) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === x &&
                                      window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === 'AR000002'), next);
    await waitIdle();
    await storedAs(next, ['AR000002']);
    await payCash('50,00');
    await page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x + ' enregistré.'), next);
    await page.waitForFunction((x) => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== x, next);
    await waitIdle();
    assert.equal(headers(next), 1);
    assert.equal(db(`SELECT ZTICKET_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${next}'`)[0].s, 2);
    assert.equal(await ticketsOfX(), before + 2, 'the X counts each of the two tickets once');
  });

  test('a save overtaken on the way by a newer one, released late, is refused: the newer stays', LONG, async () => {
    const p = await current();
    await scan('AR000001');
    await waitIdle();
    await storedAs(p, ['AR000001']);
    // This save is held on the way; the next change waits behind it in the page.
    proxy.closeGate(saveOf(p));
    const held = proxy.arrival(saveOf(p));
    await scan('AR000002');
    const old = await held;
    await scan('AR000004');
    const release = proxy.holdWaiting(saveOf(p));
    // The page reloads: the copy it kept (the newest) is stored while the old save is still out.
    await page.reload();
    await page.waitForFunction((x) => window.VTQ && window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === x, p);
    await waitIdle();
    assert.deepEqual(storedRefs(p), ['AR000001', 'AR000002', 'AR000004']);
    let answered = proxy.answered(saveOf(p));
    release();
    let late = await answered;
    while (late.bodyText !== old.bodyText) {
      answered = proxy.answered(saveOf(p));
      late = await answered;
    }
    assert.equal(late.status, 409, late.answerText);
    assert.deepEqual(storedRefs(p), ['AR000001', 'AR000002', 'AR000004'], 'the newer save stays');
    // The next change numbers on from the stored one.
    await scan('AR000005');
    await waitIdle();
    await storedAs(p, ['AR000001', 'AR000002', 'AR000004', 'AR000005']);
    await payCash('50,00');
    await page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x + ' enregistré.'), p);
    await waitIdle();
    assert.equal(headers(p), 1);
    assert.equal(db(`SELECT ZTICKET_STATUS AS s FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`)[0].s, 2);
  });
});
