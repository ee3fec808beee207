// The cash desk's flows played through the screens against the real back end: loading the data
// sets, assigning the workstation, opening a session and the cash-desk screen, a new ticket,
// selling (scan, variant, composed article), paying and saving, pausing and resuming, the lists
// of tickets, a duplicate. Each flow's requests, as the back end received them, are compared with
// the sequence the cash desk must send, and the database is checked afterwards.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';
import {eachEngine, startRig} from './engines.mjs';

const demo = JSON.parse(fs.readFileSync(path.join(h.SOURCE_DIR, 'ui/demo/demo-shop.json'), 'utf8'));
const DEVICE = demo.DEVICES[0];
const GID = DEVICE.CAISSEGID;
const ONE = {PAGINATED: true, PAGESIZE: 1, PAGENUMBER: 1};
const D = '/api/cashdesk/datas/';
const SESSION_MEMBERS = ['SITE_SESSION', 'SITE_SESSION_ETAT', 'SITE_SESSION_OUVERTURE', 'CAISSE_SESSION',
  'CAISSE_SESSION_ETAT', 'CAISSE_SESSION_OUVERTURE', 'CAISSE_SESSION_OUVERTURE_PAR_LOCALGID',
  'CAISSE_SESSION_OFFLINE_TRRSA_PK', 'LASTSEQ_TICKET', 'LASTSEQ_DUPLICATA'];

// An open session's device record carries no closing: the time and balances of the one before go.
const NO_CLOSING = createRequire(import.meta.url)(path.join(h.SOURCE_DIR, 'ui/js/records.js')).openedDevice();
const post = (p, body) => ({method: 'POST', path: p, body});
const get = (p) => ({method: 'GET', path: p, body: undefined});
const pick = (r, names) => Object.fromEntries(names.filter((n) => r[n] !== undefined).map((n) => [n, r[n]]));
const answerOf = (entry) => JSON.parse(entry.answerText);
// A signed record's number in the session, from its signed text.
const seqOf = (header) => Number((/\nSEQ=(\d+)/.exec(header.DO_SIGNATURE_DATA || '') || [0, -1])[1]);

eachEngine('cash-desk flows', (engine) => {
  const rig = {};
  let backend, proxy, page;
  const served = {};

  async function backendStatus(p) {
    const headers = {'Content-Type': 'application/json'};
    if (backend.token) headers['X-VTQ-Local-Token'] = backend.token;
    return (await fetch(backend.url + p, {method: 'POST', headers, body: '{"CBMARQ":1,"PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1}'})).status;
  }
  const tenantDevice = () => page.evaluate((gid) => window.VTQ.tenant.devices().find((d) => d.CAISSEGID === gid), GID);
  const site = () => page.evaluate(() => window.VTQ.tenant.site());
  const user = () => page.evaluate(() => JSON.parse(localStorage.getItem('vtq.session')).user);
  const db = (sql) => h.query(backend.db, sql);

  before(async () => {
    ({backend, proxy, page} = await startRig(engine, rig));
    // The reference routes and the sync-down may be absent from this back end: the flows that
    // need them run only where the back end serves them.
    served.syncDown = (await backendStatus('/api/cashdesk/sync-down')) !== 404;
    served.datas = (await backendStatus(D + 'pparams/get')) !== 404;
    page.setDefaultTimeout(10000);
    await h.createAccountAndSignIn(page);
  });
  after(() => h.stopRig(rig));

  // Back to the landing page from whichever screen is shown.
  async function toLanding() {
    for (const [pageId, back] of [['settings', 'settings-back'], ['syncdown', 'sync-back'], ['session', 'session-back'], ['cashdesk', 'act-home']]) {
      if (await page.isVisible('#' + pageId + '-page')) await h.act(page, '#' + back);
    }
    await page.waitForSelector('#landing-page:not([hidden])');
  }

  async function waitIdle() {
    await page.waitForFunction(() => !document.body.classList.contains('busy'));
  }

  // Assigns this workstation to the demo cash desk from the settings page; the requests it sent.
  async function assignWorkstation() {
    await toLanding();
    await page.click('#tile-settings');
    const mark = proxy.mark();
    await page.click('#settings-devices button[data-caisse="' + DEVICE.CAISSE + '"]');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    return proxy.since(mark);
  }

  test('a data-set file that lacks data sets: the failed sync-down sends neither delete_all nor sync', async () => {
    await page.click('#tile-sync');
    const mark = proxy.mark();
    await page.setInputFiles('#sync-file-input', {name: 'incomplet.json', mimeType: 'application/json', buffer: Buffer.from('{"DEVICES":[]}')});
    await page.waitForSelector('#message-bar:not([hidden])');
    await waitIdle();
    const got = proxy.since(mark);
    h.expectRequests(assert, got, [post('/api/cashdesk/sync-down', {DEVICES: []})]);
    let expected = h.DEFAULT_ERROR;
    try { expected = JSON.parse(got[0].answerText).Message || expected; } catch { /* not JSON */ }
    // The back end's own text, in the cashier's words where it tells him nothing he can act on.
    if (expected !== h.DEFAULT_ERROR) expected = await page.evaluate(([s, m]) => window.VTQ.api.cashierText(s, m, '/api/cashdesk/sync-down'), [got[0].status, expected]);
    assert.equal(await page.textContent('#message-text'), expected);
    assert.equal(await page.textContent('#step-sync'), 'échec');
    assert.equal(await page.textContent('#step-devices'), 'en attente');
    await h.shot(page, 'syncdown-failed');
  });

  // The store refusing a data set answers 400 with the database's words (here a row of the taxes
  // given twice): they are shown, after the words that say the data was refused, not the text for
  // a fault of the service.
  test('a sync-down refused by the back end shows its words', async () => {
    const SYNC = '/api/cashdesk/sync-down';
    const REFUSED = 'Execution Error: error returned from database: (code: 2067) UNIQUE constraint failed: F_TAXE.TA_CODE';
    proxy.refuse(SYNC, 400, JSON.stringify({Message: REFUSED, status: 400}));
    try {
      await toLanding();
      await page.click('#tile-sync');
      await page.setInputFiles('#sync-file-input', {name: 'refuse.json', mimeType: 'application/json', buffer: Buffer.from('{"DEVICES":[]}')});
      await page.waitForSelector('#message-bar:not([hidden])');
      await waitIdle();
      assert.equal(await page.textContent('#message-text'), 'Le service local a refusé les données : ' + REFUSED);
      assert.equal(await page.textContent('#step-sync'), 'échec');
      assert.equal(await page.textContent('#step-devices'), 'en attente');
    } finally { proxy.release(SYNC); }
  });

  test('loading the demo shop: sync-down, the device steps, then this workstation becomes its one cash desk', async (t) => {
    const devices = demo.DEVICES.map((d) => ({...d, CAISSE_SESSION_OUVERTURE_PAR_LOCALGID: null}));
    if (!served.syncDown) {
      // Without the sync-down route the device steps are taken by hand: the device record through
      // the device route, and the page's and the tenant's own copies.
      t.diagnostic('sync-down not served by this back end: data sets seeded through pdevice/sync');
      const headers = {'Content-Type': 'application/json'};
      if (backend.token) headers['X-VTQ-Local-Token'] = backend.token;
      assert.equal((await fetch(backend.url + '/api/cashdesk/pdevice/sync', {method: 'POST', headers, body: JSON.stringify(devices)})).status, 201);
      await page.evaluate((data) => { window.VTQ.pageDb.fill(data); window.VTQ.tenant.rememberDataSets(data); }, {...demo, DEVICES: devices});
      checkAssignment(await assignWorkstation(), await tenantDevice(), false);
      return;
    }
    await toLanding();
    const mark = proxy.mark();
    await page.click('#landing-demo');
    await page.waitForFunction(() => document.getElementById('message-text').textContent.startsWith('Poste affecté'));
    await waitIdle();
    const got = proxy.since(mark);
    h.expectRequests(assert, got.slice(0, 4), [
      post('/api/cashdesk/sync-down', demo),
      post('/api/cashdesk/pdevice/get', {}),
      post('/api/cashdesk/pdevice/delete_all', {}),
      post('/api/cashdesk/pdevice/sync', devices)
    ]);
    assert.deepEqual(answerOf(got[0]), {status: 'success'});
    checkAssignment(got.slice(4), await tenantDevice(), false);
    assert.equal(db('SELECT COUNT(*) AS n FROM F_ARTICLE')[0].n, demo.ARTICLES.length);
    assert.equal(db('SELECT COUNT(*) AS n FROM F_CLIENT')[0].n, demo.CLIENTS.length);
    await h.shot(page, 'syncdown-done');
  });

  // A device record read, as the page posts it back: an open session's closing members empty, not
  // the zeros the read answers for them.
  const meant = (d) => (d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT === 1 ? {...d, ...NO_CLOSING} : d);
  // GET find; for an open session of the tenant's, the numbers it starts after kept beside the
  // piece in progress (their row and the piece looked up together, then the row written with the
  // tenant's last numbers, or the piece's when it is further); POST update with the whole record
  // and the tenant's session members, GET find, and with a sequence above 0 the current piece's
  // look-up; the rest is checked by the caller.
  function checkAssignment(got, remote, withPiece) {
    const find = get('/api/cashdesk/pdevice/find/' + encodeURIComponent(GID));
    h.expectRequests(assert, got.slice(0, 1), [find]);
    let rest = got.slice(1);
    if (remote.CAISSE_SESSION_ETAT === 1) {
      const key = GID + '#OUVERTURE';
      const [, piece] = h.expectRequestSet(assert, rest.slice(0, 2), [
        post('/api/cashdesk/tickcurrentpieces/get', (b) => b.MD_CAISSE === key && b.PAGESIZE === 1),
        post('/api/cashdesk/tickcurrentpieces/get', (b) => b.MD_CAISSE === GID && b.PAGESIZE === 1)]);
      const at = answerOf(piece)[0];
      // The numbers signed with the session's key.
      const numbers = [Math.max(remote.LASTSEQ_TICKET || 0, at ? Number(at.DC_PIECE.slice(-6)) : 0), remote.LASTSEQ_DUPLICATA || 0];
      const opening = (b) => { try { return /\nOUVERTURE=([^\n]*)$/.exec(JSON.parse(b.DC_PIECE).DATA)[1].split('|'); } catch (e) { return []; } };
      h.expectRequests(assert, rest.slice(2, 3), [post('/api/cashdesk/tickcurrentpieces/create', (b) =>
        b.MD_CAISSE === key && b.MD_CAISSE_SESSION === remote.CAISSE_SESSION && !!JSON.parse(b.DC_PIECE).SIGNATURE &&
        opening(b).slice(1, 5).join('|') === [GID, remote.CAISSE_SESSION, ...numbers.map((n) => n || '')].join('|'))]);
      rest = rest.slice(3);
    }
    const expected = [post('/api/cashdesk/pdevice/update/' + answerOf(got[0]).ID, meant({...answerOf(got[0]), ...pick(remote, SESSION_MEMBERS)})),
                      find];
    if (withPiece) expected.push({method: 'POST', path: '/api/cashdesk/tickcurrentpieces/get'});
    h.expectRequests(assert, rest.slice(0, expected.length), expected);
    return rest.slice(expected.length);
  }

  test('assigning the workstation: the current piece created with the sequence, moved forward, never back', async () => {
    const s = await site();
    const pieceKeys = {MD_SITEGID: s.SITEGID, MD_CAISSE: GID, ...ONE};
    for (const c of [{seq: 41, expect: 'create', piece: 'C01-000041'}, {seq: 45, expect: 'update', piece: 'C01-000045'},
                     {seq: 30, expect: 'none', piece: 'C01-000045'}]) {
      await page.evaluate(([gid, seq]) => window.VTQ.tenant.updateDevice(gid, {LASTSEQ_TICKET: seq}), [GID, c.seq]);
      const got = await assignWorkstation();
      const rest = checkAssignment(got, await tenantDevice(), true);
      assert.deepEqual(h.shape(got[3]).body, pieceKeys);
      const device = answerOf(got[2]);
      if (c.expect === 'create') {
        h.expectRequests(assert, rest, [post('/api/cashdesk/tickcurrentpieces/create', (b) =>
          /^[0-9a-f-]{36}$/.test(b.PK_ID) && b.DC_PIECE === c.piece && b.MD_SITEGID === s.SITEGID && b.MD_SITE === s.SITE &&
          b.MD_CAISSE === GID && b.MD_CAISSE_SESSION === device.CAISSE_SESSION && !('ID' in b))]);
      } else if (c.expect === 'update') {
        const found = answerOf(got[3])[0];
        h.expectRequests(assert, rest, [post('/api/cashdesk/tickcurrentpieces/update/' + encodeURIComponent(found.PK_ID),
          {ID: found.ID, PK_ID: found.PK_ID, MD_SITEGID: s.SITEGID, MD_SITE: s.SITE, MD_CAISSE: GID,
           MD_CAISSE_SESSION: device.CAISSE_SESSION, DC_PIECE: c.piece})]);
      } else {
        assert.deepEqual(rest, []);
      }
      const rows = db("SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE instr(MD_CAISSE, '#') = 0");
      assert.deepEqual(rows, [{DC_PIECE: c.piece}], 'sequence ' + c.seq);
      assert.equal(db("SELECT LASTSEQ_TICKET AS n FROM P_DEVICE")[0].n, c.seq);
    }
    await h.shot(page, 'settings-assigned');
  });

  test('opening a session, then the cash-desk screen and a new ticket with the piece in progress', async (t) => {
    await toLanding();
    await page.click('#tile-session');
    await page.fill('#session-float', '150');
    const seqBefore = (await tenantDevice()).LASTSEQ_TICKET;
    const mark = proxy.mark();
    await page.click('#session-open');
    await page.waitForSelector('#message-bar:not([hidden])');
    await waitIdle();
    const got = proxy.since(mark);
    // The new ticket's number is noted by the tenant as soon as it is taken (46, see below).
    const taken = await tenantDevice();
    assert.equal(taken.LASTSEQ_TICKET, 46);
    const remote = {...taken, LASTSEQ_TICKET: seqBefore};
    const s = await site();
    const me = await user();
    assert.equal(remote.CAISSE_SESSION_ETAT, 1);
    assert.equal(remote.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID, me.GID);
    // The local record read first (an open session there is never replaced); then the tenant's
    // session reaches the workstation's record, then the float and the sequences.
    h.expectRequests(assert, got.slice(0, 1), [get('/api/cashdesk/pdevice/find/' + encodeURIComponent(GID))]);
    let rest = checkAssignment(got.slice(1), remote, true);
    const found = answerOf(rest[0]);
    assert.deepEqual(h.shape(rest[0]), post('/api/cashdesk/pdevice/get', {CAISSEGID: GID, CAISSE_SESSION: remote.CAISSE_SESSION, ...ONE}));
    const local = answerOf(rest[0])[0];
    h.expectRequests(assert, rest.slice(1, 3), [
      post('/api/cashdesk/pdevice/update/' + local.ID, {...local, ...NO_CLOSING, CAISSE_SESSION_OUVERTURE_FOND_CAISSE: 150,
                                                        LASTSEQ_TICKET: remote.LASTSEQ_TICKET, LASTSEQ_DUPLICATA: remote.LASTSEQ_DUPLICATA}),
      post('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: s.SITEGID, MD_CAISSE: GID, ...ONE})
    ]);
    assert.ok(found);
    const row = db('SELECT CAISSE_SESSION, CAISSE_SESSION_ETAT, CAISSE_SESSION_OUVERTURE_FOND_CAISSE AS F FROM P_DEVICE')[0];
    assert.deepEqual(row, {CAISSE_SESSION: remote.CAISSE_SESSION, CAISSE_SESSION_ETAT: 1, F: 150});

    // Opening the cash-desk screen: the device refresh from the tenant's record, then the context.
    // The look-ups that need nothing of the device record go out with the refresh, those that take
    // a member of it after the second find: compared as a set, the order on the wire being the engine's.
    rest = rest.slice(3);
    const beforeRefresh = answerOf(h.findRequest(rest, 'GET', '/api/cashdesk/pdevice/find/' + encodeURIComponent(GID)));
    const opening = [
      get('/api/cashdesk/pdevice/find/' + encodeURIComponent(GID)),
      post('/api/cashdesk/pdevice/update/' + beforeRefresh.ID, meant({...beforeRefresh, LASTSEQ_TICKET: remote.LASTSEQ_TICKET,
                                                                      LASTSEQ_DUPLICATA: remote.LASTSEQ_DUPLICATA})),
      get('/api/cashdesk/pdevice/find/' + encodeURIComponent(GID)),
      post(D + 'pparams/get', {CBMARQ: 1, ...ONE})
    ];
    if (!served.datas) {
      t.diagnostic('reference list routes not served by this back end: the flow stops at its first lists');
      h.expectRequestSet(assert, rest.filter((e) => !e.path.startsWith(D)), opening.slice(0, 3));
      assert.ok(h.findRequest(rest, 'POST', D + 'pparams/get'));
      assert.equal(await page.textContent('#message-text'), h.DEFAULT_ERROR);
      return;
    }
    opening.push(
      post(D + 'fnparams/get', {CBMARQ: 1, ...ONE}), post(D + 'vxparams/get', {CBMARQ: 1, ...ONE}),
      post(D + 'pdevises/get', {D_MAIN: 1, ...ONE}), post(D + 'fdepot/get', {DE_PRINCIPAL_F: true, ...ONE}),
      post(D + 'psouchevente/get', {SV_PRINCIPAL_F: true, ...ONE}),
      post(D + 'psouchevente/get', {DO_SOUCHE: DEVICE.C_DO_SOUCHE, ...ONE}),
      post(D + 'fcomptea/get', {CA_NUM: DEVICE.C_CA_NUM, IS_AFFAIRE: 1, ...ONE}),
      post(D + 'cbsyslibre/get', {}),
      post(D + 'ftarif/get', undefined), post(D + 'ftarifselect/get', undefined));
    const openingGot = h.expectRequestSet(assert, rest.slice(0, opening.length), opening);
    for (const e of openingGot.slice(-2)) {
      assert.equal(e.headers['content-type'], undefined, 'no body, no Content-Type');
      assert.ok(Array.isArray(answerOf(e)) && answerOf(e).length > 0, 'every row');
    }
    // A new ticket: nothing to reopen, so the next number and a new header. After the two looks
    // for a ticket to reopen, the new ticket's look-ups go out together, then the number and the
    // collaborator, then the header: compared as a set.
    rest = rest.slice(opening.length);
    const keys = {MD_SITEGID: s.SITEGID, MD_CAISSE: GID, MD_CAISSE_SESSION: remote.CAISSE_SESSION, MD_CAISSIERGID: me.GID};
    h.expectRequests(assert, rest.slice(0, 2), [
      post('/api/cashdesk/tickets-entetes/get', {...keys, ZTICKET_STATUS: [0]}),
      post('/api/cashdesk/tickets-entetes/get', {...keys, DO_SOLDETTC: 0, ZTICKET_STATUS: [1]})]);
    rest = rest.slice(2);
    const piece = answerOf(h.findRequest(rest, 'POST', '/api/cashdesk/tickcurrentpieces/get'))[0];
    const deviceNow = answerOf(h.findRequest(rest, 'GET', '/api/cashdesk/pdevice/find/' + encodeURIComponent(GID)));
    const expected = [
      post(D + 'fclients/get', {CT_NUM: DEVICE.C_COMPTOIR_CTNUM, ...ONE}),
      post(D + 'fdepot/get', {DE_NO: demo.DEPOTS[0].DE_NO, ...ONE}),
      post(D + 'psouchevente/get', {DO_SOUCHE: DEVICE.C_DO_SOUCHE, ...ONE}),
      post(D + 'fcomptea/get', {CA_NUM: DEVICE.C_CA_NUM, IS_AFFAIRE: 1, ...ONE}),
      post('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: s.SITEGID, MD_CAISSE: GID, ...ONE}),
      post('/api/cashdesk/tickcurrentpieces/update/' + encodeURIComponent(piece?.PK_ID),
           {ID: piece?.ID, PK_ID: piece?.PK_ID, MD_SITEGID: s.SITEGID, MD_SITE: s.SITE, MD_CAISSE: GID,
            MD_CAISSE_SESSION: remote.CAISSE_SESSION, DC_PIECE: 'C01-000046'}),
      get('/api/cashdesk/pdevice/find/' + encodeURIComponent(GID)),
      post(D + 'fclients/get', {CT_NUM: DEVICE.C_COMPTOIR_CTNUM, ...ONE}),
      post(D + 'fcollaborateurs/get', {CO_NO: DEVICE.C_CO_NO}),
      post(D + 'pdossier/get', {...ONE}),
      post(D + 'fclients/get', {CT_NUM: DEVICE.C_COMPTOIR_CTNUM}),
      post('/api/cashdesk/tickets-entetes/get', (b) => b.DO_PIECE_INTERNAL.operator === 'eq' && /^C01-\d{8}-000046$/.test(b.DO_PIECE_INTERNAL.value)),
      // No document number yet (the server gives it), a document of its own, the session's local identifier.
      post('/api/cashdesk/tickets/create', (b) => b.DO_PIECE === '' && b.ZTICKET_STATUS === 0 && b.ZSYNCUP_FLAG === 0 &&
           b.ZSYNCUP_STATUS === 'pending' && b.DO_TOTALTTC === 0 && b.DO_SIGNATURE === null && b.MD_CAISSIERGID === me.GID &&
           /^[0-9a-f-]{36}$/.test(b.MD_DOGID) && b.MD_LOCALGID === remote.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID && b.MD_CBMARQ === 0 &&
           b.DO_TYPE_OP === 'VENTE' && /^\d{14}$/.test(b.DO_DATE_UTC) && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(b.DO_DATE))
    ];
    h.expectRequestSet(assert, rest, expected);
    assert.ok(deviceNow);
    assert.equal(await page.isVisible('#cashdesk-page'), true);
    assert.match(await page.textContent('#ticket-piece'), /^C01-\d{8}-000046$/);
    assert.deepEqual(db("SELECT DC_PIECE FROM VTQ_TICKCURRENTPIECE WHERE instr(MD_CAISSE, '#') = 0"), [{DC_PIECE: 'C01-000046'}]);
    assert.equal(db('SELECT COUNT(*) AS n FROM VTQ_TICKENTETE WHERE ZTICKET_STATUS = 0')[0].n, 1);
    await h.shot(page, 'cashdesk-new-ticket');
  });

  // The look-ups of one article put on the ticket (its pricing context, and the quantities of it
  // already sold in the session). The whole tariff and tariff-selection lists are those the
  // opening of the cash desk read, and the models' list the first article's since the opening:
  // neither is asked again (`models`: this is the first article).
  function pricing(arRef, header, family, models = false) {
    return [
      post(D + 'farticles/get', {AR_REF: arRef, ...ONE}),
      post(D + 'fclients/get', {CT_NUM: header.DO_TIERS}),
      post(D + 'fartclients/get', {AR_REF: arRef}), post(D + 'fartcomptas/get', {AR_REF: arRef}),
      post(D + 'ftarifgam/get', {AR_REF: arRef}), post(D + 'ftarifqte/get', {AR_REF: arRef}),
      post(D + 'fconditions/get', {AR_REF: arRef}), post(D + 'ftarifcond/get', {AR_REF: arRef}),
      post(D + 'ffamcompta/get', {FA_CODEFAMILLE: family}),
      post(D + 'ffamclient/get', {CT_NUM: header.DO_TIERS, FA_CODEFAMILLE: family}),
      post(D + 'ffamtarif/get', {FA_CODEFAMILLE: family, FT_CATEGORIE: 1}),
      post(D + 'ffamtarifqte/get', {FA_CODEFAMILLE: family, FQ_REFCF: [header.DO_TIERS, 'a01']}),
      ...(models ? [post(D + 'fmodele/get', undefined)] : []),
      post(D + 'fartmodele/get', {AR_REF: arRef}),
      post('/api/cashdesk/tickets-entetes/get', {MD_CAISSE_SESSION: header.MD_CAISSE_SESSION, ZTICKET_STATUS: [0, 1]})
    ];
  }
  const article = (ref) => demo.ARTICLES.find((a) => a.AR_REF === ref);
  const familyOf = (ref) => article(ref).FA_FAMNV1;
  const header = () => page.evaluate(() => window.VTQ.currentTicket().ENTETE);
  // The basket is stored after every change: the whole ticket.
  const saveOf = (piece, check) => post('/api/cashdesk/tickets/update/' + encodeURIComponent(piece), check || ((b) => b.ENTETE && Array.isArray(b.LIGNES)));

  async function scan(code) {
    const mark = proxy.mark();
    await page.fill('#code-input', code);
    await page.press('#code-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('code-input').value === '' || !document.getElementById('message-bar').hidden);
    await waitIdle();
    return proxy.since(mark);
  }

  // A scan's look-ups go out together (the variant, the packaging and the two searches, then the
  // article's context with its family's, known from the search's row), and the save as soon as
  // the line is priced: the scans are compared as sets, the order on the wire being the engine's.
  // A variant's code is looked up in all three ways at once too.
  const lookUps = (code) => [
    post(D + 'fartenumrefs/get', {AE_CODEBARRE: code}), post(D + 'fconditions/get', {CO_CODEBARRE: code}),
    post(D + 'farticles/get', {SEARCH: '%' + code + '%'}),
    post(D + 'farticles/get', {SEARCH: code, PAGINATED: true, PAGESIZE: 150, PAGENUMBER: 1})];

  test('selling: a scanned code, a variant, a composed article; a cash payment closes and saves the ticket', async (t) => {
    if (!served.datas) return t.skip('reference list routes not served by this back end');
    const head = await header();
    const code = article('AR000001').AR_CODEBARRE;
    let got = await scan(code);
    h.expectRequestSet(assert, got, [
      ...lookUps(code),
      ...pricing('AR000001', head, familyOf('AR000001'), true),
      post(D + 'fnomenclatures/get', {AR_REF: 'AR000001'}),
      saveOf(head.DO_PIECE_INTERNAL, (b) => b.LIGNES.length === 1 && b.ENTETE.DO_TOTALTTC === 7.48)
    ]);
    assert.equal(await page.textContent('#total-ttc'), '7,48 €');

    const variant = demo.ARTENUMREFS.find((e) => e.AR_REF === 'AR000027' && e.AG_NO1LIB === 'XS');
    got = await scan(variant.AE_CODEBARRE);
    h.expectRequestSet(assert, got, [...lookUps(variant.AE_CODEBARRE),
                                     ...pricing('AR000027', head, familyOf('AR000027')), saveOf(head.DO_PIECE_INTERNAL)]);

    got = await scan('AR000020');
    const parts = demo.NOMENCLATURES.filter((n) => n.AR_REF === 'AR000020');
    const nomenclature = answerOf(h.findRequest(got, 'POST', D + 'fnomenclatures/get'));
    h.expectRequestSet(assert, got, [
      ...lookUps('AR000020'),
      ...pricing('AR000020', head, familyOf('AR000020')),
      post(D + 'fnomenclatures/get', {AR_REF: 'AR000020'}),
      // each component, with its own tax rows (a family's once, the composed article's asked already)
      ...nomenclature.map((n) => post(D + 'farticles/get', {AR_REF: n.NO_REFDET, ...ONE})),
      ...nomenclature.map((n) => post(D + 'fartcomptas/get', {AR_REF: n.NO_REFDET})),
      ...[...new Set(nomenclature.map((n) => familyOf(n.NO_REFDET)))].filter((f) => f !== familyOf('AR000020'))
        .map((f) => post(D + 'ffamcompta/get', {FA_CODEFAMILLE: f})),
      saveOf(head.DO_PIECE_INTERNAL, (b) => b.LIGNES.length === 3 + parts.length)
    ]);
    assert.equal(nomenclature.length, parts.length);
    assert.equal(await page.count('#lines-body tr'), 3 + parts.length);
    assert.equal(await page.textContent('#total-qty'), '3', 'the articles on the screen: the composed article once');
    await h.shot(page, 'cashdesk-lines');

    await page.fill('#pay-amount', '100');
    const mark = proxy.mark();
    await page.click('#pay-modes button[data-mode="1"]');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    got = proxy.since(mark);
    const piece = head.DO_PIECE_INTERNAL;
    const chainKeys = {MD_CAISSE_SESSION: head.MD_CAISSE_SESSION, ZTICKET_STATUS: [2, 3], DO_PIECE_INTERNAL: {operator: 'ne', value: piece}, ...ONE};
    // The chain's two look-ups go out together: compared as a set.
    h.expectRequestSet(assert, got.slice(0, 2), [
      post('/api/cashdesk/tickets-entetes/get', {...chainKeys, SORT_COLUMN: 'DO_DATE', SORT_DIRECTION: 'desc'}),
      post('/api/cashdesk/tickets-entetes/get', {...chainKeys, SORT_COLUMN: 'DO_SIGNATURE_DATETIME', SORT_DIRECTION: 'desc'})]);
    const shapes = h.expectRequests(assert, got.slice(2, 3), [{method: 'POST', path: '/api/cashdesk/tickets/update/' + encodeURIComponent(piece)}]);
    const saved = shapes[0].body;
    const lines = saved.LIGNES;
    const total = Math.round(lines.reduce((a, l) => a + l.DL_MONTANTTTC, 0) * 100) / 100;
    assert.equal(saved.ENTETE.DO_NB_LIGNES, lines.length);
    // The articles: the composed article once, its components (at no price) not counted.
    // A component names its composed article in AR_REFCOMPOSE, the composed line itself.
    const component = (l) => l.AR_REFCOMPOSE && l.AR_REFCOMPOSE !== l.AR_REF;
    assert.ok(lines.some((l) => l.AR_REF === 'AR000020' && l.AR_REFCOMPOSE === 'AR000020'), 'the composed line names itself');
    const articles = lines.filter((l) => !component(l)).reduce((a, l) => a + l.DL_QTE, 0);
    assert.ok(lines.length > lines.filter((l) => !component(l)).length, 'the ticket holds components');
    assert.equal(saved.ENTETE.DO_TOT_QTE, articles);
    assert.equal(articles, 3);
    const receipt = (await page.evaluate(() => JSON.parse(sessionStorage.getItem('test.printed') || '[]'))).at(-1);
    assert.ok(receipt.replace(/\s/g, '').includes('Articles3'), 'the same count on the receipt: ' + receipt);
    // The composed article's parts in the composition's order, stored so (DL_LIGNE) and printed so,
    // although the store answers the composition newest first.
    const order = parts.slice().sort((a, b) => a.NO_ORDRE - b.NO_ORDRE).map((n) => n.NO_REFDET);
    const stored = lines.filter((l) => component(l) && l.AR_REFCOMPOSE === 'AR000020').sort((a, b) => a.DL_LIGNE - b.DL_LIGNE);
    assert.deepEqual(stored.map((l) => l.AR_REF), order);
    const designs = stored.map((l) => l.DL_DESIGN);
    const at = designs.map((d) => receipt.indexOf(d + ' × '));
    assert.ok(at.every((x, i) => x > 0 && (i === 0 || x > at[i - 1])), 'the parts printed in order: ' + receipt);
    assert.equal(saved.ENTETE.ZTICKET_STATUS, 2);
    assert.equal(saved.ENTETE.ZSYNCUP_FLAG, 0);
    assert.equal(saved.ENTETE.ZSYNCUP_STATUS, 'pending');
    const taxes = JSON.parse(saved.ENTETE.DO_TAXE_ITEMS_JSON);
    assert.equal(Math.round(taxes.reduce((a, x) => a + x.MONTANT_HT + x.MONTANT_TAXE, 0) * 100) / 100, total);
    // The lines' amount before taxes plus the rows' taxes, each code's rounded once.
    assert.equal(saved.ENTETE.DO_TOTALTTC_P, Math.round((saved.ENTETE.DO_TOTALHT + taxes.reduce((a, x) => a + x.MONTANT_TAXE, 0)) * 100) / 100);
    // The demo shop rounds cash to 0.05: the change is given on the total rounded so.
    const rounded = Math.round(total * 20) / 20;
    assert.deepEqual(saved.REGLEMENTS.map((r) => [r.RG_MONTANT, r.RG_ESP_RECU, r.RG_ESP_RENDU, r.RG_MONTANT_F]),
                     [[total, 100, Math.round((100 - rounded) * 100) / 100, rounded]]);
    assert.equal(lines[0].DL_PUTTC, 7.48);
    assert.equal(lines[1].DL_PUTTC, demo.TARIFGAMS.find((g) => g.AR_REF === 'AR000027' && g.AG_NO1 === variant.AG_NO1 && g.TG_REFCF === 'a01').TG_PRIX);
    assert.deepEqual(lines.filter((l) => component(l) && l.AR_REFCOMPOSE === 'AR000020').map((l) => l.DL_MONTANTTTC), parts.map(() => 0));
    // Once stored, the tickets' chain's end is written beside the piece in progress; then the next ticket starts.
    const endKey = GID + '#TICKET';
    const endText = piece + '#' + String(seqOf(saved.ENTETE)).padStart(6, '0');
    h.expectRequests(assert, got.slice(3, 5), [
      post('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: head.MD_SITEGID, MD_CAISSE: endKey, ...ONE}),
      {method: 'POST', path: answerOf(got[3]).length ? '/api/cashdesk/tickcurrentpieces/update/' + encodeURIComponent(answerOf(got[3])[0].PK_ID)
                                                     : '/api/cashdesk/tickcurrentpieces/create',
       body: (b) => b.MD_CAISSE === endKey && b.MD_CAISSE_SESSION === head.MD_CAISSE_SESSION && b.DC_PIECE === endText}]);
    // The receipt printed, its print is counted; then the next ticket's look-up.
    h.expectRequests(assert, got.slice(5, 6), [post('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(piece),
                                                    (b) => b.DO_PRINT_NB === 1 && !!b.DO_PRINT_AT && b.DO_PRINT_AT === b.DO_PRINT_LAST)]);
    assert.equal(saved.ENTETE.DO_PRINT_NB, 0, 'the closing stores no print');
    assert.equal(h.shape(got[6]).path, '/api/cashdesk/tickets-entetes/get');
    // The new header's look-up and its creation go out together, last.
    assert.ok(got.slice(-2).some((e) => h.shape(e).path === '/api/cashdesk/tickets/create'));

    const row = db(`SELECT ZTICKET_STATUS AS s, DO_TOTALTTC AS ttc, DO_NB_LIGNES AS n, DO_SIGNATURE AS sig, DO_SIGNATURE_DATA AS data
                    FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0];
    assert.deepEqual({...row, sig: typeof row.sig}, {s: 2, ttc: total, n: lines.length, sig: 'string', data: saved.ENTETE.DO_SIGNATURE_DATA});
    assert.match(row.data, /^VTQ-SIG-4 TICKET\nSEQ=\d+\nENTETE=/);
    // Lines and payments carry their ticket's document and local identifier, and their markers.
    assert.deepEqual(lines.map((l) => [l.MD_CBMARQ, l.DL_NO, l.DL_LIGNE]), lines.map((l, i) => [i + 1, i + 1, 1000 * (i + 1)]));
    assert.ok([...lines, ...saved.REGLEMENTS].every((r) => r.MD_DOGID === saved.ENTETE.MD_DOGID && r.MD_LOCALGID === saved.ENTETE.MD_LOCALGID));
    assert.deepEqual(saved.REGLEMENTS.map((r) => [r.MD_CBMARQ, r.N_REGLEMENT_MODE, r.RG_PROV]), [[1, '1', 0]]);
    assert.equal(db(`SELECT COUNT(*) AS n FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '${piece}'`)[0].n, lines.length);
    assert.deepEqual(db(`SELECT RG_MONTANT AS m FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = '${piece}'`), [{m: total}]);
    assert.equal(await page.textContent('#total-ttc'), '0,00 €');
    await h.shot(page, 'cashdesk-paid');
  });

  test('pausing, the paused list and resuming; a slow answer cannot be doubled; the last ticket and the session\'s tickets', async (t) => {
    if (!served.datas) return t.skip('reference list routes not served by this back end');
    await scan(article('AR000002').AR_CODEBARRE);
    // Depot 1 holds 124 of AR000002, none sold yet in the session, nor by the site before it.
    assert.deepEqual(await h.stockShown(page), [['AR000002', 124]]);
    const paused = await header();
    let mark = proxy.mark();
    await h.act(page, '#act-pause');
    await page.waitForSelector('#message-bar.success');
    await waitIdle();
    let got = proxy.since(mark);
    assert.equal(h.shape(got[0]).path, '/api/cashdesk/tickets/update/' + encodeURIComponent(paused.DO_PIECE_INTERNAL));
    assert.equal(h.shape(got[0]).body.ENTETE.ZTICKET_STATUS, 1);
    // The new header's look-up and its creation go out together, last.
    assert.ok(got.slice(-2).some((e) => h.shape(e).path === '/api/cashdesk/tickets/create'), 'a paused ticket with an amount due is not reopened');
    const fresh = await header();

    // The list's answer is held back: the button stays disabled and a second press sends nothing.
    proxy.closeGate('/api/cashdesk/tickets-entetes/get');
    mark = proxy.mark();
    try {
      await h.act(page, '#act-paused');
      assert.equal(await page.isDisabled('#act-paused'), true);
      await page.click('#act-paused', {force: true});
    } finally {
      proxy.openGate('/api/cashdesk/tickets-entetes/get');
    }
    await page.waitForSelector('#panel:not([hidden])');
    h.expectRequests(assert, proxy.since(mark), [
      post('/api/cashdesk/tickets-entetes/get', {ZTICKET_STATUS: [1], SORT_COLUMN: 'MD_DATE_CREATION', SORT_DIRECTION: 'desc'})]);
    await h.shot(page, 'paused-list');
    // A row reads when its ticket was made as the screen writes times, "16/12/2026 09:07:30", not
    // as the record keeps it.
    const made = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}:\d{2}:\d{2})\.\d{3}Z$/.exec(paused.MD_DATE_CREATION);
    assert.ok(made, paused.MD_DATE_CREATION);
    assert.equal(await page.textContent(`#panel-body button[data-piece="${paused.DO_PIECE_INTERNAL}"] span`),
                 `${paused.DO_PIECE_INTERNAL} · ${made[3]}/${made[2]}/${made[1]} ${made[4]}`);
    // The session's sales of the line's article are held until the resumed ticket is saved and
    // drawn: the line shows its stock once they are answered.
    const sales = '/api/cashdesk/tickets-entetes/get';
    const resumedSave = proxy.answered(saveOf(paused.DO_PIECE_INTERNAL).path);
    proxy.closeGate(sales);
    mark = proxy.mark();
    try {
      await page.click(`#panel-body button[data-piece="${paused.DO_PIECE_INTERNAL}"]`);
      await page.waitForSelector('#panel', {state: 'hidden'});
      await resumedSave;
      assert.deepEqual(await h.stockShown(page), [['AR000002', null]], 'no stock while the session\'s sales are out');
    } finally {
      proxy.openGate(sales);
    }
    await waitIdle();
    got = proxy.since(mark);
    // The resumed ticket's line gets its pricing context read again (the line found in the
    // session is its own: no header is read), then the ticket is saved active.
    // After the find, the look-ups of the context go out together, and the save as soon as the
    // line is priced: compared as a set.
    const lookups = pricing('AR000002', paused, familyOf('AR000002'));
    h.expectRequests(assert, got.slice(0, 1), [get('/api/cashdesk/tickets/find/' + encodeURIComponent(paused.DO_PIECE_INTERNAL))]);
    h.expectRequestSet(assert, got.slice(1), [...lookups,
      saveOf(paused.DO_PIECE_INTERNAL, (b) => b.ENTETE.ZTICKET_STATUS === 0 && b.LIGNES.length === 1)]);
    assert.equal(await page.textContent('#ticket-piece'), paused.DO_PIECE_INTERNAL);
    assert.deepEqual(await h.stockShown(page), [['AR000002', 124]], 'the resumed line shows its stock again');

    mark = proxy.mark();
    await h.act(page, '#act-last');
    await waitIdle();
    got = proxy.since(mark);
    // Of the session's signed tickets the one signed last is the last sale: read by its number
    // (the tenant keeps the chain's last), never the session's headers.
    const signed = db(`SELECT DO_PIECE_INTERNAL, ZTICKET_STATUS, DO_SIGNATURE_DATA FROM VTQ_TICKENTETE
                       WHERE MD_CAISSE_SESSION = '${fresh.MD_CAISSE_SESSION}' AND ZTICKET_STATUS IN (2, 3)`);
    const last = signed.reduce((a, b) => (seqOf(b) > seqOf(a) ? b : a));
    h.expectRequests(assert, got, [get('/api/cashdesk/tickets/find/' + encodeURIComponent(last.DO_PIECE_INTERNAL))]);
    // The last sale closed, not the ticket in progress; a closed ticket offers no save.
    assert.equal(last.ZTICKET_STATUS, 2);
    assert.equal(await page.textContent('#ticket-piece'), last.DO_PIECE_INTERNAL);
    assert.equal(await page.isVisible('#act-save'), false);

    mark = proxy.mark();
    await h.act(page, '#act-session');
    await page.waitForSelector('#panel:not([hidden])');
    got = proxy.since(mark);
    // The headers and the payments go out together: compared as a set.
    const [heads] = h.expectRequestSet(assert, got, [
      post('/api/cashdesk/tickets-entetes/get', {MD_CAISSE_SESSION: fresh.MD_CAISSE_SESSION, SORT_COLUMN: 'MD_DATE_CREATION', SORT_DIRECTION: 'desc'}),
      post('/api/cashdesk/tickets-reglements/get', {MD_CAISSE_SESSION: fresh.MD_CAISSE_SESSION})]);
    assert.equal(answerOf(heads).length, 3);
    await h.shot(page, 'session-tickets');
  });

  test('a duplicate of the closed ticket, its trace and the free fields; a new ticket reopens the active one', async (t) => {
    if (!served.datas) return t.skip('reference list routes not served by this back end');
    const closed = db('SELECT DO_PIECE_INTERNAL AS p, MD_SITEGID AS s FROM VTQ_TICKENTETE WHERE ZTICKET_STATUS = 2')[0];
    await page.click(`#panel-body button[data-piece="${closed.p}"]`);
    await page.waitForSelector('#panel', {state: 'hidden'});
    await waitIdle();
    const head = await header();
    const prints = db(`SELECT DO_PRINT_NB AS n FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL = '${closed.p}'`)[0].n;
    for (const n of [1, 2]) {
      await h.act(page, '#act-duplicate');
      await page.waitForSelector('#dup-confirm');
      const mark = proxy.mark();
      await page.click('#dup-confirm');
      await page.waitForSelector('#message-bar.success');
      await waitIdle();
      // The printed duplicate counted in the ticket's prints, then sent up at once: the pending
      // duplicates (only this one), then its update.
      const got = await h.waitForRequests(proxy, mark, 11);
      const dup = answerOf(got[4]);
      // Once stored, the duplicates' chain's end is written beside the piece in progress.
      const endKey = GID + '#DUPLICATA', end = answerOf(got[5])[0];
      const endText = dup.DUP_PIECE_INTERNAL + '#' + String(seqOf({DO_SIGNATURE_DATA: dup.DUP_SIGNATURE_DATA})).padStart(6, '0');
      const endBody = (b) => b.MD_CAISSE === endKey && b.MD_CAISSE_SESSION === head.MD_CAISSE_SESSION && b.DC_PIECE === endText;
      h.expectRequests(assert, got.slice(0, 1), [
        post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: head.MD_CAISSE_SESSION, SORT_COLUMN: 'DUP_DATE_UTC', SORT_DIRECTION: 'desc', ...ONE})]);
      // The last duplicate, the session's (for this ticket's reprint number) and the device record
      // go out together: compared as a set.
      h.expectRequestSet(assert, got.slice(1, 4), [
        post('/api/cashdesk/duplicatas/get', {MD_SITEGID: closed.s, MD_CAISSE: GID, ...ONE}),
        post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: head.MD_CAISSE_SESSION}),
        get('/api/cashdesk/pdevice/find/' + encodeURIComponent(GID))]);
      h.expectRequests(assert, got.slice(4), [
        post('/api/cashdesk/duplicatas/create', (b) => b.DO_PIECE_INTERNAL === closed.p && b.DUP_NUMIMP === prints + n &&
             typeof b.DUP_SIGNATURE === 'string' && b.DUP_SIGNATURE_OFFLINE === 1 && b.ZSYNCUP_STATUS === 'pending' &&
             b.DUP_MOTIF === 0 && b.DUP_MOTIF_LIB === 'Requête de client' && !('ID' in b) && !('MD_CAISSIER' in b)),
        post('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: closed.s, MD_CAISSE: endKey, ...ONE}),
        end ? post('/api/cashdesk/tickcurrentpieces/update/' + encodeURIComponent(end.PK_ID), endBody)
            : post('/api/cashdesk/tickcurrentpieces/create', endBody),
        post('/api/cashdesk/tickets-entetes/update/' + encodeURIComponent(closed.p), (b) => b.DO_PRINT_NB === prints + n && b.ZSYNCUP_FLAG === 0),
        post('/api/cashdesk/duplicatas/get', {ZSYNCUP_FLAG: 0, SORT_COLUMN: 'DUP_DATE_UTC', SORT_DIRECTION: 'asc'}),
        post('/api/cashdesk/duplicatas/get', {DUP_PIECE_INTERNAL: {operator: 'eq', value: dup.DUP_PIECE_INTERNAL}, ...ONE}),
        post('/api/cashdesk/duplicatas/update/' + encodeURIComponent(dup.DUP_PIECE_INTERNAL), (b) =>
          b.DUP_PIECE_INTERNAL === dup.DUP_PIECE_INTERNAL && b.ZSYNCUP_FLAG === 1 && b.ZSYNCUP_STATUS === 'sent' &&
          b.ZSYNCUP_ERROR_MESSAGE === '' && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(b.ZSYNCUP_DATETIME) && b.ZSYNCUP_FEEDID.length === 36)]);
      assert.equal(answerOf(got[8]).length, 1, 'only the new duplicate is pending');
    }
    assert.deepEqual(db('SELECT ZSYNCUP_STATUS AS s FROM VTQ_TICKDUPLICATA ORDER BY ID'), [{s: 'sent'}, {s: 'sent'}]);
    assert.deepEqual(db('SELECT DUP_NUMIMP AS n FROM VTQ_TICKDUPLICATA ORDER BY ID'), [{n: prints + 1}, {n: prints + 2}]);

    let mark = proxy.mark();
    await h.act(page, '#act-trace');
    await page.waitForSelector('#panel:not([hidden])');
    h.expectRequests(assert, proxy.since(mark), [post(D + 'vtqzticktrace/get', {DO_PIECE_INTERNAL: closed.p})]);
    // No route writes the journal: it is empty here, and says why.
    assert.match(await page.textContent('#panel-body'), /^Aucune trace reçue pour ce ticket : l'API locale n'a aucune route qui écrit le journal/);
    await page.click('#panel-close');
    mark = proxy.mark();
    await h.act(page, '#act-fields');
    await page.waitForSelector('#panel:not([hidden])');
    // Both lists go out together: compared as a set.
    h.expectRequestSet(assert, proxy.since(mark), [post(D + 'cbsyslibre/get', {}), post(D + 'cbsyslibre/get', {CB_FILE: 'F_DOCLIGNE'})]);
    await h.shot(page, 'free-fields');
    await page.click('#panel-close');

    const active = db('SELECT DO_PIECE_INTERNAL AS p FROM VTQ_TICKENTETE WHERE ZTICKET_STATUS = 0 ORDER BY ID');
    const headers = db('SELECT COUNT(*) AS n FROM VTQ_TICKENTETE')[0].n;
    mark = proxy.mark();
    await h.act(page, '#act-new');
    await waitIdle();
    const got = proxy.since(mark);
    assert.equal(h.shape(got[1]).path, '/api/cashdesk/tickets/find/' + encodeURIComponent(answerOf(got[0])[0].DO_PIECE_INTERNAL));
    assert.ok(active.some((r) => r.p === answerOf(got[0])[0].DO_PIECE_INTERNAL));
    assert.equal(db('SELECT COUNT(*) AS n FROM VTQ_TICKENTETE')[0].n, headers, 'nothing created');
  });
});
