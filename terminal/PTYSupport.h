#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

using EnvMap = std::map<std::string, std::string>;

// How one terminal session is started.
struct PTYLaunchPlan {
    std::string path;                 // program to start; also argument zero
    std::vector<std::string> arguments;  // extra arguments after argument zero
    EnvMap environment;               // the complete environment
};

// Which shell, folder, arguments, environment and start-up files a terminal
// session gets. Nothing here fails outward: every lookup has a fallback.
namespace PTYSupport {

inline constexpr std::array<const char*, 3> localeEnvKeys{"LC_ALL", "LC_CTYPE", "LANG"};

extern const std::string zshEnvScript;
extern const std::string zshRcScript;
extern const std::string bashRcScript;

// Name of the folder holding the generated start-up files, inside the user's
// private temporary folder.
inline constexpr const char* integrationFolderName = "kestro-shell-integration";

std::string pickShell(const EnvMap& env);
std::string resolveCwd(const std::optional<std::string>& requested);
PTYLaunchPlan buildLaunch(const std::string& shell, const EnvMap& baseEnv);
EnvMap buildPtyEnv(const EnvMap& env);
std::string effectiveLocale(const EnvMap& env);
std::pair<std::string, std::string> splitLocale(const std::string& locale);
// Runs `localeProgram -a` to see which locales exist; tests point it elsewhere.
std::string resolveUtf8Locale(const std::string& langHint, const std::string& localeProgram = "/usr/bin/locale");

// Writes the three start-up files into a folder only this user can write to
// and returns it; nothing when no such folder could be had (the shell then
// starts without integration rather than reading files someone else planted).
std::optional<std::string> ensureShellIntegrationFiles();

// The user's home folder (the platform's, else $HOME, else the password entry).
std::string homeFolder();
// This process's environment as a map.
EnvMap processEnvironment();

} // namespace PTYSupport

} // namespace kestro
