#pragma once
// The process holds secrets in its memory (the local API's token, the sessions' signing keys):
// no core file may receive them and no other process of the account may read them.

namespace vtq {

// Makes the process undumpable (no core file, and its memory and /proc entries closed to the
// account's other processes: they can no longer attach to it or read its memory) and sets its
// own core size limit to 0, so that no crash collector is handed its memory either. Called first
// thing at start, before any secret exists. False, with a line on standard error, when the
// system refused.
bool keep_memory_private();

}  // namespace vtq
