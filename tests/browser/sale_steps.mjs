// The steps of a sale on the demo shop that the save cases share, read through a rig started by
// engines.mjs (its page, proxy and back end are looked up at each call, once the rig is up).
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

export const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
export const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
export const CASH = demo.MREGLEMENTS.find((m) => m.ZCD_IS_ESPECE).CBINDICE;
export const CARD = demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Carte bancaire').CBINDICE;
export const saveOf = (p) => '/api/cashdesk/tickets/update/' + encodeURIComponent(p);
export const headerOf = (p) => '/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(p);
export const VOUCHER_CREATE = '/api/cashdesk/tickets-retour-entetes/create';

export function saleSteps(rig) {
  const db = (sql) => h.query(rig.backend.db, sql);
  // The lines scanned: neither a stamp nor a component (a composed line names itself).
  const screenRefs = () => rig.page.evaluate(() => window.VTQ.currentTicket().LIGNES
    .filter((l) => !window.VTQ.money.isComponent(l) && !l.DL_TIMBRE).map((l) => l.AR_REF));
  const storedRefs = (p) => db(`SELECT AR_REF AS r FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${p}' AND DL_TIMBRE = 0 AND COALESCE(AR_REFCOMPOSE, '') IN ('', AR_REF) ORDER BY ID`)
    .map((x) => x.r);
  return {
    db, screenRefs, storedRefs,
    // A scan whose line is on the screen (its save may still be out, or failing).
    async scan(ref) {
      const before = (await screenRefs()).length;
      await rig.page.fill('#code-input', code(ref));
      await rig.page.press('#code-input', 'Enter');
      await rig.page.waitForFunction((n) => window.VTQ.currentTicket().LIGNES
        .filter((l) => !window.VTQ.money.isComponent(l) && !l.DL_TIMBRE).length > n, before);
    },
    async payCash(amount) {
      await rig.page.fill('#pay-amount', amount);
      await rig.page.click(`#pay-modes button[data-mode="${CASH}"]`);
    },
    // One article scanned and the ticket paid by card, its closing told: answers its number.
    async sellByCard(ref) {
      await rig.page.fill('#code-input', code(ref));
      await rig.page.press('#code-input', 'Enter');
      await rig.page.waitForFunction(() => document.getElementById('code-input').value === '');
      await h.waitIdle(rig.page);
      const p = await rig.page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
      await rig.page.click(`#pay-modes button[data-mode="${CARD}"]`);
      await rig.page.waitForFunction((s) => document.getElementById('message-text').textContent.startsWith(s), 'Ticket ' + p + ' enregistré.');
      await h.waitIdle(rig.page);
      return p;
    },
    // The Z run to its end, the drawer counted at `total` (as typed), back on the opening page.
    async zClosed(total) {
      await h.act(rig.page, '#act-z');
      await rig.page.click('#modal-yes');
      await rig.page.waitForSelector('#count-total');
      await rig.page.fill('#count-total', total);
      await rig.page.click('#count-confirm');
      await rig.page.waitForSelector('#session-page:not([hidden])');
    },
    // The return of the last sale asked while the back end refuses the voucher's header: the
    // voucher stays kept by the page, to be finished at the next opening.
    async returnRefused() {
      await h.act(rig.page, '#act-last');
      await h.waitIdle(rig.page);
      await h.act(rig.page, '#act-return');
      await rig.page.waitForSelector('#return-confirm');
      rig.proxy.refuse(VOUCHER_CREATE, 400, JSON.stringify({Message: 'refusé par le banc', status: 400}));
      try {
        await rig.page.click('#return-confirm');
        await rig.page.waitForSelector('#message-bar.error');
        await h.waitIdle(rig.page);
      } finally {
        rig.proxy.release(VOUCHER_CREATE);
      }
    },
    // The payment fix of the closed ticket `p` on the screen, to `mode` for `reason`, its header's
    // store held at the rig's proxy over a reload: the fix is sent, the page reloaded, and the
    // same header sent again, still held (the caller opens the gate).
    async fixHeldOverReload(p, mode, reason) {
      await h.act(rig.page, '#act-fix');
      await rig.page.waitForSelector('#fix-confirm');
      await rig.page.selectOption('#panel-body select', String(mode));
      await rig.page.fill('#fix-reason', reason);
      rig.proxy.closeGate(headerOf(p));
      const first = rig.proxy.arrival(headerOf(p));
      await rig.page.click('#fix-confirm');
      await first;
      const again = rig.proxy.arrival(headerOf(p));
      await rig.page.reload();
      await again;
    },
    // Waits, save answer after save answer, until the back end holds `refs` on the ticket.
    async storedAs(p, refs) {
      while (JSON.stringify(storedRefs(p)) !== JSON.stringify(refs)) await rig.proxy.answered(saveOf(p));
    }
  };
}
