// `vellumtrace register` and the module's registration as `vellumtrace run` finds it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/clsids.h"
#include "host/registration.h"
#include "platform/registry/registry.h"

namespace vt {
namespace {

using registry::HKEY_CLASSES_ROOT;
using registry::HKEY_CURRENT_USER;
using registry::HKEY_LOCAL_MACHINE;

// Exit status and the merged stdout/stderr text of one run of the executable.
struct Result {
  int exit_code;
  std::string out;
};

// Runs VT_EXE with args through the shell, and 2>&1 folds stderr into stdout so messages from
// either stream land in out. It reads until the pipe ends, then pclose gives the wait status. A
// normal exit yields its code and a death by signal yields -1, so a crash never passes as exit 0.
Result RunExe(const std::string& args) {
  std::string cmd = std::string(VT_EXE) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Absolute path of libvellumtrace.so beside the executable, with symlinks resolved by canonical,
// which throws if the file is absent. The tests compare registry values and printed lines against
// this exact string, so both must use the same resolved form.
std::string Module() {
  return std::filesystem::canonical(std::filesystem::path(VT_EXE).parent_path() /
                                    "libvellumtrace.so")
      .string();
}

// Registry path of a class key, built from the text form com::ToString gives for the GUID.
std::string Clsid(const com::GUID& g) {
  return "CLSID\\" + com::ToString(g);
}

// The default (or named) string value of a key; "<no key>" / "<no value>" when absent.
std::string Value(registry::Hive hive, const std::string& key, const std::string& name = "") {
  // A missing key and a missing value give different markers, so a check such as the
  // DocHostUIHandler ThreadingModel one can tell that the key exists while the value does not.
  auto k = registry::OpenKey(hive, key);
  if (!k) return "<no key>";
  return k->TryReadString(name).value_or("<no value>");
}

class RegisterTest : public ::testing::Test {
 protected:
  // Removes these top-level keys from all three hives before each test, so keys written by an
  // earlier test or run cannot make a later check pass; every test here assumes it starts with no
  // registration.
  void SetUp() override {
    for (auto hive : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      for (const char* top : {"CLSID", "Software", "libvellumtrace.OurNSHandler"})
        registry::DeleteKey(hive, top);
    }
  }
};

TEST_F(RegisterTest, RegisterWritesTheKeysOfTheBandTheHandlersAndTheirProgIds) {
  // A cached category enumeration planted in the current user's hive before registering; the
  // checks below expect register to delete it.
  const std::string cache = std::string(kBarCacheKey) + kCatidVerticalBars + "\\Enum";
  registry::CreateKey(HKEY_CURRENT_USER, cache).WriteString("x", "cached");
  const Result r = RunExe("register");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // rfind with position 0 only matches at the very start, so this asserts the output begins with
  // the line 'Registered <module>'.
  EXPECT_EQ(r.out.rfind("Registered " + Module() + "\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("the browser helper object: not registered"), std::string::npos);

  const std::string band = Clsid(CLSID_ExplorerBand);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, band), "&Vellumtrace");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, band + "\\InprocServer32"), Module());
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, band + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_TRUE(registry::KeyExists(HKEY_CLASSES_ROOT,
                                  band + "\\Implemented Categories\\" + kCatidVerticalBars));
  // Unlike the two handlers, the band gets no ProgID key.
  EXPECT_FALSE(registry::KeyExists(HKEY_CLASSES_ROOT, band + "\\ProgID"));
  EXPECT_FALSE(registry::KeyExists(HKEY_CURRENT_USER, cache));

  const std::string ns = Clsid(CLSID_NSHandler);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ns), "OurNSHandler");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ns + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ns + "\\ProgID"), "libvellumtrace.OurNSHandler");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "libvellumtrace.OurNSHandler"), "OurNSHandler");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "libvellumtrace.OurNSHandler\\Clsid"),
            com::ToString(CLSID_NSHandler));

  const std::string doc = Clsid(CLSID_DocHostUIHandler);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, doc), "Implements DocHostUIHandler");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, doc + "\\InprocServer32"), Module());
  // "<no value>" rather than "<no key>": the InprocServer32 key exists and only its ThreadingModel
  // value is left out.
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, doc + "\\InprocServer32", "ThreadingModel"), "<no value>");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, doc + "\\ProgID"), "libvellumtrace.DocHostUIHandler");

  // The helper object's class exists only once a band form was made.
  EXPECT_FALSE(registry::KeyExists(HKEY_CLASSES_ROOT, Clsid(CLSID_IEBrowserHelper)));
}

// Registers, then plants the browser helper object keys by hand, so unregister in this new process
// must remove keys it did not write itself.
TEST_F(RegisterTest, UnregisterInAFreshProcessAlsoRemovesTheBrowserHelperObject) {
  ASSERT_EQ(RunExe("register").exit_code, 0);
  // As a band form of an earlier run left them.
  registry::CreateKey(HKEY_CLASSES_ROOT, Clsid(CLSID_IEBrowserHelper) + "\\InprocServer32")
      .WriteString("", Module());
  // The per-machine list entry of the helper object, named by its CLSID text.
  const std::string bho_key = std::string(
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\explorer\\"
                                  "Browser Helper Objects\\") +
                              com::ToString(CLSID_IEBrowserHelper);
  registry::CreateKey(HKEY_LOCAL_MACHINE, bho_key);

  const Result r = RunExe("register --unregister");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.rfind("Unregistered " + Module() + "\n", 0), 0u) << r.out;
  // Each class key of the three registered classes must be gone; the streamed GUID names the one
  // that failed.
  for (const com::GUID& gone : {CLSID_ExplorerBand, CLSID_NSHandler, CLSID_DocHostUIHandler})
    EXPECT_FALSE(registry::KeyExists(HKEY_CLASSES_ROOT, Clsid(gone))) << com::ToString(gone);
  EXPECT_FALSE(registry::KeyExists(HKEY_CLASSES_ROOT, "libvellumtrace.OurNSHandler"));
  EXPECT_FALSE(registry::KeyExists(HKEY_CLASSES_ROOT, "libvellumtrace.DocHostUIHandler"));
  // Left behind, the key would have the shell load the module through a class it no longer has.
  EXPECT_FALSE(registry::KeyExists(HKEY_CLASSES_ROOT, Clsid(CLSID_IEBrowserHelper)));
  EXPECT_FALSE(registry::KeyExists(HKEY_LOCAL_MACHINE, bho_key));
  // Nothing registered is no failure.
  EXPECT_EQ(RunExe("register --unregister").exit_code, 0);
}

// Two load failures must end in exit code 1 with a message: a module path given to register that
// does not exist, and a band registration whose InprocServer32 names a file that exists but holds
// plain text.
TEST_F(RegisterTest, AModuleThatDoesNotLoadIsReportedWithWhatToDo) {
  const Result missing = RunExe("register /nonexistent/libvellumtrace.so");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("vellumtrace register: the module '/nonexistent/libvellumtrace.so' "
                             "could not be loaded"),
            std::string::npos)
      << missing.out;

  // A registration that names a file that is no module: `run` says how to mend it.
  const std::string junk = ::testing::TempDir() + "vt-not-a-module.so";
  std::ofstream(junk) << "not a library";
  // Overwrites the band's default InprocServer32 value, the place run takes the module path from,
  // as its message shows by quoting this path.
  registry::CreateKey(HKEY_CLASSES_ROOT, Clsid(CLSID_ExplorerBand) + "\\InprocServer32")
      .WriteString("", junk);
  const Result run = RunExe("run --no-open");
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(
      run.out.find("vellumtrace run: the band module registered as '" + junk + "' does not load"),
      std::string::npos)
      << run.out;
  // Beyond naming the failure, run must name the command that repairs the registration.
  EXPECT_NE(run.out.find("run 'vellumtrace register' to register the module beside the program"),
            std::string::npos);
  std::filesystem::remove(junk);
}

// `vellumtrace filter` answers from the private host of the band module it loads through the
// registration, as `run` does, and registers the module first on a fresh home.
TEST_F(RegisterTest, FilterServesItsViewFromTheRegisteredModuleOrSaysWhatToDo) {
  const std::string page = ::testing::TempDir() + "vt-filter-page.html";
  std::ofstream(page) << "<html><body><table><tr><td>Cell one</td></tr></table></body></html>";
  // SetUp cleared the registry, so this first filter run finds no band registration and must
  // register the module itself before serving the view.
  const Result fresh = RunExe("filter " + page + " 2");
  ASSERT_EQ(fresh.exit_code, 0) << fresh.out;
  EXPECT_NE(fresh.out.find("vellumtrace filter: registered the band module " + Module() + "\n"),
            std::string::npos)
      << fresh.out;
  EXPECT_NE(fresh.out.find("<HTML>"), std::string::npos) << fresh.out;
  EXPECT_NE(fresh.out.find("Cell one"), std::string::npos) << fresh.out;
  // The registration filter wrote points at the same module path register would write.
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, Clsid(CLSID_ExplorerBand) + "\\InprocServer32"), Module());

  // Registered already: nothing is registered again.
  const Result again = RunExe("filter " + page + " 2");
  ASSERT_EQ(again.exit_code, 0) << again.out;
  // With the band already registered, the notice line must not appear at all.
  EXPECT_EQ(again.out.find("registered the band module"), std::string::npos) << again.out;

  const std::string junk = ::testing::TempDir() + "vt-filter-not-a-module.so";
  std::ofstream(junk) << "not a library";
  // The same broken registration as in the run test: filter must fail the same way, with exit 1,
  // its own prefix and no markup printed.
  registry::CreateKey(HKEY_CLASSES_ROOT, Clsid(CLSID_ExplorerBand) + "\\InprocServer32")
      .WriteString("", junk);
  const Result broken = RunExe("filter " + page + " 2");
  EXPECT_EQ(broken.exit_code, 1) << broken.out;
  EXPECT_NE(broken.out.find("vellumtrace filter: the band module registered as '" + junk +
                            "' does not load"),
            std::string::npos)
      << broken.out;
  EXPECT_EQ(broken.out.find("<HTML>"), std::string::npos) << broken.out;
  std::filesystem::remove(junk);
  std::filesystem::remove(page);
}

}  // namespace
}  // namespace vt
