// Developer benchmark: runs engine operations on a disk image or disk map and
// prints one line of figures per case. Not part of the program.
//   palimor_bench [--image FILE | --map FILE] [--out FOLDER] [--start SECTOR] [--keep] [--bad-after MiB]
//                 [--zeros] [--cut-gap KiB] [--bad-end] [CASE ...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchCases.h"

int main(int argc, char** argv) {
    bench::Options opt;
    std::vector<std::string> cases;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--image" && i + 1 < argc) opt.image = argv[++i];
        else if (a == "--map" && i + 1 < argc) opt.map = argv[++i];
        else if (a == "--out" && i + 1 < argc) opt.out = argv[++i];
        else if (a == "--keep") opt.keep = true;
        else if (a == "--start" && i + 1 < argc) opt.start = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--bad-after" && i + 1 < argc) opt.badAfterMiB = std::strtod(argv[++i], nullptr);
        else if (a == "--zeros") opt.zeroFree = true;
        else if (a == "--cut-gap" && i + 1 < argc) opt.cutGapKiB = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--bad-end") opt.badEnd = true;
        else if (a == "--help" || a == "-h") {
            std::printf("usage: palimor_bench [--image FILE | --map FILE] [--out FOLDER] [--start SECTOR] [--keep] "
                        "[--bad-after MiB] [--zeros] [--cut-gap KiB] [--bad-end] [CASE ...]\n"
                        "cases:\n");
            for (auto& c : bench::Cases()) std::printf("  %-16s %s\n", c.name, c.what);
            std::printf("\n");
            return 0;
        } else cases.push_back(a);
    }
    if (!bench::Prepare(opt)) return 2;
    int failed = 0;
    for (auto& c : bench::Cases()) {
        bool wanted = cases.empty();
        for (auto& n : cases) wanted |= n == c.name;
        if (wanted && !c.run(opt)) ++failed;
    }
    return failed ? 1 : 0;
}
