/*
 * Builds a ZIP archive in memory in two passes. buildViews first adds up all sizes and refuses
 * what 32-bit fields cannot hold, then packs the entries in order. packEntry makes both headers of
 * an entry; the local one goes straight into the archive before the data, while the central
 * records gather in a second buffer that is appended after the last entry. The running offset ties
 * the two together, so it must advance by exactly the bytes written.
 */
#include "export/zip/ZIPWriter.h"

#include "export/zip/CRC32.h"

namespace kestro::ZIPWriter {

namespace {

// ZIP fields are little-endian: 0x0800 is written as 00 08.
void append16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void append32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

constexpr std::uint16_t kVersion = 20;
// Bit 11 of the flags marks the name as UTF-8.
constexpr std::uint16_t kUtf8Flag = 0x0800;
// The fixed bytes of each record, without the name. buildViews relies on them for its limits, so
// they must match what is appended below.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

} // namespace

std::optional<Packed> packEntry(std::string_view name, std::string_view data, std::uint32_t offset, std::string* error) {
    if (name.size() > kMaxNameBytes) {
        setError(error, "ZIP 条目名称超过 65535 字节");
        return std::nullopt;
    }
    // The size fields have 32 bits, so 0xFFFFFFFF bytes is the largest size accepted.
    if (data.size() > 0xFFFFFFFFull) {
        setError(error, "ZIP 条目 \"" + std::string(name) + "\" 的数据达到或超过 4 GiB");
        return std::nullopt;
    }
    const auto nameLength = static_cast<std::uint16_t>(name.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    const std::uint32_t crc = CRC32::checksum(data);

    Packed packed;
    packed.size = size;
    std::string& local = packed.local;
    local.reserve(kLocalHeaderSize + name.size());
    append32(local, 0x04034B50);
    append16(local, kVersion);
    append16(local, kUtf8Flag);
    append16(local, 0);  // stored
    append16(local, 0);  // time
    append16(local, 0);  // date
    append32(local, crc);
    // Compressed and uncompressed size, equal because the data is stored.
    append32(local, size);
    append32(local, size);
    append16(local, nameLength);
    append16(local, 0);  // extra field
    local.append(name);

    std::string& central = packed.central;
    central.reserve(kCentralHeaderSize + name.size());
    append32(central, 0x02014B50);
    append16(central, kVersion);  // made by: MS-DOS attribute compatibility
    append16(central, kVersion);
    append16(central, kUtf8Flag);
    // Method, time and date, zero as in the local header.
    append16(central, 0);
    append16(central, 0);
    append16(central, 0);
    append32(central, crc);
    append32(central, size);
    append32(central, size);
    append16(central, nameLength);
    append16(central, 0);  // extra field
    append16(central, 0);  // comment
    append16(central, 0);  // disk number
    append16(central, 0);  // internal attributes
    append32(central, 0);  // external attributes
    // Where a reader finds the local header, counted from the start of the archive.
    append32(central, offset);
    central.append(name);
    return packed;
}

// The views borrow the strings of entries, which outlive the call, so no data is copied here.
std::optional<std::string> build(const std::vector<ZIPEntry>& entries, std::string* error) {
    std::vector<ZIPEntryView> views;
    views.reserve(entries.size());
    for (const ZIPEntry& entry : entries) views.push_back({entry.name, entry.data});
    return buildViews(views, error);
}

std::optional<std::string> buildViews(const std::vector<ZIPEntryView>& entries, std::string* error) {
    if (entries.size() > kMaxEntries) {
        setError(error, "ZIP 条目超过 65535 个");
        return std::nullopt;
    }
    // Check every limit before writing anything, and size the buffer once so the
    // data is copied exactly one time.
    std::uint64_t bodySize = 0;
    std::uint64_t centralSize = 0;
    for (const ZIPEntryView& entry : entries) {
        // Tested before adding, so that this entry's own offset fits and the sum stops growing
        // once past the limit.
        if (bodySize > kMaxOffset) {
            setError(error, "ZIP 文件的偏移量超出 32 位");
            return std::nullopt;
        }
        bodySize += kLocalHeaderSize + entry.name.size() + entry.data.size();
        centralSize += kCentralHeaderSize + entry.name.size();
    }
    // The end of the last entry is also the offset of the central directory, again a 32-bit field.
    if (bodySize > kMaxOffset) {
        setError(error, "ZIP 文件的偏移量超出 32 位");
        return std::nullopt;
    }
    // The central directory's size is a 32-bit field too.
    if (centralSize > kMaxOffset) {
        setError(error, "ZIP 中央目录超出 32 位");
        return std::nullopt;
    }

    std::string archive;
    archive.reserve(bodySize + centralSize + kEndRecordSize);
    std::string central;
    central.reserve(centralSize);
    std::uint32_t offset = 0;
    for (const ZIPEntryView& entry : entries) {
        auto packed = packEntry(entry.name, entry.data, offset, error);
        if (!packed) return std::nullopt;
        archive += packed->local;
        archive += entry.data;
        central += packed->central;
        // Cannot wrap, since bodySize was checked above. A 5-byte name with 10 bytes of data moves
        // the offset by 30 + 5 + 10 = 45.
        offset += static_cast<std::uint32_t>(packed->local.size()) + packed->size;
    }
    archive += central;
    append32(archive, 0x06054B50);
    // Both disk numbers are zero for a single-file archive. The count then appears twice, for this
    // disk and in total.
    append16(archive, 0);
    append16(archive, 0);
    append16(archive, static_cast<std::uint16_t>(entries.size()));
    append16(archive, static_cast<std::uint16_t>(entries.size()));
    append32(archive, static_cast<std::uint32_t>(central.size()));
    // After the loop, offset points just past the last entry, where the central directory begins.
    // With no entries it is 0 and the archive is this 22-byte record alone.
    append32(archive, offset);
    append16(archive, 0);
    return archive;
}

} // namespace kestro::ZIPWriter
