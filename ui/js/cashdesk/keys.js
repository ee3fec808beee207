// The cash desk's keyboard: Escape closes what is open, the shortcuts press their buttons (an
// Alt+letter shows its button's tab first), the arrows choose a line of the basket and its keys
// act on it, keys typed outside a field go to the scan field, a payment key pays the digits typed
// before it, Enter in the amount pays with the default mode; a tap outside a field gives the focus
// back to the scan field.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskKeys = factory(root.document, VTQ.dom, VTQ.deskRender, VTQ.deskScan, VTQ.deskPayment, VTQ.deskShortcuts);
})(this, function (document, dom, view, scan, payment, shortcuts) {
  'use strict';
  var $ = dom.$;

  // Where the line keys act: from the scan field (empty, for Delete: a correction there is its
  // own), from the basket's list, or with the focus nowhere in particular.
  function lineKeysHere(e, emptyOnly) {
    var t = e.target;
    if (t === $('code-input')) return !emptyOnly || !t.value;
    if (!t || t === document.body || t === document.documentElement) return true;
    return !!(t.closest && t.closest('#lines-scroll') && !t.closest(scan.TEXT_FIELDS + ', button'));
  }

  // A button pressed by its key: its tab of actions shown first; one hidden (a function off) or
  // not offered now is told.
  function press(id) {
    var b = $(id);
    if (!b) return;
    var group = b.closest('.action-group');
    if (group && group.hidden) $('tab-' + group.getAttribute('data-group')).click();
    if (b.hidden || (group && group.hidden)) { dom.message('« ' + b.textContent.replace(/Alt\+\w$/, '').trim() + ' » n\'est pas proposé sur cette caisse.'); return; }
    // One still at work (a print that runs) is told, not dropped.
    if (b.disabled) { dom.message('« ' + b.textContent.replace(/Alt\+\w$/, '').trim() + ' » est déjà en cours : attendez sa fin.'); return; }
    if (b.type === 'checkbox') { b.click(); scan.afterAction(); return; }
    b.click();
  }

  function onKeyDown(e) {
    if (e.key === 'Escape') {
      if (!$('modal').hidden) { e.preventDefault(); $('modal-no').click(); return; }
      // Through its close button: a dialog that waits for an answer (the Z closing's count) hears it.
      if (!$('panel').hidden) { e.preventDefault(); $('panel-close').click(); return; }
      if (dom.currentPage() !== 'cashdesk') return;
      if (!$('choices-box').hidden) { e.preventDefault(); view.closeChoices(); scan.afterAction(); return; }
      // The tiles close wherever the focus is: a tile added gives it back to the scan field.
      if (!$('tiles-box').hidden) { e.preventDefault(); $('tiles-close').click(); }
      return;
    }
    if (dom.currentPage() === 'cashdesk' && !dom.dialogOpen() && tileKeys(e)) return;
    if (scan.catchScanKey(e)) return;
    if (dom.currentPage() === 'session') return beforeDesk(e);
    if (dom.currentPage() !== 'cashdesk' || dom.dialogOpen()) return;
    var alt = shortcuts.altKey(e);
    if (alt) {
      e.preventDefault();
      if (alt.line) { var edit = view.chosenRow() && view.chosenRow().querySelector('[data-line-edit]'); if (edit) edit.click(); return; }
      if (alt.button === 'tiles-button') return tilesKey();
      return press(alt.button);
    }
    if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && !e.altKey && !e.ctrlKey && lineKeysHere(e, false)) {
      e.preventDefault();
      view.chooseLine(e.key === 'ArrowUp' ? -1 : 1);
      return;
    }
    if (e.key === 'Delete' && !e.altKey && !e.ctrlKey && lineKeysHere(e, true)) {
      var rm = view.chosenRow() && view.chosenRow().querySelector('[data-line-remove]');
      if (rm) { e.preventDefault(); rm.click(); }
      return;
    }
    var s = shortcuts.SHORTCUTS.filter(function (x) { return x.key === e.key; })[0];
    var payAt = shortcuts.PAY_KEYS.indexOf(e.key);
    if (!s && payAt < 0) return;
    e.preventDefault();
    if (s && s.run) return s.run();
    if (!s) return payment.payByKey(payAt);
    var b = $(s.button);
    if (b) b.click();
  }

  // A cash desk's key pressed on the session's opening page (its receipt printing, the cash desk
  // about to open) is told, not dropped unseen.
  function beforeDesk(e) {
    var alt = shortcuts.altKey(e);
    var b = alt && alt.button && $(alt.button);
    if (!b) return;
    e.preventDefault();
    dom.message('« ' + b.textContent.replace(/Alt\+\w$/, '').trim() + " » : rien n'est fait, la caisse n'est pas encore ouverte. " +
                'Appuyez de nouveau une fois la caisse ouverte.');
  }

  // The article panel by the keyboard: Alt+F opens it with the focus on its first tile (or brings
  // the focus back to it); the arrows move among its buttons, Enter adds the tile's article.
  function tilesKey() {
    var box = $('tiles-box');
    if ($('tiles-button').hidden) { dom.message("Aucun article mis en avant sur cette caisse."); return; }
    if (box.hidden) $('tiles-button').click();
    var first = $('tiles').querySelector('button') || box.querySelector('button');
    if (first) first.focus();
  }
  function tileKeys(e) {
    var box = $('tiles-box'), at = document.activeElement;
    if (box.hidden || !box.contains(at) || ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].indexOf(e.key) < 0) return false;
    var all = Array.prototype.slice.call(box.querySelectorAll('button:not(#tiles-close)'));
    var i = all.indexOf(at);
    // Up and down move by a row of the grid of tiles.
    var perRow = Math.max(1, Math.round($('tiles').clientWidth / (($('tiles').querySelector('button') || {}).offsetWidth || 1)));
    var step = e.key === 'ArrowLeft' ? -1 : e.key === 'ArrowRight' ? 1 : e.key === 'ArrowUp' ? -perRow : perRow;
    var next = all[Math.max(0, Math.min(all.length - 1, i + step))];
    e.preventDefault();
    if (next) next.focus();
    return true;
  }

  function setup() {
    shortcuts.SHORTCUTS.forEach(function (s) { if (s.button) shortcuts.addKeyLabel($(s.button), s.key); });
    shortcuts.ALT_KEYS.forEach(function (k) {
      var b = $(k.button);
      // A tick box shows its key on its label.
      shortcuts.addKeyLabel(b.type === 'checkbox' ? b.closest('label') : b, 'Alt+' + k.letter);
    });
    document.addEventListener('keydown', onKeyDown);
    // Before the fields' and the dialogs' own keys: a code scanned where it is no input is a scan.
    document.addEventListener('keydown', scan.catchKeyFirst, true);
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
