#include "halcyra3/kernel/Kernel.h"

#include <gtest/gtest.h>

namespace {

// After the tests of a run (under ctest: after each test, each in its own run), the kernel's
// block bookkeeping must still be sound, so every test that allocates, resizes or frees sample
// memory is also a test of the allocator's invariants.
class KernelBooksCheck : public ::testing::Environment {
public:
    void TearDown() override {
        if (halcyra::Kernel::started()) {
            EXPECT_EQ(halcyra::Kernel::instance().memoryFault(), "");
        }
    }
};

[[maybe_unused]] ::testing::Environment* const g_kernelBooksCheck =
    ::testing::AddGlobalTestEnvironment(new KernelBooksCheck);

} // namespace
