#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"

// The "Bind a capability" form of a connected provider: what the owner has chosen, the
// lists it offers and the check that turns the choice into a binding request. The section
// widget keeps one and hands the request to the workspace model.
namespace quorvane {

struct ProviderBindingForm {
    std::optional<UUID> projectID;
    std::optional<UUID> environmentID;
    std::optional<UUID> connectionID;
    std::set<Operation> selected;
    std::string cloudflareAccountID;
    std::string cloudflareWorker;
    CloudflareDestinationClass cloudflareClass = CloudflareDestinationClass::development;
    std::optional<UUID> runtimeSourceID;

    static constexpr std::string_view noProjectWarning =
        "Create a project in Projects first. A binding always names one project and one "
        "environment.";
    static constexpr std::string_view noOperations = "Choose at least one fixed provider action.";
    static constexpr std::string_view badAccountID =
        "The Cloudflare account id is 32 lowercase hexadecimal characters, exactly as the "
        "dashboard shows it. A binding saved with anything else could never deliver.";
    static constexpr std::string_view seedNote =
        "These operations are the ones you allowed in the connection panel. Change them here "
        "before creating the binding if you want a different set.";

    // A ticked operation delivers a credential.
    bool allowsDelivery() const;
    bool showsDestination() const;
    // Every choice made and at least one operation ticked.
    bool canCreate() const;
    // The connection's recorded seed replaces the ticks; no seed leaves them.
    void applySeed(const std::optional<std::set<Operation>>& seed);

    struct Request {
        Project project;
        Environment environment;
        Connection connection;
        std::set<Operation> operations;
        std::optional<CloudflareWorkerDestination> destination;
        std::optional<UUID> runtimeSource;
    };
    struct Outcome {
        // The binding to ask the model for, when every check passed.
        std::optional<Request> request;
        // The refusal to show, when a check failed.
        std::optional<std::string> error;
    };
    // Checks the form against the document and the provider's connections. Past the
    // lookups (a missing choice or record stops without a word and keeps the form), the
    // operations, the source and the two typed destination texts are cleared whatever the
    // checks say; the choices and the destination class stay.
    Outcome create(const QuorvaneMetadata& state, const std::vector<Connection>& connections);

    // --- The lists, in stored order --------------------------------------------------
    static std::vector<Environment> environments(const QuorvaneMetadata& state,
                                                 const std::optional<UUID>& projectID);
    static std::vector<Operation> operations(Provider provider);
    // Items with a protected value, except the chosen connection's own credential.
    static std::vector<VaultItem> sourceCandidates(const QuorvaneMetadata& state,
                                                   const std::vector<Connection>& connections,
                                                   const std::optional<UUID>& connectionID);
    // The bindings of the provider's connections.
    static std::vector<Binding> existingBindings(const QuorvaneMetadata& state,
                                                 const std::vector<Connection>& connections);
    // "Project / Environment · label, label", the labels sorted.
    static std::string summary(const Binding& binding, const QuorvaneMetadata& state);
    // "Project / Environment", with "Unknown project" and "Unknown environment" for records
    // that are gone.
    static std::string scopeLabel(const Binding& binding, const QuorvaneMetadata& state);
    // The operations' verb labels in ascending order, joined with ", ".
    static std::string operationLabels(const std::set<Operation>& operations);
};

}  // namespace quorvane
