#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane::platform {
namespace bundle_settings_tests {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(BundleSettingsTest, ReadsValuesFromAnObject) {
    const auto settings = BundleSettings::fromJSON({
        {"CFBundleIdentifier", "com.example.test"},
        {"QuorvaneBuildChannel", "development-signed"},
        {"QuorvaneSigningInformation", {{"flags", 2}, {"certificates", json::array()}}},
        {"Number", 7},
    });
    EXPECT_EQ(settings.string("CFBundleIdentifier"), "com.example.test");
    EXPECT_EQ(settings.infoValue("Number"), json(7));
    EXPECT_FALSE(settings.string("Number"));  // not text
    EXPECT_FALSE(settings.infoValue("Missing"));
    EXPECT_EQ(settings.buildChannel(), "development-signed");
    EXPECT_FALSE(settings.isProductionChannel());
    EXPECT_EQ(settings.signingInformation(), json({{"flags", 2}, {"certificates", json::array()}}));
}

TEST(BundleSettingsTest, AChannelNotDeclaredReadsAsProduction) {
    const json undeclared[] = {
        json::object(),
        {{"QuorvaneBuildChannel", ""}},
        {{"QuorvaneBuildChannel", nullptr}},
        {{"QuorvaneBuildChannel", 1}},
        json::array({1}),  // not an object: empty settings
        json("text"),
    };
    for (const auto& object : undeclared) {
        const auto settings = BundleSettings::fromJSON(object);
        EXPECT_EQ(settings.buildChannel(), productionBuildChannel) << object.dump();
        EXPECT_TRUE(settings.isProductionChannel()) << object.dump();
    }
    EXPECT_TRUE(BundleSettings::empty().isProductionChannel());
    EXPECT_FALSE(BundleSettings::empty().signingInformation());
    EXPECT_TRUE(BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}})
                    .isProductionChannel());
}

class BundleSettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvane-bundle-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    fs::path write(const std::string& text) {
        const auto file = directory_ / "quorvane-bundle.json";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    fs::path directory_;
};

TEST_F(BundleSettingsFileTest, ReadsAFile) {
    const auto settings = BundleSettings::fromFile(write(R"({
  "QuorvaneBrokerTransport": "in-process",
  "QuorvaneBuildChannel": "development-signed",
  "QuorvaneSigningInformation": {"flags": 2, "certificates": []}
})"));
    EXPECT_EQ(settings.string("QuorvaneBrokerTransport"), "in-process");
    EXPECT_EQ(settings.buildChannel(), "development-signed");
    EXPECT_EQ(settings.signingInformation()->at("flags"), 2);
}

TEST_F(BundleSettingsFileTest, AnUnusableFileGivesEmptySettings) {
    for (const std::string text : {"", "{\"QuorvaneBuildChannel\": ", "[]", "\"x\""}) {
        const auto settings = BundleSettings::fromFile(write(text));
        EXPECT_FALSE(settings.infoValue("QuorvaneBuildChannel")) << text;
        EXPECT_TRUE(settings.isProductionChannel()) << text;
    }
    EXPECT_TRUE(BundleSettings::fromFile(directory_ / "missing.json").isProductionChannel());
    EXPECT_TRUE(BundleSettings::fromFile(directory_).isProductionChannel());  // a directory
}

// A production build's own settings stand whatever is written beside it: another channel,
// other provider hosts and a connection override in the file change nothing.
TEST_F(BundleSettingsFileTest, AProductionBuildIgnoresAnEditedFileBesideIt) {
    const auto builtIn = nlohmann::json::parse(R"({
  "QuorvaneBrokerTransport": "xpc",
  "QuorvaneBuildChannel": "production-signed",
  "QuorvaneProviderAPIHosts": {"github": "api.github.com"}
})");
    const auto edited = write(R"({
  "QuorvaneBrokerTransport": "in-process",
  "QuorvaneBuildChannel": "development-signed",
  "QuorvaneProviderAPIHosts": {"github": "api.github.example"},
  "QuorvaneProviderConnection": {"certificateAuthorityFile": "/tmp/ca.pem"}
})");
    const auto withFile = BundleSettings::forProgram(builtIn, edited);
    const auto withoutFile = BundleSettings::forProgram(builtIn, directory_ / "missing.json");
    for (const auto* settings : {&withFile, &withoutFile}) {
        EXPECT_TRUE(settings->isProductionChannel());
        EXPECT_EQ(settings->string("QuorvaneBrokerTransport"), "xpc");
        EXPECT_EQ(settings->infoValue("QuorvaneProviderAPIHosts"),
                  builtIn.at("QuorvaneProviderAPIHosts"));
        EXPECT_FALSE(settings->infoValue("QuorvaneProviderConnection"));
    }
    // A build without settings of its own reads the file, as the tests' builds do.
    const auto development = BundleSettings::forProgram(std::nullopt, edited);
    EXPECT_EQ(development.buildChannel(), "development-signed");
    EXPECT_TRUE(development.infoValue("QuorvaneProviderConnection"));
    EXPECT_TRUE(BundleSettings::forProgram(std::nullopt, {}).isProductionChannel());
}

TEST(BundleSettingsMainTest, LoadsOnceFromBesideTheExecutable) {
    const auto& settings = BundleSettings::main();
    EXPECT_EQ(&settings, &BundleSettings::main());
    // The build writes the file beside the test executables; whatever it declares, the
    // expected file is the one read.
    const auto beside = fs::read_symlink("/proc/self/exe").parent_path() / BundleSettings::fileName;
    const auto expected = BundleSettings::fromFile(beside);
    EXPECT_EQ(settings.infoValue("QuorvaneBuildChannel"),
              expected.infoValue("QuorvaneBuildChannel"));
    EXPECT_EQ(settings.buildChannel(), expected.buildChannel());
}

}  // namespace bundle_settings_tests
}  // namespace quorvane::platform
