// The page's money held to what must hold whatever a cashier combines. Tickets are drawn from a
// shop's data as the shared generator writes it (its records, codes and keys; copies edited
// where the generator leaves a feature unused: shares on its compositions, quantity brackets on
// its customer prices), each combining compositions with shares, packs, ranges, brackets and
// tariffs, line discounts, a ticket discount, a stamp by rule or by band, cash rounding, another
// currency and a return of part of the sale. Each figure is held to the cent to what this file
// works out from the rows and the rules in their simplest form, with its own arithmetic, never
// by the page's money functions. The seed is printed; VTQ_MONEY_SEED and VTQ_MONEY_TICKETS draw
// others. A failing ticket is printed whole, with the faults of the others. Without the
// generator (VTQ_GEN_DATA, or beside the checkout) the check is skipped, never passed.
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
function saleFlows(modes) {
  const failure = function (status, message) { this.name = 'ApiFailure'; this.message = message; };
  const VTQ = {api: {ApiFailure: failure}, routes: require(path.join(ROOT, 'ui/js/routes.js')), host: {}, tenant: {}, money, ticket: T, giftcards,
               functions: F, util: {}, articleFlows: {}, signingFlows: {}, records,
               flowCommon: {STATUS: T.STATUS, now: () => NOW, made,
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
function drawTicket(shop, rng, n) {
  const fnparams = fnRow(shop.data.FN_PARAMS, rng);
  const cash = {fnparams};
  const settings = F.forCash(cash);
  const customer = rng.chance(0.5) ? shop.data.CLIENTS[0] : rng.pick(shop.data.CLIENTS);
  const header = {DO_PIECE_INTERNAL: 'T' + n, DO_TIERS: customer.CT_NUM, ZTICKET_STATUS: 0, DE_NO: 1};
  const ticket = {ENTETE: header, LIGNES: [], REGLEMENTS: []};
  const cards = new Set(settings.CARTECADEAUX.AR_REF_ITEMS || []);
  const notes = {shares: {}, parts: {}, lines: {}};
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
    const note = notes.lines[line.PK_ID] = {variant, condition, cashier: null};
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
    const given = d === 0 ? {type: money.LINE_PERCENT, value: 1 + rng.int(40)}
      : d === 1 ? {type: money.LINE_AMOUNT, value: (1 + rng.int(Math.max(1, c(line.DL_MONTANTTTC)))) / 100} : null;
    try {
      if (given) { T.setLineDiscount(line, given, ticket); note.cashier = given; }
    } catch (e) { /* above what the tariff left */ }
  }
  if (!ticket.LIGNES.length) return null;
  const choice = rng.int(6);
  const discount = [null, ['0'], ['1'], ['2'], ['libre', {type: money.LINE_PERCENT, value: 1 + rng.int(30)}],
                    ['libre', {type: money.LINE_AMOUNT, value: money.fromCents(1 + rng.int(2000))}]][choice];
  if (discount) {
    try { T.setTicketDiscount(ticket, discount[0], discount[1], cash, made()); } catch (e) { /* above the ticket */ }
  }
  return {ticket, cash, settings, fnparams, notes, customer, offers: [], discount: discount && discount[0]};
}

// Pays the ticket as drawn: all in cash, cash then another mode, another mode then cash, all by
// another mode, or in cash in another currency; answers the plan. What settles is worked out
// here from the lines, the payments and the rules (the stamp cash brings, the cash rounding), and
// paid as worked out; the amount field's offer is kept beside it (drawn.offers).
function payTicket(shop, drawn, rng) {
  const {ticket, cash, fnparams} = drawn;
  const sale = shop.sale;
  const cashMode = shop.modes.find((m) => m.ZCD_IS_ESPECE), card = shop.modes.find((m) => m.CBINDICE === '2');
  const plan = rng.pick(['cash', 'cash', 'cash then card', 'card then cash', 'card', 'currency']);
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
  const pay = (mode, cents, currency) => sale.newPayment(ticket, mode, cents, null, cash, currency);
  T.applyStamp(ticket, drawn.settings, made(), sale.isCashPayment);
  T.computeTotals(ticket);
  if (balance() <= 0) return plan;
  try {
    if (plan === 'cash then card' || plan === 'card then cash') {
      const first = plan === 'cash then card' ? cashMode : card;
      pay(first, 1 + rng.int(Math.max(1, balance() - 1)));
      T.computeTotals(ticket);
    }
    if (plan === 'currency') {
      const other = rng.pick(shop.currencies.filter((x) => !x.main));
      const row = shop.data.DEVISES.find((d) => String(d.CBINDICE) === other.index);
      const digits = (/\.([0#]+)/.exec(row.D_FORMAT || '') || [0, ''])[1].length;
      const want = offer(cashMode, other, 'in ' + row.D_INTITULE);
      pay(cashMode, half(want * Math.round(Number(row.D_COURS) * 1e6) * 10 ** digits, 100 * 1e6), other);
    } else if (balance() > 0) {
      const last = plan === 'cash' || plan === 'card then cash' ? cashMode : card;
      pay(last, offer(last, null, 'by ' + last.R_INTITULE));
    }
  } catch (e) {
    if (!/plafonné/.test(e && e.message)) throw e;
    // Past the cash ceiling: what is left by card.
    ticket.REGLEMENTS = ticket.REGLEMENTS.filter((r) => r.N_REGLEMENT !== cashMode.CBINDICE);
    T.applyStamp(ticket, drawn.settings, made(), sale.isCashPayment);
    T.computeTotals(ticket);
    if (balance() > 0) pay(card, offer(card, null, 'by card past the ceiling'));
    return plan + ' (ceiling: by card)';
  }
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
function priceFromRows(shop, customer, line, variant, condition, qty) {
  const a = shop.rows.article[line.AR_REF], own = shop.rows.of(line.AR_REF);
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
  const want = priceFromRows(shop, drawn.customer, l, note.variant, note.condition, Math.abs(qty));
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
  if (!oneRate(l) || note.shared) return;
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
  check(c(l.DL_MONTANTTTC) === ttc && c(l.DL_MONTANTHT) === ht,
        `${l.AR_REF} × ${l.DL_QTE}: ${l.DL_MONTANTHT} / ${l.DL_MONTANTTTC}, its rows and rate ${rate / 100} % give ${ht / 100} / ${ttc / 100}`);
}

function faults(shop, drawn) {
  const out = [];
  const {ticket, fnparams, notes} = drawn;
  const check = (ok, what) => { if (!ok) out.push(what); };
  const h = money.computeTotals(ticket);
  const rows = JSON.parse(h.DO_TAXE_ITEMS_JSON);
  const lines = ticket.LIGNES;
  const partsOf = (l) => (notes.parts[l.PK_ID] || []).map((x) => ({line: lines.find((y) => y.PK_ID === x.id), share: x.share}));
  // Each line priced from the rows.
  for (const l of lines) {
    if (notes.lines[l.PK_ID]) lineFaults(shop, drawn, l, {...notes.lines[l.PK_ID], shared: partsOf(l).some((x) => x.share > 0)}, check);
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
  check(c(h.DO_TOTALHT) + taxes === c(h.DO_TOTALTTC_P), `DO_TOTALHT ${h.DO_TOTALHT} + rows' taxes ${taxes / 100} is not DO_TOTALTTC_P ${h.DO_TOTALTTC_P}`);
  // What carries the amounts at each code: each valued line, or a composition's shares and
  // what they leave of it.
  const parts = [];
  for (const l of lines.filter(valued)) {
    const shared = partsOf(l).map((x) => x.line).filter((x) => c(x.DL_MONTANTTTC) !== 0);
    if (!shared.length) { parts.push({l, of: l, ttc: c(l.DL_MONTANTTTC), ht: c(l.DL_MONTANTHT), withTax: l.DL_TTC !== 0}); continue; }
    // The shares are parts of the line's amount with taxes: taxed as amounts with taxes, and so is
    // what they leave of it.
    shared.forEach((x) => parts.push({l: x, of: l, ttc: c(x.DL_MONTANTTTC), ht: c(x.DL_MONTANTHT), withTax: true}));
    parts.push({l, of: l, ttc: c(l.DL_MONTANTTTC) - shared.reduce((a, x) => a + c(x.DL_MONTANTTTC), 0),
                ht: c(l.DL_MONTANTHT) - shared.reduce((a, x) => a + c(x.DL_MONTANTHT), 0), withTax: true});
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
    check(c(discount.DL_MONTANTTTC) - c(discount.DL_MONTANTHT) === split.reduce((a, x) => a + c(x.MONTANT_TAXE), 0),
          'the discount line\'s taxes are not its split\'s');
    if (simple) {
      const byCode = {};
      for (const x of sharing) {
        const code = slots(x.l).length ? slots(x.l)[0].code + '|' + slots(x.l)[0].rate : '';
        byCode[code] = (byCode[code] || 0) + weight(x);
      }
      let given = 0;
      for (const [key, w] of Object.entries(byCode)) {
        const row = split.find((x) => key === x.DL_CODETAXE + '|' + pct(x.DL_TAXE));
        const share = key === '' ? null : row ? -(onHT ? c(row.MONTANT_HT) : c(row.MONTANT_HT) + c(row.MONTANT_TAXE)) : 0;
        if (share === null) continue;
        given += share;
        check(Math.abs(share * base - amount * w) < base, `the discount's share of ${key}: ${share / 100} of ${amount / 100}, its lines ${w / 100} of ${base / 100}`);
      }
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
  // A composition's shares add up to its line: their percentages of it, rounded once together,
  // each within a cent of its own percentage.
  for (const l of lines.filter((x) => notes.parts[x.PK_ID])) {
    const comps = partsOf(l).map((x) => x.line), shares = partsOf(l).map((x) => x.share);
    if (!shares.some((x) => x > 0)) continue;
    const whole = c(l.DL_MONTANTTTC), total = shares.reduce((a, x) => a + pct(x), 0);
    check(comps.reduce((a, x) => a + c(x.DL_MONTANTTTC), 0) === half(whole * total, 10000),
          `the shares of ${l.AR_REF} come to ${comps.map((x) => x.DL_MONTANTTTC).join(' + ')} of ${l.DL_MONTANTTTC} at ${shares.join('/')} %`);
    comps.forEach((x, i) => check(Math.abs(c(x.DL_MONTANTTTC) * 10000 - whole * pct(shares[i])) < 10000, `share ${x.AR_REF} ${x.DL_MONTANTTTC} is not ${shares[i]} % of ${l.DL_MONTANTTTC}`));
  }
  // Paid: what was paid is the ticket, the cash that settled it rounded to its multiple, the gap
  // on its account.
  const paid = ticket.REGLEMENTS.reduce((a, p) => a + c(p.RG_MONTANT), 0);
  check(paid === c(h.DO_TOTALTTC) || c(h.DO_TOTALTTC) <= 0, `paid ${paid / 100} on a ticket of ${h.DO_TOTALTTC}`);
  check(c(h.DO_SOLDETTC) === c(h.DO_TOTALTTC) - paid, `a balance of ${h.DO_SOLDETTC} on ${h.DO_TOTALTTC} paid ${paid / 100}`);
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

// A return of part of the sale, in two vouchers: each article net of its share of the discount,
// its components following; each voucher's amounts the negatives of what it returns, and the two
// together the negatives of the sale's (net) lines. The nets: each line less its share, the
// shares within a cent of the line's part of the discount and adding up to it.
const AMOUNTS = ['DL_QTE', 'DL_MONTANTTTC_AVANTREMISE', 'DL_REMISE_MT', 'DL_MONTANTTTC', 'DL_MONTANTHT'];
function returnFaults(ticket, rng) {
  const out = [];
  const net = money.netOfTicketDiscount(ticket.LIGNES);
  const discount = ticket.LIGNES.find(isDiscount);
  const r = JSON.parse(ticket.ENTETE.DO_MOREPARAMS_JSON || '{}').REMISE_TICKET;
  if (discount && !(r.TYPE === 1 && r.BASE === 'HT')) {
    // The discount is shared by rate first, then over each rate's lines: each line's share within
    // a cent of its part of its rate's, a rate's lines' shares its split's where it has one.
    const sharing = ticket.LIGNES.filter((l) => valued(l) && !isStamp(l) && !isDiscount(l) && !l.DL_GIFTCARD);
    const split = extras(discount).REMISEG_TAXES || [];
    const composed = (l) => ticket.LIGNES.some((x) => x !== l && x.AR_REFCOMPOSE === l.AR_REF && x.AR_REF !== l.AR_REF && c(x.DL_MONTANTTTC));
    const groups = {};
    let given = 0;
    for (const l of sharing) {
      const share = c(l.DL_MONTANTTTC) - c(net[l.PK_ID].DL_MONTANTTTC);
      given += share;
      if (!oneRate(l) || composed(l)) continue;
      const key = slots(l).length ? slots(l)[0].code + '|' + slots(l)[0].rate : '';
      (groups[key] = groups[key] || []).push({l, share, w: Math.max(0, c(l.DL_MONTANTTTC))});
    }
    if (given !== -c(discount.DL_MONTANTTTC)) out.push(`the lines' shares ${given / 100}, the discount ${discount.DL_MONTANTTTC}`);
    const simple = sharing.every((l) => oneRate(l) && !composed(l));
    for (const [key, list] of Object.entries(groups)) {
      const g = list.reduce((a, x) => a + x.share, 0), W = list.reduce((a, x) => a + x.w, 0);
      for (const x of list) if (Math.abs(x.share * W - g * x.w) >= W) out.push(`${x.l.AR_REF}'s share ${x.share / 100} of its rate's ${g / 100}`);
      const row = split.find((t) => key === t.DL_CODETAXE + '|' + pct(t.DL_TAXE));
      if (simple && row && g !== -(c(row.MONTANT_HT) + c(row.MONTANT_TAXE))) out.push(`the ${key} lines' shares ${g / 100}, the discount's ${key} ${row.MONTANT_HT} + ${row.MONTANT_TAXE}`);
    }
  }
  for (const sold of ticket.LIGNES.filter((l) => !money.returnRefusal(l) && c(l.DL_MONTANTTTC) > 0)) {
    const line = net[sold.PK_ID], comps = money.componentsOf(ticket.LIGNES, sold).map((x) => net[x.PK_ID] || x);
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
  }
  return out;
}

describe('the page\'s money over generated tickets', () => {
  const skip = GENERATOR_FOUND ? false : 'no data generator (VTQ_GEN_DATA, or ../shared/tools/gen_data.py beside the checkout)';
  test(`${TICKETS} tickets, seed ${SEED}`, {skip}, (t) => {
    t.diagnostic(`seed ${SEED} (VTQ_MONEY_SEED), ${TICKETS} tickets (VTQ_MONEY_TICKETS)`);
    const rng = drawer(SEED);
    const data = shopData();
    const modes = data.MREGLEMENTS.slice().sort((a, b) => (a.ZCD_INDEX || 0) - (b.ZCD_INDEX || 0));
    const currencies = data.DEVISES.map(money.currencyOf).filter(Boolean);
    const shop = {data, rows: rowsOf(data, rng), modes, currencies, sale: saleFlows(modes),
                  cashIndex: new Set(modes.filter((m) => m.ZCD_IS_ESPECE).map((m) => String(m.CBINDICE)))};
    let drawnCount = 0;
    const failed = [];
    for (let n = 1; n <= TICKETS; n++) {
      const drawn = drawTicket(shop, rng, n);
      if (!drawn) continue;
      drawnCount += 1;
      let plan, found;
      try {
        plan = payTicket(shop, drawn, rng);
        found = faults(shop, drawn).concat(returnFaults(drawn.ticket, rng));
      } catch (e) { found = ['thrown: ' + (e && (e.stack || e.message) || e)]; }
      if (found.length) failed.push({n, plan, drawn, found});
    }
    // The first failing ticket printed whole, the faults of the others (twenty at most) after it.
    if (failed.length) {
      const [first] = failed;
      assert.fail(`${failed.length} ticket(s) of seed ${SEED} fail; ticket ${first.n} (${first.plan}, discount ${first.drawn.discount}):\n  ` +
                  first.found.join('\n  ') + '\n' + JSON.stringify({FN_PARAMS: first.drawn.fnparams, ticket: first.drawn.ticket}, null, 1) +
                  '\n' + failed.slice(1, 21).map((f) => `ticket ${f.n} (${f.plan}, discount ${f.drawn.discount}):\n  ${f.found.join('\n  ')}`).join('\n'));
    }
    assert.ok(drawnCount > TICKETS / 2, `${drawnCount} tickets drawn`);
  });
});
