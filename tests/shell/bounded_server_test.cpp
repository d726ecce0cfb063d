// The server's own bounds over real loopback sockets: oversized heads are refused before they end,
// requests that share a connection are each answered, and idle clients cannot lock others out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/bounded_server.h"

namespace vt::shell {
namespace {

class BoundedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++echoed_;
      res.set_content(req.body, "text/plain");
    });
    server_.Get("/eight-kb", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(8192, 'r'), "text/plain");
    });
    server_.set_payload_max_length(BoundedServer::kMaxBodyBytes);
    // Bodies are read only for requests that show the key.
    server_.SetBodyGate([](const RequestHead& head) -> std::optional<Refusal> {
      if (head.Header("x-key") == "yes") return std::nullopt;
      return Refusal{401, "Unauthorized", "No key.\n"};
    });
    for (port_ = 18590; port_ < 18690 && !server_.BindTo("127.0.0.1", port_); ++port_) {
    }
    ASSERT_LT(port_, 18690);
    listener_ = std::thread([this] { server_.Listen(); });
  }
  void TearDown() override {
    server_.Shutdown();
    listener_.join();
  }

  int Connect() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }
  static void Send(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // Everything the server sends until it closes the connection or `ms` pass in silence.
  static std::string Receive(int fd, int ms = 3000) {
    std::string got;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return got;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return got;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Sends `head` and answers how long the first byte of the answer took and the whole answer.
  std::pair<double, std::string> Timed(int fd, const std::string& head) {
    auto start = std::chrono::steady_clock::now();
    Send(fd, head);
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 15000);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, Receive(fd)};
  }

  std::atomic<int> echoed_{0};
  BoundedServer server_;
  std::thread listener_;
  int port_ = 0;
};

TEST_F(BoundedServerTest, HeadsOverTheBoundsAreRefusedBeforeTheyEnd) {
  // Too many lines: the answer comes while the head is still open, and the connection closes.
  int many = Connect();
  std::string head = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 150; ++i) head += "X-Filler: " + std::to_string(i) + "\r\n";
  Send(many, head);
  std::string answer = Receive(many);
  EXPECT_EQ(answer.rfind("HTTP/1.1 431 Request Header Fields Too Large\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("at most 100 lines of 8 KB"), std::string::npos);
  ::close(many);

  // One line longer than 8 KB, never ended.
  int wide = Connect();
  Send(wide, "GET /hello HTTP/1.1\r\nX-Wide: " + std::string(9000, 'a'));
  EXPECT_EQ(Receive(wide).rfind("HTTP/1.1 431 ", 0), 0u);
  ::close(wide);

  // A head at the bounds still passes.
  int fits = Connect();
  std::string full = "GET /hello HTTP/1.1\r\nHost: x\r\nX-Wide: " + std::string(8000, 'b') + "\r\n";
  for (int i = 0; i < 96; ++i) full += "X-Filler: 1\r\n";  // 100 lines with the request line
  Send(fits, full + "Connection: close\r\n\r\n");
  std::string ok = Receive(fits);
  EXPECT_EQ(ok.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << ok.substr(0, 80);
  EXPECT_EQ(ok.substr(ok.size() - 5), "hello");
  ::close(fits);
}

TEST_F(BoundedServerTest, RequestsSentTogetherOnOneConnectionAreEachAnswered) {
  int fd = Connect();
  Send(fd,
       "POST /echo HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\nContent-Length: 5\r\n\r\nfirst"
       "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
       "POST /echo HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\nContent-Length: 4\r\n"
       "Connection: close\r\n\r\nlast");
  std::string answers = Receive(fd);
  EXPECT_EQ(Count(answers, "HTTP/1.1 200 OK\r\n"), 3u) << answers;
  size_t first = answers.find("first"), hello = answers.find("hello"), last = answers.find("last");
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, hello);
  EXPECT_LT(hello, last);
  ::close(fd);
}

TEST_F(BoundedServerTest, IdleAndHalfSentConnectionsCannotLockOutAWholeRequest) {
  std::vector<int> idle;
  for (size_t i = 0; i < BoundedServer::kMaxConnections + 40; ++i) {
    idle.push_back(Connect());
    if (i % 2) Send(idle.back(), "GET /hello HTTP/1.1\r\n");  // half a head, never finished
  }
  int fd = Connect();
  Send(fd, "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string answer = Receive(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  ::close(fd);
  for (int s : idle) ::close(s);
}

TEST_F(BoundedServerTest, ManyRangesGetTheWholeResourceAndOneRangeItsPart) {
  // As many whole-file ranges as one header line holds: each would repeat the 8 KB.
  std::string ranges = "bytes=0-8191";
  for (int i = 1; i < 1150; ++i) ranges += ",0-8191";
  int fd = Connect();
  Send(fd,
       "GET /eight-kb HTTP/1.1\r\nHost: x\r\nRange: " + ranges + "\r\nConnection: close\r\n\r\n");
  std::string whole = Receive(fd);
  ::close(fd);
  EXPECT_EQ(whole.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << whole.substr(0, 200);
  EXPECT_NE(whole.find("Content-Length: 8192\r\n"), std::string::npos);
  EXPECT_LT(whole.size(), 8192u + 400u);

  fd = Connect();
  Send(fd,
       "GET /eight-kb HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1\r\nrange: bytes=2-3\r\n"
       "Connection: close\r\n\r\n");
  EXPECT_EQ(Receive(fd).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  ::close(fd);

  fd = Connect();
  Send(fd, "GET /eight-kb HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\nConnection: close\r\n\r\n");
  std::string part = Receive(fd);
  ::close(fd);
  EXPECT_EQ(part.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << part.substr(0, 200);
  EXPECT_EQ(part.substr(part.size() - 11), "\nrrrrrrrrrr");
}

TEST_F(BoundedServerTest, ABodyTheGateRefusesIsAnsweredBeforeItArrives) {
  // 100,000 bytes announced, ten sent: the refusal comes at once and the handler never runs.
  int fd = Connect();
  auto [seconds, answer] =
      Timed(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n0123456789");
  ::close(fd);
  EXPECT_LT(seconds, 0.5);
  EXPECT_EQ(answer.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 8), "No key.\n");
  EXPECT_EQ(echoed_, 0);
}

TEST_F(BoundedServerTest, BodiesAreBoundedWhateverTheirFraming) {
  struct Case {
    std::string head;
    std::string status;
  };
  const std::string keyed = "POST /echo HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\n";
  const std::vector<Case> cases = {
      {keyed + "Content-Length: 1048577\r\n\r\n", "413 Payload Too Large"},
      {keyed + "\r\n", "411 Length Required"},
      {keyed + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", "400 Bad Request"},
      {keyed + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", "400 Bad Request"},
      {keyed + "Content-Length: -1\r\n\r\n", "400 Bad Request"},
      {keyed + "Transfer-Encoding: gzip, chunked\r\n\r\n", "501 Not Implemented"},
  };
  for (const Case& c : cases) {
    int fd = Connect();
    auto [seconds, answer] = Timed(fd, c.head);
    ::close(fd);
    EXPECT_LT(seconds, 0.5) << c.head;
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + c.status + "\r\n", 0), 0u) << c.head << answer;
  }
  EXPECT_EQ(echoed_, 0);

  // A chunked body within the bound is taken; one beyond it is cut off without reaching the
  // handler, however it is split into chunks.
  int small = Connect();
  Send(small, keyed +
                  "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                  "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  std::string echoed = Receive(small);
  ::close(small);
  EXPECT_EQ(echoed.substr(echoed.size() - 11), "hello world") << echoed;

  int large = Connect();
  Send(large, keyed + "Transfer-Encoding: chunked\r\n\r\n");
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
  for (int i = 0; i < 48; ++i)  // 3 MB
    if (::send(large, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
  std::string cut = Receive(large);
  ::close(large);
  EXPECT_EQ(cut.rfind("HTTP/1.1 400 ", 0), 0u) << cut.substr(0, 100);
  EXPECT_EQ(echoed_, 1);
}

TEST_F(BoundedServerTest, SlowBodiesAreCutOffAndCannotLockOutAWholeRequest) {
  const std::string slow_head =
      "POST /echo HTTP/1.1\r\nHost: x\r\nX-Key: yes\r\nContent-Length: 100000\r\n\r\nab";
  // Alone, a body that trickles in is cut off once its time is up (a second, then 64 KB/s).
  int alone = Connect();
  auto [seconds, answer] = Timed(alone, slow_head);
  ::close(alone);
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 3.5);
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;

  // Every place taken by slow bodies: a whole request still gets through at once.
  std::vector<int> slow;
  for (size_t i = 0; i < BoundedServer::kMaxConnections + 10; ++i) {
    slow.push_back(Connect());
    Send(slow.back(), slow_head);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int fd = Connect();
  auto [waited, ok] = Timed(fd, "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ::close(fd);
  EXPECT_LT(waited, 1.0);
  EXPECT_EQ(ok.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << ok;
  for (int s : slow) ::close(s);
  EXPECT_EQ(echoed_, 0);
}

}  // namespace
}  // namespace vt::shell
