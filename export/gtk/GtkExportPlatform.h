#pragma once

#include "export/ExportService.h"

namespace kestro {

// The exports' platform on this desktop: WebKit views that are never shown,
// the toolkit's PNG and JPEG encoders, and poppler for PDF pages.
ExportPlatform gtkExportPlatform();

} // namespace kestro
