#include "core/Xml.h"

#include "core/FileServer.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/Stream.h"

#include <atomic>
#include <cstring>

namespace kyv {

namespace {

std::atomic<uint32_t> g_xmlAllocCount{0};
std::atomic<uint32_t> g_xmlFreeCount{0};
std::atomic<bool> g_xmlAllocatorInstalled{false};

char* AllocText(size_t size) {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? static_cast<char*>(KYV_HEAP_ALLOC(heap, size)) : nullptr;
}

void FreeText(char* text) {
    if (!text) return;
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(text);
}

// Passes the library's output to a file handle. The library ends its lines
// with a line feed; each one is written as a lone carriage return. Line feeds
// inside text and comments become carriage returns too, which the parser's
// end-of-line handling reads back as line feeds.
class HandleWriter final : public pugi::xml_writer {
public:
    explicit HandleWriter(TextFileWriter& handle) : m_handle(handle) {}

    void write(const void* data, size_t size) override {
        const char* source = static_cast<const char*>(data);
        char piece[1024];
        while (size > 0) {
            const size_t count = size < sizeof(piece) ? size : sizeof(piece);
            for (size_t i = 0; i < count; ++i) piece[i] = source[i] == '\n' ? '\r' : source[i];
            if (m_handle.Write(piece, uint32_t(count)) != count) m_failed = true;
            source += count;
            size -= count;
        }
    }

    bool Failed() const { return m_failed; }

private:
    TextFileWriter& m_handle;
    bool m_failed = false;
};

// Finds the first element nested deeper than a limit. The library walks the
// tree without recursion, so a deep document costs no stack here.
class DepthFinder final : public pugi::xml_tree_walker {
public:
    explicit DepthFinder(uint32_t maxDepth) : m_maxDepth(maxDepth) {}

    bool for_each(pugi::xml_node& node) override {
        // depth() is 0 for the children of the document node.
        if (node.type() == pugi::node_element && uint32_t(depth()) >= m_maxDepth) {
            m_tooDeep = node;
            return false;
        }
        return true;
    }

    pugi::xml_node TooDeep() const { return m_tooDeep; }

private:
    uint32_t m_maxDepth;
    pugi::xml_node m_tooDeep;
};

} // namespace

void* XmlAlloc(size_t size) {
    MemoryHeap* heap = GetGlobalHeap();
    void* block = heap ? heap->Alloc(size, __FILE__, __LINE__, nullptr) : nullptr;
    if (block) g_xmlAllocCount.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void XmlFree(void* block) {
    if (!block) return;
    g_xmlFreeCount.fetch_add(1, std::memory_order_relaxed);
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(block);
}

void InstallXmlAllocator() {
    // Blocks taken by one pair of functions must go back to the same pair, so
    // the hooks are set once and never changed again.
    if (g_xmlAllocatorInstalled.exchange(true)) return;
    pugi::set_memory_management_functions(XmlAlloc, XmlFree);
}

bool IsXmlAllocatorInstalled() { return g_xmlAllocatorInstalled.load(); }
uint32_t GetXmlAllocCount() { return g_xmlAllocCount.load(std::memory_order_relaxed); }
uint32_t GetXmlFreeCount() { return g_xmlFreeCount.load(std::memory_order_relaxed); }

namespace xml {

// --- Node ---------------------------------------------------------------------

int32_t Node::Type(pugi::xml_node_type kind) {
    switch (kind) {
    case pugi::node_document: return TYPE_DOCUMENT;
    case pugi::node_element: return TYPE_ELEMENT;
    case pugi::node_comment: return TYPE_COMMENT;
    case pugi::node_pcdata: return TYPE_PCDATA;
    case pugi::node_cdata: return TYPE_CDATA;
    default: return TYPE_OTHER;
    }
}

namespace {

bool CanHoldElements(const Node& parent) {
    const pugi::xml_node_type kind = parent.type();
    return kind == pugi::node_document || kind == pugi::node_element;
}

// Names the new element; an element whose name cannot be stored is removed
// again so that no nameless element is left in the tree.
Node NameElement(const Node& parent, pugi::xml_node created, const char* name) {
    if (!created) return Node();
    if (!created.set_name(name)) {
        pugi::xml_node(parent).remove_child(created);
        return Node();
    }
    return Node(created);
}

} // namespace

Node Node::AppendChild(const Node& parent, const char* name) {
    if (!name || !CanHoldElements(parent)) return Node();
    pugi::xml_node target = parent;
    return NameElement(parent, target.append_child(pugi::node_element), name);
}

Node Node::InsertChildAfter(const Node& parent, const Node& sibling, const char* name) {
    if (!name || !CanHoldElements(parent)) return Node();
    pugi::xml_node target = parent;
    if (sibling.empty()) return NameElement(parent, target.append_child(pugi::node_element), name);
    if (sibling.parent() != target) return Node();
    return NameElement(parent, target.insert_child_after(pugi::node_element, sibling), name);
}

Node Node::InsertChildBefore(const Node& parent, const Node& sibling, const char* name) {
    if (!name || !CanHoldElements(parent)) return Node();
    pugi::xml_node target = parent;
    if (sibling.empty()) return NameElement(parent, target.append_child(pugi::node_element), name);
    if (sibling.parent() != target) return Node();
    return NameElement(parent, target.insert_child_before(pugi::node_element, sibling), name);
}

// --- Document -----------------------------------------------------------------

Document::Document() {
    m_result.status = pugi::status_ok;
    m_result.offset = 0;
}

Document::~Document() {
    // The tree's strings point into the text: release the tree first.
    m_document.reset();
    FreeText(m_text);
}

bool Document::AdoptAndParse(char* text, size_t size) {
    text[size] = 0;
    m_document.reset();
    FreeText(m_text);
    m_text = text;
    m_result = m_document.load_buffer_inplace(m_text, size, pugi::parse_default, pugi::encoding_auto);
    if (m_result.status != pugi::status_ok) return false;
    DepthFinder finder(kMaxDepth);
    m_document.traverse(finder);
    if (const pugi::xml_node deep = finder.TooDeep()) {
        m_result.status = pugi::status_bad_start_element;
        m_result.offset = deep.offset_debug();
        KYV_LOG_ERROR("Xml: elements nested deeper than %u levels (at offset %td), document refused",
                      kMaxDepth, m_result.offset);
        m_document.reset();
        return false;
    }
    return true;
}

bool Document::LoadFromStream(Stream* stream) {
    if (!stream) return false;
    const uint32_t size = stream->GetSize();
    char* text = AllocText(size_t(size) + 1);
    if (!text) return false;
    const uint32_t read = size ? stream->Read(text, size) : 0;
    return AdoptAndParse(text, read <= size ? read : 0);
}

bool Document::LoadFromMemory(const void* data, size_t size) {
    if (!data && size) return false;
    if (size == SIZE_MAX) return false;
    char* text = AllocText(size + 1);
    if (!text) return false;
    if (size) memcpy(text, data, size);
    return AdoptAndParse(text, size);
}

bool Document::Load(const char* path) {
    if (!path) return false;
    TextFileWriter handle = GetFileServer()->Open(path, STREAM_READ);
    if (!handle.IsOpen()) {
        handle.Close();
        return false;
    }
    const bool parsed = LoadFromStream(handle.GetStream());
    handle.Close();
    return parsed;
}

bool Document::SaveToWriter(TextFileWriter& writer) const {
    if (!writer.IsOpen()) return false;
    HandleWriter output(writer);
    m_document.save(output, "  ", pugi::format_indent, pugi::encoding_utf8);
    return !output.Failed();
}

bool Document::Save(const char* path) const {
    if (!path) return false;
    TextFileWriter handle = GetFileServer()->Open(path, STREAM_WRITE);
    if (!handle.IsOpen()) {
        handle.Close();
        return false;
    }
    bool written = SaveToWriter(handle);
    // Push the buffered bytes out now so that a failed write is seen here
    // rather than lost in Close.
    handle.SetWriteThrough(true);
    handle.Flush();
    if (handle.GetStream()->HasError()) written = false;
    handle.Close();
    return written;
}

} // namespace xml
} // namespace kyv
