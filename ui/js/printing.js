// The page's prints (receipts, reports, the opening receipt) on the workstation's printer. Under
// the shell, its `print_page` command prints on the printer chosen for this workstation (its print
// dialog asks for one the first time, or when the cashier changes it) and answers whether the
// print went to the printer; only then does a print count, whenever its answer comes. In a plain browser the print view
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
  // A direct print the shell does not answer does not hold the prints after it: past its bound
  // the page gives up on it (the shell frees its print slot) and the next print goes on. Its
  // answer still counts when it comes (result.later). A print through the dialog has no bound:
  // the dialog is the cashier's, open as long as he keeps it. In ms; the rig shortens it.
  var bounds = {direct: 60000};
  // Whether the shell's print opens its dialog: asked for, or no printer chosen on this
  // workstation yet (the shell's `print_state`).
  function throughDialog(choose) {
    if (choose) return Promise.resolve(true);
    return Promise.resolve().then(function () { return shell.core.invoke('print_state', {}); })
        .then(function (s) { return !(s && s.chosen); }, function () { return false; });
  }
  function toResult(answer) {
    var a = answer || {};
    var outcome = a.outcome === 'printed' || a.outcome === 'cancelled' ? a.outcome : 'failed';
    if (a.printer && storage) storage.set(PRINTER_KEY, a.printer);
    return {printed: outcome === 'printed', outcome: outcome, printer: a.printer || null,
            error: outcome === 'failed' ? String(a.error || 'réponse inattendue') : null};
  }
  function failedResult(err) {
    return {printed: false, outcome: 'failed', printer: null, error: String(err && err.message || err)};
  }
  function logged(result) {
    // The shell's own text is for the log; the cashier reads why() instead.
    if (result.error && window.console) window.console.error('Impression :', result.error);
    return result;
  }

  // fill(): puts what to print in the print area. opts.choose: the print dialog first, to
  // choose the printer. opts.started(dialog): told once the print is handed to the shell.
  // Answers {printed, outcome ("printed", "cancelled", "failed", "unanswered" past the bound,
  // or "unknown" in a browser), printer, error, later (unanswered only: the promise of the
  // print's own result when the shell answers at last)}; never rejects.
  function print(fill, opts) {
    var run = turn.then(function () {
      fill();
      if (!shell) {
        window.print();
        return {printed: true, outcome: 'unknown', printer: null, error: null};
      }
      var choose = !!(opts && opts.choose);
      return throughDialog(choose).then(function (dialog) {
        if (opts && opts.started) opts.started(dialog);
        var answered = Promise.resolve().then(function () { return shell.core.invoke('print_page', {choose: choose}); })
            .then(toResult, failedResult).then(logged);
        if (dialog) return answered;
        return new Promise(function (resolve) {
          var timer = setTimeout(function () {
            // Given up: the shell's slot is freed for the next print; this one's answer, when
            // it comes, is the caller's to count.
            Promise.resolve().then(function () { return shell.core.invoke('print_release', {}); }).catch(function () {});
            resolve({printed: false, outcome: 'unanswered', printer: null, error: null, later: answered});
          }, bounds.direct);
          answered.then(function (r) { clearTimeout(timer); resolve(r); });
        });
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
      return "l'impression" + on + " n'a pas répondu à temps : vérifiez l'imprimante ; sa réponse, si elle vient, est prise en compte";
    }
    return "l'impression" + on + " a échoué : vérifiez que l'imprimante est allumée, reliée au poste et qu'elle a du papier";
  }

  function lastPrinter() { return storage ? storage.get(PRINTER_KEY) : null; }

  // The bound of a direct print's answer (ms): {direct}; the rig shortens it.
  function setBounds(b) {
    if (b && Number(b.direct) > 0) bounds.direct = Number(b.direct);
  }

  return {print: print, why: why, lastPrinter: lastPrinter, canChoose: !!shell, setBounds: setBounds};
});
