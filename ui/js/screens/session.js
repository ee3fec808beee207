// The opening of a cash-desk session: the opening float typed (as the cash desk's functions say:
// its default, whether it must be typed, or none at all), the session opened by the tenant, then
// taken by this workstation, its opening receipt printed with its public key, and the cash desk
// opened.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.sessionScreen = factory(VTQ.api, VTQ.tenant, VTQ.money, VTQ.functions, VTQ.pageDb, VTQ.sessionFlows, VTQ.dom, VTQ.deskState,
                              VTQ.deskReports);
})(this, function (api, tenant, M, F, pageDb, sessions, dom, desk, reports) {
  'use strict';
  var $ = dom.$;

  // The functions of the last sync-down; a copy made before the page kept them asks the float as
  // it always did.
  function settings() {
    var row = pageDb.fnParams();
    return row === undefined ? null : F.settingsOf(row);
  }

  function open() {
    var d = desk.currentDevice();
    if (!d) { dom.open('settings'); dom.message("Affectez d'abord ce poste à une caisse."); return; }
    dom.showPage('session');
    $('session-desk').textContent = desk.deskName(d);
    var s = settings();
    var asked = !s || F.offered(s, 'FOND_CAISSE');
    $('session-float-label').hidden = !asked;
    // The functions' own refusal says what is missing, in the cash desk's words.
    $('session-float').required = !s;
    $('session-float').value = s ? F.openingFloatText(s) : '0';
    (asked ? $('session-float') : $('session-open')).focus();
  }

  // The float typed, in cents, or the cash desk's answer where it is not typed. A refusal is the
  // floating message's, over the header: the engine's own bubble under the field would cover
  // "Ouvrir la session". The field stays marked until it is typed in again.
  function typedFloat() {
    var s = settings();
    var field = $('session-float');
    var r = s ? F.openingFloat(s, field.value) : M.parseAmount(field.value);
    field.setCustomValidity(r.ok ? '' : r.error);
    if (!r.ok) {
      field.oninput = function () { field.setCustomValidity(''); };
      field.focus();
      throw new api.ApiFailure(0, r.error);
    }
    return r.cents;
  }

  function setup() {
    $('session-form').onsubmit = function (e) {
      e.preventDefault();
      dom.busy($('session-open'), function () {
        var ctx = desk.context();
        var openingFloat = M.fromCents(typedFloat());
        var c = {};
        return tenant.openSession(ctx.caissegid, ctx.user, openingFloat).then(function (remote) {
          c.remote = remote;
          // The tenant opened the session: the workstation takes its session members, then the
          // opening float and the sequences.
          return sessions.assignWorkstation(ctx, remote).then(function () {
            return sessions.openSession(ctx, remote, openingFloat);
          });
        }).then(function () {
          return tenant.sessionKeyPrint(c.remote.CAISSE_SESSION);
        }).then(function (key) {
          reports.printOpening(c.remote, key);
        }).then(function () {
          dom.message('Session ouverte.', 'success');
          return dom.open('cashdesk');
        });
      });
    };
    $('session-back').onclick = function () { dom.open('landing'); };
    dom.screen('session', open);
  }

  return {setup: setup};
});
