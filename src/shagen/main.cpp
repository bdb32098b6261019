// Quenlark_SHAGenerator: writes the SHA-1 checksum of one file as 40 lower-case hexadecimal digits to "hash.txt" in
// the current directory. The LDT 3.0 writer of the main program starts it and reads the result.
//
// The checksum is taken over the file's text as 7-bit ASCII: every byte above 127 counts as "?". The tool shows
// nothing and always exits with status 0; on any failure it leaves no new "hash.txt" behind, so the caller notices
// the missing result. An existing "hash.txt" is only ever replaced by a complete new one.

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Digest of the file with bytes above 127 replaced by '?'; false when the file cannot be read.
bool sha1OfFile(const char* path, std::array<unsigned char, EVP_MAX_MD_SIZE>& digest, unsigned& digestLen) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1;
    std::array<unsigned char, 65536> buf;
    while (ok) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        for (std::size_t i = 0; i < n; ++i)
            if (buf[i] > 127)
                buf[i] = '?';
        if (n > 0 && EVP_DigestUpdate(ctx, buf.data(), n) != 1)
            ok = false;
        if (n < buf.size()) {
            if (std::ferror(in))
                ok = false;
            break;
        }
    }
    ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), &digestLen) == 1 && digestLen == 20;
    EVP_MD_CTX_free(ctx);
    std::fclose(in);
    return ok;
}

// Writes the text under a temporary name and renames it over "hash.txt", so a reader never sees a partial file.
bool writeHashFile(const std::string& text) {
    std::string tmp = "hash.txt." + std::to_string(::getpid()) + ".part";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), "hash.txt") == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0')
        return 0;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned digestLen = 0;
    if (!sha1OfFile(argv[1], digest, digestLen))
        return 0;
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < digestLen; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    writeHashFile(text);
    return 0;
}
