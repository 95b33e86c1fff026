// kestro-tool read FILE: reads a document as the editor would and prints
// {"encoding": NAME, "text": TEXT}, or the error description alone.
#include "model/FileEngine.h"
#include "tools/ToolCommand.h"

#include <cstdio>
#include <string>

namespace kestro::tool {

namespace {

// Streams the JSON string form of UTF-8 text without building a second copy.
void writeJsonString(std::FILE* out, const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string buffer;
    buffer.reserve(65536);
    std::fputc('"', out);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': buffer += "\\\""; break;
        case '\\': buffer += "\\\\"; break;
        case '\n': buffer += "\\n"; break;
        case '\r': buffer += "\\r"; break;
        case '\t': buffer += "\\t"; break;
        case '\b': buffer += "\\b"; break;
        case '\f': buffer += "\\f"; break;
        default:
            if (c < 0x20) {
                buffer += "\\u00";
                buffer += hex[c >> 4];
                buffer += hex[c & 0xF];
            } else {
                buffer += static_cast<char>(c);
            }
        }
        if (buffer.size() >= 65000) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    std::fputc('"', out);
}

int run(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) return usageError("read");
    LoadedFile file;
    try {
        file = FileEngine::read(args[0]);
    } catch (const FileError& error) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 1;
    }
    std::fputs("{\"encoding\": ", stdout);
    writeJsonString(stdout, file.encoding);
    std::fputs(", \"text\": ", stdout);
    writeJsonString(stdout, file.text);
    std::fputs("}\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const ToolCommandRegistrar registrar({"read", "FILE", run});

} // namespace

} // namespace kestro::tool
