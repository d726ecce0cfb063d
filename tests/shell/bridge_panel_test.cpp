// The side panel of the user's browser is answered as the display is: the state, the input and
// the stream of events, over the bridge's socket, and it hears the privacy settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "bridge_client.h"
#include "shell/bridge_panel.h"
#include "shell/bridge_server.h"
#include "shell/shell.h"

namespace vt::shell {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Hands every bridge message and every closed connection to the panel alone, so these tests reach
// BridgePanel through the real server with nothing else answering.
class PanelOnly final : public BridgeHandler {
 public:
  explicit PanelOnly(BridgePanel& panel) : panel_(panel) {}
  json OnMessage(int connection, json message) override {
    return panel_.Answer(connection, message);
  }
  void OnClosed(int connection) override { panel_.Closed(connection); }

 private:
  BridgePanel& panel_;
};

class BridgePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vt-panel-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    RecordEverything();
    ui_ = MessageLoopUiThread(loop_);
    shell_ = std::make_unique<Shell>(*ui_, hub_);
    // The send callback reads server_ only when it is called, and server_ is built a few lines
    // later, so the panel must not send before SetUp ends; "9.9" comes back as the version in
    // hello answers.
    panel_ = std::make_unique<BridgePanel>(
        *shell_, hub_, *ui_, "9.9",
        [this](int connection, const json& m) { return server_->Send(connection, m); });
    handler_ = std::make_unique<PanelOnly>(*panel_);
    server_ = std::make_unique<BridgeServer>(root_ / "run" / "bridge.sock", *ui_, *handler_);
    server_->Start();
    client_ = std::make_unique<BridgeClient>(loop_, root_ / "run" / "bridge.sock");
    ASSERT_TRUE(client_->Connected());
  }
  // The client goes first so that its closing reaches the server; the panel stops before the
  // server that its send callback goes through.
  void TearDown() override {
    client_.reset();
    panel_->Stop();
    server_->Stop();
    shell_->CloseAllWindows();
    fs::remove_all(root_);
  }
  void Send(const json& message) { ASSERT_TRUE(client_->Send(message)); }
  std::optional<json> Next(const std::function<bool(const json&)>& wanted) {
    return client_->Next(wanted);
  }
  std::optional<json> Next(const std::string& type) { return client_->Next(type); }

  fs::path root_;
  msgloop::MessageLoop loop_;
  std::unique_ptr<UiThread> ui_;
  EventHub hub_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<BridgePanel> panel_;
  std::unique_ptr<PanelOnly> handler_;
  std::unique_ptr<BridgeServer> server_;
  std::unique_ptr<BridgeClient> client_;
};

TEST_F(BridgePanelTest, HelloNamesThePrivacySettingsAndAChangeIsToldAtOnce) {
  {
    TmyRegistry settings;
    SetNeverRecordPatterns({"bank.test"});
    SavePrivacySettings(settings);
  }
  // Clearing the patterns in memory leaves only the saved ones, so the hello answer can name
  // bank.test only by reading the settings afresh.
  SetNeverRecordPatterns({});  // as in a process whose band never loaded them: read afresh
  Send({{"type", "hello"}, {"version", 1}, {"re", 1}});
  EXPECT_EQ(Next("hello"), json::parse(R"({"type":"hello","app":"Vellumtrace","version":"9.9",
      "neverRecord":["bank.test"],"paused":false,"re":1})"));
  {
    TmyRegistry settings;
    // No message asks for this: saving alone makes the panel push a privacy message, which
    // therefore carries no "re".
    SetRecordingPaused(true);
    SavePrivacySettings(settings);
  }
  EXPECT_EQ(Next("privacy"),
            json::parse(R"({"type":"privacy","neverRecord":["bank.test"],"paused":true})"));
}

TEST_F(BridgePanelTest, StateInputAndEventsAreWhatTheDisplayGets) {
  // Asking from the hub's last sequence number means only later events come; the answer repeats
  // since and re.
  Send({{"type", "events"}, {"since", hub_.LastSeq()}, {"re", 1}});
  EXPECT_EQ(Next("events"), json({{"type", "events"}, {"since", hub_.LastSeq()}, {"re", 1}}));
  ShellWindow& window = shell_->OpenMainWindow("about:blank");
  // The new window arrives as a pushed event, not as an answer, so it is matched by content; other
  // messages before it stay kept in the client for later calls.
  auto event = Next([&](const json& m) {
    return m.value("type", "") == "event" && m["event"]["type"] == "window" &&
           m["event"]["window"]["id"] == window.Id() &&
           m["event"]["window"]["url"] == "about:blank";
  });
  ASSERT_TRUE(event);
  EXPECT_GT(event->at("seq").get<std::uint64_t>(), 0u);

  Send({{"type", "state"}, {"re", 2}});
  auto state = Next("state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->at("re"), 2);
  EXPECT_EQ(state->at("state").at("windows").at(0).at("id"), window.Id());
  EXPECT_EQ(state->at("state").at("version"), json::parse(shell_->StateJson()).at("version"));

  // Input is handed to the shell: ping answers pong, and a type the shell does not know comes back
  // as an error carrying the same re.
  Send({{"type", "input"}, {"re", 3}, {"input", {{"type", "ping"}}}});
  EXPECT_EQ(Next("answer"), json::parse(R"({"type":"answer","re":3,"answer":{"pong":true}})"));
  Send({{"type", "input"}, {"re", 4}, {"input", {{"type", "unheard-of"}}}});
  EXPECT_EQ(Next("error"), json::parse(R"({"type":"error","re":4,"message":"no such window"})"));

  // A stream that fell behind the kept history starts over from the whole state.
  for (int i = 0; i < 5000; ++i) hub_.Publish(R"({"type":"noise"})");
  // After 5000 publishes, since 1 lies behind the kept history, so instead of the missed events
  // the stream sends one resync event.
  Send({{"type", "events"}, {"since", 1}});
  EXPECT_TRUE(Next([](const json& m) {
    return m.value("type", "") == "event" && m["event"]["type"] == "resync";
  }));
}

}  // namespace
}  // namespace vt::shell
