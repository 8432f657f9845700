#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace quernix::testing {

// Makes the system fail with `error` the system call `call` (only those whose second argument is
// `request`, where one is given) of the calling thread and of the threads and programs it starts
// after; false where it cannot. Calls only the system, so that it may run between a fork and an
// exec.
inline bool refuseCalls(long call, int error, std::optional<std::uint32_t> request = {}) {
    const std::uint8_t toAllow = request ? 3 : 1;
    sock_filter filter[6];
    std::size_t length = 0;
    filter[length++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    filter[length++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, toAllow);
    if (request) {
        // The low half of the argument, on a little-endian system.
        filter[length++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1]));
        filter[length++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *request, 0, 1);
    }
    filter[length++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | std::uint32_t(error));
    filter[length++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const sock_fprog program{static_cast<unsigned short>(length), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// As the seccomp profiles of containers do.
inline bool refuseUserfaultfd() {
    return refuseCalls(SYS_userfaultfd, EPERM);
}

} // namespace quernix::testing
