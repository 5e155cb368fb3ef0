/*
 * Turns item keys, statuses and dates into JSON values or integers and back. The JSON decoders
 * look up each field through one helper and check its type before converting it, so a malformed
 * value from the other process yields an absent result or empty text, not a JSON exception.
 * Nothing here keeps state, so calls may come in any order.
 */
#include "QuorvanePlatform/KeychainWire.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace quorvane::platform::keychain_wire {

namespace {

// The codes decodeStatus accepts: a status missing from this list can still be sent by reply, but
// decodes as absent.
constexpr std::array<KeychainStatus, 13> knownStatuses = {
    KeychainStatus::success,
    KeychainStatus::userCanceled,
    KeychainStatus::param,
    KeychainStatus::io,
    KeychainStatus::authFailed,
    KeychainStatus::duplicateItem,
    KeychainStatus::itemNotFound,
    KeychainStatus::notAvailable,
    KeychainStatus::interactionNotAllowed,
    KeychainStatus::decode,
    KeychainStatus::timedOut,
    KeychainStatus::callerLeft,
    KeychainStatus::timedOutAfterGivingWay,
};

// The pointer refers into `value` and lasts only as long as it does; a member holding JSON null is
// found, not reported as missing.
const nlohmann::json* field(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) {
        return nullptr;
    }
    auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace

nlohmann::json encodeKey(const KeychainItemKey& key) {
    nlohmann::json value = {{"service", key.service}, {"account", key.account}};
    value["group"] = key.accessGroup ? nlohmann::json(*key.accessGroup) : nlohmann::json(nullptr);
    return value;
}

std::optional<KeychainItemKey> decodeKey(const nlohmann::json& value) {
    const auto* service = field(value, "service");
    const auto* account = field(value, "account");
    const auto* group = field(value, "group");
    // A group of another type, such as a number, refuses the whole key, so it can't pass for the
    // implicit group.
    if (service == nullptr || !service->is_string() || account == nullptr ||
        !account->is_string() || (group != nullptr && !group->is_null() && !group->is_string())) {
        return std::nullopt;
    }
    KeychainItemKey key;
    key.service = service->get<std::string>();
    key.account = account->get<std::string>();
    if (group != nullptr && group->is_string()) {
        key.accessGroup = group->get<std::string>();
    }
    return key;
}

nlohmann::json reply(KeychainStatus status, const std::string& message) {
    nlohmann::json value = {{"status", statusCode(status)}};
    if (!message.empty()) {
        value["message"] = message;
    }
    return value;
}

std::optional<KeychainStatus> decodeStatus(const nlohmann::json& value) {
    const auto* status = field(value, "status");
    // A code sent as "0" or 0.0 is refused here, before the integer conversion.
    if (status == nullptr || !status->is_number_integer()) {
        return std::nullopt;
    }
    const auto code = status->get<std::int64_t>();
    for (auto known : knownStatuses) {
        if (statusCode(known) == code) {
            return known;
        }
    }
    return std::nullopt;
}

std::string decodeMessage(const nlohmann::json& value) {
    const auto* message = field(value, "message");
    return message != nullptr && message->is_string() ? message->get<std::string>() : std::string();
}

std::int64_t encodeDate(Date date) {
    // Truncates toward zero: 1.0000019 seconds crosses as 1000001, so a finer date may not compare
    // equal after the round trip.
    return std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
}

Date decodeDate(std::int64_t microseconds) {
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(microseconds)));
}

}  // namespace quorvane::platform::keychain_wire
