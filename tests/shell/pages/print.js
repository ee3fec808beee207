// The cashier's prints, for the window test, at five bars across the bottom of the window: "d"
// prints through the print dialog (as a reprint choosing the printer does), "q" the same with
// the page quiet meanwhile, "p" on the chosen printer without a dialog, "2" two dialog prints at
// once (the second while the first runs), "x" a dialog print, then the program asked to end
// while the dialog is open (the tray's "Quitter" asks the same). While a print is pending after any but "q" the page
// stays busy: it keeps calling the shell, and every call must be answered while the dialog is
// open. Each print's answer ends up in the title, numbered in the order asked.
(function () {
  'use strict';
  var shell = window.__VTQ__;
  if (!shell) return;
  var asked = 0;

  function busyWhile(pending) {
    var state = {settled: false, sent: 0, answered: 0, wrong: []};
    pending.then(function () { state.settled = true; }, function () { state.settled = true; });
    function next() {
      if (state.settled) return;
      state.sent++;
      var call = state.sent % 2 ? shell.core.invoke('cancel_download')
                                : shell.core.invoke('session_key_public', {session: 'GUI-PRINT'});
      call.then(function (v) {
        if (v !== null) state.wrong.push(v);
        state.answered++;
      }, function (e) { state.wrong.push(String(e)); })
          .then(function () { setTimeout(next, 5); });
    }
    next();
    return state;
  }

  function print(key) {
    var number = ++asked;
    var args = key === 'p' ? {} : {choose: true};
    var pending = shell.core.invoke('print_page', args);
    var busy = key === 'q' ? null : busyWhile(pending);
    pending.then(function (v) { return {ok: true, value: v}; },
                 function (e) { return {ok: false, error: String(e)}; })
        .then(function (answer) {
          var report = {number: number, key: key, answer: answer};
          if (busy) {
            report.busyAnswered = busy.answered;
            report.busyWrong = busy.wrong;
          }
          document.title = 'print-done ' + JSON.stringify(report);
        });
  }

  // The bars, where the test clicks.
  var keys = ['d', 'q', 'p', '2', 'x'];
  var panel = document.createElement('div');
  panel.style.cssText = 'position:fixed;left:0;right:0;bottom:0;height:200px;display:flex;z-index:9';
  keys.forEach(function (key) {
    var button = document.createElement('button');
    button.textContent = key;
    button.style.cssText = 'flex:1;height:100%;font-size:40px';
    button.addEventListener('click', function () {
      if (key === '2') {
        print('d');
        print('d');
      } else if (key === 'x') {
        print('d');
        setTimeout(function () { shell.process.exit(0); }, 1000);
      } else {
        print(key);
      }
    });
    panel.appendChild(button);
  });
  document.body.appendChild(panel);
})();
