// The task loop's thread rules on the headless backend's loop.
#include "fixtures/task_loop_contract.h"
#include "shell/headless/state.h"

namespace velto::test {

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, TaskLoopContract, shell::headless::EventLoop);

}  // namespace velto::test
