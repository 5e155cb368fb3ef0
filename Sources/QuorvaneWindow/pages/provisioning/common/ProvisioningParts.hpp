#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvanePresentation/content/provisioning/ProvisioningViewsContent.hpp"

class QLabel;

// The pieces the provisioning panel and the resources module draw alike, so a request's
// chips and a resource's read the same.
namespace quorvane::pages::provisioning_parts {

// A plain text in `font` and `colour`, wrapping when `wraps`.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, bool wraps = false);
// The colour of a tint the content names: danger, warning, accent, otherwise neutral.
QColor tint(const std::string& name);
// A chip in its content's tint, its symbol before its text when it has one.
kit::Chip* chip(const ProvisioningChip& shown);

}  // namespace quorvane::pages::provisioning_parts
