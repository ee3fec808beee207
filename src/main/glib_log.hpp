#pragma once
// Records of GTK, WebKit and the other GLib-based libraries go to app.log like the program's own,
// under their log domain as target; there is no console output of records.

namespace vtq::shell {

// Installs the GLib log writer; call before GTK starts.
void route_glib_log();

}  // namespace vtq::shell
