#pragma once
// What an App handle shares: the context, the backend, the runtime and the state store.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "shell/app.h"
#include "shell/interior/backend.h"
#include "shell/runtime.h"

namespace velto::shell {

struct AppCore {
  AppCore(AppContext context_in, std::shared_ptr<Backend> backend_in)
      : context(std::move(context_in)), backend(std::move(backend_in)) {}

  const AppContext context;
  const std::shared_ptr<Backend> backend;
  Runtime runtime;
  SetupStep setup;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;
};

}  // namespace velto::shell
