// Where the source and build trees are: from the environment when the test runner sets it,
// else as CMake configured this test.
#pragma once

#include <cstdlib>
#include <string>

namespace zarpel::testing {

inline std::string tree_source_dir() {
    const char* d = std::getenv("ZARPEL_SOURCE_DIR");
    return d != nullptr ? d : ZARPEL_TREE_SOURCE_DIR;
}

inline std::string tree_build_dir() {
    const char* d = std::getenv("ZARPEL_BUILD_DIR");
    return d != nullptr ? d : ZARPEL_TREE_BUILD_DIR;
}

}  // namespace zarpel::testing
