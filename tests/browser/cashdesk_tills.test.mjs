// The ticket on the screen belongs to the cash desk and session this workstation is on, in both
// engines: a change of cash desk with a begun and with an empty ticket on the screen, to a cash
// desk whose affair is missing (no ticket at all); a Z that stops after the tenant took the
// closing, at each of its later steps (no ticket starts, none is paid, the reload finishes the Z
// and nothing rung up is lost); a print the shell never answers.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';
import {CASH, code, demo} from './sale_steps.mjs';

const CARD = demo.MREGLEMENTS.find((m) => m.R_INTITULE === 'Carte bancaire').CBINDICE;
const [C01] = demo.DEVICES;
const C02 = {...C01, CAISSEGID: '5a1f0c1e-0b52-4a43-9d8e-2f0e8a0c0002', CAISSE: 'C02', C_NO: '2', C_DENOMINATION: 'Caisse 2'};
// An affair that no account row of the shop names.
const C03 = {...C01, CAISSEGID: '5a1f0c1e-0b52-4a43-9d8e-2f0e8a0c0003', CAISSE: 'C03', C_NO: '3', C_DENOMINATION: 'Caisse 3',
             C_N_ANALYTIQUE: 1, C_CA_NUM: 'CA0099'};
const Z_TO_FINISH = "La clôture Z de la session n'est pas terminée : la session est déjà close, aucun ticket ne peut plus y " +
    'être commencé, modifié ni réglé. Terminez la clôture avec « Clôture Z ».';

eachEngine('the tills and the Z', (engine) => {
  const rig = {};
  let page, proxy;
  const db = (sql) => h.query(rig.backend.db, sql);
  const waitIdle = () => h.waitIdle(page);
  const message = () => page.textContent('#message-text');
  const onScreen = () => page.evaluate(() => {
    const t = window.VTQ.currentTicket();
    return t && {piece: t.ENTETE.DO_PIECE_INTERNAL, caisse: t.ENTETE.MD_CAISSE, session: t.ENTETE.MD_CAISSE_SESSION, lines: t.LIGNES.length};
  });
  const localDevice = (gid) => db(`SELECT CAISSE_SESSION AS session, CAISSE_SESSION_ETAT AS open FROM P_DEVICE WHERE CAISSEGID = '${gid}'`)[0];
  const tickets = () => db(`SELECT DO_PIECE_INTERNAL AS piece, MD_CAISSE AS caisse, MD_CAISSE_SESSION AS session, ZTICKET_STATUS AS status,
                              (SELECT COUNT(*) FROM VTQ_TICKLIGNE l WHERE l.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS lines,
                              (SELECT COUNT(*) FROM VTQ_TICKREGLEMENT r WHERE r.DO_PIECE_INTERNAL = e.DO_PIECE_INTERNAL) AS payments
                            FROM VTQ_TICKENTETE e ORDER BY ID`);
  async function scan(ref) {
    await page.fill('#code-input', code(ref));
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '' || document.getElementById('message-bar').className.includes('error'));
    await waitIdle();
  }
  async function home() {
    await h.act(page, '#act-home');
    await page.waitForSelector('#landing-page:not([hidden])');
  }
  // From the landing page: this workstation assigned to `device`, then its cash desk, its session
  // opened first when it has none open.
  async function moveTo(device) {
    await page.click('#tile-settings');
    await page.click(`#settings-devices button[data-caisse="${device.CAISSE}"]`);
    await page.waitForFunction(() => /^Poste affecté/.test(document.getElementById('message-text').textContent));
    await waitIdle();
    await page.click('#settings-back');
    if (localDevice(device.CAISSEGID).open === 1) {
      await page.click('#tile-cashdesk');
    } else {
      await page.click('#tile-session');
      await page.fill('#session-float', '50');
      await page.click('#session-open');
    }
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
  }
  // A payment button pressed; with an amount typed first where the field takes one.
  async function payBy(mode, amount) {
    if (amount) await page.fill('#pay-amount', amount);
    // A button drawn off can still be pressed, to be told why nothing happens.
    await page.evaluate((m) => document.querySelector(`#pay-modes button[data-mode="${m}"]`).click(), mode);
    await waitIdle();
  }

  before(async () => {
    ({page, proxy} = await startRig(engine, rig));
    page.setDefaultTimeout(20000);
    // Three cash desks: the data set assigns the workstation to none of them.
    await h.createAccountAndSignIn(page);
    await page.click('#tile-sync');
    await page.setInputFiles('#sync-file-input', {name: 'boutique.json', mimeType: 'application/json',
                                                  buffer: Buffer.from(JSON.stringify({...demo, DEVICES: [C01, C02, C03]}))});
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Données chargées'), null, {timeout: 90000});
    await waitIdle();
    await page.click('#sync-back');
    await moveTo(C01);
  });
  after(() => h.stopRig(rig));

  const AFFAIR = 'Affaire CA0099 introuvable : vérifiez les paramètres de la caisse et lancez la synchronisation.';
  // On a cash desk whose affair is missing: its message, no ticket on the screen, and neither a scan
  // nor a payment stores anything anywhere.
  async function nothingSoldHere() {
    await page.waitForFunction(() => /Affaire CA0099 introuvable/.test(document.getElementById('message-text').textContent));
    assert.equal(await message(), AFFAIR);
    assert.equal(await onScreen(), null);
    assert.equal(await page.textContent('#ticket-piece'), '');
    const before = tickets();
    await scan('AR000004');
    assert.equal(await message(), AFFAIR);
    assert.equal(await onScreen(), null);
    await payBy(CARD, null);
    assert.equal(await message(), 'Aucun ticket en cours.');
    assert.deepEqual(tickets(), before, 'nothing stored, in no session');
  }

  test('a change of cash desk with a begun ticket, to one without its affair: that ticket stays as it was in its own session', async () => {
    await scan('AR000001');
    const begun = await onScreen();
    assert.equal(begun.caisse, C01.CAISSEGID);
    await home();
    await moveTo(C03);
    await nothingSoldHere();
    const kept = tickets().find((t) => t.piece === begun.piece);
    assert.deepEqual([kept.caisse, kept.session, kept.lines, kept.payments], [C01.CAISSEGID, begun.session, 1, 0]);
    assert.deepEqual(tickets().filter((t) => t.caisse !== C01.CAISSEGID), []);
  });

  test('a change to a cash desk that sells, then with its empty ticket to one without its affair, and back', async () => {
    await home();
    await moveTo(C02);
    const c02 = localDevice(C02.CAISSEGID);
    const first = await onScreen();
    assert.deepEqual([first.caisse, first.session, first.lines], [C02.CAISSEGID, c02.session, 0]);
    await scan('AR000003');
    await payBy(CASH, '50');
    assert.deepEqual(tickets().filter((t) => t.caisse === C02.CAISSEGID && t.lines).map((t) => [t.piece, t.session, t.status, t.lines]),
                     [[first.piece, c02.session, 2, 1]]);
    const empty = await onScreen();
    assert.deepEqual([empty.caisse, empty.lines], [C02.CAISSEGID, 0]);
    await home();
    await moveTo(C03);
    await nothingSoldHere();
    // Back on the cash desk that sells: its own ticket again.
    await home();
    await moveTo(C02);
    await page.waitForFunction(() => !!window.VTQ.currentTicket());
    assert.equal((await onScreen()).piece, empty.piece);
  });

  // Each step after the tenant took the closing refused once: the Z says it did not finish and how
  // to finish it; no ticket starts, none is paid; the reload finishes it and keeps every sale.
  // (The tables are not emptied here: the other cash desks' sessions are open on this workstation.)
  const steps = ['/api/cashdesk/pdevice/update', '/api/cashdesk/tickcurrentpieces/delete', '/api/cashdesk/run-zclosing'];
  for (const step of steps) {
    test(`a Z stopped at ${step} after the hand-over: no sale in the closed session, the reload finishes it`, async () => {
      if (await page.isVisible('#session-page')) {
        await page.fill('#session-float', '50');
        await page.click('#session-open');
        await page.waitForSelector('#cashdesk-page:not([hidden])');
        await waitIdle();
      }
      await scan('AR000001');
      await payBy(CASH, '50');
      const session = localDevice(C02.CAISSEGID).session;
      const sold = tickets().filter((t) => t.session === session && t.status === 2).map((t) => t.piece);
      // The device update is the first of its path after the hand-over (the opening updated before).
      const p = step === '/api/cashdesk/pdevice/update' ? step + '/' + db(`SELECT ID FROM P_DEVICE WHERE CAISSEGID = '${C02.CAISSEGID}'`)[0].ID : step;
      proxy.refuse(p, 500, '{"Message":"Erreur interne","status":500}');
      await h.act(page, '#act-z');
      await page.click('#modal-yes');
      await page.click('#count-confirm');
      await page.waitForFunction(() => /^La clôture Z n'est pas terminée/.test(document.getElementById('message-text').textContent));
      await waitIdle();
      proxy.release(p);
      assert.match(await message(), /Relancez « Clôture Z » \(sans recompter la caisse\).*Aucune vente n'est possible d'ici là\.$/);
      const held = tickets();
      const otherDesks = held.filter((t) => t.caisse !== C02.CAISSEGID);
      assert.ok(otherDesks.length > 0, 'the first cash desk still has its begun ticket');
      await scan('AR000003');
      assert.equal(await message(), Z_TO_FINISH);
      await payBy(CARD, null);
      assert.equal(await message(), Z_TO_FINISH);
      assert.deepEqual(tickets(), held, 'nothing started nor paid in the closed session');
      assert.ok(held.filter((t) => t.session === session).every((t) => t.status === 2 || t.status === 3), 'every ticket of the session closed or cancelled');
      // The tenant keeps every sale with its closing; the reload finishes the Z.
      const kept = await page.evaluate((s) => window.VTQ.tenant.closedTickets(s), session);
      assert.deepEqual(sold.filter((x) => !kept.includes(x)), []);
      await page.reload();
      await page.waitForSelector('#session-page:not([hidden])', {timeout: 60000});
      await page.waitForFunction(() => document.getElementById('message-text').textContent === 'Clôture Z terminée : la session est close.');
      // The other cash desk's session is open here: its tickets are not emptied with this one's.
      assert.deepEqual(tickets().filter((t) => t.caisse !== C02.CAISSEGID), otherDesks);
      assert.deepEqual(tickets().filter((t) => t.session === session && t.status < 2), []);
    });
  }

  test('a print the shell never answers: past its bound the receipt counts as not printed, told; the next print goes on', async () => {
    await page.fill('#session-float', '50');
    await page.click('#session-open');
    await page.waitForSelector('#cashdesk-page:not([hidden])');
    await waitIdle();
    await page.evaluate(() => {
      window.VTQ.printing.setBounds({direct: 500, dialog: 500});
      window.__shellAnswers.print_page = () => new Promise(() => {});
    });
    await scan('AR000001');
    const piece = (await onScreen()).piece;
    await payBy(CASH, '50');
    await page.waitForFunction(() => /n'a pas répondu à temps/.test(document.getElementById('message-text').textContent));
    assert.match(await message(), new RegExp(`^Ticket ${piece} enregistré\\.`));
    assert.equal(db(`SELECT DO_PRINT_NB AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].n, 0);
    await page.evaluate(() => { delete window.__shellAnswers.print_page; });
    await scan('AR000003');
    const next = (await onScreen()).piece;
    await payBy(CASH, '50');
    await page.waitForFunction((p) => document.getElementById('message-text').textContent.startsWith('Ticket ' + p + ' enregistré'), next);
    await waitIdle();
    assert.equal(db(`SELECT DO_PRINT_NB AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${next}'`)[0].n, 1);
  });
});
