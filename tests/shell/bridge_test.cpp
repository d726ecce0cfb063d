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
  // Three frames: an ordinary one, one with an empty body, which must still come out as a message,
  // and one of 70000 bytes, a length that needs more than two bytes of the prefix.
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
  // The prefix is four bytes, least significant first: a body of 2 bytes gives 02 00 00 00.
  EXPECT_EQ(bridge::Frame("ab").substr(0, 4), std::string("\x02\x00\x00\x00", 4));
}

TEST(BridgeFraming, ALengthAboveTheLimitEndsTheStream) {
  // The limit is 10 bytes: the first body, exactly 10, passes; the second, 11, is refused and its
  // length is kept for RefusedLength.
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
  // Each pair is a text and the exact error CheckMessage must give; a missing type and a type that
  // is not a string get the same words, and a hello version must be an integer from 1 to 1000, so
  // "1", -1 and 1.5 all fail.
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
      {R"({"type":"ping","re":"7"})", "Refused \"ping\": \"re\" must be a whole number"},
      {R"({"type":"ping","re":9007199254740992})",
       "Refused \"ping\": \"re\" must be a whole number"},
      {R"({"type":"tab-open","tab":"3","url":"http://a/"})",
       "Refused \"tab-open\": \"tab\" must be a whole number"},
      {R"({"type":"tab-open","tab":3})", "Refused \"tab-open\": \"url\" must be a text"},
      {R"({"type":"tab-open","tab":3,"url":"http://a/","window":null})",
       "Refused \"tab-open\": \"window\" must be a whole number from -1 to 2147483647"},
      {R"({"type":"tab-navigating","tab":3.5,"url":"http://a/"})",
       "Refused \"tab-navigating\": \"tab\" must be a whole number"},
      {R"({"type":"page","tab":1,"frame":0,"url":"http://a/","tree":[]})",
       "Refused \"page\": \"parentFrame\" must be a whole number from -1 to 2147483647"},
      {R"({"type":"page","tab":1,"frame":2147483648,"parentFrame":0,"url":"u","tree":[]})",
       "Refused \"page\": \"frame\" must be a whole number from -1 to 2147483647"},
      {R"({"type":"page","tab":1,"frame":0,"parentFrame":-1,"url":"http://a/","tree":"<html>"})",
       "Refused \"page\": \"tree\" must be a list (the page's tree)"},
      {R"({"type":"page","tab":1,"frame":0,"parentFrame":-1,"url":"http://a/"})",
       "Refused \"page\": it needs either a \"tree\" or a \"refused\""},
      {R"({"type":"page","tab":1,"frame":0,"parentFrame":-1,"url":"u","tree":[],"refused":"x"})",
       "Refused \"page\": it needs either a \"tree\" or a \"refused\""},
      {R"({"type":"page","tab":1,"frame":0,"parentFrame":-1,"url":"u","tree":[],"frames":[1,"2"]})",
       "Refused \"page\": \"frames\" must be a list of whole numbers from -1 to 2147483647"},
      {R"({"type":"tab-closed"})", "Refused \"tab-closed\": \"tab\" must be a whole number"},
      {R"({"type":"page-input","tab":1,"frame":0,"input":{"type":"control","browser":2}})",
       "Refused \"page-input\": \"input\" must be a page input (page-mousemove, page-click, "
       "page-selection or page-contextmenu) naming its browser"},
      {R"({"type":"page-input","tab":1,"frame":0,"input":{"type":"page-click"}})",
       "Refused \"page-input\": \"input\" must be a page input (page-mousemove, page-click, "
       "page-selection or page-contextmenu) naming its browser"},
      {R"({"type":"input","input":"navigate"})",
       "Refused \"input\": \"input\" must be a JSON object"},
      {R"({"type":"events","since":-1})",
       "Refused \"events\": \"since\" must be a whole number from 0"},
  };
  // An empty error means the message passed; the text is printed on failure to show which entry
  // broke.
  for (const auto& [text, error] : refused)
    EXPECT_EQ(bridge::CheckMessage(text).error, error) << text;

  // Fields no check names pass, as "title" here; "refused" may stand in place of "tree", a
  // negative re passes, and frames may hold -1.
  for (const char* sound : {
           R"({"type":"tab-open","tab":3,"url":"http://a/","title":"A","window":12})",
           R"({"type":"page","tab":1,"frame":4,"parentFrame":0,"url":"u","refused":"too big"})",
           R"({"type":"page","tab":1,"frame":0,"parentFrame":-1,"url":"u","tree":[1,"html","",0,0],
               "frames":[5,-1]})",
           R"({"type":"page-input","tab":1,"frame":0,"input":{"type":"page-selection",
               "browser":7,"none":true}})",
           R"({"type":"events","since":0,"re":-4})",
       })
    EXPECT_EQ(bridge::CheckMessage(sound).error, "") << sound;

  auto hello = bridge::CheckMessage(R"({"type":"hello","version":1,"extra":[1]})");
  EXPECT_EQ(hello.error, "");
  // The hello answer holds only type, app and the given version, not the hello's extra field; with
  // no re in the message, the answer has none.
  EXPECT_EQ(bridge::BasicAnswer(hello.message, "0.1.0"),
            nlohmann::json::parse(R"({"type":"hello","app":"Vellumtrace","version":"0.1.0"})"));
  auto ping = bridge::CheckMessage(R"({"type":"ping"})");
  EXPECT_EQ(bridge::BasicAnswer(ping.message, "0.1.0"),
            nlohmann::json::parse(R"({"type":"pong"})"));
}

TEST(BridgeMessages, TheReOfARefusedMessageIsKeptForItsAnswer) {
  // The re is read apart from the rest: a tab-closed without its tab and a type that is not known
  // still keep their re, so the error can carry it.
  EXPECT_EQ(bridge::CheckMessage(R"({"type":"tab-closed","re":41})").re, 41);
  EXPECT_EQ(bridge::CheckMessage(R"({"type":"nothing","re":42})").re, 42);
  // A re that is not a whole number becomes null instead of refusing the whole message.
  EXPECT_TRUE(bridge::CheckMessage(R"({"type":"ping","re":[1]})").re.is_null());
  EXPECT_EQ(bridge::ErrorMessage("No.", 43),
            nlohmann::json::parse(R"({"type":"error","message":"No.","re":43})"));
  // An unknown type is repeated only in part, and never cut inside a character.
  const std::string long_name = std::string(39, 'a') + "\u00e9\u00e9";
  // The name is 39 a's and two é's of two bytes each, 43 bytes; the error repeats 41 of them,
  // dropping the second é whole instead of splitting any.
  EXPECT_EQ(bridge::CheckMessage(R"({"type":")" + long_name + "\"}").error,
            "Refused a message of unknown type \"" + std::string(39, 'a') + "\u00e9\"");
}

// The text of every part, joined in order, after checking each frame's envelope and size.
std::string JoinParts(const std::vector<std::string>& frames, std::size_t limit) {
  // Each frame gets a reader of its own, so every part must be a complete frame by itself; index
  // must run from 0 in the order given, count must equal the number of frames, and id must be 77.
  std::string joined;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    FrameReader reader;
    reader.Append(frames[i].data(), frames[i].size());
    std::string body;
    EXPECT_EQ(reader.Next(body), FrameReader::Result::kMessage);
    EXPECT_LE(body.size(), limit);
    auto part = nlohmann::json::parse(body);
    EXPECT_EQ(part.at("type"), "part");
    EXPECT_EQ(part.at("id"), 77);
    EXPECT_EQ(part.at("index"), i);
    EXPECT_EQ(part.at("count"), frames.size());
    joined += part.at("data").get<std::string>();
  }
  return joined;
}

TEST(BridgeParts, ALongMessageIsCutIntoPartsThatJoinToTheSameText) {
  // Characters that grow when written inside a string (quotes, backslashes, control characters)
  // and characters of several bytes, so that cuts fall next to each of them.
  std::string text = R"({"type":"state","state":")";
  while (text.size() < 5000) text += "a\"\\\x01\u00e9\u4e2d\U0001F600\n";
  text += "\"}";
  // Over 5000 bytes that escaping makes longer, with frame bodies of at most 300 bytes, must give
  // more than 20 parts; their data joined must equal the text exactly, so no cut may break an
  // escape or a character.
  const auto frames = bridge::FramesForBrowser(text, 77, 300);
  EXPECT_GT(frames.size(), 20u);
  EXPECT_EQ(JoinParts(frames, 300), text);

  // A text within the limit goes out as one plain frame, not wrapped in a part.
  const auto whole = bridge::FramesForBrowser(R"({"type":"pong"})", 78, 300);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], bridge::Frame(R"({"type":"pong"})"));
}

// Records on which thread and for which connection it last ran and counts closed connections;
// throwing for a state message lets an exception's text be seen turning into an error answer.
class Answers final : public BridgeHandler {
 public:
  nlohmann::json OnMessage(int connection, nlohmann::json message) override {
    // ui_id is set in SetUp from the QueueThread; comparing shows whether the server moved the
    // call onto that thread.
    on_ui_thread = ui_id == std::this_thread::get_id();
    last_connection = connection;
    if (message.at("type") == "state") throw std::runtime_error("No state here.");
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
    // mkdtemp creates the folder with mode 0700; the server makes the run subfolder itself unless
    // a test made it first.
    root_ = ::mkdtemp(tmpl);
    answers_.ui_id = ui_.Id();
  }
  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    // Resetting the server removes its socket file, as the takeover test checks, before the folder
    // goes.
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
    // A frame already buffered by an earlier call is returned before any new read.
    FrameReader& reader = readers_[fd];
    std::string message;
    while (reader.Next(message) != FrameReader::Result::kMessage) {
      pollfd p{fd, POLLIN, 0};
      char buffer[4096];
      // A timeout and a poll error both end the wait with nullopt; a recv of 0 means the server
      // closed.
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
    // Readable and then a recv of 0 bytes is an orderly end of stream; data, or nothing within 5
    // s, counts as not closed.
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
  // Both messages go out before either answer is read, so the answers must come back in order on
  // the one connection.
  Send(fd, R"({"type":"hello","version":1})");
  Send(fd, R"({"type":"ping"})");
  EXPECT_EQ(Receive(fd),
            nlohmann::json::parse(R"({"type":"hello","app":"Vellumtrace","version":"9.9"})"));
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"pong"})"));
  EXPECT_TRUE(answers_.on_ui_thread);

  // The system speaks first too, to the connection that asked, until it is gone.
  bool sent = false;
  // last_connection was set by the handler while answering, so the server can push to that
  // connection without a message asking.
  ui_.Run([&] { sent = server_->Send(answers_.last_connection, {{"type", "news"}}); });
  EXPECT_TRUE(sent);
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"news"})"));
  ::shutdown(fd, SHUT_RDWR);
  // OnClosed runs on the server's side, so the counter is polled for up to 100 × 20 ms = 2 s;
  // after that the push to the gone connection must report failure.
  for (int i = 0; i < 100 && answers_.closed == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ui_.Run([&] { sent = server_->Send(answers_.last_connection, {{"type", "news"}}); });
  EXPECT_FALSE(sent);
}

TEST_F(BridgeServerTest, AMalformedMessageIsAnsweredWithAnErrorAndTheConnectionGoesOn) {
  StartServer();
  int fd = Client();
  ASSERT_GE(fd, 0);
  // Bytes that are not UTF-8 fail as not JSON, and the connection still answers the messages after
  // them.
  Send(fd, "\xff\xfe not json");
  Send(fd, R"({"type":"quit\u00e9"})");
  Send(fd, R"({"type":"ping"})");
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(
                             R"({"type":"error","message":"Refused a message that is not JSON"})"));
  EXPECT_EQ(Receive(fd)->at("message"), "Refused a message of unknown type \"quit\u00e9\"");
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"pong"})"));
}

TEST_F(BridgeServerTest, EveryAnswerCarriesTheReOfItsMessage) {
  StartServer();
  int fd = Client();
  ASSERT_GE(fd, 0);
  Send(fd, R"({"type":"ping","re":5})");
  Send(fd, R"({"type":"tab-closed","re":6})");
  // The handler throws for state, and the exception's text becomes the error's message, with re 7
  // kept.
  Send(fd, R"({"type":"state","re":7})");
  // With no re given, the pong carries none.
  Send(fd, R"({"type":"ping"})");
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"pong","re":5})"));
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"error","re":6,
      "message":"Refused \"tab-closed\": \"tab\" must be a whole number"})"));
  EXPECT_EQ(Receive(fd),
            nlohmann::json::parse(R"({"type":"error","re":7,"message":"No state here."})"));
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"pong"})"));

  // What no reader would take is not sent: the peer is told instead, and its stream goes on.
  bool sent = false;
  ui_.Run([&] {
    // 33 << 20 = 34603008 x's; dumped with its keys the message is 34 bytes longer, 34603042, over
    // the 33554432 limit, so the peer gets an error with re 8 instead and Send still returns true.
    sent = server_->Send(answers_.last_connection,
                         {{"type", "state"}, {"re", 8}, {"state", std::string(33u << 20, 'x')}});
  });
  EXPECT_TRUE(sent);
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"error","re":8,
      "message":"An answer of 34603042 bytes was too large to send"})"));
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
          R"({"type":"error","message":"Refused a message of 33554433 bytes; the limit is 33554432"})"));
  // After the error the server closes this connection.
  EXPECT_TRUE(Closed(fd));
  // The server itself goes on.
  int other = Client();
  Send(other, R"({"type":"ping"})");
  EXPECT_EQ(Receive(other), nlohmann::json::parse(R"({"type":"pong"})"));
  // Only the refused connection ends; the other stays open, so closed must reach exactly 1.
  for (int i = 0; i < 100 && answers_.closed == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(answers_.closed, 1);
}

TEST_F(BridgeServerTest, OnlyThisUserCanOpenTheSocket) {
  // The folder exists before Start and is opened to all, so Start must tighten permissions it
  // finds, not only set them on a folder it creates.
  fs::create_directories(Socket().parent_path());
  fs::permissions(Socket().parent_path(), fs::perms::all);  // left open by someone
  StartServer();
  struct stat dir {
  }, sock{};
  ASSERT_EQ(::stat(Socket().parent_path().c_str(), &dir), 0);
  ASSERT_EQ(::stat(Socket().c_str(), &sock), 0);
  // Only the permission bits are compared: 0700 for the folder, 0600 for the socket.
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(sock.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISSOCK(sock.st_mode));
}

TEST_F(BridgeServerTest, AFolderThatIsALinkIsRefused) {
  fs::create_directories(root_ / "elsewhere");
  // The run folder is a symbolic link to another folder; Start must throw, leave no socket at the
  // link's target, and accept no connection.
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
  // A socket a live server listens on is not replaced: Start throws and the first server still
  // accepts.
  EXPECT_THROW(second.Start(), std::runtime_error);
  EXPECT_GE(Client(), 0);

  // A socket left by a process that died is replaced.
  fs::path kept = root_ / "kept.sock";
  server_.reset();
  EXPECT_FALSE(fs::exists(Socket()));
  {
    // Its socket is moved aside before this server is destroyed, so the file put back afterwards
    // has no listener behind it.
    BridgeServer dead(Socket(), ui_, answers_);
    dead.Start();
    fs::rename(Socket(), kept);  // hide it from Stop, as a crash would leave it
  }
  fs::rename(kept, Socket());
  // Start finds a socket nobody listens on and replaces it; a ping then answers.
  StartServer();
  int fd = Client();
  ASSERT_GE(fd, 0);
  Send(fd, R"({"type":"ping"})");
  EXPECT_EQ(Receive(fd), nlohmann::json::parse(R"({"type":"pong"})"));
}

}  // namespace
}  // namespace vt::shell
