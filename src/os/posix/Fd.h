// A file descriptor owned until it is closed or released; shared by the
// posix implementations.
#pragma once

#include <unistd.h>

#include <utility>

namespace vt::os {

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

}  // namespace vt::os
