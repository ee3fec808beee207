// What a scanner's keys are, wherever the focus is: a scanner types its code then Enter at a pace
// no hand keeps, into whatever field or button has the focus. A run of keys is followed as it is
// typed; its Enter says whether it was a code scanned (an article, never the field's input), and
// which. Pure: the page (VTQ.scanRule) and the page tests under node load the same file.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.VTQ.scanRule = factory();
})(this, function () {
  'use strict';

  // A scanner sends its keys a few ms apart (13 digits and Enter within about 30 ms); a hand
  // never types seven keys under this apart.
  var GAP_MS = 60;
  // Longer than any amount, rate or quantity typed by hand (a million without its cents), with a
  // digit (a name is no code), without a separator or a blank.
  var SCANNED = /^(?=.*\d)[^\s,.]{7,}$/;
  // A barcode of the shops' goods (UPC-A, EAN-13, GTIN-14): never what a free reason ends with.
  var BARCODE_END = /\d{12,14}$/;
  function scannedRun(text) { return SCANNED.test(text); }

  // Where the keys go:
    // - 'number': a field of an amount, a count, a quantity or a rate: a code never fits there, so
  //   an unbroken run of that shape then Enter is a scan, however typed (after an amount typed by
  //   hand, the part that came at a scanner's pace);
  // - 'gathered': what takes no typed text (a list, a button, the page itself): the keys are
  //   gathered, Enter ends them as a code; Enter alone is the cashier's;
  // - 'reason': a free text of a dialog (a reason, a key): the end of the run that came at a
  //   scanner's pace, or a goods barcode it ends with, is a scan;
  // - 'text': any other text field (a card's number, a form's reason, a float's name): only the
  //   end of the run that came at a scanner's pace, as a hand may type a long number there.
  var KINDS = ['number', 'gathered', 'reason', 'text'];

  function start(kind) {
    if (KINDS.indexOf(kind) < 0) throw new Error('Unknown field kind: ' + kind);
    return {kind: kind, text: '', paced: 0, last: null};
  }
  // A character typed at `now` (ms): where the keys at a scanner's pace began is kept, since the
  // run may start by hand.
  function typed(run, ch, now) {
    if (run.text && now - run.last > GAP_MS) run.paced = run.text.length;
    run.text += ch;
    run.last = now;
    return run;
  }
  // The code a run ended by Enter at `now` makes, or null when it is the field's own input.
  function codeOf(run, now) {
    if (!run || !run.text) return null;
    if (run.kind === 'gathered') return run.text.trim() || null;
    var paced = run.text.slice(run.paced);
    var scanned = scannedRun(paced) && now - run.last <= 4 * GAP_MS;
    if (run.kind === 'number') {
      // An amount typed by hand just before keeps its digits: the code is the scanner's part.
      if (run.paced > 0 && scanned) return paced;
      return scannedRun(run.text.trim()) ? run.text.trim() : null;
    }
    if (run.kind === 'reason') {
      var m = BARCODE_END.exec(run.text);
      if (m) return m[0];
    }
    return scanned ? paced : null;
  }

  return {GAP_MS: GAP_MS, scannedRun: scannedRun, start: start, typed: typed, codeOf: codeOf};
});
