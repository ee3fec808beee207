// The device settings: this workstation assigned to one of the tenant's cash desks, the width
// of the receipt roll, and the workstation's printer.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.workstationScreen = factory(VTQ.host, VTQ.tenant, VTQ.sessionFlows, VTQ.dom, VTQ.deskState, VTQ.deskReports, VTQ.printing);
})(this, function (host, tenant, sessions, dom, desk, reports, printing) {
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
      else dom.message('Poste affecté à la caisse ' + name + '.', 'success', {stays: true});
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
      var b = el('button', {className: 'button primary big', type: 'button', 'data-caisse': dev.CAISSE,
                            'aria-label': 'Affecter ce poste à la caisse ' + (dev.C_DENOMINATION || dev.CAISSE) + ' (' + dev.CAISSE + ')'},
                 'Affecter ce poste');
      b.onclick = function () { dom.busy(b, function () { return tenant.getDevice(dev.CAISSEGID).then(assign); }); };
      row.appendChild(b);
      list.appendChild(row);
    });
    if (!tenant.devices().length) list.appendChild(el('p', {className: 'muted'}, 'Aucune caisse : lancez la synchronisation (bouton « Synchronisation » ci-dessous).'));
    $('settings-receipt-width').value = String(reports.receiptWidth());
    $('settings-receipt-width').onchange = function () { host.storage.set('receiptWidth', this.value); };
    showPrinter();
    // A workstation without its cash desk is here to choose one; once it has one, to go back.
    dom.focusPage([d ? $('settings-back') : list.querySelector('button')]);
  }

  // The printer is chosen in the system's print dialog, on a test slip that then prints on it;
  // receipts and reports go to it without a dialog from then on. Only the shell prints so.
  function showPrinter() {
    $('settings-printer-row').hidden = !printing.canChoose;
    $('settings-printer').textContent = printing.lastPrinter() || 'aucune';
    $('settings-printer-choose').onclick = function () { choosePrinter(this); };
  }
  function choosePrinter(button) {
    dom.busy(button, function () {
      var d = desk.currentDevice();
      var rows = [{kind: 'center', left: 'Essai d\'impression'}, {kind: 'rule'},
                  {kind: 'field', left: 'Caisse', right: d ? (d.C_DENOMINATION || d.CAISSE) : 'aucune'},
                  {kind: 'field', left: 'Le', right: new Date().toLocaleString('fr-FR')}];
      return printing.print(function () { reports.fillPrintArea(rows); }, {choose: true}).then(function (result) {
        showPrinter();
        if (result.printed) dom.message('Imprimante du poste : ' + result.printer + '.', 'success');
        else dom.message(reports.notPrintedText('Essai d\'impression', result, 'Choisissez l\'imprimante à nouveau.'));
      });
    });
  }

  function setup() {
    dom.screen('settings', open);
    dom.screen('assign', assign);
  }

  return {setup: setup};
});
