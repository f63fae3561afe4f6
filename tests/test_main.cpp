// The main() of every GoogleTest program but the GUI ones (whose harness has
// its own): each test runs with a home folder of its own.
#include <gtest/gtest.h>

#include "private_home.h"

int main(int argc, char** argv) {
    UsePrivateHome();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
