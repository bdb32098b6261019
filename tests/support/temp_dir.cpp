#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace ql::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quenlark-test-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make read-only test directories removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

void TempDir::write(std::string_view relative, std::string_view bytes) const {
    auto p = m_path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(std::string_view relative) const {
    std::ifstream in(m_path / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view relative) const {
    return std::filesystem::exists(m_path / relative);
}

void TempDir::copyFrom(const std::filesystem::path& source) const {
    std::filesystem::copy(source, m_path,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_path))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
}

std::filesystem::path fixture(std::string_view relative) {
    return std::filesystem::path(QL_TEST_DATA_DIR) / relative;
}

std::string readFixture(std::string_view relative) {
    std::ifstream in(fixture(relative), std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + std::string(relative));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace ql::test
