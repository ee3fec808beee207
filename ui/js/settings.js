// Settings of this web build. The publisher's resource server (update manifest and packages) and the
// tenant domains lie outside the workstation; the release build sets their addresses here (until
// then they stay in the reserved domain "invalid": no update check goes out to it).
// The first script of the page: it also makes the namespace the page's files register in.
(window.VTQ = window.VTQ || {}).settings = Object.freeze({
  resourceServer: 'https://ressources.verdaltessan.invalid',
  updateManifest: '/verdal-tessan-workspace-app-updater.json',
  updatePackage: 'verdal-tessan-workspace-app-7.0.0.run',
  shellHeader: 'X-VTQ-DESKTOP-APP',
  tenantDomain: 'verdaltessan.invalid',
  tenantDomainPreprod: 'preprod.verdaltessan.invalid',
  // The tenant that lives in this workstation itself (no server): its name at sign-in.
  localTenantName: 'local',
  demoShop: 'demo/demo-shop.json'
});
