// The keyboard's shortcuts, one table for the keys, the hint line and the buttons' labels: the
// function keys, an Alt+letter for every other action of the screen (its tab of actions chosen
// first where it is in another), the keys of the line chosen in the basket, the payment keys.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskShortcuts = factory(VTQ.pageDb, VTQ.dom);
})(this, function (pageDb, dom) {
  'use strict';
  var $ = dom.$;

  var SHORTCUTS = [
    {key: 'F2', label: 'Recherche', run: function () { $('code-input').focus(); $('code-input').select(); }},
    {key: 'F3', label: 'Client', button: 'customer-button'},
    {key: 'F4', label: 'Nouveau ticket', button: 'act-new'},
    {key: 'F6', label: 'Mettre en attente', button: 'act-pause'},
    {key: 'F7', label: 'Annuler le ticket', button: 'act-cancel'}
  ];
  // Alt and a letter: the letter, and the button it presses. Each button shows its keys.
  var ALT_KEYS = [
    ['E', 'act-save'], ['R', 'act-discount'], ['C', 'act-giftcard'], ['A', 'act-paused'],
    ['D', 'act-last'], ['S', 'act-session'], ['U', 'act-duplicate'], ['T', 'act-return'], ['G', 'act-fix'],
    ['J', 'act-trace'], ['L', 'act-fields'], ['I', 'act-reprint'], ['K', 'receipt-skip'],
    ['O', 'act-cashops'], ['Z', 'act-z'], ['H', 'act-home'],
    ['X', 'act-x'], ['B', 'act-report'], ['N', 'act-journals'], ['V', 'act-verify'],
    ['F', 'tiles-button']
  ].map(function (k) { return {letter: k[0], button: k[1]}; });
  // The line chosen in the basket (marked; the last one scanned or changed until another is
  // chosen): its discount and price, its removal.
  var LINE_KEYS = {edit: 'P', choose: '↑ ↓', remove: 'Suppr'};
  // The first payment modes, in the order of their buttons.
  var PAY_KEYS = ['F8', 'F9', 'F10'];

  function altKey(e) {
    if (!e.altKey || e.ctrlKey || e.metaKey) return null;
    // The key's place, not its character: Alt may change the character on some layouts.
    var m = /^Key([A-Z])$/.exec(e.code || '');
    var letter = m ? m[1] : String(e.key || '').toUpperCase();
    return letter === LINE_KEYS.edit ? {line: 'edit'} : ALT_KEYS.filter(function (k) { return k.letter === letter; })[0] || null;
  }

  function defaultPaymentMode() {
    var modes = pageDb.paymentModes();
    return modes.filter(function (m) { return m.ZCD_IS_ESPECE; })[0] || modes[0] || null;
  }

  // The hint line: the keys no button shows (the payment modes' are on their buttons).
  function hint() {
    var keys = ['F2 Recherche', 'montant puis F8-F10 : le payer', LINE_KEYS.choose + ' ligne',
                'Alt+' + LINE_KEYS.edit + ' sa remise, son prix', LINE_KEYS.remove + ' la supprime'];
    var cash = defaultPaymentMode();
    if (cash) keys.push('Entrée dans Montant : ' + cash.R_INTITULE);
    keys.push('Échap ferme');
    return keys.join(' · ');
  }

  function addKeyLabel(button, key) {
    if (!button.querySelector('kbd')) button.appendChild(dom.el('kbd', {}, key));
  }

  return {SHORTCUTS: SHORTCUTS, ALT_KEYS: ALT_KEYS, LINE_KEYS: LINE_KEYS, PAY_KEYS: PAY_KEYS, altKey: altKey,
          defaultPaymentMode: defaultPaymentMode, hint: hint, addKeyLabel: addKeyLabel};
});
