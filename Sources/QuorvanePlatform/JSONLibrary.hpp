#pragma once

// The JSON library, with its value type instantiated once (in JSON.cpp) rather than in
// every translation unit that uses it: most of what a unit costs to compile is the code
// the library's templates generate.
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
