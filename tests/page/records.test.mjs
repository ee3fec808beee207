// What the ticket, payment and duplicate records carry beside their amounts, column by column on
// each path a record takes: a sale, a pause, a cancel (by the cashier or at the Z), a return
// voucher, a payment fix, a duplicate; and the record times.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const R = require(path.join(ROOT, 'ui/js/records.js'));
const T = require(path.join(ROOT, 'ui/js/ticket.js'));
const util = require(path.join(ROOT, 'ui/js/util.js'));
const F = require(path.join(ROOT, 'ui/js/functions.js'));
const money = require(path.join(ROOT, 'ui/js/money.js'));
const giftcards = require(path.join(ROOT, 'ui/js/giftcards.js'));

const DEVICE = {CAISSE: 'C01', C_NO: '1', CAISSEGID: 'desk-1', CAISSE_SESSION: '5fa0c1d2-0000-4000-8000-000000000001',
                CAISSE_SESSION_OUVERTURE_PAR_LOCALGID: 'opened-by', SESSION_TEST_ENV: false};
const TEST_DEVICE = {...DEVICE, SESSION_TEST_ENV: true};
const NOW = '2026-12-16T10:05:09.042Z';
const CASH = {CBINDICE: '1', R_INTITULE: 'Espèces', SCD_TYPE: 0, ZCD_IS_ESPECE: true};
const CARD = {CBINDICE: '2', R_INTITULE: 'Carte bancaire', SCD_TYPE: 1, ZCD_IS_ESPECE: false};
const GIFT = {CBINDICE: '5', R_INTITULE: 'Chèque cadeau maison', SCD_TYPE: 4, ZCD_IS_ESPECE: false};
let n = 0;
const made = () => ({uuid: () => 'uuid-' + (++n), now: NOW});

describe('record times', () => {
  const at = new Date(2026, 11, 16, 9, 5, 7, 42);
  test('local time to the millisecond with the letter Z; the UTC time on fourteen digits', () => {
    assert.equal(util.nowText(at), '2026-12-16T09:05:07.042Z');
    assert.match(util.utcDigits(at), /^\d{14}$/);
    assert.equal(util.utcDigits(new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 999))), '20260102030405');
  });
  for (const [text, shown] of [[NOW, '16/12/2026 10:05:09'], ['2026-12-16 10:05:09', '16/12/2026 10:05:09'], ['', ''], ['hier', 'hier']]) {
    test(`shown as read: "${text}"`, () => assert.equal(R.shownTime(text), shown));
  }
});

// A sale as the page makes it: the header's identity, two lines and a payment, totalled.
function sale(device = DEVICE) {
  const header = Object.assign({MD_SITEGID: 'site', MD_SITE: 'Magasin', MD_CAISSE: device.CAISSEGID, MD_CAISSIERGID: 'me',
                                MD_CAISSIER: 'caisse1', MD_CAISSE_SESSION: device.CAISSE_SESSION, DE_NO: 1, DO_DEVISELIB: 'Euro',
                                ZTICKET_STATUS: T.STATUS.ACTIVE, DO_TYPE_OP: R.typeOp(device, false)},
                               R.ticketIdentity(device, 46, NOW, made().uuid));
  const t = {ENTETE: header, LIGNES: [T.giftCardLine(header, 1000, made()), T.giftCardLine(header, 2000, made())], REGLEMENTS: []};
  T.computeTotals(t);
  t.REGLEMENTS.push(T.paymentRecord(t, CASH, {amount: 1000, received: 2000, change: 1000, gap: 0}, made()));
  t.REGLEMENTS.push(T.paymentRecord(t, GIFT, {amount: 2000, received: null, change: null, gap: 0}, made()));
  t.REGLEMENTS[1].RG_REFERENCE = 'CAD000000000042';
  T.computeTotals(t);
  return t;
}
// The same ticket after each path.
const PATHS = {
  sale: () => sale(),
  'sale in a test session': () => sale(TEST_DEVICE),
  pause: () => { const t = sale(); t.ENTETE.ZTICKET_STATUS = T.STATUS.PAUSED; T.computeTotals(t); return t; },
  cancel: () => { const t = sale(); T.cancel(t, NOW); T.computeTotals(t); return t; },
  // A line taken off and another added: the new one after the highest marker left.
  'line removed, one added': () => {
    const t = sale();
    T.removeLine(t, t.LIGNES[0]);
    t.LIGNES.push(T.giftCardLine(t.ENTETE, 500, made()));
    T.computeTotals(t);
    return t;
  },
  'return voucher': () => {
    const s = sale();
    const h = Object.assign({}, s.ENTETE, R.ticketIdentity(DEVICE, 47, NOW, made().uuid), {DO_TYPE_OP: R.typeOp(DEVICE, true)});
    const lines = s.LIGNES.map((l) => Object.assign({}, l, R.fromHeader(h), {MD_CBMARQ: 0, DL_NO: 0, DL_LIGNE: 0}));
    const t = {ENTETE: h, LIGNES: lines, REGLEMENTS: []};
    t.REGLEMENTS.push(T.paymentRecord(t, CASH, {amount: -1000, received: 0, change: 1000, gap: 0}, made()));
    T.computeTotals(t);
    return t;
  },
  'payment fix, cash to card': () => {
    const t = sale();
    T.refixPayment(t.REGLEMENTS[0], CARD, false);
    T.computeTotals(t);
    return t;
  }
};
const head = (f) => (t) => t.ENTETE[f];
const lines = (f) => (t) => t.LIGNES.map((l) => l[f]);
const pays = (f) => (t) => t.REGLEMENTS.map((p) => p[f]);
const same = (f) => (t) => [...t.LIGNES, ...t.REGLEMENTS].every((r) => r[f] === t.ENTETE[f]);

describe('the columns of a ticket on each path', () => {
  // [column, what is read, {path: value}]; a path not named keeps the sale's value.
  const columns = [
    ['MD_DOGID: a new UUID per ticket', (t) => /^uuid-\d+$/.test(t.ENTETE.MD_DOGID), {}],
    ['MD_DOGID: lines and payments copy it', same('MD_DOGID'), {}],
    ['MD_LOCALGID: the session\'s, on every row', (t) => [t.ENTETE.MD_LOCALGID, same('MD_LOCALGID')(t)], {all: ['opened-by', true]}],
    ['MD_CBMARQ of the header', head('MD_CBMARQ'), {all: 0}],
    ['DO_PIECE: empty in a new ticket', head('DO_PIECE'), {all: ''}],
    ['DO_PIECE_INTERNAL', head('DO_PIECE_INTERNAL'), {all: 'C01-20261216-000046', 'return voucher': 'C01-20261216-000047'}],
    ['DO_TYPE_OP', head('DO_TYPE_OP'), {all: 'VENTE', 'sale in a test session': 'VENTE_TEST', 'return voucher': 'RETOUR'}],
    ['lines MD_CBMARQ: 1, then the highest plus 1', lines('MD_CBMARQ'), {all: [1, 2], 'line removed, one added': [2, 3]}],
    ['payments MD_CBMARQ', pays('MD_CBMARQ'), {all: [1, 2], 'return voucher': [1]}],
    ['lines DL_NO: the marker the line took when made, never renumbered', lines('DL_NO'), {all: [1, 2], 'line removed, one added': [2, 3]}],
    ['lines DL_LIGNE: 1000 for the first, then the highest plus 1000', lines('DL_LIGNE'),
     {all: [1000, 2000], 'line removed, one added': [2000, 3000]}],
    ['payments RG_NO_INTERNAL: numbered like their markers', pays('RG_NO_INTERNAL'), {all: [1, 2], 'return voucher': [1]}],
    ['DO_DATEDEBUT: the time the first line was added', head('DO_DATEDEBUT'), {all: NOW}],
    ['lines CL_EXTRAS: the text of a JSON object, empty or not', (t) => t.LIGNES.map((l) => typeof JSON.parse(l.CL_EXTRAS)),
     {all: ['object', 'object']}],
    ['RG_REFERENCE: a fix keeps it', pays('RG_REFERENCE'), {all: [null, 'CAD000000000042'], 'return voucher': [null]}],
    ['N_REGLEMENT_MODE: the mode\'s index as text', pays('N_REGLEMENT_MODE'), {all: ['1', '5'], 'return voucher': ['1'], 'payment fix, cash to card': ['2', '5']}],
    ['N_REGLEMENT', pays('N_REGLEMENT'), {all: ['1', '5'], 'return voucher': ['1'], 'payment fix, cash to card': ['2', '5']}],
    ['RG_PROV: 0 ordinary, 1 a return voucher, 2 a gift card', pays('RG_PROV'), {all: [0, 2], 'return voucher': [1]}],
    ['RG_ESP_RECU: the cash received, 0 where none changed hands', pays('RG_ESP_RECU'),
     {all: [20, 0], 'return voucher': [0], 'payment fix, cash to card': [0, 0]}],
    ['RG_ESP_RENDU: the change given back, 0 where none changed hands', pays('RG_ESP_RENDU'),
     {all: [10, 0], 'return voucher': [10], 'payment fix, cash to card': [0, 0]}],
    ['DO_RG_ESP_RECU_TOT follows the payments', head('DO_RG_ESP_RECU_TOT'), {all: 20, 'return voucher': 0, 'payment fix, cash to card': 0}],
    ['DO_RG_ESP_RENDU_TOT follows the payments', head('DO_RG_ESP_RENDU_TOT'), {all: 10, 'payment fix, cash to card': 0}]
  ];
  for (const [name, read, values] of columns) {
    for (const p of Object.keys(PATHS)) {
      const want = p in values ? values[p] : 'all' in values ? values.all : true;
      test(`${name} — ${p}`, () => assert.deepEqual(read(PATHS[p]()), want));
    }
  }
});

describe('a payment written again for the mode a fix gives it', () => {
  // Rounded up: the difference goes to the shop's journal and account for roundings above.
  const rounded = {RG_MONTANT: 13.93, RG_ECART: 1, RG_MONTANTECART: 0.02, RG_MONTANTECART_F: 13.95, RG_MONTANT_F: 13.95, RG_ESP_RECU: 20,
                   RG_ESP_RENDU: 6.05, RG_REFERENCE: null, N_REGLEMENT: '1', N_REGLEMENT_MODE: '1', N_REGLEMENTLIB: 'Espèces', RG_PROV: 0,
                   JO_NUMECART: 'OD', CG_NUMECART: '75800000'};
  const cases = [
    ['cash rounded, to a card: no cash received, change or rounding, nor the rounding\'s journal and account', rounded, CARD, false,
     {N_REGLEMENT_MODE: '2', N_REGLEMENTLIB: 'Carte bancaire', RG_ECART: 0, RG_MONTANTECART: 0, RG_MONTANTECART_F: 0, RG_MONTANT_F: 13.93,
      RG_ESP_RECU: 0, RG_ESP_RENDU: 0, RG_PROV: 0, JO_NUMECART: null, CG_NUMECART: null}],
    ['a card, to cash: the amount handed over', {...rounded, ...PATHS.sale().REGLEMENTS[1], RG_MONTANT: 30, RG_PROV: 0}, CASH, false,
     {N_REGLEMENT: '1', RG_ESP_RECU: 30, RG_ESP_RENDU: 0, RG_MONTANT_F: 30}],
    ['a refund by card, to cash: handed back', {RG_MONTANT: -10, N_REGLEMENT: '2'}, CASH, true,
     {RG_ESP_RECU: 0, RG_ESP_RENDU: 10, RG_MONTANT_F: -10, RG_PROV: 1}],
    ['a refund by credit note, to cash: the note\'s reference kept', {RG_MONTANT: -10, N_REGLEMENT: '3', RG_REFERENCE: 'C01-20261216-000047'},
     CASH, true, {RG_REFERENCE: 'C01-20261216-000047', N_REGLEMENT: '1'}]
  ];
  for (const [name, p, mode, isReturn, want] of cases) {
    test(name, () => {
      const out = T.refixPayment({...p}, mode, isReturn);
      for (const [k, v] of Object.entries(want)) assert.equal(out[k], v, k);
    });
  }

  // Into cash where cash is rounded to 0,05 € (to the nearest): the payment holds what a cash
  // payment settling its amount holds at the sale. The amount it settles stays (the ticket's signed
  // total does not move); the cash handed is rounded, the gap goes to the accounts of its side.
  const ROUNDED = F.settingsOf({FN_CASHOPTS_ENABLED: 1, FN_CASHOPTS_PARAMS: JSON.stringify({
    OPT_ARRONDIAUTO_ENABLED: true, OPT_ARRONDIAUTO_MODE: 'nearest', OPT_ARRONDIAUTO_MULTIPLE: 0.05,
    OPT_ARRONDIAUTO_ECARTRG_CGNUM_INF: '65800000', OPT_ARRONDIAUTO_ECARTRG_JONUM_INF: 'OD',
    OPT_ARRONDIAUTO_ECARTRG_CGNUM_SUP: '75800000', OPT_ARRONDIAUTO_ECARTRG_JONUM_SUP: 'OD'})});
  const UNROUNDED = F.settingsOf({FN_CASHOPTS_ENABLED: 0});
  const CAPPED = {...CASH, R_MORE_PARAMS: {PLAFOND: 1000}};
  const card = (amount) => ({RG_MONTANT: amount, N_REGLEMENT: '2', N_REGLEMENT_MODE: '2', RG_ECART: 0, RG_MONTANTECART: 0,
                             RG_MONTANTECART_F: 0, RG_MONTANT_F: amount, RG_ESP_RECU: null, RG_ESP_RENDU: null});
  const rounding = [
    // [case, payment, mode, settings, what the cash before took (cents), is a return, columns]
    ['9,28 by card, to cash: 9,30 handed, 0,02 more than it settles (SUP accounts)', card(9.28), CASH, ROUNDED, 0, false,
     {RG_MONTANT: 9.28, RG_ECART: 1, RG_MONTANTECART: 0.02, RG_MONTANTECART_F: 9.3, RG_MONTANT_F: 9.3, RG_ESP_RECU: 9.3, RG_ESP_RENDU: 0,
      JO_NUMECART: 'OD', CG_NUMECART: '75800000'}],
    ['2,62 by card, to cash: 2,60 handed, 0,02 less (INF accounts)', card(2.62), CASH, ROUNDED, 0, false,
     {RG_MONTANT: 2.62, RG_ECART: 1, RG_MONTANTECART: -0.02, RG_MONTANT_F: 2.6, RG_ESP_RECU: 2.6, RG_ESP_RENDU: 0,
      JO_NUMECART: 'OD', CG_NUMECART: '65800000'}],
    ['13,90 by card, to cash: a multiple of 0,05, nothing rounded', card(13.9), CASH, ROUNDED, 0, false,
     {RG_MONTANT: 13.9, RG_ECART: 0, RG_MONTANTECART: 0, RG_MONTANT_F: 13.9, RG_ESP_RECU: 13.9, JO_NUMECART: null, CG_NUMECART: null}],
    ['a refund of 2,62 by card, to cash: 2,60 handed back, the shop keeps 0,02', card(-2.62), CASH, ROUNDED, 0, true,
     {RG_MONTANT: -2.62, RG_ECART: 1, RG_MONTANTECART: 0.02, RG_MONTANT_F: -2.6, RG_ESP_RECU: 0, RG_ESP_RENDU: 2.6, RG_PROV: 1,
      JO_NUMECART: 'OD', CG_NUMECART: '75800000'}],
    ['9,28 by card, to cash, rounding off: 9,28 handed', card(9.28), CASH, UNROUNDED, 0, false,
     {RG_ECART: 0, RG_MONTANTECART: 0, RG_MONTANT_F: 9.28, RG_ESP_RECU: 9.28, JO_NUMECART: null}],
    ['9,28 paid in another currency, to cash: not rounded, as such cash is not at the sale', {...card(9.28), N_DEVISE_ENABLE: true},
     CASH, ROUNDED, 0, false, {RG_ECART: 0, RG_MONTANTECART: 0, RG_MONTANT_F: 9.28, RG_ESP_RECU: 9.28, JO_NUMECART: null}],
    ['a rounded cash payment, to a card: nothing of the rounding left', {...card(9.28), N_REGLEMENT: '1', RG_ECART: 1,
      RG_MONTANTECART: 0.02, RG_MONTANTECART_F: 9.3, RG_MONTANT_F: 9.3, RG_ESP_RECU: 10, RG_ESP_RENDU: 0.7, JO_NUMECART: 'OD',
      CG_NUMECART: '75800000'}, CARD, ROUNDED, 0, false,
     {RG_MONTANT: 9.28, RG_ECART: 0, RG_MONTANTECART: 0, RG_MONTANTECART_F: 0, RG_MONTANT_F: 9.28, RG_ESP_RECU: 0, RG_ESP_RENDU: 0,
      JO_NUMECART: null, CG_NUMECART: null}]
  ];
  for (const [name, p, mode, settings, already, isReturn, want] of rounding) {
    test(name, () => {
      const out = T.refixPayment({...p}, mode, isReturn, settings, already);
      for (const [k, v] of Object.entries(want)) assert.equal(out[k], v, k);
    });
  }
  test('cash is capped per ticket as at the sale: 600 € fixed into cash beside 500 € of cash is refused', () => {
    assert.throws(() => T.refixPayment(card(600), CAPPED, false, ROUNDED, 50000), {message: /^Ce mode de règlement est plafonné à 1\s000,00\s€ par ticket\.$/});
    assert.equal(T.refixPayment(card(500), CAPPED, false, ROUNDED, 50000).RG_ESP_RECU, 500);
  });
  // A mode other than cash capped at 19 € a ticket: 50 € of cash fixed into it is refused, as a
  // payment of 50 € by it is at the sale; 19 € goes.
  test('any mode is capped per ticket as at the sale: 50 € fixed into a mode capped at 19 €', () => {
    const voucher = {...CARD, CBINDICE: '9', ZCD_IS_ESPECE: false, R_MORE_PARAMS: {...(CARD.R_MORE_PARAMS || {}), PLAFOND: 19}};
    const cash = (amount) => ({...card(amount), N_REGLEMENT: '1'});
    assert.throws(() => T.refixPayment(cash(50), voucher, false, ROUNDED, 0), {message: /^Ce mode de règlement est plafonné à 19,00\s€ par ticket\.$/});
    assert.equal(require(path.join(ROOT, 'ui/js/money.js')).payment(5000, 5000, voucher, 0).ok, false);
    assert.equal(T.refixPayment(cash(19), voucher, false, ROUNDED, 0).RG_MONTANT, 19);
  });
  // A sale of 9,28 paid by card, fixed into cash: the header's cash totals follow the payment,
  // its total does not move.
  test('the header follows: cash received, the rounding and what was settled with it; the total stands', () => {
    const header = Object.assign({MD_CAISSE_SESSION: DEVICE.CAISSE_SESSION, DO_DEVISELIB: 'Euro', ZTICKET_STATUS: T.STATUS.CLOSED},
                                 R.ticketIdentity(DEVICE, 48, NOW, made().uuid));
    const t = {ENTETE: header, LIGNES: [T.giftCardLine(header, 928, made())], REGLEMENTS: []};
    T.computeTotals(t);
    t.REGLEMENTS.push(T.paymentRecord(t, CARD, {amount: 928, received: null, change: null, gap: 0}, made()));
    T.computeTotals(t);
    T.refixPayment(t.REGLEMENTS[0], CASH, false, ROUNDED, 0);
    const h = T.computeTotals(t);
    assert.deepEqual([h.DO_TOTALTTC, h.DO_MONTANTREGLE, h.DO_SOLDETTC, h.DO_RG_ESP_RECU_TOT, h.DO_RG_ESP_RENDU_TOT, h.DO_RG_MONTANTECART,
                      h.DO_MONTANTREGLE_F], [9.28, 9.28, 0, 9.3, 0, 0.02, 9.3]);
  });
});

describe('duplicates', () => {
  const header = {...sale().ENTETE, ZTICKET_STATUS: T.STATUS.CLOSED, DO_PRINT_NB: 1, DO_DATE: NOW, MD_CAISSE_LIB: 'Caisse 1'};
  test('DUP_PIECE_INTERNAL: D or Y, the till\'s number, three characters of the session, the day on six digits, the sequence', () => {
    assert.equal(R.duplicatePiece(DEVICE, NOW, 7), 'D15FA261216000007');
    assert.equal(R.duplicatePiece(TEST_DEVICE, NOW, 123456), 'Y15FA261216123456');
    assert.equal(R.sessionCode('a'), 'A00');
  });
  test('from the reprinted ticket: its local identifier, its operation type, its date; the reprint number after its prints', () => {
    const d = R.duplicateOfTicket(header, DEVICE);
    assert.deepEqual([d.MD_LOCALGID, d.DO_TYPE_OP, d.DO_DATE, d.DUP_NUMIMP, d.DO_PIECE_INTERNAL],
                     ['opened-by', 'VENTE', NOW, 2, header.DO_PIECE_INTERNAL]);
    assert.equal(R.duplicateOfTicket({...header, DO_PRINT_NB: null, DO_TYPE_OP: null}, TEST_DEVICE).DUP_NUMIMP, 1);
    assert.equal(R.duplicateOfTicket({...header, DO_TYPE_OP: null}, TEST_DEVICE).DO_TYPE_OP, 'VENTE_TEST');
  });
  const labels = {0: 'Requête de client', 1: 'Perte du ticket', 2: 'Demande de justificatif', 3: 'Problème impression initiale',
                  4: 'Contrôle interne ou audit', 5: 'Dysfonctionnement du logiciel de caisse', 6: 'Requête des services de sécurité',
                  7: 'Demande légale ou de garantie'};
  for (const [code, label] of Object.entries(labels)) {
    test(`reason ${code}: "${label}", no words asked`, () => {
      assert.deepEqual(R.dupReason(code, 'ignored'), {DUP_MOTIF: Number(code), DUP_MOTIF_LIB: label, DUP_MOTIF_AUTRE: null});
    });
  }
  const refused = [['10 without words', 10, '  ', 'Précisez le motif du duplicata.'], ['a code not offered', 8, 'x', 'Motif de duplicata inconnu.'],
                   ['no code', '', null, 'Motif de duplicata inconnu.']];
  test('reason 10: "Autre raison" with the words given', () => {
    assert.deepEqual(R.dupReason('10', ' Client pressé '), {DUP_MOTIF: 10, DUP_MOTIF_LIB: 'Autre raison', DUP_MOTIF_AUTRE: 'Client pressé'});
  });
  for (const [name, code, other, error] of refused) test('refused: ' + name, () => assert.equal(R.dupReason(code, other).error, error));
  test('the reasons offered, in order', () => assert.deepEqual(R.REASONS.map((r) => r.code), [0, 1, 2, 3, 4, 5, 6, 7, 10]));
});

describe('the affair of a new ticket', () => {
  const AFFAIR = {CA_NUM: 'CA0002', CA_INTITULE: 'Salon du printemps', N_ANALYTIQUE: 2, IS_AFFAIRE: 1};
  const missing = 'Affaire CA0002 introuvable : vérifiez les paramètres de la caisse et lancez la synchronisation.';
  const none = {ok: true, CA_NUM: '', CA_INTITULE: ''};
  // [case, the device's C_N_ANALYTIQUE and C_CA_NUM, the affair it names, the row found, what the header takes]
  const cases = [
    ['an affair named and found', 2, 'CA0002', 'CA0002', AFFAIR, {ok: true, CA_NUM: 'CA0002', CA_INTITULE: 'Salon du printemps'}],
    ['an account without its plan is no affair', 0, 'CA0002', '', null, none],
    ['no plan given', null, 'CA0002', '', null, none],
    ['a plan without an account is no affair', 2, '', '', null, none],
    ['an account named that is no affair, or not on this workstation (the look-up answers []): refused', 2, 'CA0002', 'CA0002', null,
     {ok: false, error: missing}],
  ];
  for (const [name, plan, account, named, row, want] of cases) {
    test(name, () => {
      const device = {...DEVICE, C_N_ANALYTIQUE: plan, C_CA_NUM: account};
      assert.equal(R.affairOf(device), named);
      assert.deepEqual(R.ticketAffair(device, row), want);
    });
  }
});

describe('the number of a ticket\'s save', () => {
  test('the next save numbers on in DO_MOREPARAMS_JSON, keeping its other members; a header without one starts at 1', () => {
    const cases = [
      {more: undefined, numbers: [0, 1, 2]},
      {more: '{"ORIGINE":"CAISSE","REMISE_TICKET":{"TYPE":1,"VALEUR":10}}', numbers: [0, 1, 2]},
      {more: '{"ORIGINE":"CAISSE","SAUVEGARDE":41}', numbers: [41, 42, 43]},
      {more: 'pas du JSON', numbers: [0, 1, 2]},
      {more: '{"SAUVEGARDE":"7"}', numbers: [0, 1, 2]},
      {more: '[1]', numbers: [0, 1, 2]},
      // Read as the back end reads them: up to 2^53 - 1 counted exactly (and kept there), past it
      // none (2^53 + 1 would read as 2^53 and its next save be the same number again).
      {more: '{"SAUVEGARDE":9007199254740990}', numbers: [9007199254740990, 9007199254740991, 9007199254740991]},
      {more: '{"SAUVEGARDE":9007199254740993}', numbers: [0, 1, 2]},
      {more: '{"SAUVEGARDE":18446744073709551615}', numbers: [0, 1, 2]},
      {more: '{"SAUVEGARDE":5.0}', numbers: [5, 6, 7]},
      {more: '{"SAUVEGARDE":-3}', numbers: [0, 1, 2]}
    ];
    for (const c of cases) {
      const h = c.more === undefined ? {} : {DO_MOREPARAMS_JSON: c.more};
      const seen = [R.saveNumber(h)];
      R.nextSave(h);
      seen.push(R.saveNumber(h));
      R.nextSave(h);
      seen.push(R.saveNumber(h));
      assert.deepEqual(seen, c.numbers, String(c.more));
      const kept = JSON.parse(h.DO_MOREPARAMS_JSON);
      if (c.more && c.more.includes('ORIGINE')) assert.equal(kept.ORIGINE, 'CAISSE', 'the other members stay');
      if (c.more && c.more.includes('REMISE_TICKET')) assert.deepEqual(kept.REMISE_TICKET, {TYPE: 1, VALEUR: 10});
    }
  });
});

// The flows that write these columns, loaded as the page loads them (`over`: modules stood in
// for), against a local API that answers each route from `rows` (a list route its rows, a create
// the record sent) and keeps what was sent.
function flows(files, rows = {}, over = {}) {
  const sent = [];
  const failure = function (status, message) { this.name = 'ApiFailure'; this.message = message; };
  const answer = (p, body) => { sent.push({path: p, body}); return Promise.resolve(p in rows ? rows[p] : body); };
  const VTQ = {
    api: {ApiFailure: failure, headerFilter: (v) => ({operator: 'eq', value: v}), post: answer,
          oneRow: (p, b) => answer(p, b).then((r) => (Array.isArray(r) ? r[0] || null : r)),
          first: (p, b) => answer(p, b).then((r) => (Array.isArray(r) ? r[0] || null : r)),
          findDevice: () => Promise.resolve(rows.device)},
    host: {infos: {APP_VERSION_ID: '7.3.21'}},
    tenant: {name: 'local', closingOf: () => Promise.resolve(null), noteSequences: () => Promise.resolve(), chainHead: () => null,
             pendingHead: () => null, referencedTickets: () => Promise.resolve([])},
    routes: require(path.join(ROOT, 'ui/js/routes.js')), money, ticket: T, giftcards, functions: F, util, records: R, drawer: require(path.join(ROOT, 'ui/js/drawer.js')),
    articleFlows: {noteCustomer: () => {}}, cardFlows: {refusal: () => null},
    signingFlows: {sealMovement: (op) => { sent.push({path: 'movement', body: op}); return Promise.resolve(op); }},
    pageDb: {paymentModes: () => [CASH, CARD, GIFT]}, signature: require(path.join(ROOT, 'ui/js/signature.js')), ...over
  };
  const context = vm.createContext({VTQ});
  for (const f of ['flows/common.js', ...files]) vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/js', f), 'utf8'), context);
  return {VTQ, sent};
}
const CTX = {caissegid: DEVICE.CAISSEGID, site: {SITEGID: 'site', SITE: 'Magasin'}, user: {GID: 'me', LOGIN: 'caisse1', LIB: 'Caissier'}};
const OPEN = {...DEVICE, CAISSE_SESSION_ETAT: 1, LASTSEQ_TICKET: 45, C_COMPTOIR_CTNUM: 'COMPTOIR', C_CO_NO_MODE: 0};
// A new sale's header as the page creates it (the body of tickets/create).
async function createdHeader() {
  const D = '/api/cashdesk/datas/';
  const {VTQ, sent} = flows(['flows/sale.js'], {device: OPEN, [D + 'fdepot/get']: [{DE_NO: 1, DE_INTITULE: 'Principal'}],
                                                [D + 'fclients/get']: [{CT_NUM: 'COMPTOIR', CT_INTITULE: 'Comptoir'}],
                                                [D + 'psouchevente/get']: [], [D + 'pdossier/get']: [], '/api/cashdesk/tickcurrentpieces/get': []});
  await VTQ.saleFlows.newTickets(CTX, {device: OPEN}, 1);
  return sent.find((r) => r.path === '/api/cashdesk/tickets/create').body;
}

// The next number: past the piece in progress and the device record's counter, and past the
// session's last signed ticket where both stand behind it (set back in the page's database and
// the file), told then. LASTSEQ_TICKET 45, no piece in progress.
describe('a new ticket\'s number', () => {
  const D = '/api/cashdesk/datas/';
  const made = async (head) => {
    const {VTQ, sent} = flows(['flows/sale.js'], {device: OPEN, [D + 'fdepot/get']: [{DE_NO: 1, DE_INTITULE: 'Principal'}],
                                                  [D + 'fclients/get']: [{CT_NUM: 'COMPTOIR', CT_INTITULE: 'Comptoir'}],
                                                  [D + 'psouchevente/get']: [], [D + 'pdossier/get']: [], '/api/cashdesk/tickcurrentpieces/get': []},
                              {tenant: {name: 'local', closingOf: () => Promise.resolve(null), noteSequences: () => Promise.resolve(),
                                        chainHead: (s, k) => (k === 'TICKET' ? head : null), pendingHead: () => null}});
    const [t] = await VTQ.saleFlows.newTickets(CTX, {device: OPEN}, 1);
    return [sent.find((r) => r.path === '/api/cashdesk/tickcurrentpieces/create').body.DC_PIECE,
            sent.find((r) => r.path === '/api/cashdesk/tickets/create').body.DO_PIECE_INTERNAL.slice(-6),
            t.numbering || null];
  };
  for (const [name, head, piece, number, told] of [
    ['none signed yet', null, 'C01-000046', '000046', null],
    ['the last signed behind the counter', {SEQ: 3, PIECE: 'C01-20260302-000044'}, 'C01-000046', '000046', null],
    ['the last signed past the counter', {SEQ: 9, PIECE: 'C01-20260302-000050'}, 'C01-000051', '000051',
     'Le compteur de tickets de la caisse (n° 000045) était en deçà du dernier ticket signé de la session (n° 000050) : ' +
     'la numérotation reprend au n° 000051.']]) {
    test(name, async () => assert.deepEqual(await made(head), [piece, number, told]));
  }
});

// A cash movement as the drawer's flow makes it (the body the session's chain signs and keeps),
// its kind as the cash desk's lists give it.
async function movement(device) {
  const kind = {ok: true, direction: 'IN', columns: {EC_FLAG: '1', EC_CATEGORIE: 'A', EC_NATURE: 'N', JO_NUM: 'CAI', CG_NUM: '530'}};
  const {VTQ, sent} = flows(['flows/session.js'], {device}, {functions: {...F, movement: () => kind}});
  await VTQ.sessionFlows.cashOperation(CTX, {}, {flag: '1'}, 'Monnaie', 2000);
  return sent.find((r) => r.path === 'movement').body;
}

// What each payment holds of the cash that changed hands, as the sale takes it: the cash received
// and the change given back, 0 where none changed hands, never empty (the local API answers an
// empty amount as 0: the row and the page's copies of the ticket would differ).
describe('RG_ESP_RECU and RG_ESP_RENDU, payment by payment', () => {
  const sale = flows(['flows/sale.js']).VTQ.saleFlows;
  const cash = {fnparams: {FN_CARTECADEAUX_ENABLED: 1, FN_CARTECADEAUX_PARAMS: {AR_REF_ITEMS: ['CADEAU'], CHECK_UNICITE_CARTE_NUM_ONLINE: false}}};
  // A ticket of `cents` (a gift card sold: no tax, no stamp); negative, a refund owed.
  const owing = (cents) => {
    const h = {...R.ticketIdentity(DEVICE, 50, NOW, made().uuid), MD_CAISSE_SESSION: DEVICE.CAISSE_SESSION, DO_DEVISELIB: 'Euro',
               ZTICKET_STATUS: T.STATUS.ACTIVE, DO_TYPE_OP: R.typeOp(DEVICE, cents < 0)};
    const t = {ENTETE: h, LIGNES: [T.giftCardLine(h, Math.abs(cents), made())], REGLEMENTS: []};
    if (cents < 0) Object.assign(t.LIGNES[0], {DL_QTE: -1, DL_MONTANTTTC: cents / 100, DL_MONTANTHT: cents / 100});
    T.computeTotals(t);
    return t;
  };
  const pay = (t, mode, cents, ref) => sale.newPayment(t, mode, cents, ref, cash);
  const fix = (t, mode) => { T.refixPayment(t.REGLEMENTS[0], mode, false); T.computeTotals(t); };
  const cases = [
    // [case, ticket (cents), what is done, [RG_ESP_RECU, RG_ESP_RENDU] of each payment, header's totals]
    ['cash handed over with change', 3000, (t) => pay(t, CASH, 5000), [[50, 20]], [50, 20]],
    ['cash handed over to the cent', 3000, (t) => pay(t, CASH, 3000), [[30, 0]], [30, 0]],
    ['a card only', 3000, (t) => pay(t, CARD, 3000), [[0, 0]], [0, 0]],
    ['split: a card, then cash with change', 3000, (t) => { pay(t, CARD, 1000); pay(t, CASH, 2500); }, [[0, 0], [25, 5]], [25, 5]],
    ['split: cash, then a card', 3000, (t) => { pay(t, CASH, 1000); pay(t, CARD, 2000); }, [[10, 0], [0, 0]], [10, 0]],
    ['a gift card', 3000, (t) => pay(t, GIFT, 3000, 'CAD000000000042'), [[0, 0]], [0, 0]],
    ['a refund in cash: handed back', -1000, (t) => pay(t, CASH, 1000), [[0, 10]], [0, 10]],
    ['a refund by card', -1000, (t) => pay(t, CARD, 1000), [[0, 0]], [0, 0]],
    ['cash fixed into a card', 3000, (t) => { pay(t, CASH, 5000); fix(t, CARD); }, [[0, 0]], [0, 0]],
    ['a card fixed into cash: the amount handed over', 3000, (t) => { pay(t, CARD, 3000); fix(t, CASH); }, [[30, 0]], [30, 0]]
  ];
  const columns = (t) => t.REGLEMENTS.map((p) => [p.RG_ESP_RECU, p.RG_ESP_RENDU]);
  const totals = (t) => [t.ENTETE.DO_RG_ESP_RECU_TOT, t.ENTETE.DO_RG_ESP_RENDU_TOT];
  for (const [name, cents, act, want, header] of cases) {
    test(name, () => {
      const t = owing(cents);
      act(t);
      T.computeTotals(t);
      // As sent to be stored: a member left undefined would not travel, and be stored NULL.
      assert.deepEqual(columns(JSON.parse(JSON.stringify(t))), want);
      assert.deepEqual(totals(t), header, 'the header\'s totals');
    });
  }
});

// Cash past its mode's ceiling is refused, and the stamp it would have brought goes with it: a
// 1 000,00 ticket in cash falls in the band of 0,1 % (1,00 stamp, 1 001,00 > the 1 000,00
// ceiling); by card it is then 1 000,00, no stamp.
describe('a cash payment refused by its ceiling leaves no stamp', () => {
  const sale = flows(['flows/sale.js']).VTQ.saleFlows;
  const band = (from, to, mode, p, m) => ({ESP_MT_BORNE_INF: from, ESP_MT_BORNE_SUP: to, MODE_CALCUL: mode, TIMBRE_VAL_P: p, TIMBRE_VAL_M: m});
  const cash = {fnparams: {FN_TIMBRE_ENABLED: 1, FN_TIMBRE_PARAMS: JSON.stringify({
    AR_REF: 'TIMBRE', DL_DESIGN: 'Timbre fiscal', USE_TRANCHE: true, MODE_CALCUL: 'value', TIMBRE_VAL_P: 0, TIMBRE_VAL_M: 0.2,
    TR_ITEMS: [band(0, 149.99, 'none', 0, 0), band(150, 999.99, 'value', 0, 0.2), band(1000, 99999.99, 'percentage', 0.1, 0)]})}};
  const CAPPED_CASH = {...CASH, R_MORE_PARAMS: {PLAFOND: 1000}};
  const ticket = () => {
    const h = {...R.ticketIdentity(DEVICE, 51, NOW, made().uuid), MD_CAISSE_SESSION: DEVICE.CAISSE_SESSION, ZTICKET_STATUS: T.STATUS.ACTIVE};
    const t = {ENTETE: h, LIGNES: [T.giftCardLine(h, 100000, made())], REGLEMENTS: []};
    T.computeTotals(t);
    return t;
  };
  const stamps = (t) => t.LIGNES.filter(money.isStamp).map((l) => l.DL_MONTANTTTC);
  test('cash refused (the 1 001,00 offered), then a card: 1 000,00 by card', () => {
    const t = ticket();
    assert.throws(() => sale.newPayment(t, CAPPED_CASH, 100100, null, cash), {message: /plafonné à 1\s000,00\s€/});
    assert.deepEqual([stamps(t), t.ENTETE.DO_SOLDETTC], [[], 1000]);
    sale.newPayment(t, CARD, 100000, null, cash);
    T.computeTotals(t);
    assert.deepEqual([stamps(t), t.REGLEMENTS.map((p) => p.RG_MONTANT), t.ENTETE.DO_TOTALTTC, t.ENTETE.DO_SOLDETTC], [[], [1000], 1000, 0]);
  });
  // 200,00 in cash first (band 0,20), then cash refused for the rest: the 200,00's stamp stays.
  test('a refusal keeps the stamp of the cash already taken', () => {
    const t = ticket();
    sale.newPayment(t, CAPPED_CASH, 20000, null, cash);
    assert.throws(() => sale.newPayment(t, CAPPED_CASH, 80020, null, cash), {message: /plafonné/});
    assert.deepEqual(stamps(t), [0.2]);
  });
});

// A credit note of 38,00 (the voucher V1's refund by "Avoir"), 20,00 of it spent on S1: a ticket
// of 39,47 takes at most the 18,00 left by it, naming it; the rest by card.
describe('a payment by credit note names its note and takes at most what it leaves', () => {
  const AVO = {CBINDICE: '6', R_INTITULE: 'Avoir', SCD_TYPE: 5, ZCD_IS_ESPECE: false};
  const REF = 'Avoir n°V1';
  const payments = [{PK_ID: 'p1', DO_PIECE_INTERNAL: 'V1', N_REGLEMENT: '6', RG_REFERENCE: REF, RG_MONTANT: -38},
                    {PK_ID: 'p2', DO_PIECE_INTERNAL: 'S1', N_REGLEMENT: '6', RG_REFERENCE: REF, RG_MONTANT: 20},
                    {PK_ID: 'p3', DO_PIECE_INTERNAL: 'S1', N_REGLEMENT: '2', RG_REFERENCE: '', RG_MONTANT: 5}];
  const headers = {V1: {DO_PIECE_INTERNAL: 'V1', ZTICKET_STATUS: 2, DO_MOREPARAMS_JSON: JSON.stringify({BON_ACHAT: {RG_REFERENCE: REF, DATE_EXP: '2027-12-15'}})},
                   S1: {DO_PIECE_INTERNAL: 'S1', ZTICKET_STATUS: 2}};
  const {VTQ, sent} = flows(['flows/sale.js'], {}, {pageDb: {paymentModes: () => [CASH, CARD, GIFT, AVO]}});
  // The local tables' payments: the day's, or none once a Z emptied them (the tenant's copies then
  // stand for the tickets of the session it closed).
  let local = payments;
  VTQ.api.post = (p, body) => {
    sent.push({path: p, body});
    if (p === VTQ.routes.payments.get) return Promise.resolve(local);
    if (p === VTQ.routes.headers.get) return Promise.resolve(headers[body.DO_PIECE_INTERNAL.value] ? [headers[body.DO_PIECE_INTERNAL.value]] : []);
    return Promise.resolve(body);
  };
  const sale = VTQ.saleFlows;
  const cash = {fnparams: {FN_RETOURS_ENABLED: 1, FN_RETOURS_PARAMS: JSON.stringify({DELAI_MAX_RETOUR: 30, BLOQUER_RETOUR_AUTRES_SITES: false,
    BON_ACHAT_RG_MODE: 6, BON_ACHAT_PREFIX_LIB_RG: 'Avoir n°', DELAI_MAX_BON_ACHAT: 365})}};
  const ticket = () => {
    const h = {...R.ticketIdentity(DEVICE, 52, NOW, made().uuid), MD_CAISSE_SESSION: DEVICE.CAISSE_SESSION, ZTICKET_STATUS: T.STATUS.ACTIVE};
    const t = {ENTETE: h, LIGNES: [T.giftCardLine(h, 3947, made())], REGLEMENTS: []};
    T.computeTotals(t);
    return t;
  };
  test('the note found, 18,00 of it taken with its reference, the rest by card', async () => {
    const t = ticket();
    const note = await sale.creditNoteFor(cash, REF, t);
    assert.deepEqual(note, {reference: REF, cents: 3800, until: '2027-12-15', voucher: 'V1', spent: 2000});
    assert.throws(() => sale.newPayment(t, AVO, 3947, REF, cash, null, note), {message: /^Le montant dépasse ce qui reste sur l'avoir Avoir n°V1 \(18,00\s€\)\.$/});
    assert.equal(t.REGLEMENTS.length, 0);
    sale.newPayment(t, AVO, 1800, REF, cash, null, note);
    assert.throws(() => sale.newPayment(t, AVO, 100, REF, cash, null, note), {message: /^L'avoir Avoir n°V1 a déjà été utilisé en entier\.$/});
    sale.newPayment(t, CARD, 2147, null, cash);
    T.computeTotals(t);
    assert.deepEqual(t.REGLEMENTS.map((p) => [p.N_REGLEMENT, p.RG_MONTANT, p.RG_REFERENCE || null]), [['6', 18, REF], ['2', 21.47, null]]);
    assert.equal(t.ENTETE.DO_SOLDETTC, 0);
  });
  test('a note of a session closed since: found from the tenant\'s copies, what they spent counted', async () => {
    local = [];
    const kept = {ref: REF, tickets: ['V1', 'S1'].map((piece) => ({ENTETE: headers[piece], REGLEMENTS: payments.filter((x) => x.DO_PIECE_INTERNAL === piece && x.RG_REFERENCE === REF)}))};
    VTQ.tenant.referencedTickets = (ref) => Promise.resolve(ref === kept.ref ? kept.tickets : []);
    try {
      const note = await sale.creditNoteFor(cash, REF, ticket());
      assert.deepEqual(note, {reference: REF, cents: 3800, until: '2027-12-15', voucher: 'V1', spent: 2000});
    } finally {
      local = payments;
      VTQ.tenant.referencedTickets = () => Promise.resolve([]);
    }
  });
  test('refused in words: no note named, a note unknown', async () => {
    const t = ticket();
    assert.throws(() => sale.newPayment(t, AVO, 1000, '', cash, null, null), {message: /^Saisissez la référence de l'avoir\.$/});
    const none = await sale.creditNoteFor(cash, 'Avoir n°V9', t);
    assert.throws(() => sale.newPayment(t, AVO, 1000, 'Avoir n°V9', cash, null, none), {message: /^Avoir inconnu : Avoir n°V9\.$/});
    assert.equal(t.REGLEMENTS.length, 0);
  });
});

// MD_LOCALGID: the local identifier under which the session was opened, on every record made in it.
describe('MD_LOCALGID of each record the session makes', () => {
  const opened = OPEN.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID;
  const cases = [
    ['a new sale\'s header', async () => [(await createdHeader()).MD_LOCALGID]],
    ['a sale\'s lines and payments', async () => { const t = PATHS.sale(); return [...t.LIGNES, ...t.REGLEMENTS].map((r) => r.MD_LOCALGID); }],
    ['a return voucher, its lines and payment', async () => {
      const t = PATHS['return voucher']();
      return [t.ENTETE, ...t.LIGNES, ...t.REGLEMENTS].map((r) => r.MD_LOCALGID);
    }],
    ['a duplicate', async () => [R.duplicateOfTicket(PATHS.sale().ENTETE, DEVICE).MD_LOCALGID]],
    ['cash paid into the drawer', async () => [(await movement(OPEN)).MD_LOCALGID]]
  ];
  for (const [name, read] of cases) {
    test(name, async () => {
      const ids = await read();
      assert.ok(ids.length > 0);
      assert.deepEqual(ids, ids.map(() => opened));
    });
  }
  test('a session opened without one: the empty text, never an identifier of its own', async () => {
    assert.equal((await movement({...OPEN, CAISSE_SESSION_OUVERTURE_PAR_LOCALGID: null})).MD_LOCALGID, '');
    assert.equal(R.ticketIdentity({...DEVICE, CAISSE_SESSION_OUVERTURE_PAR_LOCALGID: null}, 1, NOW, made().uuid).MD_LOCALGID, '');
  });
});

// A return voucher kept by the page before anything of it is stored (its header's create refused
// here) and finished at the next opening: finished as it was made when its copy is unchanged; a
// copy rewritten in the webview's files, or sealed by a key the shell no longer holds, is refused
// in words and nothing of it is stored or signed.
describe('a return voucher kept to be finished at the next opening', async () => {
  const S = require(path.join(ROOT, 'ui/js/signature.js'));
  const KEY = 'vtq.unfinished-voucher';
  const pair = await S.generateKeyPair();
  // A cash sale of one line of 11,20 €, closed, and the flows over a back end kept in memory.
  const desk = (storage, held) => {
    const original = PATHS.sale();
    original.LIGNES = [original.LIGNES[0]];
    original.REGLEMENTS = [];
    original.LIGNES[0] = money.computeLine({...original.LIGNES[0], DL_GIFTCARD: false, AR_REF: 'AR1', DL_PUTTC: 11.2, DL_QTE: 1,
                                            DL_TAXE1: 20, DL_CODETAXE1: 'C20'});
    original.ENTETE.ZTICKET_STATUS = T.STATUS.CLOSED;
    T.computeTotals(original);
    original.REGLEMENTS.push(T.paymentRecord(original, CASH, {amount: 1120, received: 1120, change: 0, gap: 0}, made()));
    T.computeTotals(original);
    const stored = new Map(), signed = [];
    const {VTQ, sent} = flows(['flows/vouchers.js'], {device: OPEN, '/api/cashdesk/tickets/get': [], '/api/cashdesk/tickcurrentpieces/get': []}, {
      functions: {...F, returnAllowed: () => ({ok: true}), refundMode: () => ({ok: true})},
      host: {infos: {APP_VERSION_ID: '7.3.21'}, storage: {getJson: (k) => (storage[k] ? JSON.parse(storage[k]) : null),
                                                         setJson: (k, v) => { if (v === null) delete storage[k]; else storage[k] = JSON.stringify(v); },
                                                         set: (k, v) => { if (v === null) delete storage[k]; else storage[k] = v; }}},
      tenant: {name: 'local', site: () => null, noteSequences: () => Promise.resolve(), creditGiftCard: () => Promise.resolve(),
               closingOf: () => Promise.resolve(null), signingKey: () => Promise.resolve(pair.privateKey), chainHead: () => null,
               pendingHead: () => null, noteLost: () => Promise.resolve()},
      keystore: {get: () => Promise.resolve(held)},
      signingFlows: {sealTicket: (t, store) => { signed.push(structuredClone(t)); return store(t); }}
    });
    let refuseCreate = true;
    const post = VTQ.api.post;
    VTQ.api.post = (p, body) => {
      if (p === '/api/cashdesk/tickets-retour-entetes/create') {
        if (refuseCreate) return Promise.reject(Object.assign(new Error('refusé'), {status: 500}));
        stored.set(body.DO_PIECE_INTERNAL, {ENTETE: body, LIGNES: [], REGLEMENTS: []});
      }
      return post(p, body);
    };
    VTQ.api.get = (p) => {
      const t = stored.get(decodeURIComponent(p.split('/').pop()));
      return t ? Promise.resolve(structuredClone(t)) : Promise.reject(Object.assign(new Error('absent'), {status: 400}));
    };
    return {VTQ, sent, signed, original, acceptCreate: () => { refuseCreate = false; }};
  };
  // The return of the sale's line, its header refused: the voucher stays kept.
  const cut = async (storage) => {
    const d = desk(storage, pair);
    await assert.rejects(d.VTQ.voucherFlows.returnVoucher(CTX, {device: OPEN}, d.original,
                                                         {quantities: {[d.original.LIGNES[0].PK_ID]: 1000}, mode: CASH}));
    assert.ok(storage[KEY], 'kept');
    return d;
  };
  const times50 = (t) => {
    t.LIGNES.forEach((l) => { for (const k of ['DL_QTE', 'DL_MONTANTTTC', 'DL_MONTANTHT']) l[k] *= 50; });
    t.REGLEMENTS.forEach((p) => { p.RG_MONTANT *= 50; });
    for (const k of ['DO_TOTALTTC', 'DO_TOTALHT', 'DO_SOLDETTC', 'DO_TOT_QTE']) t.ENTETE[k] *= 50;
  };
  test('unchanged: finished at the next opening as it was made, and signed', async () => {
    const storage = {};
    const made = await cut(storage);
    const kept = JSON.parse(JSON.parse(storage[KEY]).TEXT).ticket;
    const next = desk(storage, pair);
    next.acceptCreate();
    const voucher = await next.VTQ.voucherFlows.finishVoucher();
    assert.equal(voucher.ENTETE.DO_PIECE_INTERNAL, kept.ENTETE.DO_PIECE_INTERNAL);
    assert.equal(next.signed.length, 1);
    assert.deepEqual(next.signed[0].REGLEMENTS.map((p) => p.RG_MONTANT), [-11.2]);
    assert.deepEqual(next.signed[0].LIGNES.map((l) => l.DL_QTE), [-1]);
    assert.equal(made.signed.length, 0);
  });
  const refusals = [
    ['its quantities and amounts multiplied by 50', (w) => {
      const u = JSON.parse(w.TEXT);
      times50(u.ticket);
      return {...w, TEXT: JSON.stringify(u)};
    }, pair],
    ['written again unsealed, multiplied by 50', (w) => { const u = JSON.parse(w.TEXT); times50(u.ticket); return u; }, pair],
    ['its seal taken from another copy', (w) => ({...w, SEAL: S.toBase64(new Uint8Array(64))}), pair],
    ['unchanged, but sealed by a key the shell no longer holds (started anew)', (w) => w, null]
  ];
  for (const [name, change, held] of refusals) {
    test('refused: ' + name, async () => {
      const storage = {};
      await cut(storage);
      const w = JSON.parse(storage[KEY]);
      const piece = JSON.parse(w.TEXT).ticket.ENTETE.DO_PIECE_INTERNAL;
      storage[KEY] = JSON.stringify(change(w));
      const next = desk(storage, held);
      next.acceptCreate();
      await assert.rejects(next.VTQ.voucherFlows.finishVoucher(), (err) => {
        assert.ok(err.keptRefused);
        assert.match(err.message, new RegExp('^Le bon de retour ' + piece + " \\(retour du ticket [^)]+\\) n'est pas terminé : .*refaites le retour"));
        return true;
      });
      assert.deepEqual([next.signed, next.sent.filter((r) => /create|update/.test(r.path))], [[], []], 'nothing stored, nothing signed');
      assert.equal(storage[KEY], undefined, 'dropped');
    });
  }
});

// DO_REMISE_MT: the discount of the ticket's lines (the ticket discount's line among them), 0 on a
// ticket with none, from the header's creation on: never empty on the open ticket.
describe('DO_REMISE_MT on the ticket as it goes', () => {
  // A line of 20,00 € with taxes at 20 %, 2,50 € off.
  const discounted = (h) => money.computeLine({...R.fromHeader(h), PK_ID: 'uuid-' + (++n), MD_DATE_CREATION: NOW, MD_CBMARQ: 0, AR_REF: 'AR1',
                                               AR_REFCOMPOSE: '', DL_DESIGN: 'Article', DL_QTE: 1, DL_PUTTC: 20, DL_TAXE1: 20,
                                               DL_CODETAXE1: 'C20', DL_VALORISE: 1, DL_GIFTCARD: false, DL_REMISE01REM_TYPE: money.LINE_AMOUNT,
                                               DL_REMISE01REM_VALEUR: 2.5, CL_EXTRAS: '{}'});
  const open = async () => {
    const t = {ENTETE: await createdHeader(), LIGNES: [], REGLEMENTS: []};
    t.LIGNES.push(discounted(t.ENTETE));
    return t;
  };
  // The header of a return voucher before its lines, from a sale that had a discount and a rounding.
  const voucherHeader = async () => {
    const original = PATHS.sale();
    original.LIGNES.push(discounted(original.ENTETE));
    original.ENTETE.ZTICKET_STATUS = T.STATUS.CLOSED;
    T.computeTotals(original);
    original.ENTETE.DO_RG_MONTANTECART = 0.02;
    const storage = {};
    const {VTQ, sent} = flows(['flows/vouchers.js'], {device: OPEN, '/api/cashdesk/tickets/get': [], '/api/cashdesk/tickcurrentpieces/get': []}, {
      functions: {...F, returnAllowed: () => ({ok: true}), refundMode: () => ({ok: true})},
      host: {infos: {APP_VERSION_ID: '7.3.21'}, storage: {getJson: (k) => storage[k] || null, setJson: (k, v) => { storage[k] = v; }}},
      tenant: {name: 'local', site: () => null, noteSequences: () => Promise.resolve(), creditGiftCard: () => Promise.resolve(),
               signingKey: () => Promise.resolve({sign: () => 'seal'}), chainHead: () => null, pendingHead: () => null},
      signingFlows: {sealTicket: (t, store) => store(t)}
    });
    VTQ.api.get = () => Promise.resolve(null);
    // Only the header's creation matters here: what the flow does after it is not played.
    await VTQ.voucherFlows.returnVoucher(CTX, {device: OPEN}, original, {quantities: {[original.LIGNES[2].PK_ID]: 1000}, mode: CASH})
        .catch(() => null);
    return sent.find((r) => r.path === '/api/cashdesk/tickets-retour-entetes/create').body;
  };
  const cases = [
    ['a new sale\'s header, as created', async () => (await createdHeader()).DO_REMISE_MT, 0],
    ['a return voucher\'s header, before its lines', async () => (await voucherHeader()).DO_REMISE_MT, 0],
    ['the open ticket with a line 2,50 € off', async () => T.computeTotals(await open()).DO_REMISE_MT, 2.5],
    ['the open ticket once that line is gone', async () => {
      const t = await open();
      T.computeTotals(t);
      T.removeLine(t, t.LIGNES[0]);
      return T.computeTotals(t).DO_REMISE_MT;
    }, 0]
  ];
  for (const [name, read, want] of cases) test(name, async () => assert.equal(await read(), want));
  test('a return voucher\'s header starts from no totals of the sale\'s, its rounding and cash included', async () => {
    const h = await voucherHeader();
    assert.deepEqual([h.DO_TOTALTTC, h.DO_REMISE_MT, h.DO_RG_MONTANTECART, h.DO_RG_ESP_RECU_TOT, h.DO_RG_ESP_RENDU_TOT, h.DO_TAXE_ITEMS_JSON],
                     [0, 0, 0, 0, 0, '[]']);
  });
});
