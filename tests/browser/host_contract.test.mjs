// The page's host contract in a real engine against the real back end: boot with and without the
// local API, the headers of every request, the update check, the device sign-in of the local
// tenant, the error display rules and the sign-out on 401.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';
import * as h from './harness.mjs';
import {CASH, code} from './sale_steps.mjs';

const missing = h.missingTools();

describe('host contract', {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => {
  const rig = {};
  let backend, proxy, web, browser;
  before(async () => {
    rig.xvfb = await h.startXvfb();
    backend = rig.backend = await h.startBackend();
    proxy = rig.proxy = await h.startProxy('http://127.0.0.1:9');  // nothing listens there: the API is absent
    web = rig.web = await h.startStatic();
    browser = rig.browser = await h.launchBrowser(rig.xvfb.display);
  });
  after(() => h.stopRig(rig));

  test('without the local API the boot stops on the error block; the reload button starts the application', async () => {
    const {page, context} = await h.openPage(browser, {appUrl: web.url, apiUrl: proxy.url, token: backend.token});
    await page.waitForFunction(() => document.title === 'Verdal Tessan - erreur');
    assert.equal(await page.isVisible('#boot-error'), true);
    assert.equal(await page.textContent('#boot-error .error-text'), "Une erreur est survenue lors du chargement de l'application.");
    assert.equal(await page.isVisible('#spinner'), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'reload-button', 'the way out has the focus');
    await h.shot(page, 'boot-api-absent');

    proxy.setTarget(backend.url);
    const mark = proxy.mark();
    await page.click('#reload-button');
    await page.waitForFunction(() => document.title === 'Verdal Tessan - prêt');
    const [version] = proxy.since(mark);
    assert.equal(version.method, 'GET');
    assert.equal(version.path, '/api/app/get-version');
    assert.equal(version.headers['x-vtq-app-version'], '0.0.0');
    assert.equal(version.headers['x-vtq-desktop-app'], '1');
    assert.equal(version.headers['x-vtq-local-token'], backend.token);
    assert.equal(version.headers['content-type'], undefined);
    const answer = JSON.parse(version.answerText);
    assert.equal(await page.textContent('#version-id'), answer.APP_VERSION_ID);
    // Production shows no environment banner; any other environment is named.
    assert.equal(await page.isVisible('#env-banner'), !/^prod(uction)?$/i.test(answer.APP_ENVIRONMENT));
    assert.equal(await page.textContent('#device-id'), answer.DEVICE_ID);
    assert.equal(await page.isVisible('#create-account-form'), true);
    assert.equal(await page.isVisible('#shell-controls'), true);
    await h.shot(page, 'signin-first-start');
    await context.close();
  });

  // Outside the shell the secret comes with the back end's address (a development page is given it
  // from VTQ_LOCAL_TOKEN or local-api.token).
  test('a page outside the shell sends no shell header and shows no shell controls', async () => {
    proxy.setTarget(backend.url);
    const mark = proxy.mark();
    const {page, context} = await h.openPage(browser, {appUrl: web.url, apiUrl: proxy.url, token: backend.token, shell: false});
    await page.waitForFunction(() => document.title === 'Verdal Tessan - prêt');
    const [version] = proxy.since(mark);
    assert.equal(version.headers['x-vtq-desktop-app'], undefined);
    assert.equal(version.headers['x-vtq-local-token'], backend.token);
    assert.equal(await page.isVisible('#shell-controls'), false);
    await context.close();
  });

  for (const c of [{manifest: '99.0.0', offer: true}, {manifest: 'same', offer: false}, {manifest: '0.0.1', offer: false}]) {
    test(`update manifest version ${c.manifest}: ${c.offer ? 'offered' : 'no offer'}`, async () => {
      proxy.setTarget(backend.url);
      const version = (await (await fetch(backend.url + '/api/app/get-version', {headers: backend.token ? {'X-VTQ-Local-Token': backend.token} : {}})).json()).APP_VERSION_ID;
      const manifest = {version: c.manifest === 'same' ? version : c.manifest};
      const {page, context} = await h.openPage(browser, {appUrl: web.url, apiUrl: proxy.url, token: backend.token, manifest});
      if (c.offer) {
        await page.waitForSelector('#modal:not([hidden])');
        assert.equal(await page.textContent('#modal-title'), 'Mise à jour disponible');
        assert.equal(await page.textContent('#modal-text'), "Une nouvelle version de l'application est disponible. Voulez-vous l'installer ?");
        await page.click('#modal-yes');
        await page.waitForSelector('#update-page:not([hidden])');
        assert.equal(await page.textContent('#update-offered'), '99.0.0');
        const focused = () => page.evaluate(() => document.activeElement.id);
        assert.equal(await focused(), 'install-button');
        await page.keyboard.press('Enter');
        assert.equal(await page.isVisible('#update-downloading'), true);
        assert.equal(await focused(), 'cancel-button', 'the focus follows the state');
        await page.evaluate(() => window.__shellEmit('download-progress', 12.3456));
        assert.equal(await page.textContent('#progress-value'), '12.35');
        await h.shot(page, 'update-downloading');
        await page.click('#cancel-button');
        await page.click('#modal-yes');
        assert.equal(await page.isVisible('#update-idle'), true);
        const calls = await page.evaluate(() => window.__shellCalls.map((x) => x.cmd));
        assert.ok(calls.includes('cancel_download'));
      } else {
        await page.waitForFunction(() => document.title === 'Verdal Tessan - prêt');
        assert.equal(await page.isVisible('#modal'), false);
        assert.equal(await page.isVisible('#signin-page'), true);
      }
      await context.close();
    });
  }

  // As shipped, the build names no publisher's server: the start asks none and writes no error to
  // the console. A server named that answers an error is still logged, in the check's words.
  for (const c of [{manifest: null, checked: false}, {manifest: 503, checked: true}]) {
    test(`the start's console ${c.checked ? 'with an update server answering ' + c.manifest : 'without an update server'}`, async () => {
      proxy.setTarget(backend.url);
      const {page, context} = await h.openPage(browser, {appUrl: web.url, apiUrl: proxy.url, token: backend.token, manifest: c.manifest});
      // The start watched from its first line: the page started again once the watch is on, after
      // the first start is over (its own check would otherwise land in the watch).
      await page.waitForFunction(() => document.title === 'Verdal Tessan - prêt');
      const errors = [], publisher = [];
      page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
      page.on('request', (r) => { if (/^https:\/\/ressources\./.test(r.url())) publisher.push({url: r.url(), headers: r.headers()}); });
      // A session kept from an earlier start: its credentials are the tenant's, never the publisher's.
      if (c.checked) {
        await h.createAccountAndSignIn(page);
        assert.ok(await page.evaluate(() => window.VTQ.host.session().accessToken));
      }
      await page.reload({timeout: h.START_MS});
      await page.waitForFunction(() => document.title === 'Verdal Tessan - prêt');
      const logged = errors.filter((e) => e.startsWith('Erreur lors de la vérification des mises à jour :'));
      if (c.checked) {
        assert.equal(publisher.length, 1, 'the manifest asked once');
        assert.deepEqual(Object.keys(publisher[0].headers).filter((k) => /^(authorization|x-vtq-domain-id|x-vtq-interface-id)$/i.test(k)), []);
        assert.equal(logged.length, 1, errors.join(' | '));
        await page.evaluate(() => localStorage.removeItem('vtq.session'));
      } else {
        await page.waitForSelector('#signin-page:not([hidden])');
        assert.deepEqual(publisher, [], 'no request to the publisher');
        assert.deepEqual(errors, []);
      }
      await context.close();
    });
  }

  test('device sign-in with the local account; the session headers; zoom kept between starts; 401 signs out', async () => {
    proxy.setTarget(backend.url);
    const {page, context} = await h.openPage(browser, {appUrl: web.url, apiUrl: proxy.url, token: backend.token});
    await page.waitForSelector('#create-account-form:not([hidden])');
    await page.fill('#create-login', 'caisse1');
    await page.fill('#create-password', 'mot-de-passe');
    await page.fill('#create-confirm', 'mot-de-passe');
    await page.click('#create-account-button');
    await page.waitForSelector('#signin-form:not([hidden])');
    assert.equal(await page.inputValue('#signin-tenant'), 'local');
    assert.equal(await page.inputValue('#signin-login'), 'caisse1');
    const stored = JSON.stringify(await h.pageRecords(page));
    assert.ok(stored.includes('caisse1') && !stored.includes('mot-de-passe'), 'the password is not kept in the clear');

    await page.fill('#signin-password', 'faux');
    await page.click('#signin-button');
    await page.waitForSelector('#message-bar:not([hidden])');
    assert.equal(await page.textContent('#message-text'), 'Identifiant ou mot de passe incorrect.');
    await page.fill('#signin-password', 'mot-de-passe');
    await page.click('#signin-button');
    await page.waitForSelector('#landing-page:not([hidden])');
    assert.equal(await page.isVisible('#first-start'), true);
    assert.equal(new URL(page.url()).pathname, '/apps/cashdesk');
    await h.shot(page, 'landing-first-start');

    // Zoom: steps of 0.1 within 0.5 and 2, kept in the webview's storage.
    for (let i = 0; i < 15; i++) await page.click('#zoom-in');
    assert.equal(await page.textContent('#zoom-value'), '200 %');
    for (let i = 0; i < 4; i++) await page.click('#zoom-out');
    assert.equal(await page.evaluate(() => localStorage.getItem('vtq.zoom')), '1.6');

    // A kept session reopens its screen at the next start; its requests carry the session headers.
    const mark = proxy.mark();
    await page.reload();
    await page.waitForSelector('#landing-page:not([hidden])');
    assert.equal(await page.textContent('#zoom-value'), '160 %');
    const [version] = proxy.since(mark);
    assert.equal(version.headers['x-vtq-domain-id'], 'local');
    assert.equal(version.headers['x-vtq-interface-id'], '1');
    assert.match(version.headers['authorization'], /^Bearer [0-9a-f]{48}$/);

    // A session the tenant did not issue (written in the webview's files: another cashier's name,
    // or any object) opens nothing: the next start drops it, says so, and sends no credentials.
    const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('vtq.session')));
    for (const forged of [{...kept, user: {...kept.user, LOGIN: 'intrus', LIB: 'intrus'}}, {accessToken: 'x', user: {GID: 'g', LOGIN: 'intrus'}}]) {
      await page.evaluate((f) => localStorage.setItem('vtq.session', JSON.stringify(f)), forged);
      const at = proxy.mark();
      await page.reload();
      await page.waitForSelector('#signin-page:not([hidden])');
      assert.equal(await page.textContent('#message-text'), "Connectez-vous : la connexion gardée sur ce poste n'est pas reconnue (expirée, " +
                   "fermée par une déconnexion, perdue au redémarrage d'un poste sans trousseau, compte local changé, ou écrite hors " +
                   "de l'application).");
      assert.equal(await page.evaluate(() => localStorage.getItem('vtq.session')), null);
      assert.equal(await page.isVisible('#user-box'), false);
      assert.deepEqual(proxy.since(at).filter((e) => e.headers['authorization'] || e.headers['x-vtq-domain-id']), []);
    }
    await page.fill('#signin-login', 'caisse1');
    await page.fill('#signin-password', 'mot-de-passe');
    await page.click('#signin-button');
    await page.waitForSelector('#landing-page:not([hidden])');

    // Any 401 signs the user out with "Session expirée".
    await page.route(proxy.url + '/api/cashdesk/pdevice/find/**', (route) => route.fulfill({status: 401, body: ''}));
    await page.evaluate(() => localStorage.setItem('vtq.caissegid', 'c/1?x'));
    await page.click('#tile-cashdesk');
    await page.waitForSelector('#signin-page:not([hidden])');
    assert.equal(await page.textContent('#message-text'), 'Session expirée');
    assert.equal(await page.evaluate(() => localStorage.getItem('vtq.session')), null);
    await h.shot(page, 'signed-out-401');

    // The quit button asks first, then exits with code 0; minimize goes to the window service.
    await page.click('#minimize-button');
    await page.click('#quit-button');
    assert.equal(await page.textContent('#modal-text'), "Voulez-vous vraiment quitter l'application ?");
    await page.click('#modal-yes');
    const calls = await page.evaluate(() => window.__shellCalls);
    assert.deepEqual(calls.filter((c) => c.cmd.startsWith('plugin:window') || c.cmd.startsWith('plugin:process')),
                     [{cmd: 'plugin:window|minimize', args: {label: 'main'}}, {cmd: 'plugin:process|exit', args: {code: 0}}]);
    await context.close();
  });

  // The account record rewritten with 1 iteration (its digest right for the password): the kept
  // session no longer holds (it was issued for the record as it was), the record is refused, not
  // used, and the account is made anew on the first start's form; then it signs in.
  test('an account record of fewer iterations than today\'s count is refused and made anew', async () => {
    proxy.setTarget(backend.url);
    const {page, context} = await h.openPage(browser, {appUrl: web.url, apiUrl: proxy.url, token: backend.token});
    await h.createAccountAndSignIn(page);
    const gid = await page.evaluate(() => window.VTQ.host.session().user.GID);
    await page.evaluate(async () => {
      const VTQ = window.VTQ;
      const key = await crypto.subtle.importKey('raw', new TextEncoder().encode('mot-de-passe'), 'PBKDF2', false, ['deriveBits']);
      const bits = await crypto.subtle.deriveBits({name: 'PBKDF2', hash: 'SHA-256', salt: new Uint8Array([0xab, 0xcd]), iterations: 1}, key, 256);
      const digest = Array.from(new Uint8Array(bits), (b) => b.toString(16).padStart(2, '0')).join('');
      const account = {...VTQ.pageStore.get('account'), ITERATIONS: 1, SALT: 'abcd', DIGEST: digest};
      await VTQ.pageStore.update(() => [{store: VTQ.pageStore.NEAR, key: 'account', value: account}], 'compte local');
    });
    await page.reload();
    await page.waitForSelector('#create-account-form:not([hidden])');
    assert.equal(await page.isVisible('#signin-form'), false);
    assert.match(await page.textContent('#message-text'), /^Le compte local de ce poste est enregistré avec une protection du mot de passe plus faible/);
    assert.equal(await page.evaluate(() => localStorage.getItem('vtq.session')), null, 'the kept session dropped');
    assert.equal(await page.evaluate(() => window.VTQ.pageStore.get('account').ITERATIONS), 1, 'the record not kept anew');
    await h.createAccountAndSignIn(page);
    assert.deepEqual(await page.evaluate(() => [window.VTQ.pageStore.get('account').ITERATIONS, window.VTQ.host.session().user.GID]), [600000, gid]);
    await context.close();
  });

  test('a failing request shows the error body\'s "Message" in words the cashier acts on, else the default text', async () => {
    proxy.setTarget(backend.url);
    const {page, context} = await h.openPage(browser, {appUrl: web.url, apiUrl: proxy.url, token: backend.token});
    await page.waitForFunction(() => document.title === 'Verdal Tessan - prêt');
    const shown = await page.evaluate(async () => {
      const out = [];
      for (const path of ['/api/cashdesk/tickets/find/' + encodeURIComponent('no/such ticket'), '/api/cashdesk/no-such-route']) {
        try { await window.VTQ.api.get(path); } catch (e) { out.push(window.VTQ.api.errorText(e)); }
      }
      return out;
    });
    const [find, missingRoute] = proxy.requests().slice(-2);
    assert.equal(find.path, '/api/cashdesk/tickets/find/no%2Fsuch%20ticket', 'path parameters travel percent-encoded');
    assert.equal(find.status, 400);
    // The back end's own text in the cashier's words.
    const words = await page.evaluate((m) => window.VTQ.api.cashierText(400, m), JSON.parse(find.answerText).Message);
    assert.deepEqual(shown, [words, h.DEFAULT_ERROR]);
    assert.equal(missingRoute.status, 404);
    await context.close();
  });

  // The Z closing ends on a new document, which cuts the sync-up's pass queued behind it: a pass
  // cut so failed at nothing and is not logged as a service that does not answer.
  test('Z closings with the sync-up timers running leave the console without an error', async () => {
    proxy.setTarget(backend.url);
    const {page, context} = await h.openPage(browser, {appUrl: web.url, apiUrl: proxy.url, token: backend.token, timerScale: 0.1});
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    await h.openDemoSession(page, '100');
    for (let round = 0; round < 2; round++) {
      await h.sell(page, code('AR000001'), CASH, '20');
      await h.act(page, '#act-z');
      await page.click('#modal-yes');
      await page.waitForSelector('#count-confirm');
      await page.click('#count-confirm');
      await page.waitForSelector('#session-page:not([hidden])', {timeout: h.START_MS});
      await page.waitForSelector('#message-bar.success', {timeout: h.START_MS});
      await page.fill('#session-float', '100');
      await page.click('#session-open');
      await page.waitForSelector('#cashdesk-page:not([hidden])');
      await h.waitIdle(page);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
});
