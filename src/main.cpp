#include <iostream>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::cerr << "quenlark: not ready yet\n";
    return 1;
}
