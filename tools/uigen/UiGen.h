#pragma once
// Writers of the UI's data files, shared by the tests and the fuzz seeds.
#include <string>
#include <vector>

namespace kyv::uigen {

// One item of a UI resource list. An empty field leaves its key out.
struct UiGenListItem {
    std::string fileName;     // written as it is; quoted when it holds a blank
    std::string resourceType; // a type name such as "STRING" (any text)
    std::vector<std::string> groups;
};

// The text of a resource list: one line per item,
//   Item { fileName <path> resourceType <TYPE> loadingGroups <GROUP> }
// with several groups given as one quoted value ("A B").
std::string WriteResourceList(const std::vector<UiGenListItem>& items);

} // namespace kyv::uigen
