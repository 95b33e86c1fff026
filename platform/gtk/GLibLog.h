#pragma once

namespace kestro {

// Sends Log lines to GLib's structured log (the journal when there is one,
// standard error otherwise) under the "Kestro" domain.
void installGLibLogSink();

} // namespace kestro
