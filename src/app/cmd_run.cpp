// vellumtrace run: the browser process. It opens the display server on 127.0.0.1, prints the
// address to open, opens it in the user's web browser and runs the message loop until Ctrl+C or
// SIGTERM, then closes every window cleanly.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"

#if __has_include("shell/shell.h") && VT_HAVE_SHELL
#include "config/myRegistry.h"
#include "host/bandstate.h"
#include "host/clsids.h"
#include "module_loader.h"
#include "platform/msgloop/message_loop.h"
#include "platform/widgets/modal_end.h"
#include "shell/band_site.h"
#include "shell/bridge_server.h"
#include "shell/bridge_wire.h"
#include "shell/shell.h"
#include "shell/tab_windows.h"
#include "storage/install.h"
#include "storage/start_page.h"

extern char** environ;

namespace vt::app {
namespace {

struct RunOptions {
  int port = 8470;
  bool open = true;
  std::string address;
};

bool ParseRunArgs(const std::vector<std::string>& args, RunOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--no-open") {
      options.open = false;
    } else if (a == "--port" && i + 1 < args.size()) {
      char* end = nullptr;
      long port = std::strtol(args[++i].c_str(), &end, 10);
      if (*end != '\0' || port < 1 || port > 65535) {
        std::fprintf(stderr, "vellumtrace run: --port needs a number from 1 to 65535\n");
        return false;
      }
      options.port = static_cast<int>(port);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "vellumtrace run: unknown option '%s'\n", a.c_str());
      return false;
    } else if (options.address.empty()) {
      options.address = a;
    } else {
      std::fprintf(stderr, "vellumtrace run: only one address can be opened\n");
      return false;
    }
  }
  return true;
}

// Opens `url` in the user's web browser without waiting for it.
void OpenInUserBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ) == 0) {
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  } else {
    std::fprintf(stderr, "Could not start xdg-open; open the address above yourself.\n");
  }
  posix_spawn_file_actions_destroy(&actions);
}

// Creates what is missing of the program folder. Nothing here stops the start: what could not be
// made is said, and the band reports what it lacks when it starts.
void InstallOnFirstStart() {
  try {
    storage::InstallResult result = storage::InstallAndWriteSettings();
    for (const auto& line : result.actions) std::printf("  %s\n", line.c_str());
    for (const auto& line : result.notices)
      std::fprintf(stderr, "vellumtrace run: %s\n", line.c_str());
    for (const auto& line : result.problems)
      std::fprintf(stderr, "vellumtrace run: %s\n", line.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumtrace run: %s\n", e.what());
  }
}

// Takes Ctrl+C and SIGTERM on a thread of its own from the start of the run, so that they are
// heard whatever the UI thread is doing (a start-up error box included). The first one ends every
// modal loop and asks the outer loop to quit; the windows are closed from there. Should that not
// get through, a second one ends the process at once.
class SignalWatcher {
 public:
  SignalWatcher(msgloop::MessageLoop& loop, const sigset_t& signals)
      : loop_(loop), signals_(signals), thread_([this] { Watch(); }) {}
  ~SignalWatcher() {
    done_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void Watch() {
    for (;;) {
      int sig = 0;
      if (sigwait(&signals_, &sig) != 0) continue;
      if (done_) return;
      if (sig == SIGUSR1) continue;
      if (signalled_.exchange(true)) {
        static const char kText[] = "vellumtrace: ended at once\n";
        [[maybe_unused]] ssize_t n = ::write(2, kText, sizeof kText - 1);
        std::_Exit(128 + sig);
      }
      loop_.PostTask([&loop = loop_] {
        widgets::EndModalLoops();
        loop.PostQuitMessage(0);
      });
    }
  }

  msgloop::MessageLoop& loop_;
  sigset_t signals_;
  std::atomic<bool> done_{false};
  std::atomic<bool> signalled_{false};
  std::thread thread_;  // last: it uses the members above
};

int Run(const std::vector<std::string>& args) {
  RunOptions options;
  if (!ParseRunArgs(args, options)) return kExitUsage;

  // Ctrl+C and SIGTERM are taken by the signal watcher; every other thread (made from here on)
  // inherits the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  msgloop::MessageLoop& loop = msgloop::UiLoop();
  SignalWatcher watcher(loop, signals);
  InstallOnFirstStart();

  const char* hooks = std::getenv("VT_TEST_HOOKS");
  const bool test_hooks = hooks && std::string(hooks) == "1";
  shell::EventHub hub;
  auto ui = shell::MessageLoopUiThread(loop);
  shell::ShellOptions shell_options;
  shell_options.test_hooks = test_hooks;
  // Without an address the window opens on the start page (about:blank when it cannot be written).
  shell_options.start_page = storage::WriteStartPage(AppDir());
  // The folders in force now: the settings dialog may have changed them since the start.
  shell_options.served_folders = [] {
    return shell::ProgramFolders{AppDir(), storage::ProgramFileNames(), CacheDir()};
  };
  {
    std::string error, registered;
    if (!LoadBandModule("run", error, registered)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return kExitFailure;
    }
    if (!registered.empty()) std::printf("  Registered the band module %s\n", registered.c_str());
  }
  shell::HostedExplorerBar bar(CLSID_ExplorerBand);  // outlives the shell, which refers to it
  shell::Shell shell(*ui, hub, shell_options);
  shell.SetExplorerBar(&bar);

  shell::ServerOptions server_options;
  server_options.port = options.port;
  server_options.debug_routes = test_hooks;
  shell::DisplayServer server(server_options, *ui, shell, hub);
  server.Start();
  // The tabs of the user's browser, through the extension and `vellumtrace bridge`.
  shell::TabWindows tabs(shell, hub, *ui, VT_VERSION);
  shell::BridgeServer bridge(shell::bridge::DefaultSocketPath(), *ui, tabs);
  tabs.Attach(&bridge);
  try {
    bridge.Start();
  } catch (const std::exception& e) {
    // The display works without it: only the browser extension cannot reach this process.
    std::fprintf(stderr, "vellumtrace run: the browser extension cannot connect: %s\n", e.what());
  }
  if (shell::FindWebDir().empty())
    std::fprintf(stderr, "vellumtrace run: the display's files (web/) were not found\n");

  std::printf(
      "Vellumtrace is running. Open this address in your web browser:\n\n  %s\n\n"
      "Press Ctrl+C to end Vellumtrace.\n",
      server.Address().c_str());
  std::fflush(stdout);
  if (options.open) OpenInUserBrowser(server.Address());

  const std::string first_page = !options.address.empty()           ? options.address
                                 : shell_options.start_page.empty() ? std::string("about:blank")
                                                                    : shell_options.start_page;
  shell.OpenMainWindow(first_page);

  int code = loop.Run();
  bridge.Stop();
  tabs.Stop();
  tabs.Attach(nullptr);
  shell.CloseAllWindows();

  // Requests still in flight may wait for the UI thread: keep it turning until the server is down.
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server.Stop();
    stopped = true;
  });
  while (!stopped) {
    loop.ProcessMessages();
    loop.WaitMessage(std::chrono::milliseconds(20));
  }
  stopper.join();
  loop.ProcessMessages();
  std::printf("Vellumtrace has ended.\n");
  return code;
}

}  // namespace

VT_REGISTER_COMMAND({"run", "run [--port N] [--no-open] [ADDRESS]",
                     "starts Vellumtrace and prints the address of its display", 10, Run});

}  // namespace vt::app
#endif
