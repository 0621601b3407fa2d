// The C interface's questions about the library itself.
#include "capi/CallGuard.h"
#include "halcyra/halcyra_c.h"
#include "halcyra/version.h"

extern "C" {

const char* halcyra_version(void) { return HALCYRA_VERSION; }

const char* halcyra_last_error(void) { return halcyra::detail::CallGuard::lastError(); }

} // extern "C"
