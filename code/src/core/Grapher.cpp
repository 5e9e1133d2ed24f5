// The grapher: graph selection, its commands and sample dumps.
#include "core/Grapher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "core/Console.h"
#include "core/Cvar.h"
#include "core/EngineConsoleCommands.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/StringUtils.h"

namespace kyv {

// Read by nothing yet (graphs are not drawn); never written to the user
// configuration.
Cvar g_cvarGrapherEnable("grapher_enable", "0", "Draws the active graphs", CVAR_SAVED | CVAR_NOSAVE);
Cvar g_cvarGrapherWidth("grapher_width", "0.95", "Grapher width (part of the screen)",
                        CVAR_SAVED | CVAR_NOSAVE, -3.402823466e+38f, 3.402823466e+38f);
Cvar g_cvarGrapherHeight("grapher_height", "0.95", "Grapher height (part of the screen)",
                         CVAR_SAVED | CVAR_NOSAVE, -3.402823466e+38f, 3.402823466e+38f);
Cvar g_cvarGrapherScaleLegend("grapher_scaleLegend", "50.0f", "Grapher legend scale",
                              CVAR_SAVED | CVAR_NOSAVE, -3.402823466e+38f, 3.402823466e+38f);
Cvar g_cvarGrapherAlign("grapher_align", "0", "Grapher alignment", CVAR_SAVED | CVAR_NOSAVE);
// Written by StoreSettings after a change of selection and read back through LoadSettings when the
// commands are registered.
Cvar g_cvarGrapherSettings(CVAR_STRING, "grapher_settings", "0",
                           "Active graphs as pairs of graph and bar index", CVAR_SAVED | CVAR_NOSAVE);

namespace {

struct GraphInfo {
    const char* name;
    uint32_t color;
};

// Indexed by GraphId, so the rows must stay in the order of that enum: a row's position picks the
// value that Sample stores and is the number kept in grapher_settings. Colours are not unique
// (Polys and User1 share one), so they cannot identify a graph.
constexpr GraphInfo kGraphs[Grapher::kGraphCount] = {
    {"FrameTime", 0xFF00FF00u},  {"Fps", 0xFFFF0000u},    {"Dips", 0xFF0000FFu},   {"Polys", 0xFFFFFF00u},
    {"WorldSpeed", 0xFFAA00FFu}, {"User0", 0xFF00FFFFu},  {"User1", 0xFFFFFF00u},  {"User2", 0xFFFF007Fu},
    {"prof01", 0xFF7F23FFu},     {"prof02", 0xFF7F7F22u}, {"prof03", 0xFFFF007Fu}, {"prof04", 0xFF12557Fu},
};

// Owned by Create and Destroy. The command handlers cope with null, so the commands may stay
// registered without a grapher.
Grapher* g_grapher = nullptr;

// Reads one number of a selection text: integers as they are, floating
// numbers truncated, a "-" before a number negates it (bars are stored
// signed), any other token 0. False at the end of the text.
bool ReadSelectionNumber(Lexan& lexan, int32_t& out) {
    LexanToken token;
    if (!lexan.ReadToken(token)) return false;
    out = 0;
    if (token.IsNumber()) {
        out = token.GetInt();
    } else if (token.IsChar('-')) {
        LexanToken next;
        // The number is only peeked at first, so a token after "-" that is no number stays for the
        // next read. The negation is done unsigned because negating the smallest int32_t would
        // overflow.
        if (lexan.PeekToken(next) && next.IsNumber() && lexan.ReadToken(next))
            out = int32_t(0u - uint32_t(next.GetInt()));
    }
    return true;
}

// The graph of a command's name argument; -1, said on the console, when
// there is none.
int32_t FindGraphOrSay(const char* name) {
    const int32_t index = Grapher::FindGraph(name);
    if (index < 0) ConsolePrint("Can't find graph '%s'\n", name);
    return index;
}

// Count includes the command itself, hence 3 for two arguments. Bar text that does not start with
// a number becomes 0 through atoi. Without a grapher the name is not looked up and nothing is
// printed.
void CmdActivateGraph(const CommandArgs& args) {
    if (args.Count() != 3) {
        ConsolePrint("Usage: /grapher_activateGraph <graph name> <bar index>\n");
        return;
    }
    Grapher* grapher = Grapher::Get();
    const int32_t index = grapher ? FindGraphOrSay(args[1]) : -1;
    if (index >= 0) grapher->Activate(index, int16_t(std::atoi(args[2])));
}

void CmdDeactivateGraph(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /grapher_deactivateGraph <graph name>\n");
        return;
    }
    Grapher* grapher = Grapher::Get();
    const int32_t index = grapher ? FindGraphOrSay(args[1]) : -1;
    // An inactive graph is passed over silently, which leaves grapher_settings untouched.
    if (index >= 0 && grapher->GetGraph(index).active) grapher->Deactivate(index);
}

// A sample count argument: decimal digits only, else 0 (refused later).
uint32_t SampleCount(const char* text) {
    if (StrIsEmpty(text)) return 0;
    uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + uint64_t(*c - '0');
        // Stopping at the first value past 32 bits keeps the 64-bit product from ever overflowing.
        // "5000000000" gives 0xFFFFFFFF, which is above kMaxDumpSamples and so is refused like 0.
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return uint32_t(value);
}

// With a single argument, that argument is the sample count and the file gets the default name; a
// file name is taken only together with a count. The count and the active graphs are checked
// before RequestDump is called, because RequestDump discards a pending dump even when it then
// refuses the new one.
void CmdDumpGraphs(const CommandArgs& args) {
    Grapher* grapher = Grapher::Get();
    if (grapher == nullptr || args.Count() > 3) return;
    uint32_t samples = Grapher::kDefaultDumpSamples;
    PathString name;
    if (args.Count() == 3) {
        name = args[1];
        name.SetExtension("txt");
        samples = SampleCount(args[2]);
    } else {
        if (args.Count() == 2) samples = SampleCount(args[1]);
        name = MakeGrapherDumpName(int64_t(std::time(nullptr))).c_str();
    }
    if (samples == 0 || samples > Grapher::kMaxDumpSamples) {
        // Only a typed count can fail this check, as the default lies in range, so the last
        // argument is the text to show.
        ConsolePrint("grapher_dumpGraphs: bad sample count '%s' (1 to %u)\n", args[args.Count() - 1],
                     Grapher::kMaxDumpSamples);
        return;
    }
    if (grapher->CountActive() == 0) {
        ConsolePrint("grapher_dumpGraphs: no active graph\n");
        return;
    }
    PathString path;
    if (!MakeUserFilePath(name.c_str(), path)) return;
    if (grapher->RequestDump(path.c_str(), samples))
        ConsolePrint("Dumping %u samples of %u graphs to '%s'\n", samples, grapher->GetDumpGraphCount(),
                     path.c_str());
}

// Offers "grapher_deactivateGraph <name>" for each active graph.
void CompleteDeactivateGraph(const CommandArgs&, CompletionList& list) {
    const Grapher* grapher = Grapher::Get();
    if (grapher == nullptr) return;
    // A lambda without captures converts to the plain function pointer, so the list travels
    // through user. The "%s" keeps the line from being read as a format.
    grapher->ListDeactivateCompletions(
        [](void* user, const char* line) { static_cast<CompletionList*>(user)->Add("%s", line); }, &list);
}

struct GrapherCommand {
    const char* name;
    CommandHandler handler;
};

constexpr GrapherCommand kCommands[] = {
    {"grapher_activateGraph", CmdActivateGraph},
    {"grapher_deactivateGraph", CmdDeactivateGraph},
    {"grapher_dumpGraphs", CmdDumpGraphs},
};

} // namespace

Grapher::Grapher() = default;

// Frees the samples without writing them; saving a partial dump is left to Destroy, which must do
// it before the delete.
Grapher::~Grapher() {
    FreeDump();
}

Grapher* Grapher::Create() {
    if (g_grapher == nullptr) {
        g_grapher = new (std::nothrow) Grapher();
        if (g_grapher == nullptr) KYV_LOG_ERROR("Grapher: cannot allocate the grapher");
    }
    return g_grapher;
}

void Grapher::Destroy() {
    // A run that ends before its dump is full (a "quit" after the request)
    // still gets the samples it took.
    if (g_grapher != nullptr && g_grapher->m_pending && g_grapher->m_samples != nullptr &&
        g_grapher->m_collected > 0)
        g_grapher->WriteDump();
    delete g_grapher;
    // Clearing the pointer makes Get answer null again and lets a later Create build a new
    // grapher.
    g_grapher = nullptr;
}

Grapher* Grapher::Get() {
    return g_grapher;
}

void Grapher::RegisterCommands() {
    RegisterCommands(GetCommandTable());
}

// Create has to run first if the stored selection is to be applied, since without a grapher only
// the commands are registered.
void Grapher::RegisterCommands(CommandTable& table) {
    for (const GrapherCommand& command : kCommands) {
        if (table.Find(command.name) == nullptr)
            table.Register(command.name, command.handler,
                           command.handler == CmdDeactivateGraph ? CompleteDeactivateGraph : nullptr);
    }
    if (g_grapher != nullptr) g_grapher->LoadSettings(g_cvarGrapherSettings.GetString());
}

// The comparison is exact, so "Fps" gives 1, while "fps" and "Prof01" give -1 (the table spells
// the latter "prof01").
int32_t Grapher::FindGraph(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < kGraphCount; ++i) {
        if (std::strcmp(kGraphs[i].name, name) == 0) return i;
    }
    return -1;
}

const char* Grapher::GetGraphName(int32_t index) {
    return index >= 0 && index < kGraphCount ? kGraphs[index].name : "";
}

uint32_t Grapher::GetGraphColor(int32_t index) {
    return index >= 0 && index < kGraphCount ? kGraphs[index].color : 0u;
}

// Clamping keeps the returned reference valid for every index: -5 gives FrameTime and 99 gives
// prof04.
const Grapher::Graph& Grapher::GetGraph(int32_t index) const {
    if (index < 0) index = 0;
    if (index >= kGraphCount) index = kGraphCount - 1;
    return m_graphs[index];
}

bool Grapher::Activate(int32_t index, int16_t bar) {
    if (index < 0 || index >= kGraphCount) return false;
    m_graphs[index].active = true;
    m_graphs[index].bar = bar;
    StoreSettings();
    return true;
}

// The bar keeps its value. A pending dump is not affected, because RequestDump has already noted
// which graphs it records.
bool Grapher::Deactivate(int32_t index) {
    if (index < 0 || index >= kGraphCount) return false;
    m_graphs[index].active = false;
    StoreSettings();
    return true;
}

uint32_t Grapher::CountActive() const {
    uint32_t count = 0;
    for (const Graph& graph : m_graphs) count += graph.active ? 1u : 0u;
    return count;
}

// With FrameTime on bar 3 and Dips on bar -1 the text is "0 3 2 -1 ". Graphs from index 8 on can
// be active but never appear in it.
void Grapher::StoreSettings() const {
    // At most 8 pairs of "index bar ": 8 x 10 characters.
    char text[128] = {};
    size_t length = 0;
    for (int32_t i = 0; i < kStoredGraphCount; ++i) {
        if (!m_graphs[i].active) continue;
        const int written =
            StrPrintf(text + length, sizeof(text) - length, "%d %d ", i, int32_t(m_graphs[i].bar));
        if (written > 0) length += size_t(written);
        // StrPrintf may report more characters than fitted; the clamp keeps the next offset inside
        // the buffer and the remaining size at least 1.
        if (length >= sizeof(text)) length = sizeof(text) - 1;
    }
    g_cvarGrapherSettings.SetFromString(text);
}

// "0 5 1 -2" switches on FrameTime with bar 5 and Fps with bar -2. An index without a bar at the
// end still counts, with bar 0, so the text "0" switches on FrameTime. Pairs with an index outside
// the table are read and skipped, which keeps the following pairs aligned. The cvar is not
// rewritten here.
void Grapher::LoadSettings(const char* text) {
    if (StrIsEmpty(text)) return;
    Lexan lexan;
    if (!lexan.LoadMemory(text, std::strlen(text), "grapher_settings", 0)) return;
    int32_t index = 0;
    while (ReadSelectionNumber(lexan, index)) {
        int32_t bar = 0;
        const bool hasBar = ReadSelectionNumber(lexan, bar);
        if (index >= 0 && index < kGraphCount) {
            m_graphs[index].active = true;
            m_graphs[index].bar = int16_t(bar);
        }
        if (!hasBar) break;
    }
}

bool Grapher::RequestDump(const char* path, uint32_t samples) {
    // The old buffer goes first, since its size belongs to the counts that are overwritten below.
    FreeDump();
    m_path = path != nullptr ? path : "";
    m_requested = samples;
    m_collected = 0;
    m_dumpGraphs = 0;
    for (int32_t i = 0; i < kGraphCount; ++i) {
        // The selection is frozen here, so switching graphs during the dump cannot change the row
        // width. With FrameTime and Dips active, m_dumpIndex starts with 0, 2 and m_dumpGraphs is
        // 2; 1000 samples then need 2000 floats.
        if (m_graphs[i].active) m_dumpIndex[m_dumpGraphs++] = i;
    }
    if (m_dumpGraphs == 0) return false;
    if (samples == 0 || samples > kMaxDumpSamples) {
        KYV_LOG_ERROR("Grapher: %u samples refused (1 to %u)", samples, kMaxDumpSamples);
        return false;
    }
    m_samples = new (std::nothrow) float[size_t(samples) * m_dumpGraphs];
    if (m_samples == nullptr) {
        KYV_LOG_ERROR("Grapher: cannot allocate %u samples of %u graphs", samples, m_dumpGraphs);
        return false;
    }
    // Set last, so that a refused request or a failed allocation leaves nothing pending.
    m_pending = true;
    return true;
}

bool Grapher::Sample(const float (&values)[kGraphCount]) {
    if (!m_pending || m_samples == nullptr) return false;
    if (m_collected < m_requested) {
        // Rows lie one after another: with 2 graphs, the fourth sample (m_collected 3) starts at
        // float 6.
        float* row = m_samples + size_t(m_collected) * m_dumpGraphs;
        for (uint32_t g = 0; g < m_dumpGraphs; ++g) row[g] = values[m_dumpIndex[g]];
        ++m_collected;
    }
    if (m_collected < m_requested) return false;
    const bool written = WriteDump();
    // The request ends even when the write failed, so it is not tried again on the next frame; the
    // result tells the caller which it was.
    FreeDump();
    return written;
}

bool Grapher::SampleFrame(float frameSeconds, uint32_t drawCalls, uint32_t primitives) {
    if (!m_pending) return false;
    float values[kGraphCount] = {};
    values[GRAPH_FrameTime] = frameSeconds * 1000.0f;
    // A frame of zero or negative duration gives 0 instead of a division by zero. A frame of 0.016
    // s gives 16 ms and 62.5 frames per second.
    values[GRAPH_Fps] = frameSeconds > 0.0f ? 1.0f / frameSeconds : 0.0f;
    values[GRAPH_Dips] = float(drawCalls);
    values[GRAPH_Polys] = float(primitives);
    return Sample(values);
}

void Grapher::ListDeactivateCompletions(void (*add)(void* user, const char* line), void* user) const {
    if (add == nullptr) return;
    for (int32_t i = 0; i < kGraphCount; ++i) {
        if (!m_graphs[i].active) continue;
        char line[64];
        StrPrintf(line, sizeof(line), "%s %s", "grapher_deactivateGraph", kGraphs[i].name);
        // The line lives in a local buffer that is gone after this iteration, so add must copy
        // whatever it wants to keep.
        add(user, line);
    }
}

// Writes the m_collected rows present, not m_requested, which lets Destroy use it for a partial
// dump. The buffer is left for the caller to free.
bool Grapher::WriteDump() {
    std::FILE* file = std::fopen(m_path.c_str(), "w");
    if (file == nullptr) {
        ConsolePrint("^1failed to write '%s'", m_path.c_str());
        return false;
    }
    for (uint32_t g = 0; g < m_dumpGraphs; ++g)
        std::fprintf(file, g == 0 ? "%s" : "\t%s", kGraphs[m_dumpIndex[g]].name);
    std::fputc('\n', file);
    for (uint32_t s = 0; s < m_collected; ++s) {
        const float* row = m_samples + size_t(s) * m_dumpGraphs;
        for (uint32_t g = 0; g < m_dumpGraphs; ++g)
            std::fprintf(file, g == 0 ? "%g" : "\t%g", double(row[g]));
        std::fputc('\n', file);
    }
    // The error flag has to be read before fclose ends the stream. The close is checked too,
    // because buffered text may reach the disk only then, and it comes first in the condition so
    // that the file is closed in either case.
    const bool ok = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !ok) {
        ConsolePrint("^1failed to write '%s'", m_path.c_str());
        return false;
    }
    if (m_collected < m_requested)
        ConsolePrint("Grapher: %u of %u samples written to '%s'", m_collected, m_requested, m_path.c_str());
    else
        ConsolePrint("Grapher: %u samples written to '%s'", m_collected, m_path.c_str());
    return true;
}

// Can be called repeatedly, as the pointer is null afterwards. Path and counts stay, so the
// getters still describe the last request after it has ended.
void Grapher::FreeDump() {
    delete[] m_samples;
    m_samples = nullptr;
    m_pending = false;
}

FixedString<64> MakeGrapherDumpName(int64_t stamp) {
    const std::time_t time = std::time_t(stamp);
    std::tm local = {};
    localtime_r(&time, &local);
    char text[64];
    // tm_mon is used as it comes, from 0 to 11: 5 March, 14:07:09 gives
    // "graphers-02.05-14.07.09.txt". The year is not part of the name.
    StrPrintf(text, sizeof(text), "graphers-%02d.%02d-%02d.%02d.%02d.txt", local.tm_mon, local.tm_mday,
              local.tm_hour, local.tm_min, local.tm_sec);
    return FixedString<64>(text);
}

} // namespace kyv
