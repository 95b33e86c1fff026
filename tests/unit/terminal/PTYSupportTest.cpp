/*
 * Checks how a shell for the built-in terminal is chosen and prepared: its program, folder, locale
 * and environment, and the startup scripts that make it report its working folder. SetUp installs
 * a new TempPaths as the only platform service, so the home and integration folders lie in a
 * temporary tree. Expected values are literal text, files read back from that tree, or the output
 * of real bash and zsh runs where those shells are installed.
 */
#include "terminal/PTYSupport.h"

#include "platform/AtomicFile.h"
#include "platform/Platform.h"
#include "platform/fake/FakeServices.h"
#include "unit/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

using testing::readFile;
using testing::writeFile;

class PTYSupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        paths = std::make_shared<TempPaths>();
        PlatformServices services;
        services.paths = paths;
        installPlatform(services);
    }
    void TearDown() override { installPlatform({}); }
    std::string home() const { return paths->homeDir(); }
    std::string integrationDir() const { return paths->tempDir() + "/kestro-shell-integration"; }

    std::shared_ptr<TempPaths> paths;
};

TEST_F(PTYSupportTest, GeneratedScriptsAreExactlyTheLinesWithOneFinalLineFeed) {
    const std::string header = "# Kestro 集成终端 shell 集成（原生版生成，勿手改）\n";
    // zsh reads .zshenv from the folder in ZDOTDIR, which the launch plan points at the generated
    // files, so the script has to source the user's own copy. An empty KESTRO_USER_ZDOTDIR falls
    // back to $HOME just as an unset one does.
    EXPECT_EQ(PTYSupport::zshEnvScript, header +
                                            "KESTRO_USER_ZDOTDIR=\"${KESTRO_USER_ZDOTDIR:-$HOME}\"\n"
                                            "if [[ -f \"$KESTRO_USER_ZDOTDIR/.zshenv\" ]]; then\n"
                                            "  source \"$KESTRO_USER_ZDOTDIR/.zshenv\"\n"
                                            "fi\n");
    // The (#m) flag puts each match in MATCH and needs extendedglob; emulate -L keeps the option
    // changes inside the function. LC_ALL=C makes the match go byte by byte. Byte 27 becomes 1B in
    // base 16 and byte 7 is padded from 7 to 07, giving %1B and %07. The precmd hook runs before
    // each prompt, so a cd is reported once its command line ends.
    EXPECT_EQ(PTYSupport::zshRcScript, header +
                                           "if [[ -f \"$KESTRO_USER_ZDOTDIR/.zshrc\" ]]; then\n"
                                           "  source \"$KESTRO_USER_ZDOTDIR/.zshrc\"\n"
                                           "fi\n"
                                           "autoload -Uz add-zsh-hook\n"
                                           "_kestro_osc7_report() {\n"
                                           "  emulate -L zsh\n"
                                           "  setopt extendedglob\n"
                                           "  local LC_ALL=C\n"
                                           "  printf '\\e]7;file://%s\\a' "
                                           "\"${PWD//(#m)[^-\\/._~A-Za-z0-9]/%${(l:2::0:)$(( [##16] #MATCH ))}}\"\n"
                                           "}\n"
                                           "add-zsh-hook precmd _kestro_osc7_report\n");
    // The script walks the path one byte at a time; a leading quote makes printf use the
    // character's code, so a space is 32 and prints %20. PROMPT_COMMAND is wrapped in semicolons
    // before the test, so the function matches only as a whole entry and is not added twice. With
    // foo already set the result is _kestro_osc7_report;foo, and with nothing set no semicolon is
    // left over.
    EXPECT_EQ(PTYSupport::bashRcScript,
              header +
                  "if [ -r \"$HOME/.bashrc\" ]; then\n"
                  "  . \"$HOME/.bashrc\"\n"
                  "fi\n"
                  "_kestro_osc7_report() {\n"
                  "  local LC_ALL=C\n"
                  "  local path=\"$PWD\" out=\"\" c i\n"
                  "  for (( i = 0; i < ${#path}; i++ )); do\n"
                  "    c=\"${path:i:1}\"\n"
                  "    case \"$c\" in\n"
                  "      [-/._~A-Za-z0-9]) out+=\"$c\" ;;\n"
                  "      *) printf -v c '%%%02X' \"'$c\"; out+=\"$c\" ;;\n"
                  "    esac\n"
                  "  done\n"
                  "  printf '\\033]7;file://%s\\007' \"$out\"\n"
                  "}\n"
                  "case \";${PROMPT_COMMAND:-};\" in\n"
                  "  *\";_kestro_osc7_report;\"*) ;;\n"
                  "  *) PROMPT_COMMAND=\"_kestro_osc7_report${PROMPT_COMMAND:+;$PROMPT_COMMAND}\" ;;\n"
                  "esac\n");
}

// A folder named by someone else (a cloned repository, an unpacked archive)
// must not reach the terminal as escape sequences: the report percent-encodes
// every byte outside the unreserved set, so the whole path stays one OSC 7.
// The host is left empty (this machine), whatever the host name holds.
TEST_F(PTYSupportTest, WorkingFolderReportsAreEscapedByBothShells) {
    const std::string hostile = "a b\a\x1b]7;file://h/etc\a\x1b]0;pwned\a\x1b[2J \xE5\x9B\xBE%";
    const std::string folder = paths->root() + "/" + hostile;
    ASSERT_TRUE(makeDirectories(folder));  // the slashes in the name make it three folders deep
    // The root goes in unencoded, so it must consist of unreserved characters. The double slash
    // after file: shows as one because it names no extra folder. The UTF-8 character comes out as
    // its three bytes and the percent sign as %25.
    const std::string expectedPath = paths->root() + "/a%20b%07%1B%5D7%3Bfile%3A/h/etc%07%1B%5D0%3Bpwned%07%1B%5B2J%20%E5%9B%BE%25";
    struct Shell {
        const char* path;
        const std::string* script;
        const char* hostVariable;
    };
    for (const Shell& shell : {Shell{"/bin/bash", &PTYSupport::bashRcScript, "HOSTNAME"},
                               Shell{"/bin/zsh", &PTYSupport::zshRcScript, "HOST"}}) {
        if (access(shell.path, X_OK) != 0) continue;
        const std::string script = paths->root() + "/report-" + shell.hostVariable;
        // Only the report function is taken: the rest sources the user's files.
        const std::string& text = *shell.script;
        const auto start = text.find("_kestro_osc7_report() {");
        // If the function name is missing, start is npos and this search fails too, so the one
        // assertion on end covers both cases.
        const auto end = text.find("\n}\n", start);
        ASSERT_NE(end, std::string::npos);
        // The three extra characters keep the closing brace and its line feeds. The host variable
        // then gets a value with ESC in it, which would show in the output if the report used it.
        writeFile(script, text.substr(start, end + 3 - start) + shell.hostVariable +
                              "='my\x1bhost'\ncd \"$1\" && _kestro_osc7_report\n");
        // The folder name travels through a file and a quoted cat, so the command line holds none
        // of its control characters. Standard error goes to the same output file, so a complaint
        // from the shell also breaks the exact comparison.
        const std::string command = std::string(shell.path) + " '" + script + "' \"$(cat '" + paths->root() +
                                    "/name')\" > '" + paths->root() + "/out' 2>&1";
        writeFile(paths->root() + "/name", folder);
        ASSERT_EQ(std::system(command.c_str()), 0) << shell.path << ": " << readFile(paths->root() + "/out");
        EXPECT_EQ(readFile(paths->root() + "/out"), "\x1b]7;file://" + expectedPath + "\a") << shell.path;
    }
}

TEST_F(PTYSupportTest, PickShellTrimsKestroShellAndFallsBackToShellThenZsh) {
    const std::string fallback = access("/bin/zsh", F_OK) == 0 ? "/bin/zsh" : "/bin/bash";
    struct Case {
        EnvMap env;
        std::string expected;
    };
    // KESTRO_SHELL wins only if something is left after trimming and that path is there. An empty
    // SHELL counts as unset. The last case passes no variables, so the answer must not come from
    // the test process's own SHELL.
    const std::vector<Case> cases = {
        {{{"KESTRO_SHELL", "  /bin/sh \n"}, {"SHELL", "/bin/bash"}}, "/bin/sh"},
        {{{"KESTRO_SHELL", "/no/such/shell"}, {"SHELL", "/bin/bash"}}, "/bin/bash"},
        {{{"KESTRO_SHELL", " \n"}, {"SHELL", "/usr/bin/fish"}}, "/usr/bin/fish"},  // SHELL is not checked
        {{{"SHELL", ""}}, fallback},
        {{}, fallback},
    };
    for (const auto& c : cases) EXPECT_EQ(PTYSupport::pickShell(c.env), c.expected);
}

TEST_F(PTYSupportTest, ResolveCwdExpandsTildeAndFallsBackToHome) {
    const std::string folder = home() + "/work";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    writeFile(home() + "/note.md", "x");
    EXPECT_EQ(PTYSupport::resolveCwd(folder), folder);
    EXPECT_EQ(PTYSupport::resolveCwd(std::string("~/work")), folder);
    EXPECT_EQ(PTYSupport::resolveCwd(std::string("~")), home());
    EXPECT_EQ(PTYSupport::resolveCwd(std::nullopt), home());
    EXPECT_EQ(PTYSupport::resolveCwd(std::string()), home());
    EXPECT_EQ(PTYSupport::resolveCwd(home() + "/missing"), home());
    EXPECT_EQ(PTYSupport::resolveCwd(home() + "/note.md"), home());
}

// The split is at the first dot, after trimming, so a.b.c gives a and b.c. An empty variable
// counts as unset: the blank LC_ALL is passed over and LC_CTYPE is used ahead of LANG.
TEST_F(PTYSupportTest, SplitAndEffectiveLocale) {
    EXPECT_EQ(PTYSupport::splitLocale(" zh_CN.GBK "), (std::pair<std::string, std::string>{"zh_CN", "GBK"}));
    EXPECT_EQ(PTYSupport::splitLocale("C"), (std::pair<std::string, std::string>{"C", ""}));
    EXPECT_EQ(PTYSupport::splitLocale("a.b.c"), (std::pair<std::string, std::string>{"a", "b.c"}));
    EXPECT_EQ(PTYSupport::effectiveLocale({{"LC_ALL", ""}, {"LC_CTYPE", "x"}, {"LANG", "y"}}), "x");
    EXPECT_EQ(PTYSupport::effectiveLocale({{"LANG", "y"}}), "y");
    EXPECT_EQ(PTYSupport::effectiveLocale({}), "");
}

TEST_F(PTYSupportTest, ResolveUtf8LocaleUsesTheListedLocalesExactly) {
    // Writes a small program that prints a fixed locale list, so the answers do not depend on the
    // machine. Mode 0755 is needed because the file is executed.
    auto fakeLocale = [&](const std::string& name, const std::string& body) {
        const std::string path = paths->root() + "/" + name;
        writeFile(path, "#!/bin/sh\n" + body, 0755);
        return path;
    };
    const auto listed = fakeLocale("listed", "printf 'C\\nPOSIX\\nen_US.UTF-8\\n\\nzh_CN.UTF-8\\n'\n");
    EXPECT_EQ(PTYSupport::resolveUtf8Locale("zh_CN", listed), "zh_CN.UTF-8");
    EXPECT_EQ(PTYSupport::resolveUtf8Locale("fr_FR", listed), "en_US.UTF-8");
    EXPECT_EQ(PTYSupport::resolveUtf8Locale("POSIX", listed), "en_US.UTF-8");
    // Spelled differently: no exact match, so the first candidate.
    const auto other = fakeLocale("other", "printf 'C.utf8\\nzh_CN.utf8\\n'\n");
    EXPECT_EQ(PTYSupport::resolveUtf8Locale("zh_CN", other), "zh_CN.UTF-8");
    EXPECT_EQ(PTYSupport::resolveUtf8Locale("", other), "C.UTF-8");
    // The list names en_US.UTF-8, but the program fails and its output is dropped; otherwise de_DE
    // would get en_US.UTF-8 as fr_FR did above. The same holds for a list with the byte 0xFF,
    // which no UTF-8 text contains, and for a program that cannot be started.
    const auto failing = fakeLocale("failing", "echo en_US.UTF-8; exit 1\n");
    EXPECT_EQ(PTYSupport::resolveUtf8Locale("de_DE", failing), "de_DE.UTF-8");
    const auto notUtf8 = fakeLocale("binary", "printf 'en_US.UTF-8\\n\\377\\n'\n");
    EXPECT_EQ(PTYSupport::resolveUtf8Locale("de_DE", notUtf8), "de_DE.UTF-8");
    EXPECT_EQ(PTYSupport::resolveUtf8Locale("de_DE", paths->root() + "/absent"), "de_DE.UTF-8");
}

TEST_F(PTYSupportTest, BuildPtyEnvFixesOnlyNonUtf8LocalesAndDumbTerminals) {
    // UTF-8 in any spelling: untouched.
    for (const char* utf8 : {"zh_CN.UTF-8", "en_US.utf8", "C.Utf-8"}) {
        EnvMap env = PTYSupport::buildPtyEnv({{"LANG", utf8}, {"TERM", "screen"}});
        EXPECT_EQ(env, (EnvMap{{"LANG", utf8}, {"TERM", "screen"}})) << utf8;
    }
    // GBK: the character type becomes UTF-8 in the same language, LANG stays.
    EnvMap gbk = PTYSupport::buildPtyEnv({{"LANG", "zh_CN.GBK"}, {"TERM", "dumb"}});
    EXPECT_EQ(gbk["LC_CTYPE"], PTYSupport::resolveUtf8Locale("zh_CN"));
    EXPECT_EQ(gbk["LANG"], "zh_CN.GBK");
    EXPECT_EQ(gbk.count("LC_ALL"), 0u);
    EXPECT_EQ(gbk["TERM"], "xterm-256color");
    // Nothing at all: LC_CTYPE and LANG set, LC_ALL stays absent.
    EnvMap bare = PTYSupport::buildPtyEnv({});
    const std::string resolved = PTYSupport::resolveUtf8Locale("");
    EXPECT_TRUE(resolved == "C.UTF-8" || resolved == "en_US.UTF-8");
    EXPECT_EQ(bare, (EnvMap{{"LANG", resolved}, {"LC_CTYPE", resolved}, {"TERM", "xterm-256color"}}));
    // An empty LC_ALL is present, so it is set too.
    EnvMap withAll = PTYSupport::buildPtyEnv({{"LC_ALL", ""}, {"LANG", "C"}});
    EXPECT_EQ(withAll["LC_ALL"], resolved);
    // LANG is filled in only when it is absent; C is a value, so it stays although it is not
    // UTF-8.
    EXPECT_EQ(withAll["LANG"], "C");
}

TEST_F(PTYSupportTest, LaunchPlansForZshBashAndOtherShells) {
    // A UTF-8 locale and a usable terminal type leave nothing to correct, so the plans for other
    // shells below can be compared with base itself.
    const EnvMap base{{"HOME", home()}, {"LANG", "en_US.UTF-8"}, {"TERM", "xterm"}};

    PTYLaunchPlan zsh = PTYSupport::buildLaunch("/usr/bin/zsh", base);
    EXPECT_EQ(zsh.path, "/usr/bin/zsh");
    EXPECT_TRUE(zsh.arguments.empty());
    // zsh is steered through the environment instead of arguments: ZDOTDIR leads it to the
    // generated files, and KESTRO_USER_ZDOTDIR keeps the user's folder for those files to source.
    EXPECT_EQ(zsh.environment["ZDOTDIR"], integrationDir());
    EXPECT_EQ(zsh.environment["KESTRO_USER_ZDOTDIR"], home());
    EXPECT_EQ(readFile(integrationDir() + "/.zshenv"), PTYSupport::zshEnvScript);
    EXPECT_EQ(readFile(integrationDir() + "/.zshrc"), PTYSupport::zshRcScript);

    EnvMap withZdotdir = base;
    withZdotdir["ZDOTDIR"] = "/opt/dots";
    EXPECT_EQ(PTYSupport::buildLaunch("/bin/zsh", withZdotdir).environment["KESTRO_USER_ZDOTDIR"], "/opt/dots");
    EXPECT_EQ(PTYSupport::buildLaunch("/bin/zsh", {}).environment["KESTRO_USER_ZDOTDIR"], home());

    PTYLaunchPlan bash = PTYSupport::buildLaunch("/opt/Bash", base);  // compared in lower case
    EXPECT_EQ(bash.arguments, (std::vector<std::string>{"--rcfile", integrationDir() + "/bashrc"}));
    EXPECT_EQ(readFile(integrationDir() + "/bashrc"), PTYSupport::bashRcScript);
    EXPECT_EQ(bash.environment.count("ZDOTDIR"), 0u);

    for (const char* other : {"/bin/sh", "/usr/bin/fish"}) {
        PTYLaunchPlan plan = PTYSupport::buildLaunch(other, base);
        EXPECT_TRUE(plan.arguments.empty());
        EXPECT_EQ(plan.environment, base);
    }
}

TEST_F(PTYSupportTest, IntegrationFolderIsPrivateAndRewrittenEachTime) {
    auto dir = PTYSupport::ensureShellIntegrationFiles();
    ASSERT_TRUE(dir);
    struct stat st {};
    ASSERT_EQ(stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    writeFile(*dir + "/bashrc", "tampered");
    // Both the contents and the mode are spoiled, so the second call has to rewrite the file and
    // tighten a folder that already exists.
    chmod(dir->c_str(), 0777);
    ASSERT_TRUE(PTYSupport::ensureShellIntegrationFiles());
    EXPECT_EQ(readFile(*dir + "/bashrc"), PTYSupport::bashRcScript);
    ASSERT_EQ(stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a loosened folder is made private again";
}

TEST_F(PTYSupportTest, FolderThatIsALinkOrSomeoneElsesIsNotUsed) {
    const std::string elsewhere = paths->root() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // The link leads to an own folder with mode 0700, so the link itself is the only ground for
    // refusal. It has to be made before any call that would create a real folder at this path.
    ASSERT_EQ(symlink(elsewhere.c_str(), integrationDir().c_str()), 0);
    EXPECT_FALSE(PTYSupport::ensureShellIntegrationFiles());
    PTYLaunchPlan bash = PTYSupport::buildLaunch("/bin/bash", {{"HOME", home()}, {"LANG", "C.UTF-8"}});
    EXPECT_TRUE(bash.arguments.empty()) << "no rcfile from a folder we do not own";
    EXPECT_EQ(PTYSupport::buildLaunch("/bin/zsh", {{"LANG", "C.UTF-8"}}).environment.count("ZDOTDIR"), 0u);
    // readFile gives an empty string for a missing file, so this shows that nothing was written
    // through the link.
    EXPECT_EQ(readFile(elsewhere + "/bashrc"), "");

    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    // unlink removes the link and leaves its target. As root, a write into another user's folder
    // would succeed, so the refusal has to come from looking at the owner.
    ASSERT_EQ(unlink(integrationDir().c_str()), 0);
    ASSERT_EQ(mkdir(integrationDir().c_str(), 0700), 0);
    ASSERT_EQ(chown(integrationDir().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PTYSupport::ensureShellIntegrationFiles());
    EXPECT_EQ(readFile(integrationDir() + "/bashrc"), "");
}

} // namespace
} // namespace kestro
