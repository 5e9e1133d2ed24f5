// Fuzz target: XML documents. Each input is loaded from memory; an admitted
// document is walked and saved again, and the saved text must load.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/FileServer.h"
#include "core/Xml.h"

namespace fuzz_xml {

using namespace kyv;

// Visits every node and attribute, as the game's readers do; without
// recursion, so a deep document does not end the walk on the stack.
size_t Walk(const pugi::xml_node& root) {
    size_t seen = 0;
    pugi::xml_node node = root;
    while (node) {
        seen += std::string(node.name()).size() + std::string(node.value()).size();
        for (const pugi::xml_attribute& a : node.attributes()) seen += std::string(a.value()).size() + a.as_int();
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling()) node = node.parent();
        if (!node || node == root) break;
        node = node.next_sibling();
    }
    return seen;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), InstallXmlAllocator(), true);
    (void)ready;

    fuzz::Reached();
    xml::Document document;
    if (!document.LoadFromMemory(data, size)) return 0;
    volatile size_t sink = Walk(document.Root());
    (void)sink;
    static const std::string saved = fuzz::TempRoot() + "/saved.xml";
    if (!document.Save(saved.c_str())) std::abort();
    xml::Document again;
    if (!again.Load(saved.c_str())) std::abort(); // what we write, we read
    return 0;
}

} // namespace fuzz_xml
