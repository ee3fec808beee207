// Inside the cross-origin frame: no page interface, no bridge key; the message handler itself is
// reachable, so the frame posts the update command straight to it.
(function () {
  var report = {pageInterface: typeof window.__VTQ__, secrets: typeof window.__VTQ_BRIDGE__};
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.vtq) {
    report.answer = 'no handler';
    parent.postMessage({frame: report}, '*');
    return;
  }
  handlers.vtq.postMessage({
    cmd: 'download_latest_update',
    args: {url: 'http://127.0.0.1:9/pkg', savePath: 'pkg'}
  }).then(function (answer) {
    report.answer = answer;
    parent.postMessage({frame: report}, '*');
  }, function (e) {
    report.answer = 'rejected: ' + e;
    parent.postMessage({frame: report}, '*');
  });
})();
