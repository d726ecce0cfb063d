// vellumtrace browser-setup: tells Chromium and Firefox how to start `vellumtrace bridge` for the
// Vellumtrace extension. It writes each browser's native-messaging manifest, which names the
// extension's fixed ID, and beside it a small script that runs this executable's `bridge` (a
// browser starts a host without arguments), then prints where the extension is and what is left
// for the user to do.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "shell/bridge_wire.h"
#include "shell/display_server.h"

namespace vt::app {
namespace {

namespace fs = std::filesystem;
namespace bridge = shell::bridge;

struct SetupOptions {
  std::optional<fs::path> chromium_profile;
  std::optional<fs::path> firefox_profile;
};

fs::path Home() {
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') throw std::runtime_error("HOME is not set to a folder");
  return home;
}

fs::path ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return config && *config == '/' ? fs::path(config) : Home() / ".config";
}

// `text` as one word of sh, whatever it holds.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void WriteFile(const fs::path& file, const std::string& text, fs::perms perms) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
  fs::permissions(file, perms);
}

// Writes the host script and the manifest into `dir`; answers the manifest's path.
fs::path WriteHost(const fs::path& dir, const fs::path& exe, const char* allowed_key,
                   const std::string& allowed) {
  fs::create_directories(dir);
  const fs::path script = dir / "vellumtrace-bridge";
  WriteFile(script,
            "#!/bin/sh\n# Started by the browser for the Vellumtrace extension "
            "(written by vellumtrace browser-setup).\nexec " +
                ShellQuoted(exe.string()) + " bridge \"$@\"\n",
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  nlohmann::json manifest = {{"name", bridge::kHostName},
                             {"description", "Vellumtrace for your own browser"},
                             {"path", script.string()},
                             {"type", "stdio"},
                             {allowed_key, nlohmann::json::array({allowed})}};
  const fs::path file = dir / (std::string(bridge::kHostName) + ".json");
  WriteFile(file, manifest.dump(2) + "\n",
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  return file;
}

bool ParseSetupArgs(const std::vector<std::string>& args, SetupOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size() && !args[i + 1].empty();
    if (a == "--chromium-profile" && has_value) {
      options.chromium_profile = fs::absolute(args[++i]);
    } else if (a == "--firefox-profile" && has_value) {
      options.firefox_profile = fs::absolute(args[++i]);
    } else {
      std::fprintf(stderr, "vellumtrace browser-setup: unknown option '%s'\n", a.c_str());
      return false;
    }
  }
  for (const auto& profile : {options.chromium_profile, options.firefox_profile}) {
    if (profile && !fs::is_directory(*profile)) {
      std::fprintf(stderr, "vellumtrace browser-setup: %s is not a folder\n", profile->c_str());
      return false;
    }
  }
  return true;
}

int BrowserSetup(const std::vector<std::string>& args) {
  SetupOptions options;
  if (!ParseSetupArgs(args, options)) return kExitUsage;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  // Without a profile both browsers are set up for this user; with one, only the browsers named.
  const bool both = !options.chromium_profile && !options.firefox_profile;
  if (both || options.chromium_profile) {
    fs::path dir = options.chromium_profile ? *options.chromium_profile / "NativeMessagingHosts"
                                            : ConfigHome() / "chromium" / "NativeMessagingHosts";
    fs::path file =
        WriteHost(dir, exe, "allowed_origins",
                  "chrome-extension://" + std::string(bridge::kChromiumExtensionId) + "/");
    std::printf("Chromium: wrote %s\n", file.c_str());
  }
  if (both || options.firefox_profile) {
    // Firefox reads native-messaging manifests per user, for all of the user's profiles.
    fs::path file = WriteHost(Home() / ".mozilla" / "native-messaging-hosts", exe,
                              "allowed_extensions", std::string(bridge::kGeckoExtensionId));
    std::printf(
        "Firefox: wrote %s%s\n", file.c_str(),
        options.firefox_profile ? " (Firefox reads it for every profile of this user)" : "");
  }
  const fs::path extension = shell::FindExtensionDir();
  if (extension.empty()) {
    std::fprintf(stderr, "vellumtrace browser-setup: the extension's folder was not found\n");
    return kExitFailure;
  }
  std::printf(
      "\nThe extension is in %s\n\nTwo steps are left:\n"
      "  1. Load the extension from that folder. Chromium: open chrome://extensions, turn on\n"
      "     Developer mode and press \"Load unpacked\". Firefox takes no file through the\n"
      "     folder's web link: write its copy with scripts/firefox-extension.sh (it prints\n"
      "     where), open about:debugging, choose \"This Firefox\", press \"Load Temporary\n"
      "     Add-on\" and pick the copy's manifest.json.\n"
      "  2. Start Vellumtrace (./scripts/run.sh or vellumtrace run) and open the browser's side\n"
      "     panel (Firefox: its sidebar) with Vellumtrace in it.\n",
      extension.c_str());
  return kExitOk;
}

}  // namespace

VT_REGISTER_COMMAND({"browser-setup",
                     "browser-setup [--chromium-profile DIR] [--firefox-profile DIR]",
                     "prepares Chromium and Firefox for the Vellumtrace extension", 70,
                     BrowserSetup});

}  // namespace vt::app
