#include <gtest/gtest.h>

#include <string>

#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvaneProviders/templates/ProjectTemplateData.hpp"

namespace quorvane {
namespace template_wording_tests {

// The compiled templates sit below the wording table, so they carry this build's text of
// their enforced row themselves; the table keeps the design's text beside it. The two
// copies must not drift apart.
TEST(TemplateWording, EveryCompiledTemplateCarriesTheTablesTextForItsEnforcedRow) {
    const std::string original =
        "Every credential stays in this Mac's Keychain and reaches a provider only through an "
        "approved, receipted operation.";
    const std::string thisBuild(PlatformWording::text("Project templates", original));
    ASSERT_NE(thisBuild, original);
    for (const ProjectTemplate& value : TemplateData::compiled()) {
        bool carried = false;
        for (const TemplateChecklistItem& row : value.checklist) {
            EXPECT_NE(row.text, original) << value.id;
            carried = carried || (row.enforcedByQuorvane && row.text == thisBuild);
        }
        EXPECT_TRUE(carried) << value.id;
    }
}

}  // namespace template_wording_tests
}  // namespace quorvane
