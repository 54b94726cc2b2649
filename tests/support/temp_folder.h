// A new, empty folder under the system's temporary folder, for a test to work in.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace zarpel::testing {

inline std::filesystem::path make_temp_folder(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = fs::temp_directory_path() / (prefix + std::to_string(random()));
        // Made here or not at all: a folder already there belongs to someone else.
        if (fs::create_directory(path)) return path;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace zarpel::testing
