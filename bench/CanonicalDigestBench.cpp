/*
 * Times the canonical digest of one twenty-entry list of strings and, separately, a round trip
 * that encodes the list and decodes it again. Both benchmarks build the list before their loop, so
 * its construction is not timed.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"

namespace {

// A typical preimage: a domain tag followed by upper-case UUID texts and a few
// short fields.
std::vector<std::string> typicalList() {
    std::vector<std::string> list = {"quorvane.resource.request"};
    // Nineteen entries follow the tag: "production" at indexes 3, 7, 11 and 15, and distinct UUID
    // texts at the other fifteen.
    for (int index = 0; list.size() < 20; ++index) {
        if (index % 4 == 3) {
            list.push_back("production");
        } else {
            // Room for 36 characters and the terminating null.
            char uuid[37];
            std::snprintf(uuid, sizeof uuid, "%08X-4A1B-4C2D-8E3F-%012X", 0x1F2E3D4C + index,
                          0x5A6B7C8D + index);
            list.emplace_back(uuid);
        }
    }
    return list;
}

void BM_CanonicalDigestHex(benchmark::State& state) {
    auto list = typicalList();
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvane::CanonicalDigest::hex(list));
    }
}
BENCHMARK(BM_CanonicalDigestHex);

void BM_CanonicalDigestEncodeDecode(benchmark::State& state) {
    auto list = typicalList();
    for (auto _ : state) {
        auto decoded = quorvane::CanonicalDigest::decode(quorvane::CanonicalDigest::encode(list));
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_CanonicalDigestEncodeDecode);

}  // namespace
