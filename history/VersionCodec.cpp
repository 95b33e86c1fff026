#include "history/VersionCodec.h"

#include "history/Xxh64.h"

#include <glib.h>
#include <zstd.h>

#include <memory>

namespace kestro::VersionCodec {

namespace {

constexpr int level = 3;
// Texts are at most a few tens of MiB; the decoder refuses frames asking for a
// larger window than base plus text could ever need.
constexpr int maxWindowLog = 27;

struct CctxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// One context per thread: the worker compresses, readers decompress.
ZSTD_CCtx* cctx() {
    thread_local std::unique_ptr<ZSTD_CCtx, CctxFree> c(ZSTD_createCCtx());
    return c.get();
}
ZSTD_DCtx* dctx() {
    thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> d(ZSTD_createDCtx());
    return d.get();
}

int windowLogFor(size_t bytes) {
    int log = 10;
    while (log < maxWindowLog && (size_t{1} << log) < bytes) ++log;
    return log;
}

std::string compress(std::string_view text, std::string_view base) {
    ZSTD_CCtx* c = cctx();
    ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0);  // the text's own hash covers it
    if (!base.empty()) {
        // The window must reach back over the whole base, or matches against
        // the start of a large document are lost.
        ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLogFor(base.size() + text.size()));
        if (base.size() + text.size() > (size_t{1} << 20)) ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
        ZSTD_CCtx_refPrefix(c, base.data(), base.size());
    }
    std::string out(ZSTD_compressBound(text.size()), '\0');
    size_t n = ZSTD_compress2(c, out.data(), out.size(), text.data(), text.size());
    if (ZSTD_isError(n)) return {};
    out.resize(n);
    return out;
}

} // namespace

bool decompressInto(std::string_view bytes, std::string_view base, std::string& out) {
    unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (1ull << 31)) return false;
    ZSTD_DCtx* d = dctx();
    ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
    ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, maxWindowLog);
    if (!base.empty()) ZSTD_DCtx_refPrefix(d, base.data(), base.size());
    if (out.capacity() < size) {
        // Room for the later, slightly longer texts of a chain, so the buffer
        // is not grown again (growing doubles it) at every link.
        std::string room;
        room.reserve(static_cast<size_t>(size + size / 8));
        out.swap(room);
    }
    out.resize(static_cast<size_t>(size));
    size_t n = ZSTD_decompressDCtx(d, out.data(), out.size(), bytes.data(), bytes.size());
    return !ZSTD_isError(n) && n == size;
}

std::string compressFull(std::string_view text) { return compress(text, {}); }
std::string compressDelta(std::string_view text, std::string_view base) { return compress(text, base); }

std::optional<std::string> decompressFull(std::string_view bytes) { return decompressDelta(bytes, {}); }

std::optional<std::string> decompressDelta(std::string_view bytes, std::string_view base) {
    std::string out;
    if (!decompressInto(bytes, base, out)) return std::nullopt;
    return out;
}

std::string hash(std::string_view text) {
    uint64_t h = xxh64(text);
    std::string out(8, '\0');
    for (int i = 7; i >= 0; --i, h >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(h & 0xff);
    return out;
}

namespace {
std::string sha256(std::string_view text) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    std::string digest(32, '\0');
    gsize length = digest.size();
    g_checksum_get_digest(sum, reinterpret_cast<guint8*>(digest.data()), &length);
    g_checksum_free(sum);
    digest.resize(length);
    return digest;
}
} // namespace

bool matches(std::string_view text, std::string_view storedHash) {
    if (storedHash.size() == 32) return sha256(text) == storedHash;
    return hash(text) == storedHash;
}

} // namespace kestro::VersionCodec
