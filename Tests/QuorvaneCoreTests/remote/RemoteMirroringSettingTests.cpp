/*
 * Checks how the owner's mirroring setting combines a chosen position with a consent record, how
 * it is stored as JSON and which texts the owner sees. The chosen position takes effect only while
 * the consent is of the current revision. Acknowledging or moving returns a new setting and leaves
 * the old one as it was. Strict decoding is used for round trips, while the lenient form turns
 * anything it cannot read into the default setting.
 */
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace quorvane {
namespace remote_mirroring_setting_tests {

using P = RemoteMirrorEligibility::Position;
using nlohmann::json;

// A fixed time, so that no result depends on the clock.
const Date when = Date{} + std::chrono::seconds(1'700'000'000);

TEST(RemoteMirroringSetting, ConsentGatesThePosition) {
    // The chosen position is kept, but a consent of an older revision makes the setting act as off
    // and asks for the consent screen again.
    const RemoteMirroringSetting stale{P::always, RemoteMirroringConsent{"quorvane.mirroring.consent.v0", when, "old"}};
    EXPECT_EQ(stale.effectivePosition(), P::off);
    EXPECT_TRUE(stale.needsConsentScreen());

    // Consenting while the position is off also moves it to whenAway; otherwise the owner would
    // have agreed and still nothing would be mirrored.
    const auto fromOff = RemoteMirroringSetting{P::off, std::nullopt}.acknowledged(when, "phone");
    EXPECT_EQ(fromOff.chosenPosition, P::whenAway);
    ASSERT_TRUE(fromOff.consent.has_value());
    EXPECT_TRUE(fromOff.consent->isCurrent());
    EXPECT_EQ(fromOff.effectivePosition(), P::whenAway);

    const Date later = when + std::chrono::seconds(60);
    // A position other than off survives a renewal, while the consent record is replaced as a
    // whole: revision, time and the last field.
    const auto renewed = stale.acknowledged(later, "new");
    EXPECT_EQ(renewed.chosenPosition, P::always);
    EXPECT_EQ(renewed.consent, (RemoteMirroringConsent{"quorvane.mirroring.consent.v1", later, "new"}));

    // Turning mirroring off keeps the consent, so turning it on again needs no new consent screen.
    const auto off = renewed.movedTo(P::off);
    EXPECT_EQ(off.consent, renewed.consent);
    EXPECT_EQ(off.effectivePosition(), P::off);
    EXPECT_FALSE(off.needsConsentScreen());
}

TEST(RemoteMirroringSetting, JSONForms) {
    const RemoteMirroringSetting plain{P::whenAway, std::nullopt};
    // Without consent the key is left out when writing. When reading, an explicit null means the
    // same as a missing key.
    EXPECT_EQ(plain.toJSON(), json({{"chosenPosition", "when_away"}}));
    EXPECT_EQ(RemoteMirroringSetting::fromJSON({{"chosenPosition", "always"}, {"consent", nullptr}}),
              (RemoteMirroringSetting{P::always, std::nullopt}));
    const auto consented = plain.acknowledged(when, "phone");
    EXPECT_EQ(RemoteMirroringSetting::fromJSON(consented.toJSON()), consented);

    const RemoteMirroringSetting fallback{};
    // The lenient form takes a pointer, and a null pointer stands for a value that was never
    // stored.
    EXPECT_EQ(RemoteMirroringSetting::leniently(nullptr), fallback);
    // The rows are an enumerator spelling, an unknown word, a bare string in place of an object,
    // and a valid position beside a consent whose revision is a number. In the last row the valid
    // position does not rescue the value: the result is the plain default.
    for (const json& bad : {json({{"chosenPosition", "whenAway"}}), json({{"chosenPosition", "sometimes"}}),
                            json("always"), json({{"chosenPosition", "always"}, {"consent", {{"revision", 1}}}})}) {
        EXPECT_EQ(RemoteMirroringSetting::leniently(&bad), fallback) << bad.dump();
    }
}

TEST(RemoteMirroringSetting, TextsAsTheOwnerReadsThem) {
    EXPECT_EQ(RemoteMirroringConsent::switchTitle, "Approve on my phone");
    EXPECT_EQ(RemoteMirroringConsent::consentDeclineLabel, "Not now");
    EXPECT_EQ(RemoteMirroringConsent::consentTitle, "What your phone will receive");
    EXPECT_EQ(RemoteMirroringConsent::consentAcceptLabel, "Turn on approvals on my phone");
    const auto& body = RemoteMirroringConsent::consentBody();
    // The texts are compared word for word, so any change in wording has to be made here too.
    EXPECT_EQ(body[0],
              "When an agent asks for something that needs your approval, your computer sends a summary of the "
              "request to Quorvane's servers, sealed so that only this phone can open it.");
    EXPECT_EQ(body[1],
              "The summary never contains a credential, a value, or anything from inside your vault. It "
              "names the agent, the provider, the project and environment, and what is being asked for.");
    // The escapes are the UTF-8 bytes of an em dash. The space after them matters, since a hex
    // escape would also take in any hex digit that follows directly.
    EXPECT_EQ(body[2],
              "Quorvane's servers can see when a request happens and roughly what shape it is \xE2\x80\x94 the "
              "kind of request, whether it touches production, and when it expires \xE2\x80\x94 but not what "
              "it says.");
    EXPECT_EQ(body[3],
              "Apple receives a push notification for each request. That means Apple learns your device "
              "token and the exact time of every approval you are asked for, which is how notifications "
              "work on iPhone.");
    // This paragraph quotes the title of the switch, so the two must be changed together.
    EXPECT_EQ(body[4],
              "Both keep this for a short time. You can turn this off at any time with \"Approve on my "
              "phone\", and nothing is sent while it is off.");
    EXPECT_EQ(RemoteMirroringConsent::label(P::off),
              (RemoteMirroringConsent::Label{"Off", "Nothing is ever sent. Approvals happen on this computer only."}));
    EXPECT_EQ(RemoteMirroringConsent::label(P::whenAway).title, "When I'm away");
    // The three states named here are the ones in which the whenAway position lets a request
    // through.
    EXPECT_EQ(RemoteMirroringConsent::label(P::whenAway).detail,
              "Requests are sent to your phone only when this computer is locked, asleep or idle.");
    EXPECT_EQ(RemoteMirroringConsent::label(P::always),
              (RemoteMirroringConsent::Label{"Always", "Every request that can be approved remotely is sent to "
                                                       "your phone, even while you are using this computer."}));
}

}  // namespace remote_mirroring_setting_tests
}  // namespace quorvane
