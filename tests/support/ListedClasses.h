#pragma once
// The class counts of the last whole e_list of a console dump (a list ends
// with its "...N entities total" line), for the end-to-end runs that check
// what a level holds. The console keeps a few hundred rows, so a run dumps
// each list right after printing it.
#include <map>
#include <sstream>
#include <string>

namespace kyv::test {

inline std::map<std::string, int> LastListedClasses(const std::string& dump) {
    std::map<std::string, int> current, last;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("entities total") != std::string::npos) {
            last = current;
            current.clear();
            continue;
        }
        std::istringstream fields(line);
        int id = -1;
        std::string def, className;
        if (fields >> id >> def >> className) ++current[className];
    }
    return last;
}

} // namespace kyv::test
