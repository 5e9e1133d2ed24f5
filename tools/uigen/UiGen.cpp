#include "tools/uigen/UiGen.h"

namespace kyv::uigen {

std::string WriteResourceList(const std::vector<UiGenListItem>& items) {
    std::string out;
    for (const UiGenListItem& item : items) {
        out += "Item {";
        if (!item.fileName.empty()) {
            const bool quote = item.fileName.find_first_of(" \t") != std::string::npos;
            out += quote ? " fileName \"" + item.fileName + "\"" : " fileName " + item.fileName;
        }
        if (!item.resourceType.empty()) out += " resourceType " + item.resourceType;
        if (!item.groups.empty()) {
            std::string groups;
            for (const std::string& group : item.groups) groups += (groups.empty() ? "" : " ") + group;
            out += item.groups.size() == 1 ? " loadingGroups " + groups : " loadingGroups \"" + groups + "\"";
        }
        out += " }\n";
    }
    return out;
}

} // namespace kyv::uigen
