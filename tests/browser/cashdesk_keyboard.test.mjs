// The cash desk by the keyboard alone, in both engines: the float typed over the "0" it offers,
// digits typed then a payment key pay that amount in that mode (or are refused in words) and
// leave the scan field empty, the change shown until the next sale's first line, a payment
// refused while a range article waits for its range, the basket's line chosen with the arrows
// then its discount and price opened and the line removed by their keys, a quantity with its
// decimals read whole, an action of another tab and an article tile reached by their Alt keys.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const CASH = demo.MREGLEMENTS.find((m) => m.ZCD_IS_ESPECE);
const CARD = demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Carte bancaire');
// The payment keys follow the modes' buttons: F8 the first (cash), F9 the second (card).
const KEY_OF = {[CASH.CBINDICE]: 'F8', [CARD.CBINDICE]: 'F9'};
const composed = new Set(demo.NOMENCLATURES.map((n) => n.AR_REF));
const ranged = new Set(demo.ARTGAMMES.map((g) => g.AR_REF));
const variants = new Set([...ranged, ...demo.ARTENUMREFS.map((e) => e.AR_REF), ...demo.CONDITIONS.map((c) => c.AR_REF)]);
const PLAIN = demo.ARTICLES.filter((a) => a.AR_CODEBARRE && !composed.has(a.AR_REF) && !variants.has(a.AR_REF) && a.AR_PRIXVEN > 25 && a.AR_PRIXVEN < 100);
// An article of ranges scanned on its own barcode: its ranges are offered, nothing is sold yet.
const RANGED = demo.ARTICLES.find((a) => ranged.has(a.AR_REF) && a.AR_CODEBARRE);

eachEngine('the cash desk by the keyboard', (engine) => {
  const rig = {};
  let page;
  const waitIdle = () => h.waitIdle(page);
  const ticket = () => page.evaluate(() => window.VTQ.currentTicket());
  const scanField = () => page.evaluate(() => document.getElementById('code-input').value);

  before(async () => {
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.createAccountAndSignIn(page);
    await page.click('#landing-demo');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Poste affecté'));
    await waitIdle();
    await page.click('#sync-back');
    await page.click('#tile-session');
    await page.waitForSelector('#session-page:not([hidden])');
  });
  after(() => h.stopRig(rig));

  async function scan(code) {
    const n = (await ticket()).LIGNES.length;
    await page.scanner(code);
    await page.waitForFunction((before) => window.VTQ.currentTicket().LIGNES.length > before, n);
    await waitIdle();
  }

  test('the opening float typed over the "0" the field offers', async () => {
    // The page gives the field the focus: typed at once, 150 is 150, not 1500.
    await page.waitForFunction(() => document.activeElement === document.getElementById('session-float'));
    await page.typeText('150');
    assert.equal(await page.evaluate(() => document.getElementById('session-float').value), '150');
    await page.keyboard('Enter');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    assert.equal(await page.evaluate(() => window.VTQ.currentTicket() && document.getElementById('ticket-piece').textContent !== '—'), true);
  });

  test('digits then a payment key pay that amount by that mode; what is no amount is refused; the scan field is emptied', async () => {
    await scan(PLAIN[0].AR_CODEBARRE);
    const total = (await ticket()).ENTETE.DO_TOTALTTC;
    await page.typeText('20');
    await page.keyboard(KEY_OF[CARD.CBINDICE]);
    await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 1);
    await waitIdle();
    let t = await ticket();
    assert.deepEqual(t.REGLEMENTS.map((r) => [String(r.N_REGLEMENT), r.RG_MONTANT]), [[String(CARD.CBINDICE), 20]]);
    assert.equal(t.ENTETE.ZTICKET_STATUS, 0, 'the rest still due');
    assert.equal(await scanField(), '', 'the scan field emptied');
    // Not an amount: told, nothing paid, the field emptied for the next scan.
    await page.typeText('2O,5');
    await page.keyboard(KEY_OF[CARD.CBINDICE]);
    await page.waitForSelector('#message-bar.error');
    assert.match(await page.textContent('#message-text'), /« 2O,5 » saisi avant F9 n'est pas un montant : Montant invalide/);
    assert.equal(await scanField(), '');
    assert.equal((await ticket()).REGLEMENTS.length, 1);
    // More than the rest in cash: the ticket closes and the change is shown.
    const piece = t.ENTETE.DO_PIECE_INTERNAL;
    await page.typeText('100');
    await page.keyboard(KEY_OF[CASH.CBINDICE]);
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece);
    await waitIdle();
    await page.waitForSelector('#change-box:not([hidden])');
    // 100 € less what the card's 20 € left, within the demo's cash rounding (to 0,05).
    const change = Number((await page.textContent('#change-amount')).replace(/[^\d,]/g, '').replace(',', '.'));
    assert.ok(Math.abs(change - (100 - (total - 20))) <= 0.0251, 'change ' + change + ' on ' + total);
    assert.equal(await scanField(), '');
    await h.shot(page, 'keyboard-change-shown');
  });

  test('the change goes at the next sale\'s first line', async () => {
    await scan(PLAIN[1].AR_CODEBARRE);
    await page.waitForSelector('#change-box', {state: 'hidden'});
  });

  test('a payment while a range article waits for its range says so, and takes nothing', async () => {
    const before = await ticket();
    await page.scanner(RANGED.AR_CODEBARRE);
    await page.waitForSelector('#choices-box:not([hidden])');
    await waitIdle();
    await page.keyboard(KEY_OF[CASH.CBINDICE]);
    await page.waitForSelector('#message-bar.error');
    assert.match(await page.textContent('#message-text'), /n'est pas encore sur le ticket : choisissez sa gamme/);
    const t = await ticket();
    assert.deepEqual([t.ENTETE.DO_PIECE_INTERNAL, t.REGLEMENTS.length, t.LIGNES.length],
                     [before.ENTETE.DO_PIECE_INTERNAL, 0, before.LIGNES.length], 'no payment, the ticket open');
    await page.keyboard('Escape');
    await page.waitForSelector('#choices-box', {state: 'hidden'});
  });

  test('the line chosen with the arrows: its discount and price by Alt+P, its removal by Delete', async () => {
    await scan(PLAIN[2].AR_CODEBARRE);
    const lines = (await ticket()).LIGNES.map((l) => l.PK_ID);
    assert.equal(lines.length, 2);
    const chosen = () => page.evaluate(() => document.querySelector('#lines-body tr.current')?.getAttribute('data-pk') || null);
    assert.equal(await chosen(), lines[1], 'the line last scanned is chosen');
    await page.keyboard('ArrowUp');
    assert.equal(await chosen(), lines[0]);
    await page.keyboard('Alt+p');
    await page.waitForSelector('#panel:not([hidden])');
    assert.match(await page.textContent('#panel-title'), new RegExp(PLAIN[1].AR_DESIGN.slice(0, 12).replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    await page.keyboard('Escape');
    await page.waitForSelector('#panel', {state: 'hidden'});
    await page.keyboard('Delete');
    await page.waitForFunction((id) => !window.VTQ.currentTicket().LIGNES.some((l) => l.PK_ID === id), lines[0]);
    await waitIdle();
    assert.deepEqual((await ticket()).LIGNES.map((l) => l.PK_ID), [lines[1]]);
    // Delete with text in the scan field is a correction of that text, not a removal.
    await page.keyboard('ArrowDown');
    await page.typeText('12');
    await page.keyboard('Delete');
    await waitIdle();
    assert.equal((await ticket()).LIGNES.length, 1);
    await page.fill('#code-input', '');
  });

  test('a quantity of 3,21 reads whole in its field, with a comma in the article count', async () => {
    const pk = (await ticket()).LIGNES[0].PK_ID;
    await page.evaluate((id) => {
      const field = document.querySelector(`#lines-body input.qty-value[data-line="${id}"]`);
      field.value = '3,21';
      field.dispatchEvent(new Event('change', {bubbles: true}));
    }, pk);
    await page.waitForFunction((id) => window.VTQ.currentTicket().LIGNES.find((l) => l.PK_ID === id).DL_QTE === 3.21, pk);
    await waitIdle();
    const seen = await page.evaluate((id) => {
      const field = document.querySelector(`#lines-body input.qty-value[data-line="${id}"]`);
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font:' + getComputedStyle(field).font;
      probe.textContent = field.value;
      document.body.appendChild(probe);
      const need = probe.getBoundingClientRect().width;
      probe.remove();
      const s = getComputedStyle(field);
      return {value: field.value, whole: field.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) + 0.5 >= need,
              count: document.getElementById('total-qty').textContent};
    }, pk);
    assert.deepEqual(seen, {value: '3,21', whole: true, count: '3,21'});
  });

  test('an action of another tab by its Alt key, and an article tile by Alt+F then Enter', async () => {
    await page.keyboard('Alt+x');
    await page.waitForSelector('#panel:not([hidden])');
    assert.equal(await page.textContent('#panel-title'), 'Clôture X');
    assert.equal(await page.evaluate(() => document.getElementById('tab-reports').getAttribute('aria-selected')), 'true');
    await page.keyboard('Escape');
    await page.waitForSelector('#panel', {state: 'hidden'});
    const n = (await ticket()).LIGNES.length;
    await page.keyboard('Alt+f');
    await page.waitForSelector('#tiles-box:not([hidden])');
    const ref = await page.evaluate(() => document.activeElement.getAttribute('data-ref'));
    assert.ok(ref, 'the first tile has the focus');
    await page.keyboard('ArrowRight');
    const next = await page.evaluate(() => document.activeElement.getAttribute('data-ref'));
    assert.ok(next && next !== ref, 'the arrow moves to the next tile');
    await page.keyboard('Enter');
    await page.waitForFunction((before) => window.VTQ.currentTicket().LIGNES.length > before, n);
    await waitIdle();
    assert.ok((await ticket()).LIGNES.some((l) => l.AR_REF === next));
  });
});
