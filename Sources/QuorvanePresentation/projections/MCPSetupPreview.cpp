/*
 * Builds a real install snippet around a freshly generated credential, then returns its text with
 * the notice put in place of the credential.
 */
#include "QuorvanePresentation/projections/MCPSetupPreview.hpp"

#include "QuorvaneCore/agents/ClientEnrollment.hpp"

namespace quorvane {

std::string MCPSetupPreview::body(MCPInstallSnippet::Host host, std::string_view executablePath) {
    const ClientCredential credential = ClientCredential::generate();
    const MCPInstallSnippet::Snippet snippet =
        MCPInstallSnippet::snippet(host, executablePath, credential);
    // Copied around the credential, so the value never lands in an ordinary string.
    const std::string_view source = snippet.body.view();
    // Both views point into the local snippet and credential, which must stay alive until the loop
    // ends.
    const std::string_view secret = credential.text();
    std::string preview;
    std::size_t from = 0;
    while (from <= source.size()) {
        // An empty secret would be found at every position without moving the search forward, so
        // it counts as not found and the body is copied whole.
        const std::size_t at = secret.empty() ? std::string_view::npos : source.find(secret, from);
        if (at == std::string_view::npos) {
            preview.append(source.substr(from));
            break;
        }
        preview.append(source.substr(from, at - from));
        preview.append(credentialNotice);
        from = at + secret.size();
    }
    return preview;
}

std::string MCPSetupPreview::configPath(MCPInstallSnippet::Host host) {
    return MCPInstallSnippet::configPath(host);
}

}  // namespace quorvane
