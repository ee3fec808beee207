// The scanner at the cash desk, in both engines and at the shops' two screen sizes: no code is
// lost. Codes that come while another is rung up, right after a refused one or while a dialog is
// open (the discount dialog among them) are rung up in the order scanned; a refused code names
// itself and leaves the field clean for the next. Every wait is on the page's or the back end's
// state, never on a delay.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const SIZES = [[1024, 768], [1366, 768]];
// Plain articles: one barcode, no variants, no components, on sale; each scan makes its own line.
const composed = new Set(demo.NOMENCLATURES.map((n) => n.AR_REF));
const withVariants = new Set(demo.ARTENUMREFS.map((e) => e.AR_REF));
const PLAIN = demo.ARTICLES.filter((a) => a.AR_CODEBARRE && !a.AR_GAMME1 && !a.AR_CONDITION && !composed.has(a.AR_REF) &&
                                         !withVariants.has(a.AR_REF) && a.AR_PRIXVEN > 0 && a.AR_PRIXVEN < 50 && !a.AR_SOMMEIL);
const UNKNOWN = '3760000000999';
const LOOKUP = '/api/cashdesk/datas/fartenumrefs/get';

eachEngine('the scanner', (engine) => {
  const rig = {};
  let proxy, page;
  let next = 0;
  // Articles not scanned yet in this run, so that each scan adds a line of its own.
  const fresh = (n) => PLAIN.slice(next, (next += n));
  const waitIdle = () => page.waitForFunction(() => !document.body.classList.contains('busy'));
  const lines = () => page.evaluate(() => window.VTQ.currentTicket().LIGNES.filter((l) => !window.VTQ.money.isComponent(l) && !l.DL_TIMBRE)
    .map((l) => l.AR_REF));
  // Waits until the ticket's lines end with these articles, in this order.
  async function rungUp(refs, what) {
    await page.waitForFunction((want) => {
      const got = window.VTQ.currentTicket().LIGNES.filter((l) => !window.VTQ.money.isComponent(l) && !l.DL_TIMBRE).map((l) => l.AR_REF);
      return JSON.stringify(got.slice(-want.length)) === JSON.stringify(want);
    }, refs).catch(async () => assert.fail(what + ': expected ' + refs.join(', ') + ' at the end of ' + (await lines()).join(', ')));
    await waitIdle();
  }
  // Waits until the back end's proxy has received the look-up of a code since the mark.
  async function lookedUp(mark, code) {
    const end = Date.now() + 15000;
    while (!proxy.since(mark).some((e) => e.path === LOOKUP && e.bodyText && e.bodyText.includes(code))) {
      if (Date.now() > end) assert.fail('no look-up of ' + code);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  before(async () => {
    ({proxy, page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  for (const [width, height] of SIZES) {
    const size = width + 'x' + height;

    // The first code's look-up is held at the back end: the second code comes while the first is
    // being rung up, and its Enter must be taken all the same.
    test(`${size}: two codes scanned back to back, the second while the first is rung up`, async () => {
      await page.setViewport(width, height);
      // The window just resized: the scan field is where the cashier left it.
      await page.click('#code-input');
      const [a, b] = fresh(2);
      const mark = proxy.mark();
      const open = proxy.gate(LOOKUP);
      try {
        await page.scanner(a.AR_CODEBARRE);
        await lookedUp(mark, a.AR_CODEBARRE);
        await page.scanner(b.AR_CODEBARRE);
        await page.waitForFunction(() => document.getElementById('code-input').value === '');
      } finally {
        open();
      }
      await rungUp([a.AR_REF, b.AR_REF], 'two codes');
      assert.equal(await page.focused(), 'code-input');
    });

    test(`${size}: a code right after a refused one is rung up; the refusal names its code and leaves the field clean`, async () => {
      const [b, c] = fresh(2);
      await page.scanner(UNKNOWN);
      await page.scanner(b.AR_CODEBARRE);
      await rungUp([b.AR_REF], 'the code after the refused one');
      await page.waitForFunction((code) => document.getElementById('message-text').textContent.includes(code), UNKNOWN);
      assert.match(await page.textContent('#message-text'), new RegExp('Code ' + UNKNOWN + ' : Aucun article trouvé'));
      // What is left of the refused code is replaced, not lengthened, by the next scan.
      const field = await page.evaluate(() => {
        const f = document.getElementById('code-input');
        return {value: f.value, selected: f.value.slice(f.selectionStart, f.selectionEnd)};
      });
      assert.ok(field.value === '' || field.selected === field.value, 'the field is empty or its text selected: ' + JSON.stringify(field));
      await page.scanner(c.AR_CODEBARRE);
      await rungUp([b.AR_REF, c.AR_REF], 'the next scan');
      // Rung up after the code behind the refusal, the next one takes the refusal away.
      await page.waitForFunction(() => document.getElementById('message-bar').hidden);
      await h.shot(page, 'scan-after-refusal');
    });

    // Each dialog a cashier opens on a sale, with the field it gives the focus to.
    const DIALOGS = [
      {name: 'the session\'s tickets', open: () => h.act(page, '#act-session')},
      {name: 'the paused tickets', open: () => h.act(page, '#act-paused')},
      {name: 'the ticket discount (its rate field)', open: async () => {
        await h.act(page, '#act-discount');
        await page.waitForSelector('#ticket-discount-choice');
        await page.selectOption('#ticket-discount-choice', 'libre');
        await page.click('#ticket-discount-value');
      }, field: 'ticket-discount-value'},
      {name: 'a line\'s discount and price', open: () => page.click('#lines-body tr:last-child button[data-line-edit]'),
       field: 'line-discount-value'},
      {name: 'the customer search', open: () => page.click('#customer-button'), field: 'customer-search'}
    ];
    test(`${size}: a code scanned while a dialog is open is rung up when it closes, in order`, async (t) => {
      for (const d of DIALOGS) {
        await t.test(d.name, async () => {
          const [a, b] = fresh(2);
          await d.open();
          await page.waitForSelector('#panel:not([hidden])');
          if (d.field) await page.waitForFunction((id) => document.activeElement && document.activeElement.id === id, d.field);
          const before = await lines();
          await page.scanner(a.AR_CODEBARRE);
          await page.waitForFunction((code) => document.getElementById('message-text').textContent.startsWith('Code ' + code + ' reçu'),
                                     a.AR_CODEBARRE);
          await page.scanner(b.AR_CODEBARRE);
          await page.waitForFunction((code) => document.getElementById('message-text').textContent.startsWith('Code ' + code + ' reçu'),
                                     b.AR_CODEBARRE);
          if (d.field) assert.equal(await page.inputValue('#' + d.field), '', 'the code left nothing in ' + d.field);
          await waitIdle();
          assert.deepEqual(await lines(), before, 'nothing is rung up behind the dialog');
          await page.keyboard('Escape');
          await page.waitForSelector('#panel', {state: 'hidden'});
          await rungUp([a.AR_REF, b.AR_REF], 'after ' + d.name);
          assert.equal(await page.focused(), 'code-input', 'the focus is back on the scan field');
        });
      }
    });

    // A name that finds no customer is a search, not a code: it stays in the field, nothing queued.
    test(`${size}: a customer searched by a name that finds nobody is no scan`, async () => {
      const before = await lines();
      await page.click('#customer-button');
      await page.waitForSelector('#customer-search');
      await page.fill('#customer-search', 'Personne');
      await page.press('#customer-search', 'Enter');
      await waitIdle();
      assert.equal(await page.inputValue('#customer-search'), 'Personne');
      assert.doesNotMatch(await page.textContent('#message-text'), /Code Personne/);
      await page.keyboard('Escape');
      await page.waitForSelector('#panel', {state: 'hidden'});
      await waitIdle();
      assert.deepEqual(await lines(), before);
    });

    // A code scanned into the amount field does not pay with it: it is rung up, the amount stays.
    test(`${size}: a code scanned into the amount field is rung up, nothing is paid`, async () => {
      const [a] = fresh(1);
      const paid = await page.evaluate(() => window.VTQ.currentTicket().REGLEMENTS.length);
      await page.evaluate(() => document.getElementById('pay-amount').focus());
      const amount = await page.inputValue('#pay-amount');
      await page.scanner(a.AR_CODEBARRE);
      await rungUp([a.AR_REF], 'the code in the amount field');
      assert.equal(await page.evaluate(() => window.VTQ.currentTicket().REGLEMENTS.length), paid);
      assert.notEqual(await page.inputValue('#pay-amount'), amount + a.AR_CODEBARRE);
    });
  }
});
