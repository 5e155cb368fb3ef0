#include "QuorvaneApp/entry/WorkspaceVerifier.hpp"

#include <gtest/gtest.h>

#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"

namespace quorvane {
namespace workspace_verifier_tests {

TEST(WorkspaceVerifier, EachWindowGetsAnEngineOfItsOwnOverTheBoundedProductionTransport) {
    const auto first = WorkspaceVerifier::make();
    const auto second = WorkspaceVerifier::make();
    auto* engine = dynamic_cast<QuorvaneProviderAdapters*>(first.get());
    auto* other = dynamic_cast<QuorvaneProviderAdapters*>(second.get());
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(other, nullptr);
    // Nothing exchanged for a verification is served to another engine.
    EXPECT_NE(engine->tokenCache(), other->tokenCache());
    EXPECT_NE(engine->transport(), other->transport());
    EXPECT_NE(dynamic_cast<URLSessionFixedTransport*>(engine->transport().get()), nullptr);
}

}  // namespace workspace_verifier_tests
}  // namespace quorvane
