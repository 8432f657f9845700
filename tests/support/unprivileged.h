#pragma once

#include <cstdio>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quernix::testing {

// Runs `body` as a user who cannot read what another user locked away. Root reads every file,
// so where the test runs as root (as CI does) `body` runs in a forked child that has become the
// user nobody (group nogroup, no other groups); the child's failures are printed as it meets
// them and fail the test. Files `body` checks must be made by `body` itself, so that they belong
// to that user.
inline void asUnprivilegedUser(const std::function<void()>& body) {
    if (geteuid() != 0) {
        body();
        return;
    }
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody to run as";
    const group* nogroup = getgrnam("nogroup");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nogroup ? nogroup->gr_gid : nobody->pw_gid;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    ASSERT_NE(child, -1) << "cannot fork";
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0)
            _exit(2);
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child run as nobody ended by a signal";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks run as nobody failed (see above)";
}

} // namespace quernix::testing
