// The driver tests' own main: started with kHoldTimingMutexArgument the
// program is the second process of the workgroup tests, and no test runs.
#include "asa/tests/DriverTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == qel::test::kHoldTimingMutexArgument) {
        return qel::test::HoldConnectionTimingMutex(argv[2], std::stoi(argv[3]));
    }
    if (argc == 5 && std::string_view(argv[1]) == qel::test::kHoldDatabaseBusyArgument) {
        return qel::test::HoldDatabaseBusy(argv[2], argv[3], std::stoi(argv[4]));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
