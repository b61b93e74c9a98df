// The test program's own main: started with kHoldMutexArgument it is the child
// of the cross-process mutex test, and GoogleTest never runs.
#include "platform/tests/PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <string_view>

int main(int argc, char** argv) {
    using namespace qel::platform::test;
    if (argc == 4 && std::string_view(argv[1]) == kHoldMutexArgument) {
        return HoldNamedMutexChild(argv[2], argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
