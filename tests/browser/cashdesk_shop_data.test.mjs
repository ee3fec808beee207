// A shop's own data, as its server sends it (the shared generator's sync-down body at scale S,
// seed 1), loaded through the sync-down page, then five of its articles rung up; each amount was
// worked out by hand from the body's rows, written beside it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';

const GENERATOR = h.GENERATOR;
const missing = h.missingTools();
if (!fs.existsSync(GENERATOR)) missing.push('the shared data generator');

// The body as generated; only its cash desk is made one this workstation can sell on.
const shopData = h.sellableShopData;

describe('a shop\'s data priced as its rows mean', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  let rig, page, backend, data;
  const db = (sql) => h.query(backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const code = (ref) => data.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
  const rows = (key, ref) => data[key].filter((r) => r.AR_REF === ref);
  const stored = (piece) => ({
    head: db(`SELECT DO_TOTALTTC AS ttc, DO_TOTALHT AS ht, DO_TAXES AS tax, DO_TAXE_ITEMS_JSON AS taxes FROM VTQ_TICKENTETE
              WHERE DO_PIECE_INTERNAL = '${piece}'`)[0],
    lines: db(`SELECT AR_REF AS ref, DL_QTE AS q, DL_TTC AS ttc, DL_MONTANTHT AS ht, DL_MONTANTTTC AS m FROM VTQ_TICKLIGNE
               WHERE DO_PIECE_INTERNAL = '${piece}' ORDER BY DL_NO`)
  });
  async function scan(text) {
    await page.fill('#code-input', text);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '' || !document.getElementById('message-bar').hidden);
    await waitIdle();
  }
  const piece = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  async function payByCard(amount) {
    const p = await piece();
    await page.fill('#pay-amount', amount);
    await page.click('#pay-modes button[data-mode="2"]');
    await page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x), p);
    await waitIdle();
    return p;
  }

  before(async () => {
    data = shopData();
    rig = await h.startChromiumRig();
    ({backend, page} = rig);
    await h.openShopSession(page, data, '100');
  });
  after(async () => { if (rig) await h.stopRig(rig); });

  // The rows each case stands on, as the generator writes them.
  test('the rows the cases are computed from', () => {
    const art = (ref) => data.ARTICLES.find((a) => a.AR_REF === ref);
    assert.deepEqual(['AR000004', 'AR000698', 'AR000066', 'AR000046', 'AR000048'].map((r) => [art(r).AR_PRIXVEN, art(r).AR_PRIXTTCLIB]),
                     [[4.22, 'PV TTC'], [3.04, 'PV TTC'], [1.77, 'PV TTC'], [1.3, 'PV TTC'], [1.95, 'PV TTC']]);
    assert.deepEqual(rows('ARTCOMPTAS', 'AR000698').map((r) => [r.DL_CODETAXE2, r.DL_TAXE2, r.DL_TYPETAXE2, r.DL_TYPETAUX2]), [['ECO', 0.5, 1, 1]]);
    assert.deepEqual(rows('ARTCLIENTS', 'AR000046').map((r) => [r.AC_CATEGORIE, r.AC_PRIXVEN, r.AC_PRIXTTC, r.AC_QTEMONT]),
                     [[1, 1.3, 1, 0], [2, 1.04, 0, 0]]);
    assert.equal(rows('TARIFQTES', 'AR000066').length, 6);
    // Every cash desk the generator writes names an affair of its sections (the rig keeps the first).
    const generated = h.sellableShopData.generated();
    assert.ok(generated.DEVICES.length > 1);
    for (const d of generated.DEVICES) {
      assert.ok(d.C_N_ANALYTIQUE > 0 && generated.COMPTEAS.some((c) => c.CA_NUM === d.C_CA_NUM && c.IS_AFFAIRE), d.C_DENOMINATION);
    }
    assert.deepEqual(data.FAMCLIENTS.filter((r) => r.CT_NUM === 'CL000133').map((r) => [r.FA_CODEFAMILLE, r.FC_REMISE]), [['DRO002', 10]]);
  });

  // For the counter customer (category 1, accounting category 1):
  //   AR000004 "PV TTC" 4.22, no row of its own, no discount: HT 4.22 / 1.2 = 3.5167 -> 3.52, VAT 0.70;
  //   AR000698 its category-1 row 3.04 with taxes, C20 and the eco-tax ECO of 0.50 (a fixed amount,
  //     kind 1): HT (3.04 − 0.50) / 1.2 = 2.1167 -> 2.12, VAT 0.42, ECO 0.50;
  //   AR000066 × 13: brackets for a01, but no F_ARTCLIENT row gives them a basis: 13 × 1.77 =
  //     23.01, C055 5.5 %: HT 23.01 / 1.055 = 21.8104 -> 21.81, VAT 1.20.
  //   Ticket 30.27, HT 27.45, taxes 2.82. By code, each its total rounded once: C055 23.01: 21.81 /
  //   1.20; C20 4.22 + 2.54 = 6.76 / 1.2 = 5.6333 -> 5.63 / 1.13 (the lines' own 0.70 + 0.42 are
  //   kept); ECO on 2.12: 0.50. The screen shows the receipt's figures, its table's: taxes 1.20 +
  //   1.13 + 0.50 = 2.83 (the header's 2.82 is the total less the lines' own amounts before taxes).
  test('a "PV TTC" price, an eco-tax beside the VAT, brackets without a basis', async () => {
    await scan(code('AR000004'));
    await scan(code('AR000698'));
    await scan('13*' + code('AR000066'));
    assert.equal(await page.textContent('#total-ttc'), '30,27 €');
    // The eco-tax is no VAT: the figures say taxes.
    assert.deepEqual([await page.textContent('#total-tax-label'), await page.textContent('#total-tax')], ['Taxes', '2,83 €']);
    assert.equal(await page.textContent('#total-ht'), '27,44 €');
    const s = stored(await payByCard('30,27'));
    assert.deepEqual(s.lines, [{ref: 'AR000004', q: 1, ttc: 1, ht: 3.52, m: 4.22}, {ref: 'AR000698', q: 1, ttc: 1, ht: 2.12, m: 3.04},
                               {ref: 'AR000066', q: 13, ttc: 1, ht: 21.81, m: 23.01}]);
    assert.deepEqual([s.head.ttc, s.head.ht, s.head.tax], [30.27, 27.45, 2.82]);
    assert.deepEqual(JSON.parse(s.head.taxes).map((x) => [x.DL_CODETAXE, x.DL_TYPETAUX, x.MONTANT_HT, x.MONTANT_TAXE]),
                     [['C055', 0, 21.81, 1.2], ['C20', 0, 5.63, 1.13], ['ECO', 1, 2.12, 0.5]]);
  });

  // AR000027 is sold by range values ("Gamme"): its own code asks for them, one button per
  // combination of its range prices; XL is 19.93 for a01 (in place of its category-1 row's 17.93,
  // with taxes as that price): HT 19.93 / 1.2 = 16.6083 -> 16.61.
  test('a range article scanned by its own code asks for its range values', async () => {
    await scan(code('AR000027'));
    assert.equal(await page.evaluate(() => window.VTQ.currentTicket().LIGNES.length), 0);
    assert.deepEqual(await page.$$eval('#choices button[data-range]', (bs) => bs.map((b) => b.textContent)), ['XS', 'S', 'M', 'L', 'XL']);
    await page.click('#choices button[data-range="5/0"]');
    await waitIdle();
    assert.equal(await page.textContent('#total-ttc'), '19,93 €');
    const s = stored(await payByCard('19,93'));
    assert.deepEqual(s.lines, [{ref: 'AR000027', q: 1, ttc: 1, ht: 16.61, m: 19.93}]);
    assert.equal(db(`SELECT DL_DESIGN AS d, AG_NO1 AS n FROM VTQ_TICKLIGNE WHERE AR_REF = 'AR000027'`)[0].d, 'Marinière brodé XL');
  });

  // For CL000133 (tariff category 2, accounting category 1), whose discount on the family DRO002
  // is 10 %:
  //   AR000046 its category-2 row 1.04 before taxes (AC_PRIXTTC 0), no setting of its own, so the
  //     family's: 10 % of 1.04 = 0.104 -> 0.10, HT 0.94, with taxes 0.94 × 1.2 = 1.128 -> 1.13;
  //   AR000048 no row for category 2: its 1.95 "PV TTC", the family's 10 %: 0.195 -> 0.20, 1.75,
  //     HT 1.75 / 1.2 = 1.4583 -> 1.46.
  //   Ticket 2.88, HT 2.40, C20 0.48.
  test('a category price before taxes and the family discount of the customer', async () => {
    await page.click('#customer-button');
    await page.fill('#customer-search', 'CL000133');
    await page.click('#customer-search-button');
    await page.click('#customer-results button[data-ct="CL000133"]');
    await waitIdle();
    await scan(code('AR000046'));
    await scan(code('AR000048'));
    assert.equal(await page.textContent('#total-ttc'), '2,88 €');
    assert.deepEqual([await page.textContent('#total-tax-label'), await page.textContent('#total-tax')], ['TVA', '0,48 €']);
    const s = stored(await payByCard('2,88'));
    assert.deepEqual(s.lines, [{ref: 'AR000046', q: 1, ttc: 0, ht: 0.94, m: 1.13}, {ref: 'AR000048', q: 1, ttc: 1, ht: 1.46, m: 1.75}]);
    assert.deepEqual([s.head.ttc, s.head.ht, s.head.tax], [2.88, 2.4, 0.48]);
    await h.shot(page, 'shop-data-customer');
  });

  // Each receipt's tax table and the Z's are the stored rows: a receipt its ticket's
  // DO_TAXE_ITEMS_JSON, the Z those of the session's tickets added up by code; a VAT's row its
  // base, tax and the two, the eco-tax (beside the VAT on its lines, whose amount the VAT's row
  // prints) its amount alone. By hand, the three
  // tickets above: C055 21.81 / 1.20; C20 5.63 + 16.61 (19.93 / 1.2 = 16.6083, 3.32) + 2.40 (the
  // third's 1.13 + 1.75 = 2.88 / 1.2, 0.48) = 24.64 / 4.93; ECO 2.12 / 0.50.
  test('the receipts and the Z print the stored tax rows', async () => {
    const printed = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'));
    const flat = (x) => x.replace(/\s/g, '');
    const euros = (cents) => (cents / 100).toFixed(2).replace('.', ',') + '€';
    const cents = (v) => Math.round(v * 100);
    const row = (x) => {
      const ht = x.DL_TYPETAUX ? 0 : cents(x.MONTANT_HT);
      return flat((x.DL_TYPETAUX ? '' : String(x.DL_TAXE).replace('.', ',') + '%') + x.DL_CODETAXE) +
             euros(ht) + euros(cents(x.MONTANT_TAXE)) + euros(ht + cents(x.MONTANT_TAXE));
    };
    const heads = db(`SELECT DO_PIECE_INTERNAL AS p, DO_TAXE_ITEMS_JSON AS taxes, CA_NUM AS num, CA_INTITULE AS title
                      FROM VTQ_TICKENTETE WHERE ZTICKET_STATUS = 2`);
    assert.equal(heads.length, 3);
    // Sold with the cash desk's affair.
    const affair = data.COMPTEAS.find((c) => c.CA_NUM === data.DEVICES[0].C_CA_NUM);
    assert.deepEqual(heads.map((x) => [x.num, x.title]), heads.map(() => [affair.CA_NUM, affair.CA_INTITULE]));
    const all = await printed();
    for (const head of heads) {
      const receipt = all.find((r) => r.includes(head.p) && !r.includes('DUPLICATA'));
      assert.ok(receipt, 'the receipt of ' + head.p);
      for (const x of JSON.parse(head.taxes)) assert.ok(flat(receipt).includes(row(x)), row(x) + ' in ' + receipt);
    }
    const byCode = {};
    for (const x of heads.flatMap((hd) => JSON.parse(hd.taxes))) {
      const k = x.DL_CODETAXE;
      byCode[k] = byCode[k] ? {...x, MONTANT_HT: (cents(byCode[k].MONTANT_HT) + cents(x.MONTANT_HT)) / 100,
                                MONTANT_TAXE: (cents(byCode[k].MONTANT_TAXE) + cents(x.MONTANT_TAXE)) / 100} : x;
    }
    assert.deepEqual(Object.values(byCode).map((x) => [x.DL_CODETAXE, x.MONTANT_HT, x.MONTANT_TAXE]).sort(),
                     [['C055', 21.81, 1.2], ['C20', 24.64, 4.93], ['ECO', 2.12, 0.5]]);
    await h.act(page, '#act-z');
    await page.click('#modal-yes');
    await page.waitForSelector('#panel:not([hidden])');
    await page.fill('#count-total', '100');
    await page.click('#count-confirm');
    await page.waitForSelector('#session-page:not([hidden])', {timeout: 60000});
    await waitIdle();
    const report = (await printed()).at(-1);
    assert.match(report, /Clôture Z/);
    for (const x of Object.values(byCode)) assert.ok(flat(report).includes(row(x)), row(x) + ' in ' + report);
  });
});
