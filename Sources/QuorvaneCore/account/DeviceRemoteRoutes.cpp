#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"

namespace quorvane {

bool MacSigIdentity::canPair() const {
    return deviceID.has_value() && accountSubject.has_value() &&
           RemoteDeviceKeyThumbprint::isWellFormed(sigThumbprint);
}

}  // namespace quorvane
