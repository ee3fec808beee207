// A day of tickets stored through the page's own save path, without the screen: each batch of 50 made
// as the cash desk makes new tickets (the look-ups once, the numbers taken together, the headers
// created), each ticket given 3 to 8 lines of a ticket sold through the screen, paid cash, closed
// and signed into the session's chain, stored with one save. The seals do not wait on each
// other: the next ticket's chain look-ups go out while the one before is stored, and the page's
// chain signs them in turn. The browser cases and the page benchmark fill a session so; the page
// is reloaded after, since the screen's ticket is the first of them.
import * as h from './harness.mjs';

// In the page: `count` tickets after the closed ticket `piece` (its lines are the template).
function fillInPage({piece, count, from}) {
  const {saleFlows: sale, signingFlows: chain, deskState: desk, pageDb, ticket: T, money: M, util} = window.VTQ;
  const ctx = desk.context(), cash = desk.state.cash;
  const mode = pageDb.paymentModes().find((m) => m.ZCD_IS_ESPECE);
  // The first is the cash desk's next ticket (the one the screen holds, reopened), the rest fresh ones.
  const made = sale.newTicket(ctx, cash).then((t) => count > 1 ? sale.newTickets(ctx, cash, count - 1).then((rest) => [t, ...rest]) : [t]);
  return Promise.all([sale.findTicket(piece), made]).then(([template, tickets]) => {
    const lines = template.LIGNES.filter((l) => !l.DL_TIMBRE);
    if (lines.length < 3) throw new Error('fill: the template ticket ' + piece + ' has fewer than 3 lines');
    // Each seal begins once the one before is storing, so that the chain takes them in the order of their numbers.
    let turn = Promise.resolve();
    return Promise.all(tickets.map((t, i) => {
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
      let storing;
      const stored = new Promise((resolve) => { storing = resolve; });
      const sealed = turn.then(() => chain.sealTicket(t, () => { storing(); return sale.sendSave(sale.saveBody(t)); }));
      turn = Promise.race([stored, sealed.then(null, () => {})]);
      return sealed;
    })).then(() => count);
  });
}

// Fills `count` tickets after the closed ticket `piece`, then reloads the cash desk.
export async function fillTickets(page, piece, count) {
  // In batches, each well within one call's bound on a loaded machine (WebDriver's script time-out
  // is a minute; a batch takes 10 to 20 s at a load average of 40 on 8 cores).
  const BATCH = 50;
  for (let done = 0; done < count; done += BATCH) {
    await page.evaluate(fillInPage, {piece, count: Math.min(BATCH, count - done), from: done}, 5 * h.START_MS);
  }
  await page.reload();
  await page.waitForSelector('#cashdesk-page:not([hidden])');
  await h.waitIdle(page);
}
