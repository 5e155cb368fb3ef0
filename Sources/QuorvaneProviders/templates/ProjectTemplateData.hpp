#pragma once

#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

// The seven stack recipes the program carries as constant data, by name; `compiled()`,
// declared beside the model, lists them. Nothing is read from disk or from a provider to
// build them. Each is built once, on first use from any thread, under the language's
// thread-safe initialisation of statics, and never changes after: readers get references
// to the shared values and copy them when they need their own.
//
// All seven hold the invariants of a usable template: every slot's rationales, cost
// contributions and instruction phrases are keyed by exactly its providers, the starter
// instruction names every role once, in slot order, and every checklist row names a role
// of its template and, when it names a provider, one that role offers.
namespace quorvane::TemplateData {

const ProjectTemplate& launchAWebApp();         // "launch"
const ProjectTemplate& buildWithAI();           // "ai"
const ProjectTemplate& setUpDataStorage();      // "storage"
const ProjectTemplate& shipAnInternalTool();    // "internal"
const ProjectTemplate& takePayments();          // "payments"
const ProjectTemplate& sendEmailAndMessages();  // "messaging"
const ProjectTemplate& monitorAndProtect();     // "monitor"

}  // namespace quorvane::TemplateData
