#pragma once

#include <optional>
#include <string>

#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// What a value saved through Quorvane was saved as: the vault item it is the value of, by
// id and name, and the field it is for a field of a composite item. The keychain keeps it
// beside the value, written only with the owner's passphrase, so that nothing an agent can
// write (the document's rows) names the value for the owner.
struct SavedValueName {
    platform::UUID itemID;
    std::string itemName;
    std::optional<platform::UUID> fieldID;

    friend bool operator==(const SavedValueName&, const SavedValueName&) = default;
};

// What the keychain says of a value's name: `unknown` where it cannot be read without
// asking the owner (or there is no value), `unnamed` for a value saved before Quorvane
// named its values, `named` with what it was saved as.
struct ValueNaming {
    enum class Kind { unknown, unnamed, named };
    Kind kind = Kind::unknown;
    SavedValueName as;

    friend bool operator==(const ValueNaming&, const ValueNaming&) = default;
};

}  // namespace quorvane
