// Fuzz target: the variable adjuster's texts. Each input is taken as an entry
// text and as a settings text (its first line the entry, the rest the
// settings): the entry splits into at most 5 words with a bounded name, the
// settings into at most 128 non-blank items without commas from the first
// 1,023 characters, and a rewrite that succeeds reads back within those
// bounds, holding the entry once (adding) or not at all (removing).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/VarAdjuster.h"

#include "FuzzSupport.h"

namespace fuzz_adjustersettings {

using namespace kyv;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckItems(const AdjusterSettingsItems& items) {
    Check(items.count <= AdjusterSettingsItems::kMaxItems);
    size_t total = 0;
    for (uint32_t i = 0; i < items.count; ++i) {
        const char* item = items.items[i];
        Check(item >= items.buffer && item < items.buffer + sizeof items.buffer);
        const size_t length = std::strlen(item);
        Check(length > 0 && std::strchr(item, ',') == nullptr);
        total += length;
    }
    Check(total <= AdjusterSettingsItems::kMaxChars);
}

// Items whose first word is `word`.
uint32_t CountFirstWord(const AdjusterSettingsItems& items, const char* word) {
    uint32_t count = 0;
    const size_t length = std::strlen(word);
    for (uint32_t i = 0; i < items.count; ++i) {
        const char* item = items.items[i];
        while (*item == ' ' || *item == '\t' || *item == '\n' || *item == '\r') ++item;
        if (std::strncmp(item, word, length) == 0 &&
            (item[length] == '\0' || item[length] == ' ' || item[length] == '\t' || item[length] == '\n' ||
             item[length] == '\r'))
            ++count;
    }
    return count;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size); // stops at a zero byte below

    fuzz::Reached();
    AdjusterEntryText parsed;
    if (ParseAdjusterEntryText(text.c_str(), parsed)) {
        Check(parsed.wordCount >= 1 && parsed.wordCount <= AdjusterEntryText::kMaxWords);
        Check(std::strlen(parsed.firstWord) <= AdjusterEntryText::kMaxText);
        Check(std::strlen(parsed.name) < AdjusterEntryText::kNameSize);
        Check(parsed.type >= -1 && parsed.type <= 3);
        Check(!parsed.hasStep || parsed.hasType);
    }

    AdjusterSettingsItems items;
    SplitAdjusterSettings(text.c_str(), items);
    CheckItems(items);

    const size_t newline = text.find('\n');
    const std::string entry = text.substr(0, newline == std::string::npos ? text.size() : newline);
    const std::string settings = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    char word[AdjusterEntryText::kMaxText + 1] = {};
    AdjusterEntryText entryParsed;
    // Checked for entries that read back as they are: no comma, no quotes,
    // no cut first word.
    if (std::strlen(entry.c_str()) <= AdjusterEntryText::kMaxText &&
        ParseAdjusterEntryText(entry.c_str(), entryParsed) && std::strchr(entry.c_str(), ',') == nullptr &&
        entry.find('"') == std::string::npos && entry.find('\'') == std::string::npos)
        std::snprintf(word, sizeof word, "%s", entryParsed.firstWord);

    char out[VarAdjuster::kSettingsSize];
    if (RewriteAdjusterSettingsAdd(settings.c_str(), entry.c_str(), out, sizeof out)) {
        Check(std::strlen(out) <= AdjusterSettingsItems::kMaxChars);
        AdjusterSettingsItems after;
        SplitAdjusterSettings(out, after);
        CheckItems(after);
        if (word[0]) Check(CountFirstWord(after, word) >= 1);
    }
    if (word[0] && RewriteAdjusterSettingsRemove(settings.c_str(), word, out, sizeof out)) {
        AdjusterSettingsItems after;
        SplitAdjusterSettings(out, after);
        CheckItems(after);
        Check(CountFirstWord(after, word) == 0);
    }
    return 0;
}

} // namespace fuzz_adjustersettings
