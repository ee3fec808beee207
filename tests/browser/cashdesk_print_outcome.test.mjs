// A print counts only once it reached the printer: the shell's print answers how it ended (the
// rig's stand-in answers as the test sets it). A receipt cancelled in the print dialog, or whose
// print failed, is told in words and leaves the ticket unprinted (DO_PRINT_NB 0, no DO_PRINT_AT);
// the next print of that ticket is its original, not a duplicate, and it counts once printed.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {code, CASH} from './sale_steps.mjs';

const OUTCOMES = [
  {outcome: 'cancelled', printer: null, words: "non imprimé : aucune imprimante n'est choisie pour ce poste (impression annulée)"},
  {outcome: 'failed', printer: 'Caisse avant', error: 'Printer not found',
   words: "non imprimé : l'impression sur « Caisse avant » a échoué : vérifiez que l'imprimante est allumée, reliée au poste et qu'elle a du papier"}
];

eachEngine('a print counted only when it reached the printer', (engine) => {
  const rig = {};
  let page;
  const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
  const marks = (p) => h.query(rig.backend.db, `SELECT DO_PRINT_NB AS n, DO_PRINT_AT AS at FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${p}'`)[0];

  before(async () => {
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  for (const o of OUTCOMES) {
    test(`a receipt ${o.outcome}: told, not counted, then printed as its original`, async () => {
      await h.setPrintOutcome(page, o);
      const before = (await printed()).length;
      const piece = await h.sell(page, code('AR000002'), CASH, '100');
      await page.waitForFunction(() => document.getElementById('message-bar').classList.contains('error'));
      const said = await page.textContent('#message-text');
      assert.ok(said.startsWith('Ticket ' + piece + ' enregistré.') && said.includes(' Rendu : '), said);
      assert.ok(said.includes('Ticket ' + piece + ' ' + o.words + '.'), said);
      assert.ok(said.includes('« Réimprimer le dernier ticket » l\'imprime (original, non duplicata).'), said);
      assert.deepEqual(marks(piece), {n: 0, at: null});
      assert.equal((await printed()).length, before);

      // The printer back: the reprint is the ticket's first print, no reason asked, counted once.
      await h.setPrintOutcome(page, null);
      await h.act(page, '#act-reprint');
      await page.waitForFunction((p) => document.getElementById('message-text').textContent === 'Ticket ' + p + ' imprimé.', piece);
      await h.waitIdle(page);
      const all = await printed();
      assert.equal(all.length, before + 1);
      assert.ok(all.at(-1).includes(piece) && !all.at(-1).includes('DUPLICATA'), all.at(-1));
      const m = marks(piece);
      assert.equal(m.n, 1);
      assert.ok(m.at, 'DO_PRINT_AT set by the print');
    });
  }

  test('a reprint that is cancelled again leaves the ticket an original; a printed sale counts at once', async () => {
    await h.setPrintOutcome(page, OUTCOMES[0]);
    const piece = await h.sell(page, code('AR000002'), CASH, '100');
    await h.act(page, '#act-reprint');
    await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith('Ticket ' + p + ' non imprimé'), piece);
    await h.waitIdle(page);
    assert.equal(await page.isVisible('#dup-confirm'), false, 'no duplicate asked');
    assert.deepEqual(marks(piece), {n: 0, at: null});
    await h.setPrintOutcome(page, null);
    const next = await h.sell(page, code('AR000002'), CASH, '100');
    assert.equal(marks(next).n, 1);
    const calls = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.print-calls') || '[]'));
    assert.ok(calls.every((c) => c.choose === false), JSON.stringify(calls));
  });

  test('the workstation\'s printer chosen from its settings: the print dialog asked for, a test slip printed on it', async () => {
    await h.act(page, '#act-home');
    await page.waitForSelector('#landing-page:not([hidden])');
    await page.click('#tile-settings');
    await page.waitForSelector('#settings-printer-choose');
    assert.equal(await page.textContent('#settings-printer'), 'Imprimante du banc', 'the printer the last print named');
    const before = (await printed()).length;
    await page.click('#settings-printer-choose');
    await page.waitForFunction(() => document.getElementById('message-text').textContent === 'Imprimante du poste : Imprimante du banc.');
    const calls = await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.print-calls') || '[]'));
    assert.deepEqual(calls.at(-1), {choose: true});
    const all = await printed();
    assert.equal(all.length, before + 1);
    assert.ok(all.at(-1).includes('Essai d\'impression'), all.at(-1));
  });
});
