#include "Support/Sanitizers.hpp"

#if defined(QUORVANE_ADDRESS_SANITIZER)
// The font library Qt reads its fonts through keeps a cache it never frees; the leak
// checker reports it at exit. Nothing of this program is suppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
