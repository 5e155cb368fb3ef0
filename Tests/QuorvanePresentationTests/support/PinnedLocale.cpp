#include <cstdlib>

namespace {

// Dates in the owner's texts follow the user's locale and time zone. The whole binary runs
// in one of each, fixed before the first date is formatted (the date library reads them
// once), so a test can name the exact text a person in that locale reads.
const bool pinned = [] {
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    return true;
}();

}  // namespace
