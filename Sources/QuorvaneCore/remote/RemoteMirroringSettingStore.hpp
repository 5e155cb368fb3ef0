#pragma once

#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"

namespace quorvane {

// Where development captures and self-checks keep the mirroring setting instead of a broker.
// Free of any toolkit so that the fixtures behind those captures can provide one.
class RemoteMirroringSettingStore {
  public:
    virtual ~RemoteMirroringSettingStore() = default;
    virtual RemoteMirroringSetting load() = 0;
    virtual void save(const RemoteMirroringSetting& setting) = 0;
};

}  // namespace quorvane
