// A day of tickets stored through the page's own save path, without the screen: each ticket made
// as the cash desk makes a new one (its number taken, its header created), given 3 to 8 lines of
// a ticket sold through the screen, paid cash, closed and signed into the session's chain, stored
// with one save, the tenant told its number. The browser cases and the page benchmark fill a
// session so; the ticket the screen shows is taken by the first of them, so the page is reloaded
// after (the screen then opens on a new ticket).
import * as h from './harness.mjs';

// In the page: `count` tickets after the closed ticket `piece` (its lines are the template).
function fillInPage({piece, count, from}) {
  const {saleFlows: sale, chainFlows: chain, deskState: desk, tenant, pageDb, ticket: T, money: M, util, flowCommon: common} = window.VTQ;
  const ctx = desk.context(), cash = desk.state.cash;
  const mode = pageDb.paymentModes().find((m) => m.ZCD_IS_ESPECE);
  return sale.findTicket(piece).then(async (template) => {
    const lines = template.LIGNES.filter((l) => !l.DL_TIMBRE);
    if (lines.length < 3) throw new Error('fill: the template ticket ' + piece + ' has fewer than 3 lines');
    for (let i = 0; i < count; i++) {
      const t = await sale.newTicket(ctx, cash);
      const h0 = t.ENTETE;
      t.LIGNES = lines.slice(0, 3 + ((from + i) % Math.min(6, lines.length - 2))).map((l) => ({
        ...l, ID: undefined, PK_ID: util.uuid4(), MD_DOGID: h0.MD_DOGID, DO_PIECE_INTERNAL: h0.DO_PIECE_INTERNAL,
        MD_CAISSE_SESSION: h0.MD_CAISSE_SESSION}));
      t.REGLEMENTS = [];
      const due = M.toCents(T.computeTotals(t).DO_SOLDETTC);
      sale.newPayment(t, mode, Math.ceil(due / 100) * 100, null, cash, null);
      T.computeTotals(t);
      h0.ZTICKET_STATUS = T.STATUS.CLOSED;
      h0.DO_DATEFIN = util.nowText();
      const saved = await chain.sealTicket(t, () => sale.sendSave(sale.saveBody(t)));
      await tenant.noteSequences(saved.ENTETE.MD_CAISSE, common.sequenceOf(saved.ENTETE.DO_PIECE_INTERNAL), null);
    }
    return count;
  });
}

// Fills `count` tickets after the closed ticket `piece`, then reloads the cash desk on a new ticket.
export async function fillTickets(page, piece, count) {
  // In batches, each well within one call's bound on a loaded machine.
  for (let done = 0; done < count; done += 20) await page.evaluate(fillInPage, {piece, count: Math.min(20, count - done), from: done});
  await page.reload();
  await page.waitForSelector('#cashdesk-page:not([hidden])');
  await h.waitIdle(page);
}
