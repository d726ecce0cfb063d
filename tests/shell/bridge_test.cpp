// The browser bridge's socket end to end: the framing as it arrives in pieces, the checks every
// message passes, and the server over a real socket in a folder of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "queue_thread.h"
#include "shell/bridge_protocol.h"
#include "shell/bridge_server.h"
#include "shell/bridge_wire.h"

namespace vt::shell {
namespace {
namespace fs = std::filesystem;
using bridge::FrameReader;

TEST(BridgeFraming, MessagesAreCutWhereverTheBytesArrive) {
  const std::string stream = bridge::Frame(R"({"type":"ping"})") + bridge::Frame("") +
                             bridge::Frame(std::string(70000, 'x'));
  FrameReader reader;
  std::string message;
  std::vector<std::string> got;
  // One byte at a time: every boundary of the lengths and bodies falls between two reads.
  for (char c : stream) {
    reader.Append(&c, 1);
    while (reader.Next(message) == FrameReader::Result::kMessage) got.push_back(message);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], R"({"type":"ping"})");
  EXPECT_EQ(got[1], "");
  EXPECT_EQ(got[2], std::string(70000, 'x'));
  EXPECT_EQ(bridge::Frame("ab").substr(0, 4), std::string("\x02\x00\x00\x00", 4));
}

TEST(BridgeFraming, ALengthAboveTheLimitEndsTheStream) {
  FrameReader reader(10);
  std::string stream =
      bridge::Frame("0123456789") + bridge::Frame("01234567890") + bridge::Frame("after");
  reader.Append(stream.data(), stream.size());
  std::string message;
  EXPECT_EQ(reader.Next(message), FrameReader::Result::kMessage);
  EXPECT_EQ(reader.Next(message), FrameReader::Result::kTooLarge);
  EXPECT_EQ(reader.RefusedLength(), 11u);
  // Nothing after it is trusted, not even a sound frame.
  EXPECT_EQ(reader.Next(message), FrameReader::Result::kTooLarge);
}

TEST(BridgeMessages, OnlyKnownTypesWithFieldsOfTheirTypesPass) {
  const std::pair<const char*, const char*> refused[] = {
      {"{not json", "Refused a message that is not JSON"},
      {"[1,2]", "Refused a message that is not a JSON object"},
      {R"({"type":5})", "Refused a message without a \"type\""},
      {R"({"kind":"ping"})", "Refused a message without a \"type\""},
      {R"({"type":"shutdown"})", "Refused a message of unknown type \"shutdown\""},
      {R"({"type":"hello"})",
       "Refused \"hello\": \"version\" must be a whole number from 1 to 1000"},
      {R"({"type":"hello","version":"1"})",
       "Refused \"hello\": \"version\" must be a whole number from 1 to 1000"},
      {R"({"type":"hello","version":-1})",
       "Refused \"hello\": \"version\" must be a whole number from 1 to 1000"},
      {R"({"type":"hello","version":1.5})",
       "Refused \"hello\": \"version\" must be a whole number from 1 to 1000"},
  };
  for (const auto& [text, error] : refused)
    EXPECT_EQ(bridge::CheckMessage(text).error, error) << text;

  auto hello = bridge::CheckMessage(R"({"type":"hello","version":1,"extra":[1]})");
  EXPECT_EQ(hello.error, "");
  EXPECT_EQ(bridge::BasicAnswer(hello.message, "0.1.0"),
            nlohmann::json::parse(R"({"type":"hello","app":"Vellumtrace","version":"0.1.0"})"));
  auto ping = bridge::CheckMessage(R"({"type":"ping"})");
  EXPECT_EQ(bridge::BasicAnswer(ping.message, "0.1.0"),
            nlohmann::json::parse(R"({"type":"pong"})"));
}

class Answers final : public BridgeHandler {
 public:
  nlohmann::json OnMessage(int connection, const nlohmann::json& message) override {
    on_ui_thread = ui_id == std::this_thread::get_id();
    last_connection = connection;
    return bridge::BasicAnswer(message, "9.9");
  }
  void OnClosed(int) override { ++closed; }
  std::thread::id ui_id;
  std::atomic<bool> on_ui_thread{false};
  std::atomic<int> closed{0};
  std::atomic<int> last_connection{0};
};

class BridgeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vt-bridge-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    answers_.ui_id = ui_.Id();
  }
  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    server_.reset();
    fs::remove_all(root_);
  }
  fs::path Socket() const { return root_ / "run" / "bridge.sock"; }
  void StartServer() {
    server_ = std::make_unique<BridgeServer>(Socket(), ui_, answers_);
    server_->Start();
  }
  int Client() {
    int fd = bridge::ConnectToSocket(Socket());
    if (fd >= 0) clients_.push_back(fd);
    return fd;
  }
  static void Send(int fd, const std::string& text) {
    ASSERT_TRUE(bridge::WriteAll(fd, bridge::Frame(text)));
  }
  // The next message from the server; nullopt when the connection ends or nothing comes in 5 s.
  std::optional<nlohmann::json> Receive(int fd) {
    FrameReader& reader = readers_[fd];
    std::string message;
    while (reader.Next(message) != FrameReader::Result::kMessage) {
      pollfd p{fd, POLLIN, 0};
      char buffer[4096];
      if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      reader.Append(buffer, static_cast<std::size_t>(n));
    }
    return nlohmann::json::parse(message);
  }
  static bool Closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) == 0;
  }

  fs::path root_;
  QueueThread ui_;
  Answers answers_;
  std::unique_ptr<BridgeServer> server_;
  std::vector<int> clients_;
  std::map<int, FrameReader> readers_;  // a message may arrive with the one before it
};

TEST_F(BridgeServerTest, AnswersHelloAndPingOnTheUiThread) {
  StartServer();
  int fd = Client();
  ASSERT_GE(fd, 0);
  Send(fd, R"({"type":"hello","version":1})");
  Send(fd, R"({"type":"ping"})");
  EXPECT_EQ(Receive(fd),
            nlohmann::json::parse(R"({"type":"hello","app":"Vellumtrace","version":"9.9"})"));
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"pong"})"));
  EXPECT_TRUE(answers_.on_ui_thread);

  // The system speaks first too, to the connection that asked, until it is gone.
  bool sent = false;
  ui_.Run([&] { sent = server_->Send(answers_.last_connection, {{"type", "news"}}); });
  EXPECT_TRUE(sent);
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"news"})"));
  ::shutdown(fd, SHUT_RDWR);
  for (int i = 0; i < 100 && answers_.closed == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ui_.Run([&] { sent = server_->Send(answers_.last_connection, {{"type", "news"}}); });
  EXPECT_FALSE(sent);
}

TEST_F(BridgeServerTest, AMalformedMessageIsAnsweredWithAnErrorAndTheConnectionGoesOn) {
  StartServer();
  int fd = Client();
  ASSERT_GE(fd, 0);
  Send(fd, "\xff\xfe not json");
  Send(fd, R"({"type":"quit\u00e9"})");
  Send(fd, R"({"type":"ping"})");
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(
                             R"({"type":"error","message":"Refused a message that is not JSON"})"));
  EXPECT_EQ(Receive(fd)->at("message"), "Refused a message of unknown type \"quit\u00e9\"");
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"pong"})"));
}

TEST_F(BridgeServerTest, AnOversizedMessageIsRefusedAndTheConnectionClosed) {
  StartServer();
  int fd = Client();
  ASSERT_GE(fd, 0);
  // Only the length is sent: the server must not wait for a megabyte and more to refuse it.
  const std::string header = bridge::Frame(std::string(bridge::kMaxMessage + 1, ' ')).substr(0, 4);
  ASSERT_TRUE(bridge::WriteAll(fd, header));
  EXPECT_EQ(
      Receive(fd),
      nlohmann::json::parse(
          R"({"type":"error","message":"Refused a message of 1048577 bytes; the limit is 1048576"})"));
  EXPECT_TRUE(Closed(fd));
  // The server itself goes on.
  int other = Client();
  Send(other, R"({"type":"ping"})");
  EXPECT_EQ(Receive(other), nlohmann::json::parse(R"({"type":"pong"})"));
  for (int i = 0; i < 100 && answers_.closed == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(answers_.closed, 1);
}

TEST_F(BridgeServerTest, OnlyThisUserCanOpenTheSocket) {
  fs::create_directories(Socket().parent_path());
  fs::permissions(Socket().parent_path(), fs::perms::all);  // left open by someone
  StartServer();
  struct stat dir {
  }, sock{};
  ASSERT_EQ(::stat(Socket().parent_path().c_str(), &dir), 0);
  ASSERT_EQ(::stat(Socket().c_str(), &sock), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(sock.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISSOCK(sock.st_mode));
}

TEST_F(BridgeServerTest, AFolderThatIsALinkIsRefused) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", Socket().parent_path());
  server_ = std::make_unique<BridgeServer>(Socket(), ui_, answers_);
  EXPECT_THROW(server_->Start(), std::runtime_error);
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "bridge.sock"));
  EXPECT_EQ(Client(), -1);
}

TEST_F(BridgeServerTest, ALeftOverSocketIsTakenOverButARunningOneIsNot) {
  StartServer();
  // A second process finds the first one listening.
  BridgeServer second(Socket(), ui_, answers_);
  EXPECT_THROW(second.Start(), std::runtime_error);
  EXPECT_GE(Client(), 0);

  // A socket left by a process that died is replaced.
  fs::path kept = root_ / "kept.sock";
  server_.reset();
  EXPECT_FALSE(fs::exists(Socket()));
  {
    BridgeServer dead(Socket(), ui_, answers_);
    dead.Start();
    fs::rename(Socket(), kept);  // hide it from Stop, as a crash would leave it
  }
  fs::rename(kept, Socket());
  StartServer();
  int fd = Client();
  ASSERT_GE(fd, 0);
  Send(fd, R"({"type":"ping"})");
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"pong"})"));
}

}  // namespace
}  // namespace vt::shell
