/*
 * Holds the owner's mirroring choice together with the consent that makes it effective, and reads
 * and writes both as JSON. The setting is handled as a value: acknowledging or moving returns a
 * changed copy, and the caller has to keep that copy. What is chosen and what takes effect are
 * separate, so a choice survives while the consent is missing or out of date. Decoding comes in a
 * strict form that throws and a lenient one built on it that falls back to the default.
 */
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

using Position = RemoteMirrorEligibility::Position;

// The array is built once and the reference stays valid for the rest of the program. Consents are
// checked by revision alone, so editing this text without changing currentRevision leaves earlier
// acknowledgements in force.
const std::array<std::string, 5>& RemoteMirroringConsent::consentBody() {
    static const std::array<std::string, 5> body = {
        "When an agent asks for something that needs your approval, your computer sends a summary of "
        "the request to Quorvane's servers, sealed so that only this phone can open it.",
        "The summary never contains a credential, a value, or anything from inside your vault. "
        "It names the agent, the provider, the project and environment, and what is being asked "
        "for.",
        "Quorvane's servers can see when a request happens and roughly what shape it is \u2014 "
        "the kind of request, whether it touches production, and when it expires \u2014 but not "
        "what it says.",
        "Apple receives a push notification for each request. That means Apple learns your "
        "device token and the exact time of every approval you are asked for, which is how "
        "notifications work on iPhone.",
        "Both keep this for a short time. You can turn this off at any time with \"" +
            std::string(switchTitle) + "\", and nothing is sent while it is off."};
    return body;
}

RemoteMirroringConsent::Label RemoteMirroringConsent::label(Position position) {
    switch (position) {
        case Position::off:
            return {"Off", "Nothing is ever sent. Approvals happen on this computer only."};
        case Position::whenAway:
            return {"When I'm away",
                    "Requests are sent to your phone only when this computer is locked, asleep or "
                    "idle."};
        case Position::always:
            return {"Always",
                    "Every request that can be approved remotely is sent to your phone, even "
                    "while you are using this computer."};
    }
    // An empty label is the result for a value outside the enumerators.
    return {};
}

nlohmann::json RemoteMirroringConsent::toJSON() const {
    return {{"revision", revision},
            {"acknowledgedAt", recordjson::dateJSON(acknowledgedAt)},
            {"phoneDeviceID", phoneDeviceID}};
}

// The revision is read but not compared with the current one, so an older consent still decodes;
// needsConsentScreen is what then rejects it.
RemoteMirroringConsent RemoteMirroringConsent::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields fields(value, "The mirroring consent");
    // The values fill the struct by position, so they must follow the order in which its fields
    // are declared.
    return {fields.text("revision"), fields.date("acknowledgedAt"), fields.text("phoneDeviceID")};
}

Position RemoteMirroringSetting::effectivePosition() const {
    return needsConsentScreen() ? Position::off : chosenPosition;
}

bool RemoteMirroringSetting::needsConsentScreen() const {
    return !consent || !consent->isCurrent();
}

RemoteMirroringSetting RemoteMirroringSetting::acknowledged(Date at,
                                                            std::string phoneDeviceID) const {
    RemoteMirroringSetting next = *this;
    next.consent = RemoteMirroringConsent{std::string(RemoteMirroringConsent::currentRevision), at,
                                          std::move(phoneDeviceID)};
    // Only off is changed: an owner who had chosen always keeps it after acknowledging.
    if (next.chosenPosition == Position::off) {
        next.chosenPosition = Position::whenAway;
    }
    return next;
}

// The consent is carried over, also when moving to off, so switching back on later needs no new
// acknowledgement while the revision is still current.
RemoteMirroringSetting RemoteMirroringSetting::movedTo(Position position) const {
    RemoteMirroringSetting next = *this;
    next.chosenPosition = position;
    return next;
}

// Compares with the chosen position, not the effective one, so a missing consent does not alter
// the answer. From whenAway (1), always (2) widens, while whenAway and off do not.
bool RemoteMirroringSetting::widenedBy(Position position) const {
    auto reach = [](Position each) {
        switch (each) {
            case Position::off:
                return 0;
            case Position::whenAway:
                return 1;
            case Position::always:
                return 2;
        }
        // A value outside the enumerators ranks with the widest reach.
        return 2;
    };
    return reach(position) > reach(chosenPosition);
}

nlohmann::json RemoteMirroringSetting::toJSON() const {
    nlohmann::json object = {{"chosenPosition", RemoteMirrorEligibility::rawValue(chosenPosition)}};
    if (consent) {
        object["consent"] = consent->toJSON();
    }
    return object;
}

RemoteMirroringSetting RemoteMirroringSetting::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) {
        recordjson::fail("The mirroring setting must be a JSON object.");
    }
    RemoteMirroringSetting setting;
    auto position = value.find("chosenPosition");
    // The end test must come first, because the iterator may not be dereferenced when the key is
    // absent.
    if (position == value.end() || !position->is_string()) {
        recordjson::fail("The key \"chosenPosition\" must hold text.");
    }
    auto parsed = RemoteMirrorEligibility::position(position->get<std::string>());
    if (!parsed) {
        recordjson::fail("The key \"chosenPosition\" holds a value this build does not know.");
    }
    setting.chosenPosition = *parsed;
    // An explicit null is read like an absent key, as no consent. A consent that is present but
    // malformed makes the whole setting fail to decode.
    if (auto consent = value.find("consent"); consent != value.end() && !consent->is_null()) {
        setting.consent = recordjson::within("consent", [&] {
            return RemoteMirroringConsent::fromJSON(*consent);
        });
    }
    return setting;
}

// The default setting has whenAway chosen but no consent, so its effective position is off: a
// missing or unreadable record mirrors nothing until the owner acknowledges again. Only
// DecodingError is absorbed; other exceptions pass through.
RemoteMirroringSetting RemoteMirroringSetting::leniently(const nlohmann::json* value) {
    if (value == nullptr) {
        return {};
    }
    try {
        return fromJSON(*value);
    } catch (const DecodingError&) {
        return {};
    }
}

}  // namespace quorvane
