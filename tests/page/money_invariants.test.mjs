// The page's money held to what must hold whatever a cashier combines. Tickets are drawn from a
// shop's data as the shared generator writes it (its records, codes and keys; copies edited
// where the generator leaves a feature unused: shares on its compositions, quantity brackets on
// its customer prices), each combining compositions with shares, packs, ranges, brackets and
// tariffs, line discounts, a ticket discount, a stamp by rule or by band, cash rounding, another
// currency and a return of part of the sale, and each is held to the rules below. The seed is
// printed; VTQ_MONEY_SEED and VTQ_MONEY_TICKETS draw others. A failing ticket is printed whole.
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
const GENERATOR = path.resolve(ROOT, '../../shared/tools/gen_data.py');
const GENERATOR_FOUND = fs.existsSync(GENERATOR) ? GENERATOR : path.resolve(ROOT, '../shared/tools/gen_data.py');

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
function saleFlows(modes) {
  const failure = function (status, message) { this.name = 'ApiFailure'; this.message = message; };
  const VTQ = {api: {enc: encodeURIComponent, ApiFailure: failure}, host: {}, tenant: {}, money, ticket: T, giftcards,
               functions: F, util: {}, articleFlows: {}, chainFlows: {}, records,
               flowCommon: {D: '/api/cashdesk/datas/', STATUS: T.STATUS, now: () => NOW, made,
                            refused: (text) => new failure(0, text)},
               cardFlows: {refusal: () => null}, pageDb: {paymentModes: () => modes}};
  const context = vm.createContext({VTQ});
  vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui/js/flows/sale.js'), 'utf8'), context);
  return VTQ.saleFlows;
}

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
  rows.of = (ref) => ({...rows, ARTCLIENTS: [], ARTCOMPTAS: [], TARIFGAMS: [], TARIFQTES: [], CONDITIONS: [], TARIFCONDS: [],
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
function drawTicket(shop, rng, n) {
  const fnparams = fnRow(shop.data.FN_PARAMS, rng);
  const cash = {fnparams};
  const settings = F.forCash(cash);
  const customer = rng.chance(0.5) ? shop.data.CLIENTS[0] : rng.pick(shop.data.CLIENTS);
  const header = {DO_PIECE_INTERNAL: 'T' + n, DO_TIERS: customer.CT_NUM, ZTICKET_STATUS: 0, DE_NO: 1};
  const ticket = {ENTETE: header, LIGNES: [], REGLEMENTS: []};
  const cards = new Set(settings.CARTECADEAUX.AR_REF_ITEMS || []);
  const notes = {shares: {}, parts: {}};
  const articles = shop.data.ARTICLES.filter((a) => !cards.has(a.AR_REF));
  const composed = articles.filter(T.isComposed);
  const count = 1 + rng.int(5);
  for (let i = 0; i < count; i++) {
    const a = rng.chance(0.35) ? rng.pick(composed) : rng.pick(articles);
    const own = shop.rows.of(a.AR_REF);
    const p = pricing.select(a, customer, customer.CT_NUM, own);
    const variants = own.ARTENUMREFS;
    if (T.isRangeArticle(a) && !variants.length) continue;
    const variant = T.isRangeArticle(a) ? rng.pick(variants) : null;
    const packs = p.conditions.filter((c) => money.toQty(c.EC_QUANTITE) > 1000);
    const condition = packs.length && rng.chance(0.4) ? rng.pick(packs) : undefined;
    const qty = rng.chance(0.2) && !condition ? 0.5 + rng.int(8) / 4 : 1 + rng.int(condition ? 2 : 12);
    let line;
    try { line = T.newLine(header, p, {qty, variant, condition}, made()); } catch (e) { continue; }
    ticket.LIGNES.push(line);
    if (T.isComposed(a)) {
      const parts = T.partsFor(own.NOMENCLATURES, variant);
      const shares = sharesFor(parts.length, rng);
      notes.parts[line.PK_ID] = [];
      parts.forEach((part, j) => {
        const component = shop.rows.article[part.NO_REFDET];
        if (!component) return;
        const rows = {artcomptas: shop.rows.of(component.AR_REF).ARTCOMPTAS,
                      famcomptas: shop.rows.FAMCOMPTAS.filter((r) => r.FA_CODEFAMILLE === component.FA_FAMNV1)};
        try {
          const sub = T.componentLine(header, p, component, {...part, NO_REPARTITION: shares[j]}, line, made(), rows);
          ticket.LIGNES.push(sub);
          notes.parts[line.PK_ID].push({id: sub.PK_ID, share: shares[j]});
        } catch (e) { /* a component whose taxes the cash desk does not compute */ }
      });
      T.followParts(ticket, line);
    }
    const d = rng.int(6);
    try {
      if (d === 0) T.setLineDiscount(line, {type: money.LINE_PERCENT, value: 1 + rng.int(40)}, ticket);
      if (d === 1) T.setLineDiscount(line, {type: money.LINE_AMOUNT, value: money.fromCents(1 + rng.int(Math.max(1, money.toCents(line.DL_MONTANTTTC))))}, ticket);
    } catch (e) { /* above what the tariff left */ }
  }
  if (!ticket.LIGNES.length) return null;
  const choice = rng.int(6);
  const discount = [null, ['0'], ['1'], ['2'], ['libre', {type: money.LINE_PERCENT, value: 1 + rng.int(30)}],
                    ['libre', {type: money.LINE_AMOUNT, value: money.fromCents(1 + rng.int(2000))}]][choice];
  if (discount) {
    try { T.setTicketDiscount(ticket, discount[0], discount[1], cash, made()); } catch (e) { /* above the ticket */ }
  }
  return {ticket, cash, settings, fnparams, notes, discount: discount && discount[0]};
}

// Pays the ticket as drawn: all in cash, cash then another mode, another mode then cash, all by
// another mode, or in cash in another currency; answers the plan.
function payTicket(shop, drawn, rng) {
  const {ticket, cash} = drawn;
  const sale = shop.sale;
  const cashMode = shop.modes.find((m) => m.ZCD_IS_ESPECE), card = shop.modes.find((m) => m.CBINDICE === '2');
  const plan = rng.pick(['cash', 'cash', 'cash then card', 'card then cash', 'card', 'currency']);
  const balance = () => money.toCents(T.computeTotals(ticket).DO_SOLDETTC);
  const pay = (mode, cents, currency) => sale.newPayment(ticket, mode, cents, null, cash, currency);
  const offered = (mode) => sale.amountToSettle(ticket, mode, cash).cents;
  T.applyStamp(ticket, drawn.settings, made(), sale.isCashPayment);
  if (balance() <= 0) return plan;
  try {
    if (plan === 'cash then card' || plan === 'card then cash') {
      const first = plan === 'cash then card' ? cashMode : card;
      pay(first, 1 + rng.int(Math.max(1, balance() - 1)));
    }
    if (plan === 'currency') {
      const other = rng.pick(shop.currencies.filter((x) => !x.main));
      pay(cashMode, money.toCurrency(sale.amountToSettle(ticket, cashMode, cash, other).cents, other), other);
    } else if (balance() > 0) {
      const last = plan === 'cash' || plan === 'card then cash' ? cashMode : card;
      pay(last, offered(last));
    }
  } catch (e) {
    // Past the cash ceiling: what is left by card.
    ticket.REGLEMENTS = ticket.REGLEMENTS.filter((r) => r.N_REGLEMENT !== cashMode.CBINDICE);
    T.applyStamp(ticket, drawn.settings, made(), sale.isCashPayment);
    if (balance() > 0) pay(card, offered(card));
    return plan + ' (ceiling: by card)';
  }
  return plan;
}

// --- what must hold ---------------------------------------------------------------------------
const c = (v) => money.toCents(v);
const RATE = (v) => money.rateOf(v);
// A tax rate applied once: its base times the rate, or the amount with taxes undone by it, to the cent.
const onceRounded = (base, tax, rate) => tax === money.divRound(base * rate, 10000) ||
  base === money.divRound((base + tax) * 10000, 10000 + rate);
const valued = (l) => l.DL_VALORISE === 1 || l.DL_VALORISE === true;

function stampRule(fnparams, cents) {
  const p = JSON.parse(fnparams.FN_TIMBRE_PARAMS);
  let rule = p;
  if (p.USE_TRANCHE) {
    rule = p.TR_ITEMS.find((b) => cents >= c(b.ESP_MT_BORNE_INF) && cents <= c(b.ESP_MT_BORNE_SUP));
    if (!rule) return 0;
  }
  if (!(cents > 0)) return 0;
  if (rule.MODE_CALCUL === 'value') return c(rule.TIMBRE_VAL_M);
  if (rule.MODE_CALCUL === 'percentage') return money.divRound(cents * RATE(rule.TIMBRE_VAL_P), 10000);
  return 0;
}

function faults(shop, drawn) {
  const out = [];
  const {ticket, fnparams, notes} = drawn;
  const check = (ok, what) => { if (!ok) out.push(what); };
  const h = money.computeTotals(ticket);
  const rows = JSON.parse(h.DO_TAXE_ITEMS_JSON);
  const lines = ticket.LIGNES;
  const partsOf = (l) => (notes.parts[l.PK_ID] || []).map((x) => ({line: lines.find((y) => y.PK_ID === x.id), share: x.share}));
  // Every tax row's tax is its rate on its base, rounded once.
  for (const r of rows) {
    if (r.DL_TYPETAUX === 0 && r.DL_TAXE) {
      check(onceRounded(c(r.MONTANT_HT), c(r.MONTANT_TAXE), RATE(r.DL_TAXE)), `row ${r.DL_CODETAXE}: ${r.MONTANT_TAXE} is not ${r.DL_TAXE} % of ${r.MONTANT_HT} once`);
    }
  }
  // The rows add up to the header's totals and to the paper's.
  const taxes = rows.reduce((a, r) => a + c(r.MONTANT_TAXE), 0);
  check(c(h.DO_TOTALHT) + taxes === c(h.DO_TOTALTTC_P), `DO_TOTALHT ${h.DO_TOTALHT} + rows' taxes ${taxes / 100} is not DO_TOTALTTC_P ${h.DO_TOTALTTC_P}`);
  const paper = money.ticketFigures(ticket);
  const printed = money.printedTotals(paper.table);
  check(printed.ttc === c(h.DO_TOTALTTC), `the paper's rows come to ${printed.ttc / 100}, the ticket to ${h.DO_TOTALTTC}`);
  check(printed.tax === taxes, `the paper's taxes ${printed.tax / 100}, the rows' ${taxes / 100}`);
  check(paper.table.every((x) => x.ht + x.tax === x.ttc) && paper.ht + paper.tax === paper.ttc, 'a printed row or total whose HT and taxes do not make its TTC');
  const z = money.closingTotals([{...ticket, ENTETE: {...h, ZTICKET_STATUS: 2}}], {}, 0);
  check(c(z.totalTax) === taxes, `the Z's taxes ${z.totalTax}, the rows' ${taxes / 100}`);
  // Where every line is priced with taxes, the ticket is the sum of its tax rows: each VAT row its
  // base and tax, any other tax its amount, and the lines without a tax their amounts.
  const parts = [];
  for (const l of lines.filter(valued)) {
    const shared = partsOf(l).map((x) => x.line).filter((x) => c(x.DL_MONTANTTTC) !== 0);
    parts.push(...(shared.length ? [...shared, {...l, DL_MONTANTTTC: money.fromCents(c(l.DL_MONTANTTTC) - shared.reduce((a, x) => a + c(x.DL_MONTANTTTC), 0))}] : [l]));
  }
  if (parts.every((x) => x.DL_TTC !== 0 || money.isTicketDiscount(x))) {
    const untaxed = parts.filter((x) => !money.slotsOf(x).length && !money.isTicketDiscount(x)).reduce((a, x) => a + c(x.DL_MONTANTTTC), 0);
    const byRows = rows.reduce((a, r) => a + (r.DL_TYPETAUX === 0 ? c(r.MONTANT_HT) : 0) + c(r.MONTANT_TAXE), 0);
    const discount = lines.find(money.isTicketDiscount);
    const untaxedShare = discount ? c(discount.DL_MONTANTTTC) - money.ticketDiscountTaxes(discount).reduce((a, x) => a + (x.taux === 0 ? x.base : 0) + x.cents, 0) : 0;
    check(byRows + untaxed + untaxedShare === c(h.DO_TOTALTTC), `the tax rows make ${(byRows + untaxed + untaxedShare) / 100}, the ticket ${h.DO_TOTALTTC}`);
  }
  // A composition's shares add up to its line: their percentages of it, rounded once together,
  // each within a cent of its own percentage.
  for (const l of lines.filter((x) => notes.parts[x.PK_ID])) {
    const comps = partsOf(l).map((x) => x.line), pct = partsOf(l).map((x) => x.share);
    if (!pct.some((x) => x > 0)) continue;
    const whole = c(l.DL_MONTANTTTC), total = pct.reduce((a, x) => a + RATE(x), 0);
    check(comps.reduce((a, x) => a + c(x.DL_MONTANTTTC), 0) === money.divRound(whole * total, 10000),
          `the shares of ${l.AR_REF} come to ${comps.map((x) => x.DL_MONTANTTTC).join(' + ')} of ${l.DL_MONTANTTTC} at ${pct.join('/')} %`);
    comps.forEach((x, i) => check(Math.abs(c(x.DL_MONTANTTTC) * 10000 - whole * RATE(pct[i])) < 10000, `share ${x.AR_REF} ${x.DL_MONTANTTTC} is not ${pct[i]} % of ${l.DL_MONTANTTTC}`));
  }
  // The ticket discount's shares add up to its line, each at its own rate, rounded once: a code's
  // row, the sum of n shares, within n half cents (times one plus the rate) of its rate of its base.
  const discount = lines.find(money.isTicketDiscount);
  if (discount) {
    const split = money.ticketDiscountTaxes(discount);
    check(c(discount.DL_MONTANTHT) === c(discount.DL_MONTANTTTC) - split.reduce((a, x) => a + x.cents, 0), 'the discount line before taxes is not its amount less its taxes');
    const sharing = lines.filter((l) => valued(l) && !l.DL_GIFTCARD && !money.isStamp(l) && !money.isTicketDiscount(l));
    for (const x of split.filter((s) => s.taux === 0)) {
      const n = Math.max(1, lines.filter((l) => money.slotsOf(l).some((s) => s.code === x.code)).length);
      const rate = RATE(x.value);
      check(Math.abs(x.cents * 10000 - x.base * rate) * 2 <= n * (10000 + rate), `the discount's ${x.code} share: ${x.cents / 100} on ${x.base / 100} at ${x.value} %`);
    }
    check(sharing.length > 0, 'a discount line on nothing');
  }
  // The balance is settled: what was paid is the ticket.
  check(c(h.DO_SOLDETTC) === 0 || c(h.DO_TOTALTTC) <= 0, `a balance of ${h.DO_SOLDETTC} left`);
  // The stamp is its rule applied once to the cash paid toward the lines.
  const stamp = lines.filter(money.isStamp).reduce((a, l) => a + c(l.DL_MONTANTTTC), 0);
  const isCash = (r) => shop.cashIndex.has(String(r.N_REGLEMENT));
  const cashPaid = ticket.REGLEMENTS.filter(isCash).reduce((a, r) => a + c(r.RG_MONTANT), 0);
  const last = ticket.REGLEMENTS[ticket.REGLEMENTS.length - 1];
  if (F.offered(drawn.settings, 'TIMBRE') && cashPaid > 0) {
    const toward = cashPaid - (last && isCash(last) ? stamp : 0);
    check(stamp === stampRule(fnparams, toward), `a stamp of ${stamp / 100} on ${toward / 100} paid in cash (its rule: ${stampRule(fnparams, toward) / 100})`);
  } else check(stamp === 0, `a stamp of ${stamp / 100} without cash`);
  // A cash rounding stays within its step, the cash handed a multiple of it, in its direction.
  const rounding = F.cashRounding(drawn.settings);
  for (const r of ticket.REGLEMENTS.filter((x) => c(x.RG_MONTANTECART) !== 0)) {
    const gap = c(r.RG_MONTANTECART), handed = c(r.RG_MONTANT) + gap;
    check(!!rounding && !r.N_DEVISE_ENABLE, 'a rounding without the option, or in another currency');
    if (!rounding) continue;
    check(Math.abs(gap) < rounding.step && handed % rounding.step === 0 && c(r.RG_MONTANT_F) === handed,
          `a rounding of ${gap / 100} to ${handed / 100} at a step of ${rounding.step / 100}`);
    check(rounding.mode === 'up' ? gap > 0 : rounding.mode === 'down' ? gap < 0 : Math.abs(gap) * 2 <= rounding.step, `a rounding ${rounding.mode} of ${gap / 100}`);
  }
  // A payment in another currency keeps its amount in that currency at its rate.
  for (const r of ticket.REGLEMENTS.filter((x) => x.N_DEVISE_ENABLE)) {
    const cur = shop.currencies.find((x) => Number(x.index) === r.N_DEVISE);
    check(Math.abs(money.fromCurrency(money.currencyUnits(r.RG_MONTANTDEV, cur), cur) - c(r.RG_MONTANT)) <= 1, `${r.RG_MONTANTDEV} ${cur.label} for ${r.RG_MONTANT}`);
  }
  return out;
}

// A return of part of the sale, in two vouchers: each article net of its share of the discount,
// its components following; each voucher's amounts the negatives of what it returns, and the two
// together the negatives of the sale's (net) lines.
const AMOUNTS = ['DL_QTE', 'DL_MONTANTTTC_AVANTREMISE', 'DL_REMISE_MT', 'DL_MONTANTTTC', 'DL_MONTANTHT'];
function returnFaults(ticket, rng) {
  const out = [];
  const net = money.netOfTicketDiscount(ticket.LIGNES);
  for (const sold of ticket.LIGNES.filter((l) => !money.returnRefusal(l) && c(l.DL_MONTANTTTC) > 0)) {
    const line = net[sold.PK_ID], comps = money.componentsOf(ticket.LIGNES, sold).map((x) => net[x.PK_ID] || x);
    const all = money.returnable(line, []);
    const first = 1 + rng.int(Math.max(1, all - 1));
    if (first >= all) continue;
    const one = money.returnLines(line, comps, [], first);
    const two = money.returnLines(line, comps, one.map((r) => ({...r.from, ...r.amounts})).slice(0, 1), all - first);
    one.forEach((r, i) => {
      for (const f of AMOUNTS) {
        const v = f === 'DL_QTE' ? money.toQty : c;
        const sum = v(r.amounts[f]) + v(two[i].amounts[f]);
        if (sum !== -v(r.from[f])) out.push(`returned ${r.from.AR_REF} ${f}: ${r.amounts[f]} + ${two[i].amounts[f]} is not -${r.from[f]}`);
        if (v(r.amounts[f]) * v(r.from[f]) > 0) out.push(`returned ${r.from.AR_REF} ${f}: ${r.amounts[f]} has the sale's sign`);
      }
    });
  }
  return out;
}

describe('the page\'s money over generated tickets', {skip: fs.existsSync(GENERATOR_FOUND) ? false : 'no ' + GENERATOR_FOUND}, () => {
  test(`${TICKETS} tickets, seed ${SEED}`, (t) => {
    t.diagnostic(`seed ${SEED} (VTQ_MONEY_SEED), ${TICKETS} tickets (VTQ_MONEY_TICKETS)`);
    const rng = drawer(SEED);
    const data = shopData();
    const modes = data.MREGLEMENTS.slice().sort((a, b) => (a.ZCD_INDEX || 0) - (b.ZCD_INDEX || 0));
    const currencies = data.DEVISES.map(money.currencyOf).filter(Boolean);
    const shop = {data, rows: rowsOf(data, rng), modes, currencies, sale: saleFlows(modes),
                  cashIndex: new Set(modes.filter((m) => m.ZCD_IS_ESPECE).map((m) => String(m.CBINDICE)))};
    let drawnCount = 0;
    for (let n = 1; n <= TICKETS; n++) {
      const drawn = drawTicket(shop, rng, n);
      if (!drawn) continue;
      drawnCount += 1;
      let plan, found;
      try {
        plan = payTicket(shop, drawn, rng);
        found = faults(shop, drawn).concat(returnFaults(drawn.ticket, rng));
      } catch (e) { found = ['thrown: ' + (e && e.stack || e)]; }
      if (found.length) {
        assert.fail(`ticket ${n} of seed ${SEED} (${plan}, discount ${drawn.discount}):\n  ${found.join('\n  ')}\n` +
                    JSON.stringify({FN_PARAMS: drawn.fnparams, ticket: drawn.ticket}, null, 1));
      }
    }
    assert.ok(drawnCount > TICKETS / 2, `${drawnCount} tickets drawn`);
  });
});
