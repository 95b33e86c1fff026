// CRC-32, ZIP assembly and Word export against the obvious references: zlib's
// crc32(), one copy of the same bytes, and (in compare_docx_pandoc.sh) pandoc.
#include "export/docx/DocxBuilder.h"
#include "export/zip/CRC32.h"
#include "export/zip/ZIPWriter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

using namespace kestro;

namespace {

constexpr std::size_t k64MiB = std::size_t{64} << 20;

// Filled on the first call and then shared, so the CRC and ZIP benchmarks work on the same bytes,
// and the fixed seed repeats them from run to run. Callers fetch it before their timed loop, which
// keeps the cost of filling out of the result.
const std::string& randomBuffer() {
    static const std::string buffer = [] {
        std::string s(k64MiB, '\0');
        std::mt19937_64 rng(1);
        // 67,108,864 is a multiple of 8, so 8,388,608 draws fill the buffer exactly. A size that
        // is not a multiple would leave up to 7 zero bytes at the end.
        for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(&s[i], &v, 8);
        }
        return s;
    }();
    return buffer;
}

void BM_CRC32_Kestro(benchmark::State& state) {
    const std::string& data = randomBuffer();
    state.SetLabel(CRC32::implementation());
    // DoNotOptimize makes the result count as used; without it the compiler could drop the
    // checksum.
    for (auto _ : state) benchmark::DoNotOptimize(CRC32::checksum(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CRC32_Kestro)->Unit(benchmark::kMillisecond);

// Each implementation this processor has, on its own.
void BM_CRC32_KestroWith(benchmark::State& state) {
    const std::string& data = randomBuffer();
    const auto names = CRC32::implementations();
    // The argument is an index into the names, registered as 0 to 2. With two implementations, 0
    // and 1 run and 2 is reported as skipped. SkipWithError does not leave the function, so the
    // return is what prevents indexing past the end.
    if (static_cast<std::size_t>(state.range(0)) >= names.size()) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const std::string name = names[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name);
    for (auto _ : state) benchmark::DoNotOptimize(CRC32::checksumWith(name, data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CRC32_KestroWith)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CRC32_KestroBytewise(benchmark::State& state) {
    const std::string& data = randomBuffer();
    for (auto _ : state) benchmark::DoNotOptimize(CRC32::checksumBytewise(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CRC32_KestroBytewise)->Unit(benchmark::kMillisecond);

void BM_CRC32_Zlib(benchmark::State& state) {
    const std::string& data = randomBuffer();
    for (auto _ : state) {
        // In zlib 0 is the starting value of a CRC, and crc32_z takes the length as a size_t.
        benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CRC32_Zlib)->Unit(benchmark::kMillisecond);

// Cuts the shared buffer into 100 consecutive pieces that together cover it exactly. Each entry
// owns a copy of its piece, so callers build the list before timing starts.
std::vector<ZIPEntry> hundredEntries() {
    const std::string& data = randomBuffer();
    std::vector<ZIPEntry> entries;
    const std::size_t each = data.size() / 100;
    for (std::size_t i = 0; i < 100; ++i) {
        // The last entry takes the remainder: 67,108,864 / 100 gives 671,088, and the 64 bytes
        // left over make the last one 671,152.
        const std::size_t size = i == 99 ? data.size() - 99 * each : each;
        entries.push_back({"entry/" + std::to_string(i) + ".bin", data.substr(i * each, size)});
    }
    return entries;
}

void BM_ZipBuild_64MiB_100Entries(benchmark::State& state) {
    const auto entries = hundredEntries();
    for (auto _ : state) {
        auto archive = ZIPWriter::build(entries);
        benchmark::DoNotOptimize(archive->data());
    }
    // Counts the entries' data only, not names or archive headers, so the rate compares directly
    // with the copy baseline below.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k64MiB));
}
BENCHMARK(BM_ZipBuild_64MiB_100Entries)->Unit(benchmark::kMillisecond);

// The floor for any stored archive: copy every byte once and checksum it with zlib.
void BM_CopyPlusZlibCrc_64MiB_100Entries(benchmark::State& state) {
    const auto entries = hundredEntries();
    for (auto _ : state) {
        std::string out;
        // The exact total is reserved up front; otherwise the string would regrow and copy bytes
        // more than once, raising the floor.
        out.reserve(k64MiB);
        uLong crc = 0;
        for (const auto& entry : entries) {
            // The XOR only keeps all hundred results in use. It is not the CRC of the joined data.
            crc ^= crc32_z(0, reinterpret_cast<const Bytef*>(entry.data.data()), entry.data.size());
            out += entry.data;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k64MiB));
}
BENCHMARK(BM_CopyPlusZlibCrc_64MiB_100Entries)->Unit(benchmark::kMillisecond);

// The Word export of the document compare_docx_pandoc.sh generates (path in
// KESTRO_BENCH_DOCX_PAYLOAD); skipped when it is not given.
void BM_DocxBuild(benchmark::State& state) {
    const char* path = std::getenv("KESTRO_BENCH_DOCX_PAYLOAD");
    if (!path) {
        state.SkipWithError("KESTRO_BENCH_DOCX_PAYLOAD not set (run compare_docx_pandoc.sh)");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Parsing and decoding happen before the loop, so only the build is timed. Malformed JSON
    // makes parse throw, while JSON that is not a usable payload gives an empty result, reported
    // as a skip.
    auto payload = docx::decodePayload(nlohmann::json::parse(text.str()));
    if (!payload) {
        state.SkipWithError("payload does not decode");
        return;
    }
    state.SetLabel(std::to_string(payload->blocks.size()) + " blocks");
    for (auto _ : state) {
        auto bytes = DocxBuilder::build(*payload, "bench");
        benchmark::DoNotOptimize(bytes->data());
    }
}
BENCHMARK(BM_DocxBuild)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
