/*
 * Lists real temporary folders and checks which paths come back and when listing stops early.
 * Hidden entries, symbolic links and ignored files are left out, with rules taken from the root,
 * from nested folders and from the repository's own exclude file. The files are empty because
 * paths alone matter here.
 */
#include "search/WorkspaceFiles.h"

#include "SearchTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace kestro {
namespace {

using test::TempFolder;

TEST(WorkspaceFiles, ListsWhatTheTreeShowsLessIgnoredFiles) {
    TempFolder ws;
    ws.write("a.md", "");
    ws.write("笔记.md", "");
    ws.write(".hidden.md", "");
    ws.write(".config/x.md", "");
    ws.write(".gitignore", "build/\n*.tmp\n");
    ws.write(".git/info/exclude", "secret.md\n");
    ws.write("secret.md", "");
    ws.write("build/out.md", "");
    ws.write("notes/build", "");          // a file named like the ignored folder stays
    ws.write("notes/draft.tmp", "");
    ws.write("notes/.gitignore", "*.log\n!keep.log\n");
    ws.write("notes/x.log", "");
    ws.write("notes/keep.log", "");
    ws.write("notes/deep/y.log", "");     // a folder's rules reach below it
    ws.write("notes/deep/z.md", "");
    std::filesystem::create_symlink(ws.file("a.md"), ws.file("link.md"));
    std::filesystem::create_directory_symlink(ws.file("notes"), ws.file("linked-notes"));

    // The trailing slash must not leak into the relative paths. 笔记.md comes last because its UTF-8
    // bytes sort above ASCII.
    const auto listed = WorkspaceFiles::list(ws.path() + "/");
    EXPECT_EQ(listed.relativePaths, (std::vector<std::string>{"a.md", "notes/build", "notes/deep/z.md",
                                                               "notes/keep.log", "笔记.md"}));
    EXPECT_FALSE(listed.truncated);
}

TEST(WorkspaceFiles, StopsAtTheLimitAndWhenCancelled) {
    TempFolder ws;
    for (int i = 0; i < 5; ++i) ws.write("f" + std::to_string(i) + ".md", "");
    // Three of five files fit, so `truncated` tells a cut list from a complete one.
    const auto limited = WorkspaceFiles::list(ws.path(), 3);
    EXPECT_EQ(limited.relativePaths.size(), 3u);
    EXPECT_TRUE(limited.truncated);

    // The flag is set before the call, so even the first file must not be listed.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(WorkspaceFiles::list(ws.path(), WorkspaceFiles::defaultLimit, &cancel).relativePaths.empty());
    // A missing root gives an empty list, not an exception.
    EXPECT_TRUE(WorkspaceFiles::list(ws.file("missing")).relativePaths.empty());
}

} // namespace
} // namespace kestro
