// The opening of a cash-desk session: the opening float counted by the denominations the cash
// desk's functions name (or its total typed; none at all where the function is off), the session opened by the tenant, then
// taken by this workstation, its opening receipt printed with its public key, and the cash desk
// opened.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.openingScreen = factory(VTQ.api, VTQ.tenant, VTQ.money, VTQ.functions, VTQ.pageDb, VTQ.sessionFlows, VTQ.dom, VTQ.deskState,
                              VTQ.deskReports, VTQ.drawer);
})(this, function (api, tenant, M, F, pageDb, sessions, dom, desk, reports, drawer) {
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
    $('session-float').required = asked;
    $('session-float').value = '0';
    drawCount(s ? F.denominations(s) : []);
    var next = asked ? $('session-float') : $('session-open');
    next.focus();
    // Below the count at 800 × 600: WebKit does not scroll a field focused in a page just shown.
    next.scrollIntoView({block: 'nearest'});
    if (asked) $('session-float').select();
  }

  // One field per denomination; what they count is the float's total.
  var counted = [];
  function drawCount(denominations) {
    var grid = $('session-float-count');
    grid.textContent = '';
    grid.hidden = !denominations.length;
    counted = denominations.map(function (d) {
      var label = dom.el('label', {}, d.label);
      var input = dom.el('input', {type: 'number', min: '0', step: '1', 'data-cents': String(d.cents)});
      label.appendChild(input);
      grid.appendChild(label);
      return {d: d, input: input};
    });
    grid.oninput = function () {
      try { $('session-float').value = M.inputText(count().total); } catch (e) { dom.showError(e); }
    };
  }
  function count() {
    var by = {};
    counted.forEach(function (x) { if (x.input.value !== '') by[x.d.cents] = Number(x.input.value); });
    return drawer.count(by, null, counted.map(function (x) { return x.d; }));
  }

  // The float in cents: 0 where the function is off, else the total (counted or typed). A refusal
  // is the floating message's, over the header: the engine's own bubble under the field would cover
  // "Ouvrir la session". The field stays marked until it is typed in again.
  function typedFloat() {
    var s = settings();
    if (s && !F.offered(s, 'FOND_CAISSE')) return 0;
    var field = $('session-float');
    var r = M.parseAmount(field.value);
    var why = r.ok ? drawer.cashRefusal(r.cents) : r.error;
    field.setCustomValidity(why || '');
    if (why) {
      field.oninput = function () { field.setCustomValidity(''); };
      field.focus();
      throw new api.ApiFailure(0, why);
    }
    return r.cents;
  }

  // An open session is never replaced: the one this workstation holds (opened in this tab,
  // another one, or by an earlier start) is continued or closed by its Z first. One the tenant
  // opened that never reached this workstation (an opening cut between the two) is taken now, with
  // the float it was opened with.
  function openOrResume(ctx, openingFloat) {
    return api.findDevice(ctx.caissegid).then(function (here) {
      if (here && here.CAISSE_SESSION && here.CAISSE_SESSION_ETAT === 1) throw new api.ApiFailure(0, tenant.stillOpenText(here));
      return tenant.getDevice(ctx.caissegid);
    }).then(function (remote) {
      if (remote && remote.CAISSE_SESSION && remote.CAISSE_SESSION_ETAT === 1) {
        return {remote: remote, openingFloat: remote.CAISSE_SESSION_OUVERTURE_FOND_CAISSE};
      }
      return tenant.openSession(ctx.caissegid, ctx.user, openingFloat).then(function (opened) {
        return {remote: opened, openingFloat: openingFloat};
      });
    });
  }

  function setup() {
    $('session-form').onsubmit = function (e) {
      e.preventDefault();
      dom.busy($('session-open'), function () {
        var ctx = desk.context();
        var openingFloat = M.fromCents(typedFloat());
        var c = {};
        // The cash desk's session and device record are written by one tab at a time.
        return desk.claimDesk(ctx.caissegid).then(function () {
          return openOrResume(ctx, openingFloat);
        }).then(function (opened) {
          return sessions.numbersFloor(opened.remote).then(function (floor) {
            c.told = floor.told;
            return Object.assign(opened, {remote: floor.remote});
          });
        }).then(function (opened) {
          c.remote = opened.remote;
          // The tenant opened the session: the workstation takes its session members, then the
          // opening float and the sequences.
          return sessions.assignWorkstation(ctx, c.remote).then(function () {
            return sessions.openSession(ctx, c.remote, opened.openingFloat);
          });
        }).then(function () {
          return tenant.sessionKeyPrint(c.remote.CAISSE_SESSION);
        }).then(function (key) {
          return reports.printOpening(c.remote, key);
        }).then(function (result) {
          var told = c.told ? ' ' + c.told : '';
          if (result.printed) dom.message('Session ouverte.' + told, c.told ? 'error' : 'success');
          else dom.message(reports.notPrintedText('Session ouverte.' + told + ' Ticket d\'ouverture', result,
                                                  'Les rapports X et Z impriment aussi la clé publique de la session.'));
          return dom.open('cashdesk');
        });
      });
    };
    $('session-back').onclick = function () { dom.open('landing'); };
    // The float field's text is selected as it takes the focus: what is typed replaces the "0"
    // (150 typed after it made 1 500).
    $('session-float').addEventListener('focus', function () { this.select(); });
    dom.screen('session', open);
  }

  return {setup: setup};
});
