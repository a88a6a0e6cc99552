#include "shell/instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "child_process.h"
#include "scratch_dir.h"

using est::InstanceLock;

TEST(Instance, CountsTheCopiesThatHoldASlot) {
    zz_test::ScratchDir scratch("zz_inst_");
    const std::filesystem::path& dir = scratch.path();
    {
        InstanceLock first(dir.string());
        ASSERT_EQ(first.error(), "");
        EXPECT_EQ(first.count(), 1);
        {
            InstanceLock second(dir.string());  // a second copy (its own open of the file)
            EXPECT_EQ(second.count(), 2);
        }
        // a copy in another process sees us; its end frees its slot
        pid_t pid = zz_test::fork_child();
        if (pid == 0) {
            InstanceLock child(dir.string());
            ::_exit(child.count() == 2 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        InstanceLock third(dir.string());
        EXPECT_EQ(third.count(), 2);
    }
    InstanceLock again(dir.string());
    EXPECT_EQ(again.count(), 1);
}
