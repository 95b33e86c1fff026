// kestro-tool history, run as a user runs it, against a store filled here.
#include "HistoryTestSupport.h"

#include "model/FileEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace kestro::test {
namespace {

// A finished run of the tool: its exit code, or -1 when it ended without a normal exit, and
// whatever it printed.
struct ToolResult {
    int status;
    std::string out;
};

// The fixture base is built before this class's constructor body and opens no store itself, so the
// directory can still be replaced there.
class HistoryToolTest : public ::testing::Test, public HistoryFixture {
protected:
    HistoryToolTest() {
        // The tool finds the store through XDG_DATA_HOME, as the program does.
        options.directory = paths->root() + "/data/Kestro/native/History";
    }

    // Runs one history subcommand through the shell and reads until the pipe closes. Arguments go
    // to the shell unescaped, so callers quote paths themselves. Error output is merged in, which
    // lets a failed check print the tool's message.
    ToolResult tool(const std::string& args) {
        std::string command = "XDG_DATA_HOME='" + paths->root() + "/data' '" KESTRO_BINARY_DIR "/kestro-tool' history " + args + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        int status = ::pclose(pipe);
        // pclose gives a wait status, whose exit code has meaning only after a normal exit.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }
};

TEST_F(HistoryToolTest, ListShowDiffRestore) {
    std::string path = file("诗.md"), other = file("other.md");
    writeFile(path, FileEngine::encode("床前明月光\n疑是地上霜\n", "gb18030"));
    writeFile(other, "other");
    HistoryStore& store = open();
    store.record(path, "床前明月光\n", HistoryReason::onOpen, "gb18030");
    clock += 60000;
    store.record(path, "床前明月光\n疑是地上霜\n", HistoryReason::autosave, "gb18030");
    store.record(other, "other", HistoryReason::autosave, "utf-8");
    store.flush();
    auto versions = store.versions(path);
    ASSERT_EQ(versions.size(), 2u);
    int64_t otherId = store.versions(other)[0].id;
    std::string first = std::to_string(versions[1].id);
    // Closes the store before another process opens the same database. The local reference hides
    // the member, hence this->, and must not be used from here on.
    this->store.reset();

    ToolResult list = tool("list '" + path + "'");
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find(std::to_string(versions[0].id) + "\t"), std::string::npos) << list.out;
    // The first text is five three-byte characters and a line break, 16 bytes in UTF-8; the 5
    // leaves the line break out.
    EXPECT_NE(list.out.find("\t打开时\t16\t5\tgb18030\n"), std::string::npos) << list.out;

    ToolResult show = tool("show '" + path + "' " + first);
    EXPECT_EQ(show.status, 0);
    EXPECT_EQ(show.out, "床前明月光\n");

    ToolResult diff = tool("diff '" + path + "' " + first);
    EXPECT_EQ(diff.status, 0);
    // The named version is the old side of the diff, one line, against the later two lines.
    EXPECT_NE(diff.out.find("@@ -1,1 +1,2 @@\n 床前明月光\n+疑是地上霜\n"), std::string::npos) << diff.out;

    // Another document's version is not reachable through this file.
    EXPECT_EQ(tool("show '" + path + "' " + std::to_string(otherId)).status, 1);
    EXPECT_EQ(tool("restore '" + path + "' " + std::to_string(otherId)).status, 1);
    EXPECT_EQ(tool("show '" + path + "' x").status, 2);

    // Changed since the last version: restoring keeps this text as "恢复前".
    writeFile(path, FileEngine::encode("床前明月光\n疑是地上霜\n举头望明月\n", "gb18030"));
    ToolResult restore = tool("restore '" + path + "' " + first);
    EXPECT_EQ(restore.status, 0) << restore.out;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, FileEngine::encode("床前明月光\n", "gb18030"));  // in the version's encoding

    auto& reopened = open();
    auto after = reopened.versions(path);
    // Two recorded versions plus the text saved by the restore; the restored text does not become
    // a fourth.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].reason, "恢复前");
    EXPECT_EQ(reopened.text(path, after[0].id)->text, "床前明月光\n疑是地上霜\n举头望明月\n");
    EXPECT_EQ(after[0].encoding, "gb18030");
}

} // namespace
} // namespace kestro::test
