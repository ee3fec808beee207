// A reprint pressed once the closing's receipt has printed and been counted, while the next ticket
// is still being begun (the closed ticket still on the screen): it is the ticket's duplicate, with
// its record, never a second original. In both engines.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {CASH, code} from './sale_steps.mjs';

const CREATE = '/api/cashdesk/tickets/create';

eachEngine('a reprint right after the closing', (engine) => {
  const rig = {};
  let page;
  const db = (sql) => h.query(rig.backend.db, sql);
  const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));

  before(async () => {
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(30000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('the next ticket held at its creation: the reprint is the duplicate of the receipt just printed', async () => {
    await page.fill('#code-input', code('AR000001'));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length === 1);
    await h.waitIdle(page);
    const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    const before = (await printed()).length;
    // The next ticket begins once the receipt is printed and counted: held there.
    const open = rig.proxy.gate(CREATE);
    try {
      const begun = rig.proxy.arrival(CREATE);
      await page.click(`#pay-modes button[data-mode="${CASH}"]`);
      await begun;
      assert.equal(db(`SELECT DO_PRINT_NB AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].n, 1, 'the receipt counted');
      assert.equal(await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL), piece, 'the closed ticket still on the screen');
      await h.act(page, '#act-reprint');
      await page.waitForFunction(() => document.getElementById('dup-confirm') ||
                                       /^Ticket \S+ imprimé\.$/.test(document.getElementById('message-text').textContent));
      assert.ok(await page.isVisible('#dup-confirm'), 'the reprint asks for the duplicate\'s reason: ' + await page.textContent('#message-text'));
      await page.click('#dup-confirm');
      await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Duplicata '));
    } finally {
      open();
    }
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece);
    await h.waitIdle(page);
    const all = (await printed()).slice(before);
    assert.equal(all.length, 2);
    assert.ok(!all[0].includes('DUPLICATA') && all[1].includes('DUPLICATA'), 'one original, then its duplicate');
    assert.deepEqual(db(`SELECT DUP_NUMIMP AS n FROM VTQ_TICKDUPLICATA WHERE DO_PIECE_INTERNAL = '${piece}'`), [{n: 2}]);
    assert.equal(db(`SELECT DO_PRINT_NB AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].n, 2);
  });
});
