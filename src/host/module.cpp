/*
 * Keeps the module's process-wide class table, one entry per CLSID with its factory, filled by
 * AddModuleFactory and read by ModuleGetClassObject and the register and unregister entry points.
 * Separately, StartBandModule and StopBandModule register and revoke the band's factory with the
 * process, keeping the cookie as their shared state. ModuleStartUp is a three-state guard around
 * the start-up steps.
 */
#include "host/module.h"

#include <algorithm>

#include "host/ExplorerBand.h"
#include "host/bandstate.h"
#include "host/clsids.h"

namespace vt {

using namespace com;

namespace {
using TExplorerBandFactory = ClassFactory<TExplorerBand>;
// Cookie from CoRegisterClassObject; zero means not registered, which is how the start and stop
// functions tell whether the band is registered.
DWORD g_band_registration = 0;

struct ModuleClass {
  ComClassInfo info;
  ComPtr<IUnknown> factory;
};
// A function-local static is built on its first call, so the table exists whenever another file
// first adds to it.
std::vector<ModuleClass>& Table() {
  static std::vector<ModuleClass> table;
  return table;
}
std::string& PathStorage() {
  static std::string path;
  return path;
}
}  // namespace

HRESULT StartBandModule() {
  // Runs on every call, even when the factory is already registered.
  SetBandActive(true);
  if (g_band_registration != 0) return S_OK;
  // Factories live as long as the module: this one is never freed. Its own reference keeps it
  // through a revocation, which drops only the registration's.
  static TExplorerBandFactory* factory = [] {
    auto* made = new TExplorerBandFactory();
    made->AddRef();
    return made;
  }();
  DWORD cookie = 0;
  const HRESULT hr = CoRegisterClassObject(CLSID_ExplorerBand, factory, CLSCTX_INPROC_SERVER,
                                           REGCLS_MULTIPLEUSE, &cookie);
  // The cookie is stored only on success, so after a failed registration the next call tries
  // again.
  if (SUCCEEDED(hr)) g_band_registration = cookie;
  return hr;
}

void StopBandModule() {
  if (g_band_registration == 0) return;
  CoRevokeClassObject(g_band_registration);
  g_band_registration = 0;
}

void ModuleStartUp::Run(const std::function<void()>& steps) {
  if (state_ != State::kNotStarted) return;
  state_ = State::kStarting;
  try {
    steps();
  } catch (...) {
    state_ = State::kNotStarted;
    throw;
  }
  // Reached only when every step returned normally.
  state_ = State::kStarted;
}

const std::string& ModulePath() {
  return PathStorage();
}

void SetModulePath(std::string path) {
  PathStorage() = std::move(path);
}

void AddModuleFactory(const ComClassInfo& info, ComPtr<IUnknown> factory) {
  auto& table = Table();
  // Matching by CLSID keeps at most one entry per class; a replacement keeps its old slot, so
  // ModuleClasses keeps the order of first addition.
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const ModuleClass& c) { return c.info.clsid == info.clsid; });
  if (it != table.end()) {
    it->info = info;
    it->factory = std::move(factory);
  } else {
    table.push_back({info, std::move(factory)});
  }
}

bool HasModuleFactory(const GUID& clsid) {
  const auto& table = Table();
  return std::any_of(table.begin(), table.end(),
                     [&](const ModuleClass& c) { return c.info.clsid == clsid; });
}

std::vector<ComClassInfo> ModuleClasses() {
  std::vector<ComClassInfo> out;
  for (const auto& c : Table()) out.push_back(c.info);
  return out;
}

void ClearModuleFactories() {
  Table().clear();
}

HRESULT ModuleGetClassObject(const GUID& clsid, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& c : Table()) {
    // The first match is the only one, since AddModuleFactory never adds a second entry for a
    // CLSID.
    if (c.info.clsid == clsid) return c.factory->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleRegisterServer() {
  try {
    // A throw from any class stops the loop and returns E_FAIL; classes registered before it stay
    // registered.
    for (const ComClassInfo& info : ModuleClasses()) {
      RegisterComClass(info, ModulePath());
      if (info.clsid == CLSID_ExplorerBand) RegisterBand();
      if (info.clsid == CLSID_IEBrowserHelper) RegisterBrowserHelperKey();
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT ModuleUnregisterServer() {
  try {
    for (const ComClassInfo& info : ModuleClasses()) {
      // Removing it here as well would remove the helper's class twice.
      if (info.clsid == CLSID_IEBrowserHelper) continue;  // below
      UnregisterComClass(info, ModulePath());
      if (info.clsid == CLSID_ExplorerBand) UnregisterBand();
    }
    // The helper object's class enters the table only when a band form is made, but the band
    // forms of earlier runs registered it: it is removed whether or not this process made one.
    UnregisterComClass(BrowserHelperClassInfo(), ModulePath());
    UnregisterBrowserHelperKey();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

ComClassInfo BandClassInfo() {
  return {CLSID_ExplorerBand, "", "Vellumtrace", ""};
}
ComClassInfo NSHandlerClassInfo() {
  return {CLSID_NSHandler, "OurNSHandler", "OurNSHandler", "Apartment"};
}
ComClassInfo DocHostUIHandlerClassInfo() {
  return {CLSID_DocHostUIHandler, "DocHostUIHandler", "Implements DocHostUIHandler", ""};
}
ComClassInfo BrowserHelperClassInfo() {
  return {CLSID_IEBrowserHelper, "", "", "Apartment"};
}

}  // namespace vt
