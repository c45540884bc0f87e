#include "remote/CaptureCap.h"

#include <sys/resource.h>
#include <sys/stat.h>

namespace quorrin::remote {

bool captureOverCap(int fd)
{
    struct stat info { };
    return fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > kCaptureCap;
}

void limitCaptureInChild()
{
    // One byte over the cap, so that the file itself shows the client went past it.
    const struct rlimit fileSize {
        rlim_t(kCaptureCap + 1), rlim_t(kCaptureCap + 1)
    };
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    const struct rlimit noCore {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace quorrin::remote
