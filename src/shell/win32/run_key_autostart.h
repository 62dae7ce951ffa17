#pragma once
// Start at login through the user's Run key.
#include <string>

#include "shell/facilities.h"

namespace velto::shell::win32 {

class RunKeyAutostart final : public Autostart {
 public:
  // Before first use: the names the registration is made under.
  void configure(const std::string& identifier, const std::string& product_name);
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

 private:
  std::wstring value_name() const;

  std::string identifier_;
  std::string product_name_;
};

}  // namespace velto::shell::win32
