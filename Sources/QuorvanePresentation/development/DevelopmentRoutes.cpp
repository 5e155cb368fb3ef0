/*
 * Turns environment variables into launch routes, the main window's first size and the report
 * lines of a quiet launch. A route method fetches its variable through raw, which asks the
 * environment source again on each call, and passes it to a helper that sets how strict the match
 * is: exact, trimmed, lower-cased or both. Fixture routes test the channel before that, so in
 * production they never reach the environment. The window and quiet functions take the environment
 * as an argument and keep nothing; only Ticks holds a changing count.
 */
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// Spaces and tabs only: a line break in a route's value is part of the value.
std::string trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A first character was found, so this search succeeds too and needs no check of its own.
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Only the bare character counts: "true", "01" and " 1" all leave the route off, since nothing is
// trimmed here.
bool routeFlag(const std::optional<std::string>& value) {
    return value && *value == "1";
}

// A value of nothing but spaces and tabs counts as absent, so a caller that gets a text can rely
// on it not being empty.
std::optional<std::string> routeText(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string result = trimmedSpacesAndTabs(*value);
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> routeLoweredText(const std::optional<std::string>& value) {
    auto result = routeText(value);
    if (!result) {
        return std::nullopt;
    }
    return platform::text::lowercased(*result);
}

// Unlike routeLoweredText, this keeps surrounding blanks and empty values. "NEW" becomes "new",
// but " new" keeps its space and then equals no word.
std::optional<std::string> routeLowered(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    return platform::text::lowercased(*value);
}

// A variable set to nothing is returned as an empty string, distinct from one that is not set.
std::optional<std::string> environmentValue(const LaunchEnvironment& environment,
                                            std::string_view name) {
    auto found = environment.find(std::string(name));
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A whole decimal number, nothing around it.
std::optional<double> routeNumber(std::string_view side) {
    double value = 0;
    const char* end = side.data() + side.size();
    auto [stop, error] = std::from_chars(side.data(), end, value, std::chars_format::general);
    // from_chars stops at the first character it cannot use without calling that an error, so
    // "800px" is caught only by the end test. An exponent is accepted: "1e3" reads as 1000.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Both ends are allowed. from_chars can also read "inf" and "nan"; infinity exceeds the upper
// bound and NaN fails both comparisons, so neither becomes a window side.
bool isForcedSide(double side) {
    return side >= MainWindowGeometry::smallestForcedSide &&
           side <= MainWindowGeometry::largestForcedSide;
}

std::string_view routeWord(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// The value is used as written: a leading space makes the path relative and so refused. Whether
// the file exists is not checked.
std::optional<std::filesystem::path> absolutePathNamed(const LaunchEnvironment& environment,
                                                       std::string_view name) {
    const auto found = environment.find(std::string(name));
    if (found == environment.end() || found->second.empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(found->second);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

// The source is called on each read, so it must hold a callable; an empty std::function would
// throw at the first route asked.
DevelopmentRoutes::DevelopmentRoutes(EnvironmentSource environment, platform::BundleSettings bundle)
    : environment_(std::move(environment)), bundle_(std::move(bundle)) {}

DevelopmentRoutes DevelopmentRoutes::process() {
    return DevelopmentRoutes(&MetadataStore::processEnvironment, platform::BundleSettings::main());
}

std::optional<std::string> DevelopmentRoutes::raw(std::string_view name) const {
    // The map is a temporary that lives until the end of this statement, so the value has to leave
    // as a copy.
    return environmentValue(environment_(), name);
}

std::optional<std::string> DevelopmentRoutes::tokenSheetCapture() const {
    if (production()) {
        return std::nullopt;
    }
    auto value = routeLowered(raw("QUORVANE_OPEN_TOKENS"));
    // An absent optional compares unequal to each word, so a missing variable falls through to
    // none without a test of its own.
    if (value == "new" || value == "issued" || value == "revoked") {
        return value;
    }
    return std::nullopt;
}

bool DevelopmentRoutes::showsSampleOffer() const {
    return !production() && routeLowered(raw("QUORVANE_OPEN_PERKS")) == "sample";
}

std::optional<RemoteFixtureRoute> DevelopmentRoutes::remoteFixture() const {
    if (production()) {
        return std::nullopt;
    }
    // Trimmed as well as lowered, so " Pairing-QR " finds the pairing-qr route, while the connect
    // panel's variable would not forgive the blanks.
    auto value = routeLoweredText(raw("QUORVANE_OPEN_REMOTE"));
    return value ? remoteFixtureRouteFromRawValue(*value) : std::nullopt;
}

std::optional<PanelCaptureState> DevelopmentRoutes::panelCapture() const {
    if (production()) {
        return std::nullopt;
    }
    auto value = routeLowered(raw("QUORVANE_OPEN_CONNECT"));
    if (!value) {
        return std::nullopt;
    }
    // Tested before the lookup because "1" is not the word of any panel state.
    if (*value == "1") {
        return PanelCaptureState::enableEmpty;
    }
    return panelCaptureStateFromRawValue(*value);
}

std::optional<AccountFixtureRoute> DevelopmentRoutes::accountFixture() const {
    if (production()) {
        return std::nullopt;
    }
    auto value = routeLowered(raw("QUORVANE_OPEN_ACCOUNT"));
    if (!value) {
        return std::nullopt;
    }
    // The trimmed string is a temporary; it outlives the call that views it, and the result is an
    // enum value that refers to none of it.
    return AccountFixtures::route(trimmedSpacesAndTabs(*value));
}

bool DevelopmentRoutes::opensDelivery() const {
    return !production() && routeFlag(raw("QUORVANE_OPEN_DELIVERY"));
}

std::optional<std::string> DevelopmentRoutes::settingsAnchor() const {
    if (production()) {
        return std::nullopt;
    }
    return routeText(raw("QUORVANE_OPEN_SETTINGS_ANCHOR"));
}

bool DevelopmentRoutes::opensRegionReconnect() const {
    return !production() && routeFlag(raw("QUORVANE_OPEN_RECONNECT"));
}

std::optional<std::filesystem::path> DevelopmentRoutes::signInPageFile() const {
    if (production()) {
        return std::nullopt;
    }
    return absolutePathNamed(environment_(), signInPageFileVariable);
}

std::optional<std::string> DevelopmentRoutes::servicesDestination() const {
    return routeText(raw("QUORVANE_OPEN_DESTINATION"));
}

std::optional<std::string> DevelopmentRoutes::providerID() const {
    return routeText(raw("QUORVANE_OPEN_PROVIDER"));
}

std::optional<std::string> DevelopmentRoutes::settingsSection() const {
    return routeText(raw("QUORVANE_OPEN_SETTINGS"));
}

bool DevelopmentRoutes::opensActivity() const {
    return routeFlag(raw("QUORVANE_OPEN_ACTIVITY"));
}

// Shares its variable with searchQuery: "1" opens the palette with no query, "invoices" opens it
// with that query, and a blank value does neither.
bool DevelopmentRoutes::opensSearch() const {
    return routeText(raw("QUORVANE_OPEN_SEARCH")).has_value();
}

std::optional<std::string> DevelopmentRoutes::searchQuery() const {
    auto value = routeText(raw("QUORVANE_OPEN_SEARCH"));
    if (value == "1") {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> DevelopmentRoutes::provisioningStep() const {
    return routeLoweredText(raw("QUORVANE_OPEN_PROVISIONING"));
}

std::optional<std::string> DevelopmentRoutes::mode() const {
    return routeText(raw("QUORVANE_OPEN_MODE"));
}

std::optional<std::string> DevelopmentRoutes::projectName() const {
    return routeText(raw("QUORVANE_OPEN_PROJECT"));
}

bool DevelopmentRoutes::opensEnvMapping() const {
    return routeFlag(raw("QUORVANE_OPEN_MAPPING"));
}

// Compared raw, so blanks or capitals make it no route. The result is the branch's name, not the
// value given: "1" yields "csv", and the value "csv" itself yields nothing.
std::optional<std::string> DevelopmentRoutes::importBranch() const {
    auto value = raw("QUORVANE_OPEN_IMPORT");
    if (value == "1") {
        return "csv";
    }
    if (value == "images") {
        return "images";
    }
    return std::nullopt;
}

bool DevelopmentRoutes::opensTransfer() const {
    return routeFlag(raw("QUORVANE_OPEN_TRANSFER"));
}

bool DevelopmentRoutes::opensRotation() const {
    return routeFlag(raw("QUORVANE_OPEN_ROTATION"));
}

std::optional<std::string> DevelopmentRoutes::vaultFolderName() const {
    return routeText(raw("QUORVANE_OPEN_FOLDER"));
}

bool DevelopmentRoutes::opensNewCollection() const {
    return routeFlag(raw("QUORVANE_OPEN_COLLECTION"));
}

std::optional<std::string> DevelopmentRoutes::vaultItemLabel() const {
    return routeText(raw("QUORVANE_OPEN_ITEM"));
}

std::optional<std::string> DevelopmentRoutes::addItemType() const {
    return routeText(raw("QUORVANE_OPEN_ADD"));
}

std::optional<std::string> DevelopmentRoutes::connectedTab() const {
    return routeText(raw("QUORVANE_OPEN_TAB"));
}

std::optional<std::string> DevelopmentRoutes::resourcesScope() const {
    return routeLoweredText(raw("QUORVANE_OPEN_RESOURCES"));
}

std::optional<std::string> DevelopmentRoutes::bindResourceName() const {
    return routeText(raw("QUORVANE_OPEN_BIND"));
}

std::optional<std::string> DevelopmentRoutes::templateID() const {
    return routeText(raw("QUORVANE_OPEN_TEMPLATE"));
}

std::optional<DevelopmentRoutes::TemplateChoice> DevelopmentRoutes::templateChoice() const {
    auto value = raw("QUORVANE_OPEN_TEMPLATE_CHOICE");
    if (!value) {
        return std::nullopt;
    }
    // The first equals sign splits the value, so later ones belong to the provider: "db = acme=eu"
    // gives the role "db" and the provider "acme=eu".
    const auto equals = value->find('=');
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    // Each side is trimmed before the emptiness test, so "db= " is refused like "db=". Case is
    // kept on both sides.
    TemplateChoice choice{trimmedSpacesAndTabs(std::string_view(*value).substr(0, equals)),
                          trimmedSpacesAndTabs(std::string_view(*value).substr(equals + 1))};
    if (choice.role.empty() || choice.providerID.empty()) {
        return std::nullopt;
    }
    return choice;
}

namespace QuietCaptureMode {

// The bundle is asked first because settings that name no channel count as production there,
// whereas the overload below would let a missing channel through.
bool isEnabled(const LaunchEnvironment& environment, const platform::BundleSettings& bundle) {
    return !bundle.isProductionChannel() && isEnabled(environment, bundle.buildChannel());
}

bool isEnabled(const LaunchEnvironment& environment, const std::optional<std::string>& channel) {
    // An absent channel never equals the constant, so it goes on to the variable.
    if (channel == platform::productionBuildChannel) {
        return false;
    }
    auto found = environmentValue(environment, variable);
    return found && platform::text::trimmed(*found) == "1";
}

}  // namespace QuietCaptureMode

namespace MainWindowGeometry {

std::optional<WindowSize> overrideSize(const LaunchEnvironment& environment) {
    auto value = environmentValue(environment, sizeVariable);
    if (!value) {
        return std::nullopt;
    }
    const std::string sides = platform::text::lowercased(trimmedSpacesAndTabs(*value));
    if (sides.empty()) {
        return std::nullopt;
    }
    const auto x = sides.find('x');
    // Both sides need at least one character: "x800" and "1200x" are refused here.
    if (x == std::string::npos || x == 0 || x + 1 == sides.size()) {
        return std::nullopt;
    }
    // Split at the first x, and only the outer blanks are gone by now: "1200X800" is accepted, but
    // "1200 x 800" fails on the inner spaces and "1200x800x2" on the height "800x2".
    auto width = routeNumber(std::string_view(sides).substr(0, x));
    auto height = routeNumber(std::string_view(sides).substr(x + 1));
    if (!width || !height || !isForcedSide(*width) || !isForcedSide(*height)) {
        return std::nullopt;
    }
    return WindowSize{*width, *height};
}

// The minimum is applied last and so wins over the room: 1200x800 in a room of 500x700 becomes
// 640x700, wider than the room.
WindowSize fitted(WindowSize size, WindowSize room) {
    return {std::max(std::min(size.width, room.width), minimum.width),
            std::max(std::min(size.height, room.height), minimum.height)};
}

std::optional<FirstPlacement> firstPlacement(const LaunchEnvironment& environment,
                                             WindowSize current,
                                             std::optional<WindowSize> room) {
    // Returned before the room and the minimum are looked at, so a forced 200x200 stays 200x200.
    if (auto forced = overrideSize(environment)) {
        // A capture asks for its size exactly, whatever the screen.
        return FirstPlacement{*forced, true};
    }
    std::optional<FirstPlacement> placement;
    // One short side replaces both: a 900x500 window becomes 1200x800, not 900x800.
    if (current.width < minimum.width || current.height < minimum.height) {
        placement = FirstPlacement{preferred, false};
    } else {
        // The current size is taken as a candidate so that the room test below covers it too.
        placement = FirstPlacement{current, false};
    }
    // A size equal to the room still fits. With a room of 1000x900, 1200x800 becomes 1000x800 and
    // is centred.
    if (room && (placement->size.width > room->width || placement->size.height > room->height)) {
        placement = FirstPlacement{fitted(placement->size, *room), true};
    }
    // Nothing to do only when the size is unchanged and no centring was asked. A 640x600 window in
    // a smaller room keeps its size through fitted, yet must still be returned so that it is
    // centred.
    if (!placement->centred && placement->size == current) {
        return std::nullopt;
    }
    return placement;
}

}  // namespace MainWindowGeometry

namespace QuietReport {

std::string line(const std::optional<WindowState>& window) {
    if (!window) {
        return "quorvane-quiet: no window yet\n";
    }
    std::string result = "quorvane-quiet:";
    // Puts the space before each item, so the line has no trailing blank: "quorvane-quiet:
    // policy=regular appActive=true" and so on, in a fixed order.
    auto item = [&result](std::string_view name, std::string_view value) {
        result += ' ';
        result += name;
        result += value;
    };
    item("policy=", window->accessoryPolicy ? "accessory" : "regular");
    item("appActive=", routeWord(window->appActive));
    item("windowNumber=", std::to_string(window->windowNumber));
    item("isKeyWindow=", routeWord(window->isKeyWindow));
    item("everBecameKey=", routeWord(window->everBecameKey));
    item("isMainWindow=", routeWord(window->isMainWindow));
    item("isVisible=", routeWord(window->isVisible));
    item("level=", std::to_string(window->level));
    item("occluded=", routeWord(window->occluded));
    item("hidesOnDeactivate=", routeWord(window->hidesOnDeactivate));
    result += '\n';
    return result;
}

// A tick without a window counts too, so a window that appears late gets fewer lines: after four
// empty ticks, eight remain. Once finished, the count stays at twelve.
std::optional<std::string> Ticks::tick(const std::optional<WindowState>& window) {
    if (finished()) {
        return std::nullopt;
    }
    ++written_;
    return line(window);
}

}  // namespace QuietReport

}  // namespace quorvane
