// The cash-desk screen as a cashier works it, in both engines and at the sizes of the shops'
// screens: a scan right after any action lands in the ticket (and one that comes while a dialog is
// open waits for it to close), every action is on screen without scrolling, a message moves
// nothing, Enter in the amount pays cash, and a refused update package leads back to the desk.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
// The window outside fullscreen, and the shops' screens.
const SIZES = [[800, 600], [1024, 768], [1366, 768]];
const SCANNED = demo.ARTICLES.find((a) => a.AR_REF === 'AR000002');
const CASH = demo.MREGLEMENTS.find((m) => m.ZCD_IS_ESPECE);
// A customer on trade prices.
const TRADE = demo.CLIENTS.find((c) => c.N_CATTARIF !== 1 && c.CT_VILLE && c.CT_CODEPOSTAL);

eachEngine('the cash-desk screen', (engine) => {
  const rig = {};
  let backend, proxy, web, page;
  const waitIdle = () => page.waitForFunction(() => !document.body.classList.contains('busy'));
  // The articles sold on the ticket on the screen (components of a composed article and the stamp
  // that a sale from 150,00 € takes aside), each with its quantity: a scan of an article already on
  // the ticket adds one to its line.
  const sold = () => page.evaluate(() => Object.fromEntries(window.VTQ.currentTicket().LIGNES.filter((l) => !window.VTQ.money.isComponent(l) && !l.DL_TIMBRE)
    .map((l) => [l.AR_REF, l.DL_QTE])));
  const oneMore = (before) => ({...before, [SCANNED.AR_REF]: (before[SCANNED.AR_REF] || 0) + 1});
  const scannedArrived = (before) => page.waitForFunction(([ref, n]) => window.VTQ.currentTicket().LIGNES
    .filter((l) => !window.VTQ.money.isComponent(l) && l.AR_REF === ref).reduce((a, l) => a + l.DL_QTE, 0) > n, [SCANNED.AR_REF, before[SCANNED.AR_REF] || 0]);
  const onScreen = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);

  before(async () => {
    ({backend, proxy, web, page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  // What the scanner sends, to whatever has the focus; then the article must be on the ticket.
  async function scanLands(what) {
    const before = await sold();
    await page.scanner(SCANNED.AR_CODEBARRE);
    await scannedArrived(before)
      .catch(() => assert.fail('the scan after ' + what + ' did not reach the ticket'));
    await waitIdle();
    assert.deepEqual(await sold(), oneMore(before), 'after ' + what);
    assert.equal(await page.focused(), 'code-input', 'the focus is back on the scan field after ' + what);
  }

  // Actions of the screen after which the next scan must land, in the order a cashier meets them.
  const ACTIONS = [
    {name: 'a search result picked', async run() {
      await page.fill('#code-input', 'Coffret cadeau');
      await page.press('#code-input', 'Enter');
      await page.waitForSelector('#choices-box:not([hidden])');
      assert.equal(await page.inputValue('#code-input'), 'Coffret cadeau', 'the search keeps its text');
      // A short window shows part of the list: the cashier scrolls to the article.
      await page.evaluate(() => document.querySelector('#choices button[data-ref="AR000001"]').scrollIntoView({block: 'nearest'}));
      await page.click('#choices button[data-ref="AR000001"]');
      await waitIdle();
    }},
    {name: '"+" on a line', async run() {
      await page.click('#lines-body tr:first-child button[title="Plus"]');
    }},
    {name: 'a customer chosen', async run() {
      await page.click('#customer-button');
      await page.fill('#customer-search', TRADE.CT_INTITULE);
      await page.press('#customer-search', 'Enter');
      const choice = `#customer-results button[data-ct="${TRADE.CT_NUM}"]`;
      await page.waitForSelector(choice);
      assert.equal(await page.textContent(choice + ' .detail'), `${TRADE.CT_CODEPOSTAL} ${TRADE.CT_VILLE} · ${TRADE.N_CATTARIFLIB}`);
      await page.click(choice);
      await page.waitForSelector('#panel', {state: 'hidden'});
      await waitIdle();
      assert.equal(await page.textContent('#ticket-category'), 'Tarif : ' + TRADE.N_CATTARIFLIB, 'the trade prices are named on the ticket');
    }},
    {name: 'a tab of the actions', async run() { await page.click('#tab-ticket'); await page.click('#tab-sale'); }},
    {name: '"Sans ticket" ticked then unticked', async run() {
      await h.act(page, '#receipt-skip');
      await page.click('#receipt-skip');
      assert.equal(await page.evaluate(() => document.getElementById('receipt-skip').checked), false);
      await page.click('#tab-sale');
    }},
    {name: 'F3 then Escape (the customer dialog)', async run() {
      await page.keyboard('F3');
      await page.waitForSelector('#panel:not([hidden])');
      await page.keyboard('Escape');
      await page.waitForSelector('#panel', {state: 'hidden'});
    }},
    {name: 'a partial payment', async run() {
      await page.fill('#pay-amount', '1,50');
      await page.click('#pay-modes button[data-mode="2"]');
      await waitIdle();
      assert.match(await page.textContent('#payments-taken'), /Carte bancaire\s*1,50 €/);
    }},
    {name: 'a payment removed', async run() {
      await page.click('#payments-taken .payment-row button');
      await waitIdle();
      assert.equal(await page.count('#payments-taken .payment-row'), 0);
    }},
    {name: 'the paused list closed', async run() {
      await h.act(page, '#act-paused');
      await page.waitForSelector('#panel:not([hidden])');
      await page.click('#panel-close');
    }},
    {name: 'the ticket paid in cash (a new ticket)', async run() {
      const paid = await onScreen();
      await page.fill('#pay-amount', '500');
      await page.click('#pay-modes button[data-mode="' + CASH.CBINDICE + '"]');
      await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, paid);
      await waitIdle();
      // The change stays in view on the new, empty ticket.
      assert.equal(await page.isVisible('#change-box'), true);
      assert.equal(await page.textContent('#change-piece'), paid);
    }}
  ];

  // The basket's save does not hold up the next scan: with the back end's answer to the save held
  // back, the line is on the screen and the next code is looked up and added; the saves then go
  // out one after the other, the last with every line, and a reload shows them all.
  test('a save held back holds up no scan; the saves keep their order and a reload keeps every line', async () => {
    const piece = await onScreen();
    const save = '/api/cashdesk/tickets/update/' + encodeURIComponent(piece);
    const codes = ['AR000003', 'AR000004'].map((ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE);
    const rows = () => page.count('#lines-body tr');
    const saves = (mark) => proxy.since(mark).filter((e) => e.path === save);
    const start = await rows();
    const mark = proxy.mark();
    proxy.closeGate(save);
    try {
      await page.fill('#code-input', codes[0]);
      await page.press('#code-input', 'Enter');
      await page.waitForFunction((n) => document.querySelectorAll('#lines-body tr').length > n, start);
      await page.fill('#code-input', codes[1]);
      await page.press('#code-input', 'Enter');
      await page.waitForFunction((n) => document.querySelectorAll('#lines-body tr').length > n, start + 1);
      assert.equal(saves(mark)[0].status, undefined, 'the second line is on the screen before the first save is answered');
      assert.ok(proxy.since(mark).some((e) => e.path.endsWith('/fartenumrefs/get') && e.bodyText.includes(codes[1])));
    } finally {
      proxy.openGate(save);
    }
    await waitIdle();
    const bodies = saves(mark).map((e) => JSON.parse(e.bodyText));
    assert.deepEqual(bodies.map((b) => b.LIGNES.length), bodies.map((b) => b.LIGNES.length).slice().sort((x, y) => x - y), 'in the order of the changes');
    assert.equal(bodies[bodies.length - 1].LIGNES.length, start + 2);
    await page.reload();
    await page.waitForSelector('#cashdesk-page');
    await page.waitForFunction((n) => document.querySelectorAll('#lines-body tr').length === n, start + 2);
    await waitIdle();
    assert.equal(await onScreen(), piece);
  });

  for (const [width, height] of SIZES) {
    const size = width + 'x' + height;

    test(`${size}: a scan right after each action lands in the ticket`, async (t) => {
      await page.setViewport(width, height);
      for (const action of ACTIONS) {
        await t.test(action.name, async () => {
          await action.run();
          await scanLands(action.name);
        });
      }
      // The change given goes with the next ticket's first line: the amounts shown are that sale's.
      assert.equal(await page.isVisible('#change-box'), false, 'the change gone at the next ticket\'s first scan');
      assert.equal(await page.focused(), 'code-input');
      await h.shot(page, 'cashdesk-after-scans');
    });

    test(`${size}: a scan while a dialog is open waits for it, then lands`, async () => {
      await h.act(page, '#act-session');
      await page.waitForSelector('#panel:not([hidden])');
      const before = await sold();
      await page.scanner(SCANNED.AR_CODEBARRE);
      await page.waitForSelector('#message-bar:not([hidden])');
      assert.match(await page.textContent('#message-text'), new RegExp('Code ' + SCANNED.AR_CODEBARRE + ' reçu'));
      assert.deepEqual(await sold(), before, 'nothing is rung up behind the dialog');
      await h.shot(page, 'cashdesk-scan-behind-dialog');
      await page.keyboard('Escape');
      await scannedArrived(before);
      await waitIdle();
      assert.deepEqual(await sold(), oneMore(before));
    });

    test(`${size}: the ticket, its totals, the payment panel and every action are on screen without scrolling`, async () => {
      await page.setViewport(width, height);
      const view = await page.viewport();
      assert.deepEqual(view, {width, height});
      const inside = async (selector) => {
        const b = await page.box(selector);
        assert.ok(b, selector + ' is shown');
        assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= width + 0.5 && b.y + b.height <= height + 0.5,
                  `${selector} inside ${size}: ${JSON.stringify(b)}`);
      };
      assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight <= window.innerHeight), true, 'the page does not scroll');
      for (const s of ['#code-input', '#lines-scroll', '#total-ttc', '#total-due', '#pay-amount', '#shortcut-hint']) await inside(s);
      const modes = await page.count('#pay-modes button');
      for (let i = 1; i <= modes; i++) await inside(`#pay-modes button:nth-child(${i})`);
      const groups = await page.evaluate(() => [...document.querySelectorAll('#actions .action-group')].map((g) => ({
        group: g.getAttribute('data-group'), buttons: [...g.querySelectorAll('button, input')].map((b) => b.id)})));
      for (const {group, buttons} of groups) {
        await inside('#tab-' + group);
        await page.click('#tab-' + group);
        for (const id of buttons) await inside('#' + id);
        await h.shot(page, 'cashdesk-actions-' + group);
      }
      await page.click('#tab-sale');
      // The unit price keeps clear of the quantity buttons, and amounts do not wrap.
      const plus = await page.box('#lines-body tr:first-child button[title="Plus"]');
      const price = await page.box('#lines-body tr:first-child td:nth-child(3)');
      assert.ok(price.x >= plus.x + plus.width, `unit price ${JSON.stringify(price)} clear of "+" ${JSON.stringify(plus)}`);
      const lineHeight = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('#total-ttc')).lineHeight) || 0);
      const total = await page.box('#total-ttc');
      assert.ok(!lineHeight || total.height < 1.5 * lineHeight, 'the total on one line');
    });

    // Where the header has no room for it beside its buttons (800 wide), a message takes a row of
    // its own under them, and the screen below moves down by that row, all of it still in the window.
    test(`${size}: a message covers nothing of the scan field and moves nothing; an error stays, a success fades`, async () => {
      const field = await page.box('#code-input');
      const pay = await page.box('#pay-amount');
      await page.scanner('CODE-INCONNU-' + width);
      await page.waitForSelector('#message-bar.error');
      await waitIdle();
      if (width >= 1024) {
        assert.deepEqual(await page.box('#code-input'), field, 'the scan field stays where it was');
        assert.deepEqual(await page.box('#pay-amount'), pay);
      } else {
        const moved = await page.box('#code-input');
        assert.deepEqual([moved.x, moved.width], [field.x, field.width], 'the scan field only moves down');
        for (const s of ['#total-due', '#pay-amount', '#shortcut-hint']) {
          const b = await page.box(s);
          assert.ok(b.y >= 0 && b.y + b.height <= height + 0.5, s + ' in the window under the message: ' + JSON.stringify(b));
        }
      }
      const bar = await page.box('#message-bar'), now = await page.box('#code-input');
      assert.ok(bar.y + bar.height <= now.y || bar.y >= now.y + now.height || bar.x + bar.width <= now.x,
                'the message leaves the scan field clear');
      await h.shot(page, 'cashdesk-error-message');
      await new Promise((r) => setTimeout(r, 5000));
      assert.equal(await page.isVisible('#message-bar'), true, 'an error stays until it is closed');
      await page.click('#message-close');
      assert.equal(await page.isVisible('#message-bar'), false);
      if (width >= 1024) assert.deepEqual(await page.box('#code-input'), field);
      await page.fill('#code-input', '');
      await scanLands('an error closed');
      await h.act(page, '#act-save');
      await page.waitForSelector('#message-bar.success');
      await page.waitForSelector('#message-bar', {state: 'hidden', timeout: 8000});
    });

    test(`${size}: Enter in the amount field pays the amount shown, in the French form, in cash`, async () => {
      const piece = await onScreen();
      const due = await page.textContent('#total-due');
      await page.click('#pay-amount');
      assert.equal((await page.inputValue('#pay-amount')) + ' €', due, 'the field shows the amount due as the totals do');
      await page.press('#pay-amount', 'Enter');
      await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece);
      await waitIdle();
      const rows = h.query(backend.db, `SELECT N_REGLEMENT AS mode, RG_MONTANT AS m, ZTICKET_STATUS AS s FROM VTQ_TICKREGLEMENT
                                        JOIN VTQ_TICKENTETE USING (DO_PIECE_INTERNAL) WHERE DO_PIECE_INTERNAL = '${piece}'`);
      assert.deepEqual(rows.map((r) => [r.mode, r.s]), [[String(CASH.CBINDICE), 2]]);
      assert.equal(rows[0].m.toFixed(2).replace('.', ',') + ' €', due);
      assert.equal(await page.focused(), 'code-input');
    });

    // The shell answers the download command with its reason when it refuses the package, or
    // when the download or the verification fails after the package has arrived.
    for (const c of [{when: 'refused at once', reason: 'Paquet de mise à jour refusé : plus de 1073741824 octets', complete: false},
                     {when: 'failed verification after the download', reason: 'Signature du paquet invalide', complete: true}]) {
      test(`${size}: the update page, package ${c.when}: the reason and the way back to the cash desk`, async () => {
        await page.goto(web.url + '/update-app');
        await page.waitForSelector('#update-page:not([hidden])');
        await page.evaluate(({reason, complete}) => {
          window.__shellAnswers.download_latest_update = () => new Promise((resolve, reject) => {
            if (complete) window.__shellEmit('download-complete', true);
            setTimeout(() => reject(reason), 50);
          });
        }, c);
        await page.click('#install-button');
        await page.waitForSelector('#update-failed:not([hidden])');
        assert.equal(await page.textContent('#update-reason'), c.reason);
        assert.equal(await page.isVisible('#update-downloaded'), false, 'no longer "installation en cours"');
        await h.shot(page, 'update-failed-' + (c.complete ? 'verification' : 'refused'));
        await page.click('#update-back');
        await page.waitForSelector('#cashdesk-page:not([hidden])');
        await waitIdle();
        await scanLands('the way back from the update page');
      });
    }
  }
});
