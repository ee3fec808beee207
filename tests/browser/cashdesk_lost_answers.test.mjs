// The cash desk when its saves go wrong, in both engines: a save refused (the disk full), an answer
// lost on the way back, a save still out when the page reloads, the back end killed while a save
// is out, a closing whose answer and read-back are both lost. Through the rig's proxy, driven by
// its events: nothing shown is lost, nothing is stored twice, and the stored payments are what the
// drawer holds.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {code, demo, saleSteps, saveOf} from './sale_steps.mjs';

const DISK_FULL = JSON.stringify({Message: 'Execution Error: error returned from database: (code: 13) database or disk is full', status: 400});
const UNSAVED = "n'a pas pu être enregistré";

eachEngine('saves that fail, are lost or are cut short', (engine) => {
  const LONG = {timeout: 120000};
  const rig = {};
  let proxy, page;
  const {db, scan, payCash, storedAs, storedRefs, screenRefs} = saleSteps(rig);
  const waitIdle = () => h.waitIdle(page);
  const piece = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  const findOf = (p) => '/api/cashdesk/tickets/find/' + encodeURIComponent(p);
  const message = () => page.textContent('#message-text');
  const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));

  // A ticket whose header, lines and payments are each stored once, and whose payments are its total.
  function wholeOnce(p) {
    assert.equal(db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`)[0].n, 1, 'one header');
    for (const table of ['VTQ_TICKLIGNE', 'VTQ_TICKREGLEMENT']) {
      const doubled = db(`SELECT PK_ID FROM ${table} WHERE DO_PIECE_INTERNAL = '${p}' GROUP BY PK_ID HAVING COUNT(*) > 1`);
      assert.deepEqual(doubled, [], 'no record twice in ' + table);
    }
    const [t] = db(`SELECT e.DO_TOTALTTC AS total, e.ZTICKET_STATUS AS status,
                           (SELECT ROUND(SUM(RG_MONTANT), 2) FROM VTQ_TICKREGLEMENT r
                             WHERE r.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS kept
                      FROM VTQ_TICKENTETE e WHERE e.DO_PIECE_INTERNAL = '${p}'`);
    return t;
  }
  // The closed ticket's message on the screen, then the next ticket.
  async function closedTold(p) {
    await page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x + ' enregistré.'), p);
    await page.waitForFunction((x) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== x, p);
    await waitIdle();
  }

  before(async () => {
    await startRig(engine, rig);
    ({proxy, page} = rig);
    page.setDefaultTimeout(20000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('a refused save keeps the screen\'s lines, says so, and is stored in order once the back end takes it', LONG, async () => {
    const p = await piece();
    await scan('AR000001');
    await scan('AR000002');
    await waitIdle();
    await storedAs(p, ['AR000001', 'AR000002']);
    proxy.refuse(saveOf(p), 400, DISK_FULL);
    try {
      await scan('AR000003');
      await page.waitForFunction((t) => document.getElementById('message-text').textContent.includes(t), UNSAVED);
      assert.match(await message(), /disque/, 'the cashier is told the disk is full');
      await scan('AR000004');
      assert.deepEqual(await screenRefs(), ['AR000001', 'AR000002', 'AR000003', 'AR000004'], 'the line of the refused save stays');
      assert.deepEqual(storedRefs(p), ['AR000001', 'AR000002']);
    } finally {
      proxy.release(saveOf(p));
    }
    await storedAs(p, ['AR000001', 'AR000002', 'AR000003', 'AR000004']);
    await waitIdle();
    assert.deepEqual(await screenRefs(), ['AR000001', 'AR000002', 'AR000003', 'AR000004']);
    await payCash('50,00');
    await closedTold(p);
    const t = wholeOnce(p);
    assert.equal(t.status, 2);
    assert.equal(t.kept, t.total, 'the cash kept is the ticket\'s total');
  });

  // A back end that keeps a save without an answer: the page gives it up at its bound (made shorter
  // here, with room for the scan's other requests on a loaded machine), says so in words, and
  // recovers as from a lost answer.
  test('a save held past the bound is told in words, then stored once answered; nothing of it stays over the next ticket', LONG, async () => {
    const p = await piece();
    await scan('AR000001');
    await storedAs(p, ['AR000001']);
    await page.evaluate(() => window.VTQ.api.setAnswerBound(10000));
    proxy.closeGate(saveOf(p));
    try {
      const held = proxy.arrival(saveOf(p));
      await scan('AR000002');
      await held;
      await page.waitForFunction(() => /aucune réponse en 10 s/.test(document.getElementById('message-text').textContent), null, {timeout: 60000});
      assert.match(await message(), new RegExp(UNSAVED + " \\(Le service local de la caisse ne répond pas"));
      assert.deepEqual(await screenRefs(), ['AR000001', 'AR000002'], 'the line stays on the screen');
    } finally {
      proxy.openGate(saveOf(p));
      await page.evaluate(() => window.VTQ.api.setAnswerBound(20000));
    }
    await storedAs(p, ['AR000001', 'AR000002']);
    await waitIdle();
    await payCash('50,00');
    await closedTold(p);
    assert.equal(wholeOnce(p).status, 2);
    assert.doesNotMatch(await message(), /ne répond pas/);
  });

  test('a save whose answer is lost counts as done when the whole ticket reads back as sent; else it is sent again', LONG, async () => {
    const p = await piece();
    await scan('AR000005');
    await waitIdle();
    // The engine may send the POST again itself, or the page reads the ticket back: either way
    // the ticket is stored once and the save counts as done.
    proxy.loseAnswer(saveOf(p));
    const lost = proxy.answered(saveOf(p));
    await scan('AR000006');
    await lost;
    await waitIdle();
    assert.doesNotMatch(await message(), new RegExp(UNSAVED), 'a save found stored is not told as failed');
    assert.deepEqual(storedRefs(p), ['AR000005', 'AR000006']);
    // Both the answer and the read-back lost: not known, so sent again.
    proxy.cutAnswer(saveOf(p));
    proxy.loseAnswer(findOf(p), 2);
    await scan('AR000003');
    await storedAs(p, ['AR000005', 'AR000006', 'AR000003']);
    await waitIdle();
    assert.deepEqual(await screenRefs(), ['AR000005', 'AR000006', 'AR000003']);
    await payCash('50,00');
    await closedTold(p);
    const t = wholeOnce(p);
    assert.equal(t.kept, t.total);
  });

  test('a reload before the back end has the save loses no line, and the reloaded page stores them', LONG, async () => {
    const p = await piece();
    await scan('AR000001');
    await waitIdle();
    proxy.closeGate(saveOf(p));
    const held = proxy.arrival(saveOf(p));
    await scan('AR000002');
    await held;
    await scan('AR000004');
    // The page goes away before the back end got either save.
    proxy.dropGate(saveOf(p));
    await page.reload();
    await page.waitForFunction((x) => window.VTQ && window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === x, p);
    await waitIdle();
    assert.deepEqual(await screenRefs(), ['AR000001', 'AR000002', 'AR000004']);
    assert.deepEqual(storedRefs(p), ['AR000001', 'AR000002', 'AR000004']);
    // The reloaded lines show their stock again: depot 1's, less what the session's other
    // tickets, not cancelled, sold of them (the first ticket here sold one of each).
    const depotStock = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).ARTSTOCK_ITEMS_JSON.find((i) => i.DE_NO === 1).AS_QTESTO;
    const soldBefore = (ref) => db(`SELECT COALESCE(SUM(l.DL_QTE), 0) AS q FROM VTQ_TICKLIGNE l JOIN VTQ_TICKENTETE e
                                      ON e.DO_PIECE_INTERNAL = l.DO_PIECE_INTERNAL
                                    WHERE l.AR_REF = '${ref}' AND l.DE_NO = 1 AND e.DO_PIECE_INTERNAL <> '${p}' AND e.ZTICKET_STATUS <> 3
                                      AND e.MD_CAISSE_SESSION = (SELECT MD_CAISSE_SESSION FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}')`)[0].q;
    const refs = ['AR000001', 'AR000002', 'AR000004'];
    assert.ok(refs.some((r) => soldBefore(r) > 0), 'the session has sold some of them before');
    assert.deepEqual(await h.stockShown(page), refs.map((r) => [r, depotStock(r) - soldBefore(r)]));
    // The next change adds to them; nothing older is written over them.
    await scan('AR000005');
    await waitIdle();
    await storedAs(p, ['AR000001', 'AR000002', 'AR000004', 'AR000005']);
    await payCash('50,00');
    await closedTold(p);
    assert.equal(wholeOnce(p).status, 2);
  });

  test('the back end killed while a save is out: the save is stored once it is back', LONG, async () => {
    const p = await piece();
    await scan('AR000002');
    await waitIdle();
    proxy.closeGate(saveOf(p));
    const held = proxy.arrival(saveOf(p));
    await scan('AR000003');
    await held;
    await scan('AR000006');
    const {home, token} = rig.backend;
    await rig.backend.crash();
    const failed = proxy.answered(saveOf(p));
    proxy.openGate(saveOf(p));
    assert.equal((await failed).status, 502);
    rig.backend = await h.startBackend(home, {token});
    proxy.setTarget(rig.backend.url);
    await storedAs(p, ['AR000002', 'AR000003', 'AR000006']);
    await waitIdle();
    assert.deepEqual(await screenRefs(), ['AR000002', 'AR000003', 'AR000006']);
    await payCash('50,00');
    await closedTold(p);
    const t = wholeOnce(p);
    assert.equal(t.kept, t.total);
  });

  test('a closing stored whose answer and read-back are lost is shown as stored: receipt and change, once', LONG, async () => {
    const p = await piece();
    await scan('AR000001');
    await waitIdle();
    const receipts = (await printed()).length;
    // Lost twice: the engine may send a POST again once by itself.
    proxy.loseAnswer(saveOf(p), 2);
    proxy.loseAnswer(findOf(p), 2);
    await payCash('20,00');
    await page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x + ' enregistré. Rendu : '), p);
    await waitIdle();
    const [{change}] = db(`SELECT DO_RG_ESP_RENDU_TOT AS change FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`);
    assert.ok(change > 0);
    assert.ok((await message()).includes(change.toFixed(2).replace('.', ',')), 'the change stored is the change told');
    const now = await printed();
    assert.equal(now.length, receipts + 1, 'one receipt');
    assert.ok(now[now.length - 1].includes(p));
    const t = wholeOnce(p);
    assert.equal(t.status, 2, 'stored closed, never written back as open');
    assert.equal(t.kept, t.total);
  });

  test('a closing whose answer is lost, then a reload: the stored closing is told with its receipt', LONG, async () => {
    const p = await piece();
    await scan('AR000002');
    await waitIdle();
    const receipts = (await printed()).length;
    // Every read-back lost until the reload: the page cannot tell what became of the closing.
    proxy.loseAnswer(saveOf(p), 10);
    proxy.loseAnswer(findOf(p), 1000);
    const closing = proxy.answered(saveOf(p));
    await payCash('20,00');
    assert.equal(JSON.parse((await closing).bodyText).ENTETE.ZTICKET_STATUS, 2, 'the closing reached the back end');
    await page.waitForSelector('#message-bar.error');
    proxy.clearFaults(saveOf(p));
    proxy.clearFaults(findOf(p));
    await page.reload();
    await page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x + ' enregistré. Rendu : '), p);
    await page.waitForFunction((x) => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== x, p);
    await waitIdle();
    assert.equal((await printed()).length, receipts + 1, 'one receipt');
    const t = wholeOnce(p);
    assert.equal(t.status, 2);
    assert.equal(t.kept, t.total);
  });

  test('a payment fix stopped between its header and its payment, then a reload: finished from the header', LONG, async () => {
    const UPDATE = '/api/cashdesk/tickets-reglements/update';
    await h.act(page, '#act-last');
    await waitIdle();
    const p = await piece();
    await h.act(page, '#act-fix');
    await page.waitForSelector('#fix-confirm');
    await page.selectOption('#panel-body select', '3');
    await page.fill('#fix-reason', 'Chèque remis');
    proxy.loseAnswer(UPDATE, 10);
    await page.click('#fix-confirm');
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    proxy.clearFaults(UPDATE);
    await page.reload();
    await page.waitForFunction((x) => document.getElementById('message-text').textContent === 'Règlement du ticket ' + x + ' corrigé.', p);
    await waitIdle();
    assert.equal(await piece(), p, 'the fixed ticket on the screen');
    assert.deepEqual(db(`SELECT N_REGLEMENT AS mode FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${p}'`), [{mode: '3'}]);
    assert.equal(wholeOnce(p).status, 2);
  });

  test('a return voucher stopped by a lost answer, then a reload: finished once, signed, printed', LONG, async () => {
    const LINES = '/api/cashdesk/tickets-lignes/create';
    await h.act(page, '#act-last');
    await waitIdle();
    const sale = await piece();
    const receipts = (await printed()).length;
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    // Lost however often the engine sends it again by itself (each copy reaches the back end).
    proxy.loseAnswer(LINES, 10);
    const lost = proxy.answered(LINES);
    await page.click('#return-confirm');
    await lost;
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    proxy.clearFaults(LINES);
    await page.reload();
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Bon de retour '));
    await waitIdle();
    const voucher = await piece();
    assert.notEqual(voucher, sale);
    const [v] = db(`SELECT ZTICKET_STATUS AS s, DO_SIGNATURE AS sig, DO_TOTALTTC AS total FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${voucher}'`);
    assert.equal(v.s, 2);
    assert.ok(v.sig, 'signed');
    assert.deepEqual(storedRefs(voucher), storedRefs(sale), 'each line of the sale returned once');
    const t = wholeOnce(voucher);
    assert.equal(t.kept, v.total, 'one refund, of the voucher\'s total');
    assert.ok(v.total < 0);
    assert.equal((await printed()).length, receipts + 1, 'the voucher printed once');
  });

  test('a duplicate whose answer is lost is stored once, and its retry prints that one; the next reprint takes the next number', LONG, async () => {
    const CREATE = '/api/cashdesk/duplicatas/create';
    await h.act(page, '#act-last');
    await waitIdle();
    const p = await piece();
    const dups = () => db(`SELECT DUP_PIECE_INTERNAL AS n, DUP_NUMIMP AS nb, COUNT(*) AS c FROM VTQ_TICKDUPLICATA
                           WHERE DO_PIECE_INTERNAL = '${p}' GROUP BY DUP_PIECE_INTERNAL ORDER BY MIN(ID)`);
    const before = dups().length;
    const copies = (await printed()).length;
    const reprint = async () => {
      await h.act(page, '#act-duplicate');
      await page.waitForSelector('#dup-confirm');
      await page.click('#dup-confirm');
    };
    // Every copy the engine sends again reaches the back end; none gets its answer.
    proxy.loseAnswer(CREATE, 10);
    const lost = proxy.answered(CREATE);
    await reprint();
    await lost;
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    proxy.clearFaults(CREATE);
    const sent = proxy.requests().filter((e) => e.path === CREATE).map((e) => JSON.parse(e.bodyText).DUP_PIECE_INTERNAL);
    assert.deepEqual(dups().slice(before).map((d) => [d.n, d.c]), [[sent[0], 1]], 'one duplicate however often its create arrived');
    assert.equal((await printed()).length, copies, 'nothing printed while it is not known to be stored');
    // The cashier tries again: the same duplicate, found stored, is the copy printed.
    await reprint();
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const [first] = dups().slice(before);
    assert.equal(await message(), 'Duplicata ' + first.n + ' enregistré (n° ' + first.nb + ').');
    assert.deepEqual(dups().slice(before).map((d) => d.n), [first.n], 'no second duplicate for the retry');
    assert.equal((await printed()).length, copies + 1, 'one copy printed');
    await reprint();
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const after = dups().slice(before);
    assert.equal(after.length, 2);
    assert.ok(after.every((d) => d.c === 1));
    assert.notEqual(after[1].n, after[0].n);
    assert.equal(after[1].nb, after[0].nb + 1, 'the next copy takes the next print number');
  });

  // Last: the session ends here.
  test('a Z closing stopped once the tenant closed the session, then a reload: finished, one report', LONG, async () => {
    const gid = await page.evaluate(() => localStorage.getItem('vtq.caissegid'));
    const [{id}] = db(`SELECT ID AS id FROM P_DEVICE WHERE CAISSEGID = '${gid}'`);
    const DEVICE = '/api/cashdesk/pdevice/update/' + id;
    const reports = () => printed().then((all) => all.filter((t) => /Clôture Z/.test(t)));
    // The closed device record never reaches the back end, however often it is sent.
    proxy.loseRequest(DEVICE, 10);
    await h.act(page, '#act-z');
    await page.click('#modal-yes');
    await page.click('#count-confirm');
    await page.waitForSelector('#message-bar.error');
    await waitIdle();
    assert.equal(db(`SELECT CAISSE_SESSION_ETAT AS e FROM P_DEVICE WHERE ID = ${id}`)[0].e, 1, 'still open here');
    assert.equal((await reports()).length, 0);
    proxy.clearFaults(DEVICE);
    await page.reload();
    await page.waitForFunction(() => document.getElementById('message-text').textContent === 'Clôture Z terminée : la session est close.');
    await page.waitForSelector('#session-page:not([hidden])');
    assert.equal(db(`SELECT CAISSE_SESSION_ETAT AS e FROM P_DEVICE WHERE ID = ${id}`)[0].e, 0);
    for (const table of ['VTQ_TICKENTETE', 'VTQ_TICKLIGNE', 'VTQ_TICKREGLEMENT', 'VTQ_TICKDUPLICATA', 'VTQ_TICKCURRENTPIECE']) {
      assert.equal(db(`SELECT COUNT(*) AS n FROM ${table}`)[0].n, 0, table);
    }
    assert.equal((await reports()).length, 1, 'one Z report');
  });
});
