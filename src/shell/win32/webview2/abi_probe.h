#pragma once
// Reads back what a COM declaration really says: the vtable slot of a method and the
// spelling of its types, as the compiler sees them. Used by the declaration check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <windows.h>

namespace velto::shell::wv2 {

struct DeclaredInterface {
  std::string name;
  std::string base;
  GUID iid;
  bool derives_from_base;
};

struct DeclaredMethod {
  std::string interface_name;
  std::string name;
  std::size_t slot;
  std::string returns;
  std::vector<std::string> params;
};

struct DeclaredEnumerator {
  std::string enum_name;
  std::string name;
  int value;
  std::size_t enum_size;
};

// The type as GCC spells it, without this namespace ("const wchar_t*", "tagRECT",
// "ICoreWebView2**").
template <class T>
std::string type_spelling() {
  std::string_view text = __PRETTY_FUNCTION__;
  const std::string_view marker = "T = ";
  text.remove_prefix(text.find(marker) + marker.size());
  text = text.substr(0, text.find_first_of(";]"));
  std::string spelled(text);
  const std::string prefix = "velto::shell::wv2::";
  for (std::size_t at; (at = spelled.find(prefix)) != std::string::npos;)
    spelled.erase(at, prefix.size());
  return spelled;
}

// GCC (Itanium C++ ABI, used by mingw-w64 too) encodes a pointer to a virtual member function
// as one plus the byte offset of its vtable entry.
template <class F>
std::size_t vtable_slot(F member) {
  static_assert(sizeof(F) == 2 * sizeof(void*));
  std::uintptr_t encoded = 0;
  std::memcpy(&encoded, &member, sizeof encoded);
  if ((encoded & 1u) == 0) return static_cast<std::size_t>(-1);  // not virtual
  return (encoded - 1) / sizeof(void*);
}

template <class R, class C, class... A>
DeclaredMethod declare_method(const char* interface_name, const char* name,
                              R (STDMETHODCALLTYPE C::*member)(A...)) {
  return {interface_name, name, vtable_slot(member), type_spelling<R>(), {type_spelling<A>()...}};
}

template <class T, class Base>
DeclaredInterface declare_interface(const char* name, const char* base) {
  return {name, base, T::iid, std::is_base_of_v<Base, T>};
}

template <class E>
DeclaredEnumerator declare_enumerator(const char* enum_name, const char* name, E value) {
  return {enum_name, name, static_cast<int>(value), sizeof(E)};
}

}  // namespace velto::shell::wv2
