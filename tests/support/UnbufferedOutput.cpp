// A test program's report reaches ctest even when the program ends before
// the C runtime flushes its buffers: on Windows a pipe is fully buffered.
#include <cstdio>

namespace {
const int unbuffered = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return 0;
}();
} // namespace
