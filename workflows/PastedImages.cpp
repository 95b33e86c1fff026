/*
 * Writes a pasted picture into the assets folder beside its document and returns the Markdown
 * reference to it, and separately filters the fields of mailto addresses. store decodes and
 * measures the data before it creates any folder, and checks the folder before it writes the file,
 * so a rejected picture leaves no image behind. Failures travel in Stored::error, and no state is
 * kept between calls.
 */
#include "workflows/PastedImages.h"

#include "model/FilePath.h"
#include "model/ImageAssetStore.h"
#include "model/LocalImageAccess.h"
#include "platform/AsciiCase.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kestro::PastedImages {

namespace {

// Climbs to the nearest existing ancestor, then creates folders on the way back: with only "/a"
// present, "/a/b/c" makes "/a/b" first. stat follows links, so a link to a folder passes here;
// isOwnFolder rejects one for assets.
bool makeFolders(const std::string& path, std::string& error) {
    if (path.empty() || path == "/") return true;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        error = "无法创建文件夹「" + FilePath::lastComponent(path) + "」：已有同名文件";
        return false;
    }
    if (!makeFolders(FilePath::parent(path), error)) return false;
    // EEXIST counts as success because another program may create the folder between the stat and
    // this call.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "无法创建文件夹「" + FilePath::lastComponent(path) + "」：" + std::strerror(errno);
        return false;
    }
    return true;
}

// A folder someone else made (a cloned repository) may be a link that sends
// pictures elsewhere: assets must be a real folder whose real location is
// directly inside the document's.
bool isOwnFolder(const std::string& assets, const std::string& docDir) {
    struct stat info {};
    // lstat does not follow links, so a linked assets folder fails here. Both real paths are
    // compared below, so a document folder reached through a link still passes.
    if (::lstat(assets.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const auto realAssets = RealPath::of(assets);
    const auto realDocDir = RealPath::of(docDir);
    return realAssets && realDocDir && FilePath::parent(*realAssets) == *realDocDir;
}

} // namespace

// "JPG" gives "jpg", while "tar.gz" and "../x" give "png" because of the characters outside a-z
// and 0-9.
std::string safeExtension(const std::string& ext) {
    const std::string lower = asciiLower(ext);
    if (lower.empty() || lower.size() > 8) return "png";
    for (char c : lower) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "png";
    }
    return lower;
}

Stored store(const std::map<std::string, std::string>& item, const std::string& docDir) {
    Stored result;
    // A missing key reads as an empty string, so an item without "ext" is stored as "png".
    auto field = [&item](const char* key) {
        auto it = item.find(key);
        return it == item.end() ? std::string() : it->second;
    };
    auto data = Base64::decodeStrict(field("data"));
    if (!data) {
        // An empty message still sets the optional; left unset, the result would read as stored.
        result.error = std::string();
        return result;
    }
    if (data->empty()) {
        result.error = std::string("没有可导入的图片");
        return result;
    }
    // The limit applies to the decoded bytes, not to the longer Base64 text.
    if (data->size() > ImageAssetStore::maxImageSize) {
        result.error = std::string("图片超过 20MB，已跳过");
        return result;
    }
    result.alt = ImageAssetStore::sanitizeBaseName(field("name"));
    const std::string assets = FilePath::join(docDir, "assets");
    std::string error;
    if (!makeFolders(assets, error)) {
        result.error = error;
        return result;
    }
    if (!isOwnFolder(assets, docDir)) {
        result.error = std::string("无法保存图片：assets 不是文档所在文件夹中的普通文件夹");
        return result;
    }
    const std::string target =
        ImageAssetStore::pickAvailablePath(assets, ImageAssetStore::sanitizeBaseName(result.alt),
                                           safeExtension(field("ext")));
    // Images sit beside the document and are shared like it: the usual mode, not a private one.
    if (auto failure = replaceFileAtomically(target, *data, 0666)) {
        result.error = "无法写入图片「" + FilePath::lastComponent(target) + "」：" + std::strerror(failure->code);
        return result;
    }
    result.src = reference(target, docDir);
    return result;
}

std::string reference(const std::string& path, const std::string& base) {
    return ImageAssetStore::markdownSafeRef(ImageAssetStore::relativize(path, base));
}

std::string safeExternalURL(const std::string& url) {
    if (url.size() < 7) return url;
    if (asciiLower(url.substr(0, 7)) != "mailto:") return url;
    const auto question = url.find('?');
    if (question == std::string::npos) return url;
    std::string kept;
    const std::string query = url.substr(question + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        // Names are compared in lower case, but the pair keeps its spelling:
        // "mailto:x?Subject=Hi&attach=f&cc=y" becomes "mailto:x?Subject=Hi&cc=y". If no field is
        // kept, the '?' goes too.
        const std::string key = asciiLower(pair.substr(0, pair.find('=')));
        if (key == "to" || key == "cc" || key == "bcc" || key == "subject" || key == "body") {
            kept += (kept.empty() ? "" : "&") + pair;
        }
        start = end + 1;
    }
    return url.substr(0, question) + (kept.empty() ? "" : "?" + kept);
}

} // namespace kestro::PastedImages
