/*
 * Checks the XML layer over pugixml: building trees, saving, loading, refusing bad input and
 * counting the library's memory. Node adds checked ways to create elements and Document owns the
 * tree, its source text and the parse result, while the tests also read nodes through the
 * library's own calls. Saving goes through a TextFileWriter or straight to a path, loading from
 * memory, a stream or a path. The fixture installs the allocator hooks before any document exists
 * and gives each test its own folder.
 */
#include "core/Xml.h"

#include "core/FileServer.h"
#include "core/MemoryHeap.h"
#include "core/Stream.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kyv {
namespace {

using xml::Document;
using xml::Node;

class XmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the first document, so that memory is taken and returned through the same
        // pair of hooks. It runs for every test and so has to bear being called again.
        InstallXmlAllocator();
        char pattern[] = "/tmp/kyv_xml_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string PathOf(const char* name) const { return m_dir + "/" + name; }

    // Saves doc into a disk file through a handle and returns the file's bytes.
    std::string SaveBytes(const Document& doc, const char* name = "out.xml") {
        const std::string path = PathOf(name);
        // The writer is given the new disk stream, and IsOpen below tells whether the file could
        // be created.
        TextFileWriter handle(CreateDiskFileStream(path.c_str(), STREAM_WRITE), path.c_str());
        EXPECT_TRUE(handle.IsOpen());
        EXPECT_TRUE(doc.SaveToWriter(handle));
        // Closed before the file is read back, so the comparison sees the complete output.
        handle.Close();
        // Binary mode keeps the carriage returns as they were written.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Passes the length along, so the text is bounded by its size and not by a terminator.
    static bool LoadText(Document& doc, const std::string& text) {
        return doc.LoadFromMemory(text.data(), text.size());
    }

    std::string m_dir;
};

TEST_F(XmlTest, TypeMapsLibraryKinds) {
    const struct {
        pugi::xml_node_type kind;
        int32_t type;
    } cases[] = {
        {pugi::node_document, 0}, {pugi::node_element, 1}, {pugi::node_comment, 2},
        {pugi::node_pcdata, 3},   {pugi::node_cdata, 4},   {pugi::node_pi, 5},
        {pugi::node_declaration, 5}, {pugi::node_doctype, 5}, {pugi::node_null, 5},
    };
    // Declarations, doctypes, processing instructions and the null kind have no type of their own
    // and share 5, which is also what an empty Node reports.
    for (const auto& c : cases) EXPECT_EQ(Node::Type(c.kind), c.type) << int(c.kind);
    EXPECT_EQ(Node().GetType(), Node::TYPE_OTHER);
    Document doc;
    EXPECT_EQ(doc.Root().GetType(), Node::TYPE_DOCUMENT);
}

TEST_F(XmlTest, ElementCreationPlacesChildren) {
    // The list grows as B, BD, BCD, ABCD, ABCDE, ABCDEF. An empty sibling means append for both
    // insert calls, so F lands at the end although it was to be inserted "before".
    Document doc;
    Node root = Node::AppendChild(doc.Root(), "Scene");
    ASSERT_FALSE(root.IsEmpty());
    EXPECT_EQ(root.GetType(), Node::TYPE_ELEMENT);
    Node b = Node::AppendChild(root, "B");
    Node d = Node::AppendChild(root, "D");
    Node c = Node::InsertChildAfter(root, b, "C");
    Node a = Node::InsertChildBefore(root, b, "A");
    Node e = Node::InsertChildAfter(root, Node(), "E");  // empty sibling: appended
    Node f = Node::InsertChildBefore(root, Node(), "F"); // empty sibling: appended
    for (Node n : {b, d, c, a, e, f}) ASSERT_FALSE(n.IsEmpty());

    std::string order;
    // The walk uses the library's own child list, so it checks the real links and not just the
    // returned nodes.
    for (pugi::xml_node child : root.children()) order += child.name();
    EXPECT_EQ(order, "ABCDEF");
    EXPECT_EQ(std::string(c.parent().name()), "Scene");
}

TEST_F(XmlTest, ElementCreationRefusesBadArguments) {
    Document doc;
    Node root = Node::AppendChild(doc.Root(), "Root");
    Node child = Node::AppendChild(root, "Child");
    // A second top-level element, which gives the checks below a sibling that exists but has
    // another parent.
    Node other = Node::AppendChild(doc.Root(), "Other");
    Node grandChild = Node::AppendChild(child, "GrandChild");
    // A text node is a valid node that cannot have children, unlike the empty Node, so both kinds
    // of bad parent are covered.
    pugi::xml_node text = pugi::xml_node(root).append_child(pugi::node_pcdata);
    text.set_value("words");

    // A sibling that belongs to another parent, or is a grandchild.
    EXPECT_TRUE(Node::InsertChildAfter(root, other, "X").IsEmpty());
    EXPECT_TRUE(Node::InsertChildBefore(root, grandChild, "X").IsEmpty());
    // The parent itself is not one of its own children, so it is refused as a sibling as well.
    EXPECT_TRUE(Node::InsertChildAfter(root, root, "X").IsEmpty());
    // Parents that cannot hold elements.
    EXPECT_TRUE(Node::AppendChild(Node(), "X").IsEmpty());
    EXPECT_TRUE(Node::AppendChild(Node(text), "X").IsEmpty());
    EXPECT_TRUE(Node::InsertChildAfter(Node(text), Node(), "X").IsEmpty());
    EXPECT_TRUE(Node::InsertChildBefore(Node(), Node(), "X").IsEmpty());
    // No name.
    EXPECT_TRUE(Node::AppendChild(root, nullptr).IsEmpty());
    EXPECT_TRUE(Node::InsertChildAfter(root, child, nullptr).IsEmpty());

    // Nothing was created by the refused calls.
    int count = 0;
    // A refusal must also leave the tree untouched; a node that was added and then reported as
    // empty would show up here.
    for (pugi::xml_node n : root.children()) {
        (void)n;
        ++count;
    }
    EXPECT_EQ(count, 2); // Child and the text
    EXPECT_TRUE(root.child("X").empty());
}

TEST_F(XmlTest, SavedBytesUseCarriageReturnsAndTwoSpaceIndent) {
    Document doc;
    Node scene = Node::AppendChild(doc.Root(), "Scene");
    scene.append_attribute("version") = 3;
    Node entity = Node::AppendChild(scene, "Entity");
    entity.append_attribute("name") = "car";
    // With an empty sibling this appends, so ActionList becomes the only child of Entity and gets
    // the deepest indent.
    Node::InsertChildAfter(entity, Node(), "ActionList");
    Node::AppendChild(scene, "Text").text().set("hi");

    // The declaration is written although the tree holds none. An element with only text stays on
    // one line, since added line breaks would become part of its content.
    EXPECT_EQ(SaveBytes(doc), "<?xml version=\"1.0\"?>\r"
                              "<Scene version=\"3\">\r"
                              "  <Entity name=\"car\">\r"
                              "    <ActionList />\r"
                              "  </Entity>\r"
                              "  <Text>hi</Text>\r"
                              "</Scene>\r");
}

TEST_F(XmlTest, SaveAndLoadRoundTrip) {
    // The source mixes what is easily lost in a round trip: an escaped ampersand, a newline inside
    // an attribute, a newline inside text, a CDATA section and an empty element.
    const std::string source = "<?xml version=\"1.0\"?>\n"
                               "<Root a=\"1 &amp; 2\" b=\"line&#10;break\">\n"
                               "\t<Item id=\"7\">two\nlines</Item>\n"
                               "\t<!-- note -->\n"
                               "\t<Data><![CDATA[x < y]]></Data>\n"
                               "\t<Empty/>\n"
                               "</Root>\n";
    Document doc;
    ASSERT_TRUE(LoadText(doc, source));
    const std::string first = SaveBytes(doc, "first.xml");
    // The saved file has no newline byte at all, yet both the attribute and the Item text must
    // come back with '\n' below.
    EXPECT_EQ(first.find('\n'), std::string::npos);

    Document again;
    ASSERT_TRUE(LoadText(again, first));
    Node root = again.Root().child("Root");
    ASSERT_FALSE(root.IsEmpty());
    EXPECT_STREQ(root.attribute("a").value(), "1 & 2");
    EXPECT_STREQ(root.attribute("b").value(), "line\nbreak");
    EXPECT_STREQ(root.child("Item").child_value(), "two\nlines");
    EXPECT_EQ(root.child("Item").attribute("id").as_int(), 7);
    EXPECT_STREQ(root.child("Data").first_child().value(), "x < y");
    EXPECT_EQ(Node(root.child("Data").first_child()).GetType(), Node::TYPE_CDATA);
    EXPECT_FALSE(root.child("Empty").empty());
    // The same tree writes the same bytes.
    EXPECT_EQ(SaveBytes(again, "second.xml"), first);
}

TEST_F(XmlTest, ParseErrorKeepsStatusAndOffset) {
    Document doc;
    // The closing tag does not match the open <b>. The offset must fall inside the 10 characters
    // of the text, past its start.
    const std::string bad = "<a><b></a>";
    EXPECT_FALSE(LoadText(doc, bad));
    EXPECT_NE(doc.GetParseStatus(), 0);
    EXPECT_GT(doc.GetParseOffset(), 0);
    EXPECT_LE(doc.GetParseOffset(), ptrdiff_t(bad.size()));

    // The same document loads again after a failure, and the old status must not linger.
    EXPECT_TRUE(LoadText(doc, "<ok/>"));
    EXPECT_EQ(doc.GetParseStatus(), 0);
    EXPECT_FALSE(doc.Root().child("ok").empty());
}

// Saving indents each line by its depth, so a 35 KB chain of elements would
// save as tens of megabytes; loading refuses it instead.
TEST_F(XmlTest, ElementsNestedTooDeeplyAreRefusedAtLoad) {
    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    // Builds depth nested elements around the inner text: chain(2, "x") gives <e><e>x</e></e>.
    auto chain = [](uint32_t depth, const std::string& inside) {
        std::string text;
        for (uint32_t i = 0; i < depth; ++i) text += "<e>";
        text += inside;
        for (uint32_t i = 0; i < depth; ++i) text += "</e>";
        return text;
    };
    const uint32_t limit = Document::kMaxDepth;
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        ptrdiff_t offset; // of the refused element's name
    };
    // Each <e> takes 3 characters, so with 256 levels the refused name lies at 256 * 3 + 1 = 769.
    // In the branch case <r> is the first level and "<r><a/>" takes 7 characters, so 255 more
    // levels fit and the name lies at 7 + 255 * 3 + 1 = 773. Text and comments under the deepest
    // element do not count as a level. The last chain has 35 * 1024 / 7 = 5120 elements of 7 bytes
    // each.
    const Case cases[] = {
        {"at the limit", chain(limit, ""), true, 0},
        {"text and comments below the deepest element", chain(limit, "words<!-- note -->"), true, 0},
        {"one level more", chain(limit + 1, ""), false, ptrdiff_t(limit) * 3 + 1},
        {"a deep branch after a shallow one", "<r><a/>" + chain(limit, "") + "</r>", false, 7 + (ptrdiff_t(limit) - 1) * 3 + 1},
        {"35 KB of nesting", chain(35 * 1024 / 7, ""), false, ptrdiff_t(limit) * 3 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture spans all cases, so it is emptied to count the messages of one load only.
        log.Clear();
        Document doc;
        EXPECT_EQ(LoadText(doc, c.text), c.loads);
        if (c.loads) {
            EXPECT_EQ(doc.GetParseStatus(), 0);
            EXPECT_TRUE(log.Empty());
        } else {
            // The depth limit is reported through one of the library's own status values, so
            // callers need no extra error path.
            EXPECT_EQ(doc.GetParseStatus(), int32_t(pugi::status_bad_start_element));
            EXPECT_EQ(doc.GetParseOffset(), c.offset);
            EXPECT_TRUE(doc.Root().first_child().empty()); // nothing half-loaded
            EXPECT_EQ(log.CountContaining(LOG_ERROR, "Xml: elements nested deeper than 256 levels"), 1);
            EXPECT_EQ(log.Size(), 1u);
        }
    }
}

TEST_F(XmlTest, LoadFromStreamReadsWholeStream) {
    static const char kText[] = "<list><v>1</v><v>2</v></list>";
    // The block leaves out the terminator of kText, so the load has to go by the length of the
    // stream.
    char* block = static_cast<char*>(GetGlobalHeap()->Alloc(sizeof(kText) - 1));
    ASSERT_NE(block, nullptr);
    memcpy(block, kText, sizeof(kText) - 1);
    MemoryStream* stream = CreateMemoryStream(block, sizeof(kText) - 1, 0, true);
    ASSERT_NE(stream, nullptr);

    Document doc;
    EXPECT_TRUE(doc.LoadFromStream(stream));
    // The stream is released before the nodes are read, which shows that the document does not
    // depend on it after loading.
    stream->Release();
    int values = 0;
    for (pugi::xml_node v : doc.Root().child("list").children("v")) values += v.text().as_int();
    EXPECT_EQ(values, 3);
}

TEST_F(XmlTest, FailedOpenKeepsPreviousText) {
    Document doc;
    ASSERT_TRUE(LoadText(doc, "<keep/>"));
    // EXPECT_EQ on two char pointers compares addresses, so the check below demands the very same
    // buffer and not merely equal text.
    const char* text = doc.GetText();
    EXPECT_FALSE(doc.LoadFromStream(nullptr));
    EXPECT_EQ(doc.GetText(), text);
    EXPECT_FALSE(doc.Root().child("keep").empty());
}

TEST_F(XmlTest, SaveToClosedHandleFails) {
    Document doc;
    Node::AppendChild(doc.Root(), "a");
    // A writer that was given no stream counts as closed, and saving to it must return false.
    TextFileWriter closed;
    EXPECT_FALSE(doc.SaveToWriter(closed));
}

TEST_F(XmlTest, LibraryMemoryComesFromCountedHooks) {
    ASSERT_TRUE(IsXmlAllocatorInstalled());
    // The counters run on for the whole process, so only their differences say something about
    // this test.
    const uint32_t allocsBefore = GetXmlAllocCount();
    const uint32_t freesBefore = GetXmlFreeCount();
    {
        // The inner block ends the document's life before the final comparison; while it lives,
        // its pages would count as allocated but not freed.
        Document doc;
        Node root = Node::AppendChild(doc.Root(), "Root");
        // Enough nodes to need pages beyond the one inside the document.
        for (int i = 0; i < 2000; ++i) Node::AppendChild(root, "Element");
        EXPECT_GT(GetXmlAllocCount(), allocsBefore);
    }
    // Every block taken while the document lived went back.
    EXPECT_EQ(GetXmlAllocCount() - allocsBefore, GetXmlFreeCount() - freesBefore);
}

// Through the file server (absolute paths reach the disk without an index).
TEST_F(XmlTest, FileServerSaveThenLoad) {
    Document doc;
    Node root = Node::AppendChild(doc.Root(), "Relationships");
    Node row = Node::AppendChild(root, "Row");
    row.append_attribute("from") = "cop";
    row.append_attribute("to") = "racer";
    const std::string path = PathOf("table.xml");
    ASSERT_TRUE(doc.Save(path.c_str()));

    // The file is read directly from disk, so an error that saving and loading share could not
    // cancel itself out.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "<?xml version=\"1.0\"?>\r<Relationships>\r  <Row from=\"cop\" to=\"racer\" />\r"
                     "</Relationships>\r");

    Document loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    EXPECT_STREQ(loaded.Root().child("Relationships").child("Row").attribute("to").value(), "racer");
}

TEST_F(XmlTest, FileServerFailuresLeaveTheDocumentAlone) {
    Document doc;
    ASSERT_TRUE(LoadText(doc, "<keep/>"));
    const char* text = doc.GetText();
    // A missing file is noticed before the old content is dropped, so both the text buffer and the
    // tree stay in place.
    EXPECT_FALSE(doc.Load(PathOf("missing.xml").c_str()));
    EXPECT_EQ(doc.GetText(), text);
    EXPECT_FALSE(doc.Root().child("keep").empty());
    // A folder where the file should be cannot be written.
    EXPECT_FALSE(doc.Save(m_dir.c_str()));
    EXPECT_FALSE(doc.Load(nullptr));
    EXPECT_FALSE(doc.Save(nullptr));
}

// A device that refuses every write: the failure is reported, not hidden.
TEST_F(XmlTest, SaveReportsWriteErrors) {
    // Opening this Linux device works, but each write to it fails as if the disk were full. Save
    // must therefore pass on errors that come after a successful open.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Document doc;
    Node::AppendChild(doc.Root(), "a");
    EXPECT_FALSE(doc.Save("/dev/full"));
}

} // namespace
} // namespace kyv
