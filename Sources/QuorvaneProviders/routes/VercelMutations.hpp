#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"

namespace quorvane {

// Defined with the catalog's types (QuorvaneProviders/catalog/ServiceCatalog.hpp).
struct CatalogOperation;

// What is specific to Vercel's projects, project domains and environment variables: the
// request bodies of the eight operations and the reduction of Vercel's replies to a
// value-free result. Vercel returns variable values on its environment routes, so every
// reply is stripped of its value-bearing members before anything is read from it,
// tested again, and read only through the single-value readers of ValueFree, each tested
// against the credential. The value written travels only in the request body, built in
// zeroing storage, and is never read back.
//
// Pure functions of their arguments, callable from any thread at once.
struct VercelMutations {
    VercelMutations() = delete;

    // How the catalog presents these operations to the owner, in their fixed order, each
    // row's flags following the operation's fixed class. Built once; defined with the
    // catalog (catalog/VercelMutations.cpp).
    static const std::vector<CatalogOperation>& catalogOperations();

    // The body with every text empty and no value.
    static constexpr std::string_view environmentBodyTemplate =
        R"({"key":"","type":"","target":[""],"gitBranch":"","comment":"","value":})";
    // The room all non-secret field texts of one body share.
    static constexpr std::size_t fieldRoomBytes = 376;
    // How many characters JSON takes at most for one byte of a string ("\u00XX").
    static constexpr std::size_t widestEscapeBytes = 6;
    // The largest project or domain body.
    static constexpr std::size_t maximumObjectBodyBytes = 4096;
    // A domain name read from a reply: at most this many bytes, else as an identifier.
    static constexpr std::size_t maximumDomainBytes = 253;

    static constexpr std::string_view objectBodyRefusal =
        "The Vercel request body could not be built within its fixed capacity.";
    static constexpr std::string_view selfRedirectRefusal =
        "vercel.domain.add cannot make the domain redirect to itself. Leave redirect out or set "
        "it to false.";

    // The template, the largest value a Vercel variable takes written as a JSON string in
    // which every byte takes six characters (with its two quotes), and the field room:
    // 369,089 bytes for the 61,440-byte value limit of the delivery store. Computed once.
    static std::size_t environmentBodyCapacity();

    // "encrypted", "plain", "secret", "sensitive", "system": the variable types a list
    // row reports as they are; any other type reads "unknown".
    static const ValueFree::Words& documentedVariableTypes();

    // The request body of `operation`, or absent for the lists and the deletes.
    // - A variable create or update: one compact object, members in the order key and
    //   type (create only), target (an array of the one target), gitBranch and comment
    //   (when given) and value (the source value as a JSON string, escaped inside the
    //   zeroing buffer). The field texts are written as JSON strings too, which for the
    //   texts the field rules admit is the text between quotes, unchanged.
    // - A project create: {"framework"?, "name"}; a domain add: {"name"}. Sorted keys,
    //   at most 4,096 bytes.
    // Throws QuorvaneError::invalidInput: "<wire name> needs the value the broker read
    // from the vault.", "An environment variable needs a target.", "An environment
    // variable needs a name and a variable_type.", "Adding a domain needs the
    // hostname.", "A Vercel project needs a name.", objectBodyRefusal, selfRedirectRefusal
    // (a redirect of "true": the only target a redirect could name is the host being
    // added), or the builder's capacity and UTF-8 refusals; unsupported "<wire name> is not
    // a Vercel resource operation." for any other operation.
    static std::optional<SecretPayload> body(Operation operation,
                                             const ResourceMutationArguments& arguments,
                                             const std::optional<VaultSecret>& sourceValue);

    // The value-free result of a reply with a status from 200 to 299. A delete is
    // projected from the arguments without reading the reply. Every other reply is
    // parsed, stripped, checked for a forbidden value that survived (only possible past
    // the depth limit) and read member by member; any shape but the expected one is
    // QuorvaneError::providerResultInvalid. A delete without a resource id is
    // invalidInput "A delete requires the exact resource id."; any other operation is
    // unsupported "<wire name> is not a Vercel resource operation.".
    static ResourceOperationResult project(Operation operation, platform::ByteView body,
                                           const VaultSecret& credential,
                                           const ProviderResourceScope& scope,
                                           const ResourceMutationArguments& arguments);

    // A copy of `value` without any member whose key is forbidden
    // (ResourceValueFree::forbiddenKeys), at any depth; such a member's value is never
    // looked at. A value deeper than the depth limit becomes null, so the copy never
    // nests deeper than the limit and the walk stays bounded.
    static nlohmann::json stripValues(const nlohmann::json& value, std::size_t depth);
};

}  // namespace quorvane
