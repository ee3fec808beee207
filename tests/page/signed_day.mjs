// A day of a cash desk signed record by record as the page signs it (tickets, duplicates, payment
// fixes and the closing, cash movements), and the builders of its records: the chain's check and
// the Z closing's record are both tested on it.
import path from 'node:path';
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const S = require(path.join(ROOT, 'ui/js/signature.js'));
const Z = require(path.join(ROOT, 'ui/js/zrecord.js'));
const M = require(path.join(ROOT, 'ui/js/money.js'));
const T = require(path.join(ROOT, 'ui/js/ticket.js'));

export const SESSION = 'sess-0001';
export const SAME_SECOND = '2026-03-02T10:15:00.000Z';
let uid = 0;
const id = (p) => p + '-' + String(++uid).padStart(4, '0');
const CASH = {CBINDICE: '1', R_INTITULE: 'Espèces', SCD_TYPE: 0, ZCD_IS_ESPECE: true};
export const CARD = {CBINDICE: '2', R_INTITULE: 'Carte bancaire', SCD_TYPE: 1, ZCD_IS_ESPECE: false};

function line(piece, over) {
  return M.computeLine({PK_ID: id('L'), MD_DOGID: 'dog-' + piece, DO_PIECE_INTERNAL: piece, MD_CAISSE_SESSION: SESSION,
                        AR_REF: 'AR1', AR_REFCOMPOSE: '', DL_DESIGN: 'Article', DL_QTE: 1, DL_PUTTC: 10, DL_TAXE1: 20,
                        DL_CODETAXE1: 'C20', DL_VALORISE: 1, DL_GIFTCARD: false, DL_GF_C_TOTAL_TTC_INIT: 0,
                        DL_REMISE01REM_TYPE: 0, DL_REMISE01REM_VALEUR: 0, CL_EXTRAS: null, Z_CHECKED: false, ...over});
}
function payment(piece, mode, label, amount, over = {}) {
  return {PK_ID: id('P'), DO_PIECE_INTERNAL: piece, MD_CAISSE_SESSION: SESSION, N_REGLEMENT_MODE: mode, N_REGLEMENT: mode,
          N_REGLEMENTLIB: label, RG_MONTANT: amount, RG_PROV: 0, RG_REFERENCE: null, N_DEVISE_ENABLE: false, ...over};
}
export const piece = (n) => 'C01-20260302-' + String(n).padStart(6, '0');
export function ticket(n, lines, payments, over = {}) {
  const t = {ENTETE: {ID: n, MD_DOGID: 'dog-' + n, DO_PIECE_INTERNAL: piece(n), DO_PIECE: '', DO_TYPE_OP: 'VENTE',
                      MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: SESSION, MD_CAISSIERGID: 'u1', MD_LOCALGID: 'local-1',
                      MD_DATE_CREATION: SAME_SECOND, DO_DATE: SAME_SECOND, DO_DATE_UTC: '20260302091500', DO_TIERS: 'CL1',
                      CT_INTITULE: 'Comptoir', ZTICKET_STATUS: 2, DO_PRINT_NB: 0, ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending',
                      CL_EXTRAS: null, DO_MOREPARAMS_JSON: '{"ORIGINE":"CAISSE","TENANT":"local"}', ...over},
             LIGNES: lines.map((l) => line(piece(n), l)), REGLEMENTS: []};
  t.REGLEMENTS = payments.map(([mode, label, amount, more]) => payment(piece(n), mode, label, amount, more));
  T.computeTotals(t);
  return t;
}

// The page's side: each record signed after the last one of its chain, the head kept once stored.
// format: the format a build before this one wrote (undefined: today's); 'upgrade': the earlier
// format for the day's first records, today's after them, as a build installed mid-session signs.
function desk(privateKey, format) {
  const heads = {};
  let clock = 0;
  const stamp = () => new Date(Date.UTC(2026, 2, 2, 9, 0, clock++)).toISOString();
  const fmt = () => (format === 'upgrade' ? (clock < 6 ? 'VTQ-SIG-3' : undefined) : format);
  const signed = async (chain, f) => { heads[chain] = await f(heads[chain] || null); };
  return {
    heads,
    ticket: async (t) => { await signed('TICKET', (h) => S.signTicket(t, h, privateKey, stamp(), fmt())); return t; },
    duplicate: async (d) => { await signed('DUPLICATA', (h) => S.signDuplicate(d, h, privateKey, stamp(), fmt())); return d; },
    movement: async (op) => { await signed('MOUVEMENT', (h) => S.signMovement(op, h, privateKey, stamp(), fmt())); return op; },
    // A fix as the page makes it: the payments written again whole for their new modes, the
    // header's totals following them, the fix signed with its reason into the header's trail.
    async fix(t, modes, reason) {
      const before = structuredClone(t);
      for (const p of t.REGLEMENTS) if (modes[p.PK_ID]) T.refixPayment(p, modes[p.PK_ID], T.isReturn(t.ENTETE));
      T.computeTotals(t);
      let correction;
      await signed('JOURNAL', async (h) => {
        const r = await S.signCorrection(before, t, {MD_CAISSIERGID: 'u1', DATE: '2026-03-02T11:00:00.000Z', MOTIF: reason}, h, privateKey, stamp(), fmt());
        correction = r.correction;
        return r.head;
      });
      return correction;
    },
    async close(device, s) {
      const z = Z.closingRecord(device, s, '2026-03-02T19:00:00.000Z');
      await signed('JOURNAL', (h) => S.signClosing(z, h, privateKey, stamp(), fmt()));
      return z;
    }
  };
}
export const movement = (sens, cents, reason) => ({PK_ID: id('M'), MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: SESSION, MD_CAISSIERGID: 'u1',
                                            MD_DATE_CREATION: SAME_SECOND, EC_NATURE: sens === '0' ? 'APPRO' : 'RETRAIT', EC_SENS: sens,
                                            EC_MONTANT: cents / 100, EC_INTITULE: reason, N_REGLEMENT: '1'});
export const dupOf = (t, n, over = {}) => ({DUP_PIECE_INTERNAL: 'D1SES260302' + String(n).padStart(6, '0'), DUP_NUMIMP: 2,
                                     DO_PIECE_INTERNAL: t.ENTETE.DO_PIECE_INTERNAL, DO_TYPE_OP: 'VENTE', DO_DATE: SAME_SECOND,
                                     DUP_DATE: '2026-03-02T10:30:00.000Z', DUP_DATE_UTC: '20260302093000', DUP_MOTIF: 1,
                                     DUP_MOTIF_LIB: 'Perte du ticket', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: SESSION,
                                     MD_CAISSIERGID: 'u2', MD_LOCALGID: 'local-1', ZSYNCUP_FLAG: 0, ...over});

// The day: a cash sale with change; a ticket paused, resumed after later sales; two tickets made
// in the same second, one paid in cash (rounded), one cancelled; two duplicates, the second for a
// reason written out; cash paid in and out; the cash payment fixed to a card; a gift card sold by
// card (that payment later fixed to cash), then used; a partial return; the ticket still open at
// the Z cancelled by it; the closing with the drawer's count.
export const COUNT = [{CP_LIB: 'Billet de 100,00 €', CP_VAL: 100, CP_QTE: 1, CP_TOTAL: 100}, {CP_LIB: 'Billet de 20,00 €', CP_VAL: 20, CP_QTE: 2, CP_TOTAL: 40},
               {CP_LIB: 'Pièce de 0,50 €', CP_VAL: 0.5, CP_QTE: 19, CP_TOTAL: 9.5}];
export async function playDay(format) {
  const pair = await S.generateKeyPair();
  const d = desk(pair.privateKey, format);
  // Its lines numbered against the order of their PK_IDs (the signed text's order), its save numbered.
  const t1 = await d.ticket(ticket(1, [{DL_QTE: 2, DL_NO: 3}, {AR_REF: 'AR2', DL_PUTTC: 3.5, DL_TAXE1: 5.5, DL_CODETAXE1: 'C05', DL_NO: 1}],
                                   [['1', 'Espèces', 23.5, {RG_ESP_RECU: 30, RG_ESP_RENDU: 6.5}]],
                                   {DO_MOREPARAMS_JSON: '{"ORIGINE":"CAISSE","TENANT":"local","SAUVEGARDE":4}'}));
  const paused = ticket(2, [{}], [], {ZTICKET_STATUS: 1});
  const t3 = await d.ticket(ticket(3, [{DL_PUTTC: 13.93}], [['1', 'Espèces', 13.93, {RG_ECART: 1, RG_MONTANTECART: 0.02, RG_MONTANTECART_F: 13.95,
                                                                                     RG_MONTANT_F: 13.95, RG_ESP_RECU: 20, RG_ESP_RENDU: 6.05}]]));
  const t4 = await d.ticket(ticket(4, [{}], [], {ZTICKET_STATUS: 3}));
  Object.assign(paused.ENTETE, {ZTICKET_STATUS: 2});
  paused.REGLEMENTS = [payment(piece(2), '1', 'Espèces', 10)];
  T.computeTotals(paused);
  const t2 = await d.ticket(paused);
  const dup1 = await d.duplicate(dupOf(t1, 1));
  const dup2 = await d.duplicate(dupOf(t1, 2, {DUP_NUMIMP: 3, DUP_MOTIF: 10, DUP_MOTIF_LIB: 'Autre raison', DUP_MOTIF_AUTRE: 'Client pressé'}));
  const m1 = await d.movement(movement('0', 5000, 'Monnaie'));
  const m2 = await d.movement(movement('1', 2000, 'Dépôt banque'));
  await d.fix(t3, {[t3.REGLEMENTS[0].PK_ID]: CARD}, 'Erreur de touche');
  const t5 = await d.ticket(ticket(5, [{AR_REF: '', DL_DESIGN: 'Carte cadeau', DL_PUTTC: 30, DL_TAXE1: 0, DL_CODETAXE1: '',
                                        DL_GIFTCARD: true, DL_GF_C_TOTAL_TTC_INIT: 30, DL_GF_CARTE_NUM: 'CAD000000000001',
                                        DL_GF_DATE_DEBUT: '2026-03-02', DL_GF_DATE_EXP: '2027-03-02'}], [['2', 'Carte bancaire', 30]]));
  await d.fix(t5, {[t5.REGLEMENTS[0].PK_ID]: CASH}, 'Payé en espèces');
  const t6 = await d.ticket(ticket(6, [{DL_PUTTC: 12}], [['5', 'Carte cadeau', 12, {RG_REFERENCE: 'CAD000000000001', RG_PROV: 2}]]));
  const t7 = await d.ticket(ticket(7, [{DL_QTE: -1, CL_EXTRAS: JSON.stringify({RETOUR_LIGNE: t1.LIGNES[0].PK_ID})}],
                                   [['1', 'Espèces', -10, {RG_PROV: 1, RG_ESP_RECU: 0, RG_ESP_RENDU: 10}]],
                                   {DO_TYPE_OP: 'RETOUR', DO_REF: 'Retour ' + t1.ENTETE.DO_PIECE_INTERNAL}));
  const t8 = await d.ticket(ticket(8, [{}], [], {ZTICKET_STATUS: 3}));
  const openHeads = structuredClone(d.heads);
  const tickets = [t1, t2, t3, t4, t5, t6, t7, t8];
  const report = {expectedCash: 150, counted: 149.5, gap: -0.5, countItems: COUNT};
  const device = {CAISSE: 'C01', CAISSEGID: 'desk-1', CAISSE_SESSION: SESSION, CAISSE_SESSION_OUVERTURE: '2026-03-02T08:00:00.000Z'};
  const closing = await d.close(device, {tickets, duplicates: [dup1, dup2], report, movements: [m1, m2]});
  const closedDevice = {...device, CAISSE_SESSION_ETAT: 0, LASTSEQ_TICKET: 8, LASTSEQ_DUPLICATA: 2, CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE: 150, CAISSE_SESSION_CLOTURE_SOLDE_CAISSE: 149.5,
                        CAISSE_SESSION_CLOTURE_SOLDE_ECART: -0.5, CLOTURE_SOLDE_FOND_CAISSE: 149.5, CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS: JSON.stringify(COUNT)};
  const printedKey = await S.publicKeyText(pair.publicKey);
  const publicKey = await S.importPublicKey(printedKey);
  return {publicKey, printedKey, privateKey: pair.privateKey, tickets, duplicates: [dup1, dup2], movements: [m1, m2], closing, report,
          device: closedDevice, openHeads, t: {t1, t2, t3, t4, t5, t6, t7, t8}};
}
