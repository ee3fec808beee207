// The page's prints (receipts, reports, the opening receipt) on the workstation's printer. Under
// the shell, its `print_page` command prints on the printer chosen for this workstation (its print
// dialog asks for one the first time, or when the cashier changes it) and answers whether the
// print went to the printer; only then does a print count. In a plain browser the print view
// tells nothing of what the cashier did there: its print is taken as done.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory;
  else root.VTQ.printing = factory(root, root.VTQ.host.shell, root.VTQ.host.storage);
})(this, function (window, shell, storage) {
  'use strict';
  // The printer's name as the last print told it, for the settings screen (the shell keeps the
  // choice itself).
  var PRINTER_KEY = 'vtq.printer';

  // One print at a time, in the order asked: each fills the print area at its turn, so that a
  // print waiting for the printer never prints what the next one put there.
  var turn = Promise.resolve();
  // A print the shell never answers does not hold the prints after it: past its bound it counts
  // as not printed. The print dialog is the cashier's to answer, so a print that opens it waits
  // longer. In ms; the rig shortens them.
  var bounds = {direct: 60000, dialog: 600000};
  function bounded(promise, ms) {
    return new Promise(function (resolve, reject) {
      var timer = setTimeout(function () { resolve({outcome: 'unanswered'}); }, ms);
      promise.then(function (a) { clearTimeout(timer); resolve(a); }, function (e) { clearTimeout(timer); reject(e); });
    });
  }

  // fill(): puts what to print in the print area. opts.choose: the print dialog first, to
  // choose the printer. Answers {printed, outcome ("printed", "cancelled", "failed", or
  // "unknown" in a browser), printer, error}; never rejects.
  function print(fill, opts) {
    var run = turn.then(function () {
      fill();
      if (!shell) {
        window.print();
        return {printed: true, outcome: 'unknown', printer: null, error: null};
      }
      var choose = !!(opts && opts.choose);
      return bounded(shell.core.invoke('print_page', {choose: choose}), choose ? bounds.dialog : bounds.direct).then(function (answer) {
        var a = answer || {};
        var outcome = a.outcome === 'printed' || a.outcome === 'cancelled' || a.outcome === 'unanswered' ? a.outcome : 'failed';
        if (a.printer && storage) storage.set(PRINTER_KEY, a.printer);
        return {printed: outcome === 'printed', outcome: outcome, printer: a.printer || null,
                error: outcome === 'failed' ? String(a.error || 'réponse inattendue') : null};
      }, function (err) {
        return {printed: false, outcome: 'failed', printer: null, error: String(err && err.message || err)};
      }).then(function (result) {
        // The shell's own text is for the log; the cashier reads why() instead.
        if (result.error && window.console) window.console.error('Impression :', result.error);
        return result;
      });
    });
    turn = run.catch(function () {});
    return run;
  }

  // Why a print did not reach the printer, in the cashier's words.
  function why(result) {
    if (result.outcome === 'cancelled') {
      return result.printer ? 'impression annulée'
                            : "aucune imprimante n'est choisie pour ce poste (impression annulée)";
    }
    var on = result.printer ? " sur « " + result.printer + ' »' : '';
    if (result.outcome === 'unanswered') {
      return "l'impression" + on + " n'a pas répondu à temps : elle compte comme non faite ; vérifiez l'imprimante avant de réimprimer";
    }
    return "l'impression" + on + " a échoué : vérifiez que l'imprimante est allumée, reliée au poste et qu'elle a du papier";
  }

  function lastPrinter() { return storage ? storage.get(PRINTER_KEY) : null; }

  // The bounds of a print's answer (ms): {direct, dialog}; the rig shortens them.
  function setBounds(b) {
    ['direct', 'dialog'].forEach(function (k) { if (b && Number(b[k]) > 0) bounds[k] = Number(b[k]); });
  }

  return {print: print, why: why, lastPrinter: lastPrinter, canChoose: !!shell, setBounds: setBounds};
});
