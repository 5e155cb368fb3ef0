#pragma once

#include <signal.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneProviders/transport/FixedTransportConfiguration.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/TLSTestServer.hpp"

// What the tests share that have agents of the owner's user ask through the broker service
// while the owner reads their prompts on a display: the installation's settings, the
// session the programs show on, the agent's request, and the end of the services they
// started.
namespace quorvane::apptest {

// The build's settings with the broker in the service, reaching `server` (GitHub's
// stand-in) where the build reaches api.github.com.
inline nlohmann::json serviceOnDisplaySettings(const testing::TLSTestServer& server,
                                               const testing::TestCertificateAuthority& authority) {
    nlohmann::json made = InstalledProgram::builtSettings();
    made["QuorvaneBrokerTransport"] = "xpc";
    made[std::string(FixedTransportConfiguration::settingKey)] = {
        {"connectionOverrides",
         {{{"host", "api.github.com"}, {"address", "127.0.0.1"}, {"port", server.port()}}}},
        {"certificateAuthorityFile", authority.certificateFile().string()}};
    return made;
}

// The display and the session bus a program shows on, publishing its widgets on the
// accessibility bus (the test is the screen reader).
inline std::map<std::string, std::string> displaySession(const std::string& display,
                                                         const std::string& bus) {
    return {{"DISPLAY", display},
            {"DBUS_SESSION_BUS_ADDRESS", bus},
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
}

// An agent's execute of `operation` through the fixture document's binding.
inline nlohmann::json executeThroughTheBinding(int id, const std::string& operation) {
    using testing::fixedID;
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params",
             {{"name", "quorvane_execute"},
              {"arguments",
               {{"project_id", fixedID(1).toString()},
                {"environment_id", fixedID(2).toString()},
                {"binding_id", fixedID(5).toString()},
                {"operation", operation}}}}}};
}

// The services the installation's programs started end with the test.
inline void endServicesOf(const InstalledProgram& installed) {
    for (const pid_t service :
         processesRunning(installed.program().parent_path() / "quorvane-broker-service")) {
        ::kill(service, SIGTERM);
    }
}

}  // namespace quorvane::apptest
