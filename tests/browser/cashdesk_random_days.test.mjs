// Random cashier days, in both engines: a model of the cash desk (each ticket's lines and
// payments with their amounts, the codes the page holds, what the printer printed, the till, its
// session and the cash its drawer should hold) and the commands a cashier and the world can do,
// drawn from a seed: codes scanned into whatever has the focus (a panel's field too), typed
// codes, each panel and dialog opened and left, payments by each mode with or without an amount,
// cash paid in and out, prints printed, cancelled, failed, answered late or never, reprints, pause
// and resume, a change of till, a reload, a lost answer, a refused closing, the back end
// restarted, an X, a Z in the middle of the day (codes scanned at its question and into its
// count, the question answered no or yes) and the next session opened with a code scanned on its
// opening page. After every command what must hold whatever the order is checked against the
// stored rows, the prints and what the screen shows; amounts and the cash expected are worked out
// from the articles rung up and the shop's rows. Each day ends with its X, the chain's verifier and
// a Z (stopped once at one of its steps, then finished). A failing day is shrunk to its shortest
// sequence and printed with its seed.
//
// VTQ_RANDOM_DAY_SEED replays a seed (with VTQ_RANDOM_DAY_PATH and VTQ_RANDOM_DAY_COMMANDS, the shrunk
// day a failure printed, and the sizes it ran with); VTQ_RANDOM_DAY_RUNS
// and VTQ_RANDOM_DAY_STEPS size the run (CTest's slow run sets them larger).
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import fc from 'fast-check';
import * as h from './harness.mjs';
import {eachEngine, openRigPage} from './engines.mjs';
import {demo} from './sale_steps.mjs';

const RUNS = Number(process.env.VTQ_RANDOM_DAY_RUNS || 3);
const STEPS = Number(process.env.VTQ_RANDOM_DAY_STEPS || 20);
const SEED = process.env.VTQ_RANDOM_DAY_SEED ? Number(process.env.VTQ_RANDOM_DAY_SEED) : (Date.now() ^ (Math.random() * 0x7fffffff)) | 0;
// VTQ_RANDOM_DAY_TRACE=1 prints each command as it ends.
const TRACE = !!process.env.VTQ_RANDOM_DAY_TRACE;
const REPLAY_PATH = process.env.VTQ_RANDOM_DAY_PATH || undefined;
const REPLAY_COMMANDS = process.env.VTQ_RANDOM_DAY_COMMANDS || undefined;
// The time the days and the shrinking of a failing one take at most (each try of the shrinking
// replays the day from a fresh workstation); past it the smallest failing day found is reported.
const SHRINK_MS = Number(process.env.VTQ_RANDOM_DAY_MINUTES || 30) * 60000;

const [C01] = demo.DEVICES;
const C02 = {...C01, CAISSEGID: '5a1f0c1e-0b52-4a43-9d8e-2f0e8a0c0002', CAISSE: 'C02', C_NO: '2', C_DENOMINATION: 'Caisse 2'};
const TILLS = {C01, C02};
const mode = (name) => String(demo.MREGLEMENTS.find((m) => m.R_INTITULE === name).CBINDICE);
// Modes that take any amount without asking for more (a card's number, a voucher).
const MODES = {cash: mode('Espèces'), card: mode('Carte bancaire'), cheque: mode('Chèque'), transfer: mode('Virement'),
               mobile: mode('Paiement mobile')};
// A return's refund: in cash, or by a credit note (the mode the return settings name).
const REFUNDS = {cash: MODES.cash, note: String(demo.FN_PARAMS.FN_RETOURS_PARAMS.BON_ACHAT_RG_MODE)};
const GIFT = mode('Carte cadeau');
const modeName = (code) => Object.entries({...MODES, note: REFUNDS.note, gift: GIFT}).find(([, c]) => c === code)[0];
// The line a gift card sold makes.
const CARD_REF = demo.FN_PARAMS.FN_CARTECADEAUX_PARAMS.AR_REF_ITEMS[0];
// Plain articles: one barcode, no range, pack, components or tracking, on sale, priced TTC, and
// sold to the counter customer (tariff category 1) at their own price: no quantity bracket, period,
// condition, selection or customer discount of theirs or their family's, and no category row of
// another price, coefficient or discount. Their price is then AR_PRIXVEN, in cents.
const composed = new Set(demo.NOMENCLATURES.map((n) => n.AR_REF));
const withVariants = new Set(demo.ARTENUMREFS.map((e) => e.AR_REF));
const ownPrice = (a) => !demo.TARIFQTES.some((r) => r.AR_REF === a.AR_REF) && !demo.TARIFCONDS.some((r) => r.AR_REF === a.AR_REF) &&
  !demo.TARIFS.some((r) => r.AR_REF === a.AR_REF) && !demo.TARIFSELECTS.some((r) => r.TS_REF === a.AR_REF) &&
  !demo.FAMTARIFQTES.some((r) => r.FA_CODEFAMILLE === a.FA_FAMNV1) && !demo.FAMCLIENTS.some((r) => r.FA_CODEFAMILLE === a.FA_FAMNV1) &&
  !demo.ARTCLIENTS.some((r) => r.AR_REF === a.AR_REF && r.AC_CATEGORIE === 1 &&
                               (r.AC_PRIXVEN !== a.AR_PRIXVEN || r.AC_REMISE || r.AC_PRIXTTC !== 1 || r.AC_COEF !== 1)) &&
  !demo.FAMTARIFS.some((r) => r.FA_CODEFAMILLE === a.FA_FAMNV1 && r.FT_CATEGORIE === 1 && (r.FT_REMISE || r.FT_COEF !== 1));
const PLAIN = demo.ARTICLES.filter((a) => a.AR_CODEBARRE && !a.AR_GAMME1 && !a.AR_CONDITION && !composed.has(a.AR_REF) &&
                                         !withVariants.has(a.AR_REF) && a.AR_PRIXVEN > 0 && a.AR_PRIXVEN < 50 && !a.AR_SOMMEIL &&
                                         !/s[ée]ri|lot/i.test(a.AR_SUIVISTOCKLIB || '') && a.AR_PRIXTTCLIB === 'PV TTC' && ownPrice(a)).slice(0, 8);
// A composed article of such a price, whose components come at no price of their own: sold,
// and returned, as one article.
const COMPOSED = demo.ARTICLES.find((a) => composed.has(a.AR_REF) && a.AR_CODEBARRE && !a.AR_GAMME1 && !a.AR_CONDITION &&
                                            !withVariants.has(a.AR_REF) && a.AR_PRIXVEN > 0 && a.AR_PRIXVEN < 15 && !a.AR_SOMMEIL &&
                                            a.AR_PRIXTTCLIB === 'PV TTC' && ownPrice(a));
const PRICE = Object.fromEntries([...PLAIN, COMPOSED].map((a) => [a.AR_REF, Math.round(a.AR_PRIXVEN * 100)]));
// A basket stays under the first band of the stamp (none below it).
const STAMP_FROM = Math.round(Math.min(...demo.FN_PARAMS.FN_TIMBRE_PARAMS.TR_ITEMS.filter((b) => b.MODE_CALCUL !== 'none')
  .map((b) => b.ESP_MT_BORNE_INF)) * 100);
// Cash that settles a balance is rounded to the shop's step (to the nearest), unless that leaves nothing.
const CASH_STEP = Math.round(demo.FN_PARAMS.FN_CASHOPTS_PARAMS.OPT_ARRONDIAUTO_MULTIPLE * 100);
const settledInCash = (due) => { const r = Math.round(due / CASH_STEP) * CASH_STEP; return r > 0 ? r : due; };
// The opening float each session is opened with, in cents.
const FLOAT = 5000;
const UNKNOWN = '3760000000999';
// The flags of a cash movement in and out.
const FLAG = {in: demo.FN_PARAMS.FN_MVTS_CAISSE_PARAMS.FLAG_ITEMS.find((f) => f.LIB === 'Entrée').CODE,
              out: demo.FN_PARAMS.FN_MVTS_CAISSE_PARAMS.FLAG_ITEMS.find((f) => f.LIB === 'Sortie').CODE};
const DISK_FULL = JSON.stringify({Message: 'Execution Error: error returned from database: (code: 13) database or disk is full', status: 400});
const saveOf = (p) => '/api/cashdesk/tickets/update/' + encodeURIComponent(p);
const cents = (text) => {
  const m = /(-?[\d\s\u202f\u00a0.]*\d),(\d\d)/.exec(text || '');
  return m ? Math.round(Number(m[1].replace(/[\s\u202f\u00a0.]/g, '') + '.' + m[2]) * 100) : null;
};
const toCents = (x) => Math.round(Number(x || 0) * 100);

// The shell's printer as the day scripts it, in every document of the page: each print takes the
// next outcome planned (printed unless told otherwise) and is kept with what it printed and whether
// it reached the paper. A late print is answered printed 4 s after it was asked, past the page's
// bound (3 s here); a print never answered stays so until the page goes.
const PRINTER = `(() => {
  const KEY = 'rd.prints', PLAN = 'rd.plan';
  const load = () => JSON.parse(sessionStorage.getItem(KEY) || '[]');
  const keep = (i, fields) => { const all = load(); Object.assign(all[i], fields); sessionStorage.setItem(KEY, JSON.stringify(all)); };
  window.__shellAnswers.print_page = () => {
    const area = document.getElementById('print-area');
    const text = area ? area.textContent.replace(/\\s+/g, '') : '';
    const plan = sessionStorage.getItem(PLAN) || 'printed';
    sessionStorage.removeItem(PLAN);
    const all = load();
    all.push({text, plan, reached: false, answered: false});
    sessionStorage.setItem(KEY, JSON.stringify(all));
    const i = all.length - 1;
    const printed = () => { keep(i, {reached: true, answered: true}); return {outcome: 'printed', printer: 'Imprimante du banc'}; };
    if (plan === 'printed') return Promise.resolve(printed());
    if (plan === 'cancelled') { keep(i, {answered: true}); return Promise.resolve({outcome: 'cancelled', printer: 'Imprimante du banc'}); }
    if (plan === 'failed') { keep(i, {answered: true}); return Promise.resolve({outcome: 'failed', printer: 'Imprimante du banc', error: 'Printer not found'}); }
    if (plan === 'late') return new Promise((resolve) => setTimeout(() => resolve(printed()), 4000));
    // Never answered: it never reaches the paper.
    keep(i, {answered: true});
    return new Promise(() => {});
  };
})();`;

// --- The model --------------------------------------------------------------------------------
// A ticket as the cashier made it: quantities by article, payments, closed or paid awaiting its
// closing, and the till and session it was begun in.
// Each payment is {mode, cents (what it settles), cash (what changed hands in cash)}.
// cards: the values of the gift cards it sells.
const newTicket = (piece, till, session) => ({piece, till, session, qty: {}, pays: [], returned: {}, cards: [], closed: false, awaiting: false,
                                              paused: false});
// The drawer of a session: its float, the cash of its closed tickets, the cash paid in and out.
const newDrawer = () => ({float: FLOAT, in: 0, out: 0});
function initialModel() {
  return {till: 'C01', sessions: {C01: null, C02: null}, drawers: {C01: null, C02: null}, open: {C01: null, C02: null}, tickets: {},
          panel: null, focus: null, queued: [], plan: 'printed', lastClosed: {C01: null, C02: null}, zClosed: [], cards: []};
}
const current = (m) => m.tickets[m.open[m.till]];
const hasLines = (t) => !!t && Object.values(t.qty).some((q) => q !== 0);
const totalOf = (t) => Object.entries(t.qty).reduce((s, [ref, q]) => s + (ref === CARD_REF ? 0 : q * PRICE[ref]), 0) +
  t.cards.reduce((s, c) => s + c, 0);
const paidOf = (t) => t.pays.reduce((s, p) => s + p.cents, 0);
// The cash the till's drawer should hold now.
function expectedCash(m, till) {
  const d = m.drawers[till];
  const sold = Object.values(m.tickets).filter((t) => t.till === till && t.session === m.sessions[till] && t.closed)
    .reduce((s, t) => s + t.pays.reduce((c, p) => c + p.cash, 0), 0);
  return d.float + sold + d.in - d.out;
}
const euros = (c) => (c < 0 ? '-' : '') + Math.floor(Math.abs(c) / 100) + ',' + String(Math.abs(c) % 100).padStart(2, '0');

// --- The real cash desk ------------------------------------------------------------------------
// A fresh workstation for each day: a back end of its own, a new page, the two tills' data loaded,
// the first till's session opened.
function realDesk(engine, rig) {
  const db = (sql) => h.query(rig.backend.db, sql);
  const page = () => rig.page;
  const waitIdle = () => h.waitIdle(rig.page);
  const message = () => rig.page.evaluate(() => {
    const bar = document.getElementById('message-bar');
    return {text: document.getElementById('message-text').textContent, shown: !bar.hidden, error: bar.classList.contains('error')};
  });
  const onScreen = () => rig.page.evaluate(() => {
    const t = window.VTQ && window.VTQ.currentTicket && window.VTQ.currentTicket();
    return t && {piece: t.ENTETE.DO_PIECE_INTERNAL, caisse: t.ENTETE.MD_CAISSE, session: t.ENTETE.MD_CAISSE_SESSION};
  });
  const prints = () => rig.page.evaluate(() => JSON.parse(sessionStorage.getItem('rd.prints') || '[]'));
  const localDevice = (gid) => db(`SELECT ID AS id, CAISSE_SESSION AS session, CAISSE_SESSION_ETAT AS open FROM P_DEVICE WHERE CAISSEGID = '${gid}'`)[0];
  return {db, page, waitIdle, message, onScreen, prints, localDevice};
}

// Polls `look` (answers null when it holds, else what is wrong) until it holds or the bound passes.
async function eventually(look, what, ms = 30000) {
  const end = Date.now() + ms;
  let wrong;
  for (;;) {
    wrong = await look();
    if (!wrong) return;
    if (Date.now() > end) assert.fail(what + ': ' + wrong);
    await new Promise((r) => setTimeout(r, 100));
  }
}

eachEngine('random cashier days', (engine) => {
  const rig = {};
  let desk;
  let pageOpen = false;
  let days = 0;

  // The page's print log and the stored rows, as the checks read them.
  function stored() {
    const {db} = desk;
    const heads = db(`SELECT DO_PIECE_INTERNAL AS piece, MD_CAISSE AS caisse, MD_CAISSE_SESSION AS session, ZTICKET_STATUS AS status,
                             DO_TOTALTTC AS total, DO_MONTANTREGLE AS paid, DO_PRINT_NB AS prints, DO_TYPE_OP AS op,
                             COALESCE(DO_MOREPARAMS_JSON, '') AS more FROM VTQ_TICKENTETE`);
    const lines = db(`SELECT DO_PIECE_INTERNAL AS piece, AR_REF AS ref, DL_QTE AS qty, DL_REMISEG AS disc, DL_TIMBRE AS stamp,
                             COALESCE(AR_REFCOMPOSE, '') AS comp, DL_MONTANTTTC AS amount FROM VTQ_TICKLIGNE`);
    const pays = db('SELECT DO_PIECE_INTERNAL AS piece, RG_MONTANT AS amount, N_REGLEMENT AS mode FROM VTQ_TICKREGLEMENT');
    const dups = db('SELECT DUP_PIECE_INTERNAL AS dup, DO_PIECE_INTERNAL AS piece, DUP_NUMIMP AS num FROM VTQ_TICKDUPLICATA');
    return {heads, lines, pays, dups};
  }

  // What must hold whatever the order of the commands. Answers null, or what is wrong.
  async function wrongNow(m) {
    const rows = stored();
    const problems = [];
    const known = new Set(Object.keys(m.tickets));
    for (const head of rows.heads) {
      // What a Z closed is the tenant's now (the Z's report checked it).
      if (m.zClosed.includes(head.session)) continue;
      const t = m.tickets[head.piece];
      const lines = rows.lines.filter((l) => l.piece === head.piece);
      const pays = rows.pays.filter((p) => p.piece === head.piece);
      if (!t) {
        if (lines.length || pays.length) problems.push(`ticket ${head.piece}, which no cashier began, holds ${lines.length} lines and ${pays.length} payments`);
        continue;
      }
      // Only the articles the cashier rang up, each in its quantity; no discount nobody gave.
      const qty = {};
      for (const l of lines) {
        if (l.stamp) continue;
        if (l.disc) { problems.push(`ticket ${head.piece} holds a ticket discount nobody gave`); continue; }
        if (l.comp && l.comp !== l.ref) continue;
        qty[l.ref] = Math.round(((qty[l.ref] || 0) + l.qty) * 1000) / 1000;
      }
      const want = Object.fromEntries(Object.entries(t.qty).filter(([, q]) => q !== 0));
      if (JSON.stringify(Object.entries(qty).sort()) !== JSON.stringify(Object.entries(want).sort())) {
        problems.push(`ticket ${head.piece} stores ${JSON.stringify(qty)}, the cashier rang up ${JSON.stringify(want)}`);
      }
      if (/REMISE_TICKET/.test(head.more)) problems.push(`ticket ${head.piece} carries a ticket discount nobody gave`);
      // Each payment for what the cashier paid, the ticket's total that of what he rang up.
      const paid = pays.map((x) => `${euros(toCents(x.amount))} ${modeName(String(x.mode))}`).sort();
      const made = t.pays.map((x) => `${euros(x.cents)} ${x.mode}`).sort();
      if (JSON.stringify(paid) !== JSON.stringify(made)) problems.push(`ticket ${head.piece} stores payments of ${paid.join(', ') || 'nothing'}, the cashier paid ${made.join(', ') || 'nothing'}`);
      if (hasLines(t) && toCents(head.total) !== totalOf(t)) problems.push(`ticket ${head.piece} stores a total of ${head.total}, its articles make ${euros(totalOf(t))}`);
      // Stored in the till and session it was begun in.
      if (head.caisse !== TILLS[t.till].CAISSEGID || head.session !== t.session) {
        problems.push(`ticket ${head.piece} stored in till ${head.caisse} session ${head.session}, begun in ${t.till} session ${t.session}`);
      }
      if (t.closed && head.status !== 2) problems.push(`ticket ${head.piece} paid and closed is stored with status ${head.status}`);
      if (!t.closed && head.status === 2) problems.push(`ticket ${head.piece} is stored closed, the cashier did not close it`);
      // Its total is its lines', its payments what the header says was paid.
      const sum = lines.reduce((s, l) => s + toCents(l.amount), 0);
      if (Math.abs(sum - toCents(head.total)) > lines.length) problems.push(`ticket ${head.piece}: header total ${head.total}, lines ${sum / 100}`);
      known.delete(head.piece);
    }
    for (const piece of known) {
      const t = m.tickets[piece];
      if (hasLines(t) || t.pays.length) problems.push(`ticket ${piece} with ${JSON.stringify(t.qty)} is not stored`);
    }
    // The printer: one original per ticket, every later print a duplicate with its record.
    const prints = await desk.prints();
    for (const head of rows.heads) {
      const mine = prints.filter((p) => p.text.includes('Ticket' + head.piece) && p.text.includes('Caissier') && !/Clôture/.test(p.text));
      const reached = mine.filter((p) => p.reached);
      const originals = reached.filter((p) => !p.text.includes('DUPLICATA'));
      if (originals.length > 1) {
        problems.push(`ticket ${head.piece} printed ${originals.length} originals (${rows.dups.filter((d) => d.piece === head.piece).length} duplicates stored, DO_PRINT_NB ${head.prints})`);
      }
      for (const p of reached.filter((x) => x.text.includes('DUPLICATA'))) {
        const dup = /Réimpressionn°\d+([DY]\d+[0-9A-Z]{3}\d{12})/.exec(p.text);
        if (!dup || !rows.dups.some((d) => d.dup === dup[1] && d.piece === head.piece)) {
          problems.push(`ticket ${head.piece}: a duplicate printed without its record (${dup ? dup[1] : 'no number'})`);
        }
      }
      // The print count numbers the prints: the original once it reached the paper, and each
      // duplicate stored (a signed record once stored, printed or not), numbered on from the count
      // as it stood. While a print's answer is awaited (or never comes) the ticket may have
      // printed: its next print is a duplicate then, numbered from what was counted.
      const records = rows.dups.filter((d) => d.piece === head.piece).map((d) => d.num).sort((a, b) => a - b);
      const unsure = mine.some((p) => p.plan === 'never' || p.plan === 'late');
      if (head.status === 2 && !mine.some((p) => !p.answered)) {
        const want = (originals.length ? 1 : 0) + records.length;
        if ((head.prints || 0) !== want) {
          problems.push(`ticket ${head.piece}: DO_PRINT_NB ${head.prints}, its original ${originals.length ? 'printed' : 'not printed'} and ${records.length} duplicates stored`);
        }
        if (records.length && !originals.length && !unsure) problems.push(`ticket ${head.piece}: ${records.length} duplicates of a ticket whose original never reached the paper`);
      }
      const from = records.length && records[0] === 1 && unsure ? 1 : 2;
      if (JSON.stringify(records) !== JSON.stringify(records.map((_, i) => i + from))) {
        problems.push(`ticket ${head.piece}: its duplicates are numbered ${records.join(', ')}`);
      }
    }
    // The screen's totals are the stored rows' of the ticket it shows.
    const shown = await desk.onScreen();
    if (shown && m.panel === null && await desk.page().isVisible('#cashdesk-page')) {
      const head = rows.heads.find((x) => x.piece === shown.piece);
      const screen = await desk.page().evaluate(() => ({ttc: document.getElementById('total-ttc').textContent,
                                                        paid: document.getElementById('total-paid').textContent}));
      if (head && hasLines(m.tickets[shown.piece])) {
        if (cents(screen.ttc) !== toCents(head.total)) problems.push(`the screen shows a total of ${screen.ttc}, ticket ${shown.piece} stores ${head.total}`);
        if (cents(screen.paid) !== toCents(head.paid)) problems.push(`the screen shows ${screen.paid} paid, ticket ${shown.piece} stores ${head.paid}`);
      }
    }
    return problems.length ? problems.join('; ') : null;
  }

  async function check(m, what) {
    await desk.waitIdle();
    await eventually(() => wrongNow(m), 'after ' + what);
  }

  // The ticket the screen shows becomes the model's open ticket of the till (a new one begun by the
  // page after a closing, a pause, a change of till).
  async function follow(m) {
    const shown = await desk.onScreen();
    if (!shown) return;
    if (!m.tickets[shown.piece]) m.tickets[shown.piece] = newTicket(shown.piece, m.till, m.sessions[m.till]);
    m.open[m.till] = shown.piece;
  }

  // Codes scanned while a panel was open are rung up, in order, once it closes.
  async function closePanel(m) {
    const page = desk.page();
    await page.keyboard('Escape');
    await page.waitForSelector('#panel', {state: 'hidden'});
    await page.waitForSelector('#choices-box', {state: 'hidden'});
    m.panel = null;
    m.focus = null;
    ringUpHeld(m, m.queued.splice(0));
    await desk.waitIdle();
  }
  function ringUp(m, ref) {
    const t = current(m);
    if (t.awaiting || t.closed) return;
    t.qty[ref] = (t.qty[ref] || 0) + 1;
  }
  const ringUpHeld = (m, refs) => { for (const ref of refs) ringUp(m, ref); };
  // A code held by the page is told in words in view (the message bar shown), naming it.
  const heldInWords = (code, words, what) => desk.page().waitForFunction(([c, w]) => {
    const bar = document.getElementById('message-bar');
    const text = document.getElementById('message-text').textContent;
    return !bar.hidden && text.includes('Code ' + c + ' ' + w);
  }, [code, words], {timeout: 15000}).catch(async () => assert.fail(`${what}: the code ${code} is not held in words ("${words}"); in view: ${JSON.stringify(await desk.message())}`));
  // What the field with the focus holds (null where no field has it).
  const focusedValue = () => desk.page().evaluate(() => {
    const e = document.activeElement;
    return e && /^(INPUT|TEXTAREA)$/.test(e.tagName) ? e.value : null;
  });
  const queuedTotal = (m) => m.queued.reduce((s, ref) => s + PRICE[ref], 0);
  // The quantity of an article on the ticket the screen shows.
  const shownQty = (ref) => desk.page().evaluate((r) => window.VTQ.currentTicket().LIGNES
    .filter((l) => l.AR_REF === r && !l.DL_REMISEG).reduce((s, l) => s + l.DL_QTE, 0), ref);

  // A print never answered holds the next ones for the page's bound, shortened in each document.
  const shortBounds = () => desk.page().evaluate(() => window.VTQ.printing.setBounds && window.VTQ.printing.setBounds({direct: 3000, dialog: 3000}));

  // --- The commands ---------------------------------------------------------------------------
  // A command that needs no panel open (closesPanel) leaves the open one first, as a cashier does.
  class Step {
    check(m) {
      const ok = this.can(m);
      if (TRACE && !ok) console.log(`  (${this}: not now)`);
      return ok;
    }
    async run(m) {
      const start = Date.now();
      if (this.closesPanel && m.panel !== null) await closePanel(m);
      await this.act(m);
      if (TRACE) console.log(`  ${this} (${Date.now() - start} ms)`);
    }
  }
  class Scan extends Step {
    constructor(article, how) { super(); this.article = article; this.how = how; }
    can(m) {
      const t = current(m);
      return !!t && !t.closed && totalOf(t) + queuedTotal(m) + PRICE[this.article.AR_REF] < STAMP_FROM;
    }
    get closesPanel() { return this.how !== 'scanner'; }
    async act(m) {
      const page = desk.page();
      const t = current(m);
      const before = await shownQty(this.article.AR_REF);
      const field = m.focus ? await focusedValue() : null;
      if (this.how === 'scanner') await page.scanner(this.article.AR_CODEBARRE);
      else {
        await page.fill('#code-input', this.article.AR_CODEBARRE);
        await page.press('#code-input', 'Enter');
      }
      if (m.panel && m.panel !== 'tiles') {
        // A dialog open: the code is held, said in words in view, and rung up once it closes;
        // the field that had the focus keeps what it held.
        await heldInWords(this.article.AR_CODEBARRE, 'reçu pendant que la fenêtre est ouverte', `${this} with the ${m.panel} panel open`);
        await desk.waitIdle();
        assert.equal(await shownQty(this.article.AR_REF), before, `the code scanned with the ${m.panel} panel open is rung up before it closes`);
        if (m.focus) assert.equal(await focusedValue(), field, `the field ${m.focus} of the ${m.panel} panel took the scanned code`);
        m.queued.push(this.article.AR_REF);
      } else if (t.awaiting) {
        await desk.waitIdle();
        // Told to finish that ticket's closing first.
        const msg = await desk.message();
        assert.ok(msg.shown && /clôtur/i.test(msg.text), `the scan of ${this.article.AR_REF} onto ticket ${t.piece}, paid and awaiting its closing, is not refused in words: ${msg.text}`);
      } else {
        ringUp(m, this.article.AR_REF);
        await desk.waitIdle();
      }
      await check(m, this.toString());
    }
    toString() { return `${this.how === 'scanner' ? 'scan' : 'type'} ${this.article.AR_REF}`; }
  }

  class ScanUnknown extends Step {
    can(m) { return !!current(m); }
    get closesPanel() { return true; }
    async act(m) {
      await desk.page().scanner(UNKNOWN);
      await desk.page().waitForFunction((c) => document.getElementById('message-text').textContent.includes(c), UNKNOWN)
        .catch(() => assert.fail('an unknown code refused without its words'));
      await check(m, this.toString());
    }
    toString() { return 'scan an unknown code'; }
  }

  // An action as a cashier presses it: its group's tab first; a button drawn off can still be
  // pressed, to be told why nothing happens.
  async function press(selector) {
    const page = desk.page();
    const tab = await page.evaluate((s) => {
      const group = document.querySelector(s).closest('.action-group');
      return group && group.hidden ? '#tab-' + group.getAttribute('data-group') : null;
    }, selector);
    if (tab) await page.click(tab);
    await page.evaluate((s) => document.querySelector(s).click(), selector);
  }
  // Each panel a cashier opens on a sale, left open for the next commands.
  const PANELS = {
    'ticket discount': {open: () => press('#act-discount'), when: (m) => hasLines(current(m)) && !current(m).pays.length},
    'paused tickets': {open: () => press('#act-paused')},
    "session's tickets": {open: () => press('#act-session')},
    duplicate: {open: () => press('#act-duplicate')},
    return: {open: () => press('#act-return')},
    'payment fix': {open: () => press('#act-fix')},
    'cash in and out': {open: () => press('#act-cashops')},
    customer: {open: () => desk.page().click('#customer-button')},
    tiles: {open: () => desk.page().click('#tiles-button'), shown: '#tiles-box', when: async () => desk.page().isVisible('#tiles-button')}
  };
  class OpenPanel extends Step {
    constructor(name) { super(); this.name = name; }
    can(m) { return !!current(m) && !current(m).awaiting && (!PANELS[this.name].when || PANELS[this.name].when(m) !== false); }
    get closesPanel() { return true; }
    async act(m) {
      const p = PANELS[this.name];
      if (this.name === 'tiles' && !(await desk.page().isVisible('#tiles-button'))) return;
      await p.open();
      const opened = await desk.page().waitForFunction((sel) => {
        const e = document.querySelector(sel);
        if (e && !e.hidden) return 'open';
        return !document.body.classList.contains('busy') && !document.getElementById('message-bar').hidden ? 'told' : null;
      }, p.shown || '#panel', {timeout: 15000}).catch(() => assert.fail(`${this.name}: neither opened nor told why not`));
      await desk.waitIdle();
      if (opened === 'open' || await desk.page().isVisible(p.shown || '#panel')) m.panel = this.name;
      await check(m, this.toString());
    }
    toString() { return `open the ${this.name} panel`; }
  }

  class ClosePanel extends Step {
    can(m) { return m.panel !== null; }
    async act(m) {
      await closePanel(m);
      await check(m, this.toString());
    }
    toString() { return 'leave the panel'; }
  }

  class PrintNext extends Step {
    constructor(outcome) { super(); this.outcome = outcome; }
    can(m) { return true; }
    async act(m) {
      m.plan = this.outcome;
      await desk.page().evaluate((o) => sessionStorage.setItem('rd.plan', o), this.outcome);
    }
    toString() { return `the next print ${this.outcome === 'never' ? 'never answered' : this.outcome === 'late' ? 'answered late' : this.outcome}`; }
  }

  // A payment: the rest (no amount typed), or an amount typed: one euro of it, or more than the
  // rest in cash. `then` is what follows at once: nothing, a reprint of the last ticket, or the
  // back end refusing the closing once.
  class Pay extends Step {
    constructor(kind, amount, then) { super(); this.kind = kind; this.amount = amount; this.then = then; }
    can(m) {
      const t = current(m);
      return !!t && !t.closed && !t.awaiting && (this.amount !== 'over' || this.kind === 'cash') &&
        (hasLines(t) || PRICE[PLAIN[0].AR_REF] < STAMP_FROM);
    }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      const t = current(m);
      // Nothing to pay yet: an article first.
      if (!hasLines(t)) await new Scan(PLAIN[0], 'scanner').act(m);
      // What is left to pay, from the articles rung up and their prices.
      const due = totalOf(t) - paidOf(t);
      const cash = this.kind === 'cash';
      let typed = null;
      // A part paid is taken as typed; what settles the balance is the balance (in cash, the cash
      // handed rounded, whatever was typed over it).
      let pay = {mode: this.kind, cents: due, cash: cash ? settledInCash(due) : 0};
      if (this.amount === 'part' && due > 100) { typed = '1,00'; pay = {mode: this.kind, cents: 100, cash: cash ? 100 : 0}; }
      if (this.amount === 'over') typed = ((Math.floor(due / 100) + 5)).toString() + ',00';
      const closes = typed === null || this.amount === 'over';
      if (typed) await page.fill('#pay-amount', typed);
      if (closes && this.then === 'refused') proxy().refuse(saveOf(t.piece), 400, DISK_FULL);
      await page.click(`#pay-modes button[data-mode="${MODES[this.kind]}"]`);
      t.pays.push(pay);
      if (closes && this.then === 'refused') {
        await page.waitForFunction(() => /entièrement réglé|n'est pas clôturé/.test(document.getElementById('message-text').textContent))
          .finally(() => proxy().release(saveOf(t.piece)));
        await desk.waitIdle();
        t.awaiting = true;
      } else if (closes) {
        t.closed = true;
        sold(m, t);
        m.lastClosed[m.till] = t.piece;
        m.plan = 'printed';
        if (this.then === 'reprint') {
          await h.act(page, '#act-reprint');
          await reprinted(m, t.piece);
        }
        await page.waitForFunction((p) => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, t.piece,
                                   {timeout: 120000});
      }
      await desk.waitIdle();
      await follow(m);
      await check(m, this.toString());
    }
    toString() {
      return `pay ${this.amount === 'rest' ? 'the rest' : this.amount === 'part' ? '1,00 typed' : 'more than the rest'} by ${this.kind}` +
             (this.then === 'reprint' ? ', then reprint at once' : this.then === 'refused' ? ', its closing (if it closes) refused once by the back end' : '');
    }
  }

  // A reprint: a ticket whose print reached the paper asks for the duplicate's reason, and is
  // printed as a duplicate; else it is printed as its original.
  async function reprinted(m, piece) {
    const page = desk.page();
    const state = await page.waitForFunction(() => {
      if (document.getElementById('dup-confirm') && !document.getElementById('panel').hidden) return 'asked';
      return !document.body.classList.contains('busy') ? 'done' : null;
    }, null, {timeout: 120000});
    if (state === 'asked') {
      await page.selectOption('#dup-reason', '0');
      await page.click('#dup-confirm');
      await page.waitForSelector('#panel', {state: 'hidden'});
    }
    await desk.waitIdle();
  }

  class Reprint extends Step {
    can(m) { return !!m.lastClosed[m.till] && !current(m).awaiting; }
    get closesPanel() { return true; }
    async act(m) {
      m.plan = 'printed';
      await h.act(desk.page(), '#act-reprint');
      await reprinted(m, m.lastClosed[m.till]);
      await check(m, this.toString());
    }
    toString() { return 'reprint the last ticket'; }
  }

  class FinishClosing extends Step {
    can(m) { return !!current(m) && current(m).awaiting; }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      const t = current(m);
      await page.click('#code-input');
      await page.press('#code-input', 'Enter');
      await page.waitForFunction((p) => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, t.piece);
      t.awaiting = false;
      t.closed = true;
      sold(m, t);
      m.lastClosed[m.till] = t.piece;
      m.plan = 'printed';
      await desk.waitIdle();
      await follow(m);
      await check(m, this.toString());
    }
    toString() { return 'Enter in the scan field to finish the closing'; }
  }

  class PauseResume extends Step {
    can(m) { const t = current(m); return hasLines(t) && !t.pays.length && !t.awaiting; }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      const t = current(m);
      await h.act(page, '#act-pause');
      await page.waitForFunction((p) => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, t.piece);
      await desk.waitIdle();
      await follow(m);
      await check(m, 'pause');
      if (hasLines(current(m))) return;
      await h.act(page, '#act-paused');
      await page.waitForSelector('#panel:not([hidden])');
      await page.click(`#panel-body button[data-piece="${t.piece}"]`);
      await page.waitForFunction((p) => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, t.piece);
      await desk.waitIdle();
      await follow(m);
      await check(m, this.toString());
    }
    toString() { return 'pause the ticket, then resume it'; }
  }

  class Reload extends Step {
    can(m) { return true; }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      await page.reload();
      await page.waitForSelector('#cashdesk-page:not([hidden])', {timeout: 60000});
      await page.waitForFunction(() => window.VTQ && window.VTQ.currentTicket && window.VTQ.currentTicket());
      await shortBounds();
      await desk.waitIdle();
      // A ticket paid in full whose closing did not go through is what the screen shows first.
      const was = current(m);
      if (was.awaiting) {
        const shown = await desk.onScreen();
        assert.equal(shown.piece, was.piece, `after the reload the screen shows ${shown.piece}, not ${was.piece}, paid and awaiting its closing`);
      }
      await follow(m);
      await check(m, this.toString());
    }
    toString() { return 'reload the page'; }
  }

  class LoseAnswer extends Step {
    constructor(article) { super(); this.article = article; }
    can(m) { const t = current(m); return !!t && !t.closed && !t.awaiting; }
    get closesPanel() { return true; }
    async act(m) {
      const t = current(m);
      proxy().loseAnswer(saveOf(t.piece));
      const lost = proxy().answered(saveOf(t.piece));
      await desk.page().scanner(this.article.AR_CODEBARRE);
      ringUp(m, this.article.AR_REF);
      await lost;
      await desk.waitIdle();
      await check(m, this.toString());
    }
    toString() { return `scan ${this.article.AR_REF}, the answer of its save lost`; }
  }

  class RestartBackend extends Step {
    can(m) { return true; }
    get closesPanel() { return true; }
    async act(m) {
      const {home, token} = rig.backend;
      await rig.backend.crash();
      rig.backend = await h.startBackend(home, {token});
      proxy().setTarget(rig.backend.url);
      await check(m, this.toString());
    }
    toString() { return 'the back end killed and started again'; }
  }

  class ChangeTill extends Step {
    can(m) { return !current(m).awaiting; }
    get closesPanel() { return true; }
    async act(m) {
      const to = m.till === 'C01' ? 'C02' : 'C01';
      await moveTo(m, to);
      await check(m, this.toString());
    }
    toString() { return 'change of till'; }
  }

  class XReport extends Step {
    can(m) { return true; }
    get closesPanel() { return true; }
    async act(m) {
      await xMatchesRows(m);
      await check(m, this.toString());
    }
    toString() { return 'an X'; }
  }

  // A field of the open panel takes the focus (the n-th of its text and number fields, round):
  // the next codes are scanned into it.
  class FocusField extends Step {
    constructor(n) { super(); this.n = n; }
    can(m) { return m.panel !== null && m.panel !== 'tiles'; }
    async act(m) {
      m.focus = await desk.page().evaluate((n) => {
        const fields = [...document.querySelectorAll('#panel input:not([type="checkbox"]):not([type="hidden"]), #panel textarea')]
          .filter((e) => e.getClientRects().length && !e.disabled);
        if (!fields.length) return null;
        const f = fields[n % fields.length];
        f.focus();
        return f.id || f.getAttribute('aria-label') || f.getAttribute('placeholder') || f.tagName;
      }, this.n);
      if (TRACE && m.focus) console.log(`    the focus in ${m.focus}`);
    }
    toString() { return `put the focus in a field of the panel (${this.n})`; }
  }

  // Cash paid in or out: the amount typed first, the focus in the reason, a code scanned there
  // maybe (held: no reason, no movement), then the reason typed and "Enregistrer" pressed. The
  // panel stays open.
  class CashMove extends Step {
    constructor(out, cents, scan) { super(); Object.assign(this, {out, cents, scan}); }
    can(m) {
      const t = current(m);
      return !!t && !t.awaiting && (!this.out || expectedCash(m, m.till) >= this.cents) &&
        (!this.scan || totalOf(t) + queuedTotal(m) + PRICE[this.scan.AR_REF] < STAMP_FROM);
    }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      await press('#act-cashops');
      await page.waitForSelector('#cashop-confirm');
      m.panel = 'cash in and out';
      await page.selectOption('#cashop-direction', this.out ? FLAG.out : FLAG.in);
      await page.fill('#cashop-amount', euros(this.cents));
      await page.evaluate(() => document.getElementById('cashop-reason').focus());
      m.focus = 'cashop-reason';
      const before = await movements(m);
      if (this.scan) {
        await new Scan(this.scan, 'scanner').act(m);
        assert.equal(await movements(m), before, 'a code scanned into the reason recorded a movement');
        assert.equal(await page.inputValue('#cashop-amount'), euros(this.cents), 'the amount typed was changed by the scan');
      }
      await page.fill('#cashop-reason', this.out ? 'Achat de timbres' : 'Monnaie');
      await page.click('#cashop-confirm');
      await page.waitForFunction(() => /^Mouvement « .* enregistré\.$/.test(document.getElementById('message-text').textContent));
      await desk.waitIdle();
      m.focus = null;
      m.drawers[m.till][this.out ? 'out' : 'in'] += this.cents;
      assert.equal(await movements(m), before + 1, 'one movement recorded');
      await check(m, this.toString());
    }
    toString() { return `${this.out ? 'pay out' : 'pay in'} ${euros(this.cents)}${this.scan ? `, ${this.scan.AR_REF} scanned into its reason` : ''}`; }
  }
  const movements = (m) => desk.page().evaluate((session) => window.VTQ.tenant.cashOps(session).length, m.sessions[m.till]);

  // A Z in the middle of the day: a code scanned at its question maybe, the question answered no
  // (the code then rings up on the ticket, which stays), or yes: the drawer counted as expected, a
  // code scanned into the count maybe (the count keeps what was typed), the Z run (the codes held
  // named in its notice, never rung up on the ticket it cancels); then the next session opened,
  // a code scanned on its opening page maybe, and a sale tried at once.
  class ZMidDay extends Step {
    constructor(atQuestion, answer, inCount, opening) { super(); Object.assign(this, {atQuestion, answer, inCount, opening}); }
    can(m) {
      const t = current(m);
      return !!t && (!this.atQuestion || totalOf(t) + queuedTotal(m) + PRICE[this.atQuestion.AR_REF] < STAMP_FROM);
    }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      const held = [];
      // A ticket part paid or awaiting its closing stops a Z: it is finished first. The Z's
      // report and the next opening's receipt print.
      if (current(m).awaiting) await new FinishClosing().act(m);
      else if (current(m).pays.length) await new Pay('card', 'rest', null).act(m);
      await page.evaluate(() => sessionStorage.removeItem('rd.plan'));
      m.plan = 'printed';
      await h.act(page, '#act-z');
      await page.waitForSelector('#modal:not([hidden])');
      if (this.atQuestion) {
        await page.scanner(this.atQuestion.AR_CODEBARRE);
        await heldInWords(this.atQuestion.AR_CODEBARRE, 'reçu pendant la clôture Z', 'a scan at the Z\'s question');
        held.push(this.atQuestion);
      }
      if (this.answer === 'no') {
        await page.click('#modal-no');
        await page.waitForSelector('#modal', {state: 'hidden'});
        if (held.length) await page.waitForFunction((r) => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === r), held[0].AR_REF);
        await desk.waitIdle();
        ringUpHeld(m, held.map((a) => a.AR_REF));
        await check(m, this.toString());
        return;
      }
      await page.click('#modal-yes');
      await page.waitForSelector('#count-confirm');
      const counted = euros(expectedCash(m, m.till));
      // Typed by hand where a code follows it: the rig's fill may type at a scanner's pace.
      if (this.inCount) await page.fillByHand('#count-total', counted);
      else await page.fill('#count-total', counted);
      if (this.inCount) {
        await page.evaluate(() => document.getElementById('count-total').focus());
        await page.scanner(this.inCount.AR_CODEBARRE);
        await heldInWords(this.inCount.AR_CODEBARRE, 'reçu pendant la clôture Z', 'a scan into the Z\'s count');
        assert.equal(await page.inputValue('#count-total'), counted, 'the count took the scanned code');
        assert.equal(cents(await page.textContent('#count-sum')), expectedCash(m, m.till), 'the count shows what was not counted');
        held.push(this.inCount);
      }
      await zClose(m, null, held);
      await openSession(m, this.opening);
      await check(m, this.toString());
    }
    toString() {
      return `a Z${this.atQuestion ? `, ${this.atQuestion.AR_REF} scanned at its question` : ''}, answered ${this.answer}` +
        (this.answer === 'yes' ? `${this.inCount ? `, ${this.inCount.AR_REF} scanned into its count` : ''}, then the next session opened` +
          (this.opening ? ` with ${this.opening.article.AR_REF} scanned ${this.opening.where === 'float' ? 'into its float' : 'on its button'}` : '') : '');
    }
  }

  // A ticket closed: the gift cards it sold can pay, each for its value (its number is the one
  // the stored line carries; its value must be the one typed).
  function sold(m, t) {
    if (!t.cards.length) return;
    const lines = desk.db(`SELECT DL_NO AS no, DL_GF_C_TOTAL_TTC_INIT AS value FROM VTQ_TICKLIGNE
                           WHERE DO_PIECE_INTERNAL = '${t.piece}' AND DL_GIFTCARD = 1 ORDER BY DL_NO`);
    assert.deepEqual(lines.map((l) => toCents(l.value)).sort((a, b) => a - b), [...t.cards].sort((a, b) => a - b),
                     `ticket ${t.piece} sold cards of ${lines.map((l) => l.value).join(', ')}, the cashier typed ${t.cards.map(euros).join(', ')}`);
    // Its number is read when it pays: the closing that writes it may still be on its way.
    for (const l of lines) m.cards.push({piece: t.piece, no: l.no, left: toCents(l.value)});
  }

  // A gift card sold on the ticket: its value typed, a code scanned into its field first maybe
  // (held: the value as typed).
  class SellCard extends Step {
    constructor(cents, scan) { super(); Object.assign(this, {cents, scan}); }
    can(m) {
      const t = current(m);
      return !!t && !t.closed && !t.awaiting && !t.pays.length &&
        totalOf(t) + queuedTotal(m) + this.cents + (this.scan ? PRICE[this.scan.AR_REF] : 0) < STAMP_FROM;
    }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      const t = current(m);
      await press('#act-giftcard');
      await page.waitForSelector('#giftcard-add');
      m.panel = 'gift card';
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'giftcard-value');
      m.focus = 'giftcard-value';
      if (this.scan) await new Scan(this.scan, 'scanner').act(m);
      await page.fill('#giftcard-value', euros(this.cents));
      await page.click('#giftcard-add');
      await page.waitForSelector('#panel', {state: 'hidden'});
      t.qty[CARD_REF] = (t.qty[CARD_REF] || 0) + 1;
      t.cards.push(this.cents);
      m.panel = null;
      m.focus = null;
      await desk.waitIdle();
      ringUpHeld(m, m.queued.splice(0));
      await desk.waitIdle();
      await check(m, this.toString());
    }
    toString() { return `sell a gift card of ${euros(this.cents)}${this.scan ? `, ${this.scan.AR_REF} scanned into its value` : ''}`; }
  }

  // A payment by a gift card sold earlier: what it can still pay of the balance, typed; a code
  // scanned into the card's number first maybe (held: no card refused, the number as it was).
  class PayByCard extends Step {
    constructor(n, scan) { super(); Object.assign(this, {n, scan}); }
    card(m) { const cards = m.cards.filter((c) => c.left > 0); return cards.length ? cards[this.n % cards.length] : null; }
    can(m) {
      const t = current(m);
      return !!t && hasLines(t) && !t.cards.length && !t.closed && !t.awaiting && totalOf(t) - paidOf(t) > 0 && !!this.card(m) &&
        (!this.scan || totalOf(t) + queuedTotal(m) + PRICE[this.scan.AR_REF] < STAMP_FROM);
    }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      const t = current(m);
      const card = this.card(m);
      const cents = Math.min(totalOf(t) - paidOf(t), card.left);
      await page.fill('#pay-amount', euros(cents));
      await page.click(`#pay-modes button[data-mode="${GIFT}"]`);
      await page.waitForSelector('#giftcard-number');
      m.panel = 'gift card payment';
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'giftcard-number');
      m.focus = 'giftcard-number';
      if (this.scan) {
        await new Scan(this.scan, 'scanner').act(m);
        assert.equal(await page.textContent('#giftcard-refusal'), '', 'a code scanned into the card\'s number is refused as a card');
      }
      card.number = card.number || desk.db(`SELECT DL_GF_CARTE_NUM AS number FROM VTQ_TICKLIGNE
                                             WHERE DO_PIECE_INTERNAL = '${card.piece}' AND DL_NO = ${card.no}`)[0].number;
      assert.ok(card.number, `the card sold on ${card.piece} carries its number in the stored line`);
      await page.fillByHand('#giftcard-number', card.number);
      await page.click('#giftcard-pay');
      await page.waitForSelector('#panel', {state: 'hidden'});
      m.panel = null;
      m.focus = null;
      t.pays.push({mode: 'gift', cents, cash: 0});
      card.left -= cents;
      const closes = totalOf(t) === paidOf(t);
      if (closes) {
        t.closed = true;
        m.lastClosed[m.till] = t.piece;
        m.plan = 'printed';
        await page.waitForFunction((p) => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL !== p, t.piece,
                                   {timeout: 120000});
      }
      await desk.waitIdle();
      await follow(m);
      ringUpHeld(m, m.queued.splice(0));
      await desk.waitIdle();
      await check(m, this.toString());
    }
    toString() { return `pay what a gift card (${this.n}) can by it${this.scan ? `, ${this.scan.AR_REF} scanned into its number` : ''}`; }
  }

  // The last closed sale of the till on the screen ("Dernier ticket").
  async function showLast(m) {
    const piece = m.lastClosed[m.till];
    await h.act(desk.page(), '#act-last');
    await desk.page().waitForFunction((p) => window.VTQ.currentTicket() && window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL === p, piece);
    await desk.waitIdle();
    return m.tickets[piece];
  }
  // After a flow on a closed ticket: the codes it held ring up on the next ticket, else a new
  // ticket is asked for (F4).
  async function nextSale(m, closedPiece) {
    const page = desk.page();
    if (!m.queued.length) await page.keyboard('F4');
    await page.waitForFunction((p) => { const t = window.VTQ.currentTicket(); return t && t.ENTETE.DO_PIECE_INTERNAL !== p && t.ENTETE.ZTICKET_STATUS === 0; }, closedPiece);
    await desk.waitIdle();
    await follow(m);
    ringUpHeld(m, m.queued.splice(0));
    m.panel = null;
    m.focus = null;
  }
  // The last sale's sold articles not returned yet, by reference.
  const returnable = (m) => {
    const sale = m.tickets[m.lastClosed[m.till]];
    return sale && !sale.voucher ? Object.entries(sale.qty).filter(([ref, q]) => PRICE[ref] && q - (sale.returned[ref] || 0) > 0).map(([ref]) => ref) : [];
  };
  // Codes held by an open panel ring up once it closes: the basket is not empty then.
  const emptyBasket = (m) => { const t = current(m); return !!t && !hasLines(t) && !m.queued.length && !t.pays.length && !t.awaiting; };

  // A payment fix of the last sale: its first payment to another mode, the focus in its reason,
  // a code scanned there maybe (held: no reason, no fix), the reason typed, the fix confirmed.
  class FixPayment extends Step {
    constructor(to, scan) { super(); Object.assign(this, {to, scan}); }
    can(m) {
      const sale = m.tickets[m.lastClosed[m.till]];
      return emptyBasket(m) && !!sale && !sale.voucher && sale.pays.length > 0 && sale.pays[0].mode !== this.to && sale.pays[0].mode !== 'gift' &&
        (!this.scan || PRICE[this.scan.AR_REF] < STAMP_FROM);
    }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      const sale = await showLast(m);
      await press('#act-fix');
      await page.waitForSelector('#fix-confirm');
      m.panel = 'payment fix';
      const first = await page.evaluate(() => document.querySelector('#panel-body select[data-payment]').getAttribute('data-payment'));
      await page.selectOption(`#panel-body select[data-payment="${first}"]`, MODES[this.to]);
      await page.evaluate(() => document.getElementById('fix-reason').focus());
      m.focus = 'fix-reason';
      if (this.scan) await new Scan(this.scan, 'scanner').act(m);
      await page.fill('#fix-reason', 'Mode saisi par erreur');
      await page.click('#fix-confirm');
      await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith('Règlement du ticket ' + p + ' corrigé.'), sale.piece);
      await desk.waitIdle();
      // The fix settles the same amount by the new mode: in cash, the cash that settles it.
      const fixed = sale.pays[0];
      Object.assign(fixed, {mode: this.to, cash: this.to === 'cash' ? settledInCash(fixed.cents) : 0});
      await nextSale(m, sale.piece);
      await check(m, this.toString());
    }
    toString() { return `fix the last sale's first payment to ${this.to}${this.scan ? `, ${this.scan.AR_REF} scanned into its reason` : ''}`; }
  }

  // A return of one unit of a line of the last sale, refunded in cash or by a credit note; the
  // focus in the line's quantity, a code scanned there maybe (held: the quantity as it was).
  class ReturnLine extends Step {
    constructor(n, refund, scan) { super(); Object.assign(this, {n, refund, scan}); }
    can(m) {
      const sale = m.tickets[m.lastClosed[m.till]];
      // A sale paid by gift card is refunded onto its card: not here.
      return emptyBasket(m) && returnable(m).length > 0 && !sale.pays.some((p) => p.mode === 'gift') &&
        (!this.scan || PRICE[this.scan.AR_REF] < STAMP_FROM);
    }
    get closesPanel() { return true; }
    async act(m) {
      const page = desk.page();
      const sale = await showLast(m);
      const refs = returnable(m);
      const ref = refs[this.n % refs.length];
      await press('#act-return');
      await page.waitForSelector('#return-confirm');
      m.panel = 'return';
      // One unit of the article's line, none of the others.
      const field = await page.evaluate((r) => {
        const line = window.VTQ.currentTicket().LIGNES.find((l) => l.AR_REF === r);
        for (const f of document.querySelectorAll('#panel-body input[data-return]')) if (!f.disabled) f.value = '0';
        const f = document.querySelector(`#panel-body input[data-return="${line.PK_ID}"]`);
        f.value = '1';
        f.focus();
        return line.PK_ID;
      }, ref);
      m.focus = 'return quantity';
      if (this.scan) await new Scan(this.scan, 'scanner').act(m);
      assert.equal(await page.inputValue(`#panel-body input[data-return="${field}"]`), '1', 'the quantity returned took the scanned code');
      await page.selectOption('#return-mode', REFUNDS[this.refund]);
      await page.click('#return-confirm');
      await page.waitForFunction(() => /^Bon de retour .* enregistré\. Remboursement/.test(document.getElementById('message-text').textContent));
      await desk.waitIdle();
      const shown = await desk.onScreen();
      const price = PRICE[ref];
      // Refunded: the unit's price; in cash, the cash handed back after its rounding.
      m.tickets[shown.piece] = Object.assign(newTicket(shown.piece, m.till, m.sessions[m.till]), {
        qty: {[ref]: -1}, closed: true, voucher: true,
        pays: [{mode: this.refund, cents: -price, cash: this.refund === 'cash' ? -settledInCash(price) : 0}]});
      sale.returned[ref] = (sale.returned[ref] || 0) + 1;
      m.lastClosed[m.till] = shown.piece;
      await nextSale(m, shown.piece);
      await check(m, this.toString());
    }
    toString() { return `return one unit of the last sale's line ${this.n}, refunded ${this.refund === 'cash' ? 'in cash' : 'by a credit note'}` +
                        (this.scan ? `, ${this.scan.AR_REF} scanned into its quantity` : ''); }
  }

  const proxy = () => rig.proxy;

  // The total of closed tickets stored, less the gift cards they sold.
  const salesTotal = (m, heads) => heads.reduce((s, x) => s + toCents(x.total) - (m.tickets[x.piece] || {cards: []}).cards.reduce((c, v) => c + v, 0), 0);

  // The X of the till's session: its tickets and total are the closed sales stored.
  async function xMatchesRows(m) {
    const page = desk.page();
    await h.act(page, '#act-x');
    await page.waitForSelector('#panel:not([hidden])');
    await desk.waitIdle();
    const text = (await page.textContent('#panel-body')).replace(/\s/g, '');
    await page.click('#panel-close');
    await page.waitForSelector('#panel', {state: 'hidden'});
    const gid = TILLS[m.till].CAISSEGID;
    const closed = stored().heads.filter((x) => x.caisse === gid && x.session === m.sessions[m.till] && x.status === 2);
    // Gift cards sold are no sale: told apart from the total.
    const total = salesTotal(m, closed);
    const cards = closed.flatMap((x) => (m.tickets[x.piece] || {cards: []}).cards);
    if (cards.length) {
      const told = /Cartescadeauxvendues\((\d+)\)(-?[\d.\u202f\u00a0]*,\d\d)/.exec(text);
      assert.ok(told && Number(told[1]) === cards.length && cents(told[2]) === cards.reduce((s, c) => s + c, 0),
                `the X tells the ${cards.length} gift cards sold, ${euros(cards.reduce((s, c) => s + c, 0))}: ${text}`);
    }
    const got = /TotalTTC(-?[\d.\u202f\u00a0]*,\d\d)/.exec(text);
    assert.ok(got, 'the X shows its total: ' + text);
    assert.equal(cents(got[1]), total, `the X's total is the stored closed tickets' (${closed.length}): ${text}`);
    // Its sales and its returns, each counted apart.
    const returned = closed.filter((x) => m.tickets[x.piece] && m.tickets[x.piece].voucher).length;
    const count = /Tickets(\d+)/.exec(text);
    assert.ok(count && Number(count[1]) === closed.length - returned, `the X counts the ${closed.length - returned} stored closed sales: ${text}`);
    const returns = /Retours(\d+)/.exec(text);
    assert.ok(returns && Number(returns[1]) === returned, `the X counts the ${returned} stored returns: ${text}`);
    const cash = /Espècesattendues(-?[\d.\u202f\u00a0]*,\d\d)/.exec(text);
    assert.ok(cash, 'the X shows the cash expected: ' + text);
    assert.equal(cents(cash[1]), expectedCash(m, m.till), `the X's cash expected is the float, the cash the cashier took and paid in less what he paid out: ${text}`);
  }

  // This workstation moved to a till, its session opened when it has none open.
  async function moveTo(m, till) {
    const page = desk.page();
    const device = TILLS[till];
    if (await page.isVisible('#cashdesk-page')) {
      await h.act(page, '#act-home');
      await page.waitForSelector('#landing-page:not([hidden])');
    }
    await page.click('#tile-settings');
    await page.click(`#settings-devices button[data-caisse="${device.CAISSE}"]`);
    await page.waitForFunction(() => /^Poste affecté/.test(document.getElementById('message-text').textContent));
    await desk.waitIdle();
    await page.click('#settings-back');
    m.till = till;
    if (desk.localDevice(device.CAISSEGID).open === 1) {
      await page.click('#tile-cashdesk');
      await page.waitForSelector('#cashdesk-page:not([hidden])');
      await page.waitForFunction(() => window.VTQ.currentTicket());
      await desk.waitIdle();
      await follow(m);
    } else {
      await page.click('#tile-session');
      await openSession(m, null);
    }
  }

  // The till's session opened on the opening page; a code scanned there first (into the float,
  // or with the focus on "Ouvrir la session") opens nothing, is held in words, and rings up on the
  // session's first ticket.
  async function openSession(m, opening) {
    const page = desk.page();
    const gid = TILLS[m.till].CAISSEGID;
    await page.waitForSelector('#session-page:not([hidden])');
    let held = null;
    if (opening) {
      const code = opening.article.AR_CODEBARRE;
      if (opening.where === 'float') await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'session-float');
      else await page.evaluate(() => document.getElementById('session-open').focus());
      await page.scanner(code);
      await heldInWords(code, "reçu : il sera ajouté au ticket à l'ouverture de la caisse.", `scan ${opening.article.AR_REF} on the opening page`);
      await desk.waitIdle();
      assert.ok(await page.isVisible('#session-page'), `the code scanned on the opening page (${opening.where}) opened the session`);
      assert.notEqual(desk.localDevice(gid).open, 1, `the code scanned on the opening page (${opening.where}) opened the session`);
      if (opening.where === 'float') assert.equal(await page.inputValue('#session-float'), '0', 'the float took the scanned code');
      held = opening.article.AR_REF;
    }
    await page.fill('#session-float', euros(FLOAT));
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])', {timeout: 60000});
    await page.waitForFunction(() => window.VTQ.currentTicket());
    if (held) await page.waitForFunction((r) => window.VTQ.currentTicket().LIGNES.some((l) => l.AR_REF === r), held);
    await desk.waitIdle();
    m.sessions[m.till] = desk.localDevice(gid).session;
    m.drawers[m.till] = newDrawer();
    m.lastClosed[m.till] = null;
    await follow(m);
    if (held) ringUp(m, held);
  }

  // A fresh workstation: its own back end, a new page, the data set of two tills, the first
  // till's session open.
  async function freshDay() {
    if (pageOpen) {
      await h.within(h.STOP_MS, 'page close', rig.page.d.close()).catch(() => {});
      pageOpen = false;
    }
    if (rig.backend) await rig.backend.stop();
    rig.backend = await h.startBackend();
    rig.proxy.setTarget(rig.backend.url);
    for (const p of [...new Set(rig.proxy.log.map((e) => new URL(e.path, 'http://x').pathname))]) {
      rig.proxy.release(p);
      rig.proxy.clearFaults(p);
    }
    rig.web.setLocalApi(null);
    rig.page = await openRigPage(engine, rig.browser, {web: rig.web, apiUrl: rig.proxy.url, token: rig.backend.token, initScript: PRINTER});
    pageOpen = true;
    const page = rig.page;
    page.setDefaultTimeout(30000);
    await h.createAccountAndSignIn(page);
    await page.click('#tile-sync');
    await page.setInputFiles('#sync-file-input', {name: 'boutique.json', mimeType: 'application/json',
                                                  buffer: Buffer.from(JSON.stringify({...demo, DEVICES: [C01, C02]}))});
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Données chargées'), null, {timeout: 90000});
    await desk.waitIdle();
    await page.click('#sync-back');
    const m = initialModel();
    await moveTo(m, 'C01');
    await shortBounds();
    return m;
  }

  // The Z's count confirmed (the drawer counted as the model expects it), stopped once at `step`
  // when given and finished by the reload; its report holds the closed tickets stored and the
  // cash expected; the codes held since its question (`held`, articles) are named in its notice.
  // The session's tickets leave the model with it.
  async function zClose(m, step, held) {
    const page = desk.page();
    const till = m.till;
    const gid = TILLS[till].CAISSEGID;
    const session = m.sessions[till];
    const sold = stored().heads.filter((x) => x.caisse === gid && x.session === session && x.status === 2);
    const cash = expectedCash(m, till);
    const printsBefore = (await desk.prints()).length;
    if (step) proxy().refuse(step, 500, '{"Message":"Erreur interne","status":500}');
    await page.click('#count-confirm');
    if (step) {
      await page.waitForFunction(() => /^La clôture Z n'est pas terminée/.test(document.getElementById('message-text').textContent), null, {timeout: 60000})
        .finally(() => proxy().release(step));
      await desk.waitIdle();
      await page.reload();
    }
    await page.waitForSelector('#session-page:not([hidden])', {timeout: 90000});
    await page.waitForFunction(() => /^Clôture Z terminée/.test(document.getElementById('message-text').textContent), null, {timeout: 60000});
    const notice = (await desk.message()).text;
    for (const a of held) assert.ok(notice.includes(a.AR_CODEBARRE), `the Z's notice names the code ${a.AR_CODEBARRE} held since its question: ${notice}`);
    // The Z's report: the closed tickets stored, their total, and the cash expected.
    const report = (await desk.prints()).slice(printsBefore).find((p) => /ClôtureZ/.test(p.text));
    assert.ok(report, 'the Z printed its report');
    const total = /TotalTTC(-?[\d.\u202f\u00a0]*,\d\d)/.exec(report.text);
    assert.ok(total && cents(total[1]) === salesTotal(m, sold),
              `the Z's total is that of the ${sold.length} closed tickets stored: ${report.text}`);
    const expected = /Espècesattendues(-?[\d.\u202f\u00a0]*,\d\d)/.exec(report.text);
    assert.ok(expected && cents(expected[1]) === cash, `the Z's cash expected is ${euros(cash)}: ${report.text}`);
    const left = desk.db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE MD_CAISSE_SESSION = '${session}' AND ZTICKET_STATUS < 2`)[0].n;
    assert.equal(left, 0, 'the Z leaves no ticket of its session open');
    for (const [piece, t] of Object.entries(m.tickets)) if (t.session === session) delete m.tickets[piece];
    m.zClosed.push(session);
    Object.assign(m, {sessions: {...m.sessions, [till]: null}, drawers: {...m.drawers, [till]: null}, open: {...m.open, [till]: null},
                      lastClosed: {...m.lastClosed, [till]: null}});
  }

  // The day's end: what is open is finished, the X and the verifier agree with the rows, then the
  // Z, refused once at one of its steps, is finished by the reload.
  async function endOfDay(m, zStop) {
    const page = desk.page();
    if (m.panel) await closePanel(m);
    await page.evaluate(() => sessionStorage.removeItem('rd.plan'));
    m.plan = 'printed';
    for (const till of ['C02', 'C01']) {
      if (!m.sessions[till]) continue;
      if (m.till !== till) await moveTo(m, till);
      const t = current(m);
      if (t.awaiting) await new FinishClosing().act(m);
      else if (t.pays.length && !t.closed) await new Pay('card', 'rest', null).act(m);
      await check(m, 'the day\'s last ticket');
      await xMatchesRows(m);
      // The chain of the session's tickets holds, as the verifier reads it with the session's key.
      const key = await page.evaluate((session) => window.__VTQ__.core.invoke('session_key_public', {session}), m.sessions[till]);
      assert.ok(key && key.publicKey, 'the session has its key');
      const r = h.verifyChain(['--db', rig.backend.db, '--session', m.sessions[till], '--public-key', key.publicKey]);
      assert.equal(r.status, 0, `the verifier finds the chain of ${till} intact: ${r.out}`);
      // The Z, stopped once at a step after the tenant took the closing, then finished.
      const step = zStop === 'none' ? null
        : zStop === 'device' ? '/api/cashdesk/pdevice/update/' + desk.localDevice(TILLS[till].CAISSEGID).id : zStop;
      await h.act(page, '#act-z');
      await page.click('#modal-yes');
      await page.waitForSelector('#count-confirm');
      await page.fill('#count-total', euros(expectedCash(m, till)));
      await zClose(m, step, []);
      await page.click('#session-back').catch(() => {});
    }
  }

  const article = fc.constantFrom(...PLAIN, COMPOSED);
  const w = (weight, arbitrary) => ({weight, arbitrary});
  // One arbitrary of weighted commands: a day is mostly scans and payments.
  const commands = [fc.oneof(
    w(8, article.map((a) => new Scan(a, 'scanner'))),
    w(2, article.map((a) => new Scan(a, 'typed'))),
    w(1, fc.constant(new ScanUnknown())),
    // The ticket discount's list takes the focus: a scanner's Enter there must not choose for the cashier.
    w(3, fc.oneof(w(1, fc.constant('ticket discount')), w(2, fc.constantFrom(...Object.keys(PANELS)))).map((n) => new OpenPanel(n))),
    w(3, fc.constant(new ClosePanel())),
    w(2, fc.constantFrom('printed', 'cancelled', 'failed', 'late', 'never').map((o) => new PrintNext(o))),
    w(5, fc.tuple(fc.constantFrom(...Object.keys(MODES)), fc.constantFrom('rest', 'rest', 'part', 'over'),
                  fc.constantFrom(null, 'reprint', 'refused')).map(([k, a, t]) => new Pay(k, a, t))),
    w(2, fc.constant(new Reprint())),
    w(2, fc.constant(new FinishClosing())),
    w(1, fc.constant(new PauseResume())),
    w(1, fc.constant(new Reload())),
    w(1, article.map((a) => new LoseAnswer(a))),
    w(1, fc.constant(new RestartBackend())),
    w(1, fc.constant(new ChangeTill())),
    w(1, fc.constant(new XReport())),
    w(2, fc.nat(4).map((n) => new FocusField(n))),
    w(2, fc.tuple(fc.boolean(), fc.constantFrom(500, 1250, 2000), fc.option(article, {freq: 2})).map(([o, c, a]) => new CashMove(o, c, a))),
    w(1, fc.tuple(fc.option(article, {freq: 2}), fc.constantFrom('no', 'yes', 'yes'), fc.option(article, {freq: 2}),
                  fc.option(fc.record({article, where: fc.constantFrom('float', 'button')}), {freq: 4}))
      .map(([q, a, c, o]) => new ZMidDay(q, a, c, o))),
    w(2, fc.tuple(fc.constantFrom(...Object.keys(MODES)), fc.option(article, {freq: 2})).map(([to, a]) => new FixPayment(to, a))),
    w(2, fc.tuple(fc.nat(3), fc.constantFrom('cash', 'note'), fc.option(article, {freq: 2})).map(([n, r, a]) => new ReturnLine(n, r, a))),
    w(1, fc.tuple(fc.constantFrom(1000, 2000), fc.option(article, {freq: 2})).map(([c, a]) => new SellCard(c, a))),
    w(2, fc.tuple(fc.nat(3), fc.option(article, {freq: 2})).map(([n, a]) => new PayByCard(n, a))))];
  const zStops = fc.constantFrom('none', 'device', '/api/cashdesk/tickcurrentpieces/delete', '/api/cashdesk/run-zclosing');

  before(async () => {
    rig.xvfb = await h.startXvfb();
    rig.backend = await h.startBackend();
    rig.proxy = await h.startProxy(rig.backend.url);
    rig.web = await h.startStatic();
    rig.browser = await engine.launch(rig.xvfb.display);
    desk = realDesk(engine, rig);
  });
  after(async () => {
    if (pageOpen) await h.within(h.STOP_MS, 'page close', rig.page.d.close()).catch(() => {});
    await h.stopRig(rig);
  });

  test(`${RUNS} days of up to ${STEPS} commands`, {timeout: 24 * 3600 * 1000}, async () => {
    const property = fc.asyncProperty(fc.commands(commands, {maxCommands: STEPS, size: 'max', replayPath: REPLAY_COMMANDS}), zStops, async (cmds, zStop) => {
      days += 1;
      const m = await freshDay();
      if (TRACE) console.log(`day ${days}, Z ${zStop}`);
      await fc.asyncModelRun(() => ({model: m, real: {}}), cmds);
      await endOfDay(m, zStop);
    });
    console.log(`${engine.name}: random days, seed ${SEED} (VTQ_RANDOM_DAY_SEED=${SEED} replays them)`);
    const out = await fc.check(property, {seed: SEED, numRuns: RUNS, path: REPLAY_PATH, interruptAfterTimeLimit: SHRINK_MS,
                                          markInterruptAsFailure: false, verbose: 1});
    if (!out.failed) console.log(`${engine.name}: ${out.numRuns} random days played${out.interrupted ? ' (stopped at their time bound)' : ''}, seed ${SEED}`);
    if (out.failed && !out.counterexample) assert.fail(`${engine.name}: the random days did not run (seed ${out.seed}): ${out.error || 'stopped at their time bound'}`);
    if (out.failed) {
      const [cmds, zStop] = out.counterexample || [];
      const steps = cmds ? [...cmds].filter((c) => c.hasRan).map((c, i) => `  ${i + 1}. ${c.cmd}`) : [];
      const replay = /replayPath="([^"]*)"/.exec(String(cmds));
      const text = `${engine.name}: a random day fails, seed ${out.seed}, path ${out.counterexamplePath} ` +
                   `(VTQ_RANDOM_DAY_SEED=${out.seed} VTQ_RANDOM_DAY_RUNS=${RUNS} VTQ_RANDOM_DAY_STEPS=${STEPS} VTQ_RANDOM_DAY_PATH=${out.counterexamplePath}` +
                   `${replay ? ' VTQ_RANDOM_DAY_COMMANDS=' + replay[1] : ''} replays it), shrunk over ${out.numShrinks} tries` +
                   `${out.interrupted ? ' (shrinking stopped at its time bound)' : ''}:\n${steps.join('\n')}\n  then the day's end (Z ${zStop})\n` +
                   `${out.errorInstance ? out.errorInstance.message : out.error}`;
      console.log(text);
      assert.fail(text);
    }
  });
});
