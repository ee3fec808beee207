// The device settings: this workstation assigned to one of the tenant's cash desks, and the width
// of the receipt roll.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.settingsScreen = factory(VTQ.host, VTQ.tenant, VTQ.sessionFlows, VTQ.dom, VTQ.deskState, VTQ.deskReports);
})(this, function (host, tenant, sessions, dom, desk, reports) {
  'use strict';
  var $ = dom.$, el = dom.el;

  // The cash desk's device record is written by one tab at a time.
  function assign(remote) {
    return desk.claimDesk(remote.CAISSEGID).then(function () {
      return sessions.assignWorkstation(desk.context(), remote);
    }).then(function () {
      host.storage.set('caissegid', remote.CAISSEGID);
      var name = remote.C_DENOMINATION || remote.CAISSE;
      // Made, as asked, but told at once: this cash desk will not open here.
      var elsewhere = sessions.otherDeviceOnly(remote);
      if (elsewhere) dom.message('Poste affecté à la caisse ' + name + ', mais elle ne pourra pas être ouverte ici : ' + elsewhere, 'error');
      else dom.message('Poste affecté à la caisse ' + name + '.', 'success');
      if (dom.currentPage() === 'settings') open();
    });
  }

  function open() {
    dom.showPage('settings');
    var d = desk.currentDevice();
    $('settings-current').textContent = d ? (d.C_DENOMINATION || d.CAISSE) : 'aucune';
    var list = $('settings-devices');
    list.textContent = '';
    tenant.devices().forEach(function (dev) {
      var row = el('div', {className: 'list-row'});
      row.appendChild(el('span', {}, (dev.C_DENOMINATION || dev.CAISSE) + ' (' + dev.CAISSE + ')'));
      var b = el('button', {className: 'button primary big', type: 'button', 'data-caisse': dev.CAISSE}, 'Affecter ce poste');
      b.onclick = function () { dom.busy(b, function () { return tenant.getDevice(dev.CAISSEGID).then(assign); }); };
      row.appendChild(b);
      list.appendChild(row);
    });
    if (!tenant.devices().length) list.appendChild(el('p', {className: 'muted'}, 'Aucune caisse : lancez la synchronisation (bouton « Synchronisation » ci-dessous).'));
    $('settings-receipt-width').value = String(reports.receiptWidth());
    $('settings-receipt-width').onchange = function () { host.storage.set('receiptWidth', this.value); };
  }

  function setup() {
    dom.screen('settings', open);
    dom.screen('assign', assign);
  }

  return {setup: setup};
});
