#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ql::test {

// A fresh directory under the system's temporary directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes bytes to a file below the directory (parent directories are created).
    void write(std::string_view relative, std::string_view bytes) const;
    // Reads a file below the directory; empty when missing.
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;
    // Copies a fixture tree (read-only source) into this directory.
    void copyFrom(const std::filesystem::path& source) const;

private:
    std::filesystem::path m_path;
};

// Path of a fixture below tests/data.
std::filesystem::path fixture(std::string_view relative);
std::string readFixture(std::string_view relative);

} // namespace ql::test
