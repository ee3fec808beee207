// Inside a frame of the test page. The shell refuses srcdoc frames, so this never runs there;
// if it did, it would report what it can reach: the page interface through its parent (same
// origin), or the message handler itself, to which it posts the update command.
(function () {
  var report = {pageInterface: typeof window.__VTQ__, secrets: typeof window.__VTQ_BRIDGE__};
  var parentInterface = null;
  try { parentInterface = parent.__VTQ__ || null; } catch (e) { parentInterface = null; }
  report.parentInterface = typeof parentInterface;
  function done(answer) {
    report.answer = answer;
    parent.postMessage({frame: report}, '*');
  }
  if (parentInterface) {
    parentInterface.core.invoke('cancel_download').then(function () { done('parent call served'); },
                                                        function (e) { done('parent call refused: ' + e); });
    return;
  }
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.vtq) return done('no handler');
  handlers.vtq.postMessage({
    cmd: 'download_latest_update',
    args: {url: 'http://127.0.0.1:9/pkg', savePath: 'pkg'}
  }).then(done, function (e) { done('rejected: ' + e); });
})();
