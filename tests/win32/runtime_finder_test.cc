// Finding the WebView2 runtime on a machine we describe: the loader beside the program, the
// registry's installed runtime, and every reason none is usable.
#include "shell/win32/webview2/runtime_finder.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/wide_win32.h"
#include "shell/win32/webview2/com.h"

namespace velto::shell::wv2 {
namespace {

// Describes a machine by the files that exist and the runtime folder the registry gives for each
// scope. system() turns it into the RuntimeSystem that choose_runtime queries in place of the disk
// and the registry. Its lambdas capture this, so the RuntimeSystem must not outlive the Machine.
struct Machine {
  std::set<std::wstring> files;
  // A missing key makes installed_folder return nothing for that scope, as if no runtime were
  // registered there.
  std::map<bool, std::wstring> registry;  // machine-wide (true) or per user

  RuntimeSystem system() const {
    RuntimeSystem s;
    // The fixed folder puts the loader that the tests expect at C:\Program
    // Files\Velto\WebView2Loader.dll.
    s.program_folder = L"C:\\Program Files\\Velto";
    s.file_exists = [this](const std::wstring& path) { return files.contains(path); };
    s.installed_folder = [this](bool machine) -> std::optional<std::wstring> {
      auto found = registry.find(machine);
      if (found == registry.end()) return std::nullopt;
      return found->second;
    };
    return s;
  }
};

// Build 2210 is well above the required 1150.
const std::wstring kMachineRuntime =
    L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
const std::wstring kMachineDll = kMachineRuntime + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// Build 1150 is exactly the required minimum, and the per-user cases show it is accepted.
const std::wstring kUserRuntime =
    L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\99.0.1150.38";
const std::wstring kUserDll = kUserRuntime + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

TEST(RuntimeFinder, BuildNumberIsTheThirdPart) {
  // The third dot-separated part is the build: "120.0.2210.91" gives 2210 and "1.2.3" gives 3.
  // Fewer than three parts, an empty string, a non-digit, a sign or a part too large for int each
  // give 0.
  const std::pair<const wchar_t*, int> cases[] = {
      {L"99.0.1150.38", 1150},
      {L"120.0.2210.91", 2210},
      {L"1.2.3", 3},
      {L"99.0.1149.99", 1149},
      {L"99.0", 0},
      {L"", 0},
      {L"99.0.x.1", 0},
      {L"99.0..1", 0},
      {L"99.0.-1150.1", 0},
      {L"99.0.99999999999.1", 0},
  };
  for (const auto& [version, build] : cases) EXPECT_EQ(runtime_build(version), build) << version;
}

TEST(RuntimeFinder, VersionIsTheFoldersLastPart) {
  EXPECT_EQ(version_of_folder(kMachineRuntime), L"120.0.2210.91");
  // The length 20 keeps the trailing NULs, as a registry value may carry them; they are dropped
  // before the last path part is taken.
  EXPECT_EQ(version_of_folder(std::wstring(L"C:\\R\\99.0.1150.38\0\0", 20)), L"99.0.1150.38");
  // Without a backslash there is no folder part to name a version, and a trailing backslash leaves
  // an empty last part.
  EXPECT_EQ(version_of_folder(L"99.0.1150.38"), L"");
  EXPECT_EQ(version_of_folder(L"C:\\R\\"), L"");
}

TEST(RuntimeFinder, TheLoaderBesideTheProgramComesFirst) {
  Machine m;
  m.files = {L"C:\\Program Files\\Velto\\WebView2Loader.dll", kMachineDll};
  m.registry[true] = kMachineRuntime;
  // The loader beside the program wins even though a valid machine-wide runtime is also
  // registered.
  Result<RuntimeChoice> choice = choose_runtime(m.system());
  ASSERT_TRUE(choice) << choice.error();
  EXPECT_EQ(choice->kind, RuntimeChoice::Kind::Loader);
  EXPECT_EQ(choice->dll, L"C:\\Program Files\\Velto\\WebView2Loader.dll");

  RuntimeSystem without_loader = m.system();
  // With use_loader off, the search falls through to the registry's machine-wide runtime.
  without_loader.use_loader = false;
  choice = choose_runtime(without_loader);
  ASSERT_TRUE(choice) << choice.error();
  EXPECT_EQ(choice->kind, RuntimeChoice::Kind::Installed);
  EXPECT_EQ(choice->dll, kMachineDll);
}

TEST(RuntimeFinder, InstalledRuntimeMachineWideThenPerUser) {
  struct Case {
    const char* what;
    Machine machine;
    std::optional<std::wstring> dll;
    std::string error;
  };
  // The machine-wide scope is tried before the per-user one. In the fourth case, the machine-wide
  // build 1108 is below 1150, so the per-user runtime is chosen instead.
  const std::vector<Case> cases = {
      {"machine-wide",
       {{kMachineDll, kUserDll}, {{true, kMachineRuntime}, {false, kUserRuntime}}},
       kMachineDll,
       ""},
      {"per user only", {{kUserDll}, {{false, kUserRuntime}}}, kUserDll, ""},
      {"value with trailing NULs",
       {{kUserDll}, {{false, kUserRuntime + std::wstring(2, L'\0')}}},
       kUserDll,
       ""},
      {"machine-wide too old, per user good",
       {{kUserDll, L"C:\\R\\98.0.1108.50\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
        {{true, L"C:\\R\\98.0.1108.50"}, {false, kUserRuntime}}},
       kUserDll,
       ""},
      {"nothing installed", {}, std::nullopt, "the WebView2 runtime is not installed"},
      {"too old",
       {{L"C:\\R\\98.0.1108.50\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
        {{true, L"C:\\R\\98.0.1108.50"}}},
       std::nullopt,
       "the WebView2 runtime 98.0.1108.50 is older than the required build 1150"},
      {"no version in the value",
       {{}, {{true, L"EdgeWebView"}}},
       std::nullopt,
       "the WebView2 runtime folder \"EdgeWebView\" names no version"},
      {"folder without the DLL",
       {{}, {{true, kMachineRuntime}}},
       std::nullopt,
       "the WebView2 runtime 120.0.2210.91 has no " +
           std::string(kMachineDll.begin(), kMachineDll.end())},
  };
  for (const Case& c : cases) {
    Result<RuntimeChoice> choice = choose_runtime(c.machine.system());
    if (c.dll) {
      ASSERT_TRUE(choice) << c.what << ": " << choice.error();
      EXPECT_EQ(choice->kind, RuntimeChoice::Kind::Installed) << c.what;
      EXPECT_EQ(choice->dll, *c.dll) << c.what;
    } else {
      ASSERT_FALSE(choice) << c.what;
      EXPECT_EQ(choice.error(), c.error) << c.what;
    }
  }
}

TEST(RuntimeFinder, ThisMachineUnderTestHasNoRuntimeAndSaysWhy) {
  // The test machines (Wine, CI) have no WebView2 runtime: the real lookup must say so
  // rather than find something else.
  RuntimeSystem system = this_machine();
  EXPECT_FALSE(system.program_folder.empty());
  Result<RuntimeChoice> choice = choose_runtime(system);
  if (choice) GTEST_SKIP() << "a WebView2 runtime is installed here";
  EXPECT_EQ(choice.error(), "the WebView2 runtime is not installed");
}

TEST(RuntimeFinder, ADllWithoutTheEntryPointIsRefused) {
  // Any system DLL stands in for a runtime DLL that lacks the export.
  wchar_t system_dir[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system_dir, MAX_PATH), 0u);
  // version.dll loads but does not export the runtime's entry point, so load_runtime must reject
  // it by its missing export.
  RuntimeChoice choice{RuntimeChoice::Kind::Installed, std::wstring(system_dir) + L"\\version.dll",
                       L"99.0.1150.38"};
  Result<EnvironmentStarter> started = load_runtime(choice);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("has no CreateWebViewEnvironmentWithOptionsInternal"),
            std::string::npos)
      << started.error();
  // A path that does not exist fails earlier, at loading.
  choice.dll = L"C:\\nowhere\\EmbeddedBrowserWebView.dll";
  started = load_runtime(choice);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("cannot load"), std::string::npos) << started.error();
}

// What the stand-in runtime DLL recorded of its last call (fake_webview2_runtime.cc).
struct LastCall {
  // The fake DLL's exported function returns a pointer that is reinterpreted as this struct, so
  // the field order and types must match its record. entry is 1 or 2 depending on which entry
  // point was called.
  int entry;
  bool flag;
  int kind;
  bool options_null;
  bool browser_folder_null;
  bool handler_answers_its_iid;
  wchar_t user_data[512];
};

TEST(RuntimeFinder, EachEntryPointIsCalledAsItsDllExpects) {
  struct Case {
    RuntimeChoice::Kind kind;
    int entry;
  };
  // The same fake DLL serves both kinds; only the entry point that load_runtime picks differs, 1
  // for Loader and 2 for Installed.
  for (const Case& c :
       {Case{RuntimeChoice::Kind::Loader, 1}, Case{RuntimeChoice::Kind::Installed, 2}}) {
    SCOPED_TRACE(c.entry);
    const RuntimeChoice choice{c.kind, to_wide(VELTO_FAKE_RUNTIME_DLL), L"99.0.1150.38"};
    Result<EnvironmentStarter> start = load_runtime(choice);
    ASSERT_TRUE(start) << start.error();
    std::optional<HRESULT> delivered;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&](HRESULT hr, ICoreWebView2Environment* environment) {
          delivered = hr;
          EXPECT_EQ(environment, nullptr);
          return S_OK;
        });
    // The start call itself returns S_OK; the fake reports ERROR_FILE_NOT_FOUND and a null
    // environment through the completion handler.
    EXPECT_EQ((*start)(L"C:\\Users\\u\\AppData\\Local\\work.velto.note.desktop", handler.get()),
              S_OK);
    EXPECT_EQ(delivered, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // GetModuleHandleW finds the module only if load_runtime left the DLL loaded after the call.
    HMODULE module = GetModuleHandleW(to_wide(VELTO_FAKE_RUNTIME_DLL).c_str());
    ASSERT_NE(module, nullptr);  // still loaded: the environment would live in it
    auto last_call = reinterpret_cast<const LastCall* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "fake_runtime_last_call")));
    ASSERT_NE(last_call, nullptr);
    const LastCall& last = *last_call();
    EXPECT_EQ(last.entry, c.entry);
    EXPECT_STREQ(last.user_data, L"C:\\Users\\u\\AppData\\Local\\work.velto.note.desktop");
    EXPECT_TRUE(last.options_null);
    EXPECT_TRUE(last.handler_answers_its_iid);
    // The installed entry point is given the flag and kind 0, and the loader entry point is given
    // a null browser folder.
    if (c.kind == RuntimeChoice::Kind::Installed) {
      EXPECT_TRUE(last.flag);
      EXPECT_EQ(last.kind, 0);  // the installed runtime
    } else {
      EXPECT_TRUE(last.browser_folder_null);
    }
  }
}

}  // namespace
}  // namespace velto::shell::wv2
