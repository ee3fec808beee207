// The printouts on the roll, in both engines and in their print view, at 80 and 58 mm: a sale's
// receipt with the tariff's, the line's and the ticket's discounts each named, paid by card (no
// "Reçu"); a return voucher refunded in cash, its refund printed once; the Z report with its
// session and French rates. No amount wraps away from its label. Screenshots of each printout at
// each width stay in build/browser-artefacts/<engine>/.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {saleSteps} from './sale_steps.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const TRADE = demo.CLIENTS.find((c) => c.CT_NUM === 'CL000008');
// Chocolate: 5,5 % tax, and a family tariff for the trade customer's category.
const CHOCOLATE = demo.ARTICLES.find((a) => a.AR_REF === 'AR000003');
const CARD = demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Carte bancaire');
const CASH = demo.MREGLEMENTS.find((m) => m.ZCD_IS_ESPECE);
const WIDTHS = [80, 58];
const flat = (s) => s.replace(/\s/g, '');

eachEngine('the printouts', (engine) => {
  const rig = {};
  const shared = saleSteps(rig);
  let page;
  const waitIdle = () => h.waitIdle(page);
  const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));

  before(async () => {
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  // The print style sheet's rules applied to the screen: the engine's print view, in which only
  // the print area shows.
  const printView = (on) => page.evaluate((turnOn) => {
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        if (!rule.media || ![...rule.media].includes('print')) continue;
        if (turnOn) rule.media.appendMedium('screen'); else rule.media.deleteMedium('screen');
      }
    }
  }, on);

  // The printout of the print area at each roll width, in the print view: its text lines as laid
  // out, the amounts that take more than one line, and its printed width; a screenshot of each.
  async function atEachWidth(name) {
    const out = {};
    for (const w of WIDTHS) {
      await printView(true);
      const seen = await page.evaluate(async (mm) => {
        const box = document.querySelector('#print-area .receipt');
        box.className = box.className.replace(/receipt-\d+/, 'receipt-' + mm);
        const lineHeight = parseFloat(getComputedStyle(box).lineHeight);
        const amounts = [...box.querySelectorAll('.receipt-amount, .receipt-num')];
        const broken = amounts.filter((a) => a.getClientRects().length > 1 || a.getBoundingClientRect().height > 1.6 * lineHeight * (parseFloat(getComputedStyle(a).fontSize) / parseFloat(getComputedStyle(box).fontSize)))
          .map((a) => a.textContent);
        // An amount beside its label: its line's bottom is the label's last line's bottom.
        const apart = [...box.querySelectorAll('.receipt-pair')].filter((p) => {
          const label = p.querySelector('.receipt-label').getClientRects();
          const amount = p.querySelector('.receipt-amount').getBoundingClientRect();
          return label.length && Math.abs(label[label.length - 1].bottom - amount.bottom) > 2;
        }).map((p) => p.textContent);
        const over = [...box.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > box.getBoundingClientRect().right + 0.5)
          .map((e) => e.textContent);
        // The tables as they read on the roll, line by line: the cells whose text sits on the same
        // line, joined by a tab (an empty cell keeps its place); a cell's text that wraps shows.
        const tables = [...box.querySelectorAll('.receipt-cols')].map((t) => {
          const rows = [];
          for (const c of t.children) {
            const rects = c.getClientRects();
            const top = Math.round(c.getBoundingClientRect().bottom);
            let row = rows.find((r) => Math.abs(r.top - top) <= 2);
            if (!row) rows.push(row = {top, cells: []});
            row.cells.push(rects.length > 1 || c.getBoundingClientRect().height > 1.6 * lineHeight ? '[wrapped] ' + c.textContent : c.textContent);
          }
          return rows.sort((a, b) => a.top - b.top).map((r) => r.cells.join('\t'));
        });
        // Drawn before the screenshot is taken.
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return {broken, apart, over, tables, widthMm: Math.round(box.getBoundingClientRect().width * 25.4 / 96),
                shown: getComputedStyle(document.getElementById('app')).display === 'none'};
      }, w);
      await h.shot(page, `${name}-${w}mm`);
      await printView(false);
      assert.equal(seen.shown, true, 'the print view shows the print area alone');
      assert.equal(seen.widthMm, w === 80 ? 72 : 48, 'printed width at ' + w + ' mm');
      assert.deepEqual(seen.broken, [], `amounts on more than one line at ${w} mm`);
      assert.deepEqual(seen.apart, [], `amounts away from their label at ${w} mm`);
      assert.deepEqual(seen.over, [], `text beyond the roll at ${w} mm`);
      assert.deepEqual(seen.tables.flat().filter((l) => l.includes('[wrapped]')), [], `table cells wrapped at ${w} mm`);
      // The tax table: one line a rate at 80 mm; at 58 mm the rate and code, then its amounts below.
      const taxes = seen.tables.find((t) => t[0] === 'Taux\tHT\tTVA\tTTC');
      if (taxes) {
        for (const l of taxes.slice(1)) {
          if (w === 80) assert.match(l, /^\d[\d,]*\u00a0% \S+(\t-?[\d\u202f]+,\d\d €){3}$/, 'a tax row at 80 mm: ' + l);
          else assert.match(l, /^(\d[\d,]*\u00a0% \S+|(\t-?[\d\u202f]+,\d\d €){3})$/, 'a tax row at 58 mm, in two lines: ' + l);
        }
        if (w === 58) assert.equal(taxes.length % 2, 1, 'each rate over its amounts: ' + taxes.join('\n'));
      }
      out[w] = seen;
    }
    return out;
  }

  async function scan(code) {
    await page.fill('#code-input', code);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '');
    await waitIdle();
  }

  test('a sale with the three kinds of discount, paid by card: each discount named once, no "Reçu", amounts on their line', async () => {
    await page.click('#customer-button');
    await page.fill('#customer-search', TRADE.CT_INTITULE);
    await page.press('#customer-search', 'Enter');
    await page.click(`#customer-results button[data-ct="${TRADE.CT_NUM}"]`);
    await page.waitForSelector('#panel', {state: 'hidden'});
    await waitIdle();
    await scan(CHOCOLATE.AR_CODEBARRE);
    const tariff = await page.evaluate(() => window.VTQ.currentTicket().LIGNES[0].DL_REMISE_LIB);
    assert.ok(tariff, 'the line takes a tariff discount');
    await page.click('#lines-body button[data-line-edit]');
    await page.fill('#line-discount-value', '10');
    await page.selectOption('#line-discount-kind', '1');
    await page.click('#line-discount-apply');
    await waitIdle();
    await h.act(page, '#act-discount');
    // The demo shop's free discount.
    await page.selectOption('#ticket-discount-choice', 'libre');
    await page.fill('#ticket-discount-value', '0,10');
    await page.selectOption('#ticket-discount-kind', '0');
    await page.click('#ticket-discount-apply');
    await waitIdle();
    await page.click('#tab-sale');
    const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    await page.click('#pay-amount');
    await page.click(`#pay-modes button[data-mode="${CARD.CBINDICE}"]`);
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece);
    await waitIdle();
    const receipt = (await printed()).at(-1);
    const lines = await page.evaluate(() => [...document.querySelectorAll('#print-area .receipt > div')].map((d) => d.textContent));
    assert.ok(flat(receipt).includes(flat(piece)), receipt);
    // The ticket discount prints as its own line, by its label.
    for (const label of [tariff, 'Remise ligne', 'Remise libre']) {
      assert.equal(lines.filter((l) => l.trim().startsWith(label)).length, 1, label + ' once in\n' + lines.join('\n'));
    }
    assert.match(lines.find((l) => l.startsWith('Remise libre')), /-0,10\s€/);
    assert.doesNotMatch(receipt, /Remise ticket/);
    assert.doesNotMatch(receipt, /Remise Remise/);
    assert.doesNotMatch(receipt, /Reçu|Rendu/, 'no cash handed over on a card payment');
    assert.match(receipt, /5,5\s%/);
    assert.equal(lines.filter((l) => l.includes(demo.DEPOTS[0].DE_INTITULE)).length, 1, 'the shop named once');
    await atEachWidth('receipt-sale');
  });

  test('a return voucher refunded in cash: the refund printed once, as what is handed back', async () => {
    await h.act(page, '#act-last');
    await waitIdle();
    await h.act(page, '#act-return');
    await page.waitForSelector('#return-confirm');
    await page.selectOption('#return-mode', String(CASH.CBINDICE));
    const printedBefore = (await printed()).length;
    await page.click('#return-confirm');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    const voucher = await page.evaluate(() => window.VTQ.currentTicket());
    // What is handed back: the cash after its rounding.
    const refund = voucher.REGLEMENTS[0].RG_ESP_RENDU;
    // The voucher printed when it is made, else by "Réimprimer le dernier ticket".
    if ((await printed()).length === printedBefore) await h.act(page, '#act-reprint');
    await page.waitForFunction((n) => JSON.parse(sessionStorage.getItem('test.printed') || '[]').length > n, printedBefore);
    await waitIdle();
    const text = (await printed()).at(-1);
    const amount = refund.toFixed(2).replace('.', ',');
    assert.equal(flat(text).split(flat('Remboursement ' + CASH.R_INTITULE + amount)).length - 1, 1, text);
    assert.doesNotMatch(text, /Rendu|Reçu/, 'the refund is not printed again as change');
    await atEachWidth('receipt-voucher');
  });

  test('the Z report on the roll: the session by its number and opening time, rates in French, columns aligned', async () => {
    await shared.zClosed('100');
    const text = (await printed()).at(-1);
    const device = await page.evaluate(() => window.VTQ.tenant.devices()[0]);
    // The opening time as a person reads it: day/month/year and the time to the second.
    const opened = device.CAISSE_SESSION_OUVERTURE.replace(/^(\d{4})-(\d\d)-(\d\d)T(\d\d:\d\d:\d\d)\.\d{3}Z$/, '$3/$2/$1 $4');
    assert.notEqual(opened, device.CAISSE_SESSION_OUVERTURE, 'a record time: ' + device.CAISSE_SESSION_OUVERTURE);
    assert.ok(flat(text).includes(flat('Session n° 1 ouverte le ' + opened)), text);
    assert.ok(!text.includes(device.CAISSE_SESSION), 'the session is not named by its identifier');
    assert.match(text, /5,5\s%/);
    assert.doesNotMatch(text, /\d\.\d\s?%/);
    // The report the tenant kept, laid out again as the page prints it, for the print view.
    await page.evaluate(async (session) => {
      const kept = (await window.VTQ.tenant.exportSession(session)).closings[session].report;
      const area = document.getElementById('print-area');
      area.textContent = '';
      const opts = {dossier: window.VTQ.pageDb.dossier(), model: window.VTQ.receipt.defaultModel(window.VTQ.pageDb.get('MODELES_IMPRESSION'))};
      const site = window.VTQ.tenant.site();
      area.appendChild(window.VTQ.receipt.render(window.VTQ.receipt.report('Clôture Z', {site: site && site.SITE, ...kept}, opts), document, 80));
    }, device.CAISSE_SESSION);
    // Columns: the cells of a table's column start at the same place.
    const misaligned = await page.evaluate(() => [...document.querySelectorAll('#print-area .receipt-cols')].flatMap((t) => {
      const cells = [...t.children];
      const n = getComputedStyle(t).gridTemplateColumns.split(' ').length;
      const rights = {};
      cells.forEach((c, i) => { if (i % n) (rights[i % n] = rights[i % n] || []).push(Math.round(c.getBoundingClientRect().right)); });
      return Object.values(rights).filter((r) => new Set(r).size > 1).map((r) => r.join(','));
    }));
    assert.deepEqual(misaligned, []);
    await atEachWidth('report-z');
  });
});
