// The cash-desk screen's layout as a cashier meets it every hour, in both engines at 1024×768 and
// 1366×768: a scan on a closed ticket shown on the screen lands on a new ticket, the basket shows
// enough lines and follows the last one changed, names stay readable, every dialog's buttons are
// in the window without scrolling, search results tell articles apart, and a message hides no
// button.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const CASH = demo.MREGLEMENTS.find((m) => m.ZCD_IS_ESPECE);
// Articles that ring up at once on their barcode (no variant, no composition, one barcode).
const composed = new Set(demo.NOMENCLATURES.map((n) => n.AR_REF));
const variants = new Set([...demo.ARTGAMMES.map((g) => g.AR_REF), ...demo.ARTENUMREFS.map((e) => e.AR_REF),
                          ...demo.CONDITIONS.map((c) => c.AR_REF)]);
const PLAIN = demo.ARTICLES.filter((a) => a.AR_CODEBARRE && !composed.has(a.AR_REF) && !variants.has(a.AR_REF) && a.AR_PRIXVEN > 0);
const BASKET = PLAIN.slice(0, 14);
// Two articles of the same name, told apart by their reference and barcode.
const byName = new Map();
for (const a of demo.ARTICLES) byName.set(a.AR_DESIGN, [...(byName.get(a.AR_DESIGN) || []), a]);
const SAME_NAME = [...byName.values()].find((g) => g.length > 1);
// [width, height, lines at least in view, characters of a name readable at least]: the window
// outside fullscreen, and the shops' screens.
const SIZES = [[800, 600, 5, 20], [1024, 768, 8, 30], [1366, 768, 12, 30]];

eachEngine('the cash-desk layout', (engine) => {
  const rig = {};
  let page;
  const waitIdle = () => h.waitIdle(page);
  const onScreen = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE);

  before(async () => {
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(15000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  async function scan(code) {
    const n = await page.evaluate(() => window.VTQ.currentTicket().LIGNES.reduce((a, l) => a + l.DL_QTE, 0));
    await page.scanner(code);
    await page.waitForFunction((before) => window.VTQ.currentTicket().LIGNES.reduce((a, l) => a + l.DL_QTE, 0) > before, n);
    await waitIdle();
  }
  async function payAll() {
    const piece = (await onScreen()).DO_PIECE_INTERNAL;
    await page.click('#pay-amount');
    // The amount offered settles it in cash, the stamp of a basket of 150 € or more included.
    await page.press('#pay-amount', 'Enter');
    await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece);
    await waitIdle();
    return piece;
  }

  // Rows of the basket wholly in view inside the list, below its headings.
  const linesInView = () => page.evaluate(() => {
    const box = document.getElementById('lines-scroll').getBoundingClientRect();
    // The headings' cells stick at the top of the list (not their row, which scrolls away).
    const top = document.querySelector('.lines thead th').getBoundingClientRect().bottom;
    return [...document.querySelectorAll('#lines-body tr')].filter((tr) => {
      const r = tr.getBoundingClientRect();
      return r.top >= top - 0.5 && r.bottom <= box.bottom + 0.5;
    }).map((tr) => tr.querySelector('[data-line]')?.getAttribute('data-line') || tr.textContent);
  });
  const lineInView = (pk) => linesInView().then((ids) => ids.includes(pk));
  const lineOf = (ref) => page.evaluate((r) => window.VTQ.currentTicket().LIGNES.find((l) => l.AR_REF === r).PK_ID, ref);

  async function inWindow(selector, size) {
    const b = await page.box(selector);
    assert.ok(b, selector + ' is shown');
    assert.ok(b.x >= -0.5 && b.y >= -0.5 && b.x + b.width <= size[0] + 0.5 && b.y + b.height <= size[1] + 0.5,
              `${selector} inside ${size[0]}x${size[1]}: ${JSON.stringify(b)}`);
  }

  // Every button of the open dialog in the window and not scrolled out of its box; the
  // choices of a list (tickets, customers, lines) are the list's, not the dialog's buttons.
  const dialogButtonsOut = () => page.evaluate(() => {
    const dialog = [...document.querySelectorAll('.modal')].find((m) => !m.hidden);
    if (!dialog) return ['no dialog open'];
    const out = [];
    for (const b of dialog.querySelectorAll('button, input[type="submit"]')) {
      if (b.closest('.choice, .list, .count-grid') && !b.closest('.modal-actions')) continue;
      const r = b.getBoundingClientRect();
      if (!r.width || !r.height) continue;
      let clip = {top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth};
      for (let p = b.parentElement; p && p !== document.body; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (/(auto|scroll|hidden)/.test(s.overflowY + s.overflowX)) {
          const c = p.getBoundingClientRect();
          clip = {top: Math.max(clip.top, c.top), left: Math.max(clip.left, c.left),
                  bottom: Math.min(clip.bottom, c.bottom), right: Math.min(clip.right, c.right)};
        }
      }
      if (r.top < clip.top - 0.5 || r.left < clip.left - 0.5 || r.bottom > clip.bottom + 0.5 || r.right > clip.right + 0.5) {
        out.push((b.id || b.textContent.trim()) + ' ' + JSON.stringify({top: r.top, bottom: r.bottom, clip}));
      }
    }
    return out;
  });

  // The dialogs of the screen, each opened as the cashier opens it (a closed ticket is shown for
  // those that need one), then closed.
  const DIALOGS = [
    {name: 'the customer (F3)', open: () => page.keyboard('F3')},
    // The line last scanned, which the basket keeps in view, else the last line that has one.
    {name: 'the line\'s discount and price', open: async () => {
      const pk = await page.evaluate(() => {
        const buttons = [...document.querySelectorAll('#lines-body button[data-line-edit]')];
        const b = buttons.find((x) => x.closest('tr').classList.contains('current')) || buttons.at(-1);
        return b.getAttribute('data-line-edit');
      });
      await page.click(`#lines-body button[data-line-edit="${pk}"]`);
    }},
    {name: 'the ticket discount', open: () => h.act(page, '#act-discount')},
    {name: 'a gift card sold', open: () => h.act(page, '#act-giftcard')},
    {name: 'the paused tickets', open: () => h.act(page, '#act-paused')},
    {name: 'the session\'s tickets', open: () => h.act(page, '#act-session')},
    {name: 'cash in and out', open: () => h.act(page, '#act-cashops')},
    {name: 'the X closing', open: () => h.act(page, '#act-x')},
    {name: 'the session report', open: () => h.act(page, '#act-report')},
    {name: 'the journals', open: () => h.act(page, '#act-journals')},
    {name: 'the signatures checked', open: () => h.act(page, '#act-verify')},
    {name: 'the free fields', open: () => h.act(page, '#act-fields')},
    {name: 'cancelling the ticket (a question)', open: () => h.act(page, '#act-cancel'), close: '#modal-no'},
    {name: 'the Z closing\'s count', open: async () => { await h.act(page, '#act-z'); await page.click('#modal-yes'); }},
    {name: 'the ticket\'s journal', closed: true, open: () => h.act(page, '#act-trace')},
    {name: 'the return voucher', closed: true, open: () => h.act(page, '#act-return')},
    {name: 'the payment fix', closed: true, open: () => h.act(page, '#act-fix')}
  ];

  for (const size of SIZES) {
    const [width, height, atLeast, readable] = size;
    const name = width + 'x' + height;

    test(`${name}: a scan while a closed ticket is shown opens a new ticket and rings the article up on it`, async (t) => {
      await page.setViewport(width, height);
      await scan(BASKET[0].AR_CODEBARRE);
      const sold = await payAll();
      const ways = [
        {name: '"Dernier ticket"', show: () => h.act(page, '#act-last')},
        {name: 'a ticket picked from the session\'s list', async show() {
          await h.act(page, '#act-session');
          await page.click(`#panel-body button[data-piece="${sold}"]`);
          await page.waitForSelector('#panel', {state: 'hidden'});
        }}
      ];
      for (const way of ways) {
        await t.test(way.name, async () => {
          await way.show();
          await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, sold);
          await waitIdle();
          await page.scanner(BASKET[1].AR_CODEBARRE);
          await page.waitForFunction((p) => {
            const t = window.VTQ.currentTicket();
            return t.ENTETE.DO_PIECE_INTERNAL !== p && t.LIGNES.length > 0;
          }, sold);
          await waitIdle();
          const now = await page.evaluate(() => window.VTQ.currentTicket());
          assert.equal(now.ENTETE.ZTICKET_STATUS, 0, 'an open ticket');
          assert.deepEqual(now.LIGNES.map((l) => [l.AR_REF, l.DL_QTE]), [[BASKET[1].AR_REF, 1]], 'the code scanned, once');
          assert.equal(await page.isVisible('#message-bar.error'), false, 'no refusal');
          // The next way starts from the same closed ticket: this basket is given up.
          await h.act(page, '#act-cancel');
          await page.click('#modal-yes');
          await page.waitForFunction(() => window.VTQ.currentTicket().LIGNES.length === 0);
          await waitIdle();
        });
      }
    });

    test(`${name}: at least ${atLeast} basket lines in view, names readable to ${readable} characters, the list following the line changed`, async (t) => {
      await page.setViewport(width, height);
      for (const a of BASKET) await scan(a.AR_CODEBARRE);
      const shown = await linesInView();
      t.diagnostic(`${shown.length} basket lines in view at ${name}`);
      assert.ok(shown.length >= Math.min(atLeast, BASKET.length), `${shown.length} lines in view at ${name}`);
      assert.ok(await lineInView(await lineOf(BASKET.at(-1).AR_REF)), 'the last line scanned is in view');
      // Scanned again, the first article's line takes one more and comes into view.
      await scan(BASKET[0].AR_CODEBARRE);
      assert.ok(await lineInView(await lineOf(BASKET[0].AR_REF)), 'the line just changed is in view');
      // Every name shows at least its first characters, with room for the ellipsis of a longer one.
      const cut = await page.evaluate((n) => [...document.querySelectorAll('#lines-body .design')].map((d) => {
        const probe = document.createElement('span');
        probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;font:' + getComputedStyle(d).font;
        probe.textContent = d.textContent.slice(0, n) + (d.textContent.length > n ? '…' : '');
        document.body.appendChild(probe);
        const need = probe.getBoundingClientRect().width;
        probe.remove();
        return d.clientWidth + 0.5 < need ? d.textContent + ': ' + d.clientWidth + ' < ' + need : null;
      }).filter(Boolean), readable);
      assert.deepEqual(cut, [], 'names cut before ' + readable + ' characters');
      for (const s of ['#code-input', '#total-ttc', '#total-due', '#pay-amount', '#pay-modes', '#payments-taken']) await inWindow(s, size);
      assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight <= window.innerHeight), true, 'the page does not scroll');
      await h.shot(page, 'cashdesk-basket');
    });

    // After the basket above: the last line scanned stays in view through every tab of the
    // actions, whatever room each takes from the lines' box.
    test(`${name}: the basket follows its last line through a change of the layout`, async () => {
      await page.setViewport(width, height);
      const last = PLAIN[BASKET.length + SIZES.findIndex((x) => x[0] === width)];
      await scan(last.AR_CODEBARRE);
      const pk = await lineOf(last.AR_REF);
      const tabs = await page.evaluate(() => [...document.querySelectorAll('#action-tabs button')].map((b) => '#' + b.id));
      for (const tab of [...tabs.slice(1), tabs[0]]) {
        await page.click(tab);
        await page.waitForFunction((id) => {
          const box = document.getElementById('lines-scroll').getBoundingClientRect();
          const top = document.querySelector('.lines thead th').getBoundingClientRect().bottom;
          const row = document.querySelector(`#lines-body [data-line="${id}"]`).closest('tr').getBoundingClientRect();
          return row.top >= top - 0.5 && row.bottom <= box.bottom + 0.5;
        }, pk).catch(async () => assert.fail('the last line scanned out of view after ' + tab + ': ' + JSON.stringify(await page.evaluate((id) => {
          const box = document.getElementById('lines-scroll');
          const row = document.querySelector(`#lines-body [data-line="${id}"]`)?.closest('tr');
          return {box: box.getBoundingClientRect(), scrollTop: box.scrollTop, scrollHeight: box.scrollHeight, row: row?.getBoundingClientRect(),
                  current: row?.classList.contains('current'), rows: document.querySelectorAll('#lines-body tr').length};
        }, pk))));
      }
    });

    // A size and colour, a pack: what tells the line apart leads the line under its name, in
    // full, and the whole name shows on hover.
    test(`${name}: a variant's and a pack's line show what tells them apart`, async () => {
      const variant = demo.ARTENUMREFS.find((e) => e.AR_REF === 'AR000039' && e.AG_NO1LIB && e.AG_NO2LIB);
      const pack = demo.CONDITIONS.find((c) => c.AR_REF === 'AR000007' && c.EC_QUANTITE > 1);
      await scan(variant.AE_CODEBARRE);
      await scan(pack.CO_CODEBARRE);
      const pks = await page.evaluate(([v, p]) => {
        const lines = window.VTQ.currentTicket().LIGNES;
        return [lines.find((l) => l.AG_NO1LIB === v.AG_NO1LIB && l.AG_NO2LIB === v.AG_NO2LIB && l.AR_REF === v.AR_REF).PK_ID,
                lines.find((l) => l.AR_REF === p.AR_REF && l.EU_ENUMERE === p.EC_ENUMERE).PK_ID];
      }, [variant, pack]);
      const seen = await page.evaluate((ids) => ids.map((id) => {
        const tr = document.querySelector(`#lines-body [data-line="${id}"]`).closest('tr');
        const d = tr.querySelector('.line-detail');
        const probe = document.createElement('span');
        probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;font:' + getComputedStyle(d).font;
        probe.textContent = d.textContent.split(' · AR')[0];
        document.body.appendChild(probe);
        const need = probe.getBoundingClientRect().width;
        probe.remove();
        return {detail: d.textContent, shown: d.clientWidth + 0.5 >= need, title: tr.cells[0].title};
      }), pks);
      assert.match(seen[0].detail, new RegExp('^' + variant.AG_NO1LIB + ' · ' + variant.AG_NO2LIB + ' · AR000039'));
      assert.match(seen[1].detail, new RegExp('^' + pack.EC_ENUMERE + ' · AR000007'));
      assert.deepEqual(seen.map((x) => x.shown), [true, true], 'shown in full: ' + JSON.stringify(seen));
      assert.ok(seen[1].title.startsWith(demo.ARTICLES.find((a) => a.AR_REF === 'AR000007').AR_DESIGN + ' — ' + pack.EC_ENUMERE), seen[1].title);
      await h.shot(page, 'cashdesk-variant-pack');
    });

    // The basket's quantity and unit price are the receipt's, and multiply to the line's amount:
    // AR000007's "Pack de 6" at 20,31 € counts its packs; 1,5 packs typed is 9 units, not a
    // whole pack, at 20,31 / 6 = 3,385: 9 × 3,385 = 30,465 -> 30,47; no price of two decimals
    // gives it (3,39 × 9 = 30,51, 3,38 × 9 = 30,42), so it reads 30,47 € "pour 9"; 12 typed on
    // that line of units is 2 whole packs again (40,62), and "+" adds a pack (60,93). The pack's
    // name under its price makes the row no taller, and its cells hold their figures.
    test(`${name}: a pack's line and a part of a pack show the receipt's figures`, async () => {
      const pack = demo.CONDITIONS.find((c) => c.AR_REF === 'AR000007' && c.EC_ENUMERE === 'Pack de 6');
      const packLine = () => page.evaluate((p) => window.VTQ.currentTicket().LIGNES.find((l) => l.AR_REF === p.AR_REF && l.EU_ENUMERE === p.EC_ENUMERE)?.PK_ID, pack);
      // The line starts at one pack: an earlier one of the basket is taken off first.
      const earlier = await packLine();
      if (earlier) {
        await page.click(`#lines-body tr:has(input[data-line="${earlier}"]) button[title="Supprimer la ligne"]`);
        await page.waitForFunction((id) => !window.VTQ.currentTicket().LIGNES.some((l) => l.PK_ID === id), earlier);
        await waitIdle();
      }
      await scan(pack.CO_CODEBARRE);
      const pk = await packLine();
      const seen = () => page.evaluate((id) => {
        const tr = document.querySelector(`#lines-body [data-line="${id}"]`).closest('tr');
        // The row's height with the pack's name under the price, and without it.
        const label = tr.querySelector('.unit-pack, .unit-for'), height = tr.getBoundingClientRect().height;
        if (label) label.style.display = 'none';
        const without = tr.getBoundingClientRect().height;
        if (label) label.style.display = '';
        const cut = [...tr.cells].slice(1, 5).filter((c) => c.scrollWidth > c.clientWidth + 0.5).map((c) => c.textContent);
        return {qty: tr.querySelector('input.qty-value').value, price: tr.cells[2].querySelector('.unit-price').textContent,
                pack: tr.cells[2].querySelector('.unit-pack')?.textContent || null, for: tr.cells[2].querySelector('.unit-for')?.textContent || null,
                amount: tr.cells[4].textContent,
                taller: height > without + 0.5, cut};
      }, pk);
      const CASES = [
        {type: null, want: {qty: '1', price: '20,31 €', pack: 'Pack de 6', amount: '20,31 €'}, units: 6},
        {type: '1,5', want: {qty: '9', price: '30,47 €', pack: null, for: 'pour 9', amount: '30,47 €'}, units: 9},
        {type: '12', want: {qty: '2', price: '20,31 €', pack: 'Pack de 6', amount: '40,62 €'}, units: 12},
        {type: '+', want: {qty: '3', price: '20,31 €', pack: 'Pack de 6', amount: '60,93 €'}, units: 18}
      ];
      for (const c of CASES) {
        // Typed and confirmed in one step on the row as drawn now (the basket may be drawn again
        // between two commands, when the line's stock comes).
        if (c.type) {
          await page.evaluate(([id, typed]) => {
            const field = document.querySelector(`#lines-body input.qty-value[data-line="${id}"]`);
            if (typed === '+') return field.closest('tr').querySelector('button[title="Plus"]').click();
            field.value = typed;
            field.dispatchEvent(new Event('change', {bubbles: true}));
          }, [pk, c.type]);
        }
        await waitIdle();
        const s = await seen();
        assert.deepEqual({qty: s.qty, price: s.price, pack: s.pack, for: s.for, amount: s.amount}, {for: null, ...c.want}, 'after ' + c.type);
        assert.deepEqual([s.taller, s.cut], [false, []], 'after ' + c.type + ': ' + JSON.stringify(s));
        assert.equal(await page.evaluate((id) => window.VTQ.currentTicket().LIGNES.find((l) => l.PK_ID === id).DL_QTE, pk), c.units);
      }
      await h.shot(page, 'cashdesk-pack-figures');
    });

    test(`${name}: every dialog's buttons are in the window without scrolling`, async (t) => {
      await page.setViewport(width, height);
      for (const d of DIALOGS) {
        await t.test(d.name, async () => {
          if (d.closed && (await onScreen()).ZTICKET_STATUS !== 2) {
            if (!(await page.evaluate(() => window.VTQ.currentTicket().LIGNES.length))) await scan(BASKET[2].AR_CODEBARRE);
            const piece = await payAll();
            await h.act(page, '#act-last');
            await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, piece);
            await waitIdle();
          }
          if (!d.closed && (await onScreen()).ZTICKET_STATUS !== 0) {
            await scan(BASKET[3].AR_CODEBARRE);
          }
          await d.open();
          await page.waitForFunction(() => [...document.querySelectorAll('.modal')].some((m) => !m.hidden));
          await waitIdle();
          assert.deepEqual(await dialogButtonsOut(), [], d.name);
          await h.shot(page, 'dialog-' + d.name.replace(/[^a-z0-9]+/gi, '-').replace(/^-|-$/g, ''));
          await page.click(d.close || '#panel-close');
          await page.waitForFunction(() => [...document.querySelectorAll('.modal')].every((m) => m.hidden));
          await waitIdle();
        });
      }
    });

    test(`${name}: search results show each article's reference and barcode beside its name and price`, async () => {
      await page.setViewport(width, height);
      await page.fill('#code-input', SAME_NAME[0].AR_DESIGN);
      await page.press('#code-input', 'Enter');
      await page.waitForSelector('#choices-box:not([hidden])');
      await waitIdle();
      for (const a of SAME_NAME) {
        const text = await page.textContent(`#choices button[data-ref="${a.AR_REF}"]`);
        for (const part of [a.AR_DESIGN, a.AR_REF, a.AR_CODEBARRE]) assert.ok(text.includes(part), part + ' in ' + text);
      }
      await h.shot(page, 'cashdesk-search-same-name');
      await page.keyboard('Escape');
      await page.fill('#code-input', '');
    });

    // The change of the last sale stays up on the next ticket until its first line, with the
    // sale's message in the header: the payment buttons it pushes down must not run into the
    // shortcut hint under them, nor out of the window, and the hint stays whole in the window.
    test(`${name}: the change shown after a cash sale leaves every payment button and the shortcut hint clear`, async () => {
      await page.setViewport(width, height);
      await scan(PLAIN[0].AR_CODEBARRE);
      const piece = (await onScreen()).DO_PIECE_INTERNAL;
      await page.fill('#pay-amount', '100');
      await page.click(`#pay-modes button[data-mode="${CASH.CBINDICE}"]`);
      await page.waitForFunction((p) => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, piece);
      await waitIdle();
      await page.waitForSelector('#change-box');
      const clash = await page.evaluate(() => {
        const box = document.getElementById('shortcut-hint'), hint = box.getBoundingClientRect();
        const cut = hint.bottom > window.innerHeight + 0.5 || box.scrollHeight > box.clientHeight + 0.5 ? ['the shortcut hint cut'] : [];
        return cut.concat([...document.querySelectorAll('#pay-modes button')].flatMap((b) => {
          const r = b.getBoundingClientRect();
          if (!r.width || !r.height) return [];
          const under = hint.height > 0 && r.left < hint.right && r.right > hint.left && r.top < hint.bottom && r.bottom > hint.top;
          const out = r.bottom > window.innerHeight + 0.5 || r.right > window.innerWidth + 0.5;
          return under || out ? [b.textContent.trim() + (under ? ' over the shortcut hint' : ' out of the window')] : [];
        }));
      });
      await h.shot(page, 'cashdesk-change-shown');
      assert.deepEqual(clash, [], 'payment buttons clear of the hint and in the window');
      await scan(PLAIN[1].AR_CODEBARRE);
      assert.equal(await page.isVisible('#change-box'), false, 'the change gone at the next sale\'s first line');
    });

    // The longest texts the screen tells: every function's settings unreadable, and a closing that
    // did not go through, with its reason. Each reads whole, and hides no button.
    test(`${name}: the longest messages read whole`, async () => {
      await page.setViewport(width, height);
      const texts = await page.evaluate(() => [
        window.VTQ.functions.unreadableText({unreadable: ['FN_TIMBRE_PARAMS.TR_ITEMS[2].ESP_MT_BORNE_SUP', 'FN_REMISEG_PARAMS.COUPURE_MIN',
                                                          'FN_FOND_CAISSE_PARAMS', 'FN_MVTS_CAISSE_PARAMS.NATURE_ITEMS[1].CG_NUM',
                                                          'FN_RETOURS_PARAMS', 'FN_CARTECADEAUX_PARAMS', 'FN_CASHOPTS_PARAMS']}),
        window.VTQ.deskState.notClosedText('C01-20261216-000123', "la caisse n'a pas pu enregistrer le ticket")]);
      for (const [i, text] of texts.entries()) {
        const seen = await page.evaluate((t) => {
          window.VTQ.dom.message(t, 'error');
          const box = document.getElementById('message-text'), bar = box.parentElement.getBoundingClientRect();
          const covered = [...document.querySelectorAll('button, input, select')].filter((b) => {
            if (b.closest('#message-bar')) return false;
            const r = b.getBoundingClientRect();
            return r.width && r.height && r.left < bar.right && r.right > bar.left && r.top < bar.bottom && r.bottom > bar.top;
          }).map((b) => b.id || b.textContent.trim());
          return {whole: box.scrollHeight <= box.clientHeight + 1, inWindow: bar.bottom <= window.innerHeight, covered};
        }, text);
        await h.shot(page, 'cashdesk-long-message-' + (i + 1));
        assert.deepEqual(seen, {whole: true, inWindow: true, covered: []}, text);
        await page.click('#message-close');
      }
    });

    test(`${name}: a message hides no button, "Se déconnecter" included`, async () => {
      await page.setViewport(width, height);
      await page.scanner('CODE-INCONNU-AVEC-UN-TEXTE-ASSEZ-LONG-' + width);
      await page.waitForSelector('#message-bar.error');
      await waitIdle();
      const covered = await page.evaluate(() => {
        const bar = document.getElementById('message-bar').getBoundingClientRect();
        return [...document.querySelectorAll('button, input, select')].filter((b) => {
          if (b.closest('#message-bar')) return false;
          const r = b.getBoundingClientRect();
          if (!r.width || !r.height) return false;
          return r.left < bar.right && r.right > bar.left && r.top < bar.bottom && r.bottom > bar.top;
        }).map((b) => b.id || b.textContent.trim());
      });
      assert.deepEqual(covered, [], 'buttons under the message');
      await h.shot(page, 'cashdesk-message');
      await page.click('#message-close');
      await page.fill('#code-input', '');
    });
  }
});
