#include "QuorvaneProviders/adapters/Render.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace render_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;

const std::string kKey = "rnd_canary0123456789abcdefghijklmnopqrstuv";

// Render's collection shape: each payload under `key`, beside its cursor.
std::string rows(const std::string& key, const std::vector<std::string>& payloads) {
    std::string list;
    for (std::size_t n = 0; n < payloads.size(); ++n) {
        list += (n ? "," : "") + std::string(R"({")") + key + R"(":)" + payloads[n] +
                R"(,"cursor":"c)" + std::to_string(n) + R"("})";
    }
    return "[" + list + "]";
}

std::string service(int n, const std::string& type) {
    return R"({"id":"srv-)" + std::to_string(n) + R"(","name":"svc )" + std::to_string(n) +
           R"(","type":)" + type + R"(,"repo":"https://github.com/acme/app"})";
}

std::vector<std::string> services(int count) {
    std::vector<std::string> made;
    for (int n = 0; n < count; ++n) {
        made.push_back(service(n, R"("web_service")"));
    }
    return made;
}

ValueFree::Projection servicePage(int count) {
    std::string ids, names, types;
    for (int n = 0; n < count; ++n) {
        const std::string sep = n ? ", " : "";
        ids += sep + "srv-" + std::to_string(n);
        names += sep + "svc " + std::to_string(n);
        types += sep + "web_service";
    }
    return {{"count", std::to_string(count)},
            {"services", ids},
            {"names", names},
            {"types", types},
            {"inventory_scope", "first_page"},
            {"page_limit", "20"},
            {"possibly_more", count >= 20 ? "true" : "false"}};
}

TEST(RenderAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    const std::string owner =
        R"({"id":"tea-cjh1","name":"Acme Team","email":"ops@acme.io","type":"team",)"
        R"("ipAllowList":[],"twoFactorAuthEnabled":true})";
    std::vector<AdapterCase> cases = {
        verifying("one workspace", rows("owner", {owner}))
            .sending({"/v1/owners"})
            .gives("tea-cjh1", "Acme Team")
            .attesting({}),
        verifying("two workspaces", rows("owner", {owner, R"({"id":"usr-1","name":"Ada"})"}))
            .givesNoPrincipal(),
        verifying("no workspace", "[]").givesNoPrincipal(),
        verifying("a row without its owner", R"([{"cursor":"c0"}])")
            .fails(Kind::providerResultInvalid),
        verifying("an object", R"({"owners":[]})").fails(Kind::providerResultInvalid),
        running(renderListServices, "nineteen services", rows("service", services(19)))
            .sending({"/v1/services"})
            .projects(servicePage(19)),
        running(renderListServices, "a full page may hide more", rows("service", services(20)))
            .projects(servicePage(20)),
        running(renderListServices, "types outside the documented set",
                rows("service", {service(0, R"("worker")"), service(1, R"("cron_job")"),
                                 R"({"id":"srv-2","name":"svc 2"})"}))
            .projects({{"count", "3"},
                       {"services", "srv-0, srv-1, srv-2"},
                       {"names", "svc 0, svc 1, svc 2"},
                       {"types", "unknown, cron_job, unknown"},
                       {"inventory_scope", "first_page"},
                       {"page_limit", "20"},
                       {"possibly_more", "false"}}),
        running(renderListServices, "a row without its service is refused, not skipped",
                R"([{"service":{"id":"srv-0","name":"a","type":"web_service"}},{"cursor":"c1"}])")
            .fails(Kind::providerResultInvalid),
        running(renderListProjects, "two projects",
                rows("project", {R"({"id":"prj-1","name":"Shop","owner":{"email":"o@x.io"},)"
                                 R"("environmentIds":["evm-1"]})",
                                 R"({"id":"prj-2"})"}))
            .sending({"/v1/projects"})
            .projects({{"count", "2"},
                       {"projects", "prj-1, prj-2"},
                       {"names", "Shop, —"},
                       {"inventory_scope", "first_page"},
                       {"page_limit", "20"},
                       {"possibly_more", "false"}}),
        running(renderListProjects, "no projects", "[]")
            .projects({{"count", "0"},
                       {"projects", ""},
                       {"names", ""},
                       {"inventory_scope", "first_page"},
                       {"page_limit", "20"},
                       {"possibly_more", "false"}}),
        running(renderListProjects, "the key under an undocumented member",
                rows("project", {R"({"id":"prj-1","deployHook":")" + kKey + R"("})"}))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases(
             {std::nullopt, Operation::renderListProjects, Operation::renderListServices})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(RenderAdapter::manifest(), secret(kKey)).checkAll(cases);
}

}  // namespace render_tests
}  // namespace quorvane
