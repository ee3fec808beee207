// The workstation restarted mid-session (the back end killed and started again, the page loaded
// anew, the webview's storage kept), holding a kept return, a kept payment fix and a signed-in
// cashier. With the shell's keys kept by a secret store: one key for the session, the kept flows
// finished, the cashier still signed in, the verifier given the opening's key finds the chain
// intact; a voucher's copy put back once it is finished is not finished again, and a sign-out
// revokes the kept sign-in. With the keys in memory only: the landing says what a restart costs,
// and after one the kept copies are refused in words.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';
import {VOUCHER_CREATE, saleSteps} from './sale_steps.mjs';

const missing = h.missingTools();
const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const CASH = demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Espèces').CBINDICE;
const VOUCHER_KEY = 'vtq.unfinished-voucher';
const FIX_KEY = 'vtq.flow.payment-fix';
const LONG = {timeout: 240000};

// The steps of a day on a Chromium rig: a sale by card, a return and a fix whose store is refused
// (kept by the page to be finished), the chain checked by the verifier.
function day(rig) {
  const page = () => rig.page;
  const shared = saleSteps(rig);
  const db = (sql) => h.query(rig.backend.db, sql);
  const waitIdle = () => h.waitIdle(page());
  const told = (start) => page().waitForFunction((s) => document.getElementById('message-text').textContent.startsWith(s), start);
  const kept = (key) => page().evaluate((k) => localStorage.getItem(k), key);
  const session = () => db('SELECT CAISSE_SESSION AS s FROM P_DEVICE WHERE CAISSE_SESSION_ETAT = 1')[0].s;
  const openingKey = () => h.openingKey(page());
  // What `p` answers while the store at `refused` is refused once: the refusal shown.
  async function refusedAt(refused, p) {
    rig.proxy.refuse(refused, 400, JSON.stringify({Message: 'refusé par le banc', status: 400}));
    try {
      await p();
      await page().waitForSelector('#message-bar.error');
      await waitIdle();
    } finally {
      rig.proxy.release(refused);
    }
  }
  return {
    db, told, kept, session, openingKey, sellByCard: shared.sellByCard, waitIdle,
    vouchersOf: (sale) => db(`SELECT DO_PIECE_INTERNAL AS v, DO_PRINT_NB AS prints FROM VTQ_TICKENTETE WHERE DO_REF = 'Retour ${sale}'`),
    modeOf: (sale) => db(`SELECT N_REGLEMENT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${sale}'`).map((r) => String(r.m)),
    // A sale's return asked while its header is refused: kept. Answers the sale's number.
    async returnKept(ref) {
      const sale = await shared.sellByCard(ref);
      await h.act(page(), '#act-last');
      await waitIdle();
      await h.act(page(), '#act-return');
      await page().waitForSelector('#return-confirm');
      await refusedAt(VOUCHER_CREATE, () => page().click('#return-confirm'));
      assert.ok(JSON.parse(await kept(VOUCHER_KEY)).SEAL, 'the return kept, sealed');
      await page().click('#panel-close');
      await h.act(page(), '#act-new');
      await waitIdle();
      return sale;
    },
    // A sale by card fixed into cash while the fixed header is refused: kept. Answers its number.
    async fixKept(ref) {
      const sale = await shared.sellByCard(ref);
      await h.showTicket(page(), sale);
      await h.act(page(), '#act-fix');
      await page().waitForSelector('#fix-confirm');
      await page().selectOption('#panel-body select', CASH);
      await page().fill('#fix-reason', 'Payé en espèces');
      await refusedAt('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(sale), () => page().click('#fix-confirm'));
      assert.ok(JSON.parse(await kept(FIX_KEY)).SEAL, 'the fix kept, sealed');
      await page().click('#panel-close');
      return sale;
    },
    verify: async () => {
      const {status, last} = h.verifyChain(['--db', rig.backend.db, '--session', session(), '--public-key', await openingKey()]);
      return {status, last};
    },
    // The keys the shell holds, as the page's key records hold them for the session.
    keys: () => page().evaluate((s) => Promise.all([window.__VTQ__.core.invoke('session_key_list', {}),
                                                    window.VTQ.pageStore.get('keys:' + s)]), session())
  };
}

describe('the workstation restarted mid-session', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  describe('its keys kept by the secret store', () => {
    const rig = {};
    const d = day(rig);
    before(async () => {
      await h.startChromiumRig(rig, {timeoutMs: 30000});
      await h.openDemoSession(rig.page, '100');
    });
    after(() => h.stopRig(rig));

    test('one key, the kept return and fix finished, the cashier still signed in, the chain intact', LONG, async () => {
      const [before] = await d.keys();
      const returned = await d.returnKept('AR000002');
      const voucherCopy = await d.kept(VOUCHER_KEY);
      const fixed = await d.fixKept('AR000004');
      await h.restartWorkstation(rig);
      assert.equal(await rig.page.isVisible('#signin-page'), false, 'no new sign-in');
      await rig.page.waitForSelector('#cashdesk-page:not([hidden])');
      await rig.page.waitForFunction(([a, b]) => !localStorage.getItem(a) && !localStorage.getItem(b), [VOUCHER_KEY, FIX_KEY]);
      await d.waitIdle();
      const [voucher] = d.vouchersOf(returned);
      assert.ok(voucher && voucher.prints === 1, 'the voucher stored and printed once: ' + JSON.stringify(d.vouchersOf(returned)));
      assert.deepEqual(d.modeOf(fixed), [String(CASH)], 'the fix finished');
      const [held, records] = await d.keys();
      assert.deepEqual(held, before, 'the keys the shell holds, unchanged');
      assert.equal(records.length, 1, 'one key record for the session');
      await d.sellByCard('AR000003');
      const r = await d.verify();
      assert.equal(r.status, 0, r.last);

      // The voucher's sealed copy put back once it is finished: nothing refunded or printed again.
      const printed = await rig.page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]').length);
      await rig.page.evaluate(([k, text]) => localStorage.setItem(k, text), [VOUCHER_KEY, voucherCopy]);
      await rig.page.reload();
      await rig.page.waitForSelector('#cashdesk-page:not([hidden])');
      await rig.page.waitForFunction((k) => !localStorage.getItem(k), VOUCHER_KEY);
      await d.waitIdle();
      assert.doesNotMatch(await rig.page.textContent('#message-text'), /Remboursement/);
      assert.equal(await rig.page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]').length), printed, 'nothing printed');
      assert.deepEqual(d.vouchersOf(returned).map((v) => v.prints), [1]);
      assert.equal(d.db(`SELECT COUNT(*) AS n FROM VTQ_TICKDUPLICATA`)[0].n, 0, 'no duplicate either');
    });

    test('signed out, the kept sign-in put back is refused', LONG, async () => {
      const signedIn = await rig.page.evaluate(() => localStorage.getItem('vtq.session'));
      await rig.page.click('#signout-button');
      await rig.page.waitForSelector('#signin-page:not([hidden])');
      await rig.page.evaluate((s) => localStorage.setItem('vtq.session', s), signedIn);
      await h.restartWorkstation(rig);
      await rig.page.waitForSelector('#signin-page:not([hidden])');
      assert.match(await rig.page.textContent('#message-text'), /^Connectez-vous : la connexion gardée sur ce poste n'est pas reconnue/);
      assert.equal(await rig.page.evaluate(() => localStorage.getItem('vtq.session')), null);
    });
  });

  describe('its keys in the shell\'s memory only', () => {
    const rig = {};
    const d = day(rig);
    before(async () => {
      await h.startChromiumRig(rig, {timeoutMs: 30000, keysKept: false});
      await h.openDemoSession(rig.page, '100');
    });
    after(() => h.stopRig(rig));

    test('the landing says a restart loses the keys; after one the kept return is refused in words and the day goes on', LONG, async () => {
      const returned = await d.returnKept('AR000002');
      await h.act(rig.page, '#act-home');
      await rig.page.waitForSelector('#landing-page:not([hidden])');
      assert.match(await rig.page.textContent('#landing-keys'), /^Ce poste garde les clés de signature en mémoire seulement .* un redémarrage du poste les perd\./);
      await h.restartWorkstation(rig);
      // The sign-in key went with the restart.
      await rig.page.waitForSelector('#signin-page:not([hidden])');
      await rig.page.fill('#signin-login', 'caisse1');
      await rig.page.fill('#signin-password', 'mot-de-passe');
      await rig.page.click('#signin-button');
      await rig.page.waitForSelector('#landing-page:not([hidden])');
      assert.equal(await rig.page.isVisible('#landing-keys'), true);
      await rig.page.click('#tile-cashdesk');
      await rig.page.waitForSelector('#cashdesk-page:not([hidden])');
      await d.told('Le bon de retour ');
      assert.match(await rig.page.textContent('#message-text'), /n'est pas terminé : .*gardée avant un redémarrage du poste sans trousseau/);
      assert.deepEqual(d.vouchersOf(returned), [], 'nothing of it stored');
      await d.waitIdle();
      // A new key carries the day on, naming nothing before it.
      await d.sellByCard('AR000003');
      const [, records] = await d.keys();
      assert.deepEqual(records.map((r) => r.PREVIOUS_KIND), ['', ''], 'the key made again names nothing');
    });
  });
});
