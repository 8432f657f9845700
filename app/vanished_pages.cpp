#include "app/vanished_pages.h"

#include "registry/model/written_mapping.h"

#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace quernix {
namespace {

std::uintptr_t pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void*) {
    // BUS_ADRERR is a mapped page with no file behind it any more; anything else is not ours.
    if (info->si_code == BUS_ADRERR) {
        const auto page = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(pageSize - 1);
        const int protection = PROT_READ | (inWrittenMapping(info->si_addr) ? PROT_WRITE : 0);
        if (mmap(reinterpret_cast<void*>(page), pageSize, protection,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
            return; // the access is tried again and now meets zeros
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void readVanishedFilePagesAsZeros() {
    pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

} // namespace quernix
