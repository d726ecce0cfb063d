// The display server end to end over real sockets: access rules, the event stream, input reaching
// the UI thread, mirrors and files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "queue_thread.h"
#include "shell/display_server.h"

namespace vt::shell {
namespace {
namespace fs = std::filesystem;

// Records the thread of every state and input call and every input text; "bad" throws, only mirror
// 7 exists, and the folders and links are kept for the tests to read and change.
class FakeBackend final : public DisplayBackend {
 public:
  std::string StateJson() override {
    threads.push_back(std::this_thread::get_id());
    return R"({"windows":[]})";
  }
  std::string HandleInput(const std::string& json) override {
    threads.push_back(std::this_thread::get_id());
    inputs.push_back(json);
    if (json == "bad") throw std::invalid_argument("input is not a JSON object");
    return R"({"ok":true})";
  }
  std::optional<std::string> MirrorHtml(int id) override {
    if (id != 7) return std::nullopt;
    return std::string("<p data-vt-si=\"3\">mirror</p>");
  }
  ProgramFolders ServedFolders() override { return folders; }
  void SetMirrorLinks(MirrorLinks given) override { links = std::move(given); }
  std::string Debug(const std::string& what, const std::string&) override {
    return "{\"what\":\"" + what + "\"}";
  }
  std::vector<std::thread::id> threads;
  std::vector<std::string> inputs;
  ProgramFolders folders;
  MirrorLinks links;
};

class DisplayServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder's name holds the process id; web is what the display serves, app and cache are
    // the program's folders, and outside holds a file no route should give.
    dir_ = fs::temp_directory_path() / ("vt-server-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "web" / "css");
    fs::create_directories(dir_ / "app");
    fs::create_directories(dir_ / "outside");
    std::ofstream(dir_ / "web" / "index.html") << "<!doctype html><title>display</title>";
    std::ofstream(dir_ / "web" / "css" / "shell.css") << "body{}";
    std::ofstream(dir_ / "app" / "_blank.gif") << "GIF89a";
    std::ofstream(dir_ / "outside" / "secret.txt") << "secret";
    // Only _blank.gif is listed among the app folder's files; the cache folder is not made here.
    backend_.folders = {dir_ / "app", {"_blank.gif"}, dir_ / "cache"};
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }

  // Returns the port the server bound, which can differ from the one asked, as the taken-port test
  // shows.
  int Start(int port = 18470, bool debug = false) {
    ServerOptions options;
    options.port = port;
    options.web_dir = dir_ / "web";
    options.token = kToken;
    options.debug_routes = debug;
    server_ = std::make_unique<DisplayServer>(options, ui_, backend_, hub_);
    return server_->Start();
  }

  httplib::Headers Authorized() { return {{"X-Vellumtrace-Token", kToken}}; }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", server_->Port());
    // A read timeout of 5 s keeps a hung answer from blocking a test forever.
    c.set_read_timeout(5, 0);
    return c;
  }

  static constexpr const char* kToken = "feedfacefeedfacefeedfacefeedface";
  fs::path dir_;
  QueueThread ui_;
  FakeBackend backend_;
  EventHub hub_;
  std::unique_ptr<DisplayServer> server_;
};

TEST_F(DisplayServerTest, ThePrintedAddressOpensTheDisplayAndNoCookieIsSet) {
  int port = Start();
  // The printed address carries the token as a query; opening it must give the page without
  // setting any cookie.
  EXPECT_EQ(server_->Address(), "http://127.0.0.1:" + std::to_string(port) + "/?token=" + kToken);
  auto client = Client();
  auto page = client.Get(("/?token=" + std::string(kToken)).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>display</title>");
  EXPECT_FALSE(page->has_header("Set-Cookie"));
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
}

TEST_F(DisplayServerTest, RefusesRequestsWithoutTokenOrWithAnotherHost) {
  Start();
  auto client = Client();
  // Whatever cookie comes along, only the header opens the server.
  httplib::Headers cookie = {
      {"Cookie", "vt_token_" + std::to_string(server_->Port()) + "=" + kToken}};
  // A cookie named after the port and holding the token opens none of these paths: each answers
  // 401.
  for (const char* path : {"/api/state", "/mirror/7", "/file?path=/etc/passwd"}) {
    auto res = client.Get(path, cookie);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 401) << path;
  }
  auto post = client.Post("/api/input", "{}", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 401);
  EXPECT_TRUE(backend_.inputs.empty());

  httplib::Headers rebinding = Authorized();
  // Even with the right token, a Host naming another site is answered 421, for the API and the
  // page alike.
  rebinding.emplace("Host", "attacker.example:" + std::to_string(server_->Port()));
  for (const char* path : {"/api/state", "/"}) {
    auto res = client.Get(path, rebinding);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 421);
  }

  httplib::Headers foreign = Authorized();
  // An Origin of another site gets 403 on an input post, and the backend sees nothing.
  foreign.emplace("Origin", "http://attacker.example");
  auto cross = client.Post("/api/input", foreign, "{}", "application/json");
  ASSERT_TRUE(cross);
  EXPECT_EQ(cross->status, 403);
  EXPECT_TRUE(backend_.inputs.empty());
}

TEST_F(DisplayServerTest, ABodyOverTheLimitIsRefusedAndNotHandedOn) {
  Start();
  auto client = Client();
  // 2 << 20 is 2 MiB of body, answered 413 without the backend receiving any input.
  std::string huge(2 << 20, 'x');
  auto res = client.Post("/api/input", Authorized(), huge, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_TRUE(backend_.inputs.empty());
}

TEST_F(DisplayServerTest, MirrorsAndFilesOpenByTheGrantsTheirAddressesCarry) {
  Start();
  auto client = Client();
  // The answer's address carries a grant that opens /mirror/7 with no token header.
  auto answer = client.Get("/api/mirror/7", Authorized());
  ASSERT_TRUE(answer);
  std::string address = nlohmann::json::parse(answer->body).at("address");
  EXPECT_EQ(address.rfind("/mirror/7?grant=", 0), 0u) << address;
  auto mirror = client.Get(address.c_str());
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->status, 200);
  // The same grant under mirror 8 gives 401: a grant opens only the mirror it was made for.
  auto other = client.Get(("/mirror/8?grant=" + address.substr(address.find('=') + 1)).c_str());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 401);

  // The backend was given absolute links that carry their grants.
  std::string gif = (dir_ / "app" / "_blank.gif").string();
  // links.file, handed to the backend at Start, turns a path into an absolute address on this
  // server's origin with the path and a grant.
  std::string link = backend_.links.file(gif);
  std::string origin = "http://127.0.0.1:" + std::to_string(server_->Port());
  ASSERT_EQ(link.rfind(origin + "/file?path=", 0), 0u) << link;
  auto file = client.Get(link.substr(origin.size()).c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body, "GIF89a");
  // Its grant opens no other file.
  std::string grant = link.substr(link.find("&grant=") + 7);
  auto secret = client.Get(
      ("/file?path=" + (dir_ / "outside" / "secret.txt").string() + "&grant=" + grant).c_str());
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->status, 401);
  EXPECT_EQ(backend_.links.mirror(3).rfind(origin + "/mirror/3?grant=", 0), 0u);
}

TEST_F(DisplayServerTest, InputAndStateRunOnTheUiThread) {
  Start();
  auto client = Client();
  auto res = client.Post("/api/input", Authorized(), R"({"type":"x"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  auto state = client.Get("/api/state", Authorized());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->body, R"({"windows":[]})");
  // One state call and one input call, each on the QueueThread, so exactly two thread ids are
  // recorded.
  ASSERT_EQ(backend_.threads.size(), 2u);
  for (auto id : backend_.threads) EXPECT_EQ(id, ui_.Id());
  ASSERT_EQ(backend_.inputs.size(), 1u);
  EXPECT_EQ(backend_.inputs[0], R"({"type":"x"})");

  auto bad = client.Post("/api/input", Authorized(), "bad", "application/json");
  ASSERT_TRUE(bad);
  // The backend's invalid_argument becomes a 400 whose body is its message as JSON.
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, R"({"error":"input is not a JSON object"})");
}

TEST_F(DisplayServerTest, StreamCarriesPublishedEventsInOrder) {
  Start();
  // Event a is published before the client connects and b 100 ms later from another thread;
  // since=0 must bring both, in order.
  hub_.Publish(R"({"type":"a"})");
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hub_.Publish(R"({"type":"b"})");
  });
  std::string received;
  auto client = Client();
  client.Get("/api/events?since=0", Authorized(), [&](const char* data, size_t size) {
    received.append(data, size);
    // Returning false ends the stream once b has arrived; each event is an "id:" line with its
    // sequence and a "data:" line, closed by an empty line.
    return received.find("\"b\"") == std::string::npos;  // stop once b arrived
  });
  later.join();
  EXPECT_EQ(received, "id: 1\ndata: {\"type\":\"a\"}\n\nid: 2\ndata: {\"type\":\"b\"}\n\n");
}

TEST_F(DisplayServerTest, MirrorCarriesAPolicyUnderWhichNoScriptRuns) {
  Start();
  auto client = Client();
  // The token header opens the mirror too, with no grant; mirror 8 has no HTML, so it answers 404.
  auto res = client.Get("/mirror/7", Authorized());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  std::string policy = res->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("script-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  auto missing = client.Get("/mirror/8", Authorized());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(DisplayServerTest, FileRouteServesOnlyTheFilesTheProgramWrote) {
  fs::create_directories(dir_ / "cache" / "sub");
  std::ofstream(dir_ / "app" / "vellumtrace.mdb") << "SQLite format 3";
  std::ofstream(dir_ / "app" / "notes.txt") << "private";
  std::ofstream(dir_ / "cache" / "copy.png") << "\x89PNG\r\n\x1A\nrest";
  std::ofstream(dir_ / "cache" / "fake.png") << "not a picture";
  std::ofstream(dir_ / "cache" / "sub" / "deep.gif") << "GIF89a";
  // Vellumtrace.css is added to the listed app files but is a symbolic link to the outside file.
  fs::create_symlink(dir_ / "outside" / "secret.txt", dir_ / "app" / "Vellumtrace.css");
  backend_.folders.app_files.push_back("Vellumtrace.css");
  Start();
  auto client = Client();
  auto get = [&](const fs::path& path) {
    return client.Get(("/file?path=" + path.string()).c_str(), Authorized());
  };
  // A listed app file is served with its type and a sandboxing policy; copy.png in the cache
  // starts with the PNG signature and is served too.
  auto ok = get(dir_ / "app" / "_blank.gif");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "GIF89a");
  EXPECT_EQ(ok->get_header_value("Content-Type"), "image/gif");
  EXPECT_NE(ok->get_header_value("Content-Security-Policy").find("sandbox"), std::string::npos);
  auto copy = get(dir_ / "cache" / "copy.png");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->status, 200);
  // The database, other files of the folders, files that only look like pictures, pictures
  // below the cache, a listed name that leads elsewhere, and anything outside: all refused alike.
  for (const fs::path& path :
       {dir_ / "app" / "vellumtrace.mdb", dir_ / "app" / "notes.txt", dir_ / "cache" / "fake.png",
        dir_ / "cache" / "sub" / "deep.gif", dir_ / "app" / "Vellumtrace.css",
        dir_ / "outside" / "secret.txt", dir_ / "app" / ".." / "outside" / "secret.txt",
        fs::path("/etc/passwd"), fs::path("")}) {
    // Every refusal is the same 404, so the answer does not tell a missing file from a forbidden
    // one.
    auto res = get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
  // A program folder set to / serves nothing of the system either.
  backend_.folders = {"/", {"passwd", "hostname"}, "/etc"};
  auto root = get("/etc/passwd");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 404);
  // The display's own route does not reach beyond web/ either.
  auto escape = client.Get("/..%2f..%2foutside/secret.txt", Authorized());
  ASSERT_TRUE(escape);
  // %2f decodes to '/', so the path would climb out of web; any status but 200 passes.
  EXPECT_NE(escape->status, 200);
}

TEST_F(DisplayServerTest, ABodyWithoutTheTokenIsRefusedBeforeItIsRead) {
  Start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->Port()) + "\r\n";
  // No token gives 401, another Host 421 even with the token, and a POST to a page 405, each
  // decided from the headers alone.
  for (const auto& [head, status] : std::vector<std::pair<std::string, std::string>>{
           {"POST /api/input HTTP/1.1\r\n" + host, "401"},
           {"POST /api/input HTTP/1.1\r\nHost: evil.example\r\nX-Vellumtrace-Token: " +
                std::string(kToken) + "\r\n",
            "421"},
           {"POST /index.html HTTP/1.1\r\n" + host, "405"}}) {
    // Raw sockets, since the request must announce a body and then send none of it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server_->Port()));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // 100,000 bytes announced, none sent: the answer cannot have waited for them.
    const std::string request = head + "Content-Length: 100000\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    // The answer must come within 1 s, while the announced body is still missing.
    ASSERT_EQ(::poll(&p, 1, 1000), 1) << head;
    char buf[512] = {};
    ASSERT_GT(::recv(fd, buf, sizeof buf - 1, 0), 12);
    // A status line starts with "HTTP/1.1 ", 9 bytes, so the three-digit code sits at 9 to 11; the
    // recv above must bring more than 12 bytes.
    EXPECT_EQ(std::string(buf).substr(9, 3), status) << buf;
    ::close(fd);
  }
  EXPECT_TRUE(backend_.inputs.empty());
}

TEST_F(DisplayServerTest, DebugRoutesExistOnlyWhenAskedFor) {
  Start();
  auto client = Client();
  auto off = client.Get("/api/debug/calls", Authorized());
  ASSERT_TRUE(off);
  EXPECT_EQ(off->status, 404);
  server_.reset();
  // A new server on another port with debug routes on; the route calls the backend's Debug with
  // "calls".
  Start(18490, true);
  auto on = Client().Get("/api/debug/calls", Authorized());
  ASSERT_TRUE(on);
  EXPECT_EQ(on->body, R"({"what":"calls"})");
}

TEST_F(DisplayServerTest, TakenPortMovesToTheNextFreeOne) {
  int first = Start(18480);
  QueueThread other_ui;
  FakeBackend other_backend;
  EventHub other_hub;
  ServerOptions options;
  options.port = first;
  options.web_dir = dir_ / "web";
  DisplayServer second(options, other_ui, other_backend, other_hub);
  // Asked for the first server's port, the second moves to a higher one; with next_free_port off,
  // the third throws instead.
  int port = second.Start();
  EXPECT_GT(port, first);
  options.next_free_port = false;
  DisplayServer third(options, other_ui, other_backend, other_hub);
  EXPECT_THROW(third.Start(), std::runtime_error);
}

TEST_F(DisplayServerTest, ListensOnLoopbackOnly) {
  int port = Start();
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127) continue;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    int s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
        << "reachable on " << inet_ntoa(addr.sin_addr);
    close(s);
    ++tried;
  }
  freeifaddrs(list);
  // Whatever the interfaces, the one listening socket on the port is bound to 127.0.0.1.
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char want[16];
  // In /proc/net/tcp the local address ends in a colon and the port as four upper-case hex digits,
  // and state 0A means listening.
  std::snprintf(want, sizeof want, ":%04X", port);
  std::vector<std::string> listeners;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want)
      listeners.push_back(local);
  }
  // Exactly one listener, at 0100007F, the file's form of 127.0.0.1.
  EXPECT_EQ(listeners, std::vector<std::string>{std::string("0100007F") + want});
  (void)tried;
}

TEST(EventHubTest, WaitersGetWhatCameAfterTheirCursorAndLateOnesResync) {
  // The hub keeps 2 events: after three publishes, 1 is gone and 2 and 3 remain.
  EventHub hub(2);
  hub.Publish("1");
  hub.Publish("2");
  hub.Publish("3");
  // A cursor of 1 gets the events after it, 2 and 3, without waiting.
  auto events = hub.WaitAfter(1, std::chrono::milliseconds(0));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].json, "2");
  EXPECT_EQ(events[1].seq, 3u);
  // A cursor of 0 needs event 1, which is gone, so a single resync comes, carrying the last
  // sequence, 3.
  auto late = hub.WaitAfter(0, std::chrono::milliseconds(0));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].json, R"({"type":"resync"})");
  EXPECT_EQ(late[0].seq, 3u);
  // Nothing after 3 exists, so the list is empty once 10 ms pass.
  EXPECT_TRUE(hub.WaitAfter(3, std::chrono::milliseconds(10)).empty());
  std::thread closer([&] { hub.Close(); });
  // Close wakes a waiter with 10 s still left, and it returns empty.
  EXPECT_TRUE(hub.WaitAfter(3, std::chrono::seconds(10)).empty());
  closer.join();
}

}  // namespace
}  // namespace vt::shell
