#include <string_view>
#include <vector>

#include "host/dos/host_dos.h"
#include "joiner/joiner.h"

int main(int argc, char** argv) {
    host::dos::HostDos dos;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return joiner::run_joiner(dos, args);
}
