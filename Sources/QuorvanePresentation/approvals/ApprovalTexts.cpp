/*
 * Builds the wording of the approval, pairing, notice and passphrase prompts as a PromptContent:
 * notices first, then rows of facts, then detail blocks. On the main path approvalPrompt()
 * resolves the operation's title, body() picks a builder by the disclosure the request carries,
 * and title() and style() choose the heading and the alert level from the same details. Notices
 * are inserted at the front, so the last one added is read first; withTurn() therefore runs after
 * the rest. The builders here pass request text through field(), quotedName(), quotedArgument() or
 * exactPath() before it becomes a row or a paragraph.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/approvals/CredentialDeliveryApprovalSheet.hpp"
#include "QuorvanePresentation/approvals/GrantApprovalSheet.hpp"
#include "QuorvanePresentation/approvals/ProviderResourceApprovalSheet.hpp"

namespace quorvane {

namespace approval_texts {

using Texts = ApprovalTexts;

// How the broker identified the client, in its own words: a row of its own, which no
// name can imitate from the row above.
std::string identification(const ClientIdentity& client) {
    // This test has to come first: the last return says "enrolled" for whatever the two strengths
    // below do not match.
    if (!client.isEnrolled()) {
        return "not enrolled";
    }
    if (client.identification() == AgentIdentificationStrength::codeSignature) {
        return "paired; identified by its code signature";
    }
    if (client.identification() == AgentIdentificationStrength::fileLocation) {
        return "paired; identified by its file location only";
    }
    return "enrolled; known by the client credential it presented";
}

// The default content, for a request that carries no disclosure. A request that uses no
// credential (the broker's status and inventory disclosures) has no provider, account,
// project or environment of its own to show, and no credential to keep back: its reason
// says what is returned.
PromptContent defaultBody(const ApprovalDetails& details, const PromptDateStyle& dates,
                          const std::string& action) {
    PromptContent content;
    content.facts.push_back(Texts::fact(Texts::actionLabel, Texts::field(action)));
    // The connection doubles as the marker of a request without a credential. It is tested before
    // appendRequestFacts(), which would otherwise print connection, project and environment rows
    // that mean nothing for such a request.
    if (details.connection == Texts::noCredentialConnection) {
        for (auto& row : Texts::clientFacts(details.client)) {
            content.facts.push_back(std::move(row));
        }
        content.details.push_back(
            PromptBlock::paragraph(Texts::field(details.reason, Texts::longestParagraph)));
        return content;
    }
    Texts::appendRequestFacts(content, details, details.project, details.environment, dates);
    // Revoking a rotation's old credential weighs it and the new one; every other request
    // uses its connection's one credential.
    const bool twoCredentials = details.operation == RotationMachine::revokeOldOperation;
    content.details.push_back(
        PromptBlock::paragraph(Texts::field(details.reason, Texts::longestParagraph)));
    content.details.push_back(PromptBlock::paragraph(
        std::string("Quorvane will never return ") +
        (twoCredentials ? "either credential" : "the credential") + " to the MCP client."));
    return content;
}

// Puts a blank line between parts and skips empty ones, so "a", "" and "b" give "a", one blank
// line and "b" rather than a double gap.
void appendTo(std::string& text, const std::string& part) {
    if (part.empty()) {
        return;
    }
    if (!text.empty()) {
        text += "\n\n";
    }
    text += part;
}

// One line for each row, as "label: value". A row without a label, such as an identity line of a
// run or a passphrase fact, gives its value alone, with no stray colon.
std::string rowsText(const std::vector<PromptFact>& rows) {
    std::string text;
    for (const PromptFact& row : rows) {
        if (!text.empty()) {
            text += "\n";
        }
        text += row.label.empty() ? row.value : row.label + ": " + row.value;
    }
    return text;
}

}  // namespace approval_texts

namespace at = approval_texts;

// The plain-text form, in the order notices, facts, details. A block that has rows is written from
// them and its text is ignored. Elision is not applied, so values a screen may shorten appear here
// as they were stored.
std::string PromptContent::text() const {
    std::string whole;
    for (const std::string& notice : notices) {
        at::appendTo(whole, notice);
    }
    at::appendTo(whole, at::rowsText(facts));
    for (const PromptBlock& block : details) {
        at::appendTo(whole, block.rows.empty() ? block.text : at::rowsText(block.rows));
    }
    return whole;
}

// The value goes in as given: bounding request text is the caller's job, and elision is just
// stored with the row.
PromptFact ApprovalTexts::fact(PromptRowTitle title, std::string value,
                               PromptFact::Elision elision) {
    return {std::string(title.text()), std::move(value), elision};
}

// The operation title function may be empty; approvalPrompt() tests it and then shows the
// operation's own name.
ApprovalTexts::ApprovalTexts(std::optional<std::string> signedOutDisclosure, PromptDateStyle dates,
                             OperationTitle operationTitle)
    : signedOutDisclosure_(std::move(signedOutDisclosure)),
      operationTitle_(std::move(operationTitle)),
      dates_(std::move(dates)) {}

// The cut counts graphemes, not bytes, so a character of several bytes is not split.
std::string ApprovalTexts::digestHead(std::string_view digest) {
    return platform::text::graphemePrefix(digest, 16) + "\u2026";
}

// The common path for request text. The second argument is the cap: sentences pass
// longestParagraph, while short parts of a title pass a small number such as 40.
std::string ApprovalTexts::field(std::string_view text, std::size_t longest) {
    return platform::text::boundedRun(text, longest);
}

// The quotation marks go on after the name has been given its limit, so the closing one cannot be
// cut off. They also set a chosen name apart from the prompt's own words.
std::string ApprovalTexts::quotedName(std::string_view text) {
    return "\u201C" + distinctName(text, longestValue) + "\u201D";
}

// Absent stays absent: a caller can still tell a missing text from one that is present but empty.
std::optional<std::string> ApprovalTexts::optionalField(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return field(*text, longestParagraph);
}

// Each entry is bounded by itself before joining, so one long entry cannot push the others out.
// The joined result has no bound of its own and grows with the number of entries.
std::string ApprovalTexts::fields(const std::vector<std::string>& texts,
                                  std::string_view separator) {
    std::vector<std::string> shown;
    shown.reserve(texts.size());
    for (const auto& text : texts) {
        shown.push_back(field(text));
    }
    return platform::text::joined(shown, separator);
}

std::string ApprovalTexts::digestLine(std::string_view digest) {
    return PromptRowTitle("Request digest").line(digestHead(field(digest)));
}

std::vector<PromptFact> ApprovalTexts::clientFacts(const ClientIdentity& client) {
    // The name is dereferenced unchecked, so an enrolled client must have one. A client that calls
    // itself "unenrolled" is still told apart, because its name stands in quotation marks and the
    // fixed word does not.
    return {fact(clientLabel, client.isEnrolled() ? quotedName(*client.name()) : "unenrolled"),
            fact(identificationLabel, at::identification(client))};
}

std::vector<PromptFact> ApprovalTexts::credentialFacts(const ApprovalCredential& credential,
                                                       const PromptDateStyle& /*dates*/) {
    const std::string provider = field(credential.provider);
    // Without verification there is a single row: no login, id, name or fingerprint is shown,
    // since those would read as checked facts.
    if (!credential.verified) {
        return {fact(accountLabel, provider + " \u00B7 not verified by Quorvane")};
    }
    // The login is preferred, then the id, then a fixed phrase. With provider "P", login "ana" and
    // id "42" the row reads "P · ana (id 42)"; with the id alone it is "P · 42", and with neither
    // "P · unknown account".
    std::string account =
        provider + " \u00B7 " +
        field(credential.accountLogin.value_or(credential.accountID.value_or("unknown account")));
    if (credential.accountLogin && credential.accountID) {
        account += " (id " + field(*credential.accountID) + ")";
    }
    // The credential by the owner's own name for it when the broker verified it, which
    // tells the owner which of their credentials this is, then when: cut short, the name
    // leaves the time whole on the smallest screen. The fingerprint has a row of its own.
    std::string named;
    // Tested after field(), so a name that comes out empty leaves no empty pair of quotation marks
    // in the row.
    if (credential.name && !field(*credential.name).empty()) {
        named = quotedName(field(*credential.name, longestCredentialName)) + " \u00B7 ";
    }
    // The word stands by itself when neither a name nor a time is known; a name goes before it and
    // the time after it.
    named += "verified";
    if (credential.verifiedAt) {
        named += " " + ownerPromptMoment(*credential.verifiedAt);
    }
    std::vector<PromptFact> facts{fact(accountLabel, std::move(account)),
                                  fact(credentialLabel, std::move(named))};
    if (credential.fingerprint) {
        facts.push_back(fact(fingerprintLabel, field(*credential.fingerprint)));
    }
    return facts;
}

PromptFact ApprovalTexts::connectionFact(const ApprovalDetails& details) {
    // The owner's own name for the connection, never identity: the account row says whose
    // credential it is.
    const std::string provider = field(details.provider);
    const std::string named = field(details.connection);
    // When providerAndConnection() gives back just the provider, the connection's name adds
    // nothing, and the row shows the provider once instead of twice.
    const bool sameName = providerAndConnection(provider, named) == provider;
    return fact(connectionLabel,
                    sameName ? provider : provider + " \u00B7 " + quotedName(details.connection));
}

std::vector<PromptFact> ApprovalTexts::projectFacts(std::string_view project,
                                                    std::string_view environment) {
    return {fact(projectLabel, quotedName(project)),
            fact(environmentLabel, quotedName(environment))};
}

// Adds to the facts already present, so the caller pushes its action row first. Project and
// environment are parameters rather than read from details, which lets a caller show a different
// pair. Credential rows come last, and are left out when the request has no credential.
void ApprovalTexts::appendRequestFacts(PromptContent& content, const ApprovalDetails& details,
                                       std::string_view project, std::string_view environment,
                                       const PromptDateStyle& dates) {
    for (auto& row : clientFacts(details.client)) {
        content.facts.push_back(std::move(row));
    }
    content.facts.push_back(connectionFact(details));
    for (auto& row : projectFacts(project, environment)) {
        content.facts.push_back(std::move(row));
    }
    if (details.credential) {
        for (auto& row : credentialFacts(*details.credential, dates)) {
            content.facts.push_back(std::move(row));
        }
    }
}

// The first disclosure found decides the title. Resource operations and runtime injections have no
// branch here and share the general question at the end. approvalPrompt() bounds the result once
// more.
std::string ApprovalTexts::title(const ApprovalDetails& details) {
    if (const auto* grant = details.grant()) {
        return grant->includesProduction ? "Allow this agent to act on production without asking?"
                                         : "Allow this agent to act without asking?";
    }
    if (const auto* creation = details.providerResourceCreation()) {
        return ProviderResourceApprovalSheet::creationTitle(*creation);
    }
    if (const auto* revocation = details.providerResourceRevocation()) {
        // Each part has a small cap of its own, so a long provider name cannot push the resource
        // kind or the question mark out of the title. Provider "P" and kind "token" give "Revoke
        // this P token?".
        return "Revoke this " + field(revocation->provider, 40) + " " +
               field(revocation->resourceKind, 40) + "?";
    }
    if (const auto* delivery = details.credentialDelivery()) {
        return CredentialDeliveryApprovalSheet::title(*delivery);
    }
    if (const auto* verification = details.deployedVerification()) {
        return "Check what is deployed at " + field(verification->scopeLabel, 60) + "?";
    }
    return "Approve Quorvane action?";
}

// Tries the disclosures in turn and returns from the first match, with defaultBody() for a request
// that has none. The first five tests follow the order of title(); keep the two in step, or a
// heading could belong to another body.
PromptContent ApprovalTexts::body(const ApprovalDetails& details, const PromptDateStyle& dates,
                                  const std::string& action, const OperationTitle& operationTitle) {
    // The action is empty when the title function gave nothing to show; the raw operation name
    // then stands in, so the action row is not blank.
    const std::string& named = action.empty() ? details.operation : action;
    if (const auto* grant = details.grant()) {
        return GrantApprovalSheet::body(details, *grant, dates, operationTitle);
    }
    if (const auto* creation = details.providerResourceCreation()) {
        return ProviderResourceApprovalSheet::creationBody(details, *creation, dates);
    }
    if (const auto* revocation = details.providerResourceRevocation()) {
        return ProviderResourceApprovalSheet::revocationBody(details, *revocation, dates);
    }
    if (const auto* delivery = details.credentialDelivery()) {
        return CredentialDeliveryApprovalSheet::body(details, *delivery, dates, named);
    }
    if (const auto* verification = details.deployedVerification()) {
        return CredentialDeliveryApprovalSheet::verificationBody(details, *verification, dates,
                                                                 named);
    }
    if (const auto* operation = details.resourceOperation()) {
        PromptContent content = resourceOperationBody(details, *operation, named);
        // resourceOperationBody() takes no dates and writes no credential rows, so they are added
        // here, after its project rows.
        if (details.credential) {
            for (auto& row : credentialFacts(*details.credential, dates)) {
                content.facts.push_back(std::move(row));
            }
        }
        return content;
    }
    if (const auto* runtime = details.runtimeInjection()) {
        return runtimeInjectionBody(details, *runtime);
    }
    return at::defaultBody(details, dates, named);
}

PromptContent ApprovalTexts::resourceOperationBody(const ApprovalDetails& details,
                                                   const ResourceOperationDisclosure& disclosure,
                                                   const std::string& action) {
    PromptContent content;
    if (disclosure.productionWarning) {
        // The warning goes into the notices, which text() puts above the facts, so it is read
        // before the action it is about.
        content.notices.push_back(field(*disclosure.productionWarning, longestParagraph));
    }
    content.facts.push_back(fact(actionLabel, field(action)));
    content.facts.push_back(fact("Resource", field(disclosure.resourceLine)));
    if (disclosure.resourceID) {
        content.facts.push_back(fact("Exact resource id", field(*disclosure.resourceID)));
    }
    content.facts.push_back(fact("Scope", field(disclosure.scopeLabel)));
    for (auto& row : clientFacts(details.client)) {
        content.facts.push_back(std::move(row));
    }
    content.facts.push_back(connectionFact(details));
    for (auto& row : projectFacts(details.project, details.environment)) {
        content.facts.push_back(std::move(row));
    }
    // What the agent asked for, in full: the fact above names the operation, this says
    // what it sent.
    content.details.push_back(PromptBlock::paragraph(field(disclosure.actionLine, longestParagraph)));
    content.details.push_back(PromptBlock::paragraph(field(disclosure.safetyLine, longestParagraph)));
    // Walks the two optional notes in this order and shows those that are present. The list holds
    // pointers to avoid copying the strings, hence the double dereference: first the pointer, then
    // the optional.
    for (const auto* note : {&disclosure.valueDisclosure, &disclosure.idempotencyNote}) {
        if (*note) {
            content.details.push_back(PromptBlock::paragraph(field(**note, longestParagraph)));
        }
    }
    content.details.push_back(PromptBlock::paragraph(field(details.reason, longestParagraph)));
    // The digest closes the details, after the reason, as it does in runtimeInjectionBody().
    content.details.push_back(PromptBlock::paragraph(digestLine(disclosure.requestDigest)));
    return content;
}

// The limit is applied to the argument as it was sent, before escaping, so the shown text can be
// longer than longestArgument once escapes are written out.
std::string ApprovalTexts::quotedArgument(std::string_view argument) {
    std::string shown = platform::text::graphemePrefix(argument, longestArgument);
    const bool cut = platform::text::graphemeCount(argument) > longestArgument;
    // The escapes come before anything is put on one line: a line break, a tab or an
    // invisible character reads as what it is, never as a blank.
    std::string quoted = "\"";
    // Going byte by byte is fine for UTF-8, where the byte of a quotation mark does not occur
    // inside a longer character. The mark is escaped so that an argument cannot seem to end early:
    // say "hi" is shown as "say \"hi\"".
    for (const char c : platform::text::escapedInvisibles(shown)) {
        if (c == '"') {
            quoted += "\\\"";
        } else {
            quoted += c;
        }
    }
    // The ellipsis goes inside the closing quotation mark, as part of the shown argument.
    return quoted + (cut ? "\u2026" : "") + "\"";
}

// Escapes first and counts afterwards, the reverse of quotedArgument(): here the limit holds for
// the text as displayed. A path of exactly longestParagraph graphemes comes back whole; a longer
// one is cut and ends in an ellipsis.
std::string ApprovalTexts::exactPath(std::string_view path) {
    const std::string escaped = platform::text::escapedInvisibles(path);
    if (platform::text::graphemeCount(escaped) <= longestParagraph) {
        return escaped;
    }
    return platform::text::graphemePrefix(escaped, longestParagraph) + "\u2026";
}

PromptContent ApprovalTexts::runtimeInjectionBody(const ApprovalDetails& details,
                                                  const RuntimeInjectionDisclosure& disclosure) {
    PromptContent content;
    if (disclosure.isProduction()) {
        content.notices.emplace_back(RuntimeInjectionDisclosure::productionWarning);
    }
    // One line stands for one value, so two variables that share a value count once: a single line
    // "A, B — …" gives "1 vault value", while zero or two lines take the plural.
    const std::size_t count = disclosure.variableLines().size();
    content.facts.push_back(fact(actionLabel, "Start this command with " +
                                                      std::to_string(count) + " vault value" +
                                                      (count == 1 ? "" : "s")));
    // Elision in the middle leaves both ends of a long path in view, the file name among them.
    content.facts.push_back(
        fact("Command", exactPath(disclosure.command()), PromptFact::Elision::middle));
    content.facts.push_back(fact("Working directory", exactPath(disclosure.workingDirectory()),
                                 PromptFact::Elision::middle));
    // Project and environment come from the disclosure here, not from details as in
    // resourceOperationBody() and defaultBody().
    for (auto& row : projectFacts(disclosure.project(), disclosure.environment())) {
        content.facts.push_back(std::move(row));
    }
    // A run is asked for on this computer's command line, by whoever typed it there: no MCP
    // client asks, so none is named as unenrolled.
    content.facts.push_back(fact(clientLabel, std::string(runtimeRequester)));
    // The block is left out when there are no identity lines, so no empty list is added. Its rows
    // have no label because each line is a whole statement.
    if (!disclosure.identityLines().empty()) {
        std::vector<PromptFact> identity;
        for (const auto& line : disclosure.identityLines()) {
            identity.push_back({{}, field(line, longestParagraph)});
        }
        content.details.push_back(PromptBlock::list(std::move(identity)));
    }
    std::vector<PromptFact> arguments;
    // An explicit row tells the owner that the command takes no arguments. It cannot be confused
    // with an argument spelled "(none)", which would be numbered and quoted.
    if (disclosure.arguments().empty()) {
        arguments.push_back(fact("Arguments", "(none)"));
    }
    // Each argument has its own row, numbered from 1, so the boundaries stay visible: one argument
    // "a b" is a single row [1], while "a" and "b" are rows [1] and [2].
    for (std::size_t index = 0; index < disclosure.arguments().size(); ++index) {
        arguments.push_back(
            {"[" + std::to_string(index + 1) + "]", quotedArgument(disclosure.arguments()[index])});
    }
    content.details.push_back(PromptBlock::list(std::move(arguments)));
    std::vector<PromptFact> variables;
    for (const auto& line : disclosure.variableLines()) {
        // A line names every variable that carries its one value; variable names hold no
        // comma, so one before the dash means more than one name.
        const std::string_view names = std::string_view(line).substr(0, line.find(" \u2014 "));
        // Only the part before the dash is searched: "A, B — x" is labelled Variables, but "A — x,
        // y" stays Variable. Without a dash find() gives npos and the whole line is searched.
        variables.push_back(names.find(',') == std::string_view::npos
                                ? fact("Variable", field(line))
                                : fact("Variables", field(line)));
    }
    content.details.push_back(PromptBlock::list(std::move(variables)));
    content.details.push_back(
        PromptBlock::paragraph(std::string(RuntimeInjectionDisclosure::exposureSentence)));
    content.details.push_back(PromptBlock::paragraph(field(details.reason, longestParagraph)));
    content.details.push_back(PromptBlock::paragraph(digestLine(disclosure.requestDigest())));
    return content;
}

ApprovalTexts::AlertStyle ApprovalTexts::style(const ApprovalDetails& details) {
    // A revocation, a deployed-credential check, a resource operation (even with its
    // production warning) and the default prompt are never critical.
    bool critical = false;
    if (const auto* grant = details.grant()) {
        critical = grant->includesProduction;
    } else if (const auto* creation = details.providerResourceCreation()) {
        critical = creation->isProduction;
    } else if (const auto* delivery = details.credentialDelivery()) {
        // Either flag is enough: a delivery to a target with live traffic is critical even if its
        // environment is not marked as production.
        critical = delivery->isProductionEnvironment || delivery->isLiveTrafficTarget;
    } else if (const auto* runtime = details.runtimeInjection()) {
        critical = runtime->isProduction();
    }
    return critical ? AlertStyle::critical : AlertStyle::warning;
}

PromptContent ApprovalTexts::pairingBody(const PairingSheetDetails& details,
                                         const PromptDateStyle& dates) {
    PromptContent content;
    content.facts = {fact(clientLabel, field(details.clientLine)),
                     fact("Folder", field(details.folderLine), PromptFact::Elision::middle),
                     fact(identificationLabel, field(details.identification))};
    // The paragraph tells the owner that the code is not shown in this prompt, so no row added to
    // this content may carry it.
    content.details.push_back(PromptBlock::paragraph(
        "Type the pairing code your agent showed you. This prompt does not show it, so a pairing "
        "you did not ask for cannot match. Pairing names the agent on every approval; it grants "
        "nothing by itself."));
    content.details.push_back(PromptBlock::paragraph(
        PromptRowTitle("Attempts left").line(std::to_string(details.attemptsRemaining)) +
        ". The code expires at " + dates.shortTime(details.expiresAt) + "."));
    return content;
}

// Splits a ready-made reason into the prompt's parts. Lines before the first blank line become
// unlabelled facts; the paragraphs after it become details. Without a blank line, split is npos
// and the whole reason is the head.
PromptContent ApprovalTexts::passphraseContent(std::string_view reason) {
    PromptContent content;
    const std::size_t split = reason.find("\n\n");
    const std::string_view head = reason.substr(0, split);
    std::size_t start = 0;
    std::vector<std::string> overflow;
    // min() turns npos into the end of the text, so the last line needs no newline. For "a\nb"
    // start goes 0, 2, 4 and the loop stops. The <= allows a pass at start == size, where substr()
    // gives an empty string that is then dropped.
    while (start <= head.size()) {
        const std::size_t end = std::min(head.find('\n', start), head.size());
        std::string line = field(head.substr(start, end - start));
        if (!line.empty()) {
            if (content.facts.size() < mostFacts) {
                content.facts.push_back({{}, std::move(line)});
            } else {
                // Lines past mostFacts are kept rather than dropped: they are joined into one
                // paragraph that stands before the reason's own paragraphs.
                overflow.push_back(std::move(line));
            }
        }
        start = end + 1;
    }
    if (!overflow.empty()) {
        content.details.push_back(PromptBlock::paragraph(platform::text::joined(overflow, " ")));
    }
    if (split != std::string_view::npos) {
        std::string_view rest = reason.substr(split + 2);
        std::size_t at = 0;
        // The same walk with a separator of two characters. For "x\n\ny" at goes 0, 3, 6. Several
        // blank lines in a row produce empty paragraphs, which are skipped.
        while (at <= rest.size()) {
            const std::size_t end = std::min(rest.find("\n\n", at), rest.size());
            std::string paragraph = field(rest.substr(at, end - at), longestParagraph);
            if (!paragraph.empty()) {
                content.details.push_back(PromptBlock::paragraph(std::move(paragraph)));
            }
            at = end + 2;
        }
    }
    return content;
}

ApprovalTexts::ApprovalPrompt ApprovalTexts::approvalPrompt(const ApprovalDetails& details) const {
    // The title is bounded here, whether it comes from the title function or is the operation's
    // own name. If the function returns an empty string, body() falls back to the raw operation.
    const std::string action =
        operationTitle_ ? field(operationTitle_(details.operation)) : field(details.operation);
    PromptContent content = body(details, dates_, action, operationTitle_);
    // A revoked credential reads as any unnamed client on the client rows; the notice says
    // what the owner needs to know of it, as the receipt of its presentation does.
    if (details.client.reason() == UnenrolledReason::revoked) {
        content.notices.insert(content.notices.begin(), std::string(revokedCredentialNote));
    }
    // Inserted after the revoked note and at the front, so the signed-out notice stands above it,
    // and both stand above a production warning from the body.
    if (signedOutDisclosure_) {
        content.notices.insert(content.notices.begin(), *signedOutDisclosure_);
    }
    return {field(title(details), longestValue), std::move(content), style(details)};
}

// Call it once, on finished content: each call inserts at the front and appends a row, so a second
// call would repeat them. The passphrase flag changes only the wording used after the request's
// own approval.
void ApprovalTexts::withTurn(PromptContent& content, const platform::PromptTurn& turn,
                             bool passphrase) {
    // A turn that was not given leaves the content untouched, without even a request code row.
    if (!turn.given()) {
        return;
    }
    using Follows = platform::PromptTurn::Follows;
    if (turn.follows == Follows::anotherRequest) {
        content.notices.insert(content.notices.begin(), std::string(anotherRequestNotice));
    } else if (turn.follows == Follows::itsApproval) {
        content.notices.insert(content.notices.begin(),
                               std::string(passphrase ? passphraseGoesOnNotice : goesOnNotice));
    }
    // Added for every given turn, including one that follows nothing and so has no notice.
    content.facts.push_back(fact(requestCodeLabel, field(turn.requestCode, 16)));
}

ApprovalTexts::ApprovalPrompt ApprovalTexts::approvalPrompt(
    const ApprovalDetails& details, const platform::PromptTurn& turn) const {
    ApprovalPrompt prompt = approvalPrompt(details);
    // Runs on the complete prompt, so the turn's notice ends up above the signed-out and revoked
    // ones.
    withTurn(prompt.content, turn);
    return prompt;
}

ApprovalTexts::PairingPrompt ApprovalTexts::pairingPrompt(const PairingSheetDetails& details,
                                                          const platform::PromptTurn& turn) const {
    PairingPrompt prompt = pairingPrompt(details);
    withTurn(prompt.content, turn);
    return prompt;
}

ApprovalTexts::NoticePrompt ApprovalTexts::noticePrompt(const ApprovalDetails& details,
                                                        std::string_view sentence,
                                                        const platform::PromptTurn& turn) const {
    NoticePrompt notice;
    notice.heading = std::string(noticeHeading);
    // The facts the owner approved, then why it stopped: the broker's sentence, one bounded
    // run whoever wrote what it names.
    notice.content.facts = approvalPrompt(details).content.facts;
    notice.content.details.push_back(PromptBlock::paragraph(field(sentence, longestParagraph)));
    // It follows the approval it tells of, which its facts name: it needs no notice of that.
    platform::PromptTurn shown = turn;
    // The copy is changed because the caller's turn is const. A notice that another request came
    // before is still shown.
    if (shown.follows == platform::PromptTurn::Follows::itsApproval) {
        shown.follows = platform::PromptTurn::Follows::nothing;
    }
    withTurn(notice.content, shown);
    return notice;
}

ApprovalTexts::PairingPrompt ApprovalTexts::pairingPrompt(
    const PairingSheetDetails& details) const {
    PromptContent content = pairingBody(details, dates_);
    if (signedOutDisclosure_) {
        content.notices.insert(content.notices.begin(), *signedOutDisclosure_);
    }
    // The suggested name is bounded like other request text before it is offered to the owner.
    return {std::string(pairingHeading), std::move(content), field(details.suggestedName)};
}

}  // namespace quorvane
