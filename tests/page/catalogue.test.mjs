// The article-side readings of the cash desk: batch and serial numbers from the tracking label,
// the highlighted articles' tiles, the free fields by their kind, the models' formulas and the
// main currency's amount format. Rows are shaped as the shop's server writes them; every figure
// was worked out by hand beside its case.
import assert from 'node:assert/strict';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const money = require(path.join(ROOT, 'ui/js/money.js'));
const T = require(path.join(ROOT, 'ui/js/ticket.js'));
const tracking = require(path.join(ROOT, 'ui/js/tracking.js'));
const tiles = require(path.join(ROOT, 'ui/js/tiles.js'));
const FF = require(path.join(ROOT, 'ui/js/freefields.js'));
const models = require(path.join(ROOT, 'ui/js/models.js'));

const NOW = '2026-12-16T10:00:00.000Z';
const made = () => ({uuid: (() => { let n = 0; return () => `id-${++n}`; })(), now: NOW});
const header = {DO_PIECE_INTERNAL: 'T1', DE_NO: 1};
// An article at 12.00 with taxes, VAT 20 % (its accounting row), and its pricing context.
const VAT = {AR_REF: 'AR000001', N_CATCOMPTA: 1, DL_CODETAXE1: 'C20', DL_TAXE1: 20, DL_TYPETAXE1: 0, DL_TYPETAUX1: 0};
const context = (o) => ({article: {AR_REF: 'AR000001', AR_DESIGN: 'Perceuse', AR_PRIXVEN: 12.0, AR_PRIXTTCLIB: 'PV TTC',
                                   AR_UNITEVEN: 'Pièce', AR_SUIVISTOCKLIB: 'CMUP', ...o},
                         customer: {CT_NUM: 'CL000001', N_CATTARIF: 1, N_CATCOMPTA: 1}, family: '', artcomptas: [VAT]});
// The free fields as a shop defines them (CBSYSLIBRE): the article's and the line's.
const DEFS = [
  {CB_FILE: 'F_ARTICLE', CB_NAME: 'Poids brut', CB_POS: 4, CB_TYPE: 7, CB_LEN: 0},
  {CB_FILE: 'F_ARTICLE', CB_NAME: 'Marque', CB_POS: 1, CB_TYPE: 9, CB_LEN: 35},
  {CB_FILE: 'F_DOCLIGNE', CB_NAME: 'Commentaire', CB_POS: 1, CB_TYPE: 9, CB_LEN: 10},
  {CB_FILE: 'F_DOCLIGNE', CB_NAME: 'Coef', CB_POS: 2, CB_TYPE: 20, CB_LEN: 0},
  {CB_FILE: 'F_DOCLIGNE', CB_NAME: 'Livraison', CB_POS: 3, CB_TYPE: 3, CB_LEN: 0},
  {CB_FILE: 'F_DOCENTETE', CB_NAME: 'Motif', CB_POS: 1, CB_TYPE: 9, CB_LEN: 69}
];

describe('batch and serial numbers', () => {
  test('the mode is found by the words of the label', () => {
    for (const [label, kind] of [['Sérialisé', 'serial'], ['SERIE', 'serial'], ['Par lot', 'lot'], ['Lot', 'lot'], ['lots', 'lot'],
                                 ['CMUP', null], ['AUCUN', null], ['FIFO', null], ['Lotissement', null], ['', null], [null, null]]) {
      assert.equal(tracking.trackingOf({AR_SUIVISTOCKLIB: label}), kind, String(label));
    }
  });

  test('a number typed, read with the quantity it covers', () => {
    const three = money.toQty(3);
    const cases = [
      // [kind, typed, left, answer]
      ['serial', {number: ' SN-1 '}, three, {number: 'SN-1', complement: '', expiry: '', made: '', qty: 1000}],
      ['serial', {number: 'SN-1'}, -1000, {number: 'SN-1', complement: '', expiry: '', made: '', qty: -1000}],
      ['lot', {number: 'L7', complement: 'B', expiry: '2027-03-31', made: '2026-12-01'}, three,
       {number: 'L7', complement: 'B', expiry: '2027-03-31', made: '2026-12-01', qty: 3000}],
      ['lot', {number: 'L7', qty: '1,5'}, three, {number: 'L7', complement: '', expiry: '', made: '', qty: 1500}],
      ['serial', {number: ''}, three, 'Saisissez le numéro de série.'],
      ['lot', {number: '  '}, three, 'Saisissez le numéro de lot.'],
      ['lot', {number: 'x'.repeat(101)}, three, 'Numéro trop long : 100 caractères au plus.'],
      ['lot', {number: 'L7', qty: '4'}, three, 'Le lot couvre au plus 3.'],
      ['lot', {number: 'L7', expiry: '2027-02-30'}, three, 'Date de péremption invalide (AAAA-MM-JJ).'],
      ['lot', {number: 'L7', made: '31/12/2026'}, three, 'Date de fabrication invalide (AAAA-MM-JJ).'],
      ['lot', {number: 'L7', expiry: '2026-12-01', made: '2026-12-02'}, three, 'La date de fabrication suit la date de péremption.']
    ];
    for (const [kind, typed, left, want] of cases) {
      const r = tracking.readLot(kind, typed, left);
      if (typeof want === 'string') assert.deepEqual(r, {ok: false, error: want}, JSON.stringify(typed));
      else assert.deepEqual(r, {ok: true, lot: want}, JSON.stringify(typed));
    }
  });

  test('the line stores the number; a batch follows its quantity, a serial number stays one unit', () => {
    const lotCtx = context({AR_SUIVISTOCKLIB: 'Par lot'});
    const lot = tracking.readLot('lot', {number: 'L7', expiry: '2027-03-31'}, 2000).lot;
    const ticket = {ENTETE: header, LIGNES: []};
    const line = T.newLine(header, lotCtx, {qty: 2, lot}, made());
    assert.deepEqual([line.LS_NOSERIE, line.LS_COMPLEMENT, line.LS_PEREMPTION, line.LS_FABRICATION, line.LS_QTE, line.DL_QTE],
                     ['L7', '', '2027-03-31', '', 2, 2]);
    ticket.LIGNES.push(line);
    const contexts = {[line.PK_ID]: lotCtx};
    T.setQuantity(ticket, line, 5, contexts, NOW);
    assert.deepEqual([line.DL_QTE, line.LS_QTE, line.DL_MONTANTTTC], [5, 5, 60]);

    const serialCtx = context({AR_SUIVISTOCKLIB: 'Sérialisé'});
    const sn = T.newLine(header, serialCtx, {qty: 1, lot: tracking.readLot('serial', {number: 'SN-1'}, 1000).lot}, made());
    ticket.LIGNES.push(sn);
    contexts[sn.PK_ID] = serialCtx;
    assert.throws(() => T.setQuantity(ticket, sn, 2, contexts, NOW), /Un numéro de série couvre une seule unité/);
    assert.deepEqual([sn.DL_QTE, sn.LS_QTE, sn.LS_NOSERIE], [1, 1, 'SN-1']);
    assert.equal(tracking.serialTaken(ticket.LIGNES, 'AR000001', 'SN-1'), true);
    assert.equal(tracking.serialTaken(ticket.LIGNES, 'AR000001', 'SN-2'), false);
  });
});

describe('highlighted articles as tiles', () => {
  const row = (o) => ({AR_REF: 'AR1', AR_DESIGN: 'Café moulu 250 g', AR_PRIXVEN: 3.5, IS_HGLT: 1, HGLT_DESIGN: 'Café',
                       HGLT_COLOR: '#FFFFFF', HGLT_BACKGROUND_COLOR: '#3949AB', HGLT_ICON_COLOR: '#212121',
                       HGLT_ICON_BACKGROUND_COLOR: '#fdd835', HGLT_ICON: 'mdi-coffee', HGLT_CSTM_CATEGORIE: 'Épicerie',
                       HGLT_CSTM_SOUSCATEGORIE: 'Boissons', HGLT_IS_IMG: 0, HGLT_IMG_DATA: null, EXTRA: '{}', ...o});

  test('a tile: its short designation or the designation, its colours, its price', () => {
    const t = tiles.tileOf(row());
    assert.deepEqual(t, {ref: 'AR1', title: 'Café', cents: 350, colour: '#FFFFFF', background: '#3949AB', iconColour: '#212121',
                         iconBackground: '#fdd835', icon: 'mdi-coffee', image: null, imageRefused: false, category: 'Épicerie',
                         subcategory: 'Boissons'});
    assert.equal(tiles.tileOf(row({HGLT_DESIGN: '  '})).title, 'Café moulu 250 g');
    // White on white does not read: the title takes the screen's colour; so does an icon's.
    assert.deepEqual([tiles.tileOf(row({HGLT_BACKGROUND_COLOR: '#FFFFFF'})).colour, tiles.tileOf(row({HGLT_BACKGROUND_COLOR: '#fff'})).colour,
                      tiles.tileOf(row({HGLT_BACKGROUND_COLOR: null})).colour, tiles.tileOf(row({HGLT_BACKGROUND_COLOR: '#FDD835'})).colour],
                     [null, null, null, null]);
    assert.equal(tiles.tileOf(row({HGLT_ICON_COLOR: '#fdd835'})).iconColour, null);
    assert.equal(tiles.tileOf(row({HGLT_COLOR: '#212121', HGLT_BACKGROUND_COLOR: '#FDD835'})).colour, '#212121');
    assert.equal(tiles.tileOf(row({HGLT_DESIGN: null, AR_DESIGN: ''})).title, 'AR1');
  });

  test('only hexadecimal colours and data URLs of images reach the page', () => {
    for (const [v, ok] of [['#fff', true], ['#FFFFFF80', true], ['red', false], ['#12345', false],
                           ['#fff;background:url(x)', false], ['', false], [null, false]]) {
      assert.equal(tiles.colour(v), ok ? v : null, String(v));
    }
    const png = 'data:image/png;base64,iVBORw0KGgo=';
    for (const [v, ok] of [[png, true], ['data:image/svg+xml,%3Csvg%3E%3C/svg%3E', true], ['DATA:IMAGE/JPEG;base64,/9j/', true],
                           ['images/articles/AR1.webp', false], ['https://cdn.example/a.png', false], ['javascript:alert(1)', false],
                           ['data:text/html,<script>alert(1)</script>', false], ['" onerror="alert(1)', false]]) {
      const t = tiles.tileOf(row({HGLT_IS_IMG: 1, HGLT_IMG_DATA: v}));
      assert.deepEqual([t.image, t.imageRefused], ok ? [v, false] : [null, true], v);
    }
    // An image given but not asked for is not shown.
    assert.equal(tiles.tileOf(row({HGLT_IS_IMG: 0, HGLT_IMG_DATA: png})).image, null);
  });

  test('the tiles of the highlighted articles, by category, each once; the copy keeps their columns only', () => {
    const rows = [row({AR_REF: 'A', HGLT_CSTM_CATEGORIE: 'Frais'}), row({AR_REF: 'B', IS_HGLT: 0}),
                  row({AR_REF: 'C', HGLT_CSTM_CATEGORIE: 'Épicerie'}), row({AR_REF: 'D', HGLT_CSTM_CATEGORIE: 'Frais'}),
                  row({AR_REF: 'A', HGLT_CSTM_CATEGORIE: 'Épicerie'}), row({AR_REF: 'E', IS_HGLT: true, HGLT_CSTM_CATEGORIE: null})];
    const all = tiles.tilesOf(rows);
    assert.deepEqual(all.map((t) => t.ref), ['A', 'D', 'C', 'E']);
    assert.deepEqual(tiles.categoriesOf(all), ['Frais', 'Épicerie', '']);
    const kept = tiles.keptRows(rows);
    assert.deepEqual(kept.map((r) => r.AR_REF), ['A', 'C', 'D', 'A', 'E']);
    assert.equal(kept[0].EXTRA, undefined);
    assert.deepEqual(tiles.keptRows(null), []);
  });
});

describe('free fields', () => {
  test('each type code gives its kind', () => {
    for (const [type, kind] of [[7, 'number'], [20, 'number'], [3, 'date'], [14, 'date'], [9, 'text'], [22, 'text'], [1, 'text'], [null, 'text']]) {
      assert.equal(FF.kindOf({CB_TYPE: type}), kind, String(type));
    }
  });

  test('a table\'s definitions in their order; a record\'s values from its JSON', () => {
    assert.deepEqual(FF.definitions(DEFS, 'F_ARTICLE').map((d) => d.CB_NAME), ['Marque', 'Poids brut']);
    assert.deepEqual(FF.definitions(DEFS, 'F_DOCLIGNE').map((d) => d.CB_POS), [1, 2, 3]);
    assert.deepEqual(FF.valuesOf('{"Marque":"Maison","Poids brut":4.4}'), {Marque: 'Maison', 'Poids brut': 4.4});
    for (const v of [null, '', 'not json', '[1]', '"x"']) assert.deepEqual(FF.valuesOf(v), {}, String(v));
  });

  test('a value typed is read by its field\'s kind', () => {
    const [, , text, amount, date] = DEFS;
    const cases = [[amount, '12,5', 12.5], [amount, '-3', -3], [amount, '', undefined], [date, '2027-01-31', '2027-01-31'],
                   [text, ' Fragile ', 'Fragile'], [amount, '12 €', 'Coef : un nombre, avec une virgule ou un point pour les décimales.'],
                   [date, '2027-02-29', 'Livraison : une date (AAAA-MM-JJ).'], [text, 'x'.repeat(11), 'Commentaire : 10 caractères au plus.']];
    for (const [def, typed, want] of cases) {
      const r = FF.readValue(def, typed);
      assert.deepEqual(r, typeof want === 'string' && !/^\d{4}-|^Fragile$/.test(want) ? {ok: false, error: want} : {ok: true, value: want}, typed);
    }
  });

  test('values are put in a record\'s JSON beside its own members, which a field never writes over', () => {
    const line = '{"PRIX_MODIFIE":true,"Commentaire":"old"}';
    assert.equal(FF.withValues(line, {Commentaire: 'Fragile', Coef: 2}), '{"PRIX_MODIFIE":true,"Commentaire":"Fragile","Coef":2}');
    assert.equal(FF.withValues(line, {Commentaire: undefined, PRIX_MODIFIE: false}), '{"PRIX_MODIFIE":true}');
    // The last value taken off leaves a record without extra values: "{}", never null.
    assert.equal(FF.withValues('{"Commentaire":"x"}', {Commentaire: undefined}), '{}');
    const own = {CB_FILE: 'F_DOCLIGNE', CB_NAME: 'CORRECTIONS', CB_POS: 9, CB_TYPE: 9};
    assert.equal(FF.enterable(own), false);
    assert.deepEqual(FF.readAll([DEFS[2], own], {Commentaire: 'ok', CORRECTIONS: 'x'}), {ok: true, values: {Commentaire: 'ok'}});
  });

  test('the dialog confirmed with nothing entered leaves the record\'s text as it was', () => {
    const lineDefs = FF.definitions(DEFS, 'F_DOCLIGNE');
    const nothing = FF.readAll(lineDefs, {});
    assert.deepEqual(nothing, {ok: true, values: {Commentaire: undefined, Coef: undefined, Livraison: undefined}});
    for (const text of ['{}', null, '{"PRIX_MODIFIE":true}']) assert.equal(FF.withValues(text, nothing.values), text, String(text));
    // The values shown, confirmed as they are, change nothing either.
    const stored = '{"Commentaire":"Fragile","Coef":1.5,"Livraison":"2027-01-31"}';
    const shown = Object.fromEntries(lineDefs.map((d) => [d.CB_NAME, FF.shown(d, FF.valuesOf(stored)[d.CB_NAME])]));
    assert.equal(FF.withValues(stored, FF.readAll(lineDefs, shown).values), stored);
  });

  // Every name the cash desk keeps in CL_EXTRAS is a free field's that is shown and never entered.
  // A line of 100,00 with three 10 % pairs and the cashier's 50 % after them: 100 − 10 = 90 − 9 =
  // 81 − 8,10 = 72,90 − 36,45 = 36,45; the dialog saved unchanged, with free fields named as the
  // cash desk's own keys, leaves it at 36,45.
  test('a free field named as one of the cash desk\'s own keys neither is entered nor writes over them', () => {
    const named = ['REMISE_TARIF_NB', 'REMISE_LIGNE_NB', 'REMISES_SUITE', 'AR_NOTIMP', 'PRIX_MODIFIE', 'REMISEG_TAXES', 'RETOUR_LIGNE',
                   'CORRECTIONS'].map((name, i) => ({CB_FILE: 'F_DOCLIGNE', CB_NAME: name, CB_POS: 10 + i, CB_TYPE: 9, CB_LEN: 0}));
    assert.deepEqual(named.filter(FF.enterable), []);
    assert.deepEqual([...money.OWN_EXTRAS].sort(), named.map((d) => d.CB_NAME).sort());
    const line = T.newLine(header, context(), {qty: 1}, made());
    line.DL_PUTTC = 100;
    Object.assign(line, {DL_REMISE01REM_VALEUR: 10, DL_REMISE01REM_TYPE: 1, DL_REMISE02REM_VALEUR: 10, DL_REMISE02REM_TYPE: 1,
                         DL_REMISE03REM_VALEUR: 10, DL_REMISE03REM_TYPE: 1,
                         CL_EXTRAS: JSON.stringify({REMISE_TARIF_NB: 3, REMISES_SUITE: [{REM_VALEUR: 50, REM_TYPE: 1}]})});
    money.computeLine(line);
    assert.equal(line.DL_MONTANTTTC, 36.45);
    const defs = FF.definitions(DEFS, 'F_DOCLIGNE').concat(named);
    const shown = Object.fromEntries(defs.map((d) => [d.CB_NAME, FF.shown(d, FF.valuesOf(line.CL_EXTRAS)[d.CB_NAME])]));
    assert.equal(shown.REMISES_SUITE, '[{"REM_VALEUR":50,"REM_TYPE":1}]');
    const read = FF.readAll(defs, {...shown, REMISE_TARIF_NB: '1', Commentaire: 'Vu'});
    line.CL_EXTRAS = FF.withValues(line.CL_EXTRAS, {...read.values, REMISES_SUITE: 'x', REMISE_TARIF_NB: 1});
    money.computeLine(line);
    assert.deepEqual([line.DL_MONTANTTTC, JSON.parse(line.CL_EXTRAS)],
                     [36.45, {REMISE_TARIF_NB: 3, REMISES_SUITE: [{REM_VALEUR: 50, REM_TYPE: 1}], Commentaire: 'Vu'}]);
  });
});

describe('models and their formulas', () => {
  test('what a formula may say is read; anything else is refused with where', () => {
    const refused = [
      ['Prix au kilo', 'DL_QTE, DL_PUTTC ou #n attendu (caractère 1)'],
      ['DL_QTE = ', 'valeur attendue (caractère 10)'],
      ['DL_QTE = 2 +', 'valeur attendue (caractère 13)'],
      ['DL_QTE = (2', '« ) » attendue (caractère 12)'],
      ['DL_QTE 2', '« = » attendu (caractère 8)'],
      ['DL_QTE = 2 DL_PUTTC = 3', '« ; » attendu (caractère 12)'],
      ['DL_QTE = PRIX', 'valeur « PRIX » inconnue (caractère 10)'],
      ['DL_QTE = "3"', 'texte hors d\'une affectation de champ libre (caractère 10)'],
      ['DL_QTE = 2 ^ 3', 'caractère « ^ » inattendu (caractère 12)'],
      ['alert(1)', 'DL_QTE, DL_PUTTC ou #n attendu (caractère 1)'],
      ['', 'formule vide (caractère 1)'],
      // Nested past what the page's stack holds: read no further, never a crash of the page.
      ['DL_QTE = ' + '('.repeat(100000) + '1' + ')'.repeat(100000), 'formule trop imbriquée (plus de 64 niveaux) (caractère 75)'],
      ['DL_QTE = ' + '-'.repeat(100000) + '1', 'formule trop imbriquée (plus de 64 niveaux) (caractère 75)'],
      ['DL_QTE = 1' + '+1'.repeat(100000), 'formule trop longue (plus de 256 opérations l\'une dans l\'autre) (caractère 525)'],
      // 21 digits: a double does not hold them (read, it would be 1e21, and its text exponential).
      ['DL_PUTTC = 999999999999999999999', 'nombre « 999999999999999999999 » trop long pour être compté exactement (caractère 12)']
    ];
    for (const [text, error] of refused) assert.deepEqual(models.parse(text), {ok: false, error}, text);
    for (const text of ['DL_QTE = AR#4', 'DL_PUTTC = AR_PRIXVEN * 1,5; #1 = "Pesé";', 'dl_qte=-(-2)*(1+1)/4', '#2 = DL_QTE * 2',
                        'DL_QTE = ' + '('.repeat(64) + '1' + ')'.repeat(64), 'DL_QTE = 1' + '+1'.repeat(255),
                        'DL_PUTTC = 123456789012345', 'DL_PUTTC = 0,000000000000001']) {
      assert.equal(models.parse(text).ok, true, text);
    }
  });

  const env = (o) => ({qty: 1, puttc: 12, prixven: 10, lineValues: {}, articleValues: {'Poids brut': 2.345},
                       lineDefs: FF.definitions(DEFS, 'F_DOCLIGNE'), articleDefs: FF.definitions(DEFS, 'F_ARTICLE'), ...o});
  const run = (text, o) => models.apply(models.parse(text).steps, env(o));

  test('the assignments in their order, each seeing the ones before', () => {
    // 2.345 kg; 10 × 1.5 + (2 − 1) / 4 = 15.25; the coefficient 2 × 2.345 = 4.69.
    assert.deepEqual(run('DL_QTE = AR#4; DL_PUTTC = AR_PRIXVEN * 1,5 + (2 - 1) / 4; #2 = DL_QTE * 2; #1 = "Pesé"'),
                     {ok: true, qty: 2345, cents: 1525, fields: {Coef: 4.69, Commentaire: 'Pesé'}});
    // 12 / 7 = 1.714285… → 1.71; a quantity to the thousandth: 1 / 3 → 0.333.
    assert.deepEqual(run('DL_PUTTC = DL_PUTTC / 7; DL_QTE = 1 / 3'), {ok: true, qty: 333, cents: 171, fields: {}});
    // A line free field read back as a number.
    assert.deepEqual(run('DL_QTE = #2 + 1', {lineValues: {Coef: '1,5'}}), {ok: true, qty: 2500, fields: {}});
  });

  test('a formula that cannot be applied says why', () => {
    for (const [text, o, error] of [
      ['DL_QTE = 1 / (2 - 2)', {}, 'division par zéro'],
      ['DL_QTE = AR#9', {}, 'aucun champ libre d\'article en position 9'],
      ['#7 = 1', {}, 'aucun champ libre de ligne en position 7'],
      ['DL_QTE = AR#4', {articleValues: {}}, 'le champ « Poids brut » est vide'],
      ['DL_QTE = AR#1', {articleValues: {Marque: 'Maison'}}, 'le champ « Marque » n\'est pas un nombre'],
      ['DL_QTE = 0', {}, 'quantité nulle ou négative'],
      ['DL_PUTTC = 0 - 1', {}, 'prix négatif'],
      ['#1 = "beaucoup trop long"', {}, 'Commentaire : 10 caractères au plus.'],
      ['#3 = "demain"', {}, 'Livraison : une date (AAAA-MM-JJ).'],
      // 99 999 999² × 99 = 9,9e17 €, 9,9e19 cents; 99 999 999² = 9,99…e15 units, 9,99…e18
      // thousandths: both past 2^53 (9 007 199 254 740 991).
      ['DL_PUTTC = 99999999 * 99999999 * 99', {}, 'prix trop grand pour être compté exactement'],
      ['DL_QTE = 99999999 * 99999999', {}, 'quantité trop grande pour être comptée exactement']
    ]) assert.deepEqual(run(text, o), {ok: false, error}, text);
    // Fifteen digits are read exactly: 9 999 999 999 999,99 € is 999 999 999 999 999 cents.
    assert.deepEqual(run('DL_PUTTC = 9999999999999,99'), {ok: true, cents: 999999999999999, fields: {}});
  });

  test('an article\'s models applied to its new line, an unreadable one left without a word', () => {
    const p = {...context({EXTRA: '{"Poids brut":2.5}'}),
               artmodeles: [{AR_REF: 'AR000001', MO_NO: 3}, {AR_REF: 'AR000001', MO_NO: 2}, {AR_REF: 'AR000001', MO_NO: 3},
                            {AR_REF: 'AR000002', MO_NO: 1}],
               modeles: [{MO_NO: 1, MO_INTITULE: 'Standard', MO_CALCUL: 'DL_QTE = 9'},
                         {MO_NO: 2, MO_INTITULE: 'Modèle textile', MO_CALCUL: 'Coefficient'},
                         {MO_NO: 3, MO_INTITULE: 'Au poids', MO_CALCUL: 'DL_QTE = AR#4; #1 = "Pesé"'}]};
    assert.deepEqual(models.modelsOf(p).map((m) => m.MO_NO), [3, 2]);
    const ticket = {ENTETE: header, LIGNES: []};
    const line = T.newLine(header, p, {qty: 1}, made());
    const told = models.applyModels(ticket, line, p, DEFS, NOW);
    // 2.5 × 12.00 = 30.00 with taxes; before taxes 30.00 / 1.2 = 25.00.
    assert.deepEqual([line.DL_QTE, line.DL_MONTANTTTC, line.DL_MONTANTHT, JSON.parse(line.CL_EXTRAS)], [2.5, 30, 25, {Commentaire: 'Pesé'}]);
    assert.deepEqual(told, []);
    // Said once, where the cash desk says what it could not read of the shop's settings.
    assert.equal(models.unreadableText(p.modeles), 'Formules illisibles, non appliquées (leurs articles sont vendus à leur prix) : ' +
                 'Modèle 2 « Modèle textile » (« Coefficient » : DL_QTE, DL_PUTTC ou #n attendu (caractère 1)).');
    assert.equal(models.unreadableText([p.modeles[0], p.modeles[2], {MO_NO: 4, MO_CALCUL: ''}]), null);

    // A price set by the model is the line's price, kept as a price typed is: 12.00 × 1.5 + 0.25 =
    // 18.25, and 2 × 18.25 = 36.50.
    const priced = {...p, modeles: [{MO_NO: 3, MO_CALCUL: 'DL_PUTTC = AR_PRIXVEN * 1,5 + 0,25; DL_QTE = 2'}], artmodeles: [{AR_REF: 'AR000001', MO_NO: 3}]};
    const l2 = T.newLine(header, priced, {qty: 1}, made());
    assert.deepEqual(models.applyModels(ticket, l2, priced, DEFS, NOW), []);
    assert.deepEqual([l2.DL_QTE, l2.DL_PUTTC, l2.DL_MONTANTTTC, money.priceChanged(l2)], [2, 18.25, 36.5, true]);

    // A serial number's line stays one unit.
    const serial = {...p, article: {...p.article, AR_SUIVISTOCKLIB: 'Sérialisé'}, modeles: [{MO_NO: 3, MO_CALCUL: 'DL_QTE = 2'}],
                    artmodeles: [{AR_REF: 'AR000001', MO_NO: 3}]};
    const l3 = T.newLine(header, serial, {qty: 1, lot: tracking.readLot('serial', {number: 'S1'}, 1000).lot}, made());
    assert.deepEqual(models.applyModels(ticket, l3, serial, DEFS, NOW),
                     ['Formule illisible (Modèle 3, « DL_QTE = 2 ») : un numéro de série couvre une seule unité ; elle n\'est pas appliquée.']);
    assert.equal(l3.DL_QTE, 1);
  });

  // Whatever stops a formula, the line stays as it was (12,00, one unit, 10,00 before taxes); the
  // cashier is told "Formule illisible" of one that cannot be applied, and of one that cannot be
  // read nothing at the line (the opening says it once).
  test('a formula that cannot be read or applied, for whatever cause, changes nothing', () => {
    const ticket = {ENTETE: header, LIGNES: []};
    const formulas = [
      ['DL_QTE = ' + '('.repeat(5000) + '2' + ')'.repeat(5000), 'formule trop imbriquée (plus de 64 niveaux) (caractère 75)', false],
      ['DL_PUTTC = 999999999999999999999', 'nombre « 999999999999999999999 » trop long pour être compté exactement (caractère 12)', false],
      ['DL_QTE = 2; DL_PUTTC = 1 / 0', 'division par zéro', true],
      // 1 000 000 000 € a unit (10^13 ten-thousandths) times 1 000 000 units (10^9 thousandths) is
      // 10^22, past 2^53: the line's amount would not be exact. Its quantity and price were set
      // first: both are undone.
      ['DL_QTE = 1000000; DL_PUTTC = 1000000000', 'montant de la ligne trop grand pour être compté exactement', true]
    ];
    for (const [formula, why, read] of formulas) {
      const p = {...context(), artmodeles: [{AR_REF: 'AR000001', MO_NO: 5}], modeles: [{MO_NO: 5, MO_CALCUL: formula}]};
      const line = T.newLine(header, p, {qty: 1}, made());
      const before = JSON.stringify(line);
      const told = models.applyModels(ticket, line, p, DEFS, NOW);
      assert.deepEqual(told, read ? [`Formule illisible (Modèle 5, « ${formula} ») : ${why} ; elle n'est pas appliquée.`] : [], why);
      assert.equal(models.unreadableText(p.modeles), read ? null
        : `Formules illisibles, non appliquées (leurs articles sont vendus à leur prix) : Modèle 5 (« ${formula} » : ${why}).`, why);
      assert.equal(JSON.stringify(line), before, why);
      assert.deepEqual([line.DL_QTE, line.DL_PUTTC, line.DL_MONTANTTTC, line.DL_MONTANTHT], [1, 12, 12, 10], why);
    }
  });
});

describe('the main currency\'s format is the cash desk\'s amount format', () => {
  test('amounts and unit prices as the format writes them, the cents always shown', () => {
    const cases = [
      // [D_FORMAT, 1 234,56 as an amount, 5,665 as a unit price, 5,00 as a unit price]
      ['#,##0.00 €', '1 234,56 €', '5,665 €', '5,00 €'],
      ['$#,##0.00', '$1 234,56', '$5,665', '$5,00'],
      ['#,##0.000 TND', '1 234,560 TND', '5,665 TND', '5,000 TND'],
      ['#,##0 JPY', '1 234,56 JPY', '5,665 JPY', '5,00 JPY'],
      ['', '1 234,56 €', '5,665 €', '5,00 €'],
      ['CHF', '1 234,56 €', '5,665 €', '5,00 €']
    ];
    try {
      for (const [format, amount, price, whole] of cases) {
        money.useMainCurrency({D_MAIN: 1, D_FORMAT: format});
        const plain = (s) => s.replace(/[\u202f\u00a0]/g, ' ');
        assert.deepEqual([plain(money.format(123456)), plain(money.formatPrice(56650)), plain(money.formatPrice(50000))], [amount, price, whole], format);
      }
      money.useMainCurrency(null);
      assert.equal(money.format(-5).replace(/[\u202f\u00a0]/g, ' '), '-0,05 €');
    } finally {
      money.useMainCurrency(null);
    }
  });
});
