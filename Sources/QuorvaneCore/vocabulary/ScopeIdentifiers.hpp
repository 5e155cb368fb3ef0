#pragma once

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"

// A resource scope's provider identifiers, under the keys every record that carries a
// scope uses: the stored scope of a binding and the broker's status report write and read
// them alike, so a scope reads back the same from either.
namespace quorvane {

template <typename Scope>
void putScopeIdentifiers(nlohmann::json& object, const Scope& scope) {
    recordjson::putOptionalText(object, "accountID", scope.accountID);
    recordjson::putOptionalText(object, "zoneID", scope.zoneID);
    recordjson::putOptionalText(object, "scriptName", scope.scriptName);
    recordjson::putOptionalText(object, "projectID", scope.projectID);
    recordjson::putOptionalText(object, "repository", scope.repository);
}

template <typename Scope>
void readScopeIdentifiers(const recordjson::ObjectFields& fields, Scope& scope) {
    scope.accountID = fields.optionalText("accountID");
    scope.zoneID = fields.optionalText("zoneID");
    scope.scriptName = fields.optionalText("scriptName");
    scope.projectID = fields.optionalText("projectID");
    scope.repository = fields.optionalText("repository");
}

}  // namespace quorvane
