/*
 * Works out how a terminal shell is to be launched: its path, starting folder, environment and
 * arguments. buildLaunch ties most of it together: it derives the environment through buildPtyEnv,
 * then for zsh and bash has ensureShellIntegrationFiles write start-up scripts and points the
 * shell at them. Those scripts source the user's own start-up files and report the working folder
 * as an OSC 7 sequence before each prompt. Problems lead to a plainer result, such as a launch
 * without integration or the first locale candidate, rather than to an error.
 */
#include "terminal/PTYSupport.h"

#include "platform/AsciiCase.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestro::PTYSupport {

namespace {

std::string joinLines(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

const char* const kHeader = "# Kestro 集成终端 shell 集成（原生版生成，勿手改）";

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isExistingFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string trim(const std::string& s) {
    const char* ws = " \t\n\r\v\f";
    auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(ws);
    return s.substr(first, last - first + 1);
}

bool mentionsUtf8(const std::string& locale) {
    const std::string l = asciiLower(locale);
    return l.find("utf8") != std::string::npos || l.find("utf-8") != std::string::npos;
}

// Strict check: besides malformed bytes it refuses sequences cut off at the end, overlong forms,
// surrogates and values above 0x10FFFF. An empty string passes.
bool isValidUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        // The lead byte's high bits give the length, its low bits start the code point, and each
        // continuation byte adds six bits. E4 BD A0 has length 3 and runs 0x4, 0x13D, 0x4F60.
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Each length has a smallest value it may carry; C0 80 decodes to 0 in two bytes and is
        // refused here as overlong.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// Runs program with one argument and returns its standard output, or nothing
// when it could not be started or did not exit with status 0.
std::optional<std::string> captureOutput(const std::string& program, const std::string& argument) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 places on standard
    // output does not carry the flag, so it survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string arg0 = program;
    std::string arg1 = argument;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    // End of file only arrives because the parent has already closed its own write end. Reading
    // everything before waitpid matters too: a child with more output than the pipe holds would
    // otherwise block while we wait for it.
    for (;;) {
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::string privateTempDir() {
    if (auto& paths = platform().paths) return paths->tempDir();
    return XdgPaths().tempDir();
}

// Replaces name inside the folder open at dirFd: a fresh file, then a rename,
// so a shell starting meanwhile reads either the old or the new text.
bool replaceFileAt(int dirFd, const std::string& name, const std::string& text) {
    // The process id separates processes and the counter separates calls within one, so two
    // sessions starting together never share a temporary file. For "bashrc" in process 4242 the
    // first name is ".bashrc.tmp-4242-0".
    static std::atomic<unsigned> counter{0};
    const std::string tmp = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // Opened relative to dirFd, so the file lands in the folder the caller examined even if its
    // path has been swapped since. O_EXCL refuses a name that already exists instead of writing
    // into it.
    int fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // A write error may only surface at close, so the rename waits for its result. On failure the
    // previous file stays as it was and the temporary one is removed.
    if (::close(fd) != 0) ok = false;
    if (ok && ::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) == 0) return true;
    ::unlinkat(dirFd, tmp.c_str(), 0);
    return false;
}

} // namespace

// Because ZDOTDIR points at the integration folder, zsh no longer finds the user's files by
// itself. Their real folder travels in KESTRO_USER_ZDOTDIR, with $HOME as the fallback.
const std::string zshEnvScript = joinLines({
    kHeader,
    R"(KESTRO_USER_ZDOTDIR="${KESTRO_USER_ZDOTDIR:-$HOME}")",
    R"(if [[ -f "$KESTRO_USER_ZDOTDIR/.zshenv" ]]; then)",
    R"(  source "$KESTRO_USER_ZDOTDIR/.zshenv")",
    R"(fi)",
});

// The path is percent-encoded in one substitution: (#m), which needs extendedglob, stores the
// matched character in MATCH, [##16] prints its code in hex without a prefix, and the l flag pads
// to two digits. "/my dir" is reported as "/my%20dir". LC_ALL=C makes zsh match single bytes, and
// emulate -L keeps the option changes inside the function.
const std::string zshRcScript = joinLines({
    kHeader,
    R"(if [[ -f "$KESTRO_USER_ZDOTDIR/.zshrc" ]]; then)",
    R"(  source "$KESTRO_USER_ZDOTDIR/.zshrc")",
    R"(fi)",
    R"(autoload -Uz add-zsh-hook)",
    R"(_kestro_osc7_report() {)",
    R"(  emulate -L zsh)",
    R"(  setopt extendedglob)",
    R"(  local LC_ALL=C)",
    R"(  printf '\e]7;file://%s\a' "${PWD//(#m)[^-\/._~A-Za-z0-9]/%${(l:2::0:)$(( [##16] #MATCH ))}}")",
    R"(})",
    R"(add-zsh-hook precmd _kestro_osc7_report)",
});

// --rcfile takes the place of ~/.bashrc, so that file is sourced first. PROMPT_COMMAND is wrapped
// in semicolons before the test, so the hook is recognised at either end and not added twice:
// "history -a" becomes "_kestro_osc7_report;history -a", which matches if the script is sourced
// again.
const std::string bashRcScript = joinLines({
    kHeader,
    R"(if [ -r "$HOME/.bashrc" ]; then)",
    R"(  . "$HOME/.bashrc")",
    R"(fi)",
    R"(_kestro_osc7_report() {)",
    R"(  local LC_ALL=C)",
    R"(  local path="$PWD" out="" c i)",
    R"(  for (( i = 0; i < ${#path}; i++ )); do)",
    R"(    c="${path:i:1}")",
    R"(    case "$c" in)",
    R"(      [-/._~A-Za-z0-9]) out+="$c" ;;)",
    R"(      *) printf -v c '%%%02X' "'$c"; out+="$c" ;;)",
    R"(    esac)",
    R"(  done)",
    R"(  printf '\033]7;file://%s\007' "$out")",
    R"(})",
    R"(case ";${PROMPT_COMMAND:-};" in)",
    R"(  *";_kestro_osc7_report;"*) ;;)",
    R"(  *) PROMPT_COMMAND="_kestro_osc7_report${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;)",
    R"(esac)",
});

std::string homeFolder() {
    if (auto& paths = platform().paths) return paths->homeDir();
    return XdgPaths().homeDir();
}

// Splits at the first '=', so "A=b=c" gives A the value "b=c". Entries with no '=' or an empty
// name are skipped, and the first of two equal names wins.
EnvMap processEnvironment() {
    EnvMap env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

// KESTRO_SHELL counts only if it names something that exists; otherwise SHELL is taken as it
// stands, without that test.
std::string pickShell(const EnvMap& env) {
    if (auto it = env.find("KESTRO_SHELL"); it != env.end()) {
        std::string chosen = trim(it->second);
        if (!chosen.empty() && isExistingFile(chosen)) return chosen;
    }
    if (auto it = env.find("SHELL"); it != env.end() && !it->second.empty()) return it->second;
    return isExistingFile("/bin/zsh") ? "/bin/zsh" : "/bin/bash";
}

std::string resolveCwd(const std::optional<std::string>& requested) {
    if (requested && !requested->empty()) {
        std::string path = *requested;
        // substr(1) drops only the tilde, so "~/src" becomes the home folder plus "/src". Forms
        // such as "~name" are not expanded.
        if (path == "~" || path.rfind("~/", 0) == 0) path = homeFolder() + path.substr(1);
        if (isDirectory(path)) return path;
    }
    return homeFolder();
}

// The order of localeEnvKeys is the order of precedence. A variable set to an empty string counts
// as unset.
std::string effectiveLocale(const EnvMap& env) {
    for (const char* key : localeEnvKeys) {
        if (auto it = env.find(key); it != env.end() && !it->second.empty()) return it->second;
    }
    return {};
}

// "zh_CN.GBK" gives "zh_CN" and "GBK"; without a dot the second part is empty.
std::pair<std::string, std::string> splitLocale(const std::string& locale) {
    std::string t = trim(locale);
    auto dot = t.find('.');
    if (dot == std::string::npos) return {t, {}};
    return {t.substr(0, dot), t.substr(dot + 1)};
}

// Candidates run from most to least preferred, and the user's language is kept when it can be: for
// "de_DE", a list holding only C.UTF-8 of the three yields C.UTF-8. Without a usable list or a
// match, the first candidate is returned unconfirmed.
std::string resolveUtf8Locale(const std::string& langHint, const std::string& localeProgram) {
    std::vector<std::string> candidates;
    if (langHint.empty() || langHint == "C" || langHint == "POSIX") {
        candidates = {"C.UTF-8", "en_US.UTF-8"};
    } else {
        candidates = {langHint + ".UTF-8", "C.UTF-8", "en_US.UTF-8"};
    }
    auto output = captureOutput(localeProgram, "-a");
    if (!output || !isValidUtf8(*output)) return candidates.front();
    std::set<std::string> available;
    size_t start = 0;
    // The <= together with the end-of-text substitute for a missing newline takes in a last line
    // that is not terminated; empty lines are left out.
    while (start <= output->size()) {
        auto nl = output->find('\n', start);
        if (nl == std::string::npos) nl = output->size();
        if (nl > start) available.insert(output->substr(start, nl - start));
        start = nl + 1;
    }
    for (const auto& candidate : candidates) {
        if (available.count(candidate)) return candidate;
    }
    return candidates.front();
}

EnvMap buildPtyEnv(const EnvMap& base) {
    EnvMap env = base;
    const std::string locale = effectiveLocale(env);
    // LC_ALL overrides the other locale variables, so it has to change when present, but it is not
    // added when absent, which leaves the user's other categories alone. With LANG=zh_CN.GBK
    // alone, LC_CTYPE becomes a UTF-8 locale and LANG stays.
    if (locale.empty() || !mentionsUtf8(locale)) {
        const std::string resolved = resolveUtf8Locale(splitLocale(locale).first);
        if (env.count("LC_ALL")) env["LC_ALL"] = resolved;
        env["LC_CTYPE"] = resolved;
        if (!env.count("LANG")) env["LANG"] = resolved;
    }
    if (auto it = env.find("TERM"); it == env.end() || it->second == "dumb") env["TERM"] = "xterm-256color";
    return env;
}

std::optional<std::string> ensureShellIntegrationFiles() {
    const std::string base = privateTempDir();
    makeDirectories(base);
    const std::string dir = base + "/" + integrationFolderName;
    ::mkdir(dir.c_str(), 0700);
    // The shells run whatever is in this folder, so it must be ours alone: a
    // real folder (not a link), owned by us, writable by nobody else.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        Log::info("[terminal] shell integration folder unavailable: %@", dir);
        return std::nullopt;
    }
    struct stat st {};
    // The checks use the open descriptor, so they and the writes below concern the same folder.
    // Access for group or others is first taken away, 0755 becoming 0700; the folder is refused
    // only if that fails.
    if (::fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::fchmod(dirFd, 0700) != 0)) {
        ::close(dirFd);
        Log::info("[terminal] shell integration folder is not private, not used: %@", dir);
        return std::nullopt;
    }
    // Rewritten at every zsh or bash launch, so manual edits to these files do not last.
    replaceFileAt(dirFd, ".zshenv", zshEnvScript);
    replaceFileAt(dirFd, ".zshrc", zshRcScript);
    replaceFileAt(dirFd, "bashrc", bashRcScript);
    ::close(dirFd);
    return dir;
}

PTYLaunchPlan buildLaunch(const std::string& shell, const EnvMap& baseEnv) {
    PTYLaunchPlan plan;
    plan.path = shell;
    plan.environment = buildPtyEnv(baseEnv);
    auto slash = shell.find_last_of('/');
    // Only the last path component counts, in lower case: "/usr/local/bin/zsh" gives "zsh". Other
    // shells get the environment but no integration.
    const std::string name = asciiLower(slash == std::string::npos ? shell : shell.substr(slash + 1));
    if (name == "zsh") {
        if (auto dir = ensureShellIntegrationFiles()) {
            EnvMap& env = plan.environment;
            std::string userDir;
            // The user's folder must be read before ZDOTDIR is overwritten below, or .zshenv and
            // .zshrc would look for the user's files in the integration folder and source
            // themselves.
            if (auto it = env.find("ZDOTDIR"); it != env.end()) userDir = it->second;
            else if (auto home = env.find("HOME"); home != env.end()) userDir = home->second;
            else userDir = homeFolder();
            env["KESTRO_USER_ZDOTDIR"] = userDir;
            env["ZDOTDIR"] = *dir;
        }
    } else if (name == "bash") {
        if (auto dir = ensureShellIntegrationFiles()) plan.arguments = {"--rcfile", *dir + "/bashrc"};
    }
    return plan;
}

} // namespace kestro::PTYSupport
