#pragma once

#include <QByteArray>
#include <QWidget>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneWindow/workspace/SecretDisclosureSource.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// The secret views drawn for review: the reveal windows, the secret detail sheet and its
// certificate chip, over sample items that hold no real value.
namespace quorvane::gallery {

// A disclosure source that stays idle: nothing is in flight and nothing is on the clipboard.
class IdleDisclosureSource final : public SecretDisclosureSource {
  public:
    SecretDisclosureState state;
    SecretDisclosureState disclosureState() const override { return state; }
    void reveal(const UUID&, const std::optional<UUID>&) override {}
    void copyToClipboard(const UUID&, const std::optional<UUID>&, const std::string&) override {}
    void revealAttachment(const UUID&, const std::string&) override {}
};

// (GallerySecretSamples.cpp) An API key item with secret and plain fields, a certificate and an image, for review.
VaultItemRow sampleSecretRow(Date now);
// A small picture in PNG, standing for an opened image attachment.
QByteArray samplePicture();

std::vector<GalleryEntry> revealGalleryEntries();

}  // namespace quorvane::gallery
