// `vellumtrace bridge` as the browser starts it, and `vellumtrace browser-setup` preparing a
// profile for it: the host relays both ways to a running process, says when none runs and
// connects by itself once one does.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../shell/queue_thread.h"
#include "shell/bridge_protocol.h"
#include "shell/bridge_server.h"
#include "shell/bridge_wire.h"

namespace vt::shell {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

const Json kNotRunning = Json::parse(R"({"type":"status","running":false,
  "message":"Vellumtrace is not running. Start it with ./scripts/run.sh (or vellumtrace run)."})");

class Answers final : public BridgeHandler {
 public:
  Json OnMessage(int, Json message) override {
    if (message.at("type") == "state") return {{"type", "state"}, {"state", Big()}};
    return bridge::BasicAnswer(message, "9.9");
  }
  // More than a browser takes in one message, with characters of one to four bytes.
  static std::string Big() {
    std::string text;
    while (text.size() < (3u << 20)) text += "row \"\u00e9\u4e2d\U0001F600\" \n";
    return text;
  }
};

// One host process with its standard streams in our hands, as a browser holds them.
class Host {
 public:
  Host(const std::vector<std::string>& argv, const fs::path& runtime_dir) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Host() {
    CloseStdin();
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void Send(const std::string& bytes) { bridge::WriteAll(stdin_, bytes); }
  void CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // The next message the host writes within `seconds`.
  std::optional<Json> Receive(int seconds = 5) {
    std::string message;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (reader_.Next(message) != bridge::FrameReader::Result::kMessage) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{stdout_, POLLIN, 0};
      char buffer[4096];
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      reader_.Append(buffer, static_cast<std::size_t>(n));
    }
    return Json::parse(message);
  }
  // The exit code once the host ended within 5 s; -1 when it did not.
  int Exit() {
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bridge::FrameReader reader_;
};

class BridgeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vt-host-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(BridgeHostTest, SaysWhenVellumtraceIsNotRunningAndRelaysOnceItIs) {
  Host host({VT_EXE, "bridge", "chrome-extension://x/"}, root_);
  EXPECT_EQ(host.Receive(), kNotRunning);
  host.Send(bridge::Frame(R"({"type":"ping"})"));
  EXPECT_EQ(host.Receive(), kNotRunning);

  QueueThread ui;
  Answers answers;
  auto server = std::make_unique<BridgeServer>(root_ / "vellumtrace" / "bridge.sock", ui, answers);
  server->Start();
  EXPECT_EQ(host.Receive(), Json::parse(R"({"type":"status","running":true})"));
  host.Send(bridge::Frame(R"({"type":"hello","version":1})"));
  EXPECT_EQ(host.Receive(), Json::parse(R"({"type":"hello","app":"Vellumtrace","version":"9.9"})"));
  // What the server refuses reaches the browser as the server says it.
  host.Send(bridge::Frame(R"({"type":"ping","x":1})") + bridge::Frame("[]"));
  EXPECT_EQ(host.Receive(), Json::parse(R"({"type":"pong"})"));
  EXPECT_EQ(host.Receive()->at("message"), "Refused a message that is not a JSON object");

  // A message above what the browser takes comes in parts that join to the same message.
  host.Send(bridge::Frame(R"({"type":"state"})"));
  std::string joined;
  std::size_t count = 0;
  for (std::size_t index = 0; count == 0 || index < count; ++index) {
    auto part = host.Receive();
    ASSERT_TRUE(part);
    ASSERT_EQ(part->at("type"), "part");
    EXPECT_EQ(part->at("index"), index);
    count = part->at("count").get<std::size_t>();
    EXPECT_LE(part->dump().size(), bridge::kMaxToBrowser);
    joined += part->at("data").get<std::string>();
  }
  EXPECT_GE(count, 4u);
  EXPECT_EQ(Json::parse(joined), Json({{"type", "state"}, {"state", Answers::Big()}}));
  host.Send(bridge::Frame(R"({"type":"ping"})"));
  EXPECT_EQ(host.Receive(), Json::parse(R"({"type":"pong"})"));

  // Vellumtrace ends, then comes back.
  server.reset();
  EXPECT_EQ(host.Receive(), kNotRunning);
  server = std::make_unique<BridgeServer>(root_ / "vellumtrace" / "bridge.sock", ui, answers);
  server->Start();
  EXPECT_EQ(host.Receive(), Json::parse(R"({"type":"status","running":true})"));

  host.CloseStdin();
  EXPECT_EQ(host.Exit(), 0);
}

TEST_F(BridgeHostTest, AnOversizedMessageFromTheBrowserEndsTheHostWithAnError) {
  Host host({VT_EXE, "bridge"}, root_);
  EXPECT_EQ(host.Receive(), kNotRunning);
  host.Send(std::string("\xff\xff\xff\x7f", 4));
  EXPECT_EQ(
      host.Receive(),
      Json::parse(
          R"({"type":"error","message":"Refused a message of 2147483647 bytes; the limit is 33554432"})"));
  EXPECT_EQ(host.Exit(), 1);
}

TEST_F(BridgeHostTest, BrowserSetupWritesAManifestWhoseHostRuns) {
  const fs::path profile = root_ / "profile";
  fs::create_directories(profile);
  const std::string command = "HOME=" + root_.string() + " " + std::string(VT_EXE) +
                              " browser-setup --chromium-profile " + profile.string() + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  ASSERT_EQ(::pclose(p), 0) << out;
  EXPECT_NE(out.find("The extension is in " + (fs::path(VT_SOURCE_DIR) / "extension").string()),
            std::string::npos)
      << out;

  const fs::path dir = profile / "NativeMessagingHosts";
  std::ifstream in(dir / "org.vellumtrace.bridge.json");
  const Json manifest = Json::parse(in);
  const Json expected = {
      {"name", "org.vellumtrace.bridge"},
      {"description", "Vellumtrace for your own browser"},
      {"path", (dir / "vellumtrace-bridge").string()},
      {"type", "stdio"},
      {"allowed_origins", {"chrome-extension://ecnfnjhdhkajhhekdljjaaifnghngabp/"}}};
  EXPECT_EQ(manifest, expected);
  // Firefox's folder is left alone when only a Chromium profile is named.
  EXPECT_FALSE(fs::exists(root_ / ".mozilla"));

  // The browser starts the script the manifest names, with the caller's origin as argument.
  Host host({manifest.at("path").get<std::string>(), "chrome-extension://x/"}, root_);
  EXPECT_EQ(host.Receive(), kNotRunning);
  host.CloseStdin();
  EXPECT_EQ(host.Exit(), 0);
}

}  // namespace
}  // namespace vt::shell
