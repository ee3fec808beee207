// A return voucher kept by the page while its header's store is refused, finished at the next
// opening, in both engines: kept as it was made it is finished and signed; rewritten in the
// webview's storage (its quantities and amounts multiplied by 50) it is refused in words, nothing
// of it stored or signed, and the session's verifier names the number it had taken. A payment fix
// kept signed while its header's store is refused likewise: finished as made, refused rewritten.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {CARD, saleSteps} from './sale_steps.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const code = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref).AR_CODEBARRE;
const CASH = demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Espèces').CBINDICE;
const KEY = 'vtq.unfinished-voucher';

eachEngine('a return voucher kept to be finished at the next opening', (engine) => {
  const LONG = {timeout: 180000};
  const rig = {};
  const shared = saleSteps(rig);
  let proxy, page;
  const db = (sql) => h.query(rig.backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const piece = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE.DO_PIECE_INTERNAL);
  const told = (start) => page.waitForFunction((s) => document.getElementById('message-text').textContent.startsWith(s), start);
  const stored = (p) => db(`SELECT ZTICKET_STATUS AS status, DO_SIGNATURE AS sig, DO_TOTALTTC AS total,
                                   (SELECT ROUND(SUM(RG_MONTANT), 2) FROM VTQ_TICKREGLEMENT r WHERE r.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS kept,
                                   (SELECT SUM(DL_QTE) FROM VTQ_TICKLIGNE l WHERE l.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS qty
                              FROM VTQ_TICKENTETE e WHERE DO_PIECE_INTERNAL = '${p}'`);
  const vouchersOf = (sale) => db(`SELECT DO_PIECE_INTERNAL AS v FROM VTQ_TICKENTETE WHERE DO_REF = 'Retour ${sale}'`);
  const verify = async () => {
    const session = db('SELECT CAISSE_SESSION AS s FROM P_DEVICE WHERE CAISSE_SESSION_ETAT = 1')[0].s;
    const {status, last} = h.verifyChain(['--db', rig.backend.db, '--session', session, '--public-key', await h.openingKey(page)]);
    return {status, last};
  };

  // One article sold by card, then its return asked while the voucher's header is refused: the
  // voucher stays kept by the page. Answers the sale's number and the kept item.
  async function returnRefused(ref) {
    const sale = await shared.sellByCard(ref);
    await shared.returnRefused();
    assert.deepEqual(vouchersOf(sale), [], 'nothing of it stored');
    const kept = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), KEY));
    assert.ok(kept && kept.SEAL, 'kept, sealed');
    return {sale, kept};
  }

  before(async () => {
    await startRig(engine, rig);
    ({proxy, page} = rig);
    page.setDefaultTimeout(30000);
    await h.openDemoSession(page, '100');
  });
  after(() => h.stopRig(rig));

  test('kept as it was made: finished after the reload, signed, the chain intact', LONG, async () => {
    const {sale, kept} = await returnRefused('AR000002');
    const v = JSON.parse(kept.TEXT).ticket.ENTETE.DO_PIECE_INTERNAL;
    await page.reload();
    await told('Bon de retour ' + v + ' enregistré.');
    await waitIdle();
    assert.deepEqual(vouchersOf(sale), [{v}]);
    const [voucher] = stored(v);
    const [sold] = stored(sale);
    assert.deepEqual([voucher.status, !!voucher.sig, voucher.qty, voucher.total, voucher.kept], [2, true, -sold.qty, -sold.total, -sold.total]);
    const r = await verify();
    assert.equal(r.status, 0, r.last);
  });

  test('rewritten in the webview\'s storage (quantities and amounts ×50): refused in words, nothing stored or signed', LONG, async () => {
    const {sale, kept} = await returnRefused('AR000003');
    const u = JSON.parse(kept.TEXT);
    const v = u.ticket.ENTETE.DO_PIECE_INTERNAL;
    u.ticket.LIGNES.forEach((l) => { for (const k of ['DL_QTE', 'DL_MONTANTTTC', 'DL_MONTANTHT']) l[k] *= 50; });
    u.ticket.REGLEMENTS.forEach((p) => { p.RG_MONTANT *= 50; });
    for (const k of ['DO_TOTALTTC', 'DO_TOTALHT', 'DO_TOT_QTE']) u.ticket.ENTETE[k] *= 50;
    await page.evaluate(([k, text]) => localStorage.setItem(k, text), [KEY, JSON.stringify({...kept, TEXT: JSON.stringify(u)})]);
    await page.reload();
    await told('Le bon de retour ' + v + ' (retour du ticket ' + sale + ") n'est pas terminé : la copie que ce poste en gardait");
    await waitIdle();
    assert.match(await page.textContent('#message-text'), /refaites le retour s'il est toujours à faire\.$/);
    assert.deepEqual(vouchersOf(sale), [], 'nothing of it stored');
    assert.equal(db(`SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE DO_TOTALTTC < -100`)[0].n, 0);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), null, 'dropped');
    // The number it had taken is missing from the session, and said so.
    const r = await verify();
    assert.equal(r.status, 1);
    assert.match(r.last, new RegExp('^chain broken at ticket n° ' + Number(v.slice(-6)) + ': ticket manquant'));
  });

  // A sale by card fixed into cash while the fixed header's store is refused: the fix signed stays
  // kept by the page. Answers the sale's number, the fixed header's path and the kept item.
  async function fixRefused(ref) {
    const sale = await shared.sellByCard(ref);
    const update = '/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(sale);
    await h.showTicket(page, sale);
    await h.act(page, '#act-fix');
    await page.waitForSelector('#fix-confirm');
    await page.selectOption('#panel-body select', CASH);
    await page.fill('#fix-reason', 'Payé en espèces');
    proxy.refuse(update, 400, JSON.stringify({Message: 'refusé par le banc', status: 400}));
    try {
      await page.click('#fix-confirm');
      await page.waitForSelector('#message-bar.error');
      await waitIdle();
    } finally {
      proxy.release(update);
    }
    const kept = JSON.parse(await page.evaluate(() => localStorage.getItem('vtq.flow.payment-fix')));
    assert.ok(kept && kept.SEAL && JSON.parse(kept.TEXT).header, 'kept signed, sealed');
    return {sale, update, kept};
  }
  const modeOf = (sale) => db(`SELECT N_REGLEMENT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${sale}'`).map((r) => String(r.m));

  test('a payment fix kept signed while its header is refused: finished after the reload as made', LONG, async () => {
    const {sale} = await fixRefused('AR000004');
    await page.reload();
    await told('Règlement du ticket ' + sale + ' corrigé.');
    await waitIdle();
    assert.deepEqual(modeOf(sale), [String(CASH)]);
  });

  test('a payment fix kept signed, rewritten in the webview\'s storage: refused in words, its header not written', LONG, async () => {
    const {sale, update, kept} = await fixRefused('AR000005');
    const u = JSON.parse(kept.TEXT);
    u.header.DO_TOTALTTC *= 50;
    await page.evaluate((text) => localStorage.setItem('vtq.flow.payment-fix', text), JSON.stringify({...kept, TEXT: JSON.stringify(u)}));
    const mark = proxy.mark();
    await page.reload();
    await told('La correction du règlement du ticket ' + sale + " n'est pas terminée : la copie que ce poste en gardait");
    await waitIdle();
    assert.deepEqual(proxy.since(mark).filter((e) => e.path === update), [], 'nothing written');
    assert.deepEqual(modeOf(sale), [String(CARD)]);
    assert.equal(await page.evaluate(() => localStorage.getItem('vtq.flow.payment-fix')), null, 'dropped');
  });
});
