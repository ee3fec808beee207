// The shared generator's shop (scale S, seed 1) on the cash desk, in both engines: an article
// followed by serial number asks a number per unit, a highlighted article's tile adds it, and an
// article's model sets its line by its formula; the stored lines are read back. The generator's
// models carry names where a formula goes ("Prix au kilo"), so the kilo model is given one, and
// one tile an image as a data URL; the main currency's format is made "EUR" after its digits.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const GENERATOR = h.GENERATOR;
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const FORMULA = 'DL_QTE = AR#4; #1 = "Pesé"';

function shopData() {
  const data = h.sellableShopData();
  data.MODELES = data.MODELES.map((m) => (m.MO_CALCUL === 'Prix au kilo' ? {...m, MO_CALCUL: FORMULA} : m));
  data.DEVISES = data.DEVISES.map((d) => (d.D_MAIN === 1 ? {...d, D_FORMAT: '#,##0.00 EUR'} : d));
  return data;
}

// Articles sold as they are: no variant, packaging or composition.
function plain(data) {
  const taken = new Set([...data.ARTGAMMES, ...data.ARTENUMREFS, ...data.CONDITIONS, ...data.NOMENCLATURES].map((r) => r.AR_REF));
  return data.ARTICLES.filter((a) => !taken.has(a.AR_REF) && a.AR_PRIXVEN > 0 && a.AR_NOMENCLLIB === 'Aucun' && a.AR_TYPELIB !== 'Gamme');
}

const missing = fs.existsSync(GENERATOR) ? [] : ['the shared data generator'];
eachEngine('batch and serial numbers, tiles and models on a shop\'s data', (engine) => {
  const rig = {};
  let page, data, serial, tile, imaged, weighed;
  const db = (sql) => h.query(rig.backend.db, sql);
  const waitIdle = () => h.waitIdle(page);

  before(async () => {
    if (missing.length) return;
    data = shopData();
    const sold = plain(data);
    serial = data.ARTICLES.find((a) => a.AR_SUIVISTOCKLIB === 'Sérialisé');
    const kilo = new Set(data.ARTMODELES.filter((r) => data.MODELES.find((m) => m.MO_NO === r.MO_NO).MO_CALCUL === FORMULA).map((r) => r.AR_REF));
    weighed = sold.find((a) => kilo.has(a.AR_REF) && a.EXTRA && a.EXTRA['Poids brut'] > 0 && a.AR_SUIVISTOCKLIB === 'CMUP');
    const lit = sold.filter((a) => a.IS_HGLT && a.AR_SUIVISTOCKLIB === 'CMUP' && !kilo.has(a.AR_REF));
    tile = lit[0];
    imaged = lit[1];
    data.ARTICLES = data.ARTICLES.map((a) => (a.AR_REF === imaged.AR_REF ? {...a, HGLT_IS_IMG: true, HGLT_IMG_DATA: PNG} : a));
    ({page} = await startRig(engine, rig));
    page.setDefaultTimeout(20000);
    await h.openShopSession(page, data, '100');
  });
  after(() => h.stopRig(rig));

  test('the rows the case stands on', {skip: missing.length ? missing.join(', ') : false}, () => {
    assert.ok(serial && weighed && tile && imaged, 'a serial-tracked, a weighed and two highlighted articles');
    assert.equal(tile.HGLT_IS_IMG, false);
  });

  test('a serial number per unit, a tile, a model: the stored lines', {skip: missing.length ? missing.join(', ') : false}, async () => {
    const piece = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
    // Two units of the serial-tracked article: a number asked for each, one line each.
    await page.fill('#code-input', '2*' + serial.AR_CODEBARRE);
    await page.press('#code-input', 'Enter');
    for (const number of ['SN-0001', 'SN-0002']) {
      await page.waitForSelector('#lot-number');
      await page.fill('#lot-number', number);
      await page.click('#lot-add');
      await waitIdle();
    }
    await page.waitForFunction((ref) => window.VTQ.currentTicket().LIGNES.filter((l) => l.AR_REF === ref).length === 2, serial.AR_REF);
    // The same number again is refused.
    await page.fill('#code-input', serial.AR_CODEBARRE);
    await page.press('#code-input', 'Enter');
    await page.waitForSelector('#lot-number');
    await page.fill('#lot-number', 'SN-0002');
    await page.click('#lot-add');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.includes('SN-0002 est déjà sur le ticket'));
    await waitIdle();

    // The tiles: the article panel beside the search, by category; the image tile shows its
    // data URL, the others a badge in their icon's colours.
    await page.click('#tiles-button');
    await page.waitForSelector('#tiles-box:not([hidden])');
    const pick = async (a) => {
      const cat = a.HGLT_CSTM_CATEGORIE;
      if (await page.evaluate((c) => !!document.querySelector(`#tiles-cats button[data-category="${c}"]`), cat)) {
        await page.click(`#tiles-cats button[data-category="${cat}"]`);
      }
      await page.waitForSelector(`#tiles button[data-ref="${a.AR_REF}"]`);
    };
    await pick(imaged);
    assert.equal(await page.evaluate((r) => document.querySelector(`#tiles button[data-ref="${r}"] img`).getAttribute('src'), imaged.AR_REF), PNG);
    await pick(tile);
    assert.deepEqual(await page.evaluate((r) => {
      const b = document.querySelector(`#tiles button[data-ref="${r}"]`);
      return [b.querySelector('img'), b.querySelector('.hl-title').textContent, b.querySelector('.hl-price').textContent.replace(/\s/g, ' ')];
    }, tile.AR_REF), [null, tile.HGLT_DESIGN.trim() || tile.AR_DESIGN, tile.AR_PRIXVEN.toFixed(2).replace('.', ',') + ' EUR']);
    await page.click(`#tiles button[data-ref="${tile.AR_REF}"]`);
    await page.waitForFunction((ref) => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === ref), tile.AR_REF);
    await waitIdle();

    // The weighed article: its model's formula takes the quantity from the article's gross
    // weight (its free field 4) and writes the line's free field 1.
    await page.fill('#code-input', weighed.AR_CODEBARRE);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction((ref) => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === ref), weighed.AR_REF);
    await waitIdle();
    // Amounts in the main currency's format.
    assert.match(await page.textContent('#total-ttc'), /^\d[\d\s]*,\d\d EUR$/);

    // The free fields: the ticket's and the last line's entered by their kind, the article's shown.
    await h.act(page, '#act-fields');
    await page.waitForSelector('#fields-save');
    assert.equal(await page.evaluate(() => document.getElementById('field-line-1').value), 'Pesé');
    assert.equal(await page.textContent(`[data-article-field="Poids brut"]`),
                 'Poids brut : ' + String(weighed.EXTRA['Poids brut']).replace('.', ','));
    await page.fill('#field-header-1', 'Échange');
    await page.fill('#field-line-1', 'Pesé deux fois');
    await page.click('#fields-save');
    await page.waitForSelector('#panel', {state: 'hidden'});
    await waitIdle();

    const total = await page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_TOTALTTC);
    await page.fill('#pay-amount', String(total).replace('.', ','));
    await page.click('#pay-modes button[data-mode="2"]');
    await page.waitForFunction((x) => document.getElementById('message-text').textContent.startsWith('Ticket ' + x), piece);
    await waitIdle();

    const lines = db(`SELECT AR_REF AS ref, DL_QTE AS q, LS_NOSERIE AS n, LS_QTE AS lq, CL_EXTRAS AS x FROM VTQ_TICKLIGNE
                      WHERE DO_PIECE_INTERNAL = '${piece}' ORDER BY DL_NO`);
    assert.deepEqual(lines.map((l) => [l.ref, l.q, l.n, l.lq]), [
      [serial.AR_REF, 1, 'SN-0001', 1], [serial.AR_REF, 1, 'SN-0002', 1], [tile.AR_REF, 1, '', 0],
      [weighed.AR_REF, weighed.EXTRA['Poids brut'], '', 0]]);
    assert.deepEqual(JSON.parse(lines[3].x), {Commentaire: 'Pesé deux fois'});
    assert.deepEqual(JSON.parse(db(`SELECT CL_EXTRAS AS x FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].x), {Motif: 'Échange'});
    await h.shot(page, 'catalogue-' + engine.name);
  });
});
