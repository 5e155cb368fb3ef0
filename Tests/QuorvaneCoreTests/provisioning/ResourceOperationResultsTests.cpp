/*
 * Checks how the outcome of a resource operation is reported: as a flat summary with string fields
 * for the caller, and as JSON that can be read back. Results are either filled in by hand, as in
 * listResult, or built by deletePreview, which answers an unconfirmed delete without removing
 * anything. Each then goes through actionResult or toJSON and is compared as a whole, so an
 * unexpected extra field fails as surely as a missing one.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {
namespace resource_operation_results_tests {

using nlohmann::json;
using Fields = std::map<std::string, std::string>;

// The count is 40 although three items are held: it reports the total, not the size of the list.
// The items cover the variations that matter later, namely attributes without a label, a label,
// and neither.
ResourceOperationResult listResult() {
    ResourceOperationResult result;
    result.operation = "cloudflare.dns_record.list";
    result.kind = OperationKind::read;
    result.resourceKind = ResourceKind::dnsRecord;
    result.effect = "Listed 3 of 40 DNS records.";
    result.count = 40;
    result.items = {
        {"rec1", std::nullopt, {{"type", "A"}, {"proxied", "true"}}},
        {"rec2", "www.example.com", {{"type", "CNAME"}}},
        {"rec3", std::nullopt, {}},
    };
    return result;
}

ProviderResourceScope vercelProject() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::vercelProject;
    scope.projectID = "prj_1";
    scope.label = "Storefront";
    return scope;
}

TEST(ResourceOperationResultsTests, ListActionResult) {
    const ActionResult action = listResult().actionResult();
    EXPECT_EQ(action.summary, "Listed 3 of 40 DNS records.");
    // Ids are joined with a comma and a space in item order, and the labels entry skips items that
    // have none, so it cannot be matched to the ids by position. Item attributes do not appear in
    // this flat form.
    EXPECT_EQ(action.fields, (Fields{{"kind", "read"},
                                     {"resource", "dns_record"},
                                     {"effect", "Listed 3 of 40 DNS records."},
                                     {"count", "40"},
                                     {"ids", "rec1, rec2, rec3"},
                                     {"labels", "www.example.com"}}));

    // An empty list drops the ids and labels keys, yet the count stays as "0". What matters for
    // count is whether it is set, not whether it is positive.
    ResourceOperationResult empty = listResult();
    empty.items.clear();
    empty.count = 0;
    const ActionResult none = empty.actionResult();
    EXPECT_EQ(none.fields.count("ids"), 0u);
    EXPECT_EQ(none.fields.count("labels"), 0u);
    EXPECT_EQ(none.fields.at("count"), "0");

    ResourceOperationResult unlabelled = listResult();
    // Index 1 is the only item with a label, so clearing it leaves nothing to join and the key
    // must vanish instead of holding an empty string.
    unlabelled.items[1].label.reset();
    EXPECT_EQ(unlabelled.actionResult().fields.count("labels"), 0u);
}

TEST(ResourceOperationResultsTests, CreateActionResult) {
    // With no count and no items, those keys are absent, and resource_id appears because an id is
    // set. The list result shows the opposite case.
    ResourceOperationResult created;
    created.operation = "vercel.domain.add";
    created.kind = OperationKind::create;
    created.resourceKind = ResourceKind::domain;
    created.resourceID = "shop.example.com";
    created.effect = "Added the domain shop.example.com.";
    const ActionResult action = created.actionResult();
    EXPECT_EQ(action.fields, (Fields{{"kind", "create"},
                                     {"resource", "domain"},
                                     {"effect", "Added the domain shop.example.com."},
                                     {"resource_id", "shop.example.com"}}));
}

TEST(ResourceOperationResultsTests, DeletePreview) {
    // The two differ in the confirm flag alone. A preview is called for when the operation is a
    // delete and that flag is false; an unconfirmed update is not a preview, because confirmation
    // has no part in it.
    const ResourceMutationArguments unconfirmed("env_AB-1", {}, false, std::nullopt, std::nullopt);
    const ResourceMutationArguments confirmed("env_AB-1", {}, true, std::nullopt, std::nullopt);
    EXPECT_TRUE(
        ResourceOperationResult::isDeletePreviewRequest(Operation::vercelEnvDelete, unconfirmed));
    EXPECT_FALSE(
        ResourceOperationResult::isDeletePreviewRequest(Operation::vercelEnvDelete, confirmed));
    EXPECT_FALSE(
        ResourceOperationResult::isDeletePreviewRequest(Operation::vercelEnvUpdate, unconfirmed));

    Project project;
    project.name = "Shop";
    Environment environment;
    environment.name = "Production";
    // Takes names and scope from its arguments alone, so the answer can be composed without asking
    // the provider.
    const ResourceOperationResult preview = ResourceOperationResult::deletePreview(
        Operation::vercelEnvDelete, unconfirmed, vercelProject(), project, environment);
    // The effect repeats the operation's written name and tells the caller how to proceed, while
    // the summary describes the target: kind, id, scope label, then project and environment.
    const std::string effect =
        "Nothing was deleted. Call vercel.env.delete again with the same resource_id and "
        "confirm: true to remove it; the approval sheet will name that exact id.";
    const std::string summary =
        "Environment variable env_AB-1 on Vercel project Storefront in Shop / Production.";
    EXPECT_EQ(preview.operation, "vercel.env.delete");
    EXPECT_EQ(preview.kind, OperationKind::delete_);
    EXPECT_EQ(preview.resourceKind, ResourceKind::environmentVariable);
    EXPECT_EQ(preview.resourceID, "env_AB-1");
    EXPECT_EQ(preview.effect, effect);
    EXPECT_FALSE(preview.count.has_value());
    EXPECT_TRUE(preview.items.empty());
    ASSERT_TRUE(preview.preview.has_value());
    // The last member, the confirmation token, is the resource id itself, so confirming means
    // repeating the exact id.
    EXPECT_EQ(*preview.preview,
              (ResourceDeletePreview{"env_AB-1", ResourceKind::environmentVariable, summary,
                                     "env_AB-1"}));

    const ActionResult action = preview.actionResult();
    EXPECT_EQ(action.summary, effect);
    // In the flat form the preview shrinks to its summary plus confirmation_required. The kind is
    // written "delete", without the underscore that the C++ name needs because delete is a
    // keyword.
    EXPECT_EQ(action.fields, (Fields{{"kind", "delete"},
                                     {"resource", "environment_variable"},
                                     {"effect", effect},
                                     {"resource_id", "env_AB-1"},
                                     {"preview", summary},
                                     {"confirmation_required", "true"}}));

    const ResourceMutationArguments noID(std::nullopt, {}, false, std::nullopt, std::nullopt);
    // A plain EXPECT_THROW would show the type but not the kind and message, hence the try block.
    // The ADD_FAILURE line is reached if nothing is thrown, which would otherwise pass silently.
    try {
        ResourceOperationResult::deletePreview(Operation::vercelEnvDelete, noID, vercelProject(),
                                               project, environment);
        ADD_FAILURE() << "expected a refusal";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
        EXPECT_EQ(error.errorDescription(), "A delete requires the exact resource id.");
    }
    EXPECT_EQ(ResourceOperationResult::deletePreviewAuditDetail,
              "Delete preview only; nothing was removed and no provider request was sent.");
}

TEST(ResourceOperationResultsTests, Encoding) {
    const ResourceOperationResult list = listResult();
    const json encoded = list.toJSON();
    // Members that are not set are left out of the JSON. The object is const, so count is used to
    // look for them instead of operator[].
    EXPECT_EQ(encoded.count("preview"), 0u);
    EXPECT_EQ(encoded.count("resourceID"), 0u);
    EXPECT_EQ(encoded["kind"], "read");
    EXPECT_EQ(encoded["resourceKind"], "dns_record");
    EXPECT_EQ(encoded["count"], 40);
    EXPECT_EQ(encoded["items"][0],
              json({{"id", "rec1"}, {"attributes", {{"type", "A"}, {"proxied", "true"}}}}));
    // An item without attributes still writes an empty object, because the reader requires the
    // key. json::object() is spelled out since bare braces would give null.
    EXPECT_EQ(encoded["items"][2], json({{"id", "rec3"}, {"attributes", json::object()}}));
    EXPECT_EQ(ResourceOperationResult::fromJSON(encoded), list);
    EXPECT_EQ(std::hash<ResourceOperationResult>{}(ResourceOperationResult::fromJSON(encoded)),
              std::hash<ResourceOperationResult>{}(list));

    Project project;
    project.name = "Shop";
    Environment environment;
    environment.name = "Dev";
    const ResourceOperationResult preview = ResourceOperationResult::deletePreview(
        Operation::vercelEnvDelete,
        ResourceMutationArguments("env_1", {}, false, std::nullopt, std::nullopt), vercelProject(),
        project, environment);
    // The preview is nested under its own key and repeats the id and kind, so it can be read apart
    // from the result around it.
    const json previewJSON = preview.toJSON();
    EXPECT_EQ(
        previewJSON["preview"],
        json({{"resourceID", "env_1"},
              {"resourceKind", "environment_variable"},
              {"summary", "Environment variable env_1 on Vercel project Storefront in Shop / Dev."},
              {"confirmationToken", "env_1"}}));
    EXPECT_EQ(ResourceOperationResult::fromJSON(previewJSON), preview);

    // These keys are required even for an empty answer. The count, resource id and preview are not
    // in the list, since a result may lack them.
    for (const char* key : {"operation", "kind", "resourceKind", "effect", "items"}) {
        json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(ResourceOperationResult::fromJSON(missing), DecodingError) << key;
    }
    for (const char* key : {"resourceID", "resourceKind", "summary", "confirmationToken"}) {
        json missing = previewJSON;
        missing["preview"].erase(key);
        EXPECT_THROW(ResourceOperationResult::fromJSON(missing), DecodingError) << key;
    }
    json missingAttributes = encoded;
    missingAttributes["items"][0].erase("attributes");
    EXPECT_THROW(ResourceOperationResult::fromJSON(missingAttributes), DecodingError);
    // Decoding accepts the written name dns_record, not the C++ enumerator name, so renaming an
    // enumerator must not alter the stored form.
    json caseName = encoded;
    caseName["resourceKind"] = "dnsRecord";
    EXPECT_THROW(ResourceOperationResult::fromJSON(caseName), DecodingError);
    json numberAttribute = encoded;
    // Attribute values are strings throughout. A number such as 300 is refused, not converted,
    // which keeps a decoded result equal to the one that was encoded.
    numberAttribute["items"][0]["attributes"]["ttl"] = 300;
    EXPECT_THROW(ResourceOperationResult::fromJSON(numberAttribute), DecodingError);
}

}  // namespace resource_operation_results_tests
}  // namespace quorvane
