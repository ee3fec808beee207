// Where the keyboard is, in both engines: every page gives the focus to the control the next key
// is for, and every control reached by Tab shows a ring that reads on what is behind it; every
// dialog of the cash desk keeps Tab and Shift+Tab among its own controls, closes by Escape and
// gives the focus back to the scan field; Enter in the line's discount applies it; Escape closes
// the article tiles from the scan field; a line removed by Delete is said in words.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const composed = new Set(demo.NOMENCLATURES.map((n) => n.AR_REF));
const variants = new Set([...demo.ARTGAMMES.map((g) => g.AR_REF), ...demo.ARTENUMREFS.map((e) => e.AR_REF),
                          ...demo.CONDITIONS.map((c) => c.AR_REF)]);
const PLAIN = demo.ARTICLES.filter((a) => a.AR_CODEBARRE && !composed.has(a.AR_REF) && !variants.has(a.AR_REF) && a.AR_PRIXVEN > 5);
const DESK = demo.DEVICES[0];

// Runs in the page: the control that has the focus and its ring: drawn solid, at least 2 px,
// in a colour (the dark ring or the white one inside it) that reads at 3:1 on what is behind it
// (the control itself where the ring is drawn within it, else the first background around it).
function focusRing() {
  const e = document.activeElement;
  if (!e || e === document.body) return {at: null};
  const s = getComputedStyle(e);
  const rgba = (t) => { const m = /rgba?\(([^)]+)\)/.exec(t || ''); const v = m ? m[1].split(',').map(Number) : [0, 0, 0, 0]; return v.length === 3 ? [...v, 1] : v; };
  const lum = (c) => {
    const f = (x) => { x /= 255; return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  let behind = parseFloat(s.outlineOffset) < 0 ? e : e.parentElement;
  while (behind && rgba(getComputedStyle(behind).backgroundColor)[3] === 0) behind = behind.parentElement;
  const bg = behind ? rgba(getComputedStyle(behind).backgroundColor) : [255, 255, 255, 1];
  const rings = [rgba(s.outlineColor), rgba(s.boxShadow)].filter((c) => c[3] > 0);
  const name = e.id || e.tagName.toLowerCase() + ' ' + [...document.querySelectorAll('*')].indexOf(e) + ' ' + e.textContent.trim().slice(0, 24);
  return {at: name, solid: s.outlineStyle === 'solid' && parseFloat(s.outlineWidth) >= 2,
          contrast: Math.max(0, ...rings.map((c) => ratio(c, bg)))};
}

eachEngine('where the keyboard is', (engine) => {
  const rig = {};
  let page;
  const waitIdle = () => h.waitIdle(page);
  const ticket = () => page.evaluate(() => window.VTQ.currentTicket());
  const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
  const focusOn = (id) => page.waitForFunction((x) => document.activeElement && document.activeElement.id === x, id);

  before(async () => {
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.createAccountAndSignIn(page);
  });
  after(() => h.stopRig(rig));

  // Tab from the top of the document to its end: each stop shows its ring. Answers the stops.
  async function tabRound(t, where, most = 90) {
    await page.evaluate(() => { document.body.tabIndex = -1; document.body.focus(); document.body.removeAttribute('tabindex'); });
    const seen = [];
    for (let i = 0; i < most; i++) {
      await page.keyboard('Tab');
      const r = await page.evaluate(focusRing);
      // Round once, or out of the page to the browser's own controls.
      if (!r.at || seen.includes(r.at)) break;
      seen.push(r.at);
      assert.ok(r.solid && r.contrast >= 3, `${where}: the ring on ${r.at} (${JSON.stringify(r)})`);
    }
    t.diagnostic(`${where}: ${seen.length} stops`);
    return seen;
  }

  test('each page gives the focus to its next step, and every control reached by Tab shows its ring', async (t) => {
    // Signed in on a workstation without data: the demo shop is the next step.
    await focusOn('landing-demo');
    await tabRound(t, 'the first start');
    await page.click('#landing-demo');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Poste affecté'));
    await waitIdle();
    await focusOn('sync-back');
    await tabRound(t, 'the sync-down');
    await page.click('#sync-back');
    // Assigned, no session open yet: its opening is next.
    await focusOn('tile-session');
    await tabRound(t, 'the landing page');
    await page.click('#tile-settings');
    await page.waitForSelector('#settings-page:not([hidden])');
    await focusOn('settings-back');
    const assign = await page.evaluate(() => [...document.querySelectorAll('#settings-devices button')].map((b) => b.getAttribute('aria-label')));
    assert.deepEqual(assign, [`Affecter ce poste à la caisse ${DESK.C_DENOMINATION} (${DESK.CAISSE})`], 'each button names its cash desk');
    await tabRound(t, 'the settings');
    await page.click('#settings-back');
    // At 800 × 600 the float is under the count of the float's notes and coins: in view all the same.
    const size = await page.viewport();
    await page.setViewport(800, 600);
    await page.click('#tile-session');
    await focusOn('session-float');
    const float = await page.box('#session-float');
    assert.ok(float && float.y >= 0 && float.y + float.height <= 600, 'the float in view at 800 × 600: ' + JSON.stringify(float));
    await page.setViewport(size.width, size.height);
    await page.typeText('100');
    await page.keyboard('Enter');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    await focusOn('code-input');
    await page.scanner(PLAIN[0].AR_CODEBARRE);
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length === 1);
    await waitIdle();
    await page.keyboard('Alt+f');
    await page.waitForSelector('#tiles-box:not([hidden])');
    const stops = await tabRound(t, 'the cash desk');
    assert.ok(stops.includes('lines-scroll') && stops.includes('pay-amount'), stops.join(' '));
    await page.keyboard('Escape');
    await page.waitForSelector('#tiles-box', {state: 'hidden'});
  });

  // A dialog's controls as the keyboard meets them: Tab and Shift+Tab, each twice round, never
  // leave it; Escape closes it and the scan field has the focus again.
  async function keepsFocus(name, box, open, also) {
    await open();
    await page.waitForSelector(box + ':not([hidden])');
    await waitIdle();
    const inside = () => page.evaluate((b) => document.querySelector(b).contains(document.activeElement), box);
    assert.ok(await inside(), `${name}: the focus in the dialog as it opens (${await focused()})`);
    const n = await page.evaluate((b) => document.querySelector(b).querySelectorAll('button, input, select, [tabindex="0"]').length, box);
    for (const key of ['Tab', 'Shift+Tab']) {
      const seen = new Set();
      for (let i = 0; i < 2 * n + 1; i++) {
        await page.keyboard(key);
        assert.ok(await inside(), `${name}: ${key} left the dialog for ${await focused()}`);
        seen.add(await page.evaluate(() => document.activeElement.id || document.activeElement.outerHTML.slice(0, 60)));
      }
      assert.ok(seen.size > 1, `${name}: ${key} goes round (${[...seen].join(', ')})`);
    }
    if (also) await also();
    await page.keyboard('Escape');
    await page.waitForSelector(box, {state: 'hidden'});
    await focusOn('code-input');
  }

  test('every dialog keeps Tab and Shift+Tab among its controls, and gives the focus back to the scan field', async () => {
    await page.scanner(PLAIN[1].AR_CODEBARRE);
    await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length === 2);
    await waitIdle();
    const dialogs = [
      ['the line\'s discount and price', '#panel', () => page.keyboard('Alt+p')],
      ['the customer', '#panel', () => page.keyboard('F3')],
      ['the ticket discount', '#panel', () => page.keyboard('Alt+r')],
      ['the X closing', '#panel', () => page.keyboard('Alt+x')],
      ['the Z closing\'s question', '#modal', () => page.keyboard('Alt+z')]
    ];
    for (const [name, box, open] of dialogs) await keepsFocus(name, box, open);
    // A closed sale shown, then its return voucher: the quantity fields named by their lines.
    const piece = (await ticket()).ENTETE.DO_PIECE_INTERNAL;
    await page.typeText('500');
    await page.keyboard('F8');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece);
    await waitIdle();
    await page.keyboard('Alt+d');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, piece);
    await waitIdle();
    await keepsFocus('the return voucher', '#panel', () => page.keyboard('Alt+t'), async () => {
      const names = await page.evaluate(() => [...document.querySelectorAll('#panel-body input[data-return]')].map((f) => f.getAttribute('aria-label')));
      const lines = (await ticket()).LIGNES.map((l) => l.DL_DESIGN);
      assert.deepEqual(names, lines.map((d, i) => `Quantité retournée, ligne ${i + 1} : ${d}`));
    });
  });

  test('Enter in the line\'s discount applies it', async () => {
    await page.scanner(PLAIN[2].AR_CODEBARRE);
    await page.waitForFunction(() => window.VTQ.currentTicket().ENTETE.ZTICKET_STATUS === 0 && window.VTQ.currentTicket().LIGNES.length === 1);
    await waitIdle();
    await page.keyboard('Alt+p');
    await page.waitForSelector('#panel:not([hidden])');
    await focusOn('line-discount-value');
    await page.typeText('10');
    await page.keyboard('Enter');
    await page.waitForSelector('#panel', {state: 'hidden'});
    await waitIdle();
    const cashier = await page.evaluate(() => window.VTQ.money.discountsOf(window.VTQ.currentTicket().LIGNES[0]).cashier);
    assert.deepEqual([cashier.type, cashier.value], [await page.evaluate(() => window.VTQ.money.LINE_PERCENT), 10]);
    assert.equal(await focused(), 'code-input');
  });

  test('Escape closes the tiles with the focus back in the scan field; Delete says which line it removed', async () => {
    await page.keyboard('Alt+f');
    await page.waitForSelector('#tiles-box:not([hidden])');
    const n = (await ticket()).LIGNES.length;
    await page.keyboard('Enter');
    await page.waitForFunction((before) => window.VTQ.currentTicket().LIGNES.length > before, n);
    await waitIdle();
    await focusOn('code-input');
    assert.equal(await page.isVisible('#tiles-box'), true);
    await page.keyboard('Escape');
    await page.waitForSelector('#tiles-box', {state: 'hidden'});
    const last = (await ticket()).LIGNES.at(-1);
    await page.keyboard('Delete');
    await page.waitForFunction((id) => !window.VTQ.currentTicket().LIGNES.some((l) => l.PK_ID === id), last.PK_ID);
    await waitIdle();
    assert.equal(await page.textContent('#message-text'), `Ligne supprimée : ${last.DL_DESIGN}.`);
    assert.equal(await page.evaluate(() => document.getElementById('message-bar').getAttribute('role')), 'alert');
  });
});
