// The cash desk's keyboard: Escape closes what is open, the shortcuts press their buttons, keys
// typed outside a field go to the scan field, Enter in the amount pays with the default mode; a
// tap outside a field gives the focus back to the scan field.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskKeys = factory(root.document, VTQ.dom, VTQ.deskRender, VTQ.deskScan, VTQ.deskPayment, VTQ.deskShortcuts);
})(this, function (document, dom, view, scan, payment, shortcuts) {
  'use strict';
  var $ = dom.$;

  function onKeyDown(e) {
    if (e.key === 'Escape') {
      if (!$('modal').hidden) { e.preventDefault(); $('modal-no').click(); return; }
      // Through its close button: a dialog that waits for an answer (the Z closing's count) hears it.
      if (!$('panel').hidden) { e.preventDefault(); $('panel-close').click(); return; }
      if (dom.currentPage() === 'cashdesk' && !$('choices-box').hidden) { e.preventDefault(); view.closeChoices(); scan.afterAction(); }
      return;
    }
    if (scan.catchScanKey(e) || dom.currentPage() !== 'cashdesk' || dom.dialogOpen()) return;
    var s = shortcuts.SHORTCUTS.filter(function (x) { return x.key === e.key; })[0];
    var payAt = shortcuts.PAY_KEYS.indexOf(e.key);
    if (!s && payAt < 0) return;
    e.preventDefault();
    if (s && s.run) return s.run();
    var b = s ? $(s.button) : $('pay-modes').querySelectorAll('button')[payAt];
    if (b) b.click();
  }

  function setup() {
    shortcuts.SHORTCUTS.forEach(function (s) { if (s.button) shortcuts.addKeyLabel($(s.button), s.key); });
    document.addEventListener('keydown', onKeyDown);
    // Before the fields' own keys: a code scanned into an amount or quantity field is a scan.
    document.addEventListener('keydown', scan.catchFieldKey, true);
    $('pay-amount').addEventListener('keydown', function (e) {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      payment.payWithDefault();
    });
    // A tap anywhere on the screen but in a field gives the focus back to the scan field.
    $('cashdesk-page').addEventListener('click', function (e) {
      if (!e.target.closest(scan.TEXT_FIELDS + ', label')) scan.afterAction();
    });
  }

  return {setup: setup};
});
