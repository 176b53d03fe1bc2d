#pragma once
// The app's one entry, entered once in every window by the host.
#include "runtime/app_runtime.h"

#if defined(VELMORA_APP_LIBRARY)
#define VELMORA_APP_EXPORT __attribute__((visibility("default")))
#else
#define VELMORA_APP_EXPORT
#endif

namespace app {

// Creates the window's runtime and runs its start-up. Returns at once; the
// start-up continues on the event loop. Errors that escape any task of the
// window go to the uncaught-error path.
VELMORA_APP_EXPORT void main(embedder::WindowEngine& window, const StartOptions& options = {});

// Completes with the kind the start-up chose once it has decided.
VELMORA_APP_EXPORT QCoro::Task<WindowKind> windowKindOf(embedder::WindowEngine& window);

}  // namespace app
