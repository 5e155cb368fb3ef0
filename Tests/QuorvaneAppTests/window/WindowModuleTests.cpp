#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneAppTests/ElfImage.hpp"

// The window's module carries its own copy of every library below it, so a process in
// the desktop mode holds two of each process-wide state: the launcher's and the module's.
// They stay apart only while the module shows nothing but its entry points: any other
// symbol it exported would be bound in place of the launcher's (or the reverse), and one
// copy's state would be read through the other's code.
namespace quorvane {
namespace window_module_tests {

TEST(WindowModule, ExportsItsEntryPointsAndNothingOfItsCopy) {
    const apptest::ElfImage module(QUORVANE_WINDOW_MODULE);
    ASSERT_TRUE(module.valid()) << QUORVANE_WINDOW_MODULE;
    std::vector<std::string> expected = {WindowModule::entryPoint,
                                         WindowModule::selfTestEntryPoint,
                                         WindowModule::fontConfigurationEntryPoint};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(module.exports(), expected);
    // The launcher takes Qt from nowhere: only the module does.
    for (const auto& library : apptest::ElfImage(QUORVANE_EXECUTABLE).needed()) {
        EXPECT_EQ(library.rfind("libQt", 0), std::string::npos) << library;
    }
}

}  // namespace window_module_tests
}  // namespace quorvane
