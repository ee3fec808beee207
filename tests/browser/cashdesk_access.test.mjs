// Every screen of the cash desk checked by axe-core (the project's own npm package), in both
// engines, as a cashier meets them from the first start: the sign-in, the landing page, the
// sync-down and the settings, the session's opening, the cash desk with a basket and with a
// closed ticket shown, and its dialogs, the X report at 800×600 too. A serious or critical
// violation fails the screen; the others are listed as diagnostics.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const AXE = fs.readFileSync(path.join(h.SOURCE_DIR, 'node_modules/axe-core/axe.min.js'), 'utf8');
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const composed = new Set(demo.NOMENCLATURES.map((n) => n.AR_REF));
const variants = new Set([...demo.ARTGAMMES.map((g) => g.AR_REF), ...demo.ARTENUMREFS.map((e) => e.AR_REF),
                          ...demo.CONDITIONS.map((c) => c.AR_REF)]);
const PLAIN = demo.ARTICLES.filter((a) => a.AR_CODEBARRE && !composed.has(a.AR_REF) && !variants.has(a.AR_REF) && a.AR_PRIXVEN > 0);

eachEngine('the cash-desk screens checked by axe', (engine) => {
  const rig = {};
  let page;
  const waitIdle = () => h.waitIdle(page);

  before(async () => {
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
  });
  after(() => h.stopRig(rig));

  // axe's verdict on the document as it is shown: [rule, impact, elements] of each violation.
  async function check(t, name) {
    await waitIdle();
    // A success fading out is drawn pale for a moment on its way: the screen is read once it has gone.
    await page.waitForFunction(() => !document.querySelector('#message-bar.fading:not([hidden])'));
    const found = await page.evaluate((src) => {
      if (!window.axe) {
        const s = document.createElement('script');
        s.textContent = src;
        document.head.appendChild(s);
      }
      return window.axe.run(document, {resultTypes: ['violations']}).then((r) => r.violations.map((v) => ({
        id: v.id, impact: v.impact,
        nodes: v.nodes.slice(0, 5).map((n) => n.target.join(' ') + (n.any[0] ? ': ' + n.any[0].message : ''))
      })));
    }, AXE, 90000);
    const grave = found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    for (const v of found.filter((x) => !grave.includes(x))) t.diagnostic(`${name}: ${v.impact} ${v.id} ${v.nodes.join(' | ')}`);
    assert.deepEqual(grave.map((v) => `${v.impact} ${v.id}: ${v.nodes.join(' | ')}`), [], name);
  }

  test('from the first start to an open session', async (t) => {
    await page.waitForSelector('#signin-page:not([hidden])');
    await check(t, 'the sign-in');
    await h.createAccountAndSignIn(page);
    await page.waitForSelector('#landing-page:not([hidden])');
    await check(t, 'the landing page');
    await page.click('#landing-demo');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Poste affecté'));
    await check(t, 'the sync-down');
    await page.click('#sync-back');
    await page.click('#tile-settings');
    await page.waitForSelector('#settings-page:not([hidden])');
    await check(t, 'the settings');
    await page.click('#settings-back');
    await page.click('#tile-session');
    await page.waitForSelector('#session-page:not([hidden])');
    await check(t, 'the session\'s opening');
    await page.fill('#session-float', '100');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
  });

  test('the cash desk: a basket, its dialogs, a closed ticket', async (t) => {
    for (const a of PLAIN.slice(0, 3)) {
      await page.scanner(a.AR_CODEBARRE);
      await page.waitForFunction((ref) => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === ref), a.AR_REF);
    }
    await check(t, 'a basket');
    const dialogs = [
      ['the line\'s discount and price', () => page.click('#lines-body tr.current button[data-line-edit]')],
      ['the customer', () => page.keyboard('F3')],
      ['the X closing', () => h.act(page, '#act-x')]
    ];
    for (const [name, open] of dialogs) {
      await open();
      await page.waitForSelector('#panel:not([hidden])');
      await check(t, name);
      await page.click('#panel-close');
      await page.waitForSelector('#panel', {state: 'hidden'});
    }
    // A part payment taken, then the rest: the closed ticket shown with its change.
    await page.fill('#pay-amount', '5');
    await page.click('#pay-modes button[data-mode="2"]');
    await page.waitForFunction(() => window.VTQ.currentTicket().REGLEMENTS.length === 1);
    await check(t, 'a payment taken');
    const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    await page.fill('#pay-amount', '500');
    await page.press('#pay-amount', 'Enter');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece);
    await h.act(page, '#act-last');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, piece);
    await check(t, 'a closed ticket shown, its change beside it');
    await page.scanner('CODE-INCONNU-123456');
    await page.waitForSelector('#message-bar.error');
    await check(t, 'a refusal in the header');
  });

  // The window outside fullscreen: the X report scrolls by the keyboard, and the basket's column
  // heads are whole.
  test('at 800×600: the X report and the basket\'s heads', async (t) => {
    await page.setViewport(800, 600);
    await h.act(page, '#act-x');
    await page.waitForSelector('#panel:not([hidden])');
    await check(t, 'the X closing at 800×600');
    await page.click('#panel-close');
    await page.waitForSelector('#panel', {state: 'hidden'});
    const cut = await page.evaluate(() => [...document.querySelectorAll('.lines thead th')]
      .filter((th) => getComputedStyle(th).visibility !== 'hidden' && th.clientWidth > 0 && th.scrollWidth > th.clientWidth)
      .map((th) => `${th.textContent} (${th.scrollWidth} > ${th.clientWidth})`));
    assert.deepEqual(cut, [], 'column heads cut');
    await page.setViewport(1400, 860);
  });
});
