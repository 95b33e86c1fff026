#include "ModelTestSupport.h"
#include "model/LocalImageAccess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

using test::Sandbox;
using test::writeBytes;

const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1", 24);
const std::string kKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n";

// A cloned repository beside the user's private files:
//   home/repo/docs/README.md, home/repo/docs/pic.png, home/repo/img/shared.png
//   home/private/id_rsa, home/private/photo.png
//   docs/logo.png -> ../../private/id_rsa, docs/photo.png -> ../../private/photo.png,
//   docs/ok.png -> pic.png, docs/assets -> ../../private, docs/fake.png (a key named .png)
struct Repo {
    Sandbox box;
    std::string docs, privateDir, workspace;
    LocalImageAccess access;

    Repo() {
        workspace = box.file("repo");
        docs = workspace + "/docs";
        privateDir = box.file("private");
        for (const auto& d : {workspace, docs, workspace + "/img", privateDir}) ::mkdir(d.c_str(), 0755);
        writeBytes(docs + "/pic.png", kPng);
        writeBytes(docs + "/fake.png", kKey);
        writeBytes(workspace + "/img/shared.png", kPng);
        writeBytes(privateDir + "/id_rsa", kKey);
        writeBytes(privateDir + "/photo.png", kPng);
        ::symlink("../../private/id_rsa", (docs + "/logo.png").c_str());
        ::symlink("../../private/photo.png", (docs + "/photo.png").c_str());
        ::symlink("pic.png", (docs + "/ok.png").c_str());
        ::symlink("../../private", (docs + "/assets").c_str());
        ::mkfifo((docs + "/fifo.png").c_str(), 0644);
        access.setDocumentFolder(docs);
    }
};

struct ReadCase {
    const char* name;
    std::string relative;   // below the sandbox
    bool withWorkspace;
    bool served;
};

class LocalImageAccessReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LocalImageAccessReadTest, ServesOnlyPicturesInsideTheFolders) {
    Repo repo;
    if (GetParam().withWorkspace) repo.access.setWorkspaceRoot(repo.workspace);
    const auto image = repo.access.read(repo.box.file(GetParam().relative));
    EXPECT_EQ(image.has_value(), GetParam().served);
    if (image) {
        EXPECT_EQ(image->bytes, kPng);
        EXPECT_EQ(image->mime, "image/png");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalImageAccessReadTest,
    ::testing::Values(ReadCase{"besideTheDocument", "repo/docs/pic.png", false, true},
                      ReadCase{"linkInsideTheFolder", "repo/docs/ok.png", false, true},
                      ReadCase{"dotDotOutOfTheFolder", "repo/docs/../../private/photo.png", false, false},
                      ReadCase{"absoluteOutside", "private/photo.png", false, false},
                      ReadCase{"linkToAPrivateKey", "repo/docs/logo.png", true, false},
                      ReadCase{"linkToAnOutsidePicture", "repo/docs/photo.png", true, false},
                      ReadCase{"throughALinkedFolder", "repo/docs/assets/photo.png", true, false},
                      ReadCase{"keyNamedLikeAPicture", "repo/docs/fake.png", true, false},
                      ReadCase{"fifoNamedLikeAPicture", "repo/docs/fifo.png", true, false},
                      ReadCase{"aFolder", "repo/docs", true, false},
                      ReadCase{"workspaceNotOpen", "repo/img/shared.png", false, false},
                      ReadCase{"inTheWorkspace", "repo/img/shared.png", true, true},
                      ReadCase{"missing", "repo/docs/none.png", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalImageAccessTest, NothingIsServedWithoutAFolder) {
    Repo repo;
    repo.access.setDocumentFolder(std::nullopt);
    EXPECT_FALSE(repo.access.read(repo.docs + "/pic.png"));
    EXPECT_FALSE(repo.access.read("relative/pic.png"));
}

TEST(LocalImageAccessTest, TheFolderMayItselfBeALink) {
    Repo repo;
    const std::string linked = repo.box.file("linked-docs");
    ::symlink(repo.docs.c_str(), linked.c_str());
    repo.access.setDocumentFolder(linked);
    EXPECT_TRUE(repo.access.read(linked + "/pic.png"));
    EXPECT_FALSE(repo.access.read(linked + "/logo.png"));
}

TEST(LocalImageAccessTest, APictureTheUserChoseShowsWhereverItLies) {
    Repo repo;
    const std::string chosen = repo.privateDir + "/photo.png";
    EXPECT_FALSE(repo.access.read(chosen));
    repo.access.allowFile(chosen);
    EXPECT_TRUE(repo.access.read(chosen));
    EXPECT_TRUE(repo.access.read(repo.docs + "/photo.png")) << "a link to the chosen file is that file";
    EXPECT_FALSE(repo.access.read(repo.privateDir + "/id_rsa")) << "only that file";
}

TEST(LocalImageAccessTest, PathOfURL) {
    EXPECT_EQ(LocalImageAccess::pathOfURL("kestro-image:///home/u/a%20b.png"), "/home/u/a b.png");
    EXPECT_EQ(LocalImageAccess::pathOfURL("kestro-image:///a/%E5%9B%BE.png?x#y"), "/a/\xE5\x9B\xBE.png");
    EXPECT_FALSE(LocalImageAccess::pathOfURL("kestro-image://host/a.png"));
    EXPECT_FALSE(LocalImageAccess::pathOfURL("file:///a.png"));
    EXPECT_FALSE(LocalImageAccess::pathOfURL("kestro-image:///a%2"));
    EXPECT_FALSE(LocalImageAccess::pathOfURL("kestro-image:///a%00b.png"));
}

} // namespace
} // namespace kestro
