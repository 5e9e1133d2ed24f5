#pragma once
// The XML layer: documents read and written through the file server on top of
// pugixml, a node handle with the few helpers that create elements, and the
// hooks that route pugixml's memory through the Global heap.
//
// Everything beyond loading, saving and creating elements (attributes,
// walking children and siblings, values) is done with pugixml's own node
// operations: kyv::xml::Node is a pugi::xml_node and offers all of them.
#include <cstddef>
#include <cstdint>

#include <pugixml.hpp>

namespace kyv {

class Stream;
class TextFileWriter;

// pugixml's global allocation functions: blocks from the Global heap (no
// owner tag). Each successful allocation and each free of a non-null block is
// counted.
void* XmlAlloc(size_t size);
void XmlFree(void* block);
// Installs XmlAlloc and XmlFree as pugixml's allocation functions. Called once
// at start-up, after the file server and before any document is loaded; a
// second call does nothing.
void InstallXmlAllocator();
bool IsXmlAllocatorInstalled();
// The allocation counters (successful allocations, frees of non-null blocks).
uint32_t GetXmlAllocCount();
uint32_t GetXmlFreeCount();

namespace xml {

// The engine's handle on one node: the library node record or null (the
// empty node). Passed by reference or by value; it owns nothing.
class Node : public pugi::xml_node {
public:
    // Engine node types.
    enum : int32_t {
        TYPE_DOCUMENT = 0,
        TYPE_ELEMENT = 1,
        TYPE_COMMENT = 2,
        TYPE_PCDATA = 3,
        TYPE_CDATA = 4,
        TYPE_OTHER = 5, // any other kind, or no node
    };

    Node() = default;
    Node(const pugi::xml_node& node) : pugi::xml_node(node) {}

    bool IsEmpty() const { return empty(); }
    // The engine type of a library node kind (table above).
    static int32_t Type(pugi::xml_node_type kind);
    // The engine type of this node (TYPE_OTHER for the empty node).
    int32_t GetType() const { return Type(type()); }

    // Element creation. The parent must be a document or an element and the
    // name must not be null; otherwise the result is the empty node, as it is
    // when the library cannot allocate the node.
    //
    // A new element with the name as the parent's last child.
    static Node AppendChild(const Node& parent, const char* name);
    // A new element right after sibling; with an empty sibling, appended as
    // the last child. A sibling that is not a child of parent gives the empty
    // node and creates nothing.
    static Node InsertChildAfter(const Node& parent, const Node& sibling, const char* name);
    // A new element right before sibling; with an empty sibling, appended as
    // the last child. A sibling that is not a child of parent gives the empty
    // node and creates nothing.
    static Node InsertChildBefore(const Node& parent, const Node& sibling, const char* name);
};

// An XML document: the file's text (owned, parsed in place, so the library's
// strings point into it), the library's document and the last parse result.
class Document {
public:
    // Elements nested deeper than this are refused at load: saving indents
    // every line by its depth, so a deep tree would save in quadratic size.
    static constexpr uint32_t kMaxDepth = 256;

    // An empty document: no text, a fresh root.
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Loads and parses a file through the file server. False when the file
    // cannot be opened (the document keeps its previous text and tree), when
    // its text cannot be allocated (likewise), or when the parse fails (the
    // status and offset are kept; see GetParseResult). An element nested
    // deeper than kMaxDepth fails the parse too: one ERROR line, an empty
    // tree, status pugi::status_bad_start_element at that element's offset.
    bool Load(const char* path);
    // The same from the remaining bytes of a stream (read from its position).
    bool LoadFromStream(Stream* stream);
    // The same from a copy of size bytes at data.
    bool LoadFromMemory(const void* data, size_t size);

    // Saves the tree through the file server: the declaration
    // <?xml version="1.0"?>, then the tree indented by two spaces per level;
    // every line ends with a single carriage return. False when the file
    // cannot be created or the stream reports a write error.
    bool Save(const char* path) const;
    // Writes the same bytes through an open handle (which stays open). False
    // when the handle has no stream.
    bool SaveToWriter(TextFileWriter& writer) const;

    // The document node.
    Node Root() const { return Node(m_document); }
    pugi::xml_document& GetLibraryDocument() { return m_document; }
    const pugi::xml_document& GetLibraryDocument() const { return m_document; }

    // The last parse: status (pugi::status_ok is 0), the offset at which
    // parsing stopped, and the detected encoding.
    const pugi::xml_parse_result& GetParseResult() const { return m_result; }
    int32_t GetParseStatus() const { return int32_t(m_result.status); }
    ptrdiff_t GetParseOffset() const { return m_result.offset; }
    // The document's text (null when nothing was loaded).
    const char* GetText() const { return m_text; }

private:
    // Takes over text (size bytes plus a zero, from the Global heap), gives the
    // document a fresh root, frees the previous text and parses in place.
    bool AdoptAndParse(char* text, size_t size);

    char* m_text = nullptr;
    pugi::xml_document m_document;
    pugi::xml_parse_result m_result;
};

} // namespace xml
} // namespace kyv
