// Our WebView2 declarations against the interface facts table: a slot out of place or a
// parameter of the wrong type would call the wrong function or pass garbage at run time.
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/win32/webview2/webview2_abi_table.h"

namespace velto::shell::wv2 {
namespace {

// Parses without exceptions, so an unreadable or malformed facts file yields a discarded value
// whose is_object() is false, and each test's ASSERT on that stops it before any lookup.
nlohmann::json load_facts() {
  std::ifstream in(VELTO_WEBVIEW2_FACTS);
  EXPECT_TRUE(in.good()) << "cannot read " << VELTO_WEBVIEW2_FACTS;
  return nlohmann::json::parse(in, nullptr, false);
}

// How GCC spells each Windows SDK type of the table (the x64 types behind the macros).
std::string spelled(std::string type) {
  // Only names in this map are translated; any other table type, such as an interface or a
  // WebView2 struct name, passes through unchanged and must already match the declared spelling.
  static const std::map<std::string, std::string> windows = {
      {"HRESULT", "long int"},
      {"ULONG", "long unsigned int"},
      {"BOOL", "int"},
      {"UINT", "unsigned int"},
      {"UINT32", "unsigned int"},
      {"UINT64", "long long unsigned int"},
      {"LPCWSTR", "const wchar_t*"},
      {"LPWSTR", "wchar_t*"},
      {"PCWSTR", "const wchar_t*"},
      {"HWND", "HWND__*"},
      {"RECT", "tagRECT"},
      {"REFIID", "const _GUID&"},
      {"VARIANT", "tagVARIANT"},
  };
  // Trailing stars are peeled off so the map can be keyed by the bare name, then put back
  // afterwards; for example "LPWSTR*" becomes "wchar_t*" plus "*", giving "wchar_t**".
  std::string stars;
  while (!type.empty() && type.back() == '*') {
    stars += '*';
    type.pop_back();
  }
  auto found = windows.find(type);
  return (found == windows.end() ? type : found->second) + stars;
}

// Lower-case hex in 8-4-4-4-12 groups without braces; the table's iid strings are compared to this
// text for equality, so they must use the same form.
std::string guid_text(const GUID& g) {
  return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                     g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

TEST(WebView2Declarations, SpellingsOfTheWindowsTypesAreTheCompilers) {
  // The map above is only as good as its entries: check them against the real types.
  EXPECT_EQ(spelled("HRESULT"), type_spelling<HRESULT>());
  EXPECT_EQ(spelled("ULONG"), type_spelling<ULONG>());
  EXPECT_EQ(spelled("BOOL"), type_spelling<BOOL>());
  // The pointer cases check that peeled stars are put back after the mapped name, including on a
  // type such as LPWSTR that is already a pointer.
  EXPECT_EQ(spelled("UINT64*"), type_spelling<UINT64*>());
  EXPECT_EQ(spelled("LPWSTR*"), type_spelling<LPWSTR*>());
  EXPECT_EQ(spelled("LPCWSTR"), type_spelling<LPCWSTR>());
  EXPECT_EQ(spelled("HWND*"), type_spelling<HWND*>());
  EXPECT_EQ(spelled("RECT"), type_spelling<RECT>());
  EXPECT_EQ(spelled("REFIID"), type_spelling<REFIID>());
  EXPECT_EQ(spelled("VARIANT*"), type_spelling<VARIANT*>());
  // Names outside the map must pass through unchanged and still equal the compiler's spelling.
  EXPECT_EQ(spelled("EventRegistrationToken"), type_spelling<EventRegistrationToken>());
  EXPECT_EQ(spelled("ICoreWebView2Cookie**"), type_spelling<ICoreWebView2Cookie**>());
}

// Checks both directions: each table interface other than IUnknown must be declared with the same
// iid text and base, and the last loop fails any declared interface the table does not name.
TEST(WebView2Declarations, InterfaceIdsAndBasesMatchTheTable) {
  const nlohmann::json facts = load_facts();
  ASSERT_TRUE(facts.is_object());
  std::map<std::string, DeclaredInterface> declared;
  // Keyed by name; if two declared entries share a name, emplace keeps the first.
  for (const DeclaredInterface& item : declared_interfaces()) declared.emplace(item.name, item);
  std::set<std::string> expected;
  for (const auto& item : facts["interfaces"]) {
    const std::string name = item["name"];
    if (name == "IUnknown") continue;
    expected.insert(name);
    auto found = declared.find(name);
    if (found == declared.end()) {
      ADD_FAILURE() << name << " is not declared";
      continue;
    }
    EXPECT_EQ(guid_text(found->second.iid), item["iid"].get<std::string>()) << name;
    EXPECT_EQ(found->second.base, item["base"].get<std::string>()) << name;
    EXPECT_TRUE(found->second.derives_from_base) << name;
  }
  for (const auto& [name, item] : declared)
    EXPECT_TRUE(expected.contains(name)) << name << " is not in the table";
}

TEST(WebView2Declarations, EveryMethodSitsInItsSlotWithTheTablesTypes) {
  const nlohmann::json facts = load_facts();
  ASSERT_TRUE(facts.is_object());
  // Keyed by interface and method name together, since the same method name can appear on several
  // interfaces.
  std::map<std::pair<std::string, std::string>, DeclaredMethod> declared;
  for (const DeclaredMethod& method : declared_methods()) {
    declared.emplace(std::pair(method.interface_name, method.name), method);
  }
  std::size_t compared = 0;
  for (const auto& item : facts["interfaces"]) {
    const std::string name = item["name"];
    if (name == "IUnknown") continue;
    std::size_t highest = 0;
    for (const auto& method : item["methods"]) {
      const std::string method_name = method["name"];
      auto found = declared.find({name, method_name});
      if (found == declared.end()) {
        ADD_FAILURE() << name << "::" << method_name << " is not declared";
        continue;
      }
      const DeclaredMethod& got = found->second;
      const std::string where = name + "::" + method_name;
      // A slot that is off by one would make a call through the vtable reach the neighbouring
      // method.
      EXPECT_EQ(got.slot, method["slot"].get<std::size_t>()) << where;
      EXPECT_EQ(got.returns, spelled(method["returns"])) << where;
      std::vector<std::string> params;
      for (const auto& param : method["params"]) params.push_back(spelled(param["type"]));
      EXPECT_EQ(got.params, params) << where;
      // Slots are counted from zero, so an interface whose table slot_count is 10 must have its
      // highest matched slot at 9.
      highest = std::max(highest, got.slot);
      ++compared;
    }
    // The last slot the table knows is declared: the vtable is complete.
    EXPECT_EQ(highest + 1, item["slot_count"].get<std::size_t>()) << name;
  }
  // compared counts table methods that were found; if it is less than the number declared, some
  // declared method has no table entry.
  EXPECT_EQ(compared, declared.size()) << "declared methods the table does not list";
}

TEST(WebView2Declarations, EnumValuesMatchTheTable) {
  const nlohmann::json facts = load_facts();
  ASSERT_TRUE(facts.is_object());
  std::size_t compared = 0;
  for (const DeclaredEnumerator& e : declared_enumerators()) {
    // Every declared enum must be four bytes wide, the size of the int the table's values are read
    // as.
    EXPECT_EQ(e.enum_size, 4u) << e.enum_name;
    const auto& values = facts["enums"][e.enum_name]["values"];
    ASSERT_TRUE(values.contains(e.name)) << e.name;
    EXPECT_EQ(e.value, values[e.name].get<int>()) << e.name;
    ++compared;
  }
  std::size_t listed = 0;
  // Sums every value the table lists across all enums; equal counts mean no table value was left
  // without a declared enumerator, since the loop above matched each declared one.
  for (const auto& [name, item] : facts["enums"].items()) listed += item["values"].size();
  EXPECT_EQ(compared, listed);
}

TEST(WebView2Declarations, StructsHaveTheTablesLayout) {
  // Compile-time checks of the x64 layout: the token is one 8-byte value, and RECT's four 4-byte
  // fields put bottom at offset 12.
  static_assert(sizeof(EventRegistrationToken) == 8 && alignof(EventRegistrationToken) == 8);
  static_assert(sizeof(RECT) == 16 && offsetof(RECT, bottom) == 12);
  // One pointer-sized entry per slot: a method reached by slot × 8.
  EXPECT_EQ(vtable_slot(&ICoreWebView2_3::ClearVirtualHostNameToFolderMapping), 72u);
  EXPECT_EQ(vtable_slot(&ICoreWebView2_3::Navigate), 5u);
}

}  // namespace
}  // namespace velto::shell::wv2
