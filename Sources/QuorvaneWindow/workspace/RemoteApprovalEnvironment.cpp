/*
 * Resolves each optional setting, at the moment of the call, to the supplied value or a
 * process-wide default, and turns a caught exception into text for display.
 */
#include "QuorvaneWindow/workspace/RemoteApprovalEnvironment.hpp"

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane {

desktop::Background& RemoteApprovalEnvironment::runner() const {
    return background != nullptr ? *background : desktop::Background::shared();
}

Date RemoteApprovalEnvironment::now() const {
    return (clock != nullptr ? *clock : platform::SystemClock::shared()).now();
}

bool RemoteApprovalEnvironment::isProductionChannel() const {
    // An explicit false wins over the bundle; only an unset value falls back to it.
    return productionChannel.value_or(platform::BundleSettings::main().isProductionChannel());
}

std::string RemoteApprovalEnvironment::publicError(const std::exception_ptr& error) {
    return Redactor::publicError(error);
}

}  // namespace quorvane
