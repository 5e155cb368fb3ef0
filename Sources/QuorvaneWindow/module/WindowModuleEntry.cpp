#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"

// The window module's exported functions (see WindowModule::entryPoint,
// selfTestEntryPoint and fontConfigurationEntryPoint). Everything else in the module is hidden, its own copy of the libraries below the application
// included, so nothing of it meets the executable's copy.
extern "C" __attribute__((visibility("default"))) int quorvane_desktop_window(int interfaceVersion,
                                                                              int argc,
                                                                              char** argv) {
    if (interfaceVersion != quorvane::WindowModule::interfaceVersion) {
        return -1;
    }
    return quorvane::DesktopApplication::run(argc, argv);
}

extern "C" __attribute__((visibility("default"))) int quorvane_window_self_tests(int interfaceVersion) {
    if (interfaceVersion != quorvane::WindowModule::interfaceVersion) {
        return -1;
    }
    return quorvane::DesktopApplication::runSelfTests();
}

extern "C" __attribute__((visibility("default"))) void quorvane_window_font_configuration(
    quorvane::WindowModule::FontConfigurationWait wait) {
    quorvane::DesktopApplication::waitForFontConfigurationWith(wait);
}
