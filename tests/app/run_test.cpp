// `vellumtrace run` as a user starts and ends it: on a damaged settings file, and with an error box
// open at start-up. Each run has a home folder of its own and listens on loopback only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh mkdtemp folder as home. Start launches the run there, WaitForOutput
// gathers its printed text into output_, Get talks to it over loopback, and TearDown kills and
// reaps any run still alive before deleting the folder.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vt-run-XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place and returns it; the config folder must exist
    // because VELLUMTRACE_HOME points at it.
    home_ = ::mkdtemp(tmpl);
    fs::create_directories(home_ / "config");
  }
  void TearDown() override {
    // pid_ is -1 once WaitForExit has reaped the run, so only a run still alive is killed; waitpid
    // then reaps it so no zombie outlives the test.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    fs::remove_all(home_);
  }

  // Starts the run; its stdout and stderr go to one pipe read by Output().
  void Start() {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // A port in 21000..40999 taken from the test's process id, e.g. pid 12345 gives 21000 + 12345
    // = 33345, so test processes running at once tend to use different ports.
    const std::string port = std::to_string(21000 + ::getpid() % 20000);
    // execve passes only this list, so the run sees none of the tester's own environment and all
    // its settings, data and cache folders fall under home_.
    std::vector<std::string> env = {"HOME=" + home_.string(),
                                    "VELLUMTRACE_HOME=" + (home_ / "config").string(),
                                    "XDG_DATA_HOME=" + (home_ / "data").string(),
                                    "XDG_CACHE_HOME=" + (home_ / "cache").string(),
                                    "XDG_CONFIG_HOME=" + (home_ / "xdg").string(),
                                    "XDG_RUNTIME_DIR=" + home_.string(),
                                    "VT_TEST_HOOKS=1",
                                    "PATH=/usr/bin:/bin"};
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    // In the child, stdout and stderr both go to the pipe's write end; the read end is closed
    // because the child never reads.
    if (pid_ == 0) {
      ::dup2(pipe_fds[1], 1);
      ::dup2(pipe_fds[1], 2);
      ::close(pipe_fds[0]);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string exe = VT_EXE;
      std::vector<std::string> args = {exe, "run", "--no-open", "--port", port};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its copy of the write end, so read returns 0 once the run and every
    // process holding the pipe have closed it. O_NONBLOCK keeps read from blocking after poll
    // timed out with nothing to read.
    out_ = pipe_fds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }

  // Reads what the run printed until `text` appears or `seconds` pass.
  bool WaitForOutput(const std::string& text, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= until) return false;
      // poll waits at most 100 ms; if the read after it finds nothing, the non-blocking read
      // returns -1 and the loop goes back to its deadline check.
      pollfd p{out_, POLLIN, 0};
      ::poll(&p, 1, 100);
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n > 0) output_.append(buf, static_cast<size_t>(n));
      // End of pipe: no more output can come, so the answer is whether text already arrived.
      if (n == 0) return output_.find(text) != std::string::npos;
    }
    return true;
  }

  // The exit status once the run ended, within `seconds`; -1 when it did not.
  int WaitForExit(int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
      int status = 0;
      // WNOHANG checks without blocking; the loop retries every 50 ms until the deadline.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        WaitForOutput("\x01", 5);  // what is left in the pipe, up to its end
        // A death by signal maps to 128 plus its number, e.g. SIGKILL (9) gives 137, so it never
        // equals the 0 of a clean exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  // GET `path` of the running display with its token; the whole answer ("" when none).
  std::string Get(const std::string& path) {
    const size_t at = output_.find("http://127.0.0.1:");
    if (at == std::string::npos) return {};
    const int port = std::atoi(output_.c_str() + at + 17);
    const size_t token_at = output_.find("token=", at);
    const std::string token = output_.substr(token_at + 6, 32);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Connection: close makes the server end the stream after its answer, which ends the recv
      // loop; MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE in the test.
      const std::string request =
          "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
          "\r\nX-Vellumtrace-Token: " + token + "\r\nConnection: close\r\n\r\n";
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      char buf[16384];
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Five quiet seconds also end the loop, so a server that never closes cannot hang the
        // test.
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
      }
    }
    ::close(fd);
    // The raw response, status line and headers included, so callers search it rather than parse
    // it.
    return answer;
  }

  fs::path home_;
  pid_t pid_ = -1;
  int out_ = -1;
  // Everything read from the pipe so far; it only grows, so later waits also see earlier lines.
  std::string output_;
};

TEST_F(RunTest, ADamagedSettingsFileIsKeptAsideAndTheRunStartsOnTheDefaults) {
  // Truncated JSON in the current user's settings file.
  std::ofstream(home_ / "config" / "HKCU.json") << "{\"root\": {\"values\": [ broken";
  Start();
  ASSERT_TRUE(WaitForOutput("Vellumtrace is running", 60)) << output_;
  EXPECT_NE(output_.find("HKCU.json is damaged"), std::string::npos) << output_;
  EXPECT_NE(output_.find("HKEY_CURRENT_USER starts empty"), std::string::npos) << output_;
  EXPECT_TRUE(fs::exists(home_ / "data" / "vellumtrace" / "vellumtrace.mdb"));
  // Counts files whose names start with "HKCU.json.damaged-"; exactly one means the bad file was
  // set aside once under a suffixed name.
  size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(home_ / "config"))
    kept += entry.path().filename().string().rfind("HKCU.json.damaged-", 0) == 0;
  EXPECT_EQ(kept, 1u);
  ::kill(pid_, SIGTERM);
  // SIGTERM must end the run with status 0 and its closing line.
  EXPECT_EQ(WaitForExit(30), 0) << output_;
  EXPECT_NE(output_.find("Vellumtrace has ended."), std::string::npos);
}

TEST_F(RunTest, ASignalEndsTheRunWhileAStartUpErrorBoxWaitsForTheUser) {
  // A database that cannot be opened: the band's start-up says so in a box.
  fs::create_directories(home_ / "data" / "vellumtrace");
  // 4096 bytes of 'x' stand where the database file goes, so opening it fails.
  std::ofstream(home_ / "data" / "vellumtrace" / "vellumtrace.mdb") << std::string(4096, 'x');
  Start();
  ASSERT_TRUE(WaitForOutput("Vellumtrace is running", 60)) << output_;
  // The box comes some time after the running line, so /api/state is polled every 200 ms for up to
  // 30 s until it reports a messagebox.
  const auto until = Clock::now() + std::chrono::seconds(30);
  std::string state;
  while (Clock::now() < until) {
    state = Get("/api/state");
    if (state.find("\"kind\":\"messagebox\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_NE(state.find("\"kind\":\"messagebox\""), std::string::npos) << state.substr(0, 400);
  ::kill(pid_, SIGINT);
  // SIGINT sent while the box still waits for the user must still end the run with 0.
  EXPECT_EQ(WaitForExit(30), 0) << output_;
}

}  // namespace
