// The page's money held to what must hold whatever a cashier combines. Tickets are drawn from a
// shop's data as the shared generator writes it (its records, codes and keys; copies edited
// where the generator leaves a feature unused: shares on its compositions, prices before taxes,
// quantity brackets on its customer prices, a low cash ceiling), each combining compositions with
// shares, packs, ranges, brackets and tariffs, line discounts, a ticket discount, a stamp by rule
// or by band, cash rounding, amounts typed, payments refused and taken by another mode, gift
// cards and credit notes, another currency and a return of part of the sale. Each figure is held
// to the cent to what this file works out from the rows and the rules in their simplest form,
// with its own arithmetic, never by the page's money functions. The seed is printed;
// VTQ_MONEY_SEED and VTQ_MONEY_TICKETS draw others. Failing tickets are shrunk (lines and
// discounts taken off while they still fail) and the shortest printed whole, with the faults of
// the others. Without the generator (VTQ_GEN_DATA, or beside the checkout) the check is skipped,
// never passed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import {execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const money = require(path.join(ROOT, 'ui/js/money.js'));
const T = require(path.join(ROOT, 'ui/js/ticket.js'));
const F = require(path.join(ROOT, 'ui/js/functions.js'));
const pricing = require(path.join(ROOT, 'ui/js/pricing.js'));
const records = require(path.join(ROOT, 'ui/js/records.js'));
const giftcards = require(path.join(ROOT, 'ui/js/giftcards.js'));

const SEED = Number(process.env.VTQ_MONEY_SEED || 64);
const TICKETS = Number(process.env.VTQ_MONEY_TICKETS || 2000);
// The shared generator: VTQ_GEN_DATA, else beside the checkout (a worktree's shared folder one or
// two levels up); without it the check is reported skipped, never passed.
const GENERATOR_FOUND = [process.env.VTQ_GEN_DATA, path.resolve(ROOT, '../shared/tools/gen_data.py'),
                         path.resolve(ROOT, '../../shared/tools/gen_data.py')].filter(Boolean).find((f) => fs.existsSync(f)) || null;

// --- draws ------------------------------------------------------------------------------------
function drawer(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {next, int: (n) => Math.floor(next() * n), pick: (list) => list[Math.floor(next() * list.length)],
          chance: (p) => next() < p};
}

// --- the sale's flow, as the cash desk runs it (its module loaded as the page loads it) ----------
const NOW = '2025-06-16 10:00:00';
let counter = 0;
const made = () => ({uuid: () => 'id-' + (++counter), now: NOW});
function saleFlows(modes, cards) {
  const failure = function (status, message) { this.name = 'ApiFailure'; this.message = message; };
  const VTQ = {api: {ApiFailure: failure}, routes: require(path.join(ROOT, 'ui/js/routes.js')), host: {}, money, ticket: T, giftcards,
               functions: F, util: {}, articleFlows: {}, signingFlows: {}, records,
               flowCommon: {STATUS: T.STATUS, now: () => NOW, made,
                            refused: (text) => new failure(0, text)},
               pageDb: {paymentModes: () => modes},
               // The gift cards the tenant knows, none held by another ticket.
               tenant: {giftCard: (n) => cards[n] || null, giftCardHolds: () => []}};
  const context = vm.createContext({VTQ});
  for (const f of ['flows/cards.js', 'flows/sale.js']) vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/js', f), 'utf8'), context);
  return VTQ.saleFlows;
}
// Gift cards as the tenant keeps them: two with a balance, one expired.
const GIFT_CARDS = Object.fromEntries([['CAD000000000011', 25, '2026-06-30'], ['CAD000000000012', 400, '2026-06-30'], ['CAD000000000013', 80, '2025-05-31']]
  .map(([n, left, until]) => [n, {CARTE_NUM: n, DATE_DEBUT: '2025-01-01', DATE_EXP: until, C_TOTAL_TTC_INIT: left, C_TOTAL_TTC_CURRENT: left}]));
// Credit notes as the stored tickets give them: one with 30,00 of its 45,00 left, one spent, one expired.
const CREDIT_NOTES = Object.fromEntries([['Avoir n°V1', 4500, 1500, '2026-06-30'], ['Avoir n°V2', 1500, 1500, '2026-06-30'], ['Avoir n°V3', 8000, 0, '2025-05-31']]
  .map(([reference, cents, spent, until]) => [reference, {reference, cents, spent, until, voucher: reference.slice(8)}]));

// --- the shop's data ------------------------------------------------------------------------------
function shopData() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-money-'));
  try {
    const out = path.join(dir, 'syncdown.json');
    execFileSync('python3', [GENERATOR_FOUND, 'syncdown', '--scale', 'S', '--seed', String(SEED), '--out', out], {stdio: 'ignore'});
    return JSON.parse(fs.readFileSync(out, 'utf8'));
  } finally { fs.rmSync(dir, {recursive: true, force: true}); }
}

// The rows as the list routes answer them (newest first), the bracket bases set on some customer
// prices of articles that have brackets for their category.
function rowsOf(data, rng) {
  const rows = {};
  for (const [k, v] of Object.entries(data)) if (Array.isArray(v)) rows[k] = v.slice().reverse();
  const bracketed = new Set(data.TARIFQTES.map((b) => b.AR_REF + '|' + b.TQ_REFCF));
  rows.ARTCLIENTS = rows.ARTCLIENTS.map((r) => bracketed.has(r.AR_REF + '|' + money.refcf(r.AC_CATEGORIE)) && rng.chance(0.6)
    ? {...r, AC_QTEMONT: rng.pick([1, 2, 3])} : r);
  // Each article's rows apart, as the routes asked by its reference answer them.
  const byRef = {};
  for (const set of ['ARTCLIENTS', 'ARTCOMPTAS', 'TARIFGAMS', 'TARIFQTES', 'CONDITIONS', 'TARIFCONDS', 'ARTMODELES', 'ARTENUMREFS', 'NOMENCLATURES']) {
    for (const r of rows[set]) ((byRef[r.AR_REF] = byRef[r.AR_REF] || {})[set] = byRef[r.AR_REF][set] || []).push(r);
  }
  const ofRef = {};
  rows.of = (ref) => ofRef[ref] || (ofRef[ref] = {...rows, ARTCLIENTS: [], ARTCOMPTAS: [], TARIFGAMS: [], TARIFQTES: [], CONDITIONS: [], TARIFCONDS: [],
                                                  ARTMODELES: [], ARTENUMREFS: [], NOMENCLATURES: [], ...byRef[ref]});
  rows.article = Object.fromEntries(data.ARTICLES.map((a) => [a.AR_REF, a]));
  return rows;
}

// Shares (NO_REPARTITION) for a composition of n parts: none, 100 % in parts, or less.
function sharesFor(n, rng) {
  const kind = rng.int(4);
  if (kind === 0) return Array(n).fill(0);
  const cuts = Array.from({length: n}, () => 1 + rng.int(60));
  const total = kind === 3 ? 40 + rng.int(50) : 100;
  const sum = cuts.reduce((a, c) => a + c, 0);
  const out = cuts.map((c) => Math.round(c * total * 100 / sum) / 100);
  out[n - 1] = Math.round((total - out.slice(0, -1).reduce((a, c) => a + c, 0)) * 100) / 100;
  return out.every((x) => x > 0) ? out : Array(n).fill(0);
}

// The cash desk's functions row with the stamp, the rounding and the discount's cut drawn.
function fnRow(base, rng) {
  const timbre = {...base.FN_TIMBRE_PARAMS};
  const stamp = rng.int(4);
  if (stamp === 1) Object.assign(timbre, {USE_TRANCHE: false, MODE_CALCUL: 'percentage', TIMBRE_VAL_P: rng.pick([0.1, 1, 1.5])});
  if (stamp === 2) Object.assign(timbre, {USE_TRANCHE: false, MODE_CALCUL: 'value', TIMBRE_VAL_M: rng.pick([0.2, 1])});
  if (stamp === 3) timbre.TR_ITEMS = [{ESP_MT_BORNE_INF: 0, ESP_MT_BORNE_SUP: 29.99, MODE_CALCUL: 'none', TIMBRE_VAL_P: 0, TIMBRE_VAL_M: 0},
    {ESP_MT_BORNE_INF: 30, ESP_MT_BORNE_SUP: 99.99, MODE_CALCUL: 'value', TIMBRE_VAL_P: 0, TIMBRE_VAL_M: 0.5},
    {ESP_MT_BORNE_INF: 100, ESP_MT_BORNE_SUP: 99999.99, MODE_CALCUL: 'percentage', TIMBRE_VAL_P: 1, TIMBRE_VAL_M: 0}];
  const cash = {...base.FN_CASHOPTS_PARAMS};
  const rounding = rng.int(4);
  if (rounding === 0) cash.OPT_ARRONDIAUTO_ENABLED = false;
  else Object.assign(cash, {OPT_ARRONDIAUTO_ENABLED: true, OPT_ARRONDIAUTO_MULTIPLE: rng.pick([0.05, 0.1, 0.2]),
                            OPT_ARRONDIAUTO_MODE: ['nearest', 'up', 'down'][rounding - 1]});
  const remise = {...base.FN_REMISEG_PARAMS, COUPURE_MIN: rng.pick([0.01, 0.05, 0.1]), FORCE_ROUNDOWN_COUPURE_MIN: rng.chance(0.5)};
  const row = {...base, FN_TIMBRE_PARAMS: timbre, FN_CASHOPTS_PARAMS: cash, FN_REMISEG_PARAMS: remise};
  return Object.fromEntries(Object.entries(row).map(([k, v]) => [k, k.endsWith('_PARAMS') ? JSON.stringify(v) : v]));
}

// --- a ticket drawn ----------------------------------------------------------------------------
// A ticket is drawn as a recipe (plain data: what the cashier does), then built and paid from it,
// so that a failing ticket can be replayed with fewer lines until none can go (shrink).
// An article's rows, its price read before taxes where the recipe says (the generator writes
// every price with taxes): the article's basis and its customer prices' alike.
function articleOf(shop, ref, ht) {
  const a = shop.rows.article[ref];
  return ht ? {...a, AR_PRIXTTCLIB: 'PV HT'} : a;
}
function rowsOfArticle(shop, ref, ht) {
  const own = shop.rows.of(ref);
  return ht ? {...own, ARTCLIENTS: own.ARTCLIENTS.map((r) => ({...r, AC_PRIXTTC: 0}))} : own;
}

function drawRecipe(shop, rng, n) {
  const fnparams = fnRow(shop.data.FN_PARAMS, rng);
  const settings = F.forCash({fnparams});
  const customer = rng.chance(0.5) ? shop.data.CLIENTS[0] : rng.pick(shop.data.CLIENTS);
  const cards = new Set(settings.CARTECADEAUX.AR_REF_ITEMS || []);
  const articles = shop.data.ARTICLES.filter((a) => !cards.has(a.AR_REF));
  const composed = articles.filter(T.isComposed);
  const items = [];
  const count = 1 + rng.int(5);
  for (let i = 0; i < count; i++) {
    const a = rng.chance(0.35) ? rng.pick(composed) : rng.pick(articles);
    const ht = rng.chance(0.3);
    const own = shop.rows.of(a.AR_REF);
    const p = pricing.select(articleOf(shop, a.AR_REF, ht), customer, customer.CT_NUM, rowsOfArticle(shop, a.AR_REF, ht));
    if (T.isRangeArticle(a) && !own.ARTENUMREFS.length) continue;
    const variant = T.isRangeArticle(a) ? rng.pick(own.ARTENUMREFS) : null;
    const packs = p.conditions.filter((x) => money.toQty(x.EC_QUANTITE) > 1000);
    const condition = packs.length && rng.chance(0.4) ? rng.pick(packs) : undefined;
    const qty = rng.chance(0.2) && !condition ? 0.5 + rng.int(8) / 4 : 1 + rng.int(condition ? 2 : 12);
    const parts = T.isComposed(a) ? T.partsFor(own.NOMENCLATURES, variant) : [];
    const shares = sharesFor(parts.length, rng);
    const d = rng.int(6);
    const cashier = d === 0 ? {type: money.LINE_PERCENT, value: 1 + rng.int(40)} : d === 1 ? {type: money.LINE_AMOUNT, part: rng.next()} : null;
    items.push({ref: a.AR_REF, ht, variant, condition, qty, shares, cashier});
  }
  const choice = rng.int(6);
  const discount = [null, ['0'], ['1'], ['2'], ['libre', {type: money.LINE_PERCENT, value: 1 + rng.int(30)}],
                    ['libre', {type: money.LINE_AMOUNT, value: money.fromCents(1 + rng.int(2000))}]][choice];
  // The cash mode's ceiling: the shop's, or a low one that tickets go past.
  const ceiling = rng.pick([null, null, 2000, 5000, 10000]);
  return {n, fnparams, customer, items, discount, ceiling, paySeed: rng.int(2 ** 31), returnSeed: rng.int(2 ** 31)};
}

function build(shop, recipe) {
  const {fnparams, customer} = recipe;
  const cash = {fnparams};
  const settings = F.forCash(cash);
  const header = {DO_PIECE_INTERNAL: 'T' + recipe.n, DO_TIERS: customer.CT_NUM, ZTICKET_STATUS: 0, DE_NO: 1};
  const ticket = {ENTETE: header, LIGNES: [], REGLEMENTS: []};
  const notes = {parts: {}, lines: {}};
  for (const item of recipe.items) {
    const a = articleOf(shop, item.ref, item.ht), own = rowsOfArticle(shop, item.ref, item.ht);
    const p = pricing.select(a, customer, customer.CT_NUM, own);
    let line;
    try { line = T.newLine(header, p, {qty: item.qty, variant: item.variant, condition: item.condition}, made()); } catch (e) { continue; }
    ticket.LIGNES.push(line);
    const note = notes.lines[line.PK_ID] = {variant: item.variant, condition: item.condition, ht: item.ht, cashier: null};
    if (T.isComposed(a)) {
      notes.parts[line.PK_ID] = [];
      T.partsFor(own.NOMENCLATURES, item.variant).forEach((part, j) => {
        const component = shop.rows.article[part.NO_REFDET];
        if (!component) return;
        const rows = {artcomptas: shop.rows.of(component.AR_REF).ARTCOMPTAS,
                      famcomptas: shop.rows.FAMCOMPTAS.filter((r) => r.FA_CODEFAMILLE === component.FA_FAMNV1)};
        try {
          const sub = T.componentLine(header, p, component, {...part, NO_REPARTITION: item.shares[j]}, line, made(), rows);
          ticket.LIGNES.push(sub);
          notes.parts[line.PK_ID].push({id: sub.PK_ID, share: item.shares[j]});
        } catch (e) { /* a component whose taxes the cash desk does not compute */ }
      });
      T.followParts(ticket, line);
    }
    const given = item.cashier && (item.cashier.type === money.LINE_PERCENT ? item.cashier
      : {type: money.LINE_AMOUNT, value: (1 + Math.floor(item.cashier.part * Math.max(1, c(line.DL_MONTANTTTC)))) / 100});
    try {
      if (given) { T.setLineDiscount(line, given, ticket); note.cashier = given; }
    } catch (e) { /* above what the tariff left */ }
  }
  if (!ticket.LIGNES.length) return null;
  const discount = recipe.discount;
  if (discount) {
    try { T.setTicketDiscount(ticket, discount[0], discount[1], cash, made()); } catch (e) { /* above the ticket */ }
  }
  const modes = recipe.ceiling ? shop.modes.map((m) => (m.ZCD_IS_ESPECE ? {...m, R_MORE_PARAMS: {...m.R_MORE_PARAMS, PLAFOND: recipe.ceiling / 100}} : m))
    : shop.modes;
  return {recipe, ticket, cash, settings, fnparams, notes, customer, modes, offers: [], paid: [], refusals: [], discount: discount && discount[0]};
}

// An amount as a cashier types it: "12,34", "12.34", "1 234,56", whole euros "12", one decimal "12,5".
function typedText(cents, rng) {
  const euros = Math.floor(cents / 100), rest = String(cents % 100).padStart(2, '0');
  const grouped = String(euros).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  const forms = [`${euros},${rest}`, `${euros}.${rest}`, `${grouped},${rest}`];
  if (cents % 100 === 0) forms.push(String(euros));
  if (cents % 10 === 0) forms.push(`${euros},${rest[0]}`);
  return rng.pick(forms);
}

// Pays the ticket as its recipe's seed draws: all in cash, cash then another mode, another mode
// then cash, all by another mode, by gift card (a card unknown, a balance too low), or in cash in
// another currency; each amount typed, then its key pressed, or the key pressed on the amount
// offered. What settles is worked out here from the lines, the payments and the rules (the stamp
// cash brings, the cash rounding); the amount field's offer is kept beside it (drawn.offers). A
// payment refused goes to the next mode, as a cashier does, and nothing else: the ticket must be
// as it was before the refused payment.
function payTicket(shop, drawn) {
  const rng = drawer(drawn.recipe.paySeed);
  const {ticket, cash, fnparams} = drawn;
  const sale = shop.sale;
  const cashMode = drawn.modes.find((m) => m.ZCD_IS_ESPECE), card = drawn.modes.find((m) => m.CBINDICE === '2');
  const giftMode = drawn.modes.find((m) => Number(m.SCD_TYPE) === 4);
  const noteMode = drawn.modes.find((m) => Number(m.CBINDICE) === JSON.parse(fnparams.FN_RETOURS_PARAMS).BON_ACHAT_RG_MODE);
  const plan = rng.pick(['cash', 'cash', 'cash then card', 'card then cash', 'card', 'currency', 'gift card', 'unknown gift card', 'credit note']);
  const isCash = (p) => shop.cashIndex.has(String(p.N_REGLEMENT));
  const goods = () => ticket.LIGNES.filter((l) => valued(l) && !isStamp(l)).reduce((a, l) => a + c(l.DL_MONTANTTTC), 0);
  const paid = () => ticket.REGLEMENTS.reduce((a, p) => a + c(p.RG_MONTANT), 0);
  const balance = () => goods() + ticket.LIGNES.filter(isStamp).reduce((a, l) => a + c(l.DL_MONTANTTTC), 0) - paid();
  // What settles by `mode`: by cash, the lines less what was paid with the stamp of the cash part
  // (the lines less what other modes paid), rounded unless in another currency.
  const settles = (mode, foreign) => {
    if (!mode.ZCD_IS_ESPECE) return balance();
    const other = ticket.REGLEMENTS.filter((p) => !isCash(p)).reduce((a, p) => a + c(p.RG_MONTANT), 0);
    const due = goods() - paid() + (fnparams.FN_TIMBRE_ENABLED ? stampRule(fnparams, Math.max(0, goods() - other)) : 0);
    return foreign ? due : rounded(due, roundingOf(fnparams));
  };
  const offer = (mode, foreign, what) => {
    const want = settles(mode, foreign);
    drawn.offers.push({offered: sale.amountToSettle(ticket, mode, cash, foreign).cents, want, what});
    return want;
  };
  // A payment of `cents` typed (or offered): answers the payment, or the refusal's words.
  const pay = (mode, cents, opts = {}) => {
    let amount = cents;
    if (opts.typed) {
      const text = typedText(cents, rng), read = money.parseAmount(text);
      if (!(read.ok && read.cents === cents)) drawn.refusals.push({fault: `"${text}" typed reads ${JSON.stringify(read)}, not ${cents / 100}`});
      amount = read.ok ? read.cents : cents;
    }
    const before = JSON.stringify([ticket.LIGNES, ticket.REGLEMENTS]);
    try {
      const p = sale.newPayment(ticket, mode, amount, opts.reference || null, cash, opts.currency, opts.note);
      T.computeTotals(ticket);
      drawn.paid.push({p, mode, handed: amount, expected: opts.expected});
      return null;
    } catch (e) {
      if (!(e && e.name === 'ApiFailure')) throw e;
      T.computeTotals(ticket);
      const after = JSON.stringify([ticket.LIGNES, ticket.REGLEMENTS]);
      drawn.refusals.push({mode: mode.R_INTITULE, words: e.message, unchanged: before === after});
      return e.message;
    }
  };
  T.applyStamp(ticket, drawn.settings, made(), sale.isCashPayment);
  T.computeTotals(ticket);
  if (balance() <= 0) return plan;
  const typed = () => rng.chance(0.5);
  // The rest by `mode` (on the amount offered, or typed: cash may be handed over above it), or, where
  // that is refused, by card.
  const rest = (mode) => {
    if (!(balance() > 0)) return;
    const want = offer(mode, null, 'by ' + mode.R_INTITULE);
    const above = mode.ZCD_IS_ESPECE && rng.chance(0.3) ? Math.ceil((want + 1) / 1000) * 1000 : want;
    const refused = pay(mode, above, {typed: above !== want || typed(), expected: want});
    if (refused && balance() > 0) pay(card, offer(card, null, 'by card after a refusal'), {expected: balance()});
  };
  if (plan === 'cash then card' || plan === 'card then cash') {
    const part = 1 + rng.int(Math.max(1, balance() - 1));
    pay(plan === 'cash then card' ? cashMode : card, part, {typed: true, expected: part});
  }
  if (plan === 'gift card' || plan === 'unknown gift card') {
    const number = plan === 'gift card' ? rng.pick(Object.keys(shop.giftCards)) : 'CAD-INCONNUE';
    const left = c(shop.giftCards[number]?.C_TOTAL_TTC_CURRENT);
    const cents = Math.min(balance(), plan === 'gift card' && rng.chance(0.7) ? left || 1 : balance());
    drawn.notes.card = {number, cents, taken: !pay(giftMode, cents, {typed: true, reference: number, expected: cents})};
  }
  if (plan === 'credit note' && noteMode) {
    const note = CREDIT_NOTES[rng.pick(Object.keys(CREDIT_NOTES))];
    const left = note.cents - note.spent;
    const cents = Math.min(balance(), rng.chance(0.6) ? Math.max(1, left) : balance());
    const refused = pay(noteMode, cents, {typed: true, reference: note.reference, note, expected: cents});
    drawn.notes.tried = {note, cents, taken: !refused};
  }
  if (plan === 'currency') {
    const other = rng.pick(shop.currencies.filter((x) => !x.main));
    const row = shop.data.DEVISES.find((d) => String(d.CBINDICE) === other.index);
    const digits = (/\.([0#]+)/.exec(row.D_FORMAT || '') || [0, ''])[1].length;
    const want = offer(cashMode, other, 'in ' + row.D_INTITULE);
    if (pay(cashMode, half(want * Math.round(Number(row.D_COURS) * 1e6) * 10 ** digits, 100 * 1e6), {currency: other, expected: null})) rest(card);
  }
  rest(plan === 'cash' || plan === 'card then cash' ? cashMode : card);
  return plan;
}

// --- what must hold ---------------------------------------------------------------------------
// The expected figures are worked out here from the rows and the rules, in their simplest form,
// with this file's own arithmetic: never by the page's money functions.
// Stored figures hold two decimals (cents), unit prices four, quantities three, rates two.
const c = (v) => Math.round(Number(v || 0) * 100);
const p4 = (v) => Math.round(Number(v || 0) * 10000);
const q3 = (v) => Math.round(Number(v || 0) * 1000);
const pct = (v) => Math.round(Number(v || 0) * 100);
// n / d to the nearest, halves away from zero.
function half(n, d) {
  const a = Math.abs(n), q = Math.floor(a / d);
  const r = (a - q * d) * 2 >= d ? q + 1 : q;
  return n < 0 ? -r : r;
}
// A rate's tax on a base; the base a gross amount holds at a rate.
const taxOn = (base, rate) => half(base * rate, 10000);
const baseIn = (gross, rate) => half(gross * 10000, 10000 + rate);
// A tax is its rate on its base, to the cent; where no base gives the gross amount with its tax
// (1,59 at 20 %: 1,32 gives 1,58 and 1,33 gives 1,60), the base is the gross undone.
function meetsRate(base, tax, rate) {
  if (tax === taxOn(base, rate)) return true;
  const gross = base + tax, b = baseIn(gross, rate);
  return base === b && b + taxOn(b, rate) !== gross;
}
// `total` cents shared by `weights`: each its floor, the cents left one each to the largest
// remainders (the first of equal ones first).
function largestRemainders(total, weights) {
  const sum = weights.reduce((a, w) => a + w, 0);
  if (!sum) return weights.map(() => 0);
  const sign = total < 0 ? -1 : 1, abs = Math.abs(total);
  const out = weights.map((w, i) => ({i, share: Math.floor(abs * w / sum), rest: (abs * w) % sum}));
  let left = abs - out.reduce((a, x) => a + x.share, 0);
  for (const x of out.slice().sort((a, b) => b.rest - a.rest || a.i - b.i)) { if (left-- <= 0) break; x.share += 1; }
  return out.map((x) => sign * x.share);
}
const toStep = (x, step, down) => step > 0 ? (down ? Math.floor(x / step) : half(x, step)) * step : x;
const valued = (l) => l.DL_VALORISE === 1 || l.DL_VALORISE === true;
const isStamp = (l) => l.DL_TIMBRE === 1 || l.DL_TIMBRE === true;
const isDiscount = (l) => l.DL_REMISEG === 1 || l.DL_REMISEG === true;
const extras = (l) => { try { return JSON.parse(l.CL_EXTRAS || '{}') || {}; } catch { return {}; } };
// A line's tax slots that count: a code and a value.
const slots = (l) => [1, 2, 3].filter((i) => l['DL_CODETAXE' + i] && Number(l['DL_TAXE' + i]))
  .map((i) => ({code: l['DL_CODETAXE' + i], rate: pct(l['DL_TAXE' + i]), taux: l['DL_TYPETAUX' + i] || 0}));
// One VAT rate alone, or none: the lines whose amounts this file works out itself.
const oneRate = (l) => { const s = slots(l); return s.length === 0 || (s.length === 1 && s[0].taux === 0); };
const rateOfLine = (l) => (slots(l)[0] || {rate: 0}).rate;

function stampRule(fnparams, cents) {
  const p = JSON.parse(fnparams.FN_TIMBRE_PARAMS);
  let rule = p;
  if (p.USE_TRANCHE) {
    rule = p.TR_ITEMS.find((b) => cents >= c(b.ESP_MT_BORNE_INF) && cents <= c(b.ESP_MT_BORNE_SUP));
    if (!rule) return 0;
  }
  if (!(cents > 0)) return 0;
  if (rule.MODE_CALCUL === 'value') return c(rule.TIMBRE_VAL_M);
  if (rule.MODE_CALCUL === 'percentage') return half(cents * pct(rule.TIMBRE_VAL_P), 10000);
  return 0;
}
// The cash rounding the functions row gives: {step (cents), mode}, or null.
function roundingOf(fnparams) {
  const p = JSON.parse(fnparams.FN_CASHOPTS_PARAMS);
  if (!fnparams.FN_CASHOPTS_ENABLED || !p.OPT_ARRONDIAUTO_ENABLED || !(c(p.OPT_ARRONDIAUTO_MULTIPLE) > 0)) return null;
  return {step: c(p.OPT_ARRONDIAUTO_MULTIPLE), mode: p.OPT_ARRONDIAUTO_MODE, p};
}
// Cash rounded to its multiple; a balance it would leave nothing of is settled as it is.
function rounded(cents, r) {
  if (!r) return cents;
  const q = r.mode === 'down' ? Math.floor(cents / r.step) : r.mode === 'up' ? Math.ceil(cents / r.step) : half(cents, r.step);
  return q * r.step || cents;
}

// The line's unit price (ten-thousandths, on its basis) and its tariff discounts, from the rows:
// the customer's own F_ARTCLIENT row, else his category's, else the article; the range's price;
// the packaging's (per unit); a net price by bracket; the article's setting or the family's, a
// tariff in force in their place unless the setting says none.
function priceFromRows(shop, customer, line, note, qty) {
  const {variant, condition} = note;
  const a = articleOf(shop, line.AR_REF, note.ht), own = rowsOfArticle(shop, line.AR_REF, note.ht);
  const cat = customer.N_CATTARIF || 1, code = 'a' + String(cat).padStart(2, '0');
  const mine = own.ARTCLIENTS.find((r) => r.AC_CATEGORIE === 0 && r.CT_NUM === customer.CT_NUM);
  const ac = mine || own.ARTCLIENTS.find((r) => r.AC_CATEGORIE === cat);
  let price = ac && ac.AC_PRIXVEN > 0 ? p4(ac.AC_PRIXVEN) : p4(a.AR_PRIXVEN);
  const ttc = ac && ac.AC_PRIXVEN > 0 ? ac.AC_PRIXTTC === 1 : String(a.AR_PRIXTTCLIB || '').trim() === 'PV TTC';
  const forHim = (rows, f) => { const m = rows.filter((r) => r[f] === customer.CT_NUM); return m.length ? m : rows.filter((r) => r[f] === code); };
  if (variant && variant.AG_NO1) {
    const tg = forHim(own.TARIFGAMS.filter((r) => r.AG_NO1 === variant.AG_NO1 && (r.AG_NO2 || 0) === (variant.AG_NO2 || 0) && Number(r.TG_PRIX)), 'TG_REFCF')[0];
    if (tg) price = p4(tg.TG_PRIX);
  }
  if (condition) {
    const tc = forHim(own.TARIFCONDS, 'TC_REFCF').find((r) => r.CO_NO === condition.CO_NO);
    if (tc && q3(condition.EC_QUANTITE) > 0) price = half(p4(tc.TC_PRIX) * 1000, q3(condition.EC_QUANTITE));
  }
  const chainOf = (row, pre) => {
    const out = [];
    for (let n = 1; n <= 3 && Number(row[pre + '_REMISE0' + n + 'REM_VALEUR']); n++) {
      out.push({type: row[pre + '_REMISE0' + n + 'REM_TYPE'] || 0, value: Number(row[pre + '_REMISE0' + n + 'REM_VALEUR'])});
    }
    return out;
  };
  // The setting: the article's row where it counts, else the family's.
  let setting = null;
  if (ac) {
    const whom = mine ? customer.CT_NUM : code;
    const brackets = own.TARIFQTES.filter((b) => b.TQ_REFCF === whom).map((b) => ({low: b.TQ_BORNEINF, high: b.TQ_BORNESUP, net: b.TQ_PRIXNET, chain: chainOf(b, 'TQ')}));
    const s = {type: ac.AC_TYPEREM || 0, basis: ac.AC_QTEMONT || 0, rate: Number(ac.AC_REMISE) || 0, brackets};
    if (s.basis === 0 ? (s.type === 0 ? s.rate !== 0 : s.type === 1) : s.basis <= 3 && brackets.length) setting = s;
  }
  if (!setting) {
    const fc = shop.rows.FAMCLIENTS.find((r) => r.FA_CODEFAMILLE === a.FA_FAMNV1 && r.CT_NUM === customer.CT_NUM);
    const ft = shop.rows.FAMTARIFS.find((r) => r.FA_CODEFAMILLE === a.FA_FAMNV1 && r.FT_CATEGORIE === cat);
    if (fc) setting = {type: 0, basis: 0, rate: fc.FC_REMISE, brackets: []};
    else if (ft) {
      setting = {type: ft.FT_TYPEREM || 0, basis: ft.FT_QTEMONT || 0, rate: Number(ft.FT_REMISE) || 0,
                 brackets: forHim(shop.rows.FAMTARIFQTES.filter((b) => b.FA_CODEFAMILLE === a.FA_FAMNV1), 'FQ_REFCF')
                   .map((b) => ({low: b.FQ_BORNEINF, high: b.FQ_BORNESUP, net: null, chain: chainOf(b, 'FQ')}))};
    }
  }
  let chain = [];
  if (setting && setting.type !== 1) {
    if (setting.basis === 0) chain = setting.rate ? [{type: 1, value: setting.rate}] : [];
    else {
      let measure = qty, unitOf = q3;
      if (setting.basis === 2) {
        const amount = half(price * qty, 100000);
        measure = ttc ? baseIn(amount, rateOfLine(line)) : amount;
        unitOf = c;
      }
      const b = setting.brackets.find((x) => measure > unitOf(x.low || 0) && measure <= unitOf(x.high || 0));
      if (b && setting.basis === 3) { if (b.net > 0) price = p4(b.net); } else if (b) chain = b.chain;
    }
  }
  if (!(setting && setting.type === 1)) {
    const day = NOW.slice(0, 10), d = (t) => String(t || '').slice(0, 10);
    const inForce = (t) => ({0: d(t.TF_DEBUT) === day, 1: d(t.TF_DEBUT) <= day && day <= d(t.TF_FIN), 2: true,
                              3: d(t.TF_DEBUT) <= day, 4: day <= d(t.TF_FIN)})[t.TF_TYPEP];
    const names = [[a.AR_REF], [a.FA_FAMNV1], [code, String(cat)]];
    const tariff = shop.rows.TARIFS.filter((t) => inForce(t) && (!t.CT_NUM || t.CT_NUM === customer.CT_NUM) && chainOf(t, 'TF').length &&
      (t.AR_REF === a.AR_REF || shop.rows.TARIFSELECTS.some((x) => x.TF_NO === t.TF_NO && (names[x.TS_INTERES] || []).includes(x.TS_REF))))
      .sort((x, y) => (y.CT_NUM ? 1 : 0) - (x.CT_NUM ? 1 : 0) || x.TF_NO - y.TF_NO)[0];
    if (tariff) chain = chainOf(tariff, 'TF');
  }
  return {price, ttc, chain};
}
// A chain of discounts on an amount, each on what the one before left, never more than it.
function afterChain(amount, qty, chain) {
  let left = amount;
  for (const d of chain) {
    let off = d.type === 1 ? half(left * pct(d.value), 10000) : d.type === 2 ? half(c(d.value) * qty, 1000) : c(d.value);
    if (Math.abs(off) > Math.abs(left)) off = left;
    left -= off;
  }
  return left;
}

// A line's price and amounts from the rows and the cashier's discount: its unit price on its
// basis, its tariff pairs, and, for a line of one VAT rate, its two amounts: a price with taxes
// gives the amount with taxes and the base undone from it; a price before taxes the base, the
// amount with taxes that base and its tax, the cashier's discount (on the amount with taxes)
// undone to the base.
function lineFaults(shop, drawn, l, note, check) {
  const qty = q3(l.DL_QTE);
  const want = priceFromRows(shop, drawn.customer, l, note, Math.abs(qty));
  const unit = want.ttc ? p4(l.DL_PUTTC) : p4(l.DL_PRIXUNITAIRE);
  check(want.ttc === (l.DL_TTC !== 0), `${l.AR_REF}: priced ${l.DL_TTC ? 'with' : 'before'} taxes, its rows say ${want.ttc ? 'with' : 'before'}`);
  check(unit === want.price, `${l.AR_REF}: unit price ${unit / 10000}, its rows give ${want.price / 10000}`);
  const pairs = [1, 2, 3].map((i) => [l['DL_REMISE0' + i + 'REM_TYPE'] || 0, Number(l['DL_REMISE0' + i + 'REM_VALEUR']) || 0]);
  const x = extras(l), k = x.REMISE_TARIF_NB === 0 ? 0 : Math.max(1, x.REMISE_TARIF_NB | 0);
  const tariff = pairs.slice(0, k).filter((p) => p[1]);
  check(JSON.stringify(tariff) === JSON.stringify(want.chain.map((d) => [d.type, d.value])),
        `${l.AR_REF}: tariff discounts ${JSON.stringify(tariff)}, its rows give ${JSON.stringify(want.chain.map((d) => [d.type, d.value]))}`);
  const cashier = note.cashier ? [note.cashier] : [];
  check(JSON.stringify(pairs.slice(k, k + cashier.length)) === JSON.stringify(cashier.map((d) => [d.type, d.value])),
        `${l.AR_REF}: the cashier's discount ${JSON.stringify(pairs.slice(k))} after the tariff's, given ${JSON.stringify(cashier)}`);
  if (!oneRate(l)) return null;
  const rate = rateOfLine(l), own = half(want.price * qty, 100000);
  let ht, ttc;
  if (want.ttc) {
    ttc = afterChain(afterChain(own, qty, want.chain), qty, cashier);
    ht = baseIn(ttc, rate);
  } else {
    ht = afterChain(own, qty, want.chain);
    ttc = ht + taxOn(ht, rate);
    if (cashier.length) { const after = afterChain(ttc, qty, cashier); ht = baseIn(after, rate); ttc = ht + taxOn(ht, rate); }
  }
  // A composition whose parts carry shares keeps the amount on its price's basis; the other is
  // its parts' (held below).
  const keys = note.shared ? [want.ttc ? 'ttc' : 'ht'] : ['ttc', 'ht'];
  const got = {ttc: c(l.DL_MONTANTTTC), ht: c(l.DL_MONTANTHT)}, mine = {ttc, ht};
  check(keys.every((k) => got[k] === mine[k]),
        `${l.AR_REF} × ${l.DL_QTE}${note.shared ? ' (its parts carry shares)' : ''}: ${l.DL_MONTANTHT} / ${l.DL_MONTANTTTC}, its rows and rate ${rate / 100} % give ${ht / 100} / ${ttc / 100}`);
  return note.shared ? null : {ttc, ht};
}

function faults(shop, drawn) {
  const out = [];
  const {ticket, fnparams, notes} = drawn;
  const check = (ok, what) => { if (!ok) out.push(what); };
  const h = money.computeTotals(ticket);
  const rows = JSON.parse(h.DO_TAXE_ITEMS_JSON);
  const lines = ticket.LIGNES;
  const partsOf = (l) => (notes.parts[l.PK_ID] || []).map((x) => ({line: lines.find((y) => y.PK_ID === x.id), share: x.share}));
  // Each line priced from the rows; what it comes to by them, where this file works it out.
  const expected = {};
  for (const l of lines) {
    if (notes.lines[l.PK_ID]) expected[l.PK_ID] = lineFaults(shop, drawn, l, {...notes.lines[l.PK_ID], shared: partsOf(l).some((x) => x.share > 0)}, check);
  }
  // Each line's tax its rate on its base: a line of one rate (priced before taxes, its amount with
  // taxes is its base and that tax, whatever discounts follow), and the header's rows.
  for (const l of lines.filter((x) => valued(x) && !isDiscount(x) && oneRate(x) && slots(x).length && !partsOf(x).some((p) => c(p.line.DL_MONTANTTTC)))) {
    const base = c(l.DL_MONTANTHT), tax = c(l.DL_MONTANTTTC) - base;
    check(l.DL_TTC === 0 ? tax === taxOn(base, rateOfLine(l)) : meetsRate(base, tax, rateOfLine(l)),
          `line ${l.AR_REF}: ${l.DL_MONTANTHT} / ${l.DL_MONTANTTTC} is not ${rateOfLine(l) / 100} % on its base`);
  }
  for (const r of rows.filter((x) => x.DL_TYPETAUX === 0 && x.DL_TAXE)) {
    check(meetsRate(c(r.MONTANT_HT), c(r.MONTANT_TAXE), pct(r.DL_TAXE)), `row ${r.DL_CODETAXE}: ${r.MONTANT_TAXE} is not ${r.DL_TAXE} % of ${r.MONTANT_HT}`);
  }
  const taxes = rows.reduce((a, r) => a + c(r.MONTANT_TAXE), 0);
  // What carries the amounts at each code: each valued line, or a composition's shares and
  // what they leave of it.
  const parts = [];
  for (const l of lines.filter(valued)) {
    const shared = partsOf(l).map((x) => x.line).filter((x) => c(x.DL_MONTANTTTC) !== 0);
    if (!shared.length) { parts.push({l, of: l, ttc: c(l.DL_MONTANTTTC), ht: c(l.DL_MONTANTHT), withTax: l.DL_TTC !== 0}); continue; }
    // The shares are parts of the line's amount on its price's basis: taxed on that basis, and so
    // is what they leave of it.
    const withTax = l.DL_TTC !== 0;
    shared.forEach((x) => parts.push({l: x, of: l, ttc: c(x.DL_MONTANTTTC), ht: c(x.DL_MONTANTHT), withTax}));
    const rest = {l, of: l, rest: true, ttc: c(l.DL_MONTANTTTC) - shared.reduce((a, x) => a + c(x.DL_MONTANTTTC), 0),
                  ht: c(l.DL_MONTANTHT) - shared.reduce((a, x) => a + c(x.DL_MONTANTHT), 0), withTax};
    if (rest.ttc || rest.ht) parts.push(rest);
  }
  const simple = parts.every((x) => isDiscount(x.l) || oneRate(x.l));
  // The ticket discount: its amount from the header's record and the lines it is taken on, its
  // split by code each its rate on its base, the codes' shares adding up to it, each within a
  // cent of its code's part of the lines.
  const discount = lines.find(isDiscount);
  const r = JSON.parse(h.DO_MOREPARAMS_JSON || '{}').REMISE_TICKET;
  check(!!discount === !!(r && r.VALEUR > 0), `a discount line ${discount ? 'without' : 'missing for'} the header's discount`);
  if (discount && r) {
    const sharing = parts.filter((x) => !isDiscount(x.of) && !isStamp(x.of) && !x.of.DL_GIFTCARD);
    const onHT = r.TYPE === 1 && r.BASE === 'HT';
    const weight = (x) => Math.max(0, onHT ? x.ht : x.ttc);
    const base = sharing.reduce((a, x) => a + weight(x), 0);
    const step = c(r.COUPURE_MIN), down = r.FORCE_ROUNDOWN_COUPURE_MIN === true;
    const amount = Math.min(toStep(r.TYPE === 1 ? half(base * pct(r.VALEUR), 10000) : c(r.VALEUR), step, down), base);
    check(onHT ? c(discount.DL_MONTANTHT) === -amount : c(discount.DL_MONTANTTTC) === -amount,
          `the discount ${JSON.stringify(r)} on ${base / 100}${onHT ? ' HT' : ''} is ${amount / 100}, its line ${discount.DL_MONTANTHT} / ${discount.DL_MONTANTTTC}`);
    const split = extras(discount).REMISEG_TAXES || [];
    for (const x of split.filter((t) => t.DL_TYPETAUX === 0)) {
      check(meetsRate(c(x.MONTANT_HT), c(x.MONTANT_TAXE), pct(x.DL_TAXE)), `the discount's ${x.DL_CODETAXE}: ${x.MONTANT_TAXE} is not ${x.DL_TAXE} % on ${x.MONTANT_HT}`);
    }
    if (simple) {
      // Each rate takes its part of the discount by what its lines (or parts) come to, the cents
      // left to the largest remainders: its row is that part exactly (with taxes, or before them
      // for a percentage of the ticket before taxes).
      const byCode = {};
      for (const x of sharing) {
        const code = slots(x.l).length ? slots(x.l)[0].code + '|' + slots(x.l)[0].rate : '';
        byCode[code] = (byCode[code] || 0) + weight(x);
      }
      const keys = Object.keys(byCode), cut = largestRemainders(amount, keys.map((k) => byCode[k]));
      let given = 0;
      keys.forEach((key, i) => {
        if (key === '') return;
        const row = split.find((x) => key === x.DL_CODETAXE + '|' + pct(x.DL_TAXE));
        const share = row ? -(onHT ? c(row.MONTANT_HT) : c(row.MONTANT_HT) + c(row.MONTANT_TAXE)) : 0;
        given += share;
        check(share === cut[i], `the discount's share of ${key}: ${share / 100} of ${amount / 100}, its lines ${byCode[key] / 100} of ${base / 100} give ${cut[i] / 100}`);
      });
      const untaxed = c(discount.DL_MONTANTTTC) - split.reduce((a, x) => a + c(x.MONTANT_HT) + c(x.MONTANT_TAXE), 0);
      check(onHT || !('' in byCode) || untaxed <= 0, `the discount's untaxed share ${untaxed / 100}`);
      if (!onHT) check(-c(discount.DL_MONTANTTTC) === given - untaxed, `the codes' shares ${given / 100} and the untaxed ${-untaxed / 100} are not the discount ${discount.DL_MONTANTTTC}`);
    }
  }
  // The header's rows from the amounts at each code, where each carries one rate: a code's row
  // holds what its lines (with the discount's share) come to, its base that undone where they
  // are priced with taxes, their bases added where before; the ticket is then its rows.
  if (simple) {
    const byCode = {};
    let untaxed = 0;
    const add = (key, rate, ht, ttc, withTax) => {
      const x = byCode[key] || (byCode[key] = {rate, ht: 0, ttc: 0, withTax: false});
      x.ht += ht; x.ttc += ttc; x.withTax = x.withTax || withTax;
    };
    for (const x of parts.filter((p) => !isDiscount(p.l))) {
      const s = slots(x.l)[0];
      if (s) add(s.code + '|' + s.rate, s.rate, x.ht, x.ttc, x.withTax); else untaxed += x.ttc;
    }
    if (discount) for (const t of (extras(discount).REMISEG_TAXES || [])) add(t.DL_CODETAXE + '|' + pct(t.DL_TAXE), pct(t.DL_TAXE), c(t.MONTANT_HT), c(t.MONTANT_HT) + c(t.MONTANT_TAXE), true);
    if (discount) untaxed += c(discount.DL_MONTANTTTC) - (extras(discount).REMISEG_TAXES || []).reduce((a, t) => a + c(t.MONTANT_HT) + c(t.MONTANT_TAXE), 0);
    const allWithTax = Object.values(byCode).every((x) => x.withTax);
    for (const [key, x] of Object.entries(byCode)) {
      const row = rows.find((y) => key === y.DL_CODETAXE + '|' + pct(y.DL_TAXE));
      const base = x.withTax ? baseIn(x.ttc, x.rate) : x.ht, tax = x.withTax ? x.ttc - base : taxOn(x.ht, x.rate);
      check(row ? c(row.MONTANT_HT) === base && c(row.MONTANT_TAXE) === tax : !base && !tax,
            `row ${key}: ${row && row.MONTANT_HT} / ${row && row.MONTANT_TAXE}, its lines give ${base / 100} / ${tax / 100}`);
    }
    if (allWithTax) {
      const sum = Object.values(byCode).reduce((a, x) => a + x.ttc, 0) + untaxed;
      check(sum === c(h.DO_TOTALTTC), `the rows and the untaxed lines make ${sum / 100}, the ticket ${h.DO_TOTALTTC}`);
    }
  }
  // The receipt and the Z print the stored rows: each code's tax, and its base where its lines
  // are priced with taxes (their amount with taxes the ticket's).
  const paper = money.taxTable([ticket], {cards: true});
  const z = money.closingTotals([{...ticket, ENTETE: {...h, ZTICKET_STATUS: 2}}], {}, 0);
  const beforeTaxCodes = new Set(parts.filter((x) => !x.withTax && !isDiscount(x.l)).flatMap((x) => slots(x.l).map((s) => s.code)));
  for (const row of rows.filter((x) => x.DL_TYPETAUX === 0)) {
    const printed = paper.find((x) => x.code === row.DL_CODETAXE && pct(x.value) === pct(row.DL_TAXE));
    const inZ = z.byTax.find((x) => x.code === row.DL_CODETAXE && pct(x.value || x.rate) === pct(row.DL_TAXE)) || z.byTax.find((x) => x.code === row.DL_CODETAXE);
    check(!!printed && printed.tax === c(row.MONTANT_TAXE) && (beforeTaxCodes.has(row.DL_CODETAXE) || printed.ht === c(row.MONTANT_HT)),
          `the receipt's ${row.DL_CODETAXE}: ${printed && printed.ht / 100} / ${printed && printed.tax / 100}, stored ${row.MONTANT_HT} / ${row.MONTANT_TAXE}`);
    check(!!inZ && c(inZ.tax) === c(row.MONTANT_TAXE) && (beforeTaxCodes.has(row.DL_CODETAXE) || c(inZ.ht) === c(row.MONTANT_HT)),
          `the Z's ${row.DL_CODETAXE}: ${inZ && inZ.ht} / ${inZ && inZ.tax}, stored ${row.MONTANT_HT} / ${row.MONTANT_TAXE}`);
  }
  check(paper.reduce((a, x) => a + x.ttc, 0) === c(h.DO_TOTALTTC), `the receipt's rows come to ${paper.reduce((a, x) => a + x.ttc, 0) / 100}, the ticket to ${h.DO_TOTALTTC}`);
  check(c(z.totalTax) === taxes && c(z.totalTTC) === c(h.DO_TOTALTTC), `the Z's taxes ${z.totalTax} and total ${z.totalTTC}, the rows' ${taxes / 100} and the ticket's ${h.DO_TOTALTTC}`);
  // A composition's shares add up to its line: their percentages of its amount on its price's
  // basis (with taxes, or before them), rounded once together, each within a cent of its own
  // percentage; each part's other amount by its own rate, and the line's other amount its parts'
  // and what they leave of it at its own rate.
  for (const l of lines.filter((x) => notes.parts[x.PK_ID])) {
    const comps = partsOf(l).map((x) => x.line), shares = partsOf(l).map((x) => x.share);
    if (!shares.some((x) => x > 0)) {
      // A part at no price carries nothing (but a fixed tax of its own article, left as it is).
      check(comps.filter(oneRate).every((x) => !c(x.DL_MONTANTTTC) && !c(x.DL_MONTANTHT)), `the parts of ${l.AR_REF} carry amounts without a share`);
      continue;
    }
    const withTax = l.DL_TTC !== 0, on = withTax ? 'DL_MONTANTTTC' : 'DL_MONTANTHT', other = withTax ? 'DL_MONTANTHT' : 'DL_MONTANTTTC';
    const whole = c(l[on]), total = shares.reduce((a, x) => a + pct(x), 0);
    const carried = comps.reduce((a, x) => a + c(x[on]), 0);
    check(carried === half(whole * total, 10000),
          `the shares of ${l.AR_REF} (priced ${withTax ? 'with' : 'before'} taxes) come to ${comps.map((x) => x[on]).join(' + ')} of ${l[on]} at ${shares.join('/')} %`);
    comps.forEach((x, i) => check(Math.abs(c(x[on]) * 10000 - whole * pct(shares[i])) < 15000, `share ${x.AR_REF} ${x[on]} is not ${shares[i]} % of ${l[on]}`));
    const otherOf = (amount, rate) => (withTax ? baseIn(amount, rate) : amount + taxOn(amount, rate));
    if (!comps.every(oneRate) || !oneRate(l)) continue;
    comps.forEach((x) => check(c(x[other]) === otherOf(c(x[on]), rateOfLine(x)),
                               `part ${x.AR_REF} of ${l.AR_REF}: ${x.DL_MONTANTHT} / ${x.DL_MONTANTTTC} is not its ${rateOfLine(x) / 100} %`));
    const left = whole - carried;
    const want = comps.reduce((a, x) => a + otherOf(c(x[on]), rateOfLine(x)), 0) + (left ? otherOf(left, rateOfLine(l)) : 0);
    check(c(l[other]) === want, `${l.AR_REF}: ${other} ${l[other]}, its parts and what they leave give ${want / 100}`);
    expected[l.PK_ID] = withTax ? {ttc: whole} : {ttc: want};
  }
  // The ticket is what its lines come to by the rules (where this file works each out), its stamp
  // and its discount.
  const known = lines.filter((l) => valued(l) && !isStamp(l) && !isDiscount(l));
  if (known.every((l) => expected[l.PK_ID])) {
    const stampLines = lines.filter(isStamp).reduce((a, l) => a + c(l.DL_MONTANTTTC), 0);
    const sum = known.reduce((a, l) => a + expected[l.PK_ID].ttc, 0) + stampLines + (discount ? c(discount.DL_MONTANTTTC) : 0);
    check(sum === c(h.DO_TOTALTTC), `the lines by their rows come to ${sum / 100}, the ticket to ${h.DO_TOTALTTC}`);
  }
  // Paid: what was paid is the ticket, the cash that settled it rounded to its multiple, the gap
  // on its account.
  const paid = ticket.REGLEMENTS.reduce((a, p) => a + c(p.RG_MONTANT), 0);
  check(paid === c(h.DO_TOTALTTC) || c(h.DO_TOTALTTC) <= 0, `paid ${paid / 100} on a ticket of ${h.DO_TOTALTTC}`);
  // Each payment is what was typed or offered: a part paid is its amount; cash handed over above
  // what settles gives the rest back. A gift card's names its card, within what the card has.
  for (const x of drawn.paid) {
    const p = x.p, settling = p === ticket.REGLEMENTS[ticket.REGLEMENTS.length - 1] && c(h.DO_SOLDETTC) === 0;
    if (!settling && x.expected !== null && x.expected !== undefined) check(c(p.RG_MONTANT) === x.expected, `${x.mode.R_INTITULE} took ${p.RG_MONTANT}, ${x.expected / 100} paid`);
    if (x.mode.ZCD_IS_ESPECE && !p.N_DEVISE_ENABLE) {
      check(c(p.RG_ESP_RECU) === x.handed && c(p.RG_ESP_RENDU) === x.handed - c(p.RG_MONTANT_F),
            `cash ${x.handed / 100} handed over for ${p.RG_MONTANT_F}: received ${p.RG_ESP_RECU}, given back ${p.RG_ESP_RENDU}`);
    }
    if (Number(x.mode.SCD_TYPE) === 4) {
      const card = shop.giftCards[p.RG_REFERENCE];
      check(!!card && c(p.RG_MONTANT) <= c(card.C_TOTAL_TTC_CURRENT) && NOW.slice(0, 10) <= card.DATE_EXP,
            `a gift card payment of ${p.RG_MONTANT} on ${p.RG_REFERENCE} (${card ? card.C_TOTAL_TTC_CURRENT + ' left, until ' + card.DATE_EXP : 'no such card'})`);
    }
  }
  // A gift card pays within its balance and its dates; else it is refused.
  if (notes.card) {
    const {number, cents, taken} = notes.card, card = shop.giftCards[number], day = NOW.slice(0, 10);
    const ok = !!card && cents <= c(card.C_TOTAL_TTC_CURRENT) && card.DATE_DEBUT <= day && day <= card.DATE_EXP;
    check(taken === ok, `${cents / 100} by the gift card ${number} (${card ? c(card.C_TOTAL_TTC_CURRENT) / 100 + ' left, until ' + card.DATE_EXP : 'unknown'}) ${taken ? 'taken' : 'refused'}`);
  }
  // A credit note pays within what it leaves and up to its last day, naming it; else it is refused.
  const tried = notes.tried;
  if (tried) {
    const {note, cents} = tried, ok = cents <= note.cents - note.spent && NOW.slice(0, 10) <= note.until;
    const p = tried.taken && drawn.paid.find((x) => x.p.RG_REFERENCE === note.reference);
    check(tried.taken === ok, `${cents / 100} by the credit note ${note.reference} (${(note.cents - note.spent) / 100} left, until ${note.until}) ${tried.taken ? 'taken' : 'refused'}`);
    check(!tried.taken || (!!p && c(p.p.RG_MONTANT) === cents), `the credit note's payment ${p && p.p.RG_MONTANT} for ${cents / 100} naming ${note.reference}`);
  }
  // A payment refused is told in words and leaves the ticket as it was; a typed amount reads as typed.
  for (const x of drawn.refusals) {
    if (x.fault) { check(false, x.fault); continue; }
    check(!!x.words && x.unchanged, `${x.mode} refused (${x.words}) ${x.unchanged ? '' : 'and the ticket changed'}`);
  }
  const stamp = lines.filter(isStamp).reduce((a, l) => a + c(l.DL_MONTANTTTC), 0);
  const isCash = (p) => shop.cashIndex.has(String(p.N_REGLEMENT));
  const cashPaid = ticket.REGLEMENTS.filter(isCash).reduce((a, p) => a + c(p.RG_MONTANT), 0);
  const last = ticket.REGLEMENTS[ticket.REGLEMENTS.length - 1];
  if (fnparams.FN_TIMBRE_ENABLED && cashPaid > 0) {
    const toward = cashPaid - (last && isCash(last) ? stamp : 0);
    check(stamp === stampRule(fnparams, toward), `a stamp of ${stamp / 100} on ${toward / 100} paid in cash (its rule: ${stampRule(fnparams, toward) / 100})`);
  } else check(stamp === 0, `a stamp of ${stamp / 100} without cash`);
  const rounding = roundingOf(fnparams);
  for (const p of ticket.REGLEMENTS) {
    const amount = c(p.RG_MONTANT), gap = c(p.RG_MONTANTECART), handed = c(p.RG_MONTANT_F);
    const settling = p === last && c(h.DO_SOLDETTC) === 0;
    const want = isCash(p) && !p.N_DEVISE_ENABLE && settling ? rounded(amount, rounding) : amount;
    const partial = isCash(p) && !settling;
    check(handed === (partial ? amount : want) && gap === handed - amount,
          `payment ${p.N_REGLEMENT} of ${p.RG_MONTANT}: handed ${p.RG_MONTANT_F}, gap ${p.RG_MONTANTECART}, its rounding gives ${want / 100}`);
    const accounts = gap < 0 ? [rounding?.p.OPT_ARRONDIAUTO_ECARTRG_CGNUM_INF, rounding?.p.OPT_ARRONDIAUTO_ECARTRG_JONUM_INF]
      : gap > 0 ? [rounding?.p.OPT_ARRONDIAUTO_ECARTRG_CGNUM_SUP, rounding?.p.OPT_ARRONDIAUTO_ECARTRG_JONUM_SUP] : [null, null];
    check(!gap || (p.CG_NUMECART === accounts[0] && p.JO_NUMECART === accounts[1]), `the rounding ${gap / 100} on ${p.CG_NUMECART} / ${p.JO_NUMECART}, its accounts ${accounts}`);
    // In another currency: its amount in it at its rate (D_COURS), to its decimals.
    if (p.N_DEVISE_ENABLE) {
      const row = shop.data.DEVISES.find((d) => Number(d.CBINDICE) === p.N_DEVISE);
      const digits = (/\.([0#]+)/.exec(row.D_FORMAT || '') || [0, ''])[1].length;
      const units = half(amount * Math.round(Number(row.D_COURS) * 1e6) * 10 ** digits, 100 * 1e6);
      check(Math.round(Number(p.RG_MONTANTDEV) * 10 ** digits) === units, `${p.RG_MONTANTDEV} ${row.D_INTITULE} for ${p.RG_MONTANT} at ${row.D_COURS}`);
    }
  }
  // What the amount field offered, worked out before each payment.
  for (const o of drawn.offers) check(o.offered === o.want, `offered ${o.offered / 100} ${o.what}, the rules give ${o.want / 100}`);
  return out;
}

// A return of part of the sale, in two vouchers, from the sale as stored (what a return reads):
// each article net of its share of the discount, its components following; each voucher's amounts
// the negatives of what it returns, the two together the negatives of the sale's (net) lines, a
// composition's parts together their part of what their line gives back, voucher by voucher, and
// a pack's vouchers its packs. The nets: each line (or a composition's part, and what the parts
// leave of it) less its share, the shares within a cent of their part of their rate's, each
// rate's its split's.
const AMOUNTS = ['DL_QTE', 'DL_MONTANTTTC_AVANTREMISE', 'DL_REMISE_MT', 'DL_MONTANTTTC', 'DL_MONTANTHT'];
function returnFaults(drawn) {
  const rng = drawer(drawn.recipe.returnSeed);
  const out = [];
  const stored = JSON.parse(JSON.stringify(drawn.ticket.LIGNES.map(T.wireLine)));
  const net = money.netOfTicketDiscount(stored);
  const discount = stored.find(isDiscount);
  const r = JSON.parse(drawn.ticket.ENTETE.DO_MOREPARAMS_JSON || '{}').REMISE_TICKET;
  const partsOf = (l) => stored.filter((x) => x !== l && x.AR_REFCOMPOSE === l.AR_REF && x.AR_REF !== l.AR_REF && c(x.DL_MONTANTTTC) &&
                                              (drawn.notes.parts[l.PK_ID] || []).some((y) => y.id === x.PK_ID));
  if (discount && !(r.TYPE === 1 && r.BASE === 'HT')) {
    // The pieces the discount is shared over: each line, or a composition's parts and what they
    // leave of it; each its share, keyed by its rate.
    const sharing = stored.filter((l) => valued(l) && !isStamp(l) && !isDiscount(l) && !l.DL_GIFTCARD);
    const split = extras(discount).REMISEG_TAXES || [];
    const keyOf = (l) => (slots(l).length ? slots(l)[0].code + '|' + slots(l)[0].rate : '');
    const groups = {};
    let given = 0;
    const add = (l, key, share, w) => (groups[key] = groups[key] || []).push({l, share, w: Math.max(0, w)});
    for (const l of sharing) {
      const share = c(l.DL_MONTANTTTC) - c(net[l.PK_ID].DL_MONTANTTTC);
      given += share;
      const parts = partsOf(l);
      if (!parts.length) { if (oneRate(l)) add(l, keyOf(l), share, c(l.DL_MONTANTTTC)); continue; }
      let left = share, rest = c(l.DL_MONTANTTTC);
      for (const x of parts) {
        const s = c(x.DL_MONTANTTTC) - c(net[x.PK_ID].DL_MONTANTTTC);
        left -= s; rest -= c(x.DL_MONTANTTTC);
        if (oneRate(x)) add(x, keyOf(x), s, c(x.DL_MONTANTTTC));
      }
      if (rest && oneRate(l)) add(l, keyOf(l), left, rest);
    }
    if (given !== -c(discount.DL_MONTANTTTC)) out.push(`the lines' shares ${given / 100}, the discount ${discount.DL_MONTANTTTC}`);
    const simple = sharing.every((l) => oneRate(l) && partsOf(l).every(oneRate));
    for (const [key, list] of Object.entries(groups)) {
      const g = list.reduce((a, x) => a + x.share, 0), W = list.reduce((a, x) => a + x.w, 0);
      // A rate whose lines come to nothing takes nothing.
      for (const x of list) if (W ? Math.abs(x.share * W - g * x.w) >= W : x.share !== 0) out.push(`${x.l.AR_REF}'s share ${x.share / 100} of its rate's ${g / 100}`);
      const row = split.find((t) => key === t.DL_CODETAXE + '|' + pct(t.DL_TAXE));
      if (simple && key && g !== -(row ? c(row.MONTANT_HT) + c(row.MONTANT_TAXE) : 0)) out.push(`the ${key} lines' shares ${g / 100}, the discount's ${key} ${row && row.MONTANT_HT} + ${row && row.MONTANT_TAXE}`);
    }
  }
  for (const sold of stored.filter((l) => !money.returnRefusal(l) && c(l.DL_MONTANTTTC) > 0)) {
    const line = net[sold.PK_ID], comps = money.componentsOf(stored, sold).map((x) => net[x.PK_ID] || x);
    const all = money.returnable(line, []);
    const first = 1 + rng.int(Math.max(1, all - 1));
    if (first >= all) continue;
    const one = money.returnLines(line, comps, [], first);
    const two = money.returnLines(line, comps, one.map((x) => ({...x.from, ...x.amounts})).slice(0, 1), all - first);
    one.forEach((x, i) => {
      for (const f of AMOUNTS) {
        const v = f === 'DL_QTE' ? q3 : c;
        const sum = v(x.amounts[f]) + v(two[i].amounts[f]);
        if (sum !== -v(x.from[f])) out.push(`returned ${x.from.AR_REF} ${f}: ${x.amounts[f]} + ${two[i].amounts[f]} is not -${x.from[f]}`);
        if (v(x.amounts[f]) * v(x.from[f]) > 0) out.push(`returned ${x.from.AR_REF} ${f}: ${x.amounts[f]} has the sale's sign`);
      }
    });
    // The packs: what each voucher returns of the units sold, in the sale's packs (EU_QTE).
    const units = q3(sold.DL_QTE), packs = q3(sold.EU_QTE);
    [[0, first, one], [first, all, two]].forEach(([from, to, v]) => {
      const want = -(half(packs * to, units) - half(packs * from, units));
      if (q3(v[0].amounts.EU_QTE) !== want) out.push(`returned ${sold.AR_REF} ${(to - from) / 1000} of ${units / 1000} units (${packs / 1000} packs): EU_QTE ${v[0].amounts.EU_QTE}, not ${want / 1000}`);
    });
    // A composition's parts that carry its amount: together, voucher by voucher, their part of the
    // line's amount (all of it at 100 %), rounded once; each within a cent of its own part.
    const carrying = one.slice(1).map((x, i) => ({sale: x.from, a: x.amounts, b: two[i + 1].amounts})).filter((x) => c(x.sale.DL_MONTANTTTC));
    if (!carrying.length) continue;
    for (const f of AMOUNTS.slice(1)) {
      const S = carrying.reduce((a, x) => a + c(x.sale[f]), 0);
      [[0, first, 'a'], [first, all, 'b']].forEach(([from, to, k]) => {
        const want = -(half(S * to, all) - half(S * from, all));
        const got = carrying.reduce((a, x) => a + c(x[k][f]), 0);
        if (got !== want) out.push(`returned ${sold.AR_REF} ${(to - from) / 1000} of ${all / 1000}: its parts' ${f} ${carrying.map((x) => x[k][f]).join(' + ')}, their part of the line ${want / 100}`);
      });
      for (const x of carrying) {
        if (Math.abs(c(x.a[f]) * all + c(x.sale[f]) * first) >= 2 * all) out.push(`returned part ${x.sale.AR_REF} ${f} ${x.a[f]}, not its part of ${x.sale[f]}`);
      }
    }
  }
  return out;
}

// A recipe built, paid and checked: its plan and its faults (none: it holds).
function run(shop, recipe) {
  const drawn = build(shop, recipe);
  if (!drawn) return null;
  let plan, found;
  try {
    plan = payTicket(shop, drawn);
    found = faults(shop, drawn).concat(returnFaults(drawn));
  } catch (e) { found = ['thrown: ' + (e && (e.stack || e.message) || e)]; }
  return {drawn, plan, found};
}
// The shortest recipe that still fails: lines taken off one at a time, then the cashier's and the
// ticket's discounts, as long as something still fails.
function shrink(shop, recipe) {
  let best = recipe, result = run(shop, recipe);
  const fails = (r) => { const x = run(shop, r); return x && x.found.length ? x : null; };
  for (let changed = true; changed;) {
    changed = false;
    const tries = [];
    best.items.forEach((_, i) => tries.push({...best, items: best.items.filter((__, j) => j !== i)}));
    best.items.forEach((x, i) => { if (x.cashier) tries.push({...best, items: best.items.map((y, j) => (j === i ? {...y, cashier: null} : y))}); });
    if (best.discount) tries.push({...best, discount: null});
    for (const r of tries) {
      const x = r.items.length && fails(r);
      if (x) { best = r; result = x; changed = true; break; }
    }
  }
  return {recipe: best, ...result};
}

describe('the page\'s money over generated tickets', () => {
  const skip = GENERATOR_FOUND ? false : 'no data generator (VTQ_GEN_DATA, or ../shared/tools/gen_data.py beside the checkout)';
  test(`${TICKETS} tickets, seed ${SEED}`, {skip}, (t) => {
    t.diagnostic(`seed ${SEED} (VTQ_MONEY_SEED), ${TICKETS} tickets (VTQ_MONEY_TICKETS)`);
    const rng = drawer(SEED);
    const data = shopData();
    const modes = data.MREGLEMENTS.slice().sort((a, b) => (a.ZCD_INDEX || 0) - (b.ZCD_INDEX || 0));
    const currencies = data.DEVISES.map(money.currencyOf).filter(Boolean);
    const shop = {data, rows: rowsOf(data, rng), modes, currencies, sale: saleFlows(modes, GIFT_CARDS), giftCards: GIFT_CARDS,
                  cashIndex: new Set(modes.filter((m) => m.ZCD_IS_ESPECE).map((m) => String(m.CBINDICE)))};
    let drawnCount = 0;
    const failed = [];
    for (let n = 1; n <= TICKETS; n++) {
      const recipe = drawRecipe(shop, rng, n);
      const x = run(shop, recipe);
      if (!x) continue;
      drawnCount += 1;
      if (x.found.length) failed.push({n, recipe, ...x});
    }
    // The shortest failing ticket printed whole (the failing ones shrunk, the shortest kept), the
    // faults of the others (twenty at most) after it.
    if (failed.length) {
      const shrunk = failed.slice(0, 20).map((f) => ({...f, ...shrink(shop, f.recipe)}))
        .sort((a, b) => a.recipe.items.length - b.recipe.items.length || a.n - b.n);
      const [first] = shrunk;
      const told = (f) => `ticket ${f.n} (${f.recipe.items.length} article(s), ${f.plan}, discount ${f.drawn.discount}, ` +
                          `cash ceiling ${f.recipe.ceiling ? f.recipe.ceiling / 100 : 'the shop\'s'}):\n  ${f.found.join('\n  ')}`;
      assert.fail(`${failed.length} ticket(s) of seed ${SEED} fail (VTQ_MONEY_SEED=${SEED}); the shortest, ${told(first)}\n` +
                  JSON.stringify({drawn: Object.fromEntries(['FN_TIMBRE_PARAMS', 'FN_CASHOPTS_PARAMS', 'FN_REMISEG_PARAMS'].map((k) => [k, JSON.parse(first.drawn.fnparams[k])])),
                                  ticket: first.drawn.ticket}, null, 1) + '\n' +
                  shrunk.slice(1).map(told).join('\n'));
    }
    assert.ok(drawnCount > TICKETS / 2, `${drawnCount} tickets drawn`);
  });
});
