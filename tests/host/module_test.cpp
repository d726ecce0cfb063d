#include "host/module.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/ExplorerBand.h"
#include "host/bandstate.h"
#include "host/clsids.h"
#include "platform/com/classfactory.h"

namespace vt {
namespace {

using namespace com;

TEST(BandModuleTest, StartServesTheBandClassAndRaisesTheBandActiveFlag) {
  SetBandActive(false);
  EXPECT_FALSE(CoCreate<shell::IDeskBand>(CLSID_ExplorerBand));
  ASSERT_EQ(StartBandModule(), S_OK);
  EXPECT_TRUE(BandActive());
  EXPECT_EQ(StartBandModule(), S_OK);  // a second start keeps the first registration

  auto first = CoCreate<shell::IDeskBand>(CLSID_ExplorerBand);
  auto second = CoCreate<shell::IDeskBand>(CLSID_ExplorerBand);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());  // a new band per request
  GUID clsid{};
  ASSERT_TRUE(first.As<shell::IPersistStreamInit>());
  first.As<shell::IPersistStreamInit>()->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_ExplorerBand);

  StopBandModule();
  EXPECT_FALSE(CoCreate<shell::IDeskBand>(CLSID_ExplorerBand));
}

TEST(ModuleStartUpTest, AFailedStepLeavesTheModuleUnstartedAndTheNextCallRunsEveryStepAgain) {
  ModuleStartUp start_up;
  std::vector<std::string> ran;
  bool registry_writable = false;
  auto steps = [&] {
    ran.push_back("factories");
    // A step loads the module again, which calls back in: it finds the start-up under way.
    start_up.Run([&] { ran.push_back("nested"); });
    if (!registry_writable) throw std::runtime_error("Error creating system registry entry");
    ran.push_back("session");
  };
  EXPECT_THROW(start_up.Run(steps), std::runtime_error);
  EXPECT_FALSE(start_up.Started());
  registry_writable = true;
  start_up.Run(steps);
  EXPECT_TRUE(start_up.Started());
  start_up.Run(steps);  // once stood, never again
  EXPECT_EQ(ran, (std::vector<std::string>{"factories", "factories", "session"}));
}

}  // namespace
}  // namespace vt
