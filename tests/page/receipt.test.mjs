// The sale receipt's rows from a ticket, the company file and the print model.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';

const receipt = createRequire(import.meta.url)('../../ui/js/receipt.js');
const money = createRequire(import.meta.url)('../../ui/js/money.js');
const demo = JSON.parse(fs.readFileSync(new URL('../../ui/demo/demo-shop.json', import.meta.url), 'utf8'));

// Coffret 15,30 less 1,00 = 14,30 at 20 %: 14,30 / 1,2 = 11,9167 -> 11,92, 2,38; Jus 2 × 2,90 =
// 5,80 at 5,5 %: 5,80 / 1,055 = 5,4976 -> 5,50, 0,30. HT 17,42, VAT 2,68, 20,10.
const C20 = {DL_CODETAXE1: 'C20', DL_TAXE1: 20, DL_TYPETAUX1: 0, DL_TYPETAXE1: 0};
const C055 = {DL_CODETAXE1: 'C055', DL_TAXE1: 5.5, DL_TYPETAUX1: 0, DL_TYPETAXE1: 0};
const ticket = {
  ENTETE: {DO_PIECE: 'TK000007', DO_PIECE_INTERNAL: 'C01-20260302-000007', DO_TYPE_OP: 'VENTE', MD_SITE: 'Aix', MD_CAISSE_LIB: 'Caisse 1',
           MD_CAISSIER_LIB: 'Marie', DO_DATE: '2026-03-02T10:00:00.000Z', DO_DATEFIN: '2026-03-02T10:02:00.250Z', DO_TOTALHT: 17.42,
           DO_TOTALTTC: 20.1, DO_TAXES: 2.68, DO_REMISE_MT: 1, DO_TOT_QTE: 3, DO_RG_ESP_RENDU_TOT: 4.9,
           DO_TAXE_ITEMS_JSON: '[{"DL_CODETAXE":"C055","DL_TAXE":5.5,"MONTANT_HT":5.5,"MONTANT_TAXE":0.3},' +
                               '{"DL_CODETAXE":"C20","DL_TAXE":20,"MONTANT_HT":11.92,"MONTANT_TAXE":2.38}]',
           DO_SIGNATURE: 'abcdefghijklmnopqrstuvwxyz', DO_SIGNATURE_OFFLINE: 1, VTQ_APP_VERSION: '7.0.0'},
  LIGNES: [{DL_NO: 2, AR_REF: 'B', DL_DESIGN: 'Jus', DL_QTE: 2, DL_PUTTC: 2.9, DL_MONTANTTTC: 5.8, DL_MONTANTHT: 5.5, DL_REMISE_MT: 0,
            DL_VALORISE: 1, ...C055},
           {DL_NO: 1, AR_REF: 'A', DL_DESIGN: 'Coffret', DL_QTE: 1, DL_PUTTC: 15.3, DL_MONTANTTTC: 14.3, DL_MONTANTHT: 11.92, DL_REMISE_MT: 1,
            DL_REMISE_LIB: 'Remise famille', DL_REMISE01REM_VALEUR: 1, DL_REMISE01REM_TYPE: 0, DL_VALORISE: 1, ...C20}],
  REGLEMENTS: [{N_REGLEMENT: '1', N_REGLEMENTLIB: 'Espèces', RG_MONTANT: 20.1, RG_ESP_RECU: 25, RG_ESP_RENDU: 4.9}]
};
const model = receipt.defaultModel(demo.MODELES_IMPRESSION);

describe('the receipt', () => {
  test('the default model of receipts is the one marked default; the roll width follows the setting, then the model', () => {
    assert.equal(model.FORMAT.LARGEUR_MM, 80);
    assert.deepEqual([receipt.width('58', model), receipt.width(null, model), receipt.width(null, null), receipt.width(210, null)], [58, 80, 80, 80]);
    assert.equal(receipt.defaultModel([{TYPE_MODELE_IMPRESSION: 2, IS_DEFAULT: true, PARAMS_MODELE: '{}'}]), null);
    assert.deepEqual(receipt.defaultModel([{TYPE_MODELE_IMPRESSION: 1, IS_DEFAULT: false, PARAMS_MODELE: '{"PIED":{"TEXTE":"x"}}'}]), {PIED: {TEXTE: 'x'}});
  });

  test('a sale: the company, the desk, the lines with discounts, totals, taxes by rate, payments, change and signature', () => {
    const text = receipt.text(receipt.rows(ticket, {dossier: demo.PDOSSIER, model}));
    assert.equal(text, [
      'SARL Au Comptoir Provençal', '14 place du Marché', '13100 Aix-en-Provence', 'Aix', 'SIRET 81234567800021 · APE 4719B',
      'TVA intracom. FR63812345678', '---',
      'Caisse\tCaisse 1', 'Caissier\tMarie', 'Date\t02/03/2026 10:02:00', 'Ticket\tC01-20260302-000007', 'Pièce\tTK000007', '---',
      'Coffret\t14,30 €', '  1 × 15,30 €', '  Remise famille\t-1,00 €', 'Jus\t5,80 €', '  2 × 2,90 €', '---',
      'Remises\t-1,00 €', 'Total HT\t17,42 €', 'TVA\t2,68 €', 'TOTAL TTC\t20,10 €', 'Articles\t3', '---',
      'Taux\tHT\tTVA\tTTC', '5,5\u00a0% C055\t5,50 €\t0,30 €\t5,80 €', '20\u00a0% C20\t11,92 €\t2,38 €\t14,30 €', '---',
      'Espèces\t20,10 €', '  Reçu\t25,00 €', '  Rendu\t4,90 €', '---',
      'Signature cgms (hors ligne)', 'Logiciel version 7.0.0', 'Merci de votre visite — à bientôt !'].join('\n'));
  });

  // An eco-tax of 0,50 (a fixed amount) beside the VAT on the Coffret: (14,30 − 0,50) / 1,2 =
  // 11,50 HT, VAT 2,30; with the Jus, taxes 0,30 + 2,30 + 0,50 = 3,10, HT 20,10 − 3,10 = 17,00.
  // The figures say taxes, the eco-tax by its code alone (it has no rate) and its amount alone:
  // the Coffret's 14,30 is printed once, in the VAT's row, less the eco-tax (13,80).
  test('a fixed-amount tax prints by its code, apart from the VAT', () => {
    const eco = {...ticket, ENTETE: {...ticket.ENTETE, DO_TAXES: 3.1, DO_TOTALHT: 17,
      DO_TAXE_ITEMS_JSON: '[{"DL_CODETAXE":"C055","DL_TAXE":5.5,"MONTANT_HT":5.5,"MONTANT_TAXE":0.3},' +
                          '{"DL_CODETAXE":"C20","DL_TAXE":20,"DL_TYPETAUX":0,"DL_TYPETAXE":0,"MONTANT_HT":11.5,"MONTANT_TAXE":2.3},' +
                          '{"DL_CODETAXE":"ECO","DL_TAXE":0.5,"DL_TYPETAUX":1,"DL_TYPETAXE":1,"MONTANT_HT":11.5,"MONTANT_TAXE":0.5}]'},
                 LIGNES: [ticket.LIGNES[0], {...ticket.LIGNES[1], DL_MONTANTHT: 11.5, DL_CODETAXE2: 'ECO', DL_TAXE2: 0.5, DL_TYPETAUX2: 1,
                                             DL_TYPETAXE2: 1}]};
    const text = receipt.text(receipt.rows(eco, {dossier: {}, model}));
    assert.match(text, /\nTotal HT\t17,00 €\nTaxes\t3,10 €\nTOTAL TTC\t20,10 €\n/);
    assert.match(text, /\nTaxe\tHT\tMontant\tTTC\n5,5\u00a0% C055\t5,50 €\t0,30 €\t5,80 €\n20\u00a0% C20\t11,50 €\t2,30 €\t13,80 €\nECO\t0,00 €\t0,50 €\t0,50 €\n/);
  });

  // The first duplicate of a ticket printed once is its print 2 (DUP_NUMIMP) and its reprint 1.
  test('a duplicate: marked, with its reprint number and its own signature; no model: the built-in layout', () => {
    const dup = {DUP_NUMIMP: 2, DUP_PIECE_INTERNAL: 'C01-DUP-20260302-000003', DUP_DATE: '2026-03-02T11:00:00.000Z',
                 DUP_SIGNATURE: 'ZYXWVUTSRQPONMLKJIHGFEDCBA'};
    const text = receipt.text(receipt.rows(ticket, {dossier: demo.PDOSSIER, model: null, duplicate: dup}));
    assert.match(text, /^SARL Au Comptoir Provençal\n14 place du Marché\n13100 Aix-en-Provence\nTél\. 04 42 12 34 56\n/);
    assert.match(text, /\n\*\*\* DUPLICATA \*\*\*\nRéimpression n° 1\nC01-DUP-20260302-000003\ndu 02\/03\/2026 11:00:00\n/);
    assert.match(text, /\nSignature cgms \(hors ligne\)\nSignature du duplicata XTNH\n/);
    assert.doesNotMatch(text, /Merci/);
  });

  // A gift card sold prints its number, value and last day under its line; a return voucher says
  // which sale it returns, under its mark.
  test('a gift card sold: its number, value and last day; a return voucher: the sale it returns', () => {
    const card = {DL_NO: 3, AR_REF: '', DL_DESIGN: 'Carte cadeau', DL_QTE: 1, DL_PUTTC: 30, DL_MONTANTTTC: 30, DL_GIFTCARD: true,
                  DL_GF_CARTE_NUM: 'CAD000000000042', DL_GF_C_TOTAL_TTC_INIT: 30, DL_GF_DATE_EXP: '2027-03-02'};
    const sold = receipt.text(receipt.rows({...ticket, LIGNES: [...ticket.LIGNES, card]}, {dossier: {}, model}));
    assert.match(sold, /\nCarte cadeau\t30,00 €\n  1 × 30,00 €\n  Carte cadeau n° CAD000000000042 : 30,00 €, valable jusqu'au 2027-03-02\n/);
    const voucher = {...ticket, ENTETE: {...ticket.ENTETE, DO_TYPE_OP: 'RETOUR', DO_REF: 'Retour C01-20260301-000002'}};
    assert.match(receipt.text(receipt.rows(voucher, {dossier: {}, model})), /\n\*\*\* RETOUR \*\*\*\nRetour C01-20260301-000002\nCaisse\tCaisse 1\n/);
  });

  test('a return voucher: the discounts given back print with one sign', () => {
    const back = {...ticket,
      ENTETE: {...ticket.ENTETE, DO_TYPE_OP: 'RETOUR', DO_REF: 'Retour C01-20260301-000002', DO_REMISE_MT: -1},
      LIGNES: [{DL_NO: 1, AR_REF: 'A', DL_DESIGN: 'Coffret', DL_QTE: -1, DL_PUTTC: 15.3, DL_MONTANTTTC: -14.3, DL_REMISE_MT: -1,
                DL_REMISE_LIB: 'Remise famille'}]};
    const text = receipt.text(receipt.rows(back, {dossier: {}, model}));
    assert.doesNotMatch(text, /\t--/, text);
    assert.match(text, /\nRemises\t1,00 €\n/);
  });

  test('the model\'s columns: without unit prices the detail shows the quantity alone', () => {
    const text = receipt.text(receipt.rows(ticket, {dossier: {}, model: {CORPS: {COLONNES: ['DL_DESIGN', 'DL_QTE', 'DL_MONTANTTTC']}}}));
    assert.match(text, /\nJus\t5,80 €\n  2\n/);
  });

  // The payments as the back end answers them: an absent decimal comes back as 0.
  const CARD = {N_REGLEMENT: '2', N_REGLEMENTLIB: 'Carte bancaire', RG_MONTANT: 20.1, RG_ESP_RECU: 0, RG_ESP_RENDU: 0};
  const GIFT = {N_REGLEMENT: '5', N_REGLEMENTLIB: 'Carte cadeau', RG_MONTANT: 20.1, RG_ESP_RECU: 0, RG_ESP_RENDU: 0, RG_REFERENCE: 'CAD000000000042'};
  const REFUND = {N_REGLEMENT: '1', N_REGLEMENTLIB: 'Espèces', RG_MONTANT: -44.98, RG_ESP_RECU: 0, RG_ESP_RENDU: 44.98};
  const paymentCases = [
    {name: 'a card: no "Reçu", no "Rendu"', pays: [CARD], header: {}, printed: ['Carte bancaire\t20,10 €'], absent: /Reçu|Rendu/},
    {name: 'cash paid to the cent: no "Reçu"', pays: [{...CARD, N_REGLEMENT: '1', N_REGLEMENTLIB: 'Espèces', RG_ESP_RECU: 20.1}],
     header: {}, printed: ['Espèces\t20,10 €'], absent: /Reçu|Rendu/},
    {name: 'a refund in cash: printed once, as what is handed back', pays: [REFUND],
     header: {DO_TYPE_OP: 'RETOUR', DO_TOTALTTC: -44.98, DO_RG_ESP_RENDU_TOT: 44.98, DO_REMISE_MT: -0.5},
     printed: ['*** RETOUR ***', 'Remboursement Espèces\t44,98 €', 'Remises\t0,50 €'], absent: /Rendu|Espèces\t-|Reçu|\t--/},
    {name: 'a gift card: its number and its balance after this use', pays: [GIFT], header: {},
     cards: {CAD000000000042: {CARTE_NUM: 'CAD000000000042', C_TOTAL_TTC_CURRENT: 29.9}},
     printed: ['Carte cadeau\t20,10 €', '  Réf. CAD000000000042', '  Solde de la carte\t29,90 €'], absent: /Reçu/},
    {name: 'a gift card whose balance is not known: no balance line', pays: [GIFT], header: {},
     printed: ['  Réf. CAD000000000042'], absent: /Solde/}
  ];
  for (const c of paymentCases) {
    test('payments: ' + c.name, () => {
      const t = {...ticket, ENTETE: {...ticket.ENTETE, DO_RG_ESP_RENDU_TOT: 0, ...c.header}, REGLEMENTS: c.pays};
      const lines = receipt.text(receipt.rows(t, {dossier: demo.PDOSSIER, model, cards: c.cards})).split('\n');
      for (const p of c.printed) assert.ok(lines.includes(p), p + ' in\n' + lines.join('\n'));
      assert.equal(lines.filter((l) => c.absent.test(l)).join('\n'), '');
    });
  }

  // 20.00 less the tariff's 5 % (1.00), the cashier's 10 % of the rest (1.90), the ticket's share 0.10: 17.00.
  test('one line per kind of discount, each named as the cashier knows it, the tariff by its own name', () => {
    const l = {DL_NO: 1, AR_REF: 'A', DL_DESIGN: 'Thé', DL_QTE: 1, DL_PUTTC: 20, DL_MONTANTTTC: 17, DL_REMISE_MT: 3,
               DL_REMISE_LIB: 'Remise tarif famille', DL_REMISE01REM_VALEUR: 5, DL_REMISE01REM_TYPE: 1,
               DL_REMISE02REM_VALEUR: 10, DL_REMISE02REM_TYPE: 1, DL_REMISE03REM_VALEUR: 0.1, DL_REMISE03REM_TYPE: 0};
    const lines = receipt.text(receipt.rows({...ticket, LIGNES: [l]}, {dossier: {}, model})).split('\n');
    assert.deepEqual(lines.filter((x) => /^ {2}Remise/.test(x)),
                     ['  Remise tarif famille 5\u00a0%\t-1,00 €', '  Remise ligne 10\u00a0%\t-1,90 €', '  Remise ticket\t-0,10 €']);
    const unnamed = receipt.text(receipt.rows({...ticket, LIGNES: [{...l, DL_REMISE_LIB: null}]}, {dossier: {}, model}));
    assert.match(unnamed, /\n {2}Remise tarif 5\u00a0%\t-1,00 €\n/);
  });

  // The ticket discount prints as its own line, by its label, with its rate under it (none for an
  // amount); the articles keep their amounts.
  for (const [name, record, detail] of [
    ['a percentage of the ticket with taxes', {TYPE: 1, VALEUR: 5, REMISEG_LIB: 'Fidélité 5 %'}, '  5\u00a0% du total TTC'],
    ['a percentage of the ticket before taxes', {TYPE: 1, VALEUR: 10, BASE: 'HT', REMISEG_LIB: 'Personnel'}, '  10\u00a0% du total HT'],
    ['an amount', {TYPE: 0, VALEUR: 1, REMISEG_LIB: 'Geste'}, null]]) {
    test('the ticket discount as its line: ' + name, () => {
      const discount = {DL_NO: 3, AR_REF: 'REMISE', DL_DESIGN: record.REMISEG_LIB, DL_QTE: 1, DL_PUTTC: -1, DL_MONTANTTTC: -1,
                        DL_REMISE_MT: 0, DL_REMISEG: 1};
      const t = {...ticket, ENTETE: {...ticket.ENTETE, DO_MOREPARAMS_JSON: JSON.stringify({REMISE_TICKET: record})},
                 LIGNES: [...ticket.LIGNES, discount]};
      const lines = receipt.text(receipt.rows(t, {dossier: {}, model})).split('\n');
      const at = lines.indexOf(record.REMISEG_LIB + '\t-1,00 €');
      assert.ok(at > lines.indexOf('Jus\t5,80 €'), lines.join('\n'));
      if (detail) assert.equal(lines[at + 1], detail);
      else assert.doesNotMatch(lines[at + 1], /×|%/);
    });
  }

  test('the shop is named once: not again when the company file already names it', () => {
    const t = {...ticket, ENTETE: {...ticket.ENTETE, MD_SITE: demo.PDOSSIER.D_RAISONSOC}};
    const text = receipt.text(receipt.rows(t, {dossier: demo.PDOSSIER, model}));
    assert.equal(text.split(demo.PDOSSIER.D_RAISONSOC).length - 1, 1, text);
  });

  // A ticket whose cash payment was fixed to a card: the payment as it is now, then the fix (the
  // mode before, after, the amount, when and why); a line of an article left off printed tickets
  // is not printed, though it counts in the totals.
  test('a fixed ticket\'s duplicate prints the fix; an article left off tickets is not printed', () => {
    const fix = {PIECE: 'C01-20260302-000007-CORR-1', DATE: '2026-03-02T12:00:00.000Z', MOTIF: 'Erreur de touche', CHANGES: [
      {TABLE: 'REGLEMENT', PK_ID: 'p1', FIELD: 'N_REGLEMENTLIB', FROM: 'Espèces', TO: 'Carte bancaire'},
      {TABLE: 'REGLEMENT', PK_ID: 'p1', FIELD: 'RG_ESP_RECU', FROM: 25, TO: null}]};
    const fixed = {ENTETE: {...ticket.ENTETE, CL_EXTRAS: JSON.stringify({CORRECTIONS: [fix]})},
                   LIGNES: [...ticket.LIGNES, {DL_NO: 3, AR_REF: 'SAC', DL_DESIGN: 'Sac consigné', DL_QTE: 1, DL_PUTTC: 0.1, DL_MONTANTTTC: 0.1,
                                               CL_EXTRAS: '{"AR_NOTIMP":1}'}],
                   REGLEMENTS: [{PK_ID: 'p1', N_REGLEMENT: '2', N_REGLEMENTLIB: 'Carte bancaire', RG_MONTANT: 20.1}]};
    const dup = {DUP_NUMIMP: 2, DUP_PIECE_INTERNAL: 'D1SES260302000003', DUP_DATE: '2026-03-02T13:00:00.000Z'};
    const lines = receipt.text(receipt.rows(fixed, {dossier: {}, model, duplicate: dup})).split('\n');
    const at = lines.indexOf('Carte bancaire\t20,10 €');
    assert.deepEqual(lines.slice(at, at + 3), ['Carte bancaire\t20,10 €', 'Règlement corrigé : Espèces → Carte bancaire\t20,10 €',
                                               '  le 02/03/2026 12:00:00 · Erreur de touche'], lines.join('\n'));
    assert.ok(!lines.some((l) => /Reçu|Rendu|Sac consigné/.test(l)), lines.join('\n'));
  });
});

describe('what the receipt says of discounts, payments and taxes', () => {
  const lines = (t, opts = {}, width) => receipt.text(receipt.rows(t, {dossier: {}, model, ...opts}), width).split('\n');

  // The store answers payments newest first: they print as they were taken, cash (1st) then card (2nd).
  test('payments in the order they were taken, not the store\'s', () => {
    const pays = [{N_REGLEMENT: '2', N_REGLEMENTLIB: 'Carte bancaire', RG_MONTANT: 10.1, RG_NO_INTERNAL: 2, MD_DATE_CREATION: '2026-03-02 10:01:30'},
                  {N_REGLEMENT: '1', N_REGLEMENTLIB: 'Espèces', RG_MONTANT: 10, RG_NO_INTERNAL: 1, MD_DATE_CREATION: '2026-03-02 10:01:30'}];
    const got = lines({...ticket, REGLEMENTS: pays});
    assert.ok(got.indexOf('Espèces\t10,00 €') < got.indexOf('Carte bancaire\t10,10 €'), got.join('\n'));
  });

  // 12,36 € paid in dollars at 1,08: 13,3488 -> 13,35 $ kept in RG_MONTANTDEV; the receipt says
  // both, the dollars by the currency's format where the shop's currencies are at hand.
  test('a payment in another currency prints its amount in that currency too', () => {
    const pay = {N_REGLEMENT: '1', N_REGLEMENTLIB: 'Espèces', RG_MONTANT: 12.36, RG_NO_INTERNAL: 1, N_DEVISE_ENABLE: true,
                 N_DEVISE: 2, N_DEVISE_LIB: 'Dollar US', RG_COURS: 1.08, RG_MONTANTDEV: 13.35};
    const usd = {CBINDICE: '2', D_MAIN: 0, D_INTITULE: 'Dollar US', D_FORMAT: '$#,##0.00', D_COURS: 1.08};
    const got = lines({...ticket, REGLEMENTS: [pay]}, {currencies: [usd]});
    assert.ok(got.includes('Espèces\t12,36 €') && got.includes('  En Dollar US (cours 1,08)\t$13,35'), got.join('\n'));
    assert.ok(lines({...ticket, REGLEMENTS: [pay]}).includes('  En Dollar US (cours 1,08)\t13,35 Dollar US'));
  });

  // An exempt sale (intra-community, code UE0 at 0 %): its row, then the exemption's wording, the
  // title of its tax in the shop's taxes.
  // The Jus exempt (UE0 at 0 %): its 5,80 bears no tax, printed in UE0's row.
  const exempt = {...ticket, ENTETE: {...ticket.ENTETE,
    DO_TAXE_ITEMS_JSON: '[{"DL_CODETAXE":"C20","DL_TAXE":20,"MONTANT_HT":11.92,"MONTANT_TAXE":2.38}]'},
    LIGNES: [{...ticket.LIGNES[0], DL_MONTANTHT: 5.8, DL_CODETAXE1: 'UE0', DL_TAXE1: 0}, ticket.LIGNES[1]]};
  test('an exempt rate: its row, then its wording from the shop\'s taxes', () => {
    const got = lines(exempt, {taxes: demo.TAXES});
    const at = got.indexOf('0\u00a0% UE0\t5,80 €\t0,00 €\t5,80 €');
    assert.ok(at > 0, got.join('\n'));
    assert.equal(got[at + 1], 'UE0 : Exonération intracommunautaire');
    assert.ok(lines(exempt).includes('UE0 : exonération de TVA'), 'without the taxes read: a plain wording');
    assert.equal(got.filter((l) => / : /.test(l) && l.startsWith('C20')).length, 0, 'a taxed rate has no wording');
  });

  // A sale's tax table prints its stored rows, each code's base, tax and the two. 3,04 with C20
  // and the eco-tax of 0,50 (a fixed amount beside the VAT): (3,04 - 0,50) / 1,2 = 2,1167 -> 2,12
  // HT, VAT 0,42, ECO 0,50 taken on the same 2,12. 2,11 at 5,5 %: 2,00 HT, 0,11. Totals 4,12 HT,
  // 1,03 of taxes, 5,15.
  test('the tax table prints the stored rows, at both widths', () => {
    const line = (no, ttc, ...slots) => money.computeLine(Object.assign({DL_NO: no, AR_REF: 'A' + no, DL_DESIGN: 'Article ' + no,
      DL_QTE: 1, DL_PUTTC: ttc, DL_VALORISE: 1}, ...slots.map(([code, value, taux, kind], i) => ({[`DL_CODETAXE${i + 1}`]: code,
      [`DL_TAXE${i + 1}`]: value, [`DL_TYPETAUX${i + 1}`]: taux, [`DL_TYPETAXE${i + 1}`]: kind}))));
    const sale = {ENTETE: {...ticket.ENTETE}, REGLEMENTS: [],
                  LIGNES: [line(1, 3.04, ['C20', 20, 0, 0], ['ECO', 0.5, 1, 1]), line(2, 2.11, ['C055', 5.5, 0, 0])]};
    money.computeTotals(sale);
    const wide = lines(sale);
    for (const l of ['Total HT\t4,12 €', 'Taxes\t1,03 €', 'TOTAL TTC\t5,15 €']) assert.ok(wide.includes(l), l + ' in\n' + wide.join('\n'));
    const at = wide.indexOf('Taxe\tHT\tMontant\tTTC');
    // The first line's 3,04 printed once: in the VAT's row less the eco-tax (2,54), the eco-tax alone.
    assert.deepEqual(wide.slice(at, at + 5), ['Taxe\tHT\tMontant\tTTC', '5,5\u00a0% C055\t2,00 €\t0,11 €\t2,11 €',
                                              '20\u00a0% C20\t2,12 €\t0,42 €\t2,54 €', 'ECO\t0,00 €\t0,50 €\t0,50 €', '---']);
    const narrow = lines(sale, {}, 58);
    const from = narrow.indexOf('Taxe\tHT\tMontant\tTTC');
    assert.deepEqual(narrow.slice(from, from + 8), ['Taxe\tHT\tMontant\tTTC', '5,5\u00a0% C055', '\t2,00 €\t0,11 €\t2,11 €',
                                                    '20\u00a0% C20', '\t2,12 €\t0,42 €\t2,54 €', 'ECO', '\t0,00 €\t0,50 €\t0,50 €', '---']);
  });

  // At 58 mm each tax row takes two lines: its rate and code, then its three amounts; a receipt of
  // 100 € or more keeps every amount on the amounts' line.
  test('58 mm: each tax row in two lines, read line by line', () => {
    // 105,50 at 5,5 %: 100,00 and 5,50; beside the exempt Jus.
    const big = {...exempt, ENTETE: {...exempt.ENTETE, DO_TOTALTTC: 111.3,
      DO_TAXE_ITEMS_JSON: '[{"DL_CODETAXE":"C055","DL_TAXE":5.5,"MONTANT_HT":100,"MONTANT_TAXE":5.5}]'},
      LIGNES: [exempt.LIGNES[0], {...exempt.LIGNES[1], DL_MONTANTTTC: 105.5, DL_MONTANTHT: 100, ...C055}]};
    const got = lines(big, {taxes: demo.TAXES}, 58);
    const at = got.indexOf('Taux\tHT\tTVA\tTTC');
    assert.deepEqual(got.slice(at, at + 7), ['Taux\tHT\tTVA\tTTC', '5,5\u00a0% C055', '\t100,00 €\t5,50 €\t105,50 €', '0\u00a0% UE0',
                                             '\t5,80 €\t0,00 €\t5,80 €', 'UE0 : Exonération intracommunautaire', '---']);
    assert.ok(lines(big, {taxes: demo.TAXES}, 80).includes('5,5\u00a0% C055\t100,00 €\t5,50 €\t105,50 €'), 'one line at 80 mm');
  });
});

// The totals printed are the tax table's: "Total HT" and the taxes its columns' sums, with the
// total with taxes paid, and each row's TTC its HT plus its tax, so that the receipt agrees with
// itself whatever the stored columns (DO_TOTALHT adds the lines' own amounts before taxes).
describe('the receipt\'s totals agree with its tax table', () => {
  const slot = (n, [code, value, taux, kind]) => ({[`DL_CODETAXE${n}`]: code, [`DL_TAXE${n}`]: value, [`DL_TYPETAUX${n}`]: taux,
                                                   [`DL_TYPETAXE${n}`]: kind});
  const line = (no, qty, unit, ...slots) => money.computeLine(Object.assign({DL_NO: no, AR_REF: 'A' + no, DL_DESIGN: 'Article ' + no,
    DL_QTE: qty, DL_PUTTC: unit, DL_VALORISE: 1, DL_TTC: 1}, ...slots.map((x, i) => slot(i + 1, x))));
  const cases = [
    // Ten lines of 0,10 at 20 %: each line 0,10 / 1,2 = 0,0833 -> 0,08 (DO_TOTALHT 0,80), the
    // code's 1,00 / 1,2 = 0,8333 -> 0,83, 0,17: printed HT 0,83, VAT 0,17, 1,00.
    {name: 'ten lines of 0,10 at 20 %', lines: () => Array.from({length: 10}, (x, i) => line(i + 1, 1, 0.1, ['C20', 20, 0, 0])),
     stored: [0.8, 0.2], totals: ['Total HT\t0,83 €', 'TVA\t0,17 €', 'TOTAL TTC\t1,00 €'], rows: ['20\u00a0% C20\t0,83 €\t0,17 €\t1,00 €']},
    // Three slots stacked on 3 × 2,03 = 6,09 (kind 2 at 6 %, VAT, kind 3 at 1 %), undone: 6,09 /
    // 1,01 = 6,0297 -> 6,03 (TP1 0,06), / 1,2 = 5,025 -> 5,03 (C20 1,00), / 1,06 = 4,7453 -> 4,75
    // (TP6 0,28). The line printed once, in its VAT's row less its other taxes: 6,09 − 0,06 −
    // 0,28 = 5,75, HT 4,75; TP1 and TP6 their amounts alone. Taxes 1,34, HT 4,75, 6,09.
    {name: 'three stacked taxes', lines: () => [line(1, 3, 2.03, ['TP6', 6, 0, 2], ['C20', 20, 0, 0], ['TP1', 1, 0, 3])],
     stored: [4.75, 1.34], totals: ['Total HT\t4,75 €', 'Taxes\t1,34 €', 'TOTAL TTC\t6,09 €'],
     rows: ['20\u00a0% C20\t4,75 €\t1,00 €\t5,75 €', '1\u00a0% TP1\t0,00 €\t0,06 €\t0,06 €', '6\u00a0% TP6\t0,00 €\t0,28 €\t0,28 €']}
  ];
  for (const c of cases) {
    test(c.name, () => {
      const t = {ENTETE: {...ticket.ENTETE}, LIGNES: c.lines(), REGLEMENTS: []};
      const h = money.computeTotals(t);
      assert.deepEqual([h.DO_TOTALHT, h.DO_TAXES], c.stored, 'the stored columns as they are defined');
      const got = receipt.text(receipt.rows(t, {dossier: {}, model})).split('\n');
      const totalsAt = got.indexOf(c.totals[0]);
      assert.deepEqual(got.slice(totalsAt, totalsAt + 3), c.totals, got.join('\n'));
      const head = got.findIndex((l) => /^Ta(ux|xe)\tHT/.test(l));
      assert.deepEqual(got.slice(head + 1, head + 1 + c.rows.length), c.rows, got.join('\n'));
    });
  }
});

// What a line prints under its name multiplies to its amount before discounts, and that less
// its discounts is the amount printed beside its name.
describe('a line\'s printed figures add up to its amount', () => {
  const slots = {DL_CODETAXE1: 'C20', DL_TAXE1: 20, DL_TYPETAUX1: 0, DL_TYPETAXE1: 0};
  const printed = (line, width, opts = {}) => {
    const t = {...ticket, LIGNES: [{DL_NO: 1, AR_REF: 'X', DL_VALORISE: 1, DL_TTC: 1, ...line}], REGLEMENTS: []};
    const got = receipt.text(receipt.rows(t, {dossier: {}, model, ...opts}), width).split('\n');
    const at = got.indexOf('---', got.indexOf('Ticket\tC01-20260302-000007')) + 1;
    return got.slice(at, got.indexOf('---', at));
  };
  const cases = [
    // One pack of 6 at 20,98: the unit price kept is 20,98 / 6 = 3,4967, which prints 3,50
    // (6 × 3,50 = 21,00). The pack prints as sold: 1 × 20,98 = 20,98.
    {name: 'one pack, at the pack\'s price',
     line: {DL_DESIGN: 'Eau plate — Pack de 6', DL_QTE: 6, EU_QTE: 1, EU_ENUMERE: 'Pack de 6', DL_PUTTC: 3.4967,
            DL_MONTANTTTC_AVANTREMISE: 20.98, DL_MONTANTTTC: 20.98, DL_REMISE_MT: 0, ...slots},
     want: ['Eau plate — Pack de 6\t20,98 €', '  1 Pack de 6 × 20,98 €']},
    // Two packs: 12 units, 12 × 3,4967 = 41,9604 -> 41,96 = 2 × 20,98.
    {name: 'two packs',
     line: {DL_DESIGN: 'Eau plate — Pack de 6', DL_QTE: 12, EU_QTE: 2, EU_ENUMERE: 'Pack de 6', DL_PUTTC: 3.4967,
            DL_MONTANTTTC_AVANTREMISE: 41.96, DL_MONTANTTTC: 41.96, DL_REMISE_MT: 0, ...slots},
     want: ['Eau plate — Pack de 6\t41,96 €', '  2 Pack de 6 × 20,98 €']},
    // Three bottles of a pack taken back: half a pack, -3 × 3,4967 = -10,4901 -> -10,49. In units:
    // 3,50 would give 10,50, and no price of two decimals gives 10,49: its units for its amount.
    {name: 'part of a pack taken back, in units',
     line: {DL_DESIGN: 'Eau plate — Pack de 6', DL_QTE: -3, EU_QTE: -0.5, EU_ENUMERE: 'Pack de 6', DL_PUTTC: 3.4967,
            DL_MONTANTTTC_AVANTREMISE: -10.49, DL_MONTANTTTC: -10.49, DL_REMISE_MT: 0, ...slots},
     want: ['Eau plate — Pack de 6\t-10,49 €', '  -3 pour -10,49 €']},
    // The whole pack taken back: -6 × 3,4967 = -20,9802 -> -20,98, one pack.
    {name: 'a whole pack taken back, as a pack',
     line: {DL_DESIGN: 'Eau plate — Pack de 6', DL_QTE: -6, EU_QTE: -1, EU_ENUMERE: 'Pack de 6', DL_PUTTC: 3.4967,
            DL_MONTANTTTC_AVANTREMISE: -20.98, DL_MONTANTTTC: -20.98, DL_REMISE_MT: 0, ...slots},
     want: ['Eau plate — Pack de 6\t-20,98 €', '  -1 Pack de 6 × 20,98 €']},
    // Priced before taxes at 4,72: 2 × 4,72 = 9,44, with 20 % 11,328 -> 11,33; the unit with taxes
    // kept is 5,66 (4,72 × 1,2 = 5,664), and 2 × 5,66 = 11,32. The cashier's 10 %: 1,133 -> 1,13;
    // the ticket's share 0,51; 11,33 - 1,13 - 0,51 = 9,69, undone before taxes 9,69 / 1,2 = 8,075
    // -> 8,08, and with its 20 % (1,616 -> 1,62) the line is 9,70: the discounts come to 1,63, the
    // cent to the last (0,50). No price of two decimals gives 11,33 (5,665 has three): printed 2
    // for 11,33.
    {name: 'a unit price rounded for the screen, and two discounts',
     line: {DL_DESIGN: 'Savon', DL_TTC: 0, DL_QTE: 2, EU_QTE: 2, EU_ENUMERE: 'Unité', DL_PRIXUNITAIRE: 4.72, DL_PUTTC: 5.66,
            DL_MONTANTTTC_AVANTREMISE: 11.33, DL_REMISE02REM_TYPE: 1, DL_REMISE02REM_VALEUR: 10,
            DL_REMISE03REM_TYPE: 0, DL_REMISE03REM_VALEUR: 0.51, DL_REMISE_MT: 1.63, DL_MONTANTTTC: 9.7, DL_MONTANTHT: 8.08, ...slots},
     want: ['Savon\t9,70 €', '  2 pour 11,33 €', '  Remise ligne 10\u00a0%\t-1,13 €', '  Remise ticket\t-0,50 €']},
    // Three of a 1,675 € unit taken back: -3 × 1,675 = -5,025 -> -5,03. A price of three decimals
    // is not printed (nor 1,677, which gives the same cents): its units for its amount.
    {name: 'a unit price of three decimals is not printed',
     line: {DL_DESIGN: 'Eau plate', DL_QTE: -3, EU_QTE: -3, EU_ENUMERE: 'Unité', DL_PUTTC: 1.675,
            DL_MONTANTTTC_AVANTREMISE: -5.03, DL_MONTANTTTC: -5.03, DL_REMISE_MT: 0, ...slots},
     want: ['Eau plate\t-5,03 €', '  -3 pour -5,03 €']},
    // One unit with a discount: its price is the amount before it, nothing more to say.
    {name: 'one unit with a discount',
     line: {DL_DESIGN: 'Coffret', DL_QTE: 1, DL_PUTTC: 15.3, DL_MONTANTTTC_AVANTREMISE: 15.3, DL_REMISE02REM_TYPE: 0,
            DL_REMISE02REM_VALEUR: 1, DL_REMISE_MT: 1, DL_MONTANTTTC: 14.3, ...slots},
     want: ['Coffret\t14,30 €', '  1 × 15,30 €', '  Remise ligne\t-1,00 €']}
  ];
  for (const c of cases) {
    test(c.name, () => {
      // The fixture is a line as the money module computes it, not one made up to fit.
      const again = money.computeLine(structuredClone(c.line));
      assert.deepEqual([again.DL_MONTANTTTC_AVANTREMISE, again.DL_REMISE_MT, again.DL_MONTANTTTC],
                       [c.line.DL_MONTANTTTC_AVANTREMISE, c.line.DL_REMISE_MT, c.line.DL_MONTANTTTC]);
      for (const width of [80, 58]) assert.deepEqual(printed(c.line, width), c.want, width + ' mm');
    });
  }
  test('a model without unit prices: the packs alone', () => {
    const only = {...model, CORPS: {COLONNES: ['DL_DESIGN', 'DL_QTE', 'DL_MONTANTTTC']}};
    assert.deepEqual(printed(cases[1].line, 80, {model: only}), ['Eau plate — Pack de 6\t41,96 €', '  2 Pack de 6']);
  });
});

describe('the closing reports on the roll', () => {
  const report = {caisse: 'Caisse 1', session: '5f0c0e3a-0000-4000-8000-000000000001', sessionNumber: 12, opened: '2026-03-02 08:00:00',
                  printed: '2026-03-02 19:00:00', tickets: 3, returns: 1, cancelled: 0,
                  byMode: [{label: 'Espèces', count: 2, amount: 12.5}, {label: 'Carte bancaire', count: 1, amount: 1234.56}],
                  byTax: [{code: 'C055', rate: 5.5, ht: 10, tax: 0.55, ttc: 10.55}, {code: 'C20', rate: 20, ht: 1030, tax: 206, ttc: 1236}],
                  cashOps: [{label: "Entrée d'espèces", reason: 'Monnaie', amount: 20}], totalHT: 1040, totalTax: 206.55, totalTTC: 1246.55,
                  openingFloat: 100, cash: 12.5, paidIn: 20, paidOut: 0, expectedCash: 132.5, counted: 132, gap: -0.5,
                  countItems: [{CP_LIB: 'Billet de 50 €', CP_VAL: 50, CP_QTE: 2, CP_TOTAL: 100}],
                  fixes: [{ticket: 'C01-20260302-000002', changes: [{from: {label: 'Espèces'}, to: {label: 'Carte bancaire'}, amount: 1390}]}]};
  const text = receipt.text(receipt.report('Clôture Z', report, {dossier: demo.PDOSSIER, model}));
  const lines = text.split('\n');

  test('the session by its number and opening time, never by its identifier; rates in French; the count and its gap', () => {
    assert.ok(lines.includes('Session\tn° 12 ouverte le 02/03/2026 08:00:00'), text);
    assert.doesNotMatch(text, /5f0c0e3a/);
    assert.ok(lines.includes('5,5\u00a0% C055\t10,00 €\t0,55 €\t10,55 €'), text);
    assert.doesNotMatch(text, /5\.5/);
    for (const l of ['*** Clôture Z ***', 'Carte bancaire\t1\t1 234,56 €', 'Corrections de règlement',
                     'C01-20260302-000002 · Espèces → Carte bancaire\t13,90 €', 'Espèces attendues\t132,50 €', 'Écart\t-0,50 €', '50,00 €\t2\t100,00 €']) {
      assert.ok(lines.includes(l.replace(' 234', '\u202f234')), l + ' in\n' + text);
    }
  });

  test('no gift card sold: no line for them; some: their count and amount', () => {
    assert.doesNotMatch(text, /Cartes cadeaux/);
    const none = receipt.text(receipt.report('Clôture X', {...report, giftCards: {count: 0, amount: 0}}, {}));
    assert.doesNotMatch(none, /Cartes cadeaux/);
    const sold = receipt.text(receipt.report('Clôture X', {...report, giftCards: {count: 2, amount: 60}}, {})).split('\n');
    assert.ok(sold.includes('Cartes cadeaux vendues (2)\t60,00 €'));
  });

  test('cash paid in and out by the shop\'s type of movement, else by its direction; out with a minus sign', () => {
    const ops = [{label: "Entrée d'espèces", type: 'Apport', out: false, reason: 'Monnaie', amount: 20},
                 {label: "Sortie d'espèces", type: 'Dépense', out: true, reason: 'Timbres', amount: 12.35},
                 {label: "Sortie d'espèces", type: null, out: true, reason: 'Café', amount: 0.1}];
    const got = receipt.text(receipt.report('Clôture X', {...report, cashOps: ops}, {})).split('\n');
    const at = got.indexOf("Entrées et sorties d'espèces");
    assert.deepEqual(got.slice(at + 1, at + 4), ['Apport · Monnaie\t20,00 €', 'Dépense · Timbres\t-12,35 €', "Sortie d'espèces · Café\t-0,10 €"]);
  });

  test('the key\'s fingerprint on a line of its own, its groups together', () => {
    const key = {publicKey: 'BHiLbaDI xz4ZX8k+', fingerprint: 'b1c2 7045 28d6 127d 988f 0545'};
    const got = receipt.text(receipt.report('Clôture Z', {...report, key}, {}), 58).split('\n');
    assert.deepEqual(got.slice(-2), ['Empreinte :', 'b1c2 7045 28d6 127d 988f 0545']);
  });

  // The report names its total of taxes as the receipt of each of its tickets does: "TVA" where
  // every tax is VAT, "Taxes" beside an eco-tax (a fixed amount) or a tax of another kind.
  //   C20 alone: 1,00 -> 0,83 HT, 0,17 VAT;
  //   15,90 with the eco-tax 0,50: 15,40 / 1,2 = 12,83 HT, 2,57 VAT, 3,07 of taxes;
  //   10,00 with a tax of kind 2 at 5 % on the amount before it: 9,52 HT (9,5238), 0,48.
  const taxLine = (ttc, ...slots) => money.computeLine(Object.assign({DL_QTE: 1, DL_PUTTC: ttc, DL_VALORISE: 1},
    ...slots.map(([code, value, taux, kind], i) => ({[`DL_CODETAXE${i + 1}`]: code, [`DL_TAXE${i + 1}`]: value,
                                                     [`DL_TYPETAUX${i + 1}`]: taux, [`DL_TYPETAXE${i + 1}`]: kind}))));
  const taxCases = [
    {name: 'VAT alone', lines: () => [taxLine(1, ['C20', 20, 0, 0])], label: 'TVA', taxes: '0,17 €'},
    {name: 'an eco-tax beside the VAT', lines: () => [taxLine(15.9, ['C20', 20, 0, 0], ['ECO', 0.5, 1, 1])], label: 'Taxes', taxes: '3,07 €'},
    {name: 'a tax of another kind at a rate', lines: () => [taxLine(10, ['TP5', 5, 0, 2])], label: 'Taxes', taxes: '0,48 €'}
  ];
  for (const c of taxCases) {
    test('the total of taxes named as on the receipt: ' + c.name, () => {
      const sale = {ENTETE: {ZTICKET_STATUS: 2}, LIGNES: c.lines(), REGLEMENTS: []};
      money.computeTotals(sale);
      const onReceipt = receipt.text(receipt.rows(sale, {dossier: {}, model})).split('\n');
      const totals = money.closingTotals([sale], {}, 0);
      const onReport = receipt.text(receipt.report('Clôture X', {...report, ...totals}, {})).split('\n');
      assert.ok(onReceipt.includes(c.label + '\t' + c.taxes), onReceipt.join('\n'));
      assert.ok(onReport.includes(c.label + '\t' + c.taxes), onReport.join('\n'));
    });
  }

  // The tax table of the X and Z prints the tickets' stored rows added up. An eco-tax of 0,50
  // under the VAT (kind 2, in the VAT's base) on a line of 12,60: 12,60 / 1,2 = 10,50, less 0,50:
  // 10,00 HT; VAT 2,10 on 10,50. A line of 2,11 at 5,5 %: 2,00 HT, 0,11. A stamp of 0,30, no tax,
  // a row of its own. Totals HT 12,30, taxes 2,71, TTC 15,01.
  test('the tax table of a report: each code\'s base and tax as stored, untaxed lines a row', () => {
    const stamp = money.computeLine({DL_QTE: 1, DL_PUTTC: 0.3, DL_VALORISE: 1, DL_TIMBRE: 1});
    const sale = {ENTETE: {ZTICKET_STATUS: 2}, REGLEMENTS: [],
                  LIGNES: [taxLine(12.6, ['C20', 20, 0, 0], ['ECO', 0.5, 1, 2]), taxLine(2.11, ['C055', 5.5, 0, 0]), stamp]};
    money.computeTotals(sale);
    const totals = money.closingTotals([sale], {}, 0);
    const got = receipt.text(receipt.report('Clôture Z', {...report, ...totals}, {})).split('\n');
    const at = got.indexOf('Taxe\tHT\tMontant\tTTC');
    // The first line's 12,60 printed once, in its VAT's row: less the eco-tax, 12,10, HT 10,00;
    // the eco-tax alone, 0,50. The columns add to the totals: 12,30, 2,71, 15,01.
    assert.deepEqual(got.slice(at, at + 6), ['Taxe\tHT\tMontant\tTTC', '5,5\u00a0% C055\t2,00 €\t0,11 €\t2,11 €',
                                             '20\u00a0% C20\t10,00 €\t2,10 €\t12,10 €', 'ECO\t0,00 €\t0,50 €\t0,50 €',
                                             'Sans taxe\t0,30 €\t0,00 €\t0,30 €', '---'], got.join('\n'));
    for (const l of ['Total HT\t12,30 €', 'Taxes\t2,71 €', 'Total TTC\t15,01 €']) assert.ok(got.includes(l), l + ' in\n' + got.join('\n'));
    // What each tax was taken on stays known: the VAT's base holds the eco-tax.
    assert.deepEqual(totals.byTax.map((x) => [x.code, x.base]), [['C055', 2], ['C20', 10.5], ['ECO', 10], ['', 0.3]]);
  });

  // With a ticket discount of 10 % over two VAT rates and an eco-tax, and a return, each row of
  // the report is the sum of the tickets' stored rows of its code, and its base plus its tax.
  test('the report\'s tax rows are its tickets\' with a ticket discount and a return', () => {
    const sale = {ENTETE: {ZTICKET_STATUS: 2, DO_MOREPARAMS_JSON: '{}'}, REGLEMENTS: [],
                  LIGNES: [taxLine(12.6, ['C20', 20, 0, 0], ['ECO', 0.5, 1, 2]), taxLine(7.77, ['C055', 5.5, 0, 0]),
                           taxLine(3.33, ['C20', 20, 0, 0], ['ECO', 0.5, 1, 1])]};
    assert.ok(money.setTicketDiscount(sale, {type: money.LINE_PERCENT, value: 10}, () => ({DL_QTE: 1})).ok);
    money.computeTotals(sale);
    const back = {ENTETE: {ZTICKET_STATUS: 2, DO_TYPE_OP: 'RETOUR'}, REGLEMENTS: [],
                  LIGNES: [money.computeLine({...taxLine(3.33, ['C20', 20, 0, 0], ['ECO', 0.5, 1, 1]), DL_QTE: -1})]};
    money.computeTotals(back);
    const t = money.closingTotals([sale, back], {}, 0);
    const stored = [sale, back].flatMap((x) => JSON.parse(x.ENTETE.DO_TAXE_ITEMS_JSON));
    for (const x of t.byTax.filter((r) => !r.untaxed)) {
      const mine = stored.filter((i) => i.DL_CODETAXE === x.code);
      assert.deepEqual([x.base, x.tax].map(money.toCents), ['MONTANT_HT', 'MONTANT_TAXE'].map((k) => mine.reduce((a, i) => a + money.toCents(i[k]), 0)), x.code);
    }
    assert.ok(t.byTax.every((x) => Math.round(x.ht * 100) + Math.round(x.tax * 100) === Math.round(x.ttc * 100)), JSON.stringify(t.byTax));
  });

  test('each table\'s rows have as many cells as its heading', () => {
    const rows = receipt.report('Clôture X', report, {});
    let width = null;
    for (const r of rows) {
      if (r.kind !== 'cols') { width = null; continue; }
      if (r.head) width = r.cells.length;
      assert.equal(r.cells.length, width, JSON.stringify(r));
    }
  });
});
