#include "platform/parent.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace platform {

void end_with_parent() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the request took hold.
  if (getppid() != parent) raise(SIGKILL);
}

}  // namespace platform
