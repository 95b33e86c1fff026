// FileEngine.read and FileEngine.write of 20 MiB files against the plain work
// they cannot avoid: reading the bytes plus one ICU validation or conversion,
// and write + fsync + rename in plain C. compare_file_engine.sh prints the ratios.
#include "model/FileEngine.h"
#include "platform/AtomicFile.h"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kestro::FileEngine;

// An upper bound: makeText stops before passing it, so a file falls short by less than one
// repeated paragraph. Engine and baseline reads both report this size, which keeps their rates
// comparable.
constexpr size_t kSize = 20 * 1024 * 1024;

// A Markdown-like mix of prose, CJK text and punctuation, repeated to size.
std::string makeText(const std::string& paragraph, size_t bytesWanted, const char* encoding) {
    std::string out;
    // Encoded once, then repeated as bytes. That is valid because UTF-8, GB18030 and Shift_JIS
    // carry no state from one character to the next, and whole units never split a character. The
    // paragraph must encode to at least one byte, or the loop would not end.
    std::string unit = FileEngine::encode(paragraph, encoding);
    while (out.size() + unit.size() <= bytesWanted) out += unit;
    return out;
}

// Created on first use and kept for the whole run; main removes it after the last benchmark.
const std::string& folder() {
    static std::string dir = [] {
        std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/var/tmp") + "/kestro-bench-XXXXXX";
        // mkdtemp replaces the six X characters in place, so the string holds the real path
        // afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        return pattern;
    }();
    return dir;
}

// The first call for a kind writes its file; later calls return the stored path. The reference
// stays valid as more kinds are added, because std::map does not move its elements. A kind other
// than "utf-8" or "gb18030" gets the Japanese text in Shift_JIS.
const std::string& fileFor(const std::string& kind) {
    static std::map<std::string, std::string> files;
    auto it = files.find(kind);
    if (it != files.end()) return it->second;
    std::string bytes;
    if (kind == "utf-8") {
        bytes = makeText("## 第一章 Introduction\n\nKestro は Markdown エディタです。这是一个段落，包含中文和 English words, "
                         "numbers 12345 and *emphasis*.\n\n",
                         kSize, "utf-8");
    } else if (kind == "gb18030") {
        bytes = makeText("## 第一章 概述\n\n这是一个用于测试的段落，包含简体中文文字、标点符号以及少量 English words 和数字 12345。"
                         "编辑器必须正确识别文件的编码。\n\n",
                         kSize, "gb18030");
    } else {
        bytes = makeText("## 第一章 概要\n\nこれはテスト用の段落です。ひらがな、カタカナ、漢字と少しの English words、"
                         "数字 12345 を含みます。エディタはファイルの文字コードを正しく判定しなければなりません。\n\n",
                         kSize, "shift_jis");
    }
    std::string path = folder() + "/" + kind + ".txt";
    kestro::writeFileAtomically(path, bytes);
    return files.emplace(kind, path).first->second;
}

std::string readAll(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    // A short read aborts the run, so a baseline is never timed on part of a file.
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return bytes;
}

void readWithEngine(benchmark::State& state, const std::string& kind) {
    // Fetched before the loop, so generating the file is not timed.
    const std::string& path = fileFor(kind);
    for (auto _ : state) {
        kestro::LoadedFile file = FileEngine::read(path);
        // The engine is given only the path and must find the encoding itself. A wrong guess is
        // reported as an error instead of passing as a valid time.
        if (file.encoding != kind) state.SkipWithError(("detected " + file.encoding).c_str());
        benchmark::DoNotOptimize(file.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_Read_UTF8_FileEngine(benchmark::State& state) { readWithEngine(state, "utf-8"); }
void BM_Read_GB18030_FileEngine(benchmark::State& state) { readWithEngine(state, "gb18030"); }
void BM_Read_ShiftJIS_FileEngine(benchmark::State& state) { readWithEngine(state, "shift_jis"); }

void BM_Read_UTF8_Baseline(benchmark::State& state) {
    const std::string& path = fileFor("utf-8");
    for (auto _ : state) {
        std::string bytes = readAll(path);
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        // With no destination and zero capacity ICU only validates the bytes and counts the UTF-16
        // units, so nothing is stored.
        u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        // Overflow is the normal outcome of such a counting call, yet U_FAILURE counts it as a
        // failure, so it is let through. Malformed UTF-8 gives a different code and is reported.
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) state.SkipWithError("invalid");
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void convertBaseline(benchmark::State& state, const std::string& kind, const char* converterName) {
    const std::string& path = fileFor(kind);
    for (auto _ : state) {
        std::string bytes = readAll(path);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(converterName, &status);
        // One unit per input byte is enough, since these encodings never yield more UTF-16 units
        // than bytes: a four-byte GB18030 character gives at most two. The extra unit leaves room
        // for the terminator.
        std::vector<UChar> out(bytes.size() + 1);
        int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
        ucnv_close(converter);
        // One check covers both steps, because ICU functions return at once when handed a status
        // that already failed.
        if (U_FAILURE(status)) state.SkipWithError(u_errorName(status));
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_Read_GB18030_Baseline(benchmark::State& state) { convertBaseline(state, "gb18030", "gb18030"); }
void BM_Read_ShiftJIS_Baseline(benchmark::State& state) { convertBaseline(state, "shift_jis", "Shift_JIS"); }

// Loaded once, so both write benchmarks store identical bytes.
const std::string& writeText() {
    static std::string text = readAll(fileFor("utf-8"));
    return text;
}

void BM_Write_FileEngine(benchmark::State& state) {
    const std::string path = folder() + "/write-engine.md";
    for (auto _ : state) FileEngine::write(path, writeText(), "utf-8");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(writeText().size()));
}

void BM_Write_Baseline(benchmark::State& state) {
    const std::string path = folder() + "/write-plain.md";
    // In the same folder as the target, because rename cannot move a file across file systems.
    const std::string temporary = folder() + "/.write-plain.md.tmp";
    const std::string& text = writeText();
    for (auto _ : state) {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        while (done < text.size()) {
            // write may accept fewer bytes than asked. If it takes 8 MiB of the text, the next
            // call starts at offset 8,388,608.
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
        // Comes after the fsync, so the final name never points to data that has not been flushed.
        // It also frees the temporary name, and the next iteration creates a new file.
        if (::rename(temporary.c_str(), path.c_str()) != 0) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Wall-clock time is used because waiting for the disk does not show up as CPU time.
BENCHMARK(BM_Read_UTF8_FileEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_UTF8_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_GB18030_FileEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_GB18030_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_ShiftJIS_FileEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_ShiftJIS_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
// Running for at least two seconds averages over more fsync calls, whose duration varies.
BENCHMARK(BM_Write_FileEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Write_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

// Written out in place of BENCHMARK_MAIN so that the folder can be removed after the last
// benchmark. If none of them used it, folder() creates it here just before it is deleted.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The quotes keep a TMPDIR containing spaces together as one argument.
    std::string cleanup = "rm -rf '" + folder() + "'";
    // The exit code reflects the cleanup alone; a benchmark that reported an error does not change
    // it.
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
