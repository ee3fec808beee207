// Settings of this web build. The publisher's resource server (update manifest and packages) lies
// outside the workstation; the release build sets its address here.
window.VTQ_SETTINGS = Object.freeze({
  localApi: 'http://localhost:51900',
  resourceServer: 'https://ressources.verdaltessan.invalid',
  updateManifest: '/verdal-tessan-workspace-app-updater.json',
  updatePackage: 'verdal-tessan-workspace-app-7.0.0.run',
  shellHeader: 'X-VTQ-DESKTOP-APP'
});
