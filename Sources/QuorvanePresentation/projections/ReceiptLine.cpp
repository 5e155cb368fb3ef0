#include "QuorvanePresentation/projections/ReceiptLine.hpp"

#include <algorithm>
#include <utility>

#include "QuorvaneCore/disclosure/HumanDisclosureDestination.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

using platform::UUID;

ReceiptLine::ReceiptLine(UUID id, std::optional<platform::Date> at, std::string operation,
                         AuditDecision decision, std::string result)
    : id(id),
      at(at),
      operation(std::move(operation)),
      decision(decision),
      result(std::move(result)) {}

ReceiptLine::ReceiptLine(const AuditEvent& event)
    : ReceiptLine(event.id, event.at, event.operation, event.decision, event.result) {}

ReceiptLine ReceiptLine::pending(const ReceiptInvocation& invocation) {
    return ReceiptLine(invocation.correlationID, std::nullopt, invocation.operation,
                       AuditDecision::pending, std::string(waitingResult));
}

std::string ReceiptLine::operationTitle() const {
    return operationTitle(operation);
}

std::string ReceiptLine::operationTitle(std::string_view operation) {
    if (const std::optional<Operation> known = Operation::from(operation)) {
        return ProviderOperationProjection::verbLabel(*known);
    }
    // The owner's own reveals and copies, in the words their prompts use.
    for (const HumanDisclosureDestination& destination : HumanDisclosureDestination::allCases()) {
        if (destination.operation() == operation) {
            return destination.title();
        }
    }
    if (operation == RuntimeDeliveryService::operation) {
        return "Local runtime delivery";
    }
    return std::string(operation);
}

bool isListedReceipt(const AuditEvent& event) {
    if (event.decision != AuditDecision::pending) {
        return true;
    }
    const auto& destinations = HumanDisclosureDestination::allCases();
    return std::none_of(destinations.begin(), destinations.end(),
                        [&](const HumanDisclosureDestination& destination) {
                            return destination.operation() == event.operation;
                        });
}

std::vector<const AuditEvent*> newestFirst(std::vector<const AuditEvent*> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const AuditEvent* a, const AuditEvent* b) { return a->at > b->at; });
    return events;
}

std::vector<ReceiptLine> firstLines(const std::vector<const AuditEvent*>& events,
                                    std::int64_t limit) {
    std::vector<ReceiptLine> lines;
    const auto count = std::min<std::size_t>(events.size(), static_cast<std::size_t>(limit));
    lines.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        lines.emplace_back(*events[index]);
    }
    return lines;
}

}  // namespace quorvane
