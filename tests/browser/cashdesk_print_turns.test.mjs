// One original per ticket, in both engines, with the shell's print answers held by the test: a
// reprint asked while the receipt prints waits for that outcome and is then its duplicate (with its
// record); a print through the dialog (no printer chosen) has no bound, and its answer counts
// however late (printed, or told as cancelled); a direct print given up past its bound frees the
// shell's slot, its reprint is a duplicate, and its late answer still counts. While a print is
// awaited the screen says so; the reprint pressed again while it runs is told.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {code, demo, saveOf} from './sale_steps.mjs';

const CARD = demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Carte bancaire').CBINDICE;
const PRINTED = {outcome: 'printed', printer: 'Caisse avant'};

eachEngine('one original per ticket', (engine) => {
  const LONG = {timeout: 180000};
  const rig = {};
  let page;
  const db = (sql) => h.query(rig.backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const message = () => page.textContent('#message-text');
  const told = (text) => page.waitForFunction((t) => document.getElementById('message-text').textContent.includes(t), text);
  const printNb = (p) => db(`SELECT DO_PRINT_NB AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`)[0].n;
  const duplicates = (p) => db(`SELECT DUP_NUMIMP AS n FROM VTQ_TICKDUPLICATA WHERE DO_PIECE_INTERNAL = '${p}' ORDER BY DUP_NUMIMP`)
    .map((d) => d.n);
  // The shell's prints held until the test answers them, each with what the print area showed.
  const holdPrints = () => page.evaluate(() => {
    window.__prints = [];
    window.__held = [];
    window.__shellAnswers.print_page = () => {
      window.__prints.push(document.getElementById('print-area').textContent);
      return new Promise((r) => window.__held.push(r));
    };
  });
  const prints = () => page.evaluate(() => window.__prints);
  // The print asked n-th (from 1), once the page asked it, answered with outcome.
  async function answerPrint(n, outcome) {
    await page.waitForFunction((k) => window.__prints.length >= k, n);
    await page.evaluate(([k, o]) => window.__held[k - 1](o), [n, outcome]);
  }
  async function sellByCard(ref) {
    await page.fill('#code-input', code(ref));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction((r) => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === r), ref);
    await waitIdle();
    const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    await page.click(`#pay-modes button[data-mode="${CARD}"]`);
    await told('Ticket ' + piece + ' enregistré.');
    return piece;
  }
  async function confirmDuplicate() {
    await page.waitForSelector('#dup-confirm');
    await page.click('#dup-confirm');
  }

  before(async () => {
    await startRig(engine, rig);
    page = rig.page;
    page.setDefaultTimeout(30000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('a reprint asked while the receipt prints waits for it, then is its duplicate with its record', LONG, async () => {
    await holdPrints();
    const piece = await sellByCard('AR000001');
    await page.waitForFunction(() => window.__prints.length === 1);
    await h.act(page, '#act-reprint');
    await page.waitForFunction(() => document.getElementById('act-reprint').disabled);
    assert.equal((await prints()).length, 1, 'the reprint waits for the first print\'s outcome');
    await answerPrint(1, PRINTED);
    await confirmDuplicate();
    await answerPrint(2, PRINTED);
    await told('Duplicata ');
    await waitIdle();
    const all = await prints();
    assert.equal(all.length, 2);
    assert.ok(!all[0].includes('DUPLICATA') && all[1].includes('DUPLICATA'), 'one original, then its duplicate');
    assert.equal(printNb(piece), 2);
    assert.deepEqual(duplicates(piece), [2], 'the duplicate\'s record');
  });

  test('a reprint asked while the closing is stored waits for its receipt, then is its duplicate', LONG, async () => {
    await holdPrints();
    await page.fill('#code-input', code('AR000005'));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === 'AR000005'));
    await waitIdle();
    const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    const save = saveOf(piece);
    rig.proxy.closeGate(save);
    try {
      const held = rig.proxy.arrival(save);
      await page.click(`#pay-modes button[data-mode="${CARD}"]`);
      await held;
      await h.act(page, '#act-reprint');
    } finally {
      rig.proxy.openGate(save);
    }
    await answerPrint(1, PRINTED);
    await confirmDuplicate();
    await answerPrint(2, PRINTED);
    await told('Duplicata ');
    await waitIdle();
    const all = await prints();
    assert.equal(all.length, 2);
    assert.ok(!all[0].includes('DUPLICATA') && all[1].includes('DUPLICATA'), 'one original, then its duplicate');
    assert.equal(printNb(piece), 2);
    assert.deepEqual(duplicates(piece), [2]);
  });

  test('while a print is awaited the screen says so, after the sale\'s words; the reprint pressed again meanwhile is told', LONG, async () => {
    await holdPrints();
    const piece = await sellByCard('AR000004');
    await page.waitForFunction(() => window.__prints.length === 1);
    await told("Impression en cours : la réponse de l'imprimante est attendue…");
    assert.match(await message(), new RegExp('^Ticket ' + piece + ' enregistré\\.'), 'the sale\'s words kept before it');
    await h.act(page, '#act-reprint');
    await page.waitForFunction(() => document.getElementById('act-reprint').disabled);
    await page.keyboard('Alt+i');
    await told('« Réimprimer le dernier ticket » est déjà en cours : attendez sa fin.');
    await answerPrint(1, PRINTED);
    await confirmDuplicate();
    await answerPrint(2, PRINTED);
    await told('Duplicata ');
    await waitIdle();
    assert.equal((await prints()).length, 2, 'the key pressed again printed nothing more');
  });

  for (const c of [{outcome: PRINTED, words: 'Ticket %p enregistré.', nb: 1},
                   {outcome: {outcome: 'cancelled', printer: null}, words: "Ticket %p non imprimé : aucune imprimante n'est choisie pour ce poste (impression annulée)", nb: 0}]) {
    test(`no printer chosen: the dialog kept open past the direct bound, then ${c.outcome.outcome}: counted as it ended`, LONG, async () => {
      await holdPrints();
      await page.evaluate(() => {
        window.VTQ.printing.setBounds({direct: 300});
        window.__shellAnswers.print_state = () => Promise.resolve({chosen: false, printer: null});
      });
      try {
        const piece = await sellByCard('AR000002');
        await page.waitForFunction(() => window.__prints.length === 1);
        await told("Impression : choisissez l'imprimante dans la fenêtre d'impression, puis imprimez.");
        // Well past the direct bound, the dialog still open: nothing given up.
        await new Promise((r) => setTimeout(r, 1500));
        assert.doesNotMatch(await message(), /pas répondu à temps/);
        await answerPrint(1, c.outcome);
        await waitIdle();
        await page.waitForFunction((w) => document.getElementById('message-text').textContent.includes(w), c.words.replace('%p', piece));
        assert.equal(printNb(piece), c.nb);
        assert.doesNotMatch(await message(), /pas répondu à temps|Impression :/);
      } finally {
        await page.evaluate(() => { delete window.__shellAnswers.print_state; window.VTQ.printing.setBounds({direct: 60000}); });
      }
    });
  }

  test('a direct print unanswered past its bound: given up (the shell\'s slot freed), its reprint a duplicate, its late answer counted', LONG, async () => {
    await holdPrints();
    await page.evaluate(() => window.VTQ.printing.setBounds({direct: 300}));
    try {
      const piece = await sellByCard('AR000003');
      await told('Ticket ' + piece + " pas encore imprimé : l'impression n'a pas répondu à temps");
      await waitIdle();
      assert.ok(await page.evaluate(() => window.__shellCalls.some((c) => c.cmd === 'print_release')), 'the shell told to free its slot');
      assert.equal(printNb(piece), 0);
      await h.act(page, '#act-reprint');
      await confirmDuplicate();
      await answerPrint(2, PRINTED);
      await told('Duplicata ');
      await waitIdle();
      assert.ok((await prints())[1].includes('DUPLICATA'), 'never a second original');
      assert.equal(printNb(piece), 1);
      // The first print comes out at last: counted once.
      await answerPrint(1, PRINTED);
      await told('Ticket ' + piece + ' imprimé : son impression a répondu après son délai, elle est comptée.');
      await waitIdle();
      assert.equal(printNb(piece), 2);
      assert.deepEqual(duplicates(piece), [1]);
    } finally {
      await page.evaluate(() => window.VTQ.printing.setBounds({direct: 60000}));
    }
  });
});
