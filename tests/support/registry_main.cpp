// The test programs' main: the registry is made and started as the plug-in's entry point makes
// it, before any test runs.
#include "entry/registry_instance.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    orvanta::TheRegistry();
    return RUN_ALL_TESTS();
}
