// The local tenant over a page database kept in memory: the local account's password as it is
// kept and upgraded, the signed-in session, one key a session whatever restarts, and gift cards
// that pay only what the signed tickets that sold and used them allow.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const S = require(path.join(ROOT, 'ui/js/signature.js'));
const M = require(path.join(ROOT, 'ui/js/money.js'));
const T = require(path.join(ROOT, 'ui/js/ticket.js'));
const util = require(path.join(ROOT, 'ui/js/util.js'));

// The tenant's parts and the face over them, in the order the start page loads them.
const TENANT_FILES = [...fs.readFileSync(path.join(ROOT, 'ui/index.html'), 'utf8').matchAll(/<script src="([^"]+)"/g)]
  .map((m) => m[1]).filter((f) => f === 'js/tenant.js' || f.startsWith('js/tenant/'));

// The page's database as records in memory, written one update at a time as pagestore.js writes them.
function memoryStore() {
  const near = {}, far = {};
  return {
    near, far, NEAR: 'near', FAR: 'far',
    get: (k) => near[k],
    getFar: (k) => Promise.resolve(far[k]),
    // A closed session kept whole in one record.
    closingRecords: (session, kept) => [{store: 'far', key: 'closing:' + session, value: kept}],
    heldKeys: () => [],
    update(make) {
      try {
        for (const op of make()) {
          const where = op.store === 'far' ? far : near;
          if (op.value === undefined) delete where[op.key]; else where[op.key] = structuredClone(op.value);
        }
        return Promise.resolve();
      } catch (e) { return Promise.reject(e); }
    }
  };
}
// The shell's keys, kept here as the browser's own key objects, as the shell answers for them:
// one key a session, and `kept` whether they outlive a restart (a secret store holds them).
// restart() is the shell started anew: its keys stay with a store, are lost without one.
function memoryKeys() {
  const pairs = {};
  const keys = {
    pairs, kept: true,
    make: async (session) => {
      if (pairs[session]) throw new Error('Cette session a déjà une clé de signature.');
      pairs[session] = {...await S.generateKeyPair(), kept: keys.kept};
      return pairs[session];
    },
    get: async (session) => pairs[session] || null,
    forget: async (session) => { delete pairs[session]; },
    list: async () => ({kept: keys.kept, sessions: await Promise.all(Object.keys(pairs).map(async (session) => ({
      session, publicKey: S.toBase64(await crypto.subtle.exportKey('spki', pairs[session].publicKey))})))}),
    restart: () => { if (!keys.kept) for (const k of Object.keys(pairs)) delete pairs[k]; }
  };
  return keys;
}
function loadTenant() {
  const store = memoryStore(), keystore = memoryKeys();
  const VTQ = {settings: {localTenantName: 'local'}, pageStore: store, util, signature: S, keystore,
               giftcards: require(path.join(ROOT, 'ui/js/giftcards.js')), records: require(path.join(ROOT, 'ui/js/records.js'))};
  const context = vm.createContext({VTQ, crypto: globalThis.crypto, TextEncoder, console});
  context.window = context;
  for (const file of TENANT_FILES) vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui', file), 'utf8'), context, {filename: file});
  // The page started anew over the same storage and shell (the tenant's own memory gone).
  const again = () => {
    const next = vm.createContext({VTQ: {...VTQ}, crypto: globalThis.crypto, TextEncoder, console});
    next.window = next;
    for (const file of TENANT_FILES) vm.runInContext(fs.readFileSync(path.join(ROOT, 'ui', file), 'utf8'), next, {filename: file});
    return next.VTQ.tenant;
  };
  return {tenant: VTQ.tenant, store, keystore, context, again};
}

describe('the local account\'s password', () => {
  test('kept as PBKDF2-SHA-256 with a salt of its own; too short refused; a wrong one refused', async () => {
    const {tenant, store} = loadTenant();
    await assert.rejects(tenant.createAccount('caisse', '1234567'), /au moins 8 caractères/);
    await tenant.createAccount('caisse', 'mot-de-passe');
    const kept = store.near.account;
    assert.deepEqual([kept.KDF, kept.ITERATIONS, kept.SALT.length, kept.DIGEST.length], ['PBKDF2-SHA-256', 600000, 32, 64]);
    assert.ok(!JSON.stringify(kept).includes('mot-de-passe'));
    // The digest is the standard derivation of the password with that salt.
    const key = await crypto.subtle.importKey('raw', new TextEncoder().encode('mot-de-passe'), 'PBKDF2', false, ['deriveBits']);
    const bits = await crypto.subtle.deriveBits({name: 'PBKDF2', hash: 'SHA-256', salt: Buffer.from(kept.SALT, 'hex'), iterations: 600000}, key, 256);
    assert.equal(Buffer.from(bits).toString('hex'), kept.DIGEST);
    assert.equal((await tenant.signIn('local', 'caisse', 'mot-de-passe')).user.LOGIN, 'caisse');
    await assert.rejects(tenant.signIn('local', 'caisse', 'mot-de-pass'), /incorrect/);
    // A second account made with the same password draws another salt.
    const other = loadTenant();
    await other.tenant.createAccount('caisse', 'mot-de-passe');
    assert.notEqual(other.store.near.account.SALT, kept.SALT);
  });

  // A record with fewer iterations than today's count, or of an earlier version's scheme (2 000
  // rounds of salted SHA-256): refused whatever the password, never kept anew; the account is
  // made again, under the same login the same cashier, and then signs in.
  const digest = async (password, salt, iterations) => {
    const key = await crypto.subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveBits']);
    return Buffer.from(await crypto.subtle.deriveBits({name: 'PBKDF2', hash: 'SHA-256', salt: Buffer.from(salt, 'hex'), iterations}, key, 256))
        .toString('hex');
  };
  const earlier = () => {
    let d = 'abcd:12345678';
    for (let i = 0; i < 2000; i++) d = util.sha256('abcd' + d);
    return {LOGIN: 'caisse', USERGID: 'u1', SALT: 'abcd', DIGEST: d};
  };
  const weak = [
    ['PBKDF2 with 1 iteration', async () => ({LOGIN: 'caisse', USERGID: 'u1', KDF: 'PBKDF2-SHA-256', ITERATIONS: 1, SALT: 'abcd',
                                              DIGEST: await digest('12345678', 'abcd', 1)})],
    ['PBKDF2 with 599 999 iterations', async () => ({LOGIN: 'caisse', USERGID: 'u1', KDF: 'PBKDF2-SHA-256', ITERATIONS: 599999, SALT: 'abcd',
                                                     DIGEST: await digest('12345678', 'abcd', 599999)})],
    ['PBKDF2 with its count as a text', async () => ({LOGIN: 'caisse', USERGID: 'u1', KDF: 'PBKDF2-SHA-256', ITERATIONS: '1e3', SALT: 'abcd',
                                                      DIGEST: await digest('12345678', 'abcd', 1000)})],
    ['an earlier version\'s 2 000 rounds of salted SHA-256', async () => earlier()]
  ];
  for (const [name, record] of weak) {
    test('refused, not used: ' + name, async () => {
      const {tenant, store} = loadTenant();
      const was = await record();
      store.near.account = structuredClone(was);
      assert.match(tenant.accountRefusal(), /protection du mot de passe plus faible.*Créez à nouveau le compte local/);
      await assert.rejects(tenant.signIn('local', 'caisse', '12345678'), /n'est plus accepté/);
      assert.deepEqual(store.near.account, was, 'left as it was');
      await tenant.createAccount('caisse', 'mot-de-passe');
      const now = store.near.account;
      assert.deepEqual([now.KDF, now.ITERATIONS, now.LOGIN, now.USERGID, tenant.accountRefusal()], ['PBKDF2-SHA-256', 600000, 'caisse', 'u1', null]);
      assert.equal((await tenant.signIn('local', 'caisse', 'mot-de-passe')).user.GID, 'u1');
      await assert.rejects(tenant.signIn('local', 'caisse', '12345678'), /incorrect/);
    });
  }
  test('a usable account is never made again over', async () => {
    const {tenant, store} = loadTenant();
    await tenant.createAccount('caisse', 'mot-de-passe');
    const kept = structuredClone(store.near.account);
    await assert.rejects(tenant.createAccount('intrus', 'autre-mot-de-passe'), /déjà un compte local/);
    assert.deepEqual(store.near.account, kept);
  });
});

// The session handed at sign-in, as the webview's storage keeps it (its JSON text), checked at the
// next start: only the tenant's own, for the account record as it is, under the shell's key.
describe('the signed-in session, checked at the start', () => {
  const signedIn = async () => {
    const t = loadTenant();
    await t.tenant.createAccount('caisse', 'mot-de-passe');
    const text = JSON.stringify(await t.tenant.signIn('local', 'caisse', 'mot-de-passe'));
    return {...t, text};
  };
  test('the one issued holds, again after another sign-in (the shell keeps its key)', async () => {
    const {tenant, text} = await signedIn();
    assert.equal(await tenant.checkSession(text), true);
    const again = JSON.stringify(await tenant.signIn('local', 'caisse', 'mot-de-passe'));
    assert.deepEqual([await tenant.checkSession(again), await tenant.checkSession(text)], [true, true]);
  });
  const forged = [
    ['an object written by hand, as any did open the cash desk', () => JSON.stringify({accessToken: 'x', user: {GID: 'g', LOGIN: 'intrus', LIB: 'intrus'}})],
    ['its cashier changed', (s) => JSON.stringify({...s, user: {...s.user, LOGIN: 'intrus', LIB: 'intrus'}})],
    ['its name shown changed', (s) => JSON.stringify({...s, user: {...s.user, LIB: 'intrus'}})],
    ['its end pushed back', (s) => JSON.stringify({...s, expiresAt: s.expiresAt + 1000})],
    ['a member added', (s) => JSON.stringify({...s, user: {...s.user, OWN_CUSTOMERS_ONLY: true}})],
    ['its signature taken off', (s) => { const c = {...s}; delete c.SIGNATURE; return JSON.stringify(c); }],
    ['not JSON', () => '{']
  ];
  for (const [name, make] of forged) {
    test('refused: ' + name, async () => {
      const {tenant, text} = await signedIn();
      assert.equal(await tenant.checkSession(make(JSON.parse(text))), false);
    });
  }
  test('refused: issued before a shell without a store started anew, past its end, signed out of, or for an account record since changed', async () => {
    const a = await signedIn();
    a.keystore.kept = false;
    a.keystore.restart();
    assert.equal(await a.again().checkSession(a.text), false);
    const b = await signedIn();
    b.store.near.account = {...b.store.near.account, DIGEST: '00'.repeat(32)};
    assert.equal(await b.tenant.checkSession(b.text), false);
    // Its end passed: the page's clock a second after it.
    const c = await signedIn();
    const end = JSON.parse(c.text).expiresAt;
    vm.runInContext(`Date.now = () => ${end + 1000};`, c.context);
    assert.equal(await c.tenant.checkSession(c.text), false);
    // Signed out, then the kept session put back.
    const d = await signedIn();
    await d.tenant.signOut();
    assert.equal(await d.tenant.checkSession(d.text), false);
    const e = await signedIn();
    assert.equal(await e.tenant.checkSession(e.text), true, 'signing in again holds');
  });
});

// A session's key from its opening to its Z, whatever restarts: [name, what happens after the
// opening, the refusal of the signer or null, the keys the session's records then hold].
describe('one key a session', () => {
  const cases = [
    ['the store\'s key gone (the store wiped): refused in words, none made', (t) => { delete t.keystore.pairs[t.session]; },
     /^Error: La clé de signature de cette session n'est plus dans le trousseau de ce poste/, 1],
    ['a shell without a store started anew: a new key, naming nothing before it', (t) => { t.keystore.kept = false; t.keystore.restart(); }, null, 2],
    ['a made-up open session in the device records: refused in words, none made', (t) => {
      t.store.near.devices = t.store.near.devices.concat([{CAISSEGID: 'desk-2', CAISSE: 'C02', CAISSE_SESSION: 'made-up', CAISSE_SESSION_ETAT: 1}]);
      t.session = 'made-up';
    }, /^Error: La clé de signature de cette session n'est plus dans le trousseau de ce poste/, 0],
    ['the store\'s key gone, then the session\'s Z: a new key for the Z, naming nothing before it',
     (t) => { delete t.keystore.pairs[t.session]; }, null, 2, (tenant, t) => tenant.closingKey(t.session)]
  ];
  for (const [name, change, refused, count, before] of cases) {
    test(name, async () => {
      const t = loadTenant();
      t.store.near.devices = [{CAISSEGID: 'desk-1', CAISSE: 'C01'}];
      t.session = (await t.tenant.openSession('desk-1', {GID: 'u1'}, 0)).CAISSE_SESSION;
      await change(t);
      const tenant = t.again();
      if (before) before(tenant, t);
      const signing = tenant.signingKey(t.session);
      if (refused) await assert.rejects(signing, refused);
      else await signing;
      const records = t.store.near['keys:' + t.session] || [];
      assert.equal(records.length, count, 'the session\'s key records');
      if (count > 1) assert.deepEqual(records.slice(1).map((r) => [r.PREVIOUS_KIND, r.PREVIOUS_KEY]), [['', '']]);
    });
  }
});

// A card sold 30.00 by a signed sale, then 12.00 of it paid by a signed ticket: 18.00 left. [name,
// what is done to the page's database, the refusal] for a payment of 5.00 with the card.
describe('gift cards held against their signed tickets', async () => {
  const SESSION_DAY = '2026-03-02';
  async function day() {
    const {tenant, store, keystore, again} = loadTenant();
    store.near.devices = [{CAISSEGID: 'desk-1', CAISSE: 'C01'}];
    const device = await tenant.openSession('desk-1', {GID: 'u1'}, 0);
    const session = device.CAISSE_SESSION;
    const key = keystore.pairs[session].privateKey;
    let head = null;
    const made = (n, lines, payments) => {
      const piece = 'C01-20260302-' + String(n).padStart(6, '0');
      const t = {ENTETE: {DO_PIECE_INTERNAL: piece, MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: session, ZTICKET_STATUS: 2, DO_DATE: SESSION_DAY},
                 LIGNES: lines.map((l, i) => M.computeLine({PK_ID: piece + '-L' + i, DO_PIECE_INTERNAL: piece, DL_QTE: 1, DL_TAXE1: 0, DL_VALORISE: 1,
                                                            DL_REMISE01REM_TYPE: 0, DL_REMISE01REM_VALEUR: 0, ...l})),
                 REGLEMENTS: payments.map((p, i) => ({PK_ID: piece + '-P' + i, DO_PIECE_INTERNAL: piece, ...p}))};
      T.computeTotals(t);
      return t;
    };
    const signed = async (t) => { head = await S.signTicket(t, head, key, new Date().toISOString()); return t; };
    const sale = made(1, [{DL_DESIGN: 'Carte cadeau', DL_PUTTC: 30, DL_GIFTCARD: true, DL_GF_C_TOTAL_TTC_INIT: 30}],
                      [{N_REGLEMENT: '2', N_REGLEMENTLIB: 'Carte bancaire', RG_MONTANT: 30, RG_PROV: 0}]);
    const card = await tenant.sellGiftCard({valueCents: 3000, ticket: sale.ENTETE.DO_PIECE_INTERNAL, day: SESSION_DAY,
                                           place: {MD_CAISSE_SESSION: session}}, {});
    sale.LIGNES[0].DL_GF_CARTE_NUM = card.CARTE_NUM;
    await tenant.endGiftCardSale(card.CARTE_NUM, 'confirm', await signed(sale));
    const use = made(2, [{DL_DESIGN: 'Article', DL_PUTTC: 12}],
                     [{N_REGLEMENT: '5', N_REGLEMENTLIB: 'Carte cadeau', RG_MONTANT: 12, RG_PROV: 2, RG_REFERENCE: card.CARTE_NUM}]);
    await tenant.holdGiftCard(card.CARTE_NUM, {payment: use.REGLEMENTS[0].PK_ID, ticket: use.ENTETE.DO_PIECE_INTERNAL, cents: 1200}, SESSION_DAY);
    await tenant.endGiftCardHold(use.REGLEMENTS[0].PK_ID, 'settle', await signed(use));
    return {tenant, store, keystore, again, number: card.CARTE_NUM, session, sale, use, signed, made};
  }
  // A sale of a card of `euros` signed with a key pair made outside the page, whose public key is
  // added to the session's in the page's database.
  async function outsideSale(d, session, euros, number) {
    const other = await S.generateKeyPair();
    const text = await S.publicKeyText(other.publicKey);
    const mine = d.store.near['keys:' + session] || [];
    const last = mine[mine.length - 1];
    const record = await S.signKey({PIECE: session + '-CLE-9', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: session, PUBLIC_KEY: text}, mine.length + 1,
                                   last ? {KIND: 'CLE', SESSION: session, PIECE: last.PIECE, SIGNATURE: last.SIGNATURE, KEY: last.PUBLIC_KEY} : null,
                                   other.privateKey, new Date().toISOString());
    d.store.near['keys:' + session] = mine.concat([record]);
    d.store.near['signers:' + session] = (d.store.near['signers:' + session] || []).concat([text]);
    const t = structuredClone(d.sale);
    t.ENTETE.MD_CAISSE_SESSION = session;
    t.LIGNES[0].DL_GF_C_TOTAL_TTC_INIT = euros;
    t.LIGNES[0].DL_GF_CARTE_NUM = number;
    await S.signTicket(t, null, other.privateKey, new Date().toISOString());
    return {signed: {DATA: t.ENTETE.DO_SIGNATURE_DATA, SIGNATURE: t.ENTETE.DO_SIGNATURE}};
  }
  const pay = (d, number) => d.tenant.holdGiftCard(number, {payment: 'p-next', ticket: 'C01-20260302-000003', cents: 500}, SESSION_DAY);
  const cardOf = (d, number = d.number) => d.store.near['card:' + number];
  const forged = 'CAD999999999999';
  const cases = [
    ['the card as its tickets left it: 18.00, pays', () => {}, null, 1800],
    ['a card no sale made, written with a balance of 5 000.00', (d) => {
      d.store.near['card:' + forged] = {...cardOf(d), CARTE_NUM: forged, C_TOTAL_TTC_INIT: 5000, C_TOTAL_TTC_CURRENT: 5000, SIGNED: []};
    }, /CAD999999999999 est refusée : aucune vente signée ne l'a faite\. Réglez avec un autre mode de paiement\./, 500000, forged],
    ['the same carrying the signed tickets of a real card', (d) => {
      d.store.near['card:' + forged] = {...cardOf(d), CARTE_NUM: forged, C_TOTAL_TTC_INIT: 5000, C_TOTAL_TTC_CURRENT: 5000};
    }, /aucune vente signée ne l'a faite/, 500000, forged],
    ['a sold card\'s balance raised', (d) => { cardOf(d).C_TOTAL_TTC_CURRENT = 5000; }, /son solde n'est pas celui de ses tickets signés/, 500000],
    ['a sold card\'s value and balance raised together', (d) => { Object.assign(cardOf(d), {C_TOTAL_TTC_INIT: 5000, C_TOTAL_TTC_CURRENT: 4988}); },
     /son montant initial n'est pas celui de sa vente signée/, 498800],
    ['the sale\'s signed text rewritten for a larger card', (d) => {
      const sale = cardOf(d).SIGNED[0];
      sale.DATA = sale.DATA.replace(/\|30\|/g, '|5000|');
      Object.assign(cardOf(d), {C_TOTAL_TTC_INIT: 5000, C_TOTAL_TTC_CURRENT: 4988});
    }, /aucune vente signée ne l'a faite/, 498800],
    ['the sale signed again with a key the tenant never made', async (d) => {
      const other = await S.generateKeyPair();
      const t = structuredClone(d.sale);
      t.LIGNES[0].DL_GF_C_TOTAL_TTC_INIT = 5000;
      await S.signTicket(t, null, other.privateKey, new Date().toISOString());
      Object.assign(cardOf(d), {C_TOTAL_TTC_INIT: 5000, C_TOTAL_TTC_CURRENT: 4988,
                                SIGNED: [{DATA: t.ENTETE.DO_SIGNATURE_DATA, SIGNATURE: t.ENTETE.DO_SIGNATURE}, cardOf(d).SIGNED[1]]});
    }, /aucune vente signée ne l'a faite/, 498800],
    // A key pair made outside the page, noted as one of the session's keys (in the list an earlier
    // build trusted, and as a key record of its own claiming to follow the session's), signs a
    // larger sale: nothing the shell's key signed names it.
    ['the sale signed with a key added to the session\'s keys', async (d) => {
      const t = await outsideSale(d, d.session, 5000, d.number);
      Object.assign(cardOf(d), {C_TOTAL_TTC_INIT: 5000, C_TOTAL_TTC_CURRENT: 4988, SIGNED: [t.signed, cardOf(d).SIGNED[1]]});
    }, /aucune vente signée ne l'a faite/, 498800],
    ['a made-up session holding only a key made outside, its sale of a card', async (d) => {
      const t = await outsideSale(d, 'made-up-session', 500, forged);
      d.store.near['card:' + forged] = {...cardOf(d), CARTE_NUM: forged, C_TOTAL_TTC_INIT: 500, C_TOTAL_TTC_CURRENT: 500, SIGNED: [t.signed]};
    }, /aucune vente signée ne l'a faite/, 50000, forged],
    // A session found only in the device records is no anchor, and the card check makes no key for it.
    ['a made-up open session in the device records, a key record of its own under it, its sale of a card', async (d) => {
      d.store.near.devices = d.store.near.devices.concat([{CAISSEGID: 'desk-2', CAISSE: 'C02', CAISSE_SESSION: 'made-up-session', CAISSE_SESSION_ETAT: 1}]);
      const t = await outsideSale(d, 'made-up-session', 500, forged);
      d.store.near['card:' + forged] = {...cardOf(d), CARTE_NUM: forged, C_TOTAL_TTC_INIT: 500, C_TOTAL_TTC_CURRENT: 500, SIGNED: [t.signed]};
    }, /aucune vente signée ne l'a faite/, 50000, forged],
    // A shell without a store started anew: the day's key is gone, and the key record appended
    // to the session's (naming the session's own) is vouched for by nothing.
    ['a restart of a shell without a store, then a key record appended to the open session\'s: its larger sale', async (d) => {
      d.keystore.kept = false;
      d.keystore.restart();
      d.tenant = d.again();
      const t = await outsideSale(d, d.session, 5000, d.number);
      Object.assign(cardOf(d), {C_TOTAL_TTC_INIT: 5000, C_TOTAL_TTC_CURRENT: 4988, SIGNED: [t.signed, cardOf(d).SIGNED[1]]});
    }, /aucune vente signée ne l'a faite/, 498800],
    // With a store, a key it no longer holds is not made again, whatever the records say.
    ['the store\'s key of the session gone, then a key record appended to the session\'s: its larger sale', async (d) => {
      delete d.keystore.pairs[d.session];
      d.tenant = d.again();
      const t = await outsideSale(d, d.session, 5000, d.number);
      Object.assign(cardOf(d), {C_TOTAL_TTC_INIT: 5000, C_TOTAL_TTC_CURRENT: 4988, SIGNED: [t.signed, cardOf(d).SIGNED[1]]});
    }, /aucune vente signée ne l'a faite/, 498800],
    ['its sale\'s record given twice', (d) => { const c = cardOf(d); c.SIGNED.push(c.SIGNED[0]); Object.assign(c, {C_TOTAL_TTC_INIT: 60, C_TOTAL_TTC_CURRENT: 48}); },
     /son montant initial n'est pas celui de sa vente signée/, 4800]
  ];
  for (const [name, change, refused, balance, number] of cases) {
    test(name, async () => {
      const d = await day();
      await change(d);
      const n = number || d.number;
      assert.equal(M.toCents(cardOf(d, n).C_TOTAL_TTC_CURRENT), balance);
      const held = Object.keys(d.keystore.pairs).sort();
      if (refused) {
        await assert.rejects(pay(d, n), refused);
        assert.deepEqual(d.tenant.giftCardHolds().filter((h) => h.payment === 'p-next'), [], 'nothing held');
      } else {
        await pay(d, n);
        assert.equal(d.tenant.giftCardHolds().filter((h) => h.payment === 'p-next').length, 1);
      }
      assert.deepEqual(Object.keys(d.keystore.pairs).sort(), held, 'the card check makes no key');
    });
  }
  test('a refund onto the card by a signed voucher raises what it may pay', async () => {
    const d = await day();
    const voucher = structuredClone(d.use);
    Object.assign(voucher.ENTETE, {DO_PIECE_INTERNAL: 'C01-20260302-000004', DO_TYPE_OP: 'RETOUR'});
    voucher.LIGNES[0].DL_QTE = -1;
    voucher.REGLEMENTS[0].RG_MONTANT = -12;
    T.computeTotals(voucher);
    await d.tenant.creditGiftCard(d.number, 1200, await d.signed(voucher));
    assert.equal(M.toCents(cardOf(d).C_TOTAL_TTC_CURRENT), 3000);
    await d.tenant.holdGiftCard(d.number, {payment: 'p-all', ticket: 'C01-20260302-000005', cents: 3000}, SESSION_DAY);
  });

  // The card sold in one session pays in the next: the next session's key record names the
  // closing record the first session's key signed. Not once that closing is changed or the
  // record lost; a key made again after a restart follows the one before it.
  const later = [
    ['the session after, through its closing', () => {}, null],
    // The key made again vouches for nothing before it: the card sold before the restart no longer pays.
    ['a shell without a store restarted: the next session\'s key lost, made again', async (d) => {
      d.keystore.kept = false;
      d.keystore.restart();
      d.tenant = d.again();
      await d.tenant.signingKey(d.next);
      assert.deepEqual(d.store.near['keys:' + d.next].map((r) => r.PREVIOUS_KIND), ['CLOTURE', ''], 'the key made again names nothing');
    }, /aucune vente signée/],
    ['the closing record rewritten', (d) => { d.store.far['closing:' + d.session].closing.COUNTED = 999900; }, /aucune vente signée/],
    ['the first session\'s key record taken out', (d) => { delete d.store.near['keys:' + d.session]; }, /aucune vente signée/],
    ['the next session\'s key record taken out', (d) => { delete d.store.near['keys:' + d.next]; }, /aucune vente signée/]
  ];
  const closeFirst = async (d) => {
    const z = {PIECE: 'C01-Z-1', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: d.session, COUNTED: 0};
    await S.signClosing(z, null, await d.tenant.signingKey(d.session), new Date().toISOString());
    await d.tenant.closeSession('desk-1', d.session, {expectedCash: 0, counted: 0, gap: 0, countItems: []}, [], {closing: z});
  };
  // The next session's key names the key that signed the closing, not the last record kept.
  test('a card of an earlier session: a key record appended to it after its Z, before the next opening', async () => {
    const d = await day();
    const first = d.store.near['keys:' + d.session][0].PUBLIC_KEY;
    await closeFirst(d);
    await outsideSale(d, d.session, 5000, 'CAD000000000001');
    d.next = (await d.tenant.openSession('desk-1', {GID: 'u1'}, 0)).CAISSE_SESSION;
    assert.equal(d.store.near['keys:' + d.next][0].PREVIOUS_KEY, first);
    await d.tenant.holdGiftCard(d.number, {payment: 'p-later', ticket: 'C01-20260303-000001', cents: 500}, SESSION_DAY);
  });
  for (const [name, change, refused] of later) {
    test('a card of an earlier session: ' + name, async () => {
      const d = await day();
      const z = {PIECE: 'C01-Z-1', MD_CAISSE: 'desk-1', MD_CAISSE_SESSION: d.session, COUNTED: 0};
      await S.signClosing(z, null, d.keystore.pairs[d.session].privateKey, new Date().toISOString());
      await d.tenant.closeSession('desk-1', d.session, {expectedCash: 0, counted: 0, gap: 0, countItems: []}, [], {closing: z});
      d.next = (await d.tenant.openSession('desk-1', {GID: 'u1'}, 0)).CAISSE_SESSION;
      assert.equal(d.store.near['keys:' + d.next][0].PREVIOUS_KIND, 'CLOTURE');
      await change(d);
      const paying = d.tenant.holdGiftCard(d.number, {payment: 'p-later', ticket: 'C01-20260303-000001', cents: 500}, SESSION_DAY);
      if (refused) await assert.rejects(paying, refused);
      else await paying;
    });
  }
});

// A credit note outlives the Z that empties the local tables: the tenant keeps, by reference, the
// closed and cancelled tickets whose payments name it, from the sync-up and from the closing.
describe('the tickets kept by the reference their payments name', () => {
  const REF = 'Avoir n°V1';
  const ticket = (piece, status, payments) => ({ENTETE: {DO_PIECE_INTERNAL: piece, MD_CAISSE_SESSION: 'S', ZTICKET_STATUS: status, DO_MOREPARAMS_JSON: '{}'},
                                                LIGNES: [], REGLEMENTS: payments.map(([id, mode, ref, amount]) => ({PK_ID: id, N_REGLEMENT: mode, RG_REFERENCE: ref, RG_MONTANT: amount}))});
  const kept = async (tenant) => JSON.parse(JSON.stringify(await tenant.referencedTickets(REF))).map((t) => [t.ENTETE.DO_PIECE_INTERNAL, t.REGLEMENTS.map((p) => [p.N_REGLEMENT, p.RG_MONTANT])])
    .sort((a, b) => a[0].localeCompare(b[0]));
  test('closed ones kept with their naming payments, open ones left out, a later copy replacing the earlier', async () => {
    const {tenant} = loadTenant();
    await tenant.uploadTickets([ticket('V1', 2, [['a', '6', REF, -38]]), ticket('S1', 2, [['b', '6', REF, 20], ['c', '2', '', 5]]),
                                ticket('O1', 0, [['d', '6', REF, 10]])]);
    assert.deepEqual(await kept(tenant), [['S1', [['6', 20]]], ['V1', [['6', -38]]]]);
    // S1's payment fixed to cheque, its reference kept: the fix's copy replaces the first.
    await tenant.uploadTickets([ticket('S1', 2, [['b', '3', REF, 20]])]);
    assert.deepEqual(await kept(tenant), [['S1', [['3', 20]]], ['V1', [['6', -38]]]]);
    assert.equal((await tenant.referencedTickets('Avoir n°V9')).length, 0);
  });
  test('the closing\'s tickets kept too', async () => {
    const {tenant, store} = loadTenant();
    store.near.devices = [{CAISSEGID: 'desk-1', CAISSE: 'C01'}];
    const session = (await tenant.openSession('desk-1', {GID: 'u1'}, 0)).CAISSE_SESSION;
    const v1 = ticket('V1', 2, [['a', '6', REF, -38]]);
    v1.ENTETE.MD_CAISSE_SESSION = session;
    await tenant.closeSession('desk-1', session, {expectedCash: 0}, [v1], {duplicates: [], closing: null});
    assert.deepEqual(await kept(tenant), [['V1', [['6', -38]]]]);
  });
});
