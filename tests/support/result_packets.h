#pragma once

// Record lines of a small one-patient packet around the result lines a test gives, as the writers' tests use them.

#include <string>
#include <vector>

namespace ql::test {

// Header, patient and order record, then `rLines`, then the terminator.
inline std::vector<std::string> withResults(std::vector<std::string> rLines) {
    std::vector<std::string> r = {"H|\\^&|||K-1000|||||||||20240513101112|", "P|1||P-77||Muster^Max||19800201|M|",
                                  "O|1||12345|"};
    r.insert(r.end(), rLines.begin(), rLines.end());
    r.push_back("L|1|N");
    return r;
}

} // namespace ql::test
