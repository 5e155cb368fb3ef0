/*
 * Checks the one-time, time-limited handles that give out a protected value, for text and for
 * attachment bytes. Each handle reads the time through a callback, and the tests mostly feed it a
 * manual clock, so that expiry can be reached to the nanosecond without waiting. A handle's value
 * ends by being rendered, by being dismissed or by its window running out, and the tests pin which
 * refusal follows each of these. Having been shown takes precedence over being gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "QuorvaneCore/disclosure/RevealHandle.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/disclosure/DisclosureFixtures.hpp"

namespace quorvane {
namespace reveal_handle_tests {

using disclosuretest::fixedTime;
using disclosuretest::textOf;
using quorvane::testing::errorOf;
using namespace std::chrono_literals;

// Both refusals are policy denials, so the sentence is what tells a spent handle from an expired
// one in the comparisons below.
const QuorvaneError shown = QuorvaneError::policyDenied(std::string(RevealHandle::shownSentence));
const QuorvaneError expired =
    QuorvaneError::policyDenied(std::string(RevealHandle::expiredSentence));

// The clock has to stay declared before the handle: members are initialised in declaration order,
// and the handle's callback copies this pointer. Sharing the one clock is what lets a test move
// time under a handle that already exists.
struct HandleWorld {
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(fixedTime());
    RevealHandle handle{disclosuretest::fixedID(1),
                        "Stripe live key",
                        "API Key",
                        VaultSecret(platform::asBytes("sk_live_1")),
                        fixedTime(),
                        RevealHandle::defaultWindow,
                        [clock = clock] { return clock->now(); }};
};

TEST(RevealHandleTest, TheValueIsHandedOutOnce) {
    HandleWorld world;
    EXPECT_EQ(world.handle.expiresAt(), fixedTime(20));
    EXPECT_TRUE(world.handle.isLive());
    EXPECT_FALSE(world.handle.hasRendered());

    EXPECT_EQ(textOf(world.handle.renderedOnce()), "sk_live_1");
    EXPECT_TRUE(world.handle.hasRendered());
    EXPECT_TRUE(world.handle.isLive()) << "shown values stay held until the window ends";
    EXPECT_EQ(errorOf([&] { world.handle.renderedOnce(); }), shown);
    // The callback route and the returning route draw on the same single use, so spending one
    // closes the other.
    EXPECT_EQ(errorOf([&] { world.handle.withRevealedText([](std::string_view) {}); }), shown);

    // Shown and then gone still reads as shown.
    world.handle.dismiss();
    EXPECT_FALSE(world.handle.isLive());
    EXPECT_EQ(errorOf([&] { world.handle.renderedOnce(); }), shown);
}

// A body may have displayed the value before it failed, so an exception passes through to the
// caller but does not give the use back.
TEST(RevealHandleTest, ARenderingCountsEvenWhenItsBodyThrows) {
    HandleWorld world;
    EXPECT_THROW(world.handle.withRevealedText(
                     [](std::string_view) { throw std::runtime_error("the window failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(world.handle.hasRendered());
    EXPECT_EQ(errorOf([&] { world.handle.renderedOnce(); }), shown);
}

TEST(RevealHandleTest, TheWindowEndsAtItsLastInstant) {
    HandleWorld world;
    world.clock->advance(300ms);
    EXPECT_EQ(world.handle.remainingSeconds(), 19) << "19.7 seconds left";
    // One nanosecond before the end the whole seconds left already round down to 0 while the value
    // is still held. Zero remaining seconds therefore does not mean expired; isLive answers that.
    world.clock->setNow(fixedTime(20) - 1ns);
    EXPECT_FALSE(world.handle.expireIfElapsed());
    EXPECT_EQ(world.handle.remainingSeconds(), 0);
    EXPECT_TRUE(world.handle.isLive());

    world.clock->setNow(fixedTime(20));
    EXPECT_TRUE(world.handle.expireIfElapsed()) << "the end itself counts";
    // True is returned just by the call that drops the value, so a caller polling this can react
    // to the expiry a single time.
    EXPECT_FALSE(world.handle.expireIfElapsed()) << "dropped only once";
    EXPECT_FALSE(world.handle.isLive());
    EXPECT_EQ(errorOf([&] { world.handle.renderedOnce(); }), expired);
    // A refused attempt is not a rendering. If it were, later attempts would report the value as
    // shown when nobody had seen it.
    EXPECT_FALSE(world.handle.hasRendered());

    // A clock that goes back does not bring the value back.
    world.clock->setNow(fixedTime());
    // Expiry is a lasting change of state, not a fresh comparison with the clock on each call.
    EXPECT_FALSE(world.handle.isLive());
    EXPECT_EQ(world.handle.remainingSeconds(), 0);
}

TEST(RevealHandleTest, ADismissedHandleNeverShownReadsAsExpired) {
    HandleWorld world;
    world.handle.dismiss();
    EXPECT_EQ(world.handle.remainingSeconds(), 0);
    // The clock has not moved here, so the expired sentence also covers a value given up early
    // without being seen.
    EXPECT_EQ(errorOf([&] { world.handle.renderedOnce(); }), expired);
    EXPECT_FALSE(world.handle.expireIfElapsed()) << "nothing left to drop";
}

TEST(RevealHandleTest, AValueThatIsNotTextIsRefusedButCountsAsShown) {
    HandleWorld world;
    // The byte 0xFF cannot occur in valid UTF-8, which makes this value fail the text check.
    RevealHandle handle(disclosuretest::fixedID(1), "Blob", "Key",
                        VaultSecret(platform::asBytes(std::string("\xFF", 1))), fixedTime(), 20,
                        [clock = world.clock] { return clock->now(); });
    EXPECT_EQ(errorOf([&] { handle.renderedOnce(); }),
              QuorvaneError::invalidInput(
                  "The protected value is not text and cannot be revealed or copied."));
    // The failed text check has used up the single rendering, so the second attempt gets the shown
    // sentence and not the invalid input error again.
    EXPECT_EQ(errorOf([&] { handle.renderedOnce(); }), shown);
}

TEST(AttachmentRevealHandleTest, TheBytesAreHandedOutOnceWithTheirOwnSentences) {
    auto clock = std::make_shared<platform::ManualClock>(fixedTime());
    const VaultItemAttachment attachment(std::string(64, 'a'), disclosuretest::fixedID(9),
                                         "image/png", "badge.png", 3, VaultAttachmentRole::image,
                                         std::nullopt, fixedTime());
    // Every case needs a new handle because one is spent by its first rendering. The explicit
    // length of 4 keeps the trailing zero byte, which a plain C string conversion would cut off,
    // leaving 3 bytes.
    auto make = [&] {
        // Not text: attachment bytes are handed out without a text check.
        return std::make_unique<AttachmentRevealHandle>(
            disclosuretest::fixedID(1), "Badge", attachment,
            VaultSecret(platform::asBytes(std::string("\x89PN\0", 4))), fixedTime(), 20.9,
            [clock] { return clock->now(); });
    };
    const auto shownAttachment = QuorvaneError::policyDenied(
        "This attachment has already been shown. Authenticate again to show it a second time.");
    const auto expiredPreview = QuorvaneError::policyDenied(
        "This preview expired. Authenticate again to show it a second time.");

    auto handle = make();
    EXPECT_EQ(handle->attachment(), attachment);
    // The window keeps its fraction: 20.9 seconds ends at 20 seconds plus 900 milliseconds.
    EXPECT_EQ(handle->expiresAt(), fixedTime(20) + 900ms);
    std::size_t seen = 0;
    handle->withRevealedBytes([&](platform::ByteView bytes) { seen = bytes.size(); });
    EXPECT_EQ(seen, 4u);
    EXPECT_EQ(errorOf([&] { handle->renderedOnce(); }), shownAttachment);

    handle = make();
    EXPECT_EQ(handle->renderedOnce().byteCount(), 4u);

    handle = make();
    clock->setNow(fixedTime(21));
    // No expireIfElapsed call comes first, so rendering must check the clock itself: 21 seconds is
    // past the end at 20.9.
    EXPECT_EQ(errorOf([&] { handle->renderedOnce(); }), expiredPreview);
    EXPECT_FALSE(handle->isLive());
}

TEST(RevealHandleTest, AWindowThatIsNoNumberOfSecondsIsRefused) {
    // The three values need different guards: NaN compares false with everything and slips past a
    // simple upper limit, while 1e12 is finite and is refused for its size alone.
    for (double window : {std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 1e12}) {
        // The constructor itself must throw, so no handle ever exists with an end time that cannot
        // be worked out.
        EXPECT_THROW(
            RevealHandle(disclosuretest::fixedID(1), "A", "B", VaultSecret(platform::asBytes("v")),
                         fixedTime(), window, [] { return fixedTime(); }),
            QuorvaneError)
            << window;
    }
}

}  // namespace reveal_handle_tests
}  // namespace quorvane
