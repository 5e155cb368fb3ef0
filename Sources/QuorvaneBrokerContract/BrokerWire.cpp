/*
 * Turns JSON documents into capped text and back, and thrown errors into a reply status with a
 * message and back again. Sizes are measured on both paths: encode checks the finished text, while
 * document and checkFields check before they parse. For an error, status and message each read the
 * same exception pointer on their own, and error rebuilds a QuorvaneError from that pair on the
 * receiving side. Nothing is kept between calls.
 */
#include "QuorvaneBrokerContract/BrokerWire.hpp"

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using nlohmann::json;

[[noreturn]] void refuse(std::string_view message) {
    throw QuorvaneError::invalidInput(std::string(message));
}

[[noreturn]] void notJSON() {
    throw DecodingError(std::string(BrokerWire::notJSONDetail));
}

}  // namespace

std::string BrokerWire::encode(const json& document) {
    std::string text = platform::jsonCompactSorted(document);
    // The cap is inclusive and counts bytes, not characters: 262,144 bytes pass, 262,145 are
    // refused.
    if (text.size() > maximumPayloadBytes) {
        refuse(payloadTooLargeMessage);
    }
    return text;
}

json BrokerWire::document(std::optional<std::string_view> text) {
    if (!text || text->empty()) {
        refuse(emptyReplyMessage);
    }
    if (text->size() > maximumPayloadBytes) {
        refuse(payloadTooLargeMessage);
    }
    auto parsed = platform::parseJSON(*text);
    if (!parsed) {
        notJSON();
    }
    // Dereferencing gives an lvalue, so without the move the whole parsed tree would be copied.
    return std::move(*parsed);
}

void BrokerWire::checkFields(std::string_view text, const std::set<std::string>& allowed,
                             const std::set<std::string>& required) {
    // An oversized request gets the fields message, not the too-large one: strictDecode runs this
    // check before decode, whose own cap test then has nothing left to refuse.
    if (text.size() > maximumPayloadBytes) {
        refuse(invalidFieldsMessage);
    }
    auto parsed = platform::parseJSON(text);
    // The request parser takes only an object or an array at the top: a bare scalar is
    // as much a parse error as text that is not JSON at all.
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        notJSON();
    }
    // `[]` gets this far and is refused for its fields, while `7` has already ended above as a
    // parse error.
    if (!parsed->is_object()) {
        refuse(invalidFieldsMessage);
    }
    // With "id" as the one allowed and required key, {"id":1,"x":2} stops at "x", {} passes this
    // loop and fails in the next, and {"id":null} passes both and is left to the record's reader.
    std::set<std::string> present;
    for (const auto& item : parsed->items()) {
        if (!allowed.contains(item.key())) {
            refuse(invalidFieldsMessage);
        }
        present.insert(item.key());
    }
    // A required key must also be in `allowed`; otherwise the loop above refuses it when present
    // and this one when absent.
    for (const auto& key : required) {
        if (!present.contains(key)) {
            refuse(invalidFieldsMessage);
        }
    }
}

json BrokerFailureWire::toJSON() const {
    return json{{"message", message}};
}

BrokerFailureWire BrokerFailureWire::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A broker failure");
    return BrokerFailureWire{fields.text("message")};
}

BrokerWireStatus BrokerErrorWire::status(const std::exception& error) noexcept {
    // An area error travels as the kind it reads as, so the caller on the other side of the
    // connection shows the owner the same sentence a broker in its own process would.
    QuorvaneError::Kind kind;
    // The pointer form of dynamic_cast yields null on a mismatch; the reference form would throw
    // std::bad_cast, which would end the process in a noexcept function.
    if (const auto* quorvane = dynamic_cast<const QuorvaneError*>(&error)) {
        kind = quorvane->kind();
    } else if (const auto* area = dynamic_cast<const OwnerFacingError*>(&error)) {
        kind = area->errorKind();
    } else {
        return BrokerWireStatus::failed;
    }
    switch (kind) {
        case QuorvaneError::Kind::invalidInput:
            return BrokerWireStatus::invalidPayload;
        case QuorvaneError::Kind::policyDenied:
            return BrokerWireStatus::policyDenied;
        case QuorvaneError::Kind::approvalDenied:
            return BrokerWireStatus::approvalDenied;
        case QuorvaneError::Kind::resultUnknown:
            return BrokerWireStatus::resultUnknown;
        default:
            return BrokerWireStatus::failed;
    }
}

BrokerWireStatus BrokerErrorWire::status(const std::exception_ptr& error) noexcept {
    try {
        // std::rethrow_exception needs a non-null pointer, so a null one skips it and ends as
        // `failed`, like a thrown value that is no std::exception.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& thrown) {
        return status(thrown);
    } catch (...) {
    }
    return BrokerWireStatus::failed;
}

namespace {

// A refusal keeps the status every build reads as the owner's no; its sentence says which
// ending it was, and a sentence this build does not know reads as the no, as it always did.
QuorvaneError approvalEnding(std::string_view message) {
    using Ending = QuorvaneError::Ending;
    // Each ending is recognised by its whole sentence, so rewording one makes a peer with the old
    // wording read it as the plain refusal.
    for (const Ending ending :
         {Ending::passphraseNotAccepted, Ending::promptNotShown, Ending::approvalLapsed,
          Ending::notAnsweredInTime, Ending::approvalNotAnswered, Ending::callerLeft,
          Ending::notAnsweredAfterGivingWay, Ending::approvalNotAnsweredAfterGivingWay}) {
        QuorvaneError told = QuorvaneError::approvalDenied(ending);
        if (told.errorDescription() == message) {
            return told;
        }
    }
    return QuorvaneError::approvalDenied();
}

}  // namespace

QuorvaneError BrokerErrorWire::error(BrokerWireStatus status, std::string_view message) {
    switch (status) {
        case BrokerWireStatus::success:
            return QuorvaneError::transport(std::string(successWithoutResultMessage));
        case BrokerWireStatus::incompatibleProtocol:
            return QuorvaneError::unsupported(std::string(incompatibleMessage));
        case BrokerWireStatus::invalidPayload:
            return QuorvaneError::invalidInput(std::string(message));
        case BrokerWireStatus::approvalDenied:
            return approvalEnding(message);
        case BrokerWireStatus::policyDenied:
            return QuorvaneError::policyDenied(std::string(message));
        case BrokerWireStatus::failed:
            return QuorvaneError::transport(std::string(message));
        case BrokerWireStatus::transportFailure:
            return QuorvaneError::transport(std::string(unavailableMessage));
        case BrokerWireStatus::resultUnknown:
            return QuorvaneError::resultUnknown();
    }
    // Reached only by a value that is none of the enumerators; the switch has no default, so a
    // compiler can warn about an unhandled status.
    return QuorvaneError::transport(std::string(unavailableMessage));
}

std::string BrokerErrorWire::message(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const QuorvaneError& thrown) {
        return thrown.errorDescription();
    } catch (const OwnerFacingError& thrown) {
        return thrown.ownerSentence();
    } catch (const DecodingError& thrown) {
        return thrown.what();
    } catch (...) {
    }
    // A null pointer ends here too, with the same text as an unrecognised error.
    return std::string(Redactor::foreignErrorText);
}

}  // namespace quorvane
