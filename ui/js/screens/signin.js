// The device sign-in: the first start creates the workstation's local account, then the cashier
// signs in with the tenant's name and his credentials; signing out comes back here.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.signinScreen = factory(VTQ.host, VTQ.tenant, VTQ.dom, VTQ.deskState);
})(this, function (host, tenant, dom, desk) {
  'use strict';
  var $ = dom.$, infos = host.infos;

  function open() {
    dom.showPage('signin');
    $('signin-version').textContent = infos.APP_VERSION_ID;
    $('signin-version-display').textContent = infos.APP_VERSION_DISPLAY || '';
    $('device-id').textContent = infos.DEVICE_ID || '—';
    // An account record refused for its protection is made anew, as on a first start.
    var refusal = tenant.accountRefusal();
    var first = !tenant.hasAccount() || !!refusal;
    $('create-account-form').hidden = !first;
    $('signin-form').hidden = first;
    $('signin-tenant').value = host.storage.get('tenant') || tenant.name;
    $('signin-address').textContent = host.tenantAddress($('signin-tenant').value);
    (first ? $('create-login') : $('signin-login')).focus();
    if (refusal) dom.message(refusal, 'error');
  }

  // At the start: the session kept in the webview's storage is taken once the tenant has checked
  // it; one it did not issue, past its end or signed out of, is dropped and the cashier told (after
  // the first screen, by the answer's text).
  var KEPT_REFUSED = "Connectez-vous : la connexion gardée sur ce poste n'est pas reconnue (expirée, fermée par une " +
      "déconnexion, perdue au redémarrage d'un poste sans trousseau, compte local changé, ou écrite hors de l'application).";
  function resume() {
    var text = host.storage.get('session');
    if (!text) return Promise.resolve(null);
    // The account refused itself, the sign-in page says why (no session holds then).
    var quiet = !!tenant.accountRefusal();
    return tenant.checkSession(text).then(function (holds) {
      if (holds) { host.trustKept(text); return null; }
      // Dropped only when it is still the one checked (another tab may have signed in meanwhile).
      if (host.storage.get('session') === text) host.takeSession(null);
      return quiet ? null : KEPT_REFUSED;
    });
  }

  // Signing out revokes the session: the tenant forgets its sign-in key (a failure of the shell
  // there changes nothing of what is shown).
  function signOut(text) {
    host.takeSession(null);
    tenant.signOut().catch(function () {});
    desk.state.cash = null;
    desk.state.ticket = null;
    open();
    if (text) dom.message(text, 'error');
  }

  function setup() {
    $('signin-tenant').oninput = function () { $('signin-address').textContent = host.tenantAddress(this.value); };
    $('create-account-form').onsubmit = function (e) {
      e.preventDefault();
      if ($('create-password').value !== $('create-confirm').value) {
        dom.message('Les deux mots de passe diffèrent.');
        return;
      }
      dom.busy($('create-account-button'), function () {
        return tenant.createAccount($('create-login').value, $('create-password').value).then(function () {
          $('signin-login').value = $('create-login').value;
          open();
          $('signin-password').focus();
        });
      });
    };
    $('signin-form').onsubmit = function (e) {
      e.preventDefault();
      dom.busy($('signin-button'), function () {
        return tenant.signIn($('signin-tenant').value, $('signin-login').value, $('signin-password').value)
            .then(function (session) {
              host.storage.set('tenant', $('signin-tenant').value.trim());
              host.takeSession(session);
              $('signin-password').value = '';
              dom.open('landing');
            });
      });
    };
    $('signout-button').onclick = function () { signOut(null); };
    dom.screen('signin', open);
  }

  return {setup: setup, signOut: signOut, resume: resume};
});
