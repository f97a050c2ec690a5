# solvaran_discover_tests(<target>): lists every test of a GoogleTest program with ctest, one entry
# per test, found when ctest runs. The test program's own build uses it, and so does the test that
# checks what ctest's summary makes of a runner whose child tests skip or fail.
include(GoogleTest)

function(solvaran_discover_tests target)
    # Tests that only run as a child of another test (the *OnDisplay suites, which their runner
    # starts on a private X display, and the *ChildProcess bodies that a crash test kills) are
    # not listed on their own: run alone they could only skip, and ctest reports each test once.
    # ctest takes a test for skipped when gtest's skip marker appears anywhere in its output, so a
    # runner reports its children's skips in words (tests/plugin/shell/ApplicationProcessSupport.h).
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "-*OnDisplay.*:*.*ChildProcess"
        PROPERTIES ENVIRONMENT "SOLVARAN_TEST_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
