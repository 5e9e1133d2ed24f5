/*
 * Keeps heap-allocated command records in a fixed array and finds them by a case-insensitive
 * linear scan. Register appends at m_count, so the slots below it are always filled and Find meets
 * the oldest match first. The free functions at the end forward to a single table that is built on
 * first use.
 */
#include "core/ConsoleCommand.h"

#include <new>

#include "core/CommandBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"

namespace kyv {

CommandTable::~CommandTable() {
    Free();
}

ConsoleCommand* CommandTable::Register(const char* name, CommandHandler handler,
                                       CompletionHandler completion) {
    if (StrIsEmpty(name)) {
        KYV_LOG_ERROR("console command without a name refused");
        return nullptr;
    }
    if (m_count >= kMaxCommands) {
        KYV_LOG_ERROR("console command '%s' refused: the table holds %u commands", name,
                      kMaxCommands);
        return nullptr;
    }
    // The nothrow form gives null on failure, so the table is still unchanged when this is
    // reported.
    ConsoleCommand* command = new (std::nothrow) ConsoleCommand;
    if (command == nullptr) {
        KYV_LOG_ERROR("console command '%s' refused: out of memory", name);
        return nullptr;
    }
    command->m_name = name;
    command->m_handler = handler;
    command->m_completion = completion;
    // A repeated name is not refused: Find keeps returning the earlier record.
    m_commands[m_count++] = command;
    return command;
}

ConsoleCommand* CommandTable::Find(const char* name) const {
    if (name == nullptr) return nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (StrICmp(m_commands[i]->m_name, name) == 0) return m_commands[i];
    }
    return nullptr;
}

ConsoleCommand* CommandTable::GetByIndex(int32_t index) const {
    if (index < 0 || uint32_t(index) >= m_count) return nullptr;
    return m_commands[index];
}

void CommandTable::Free() {
    // An emptied table has m_count 0, so the destructor does nothing after an earlier Free.
    while (m_count > 0) {
        --m_count;
        delete m_commands[m_count];
        m_commands[m_count] = nullptr;
    }
}

CommandTable& GetCommandTable() {
    // Built on the first call, so static constructors in other source files can already register
    // commands.
    static CommandTable table;
    return table;
}

ConsoleCommand* RegisterCommand(const char* name, CommandHandler handler, CompletionHandler completion) {
    return GetCommandTable().Register(name, handler, completion);
}

ConsoleCommand* FindCommand(const char* name) {
    return GetCommandTable().Find(name);
}

ConsoleCommand* GetCommandByIndex(int32_t index) {
    return GetCommandTable().GetByIndex(index);
}

uint32_t GetCommandCount() {
    return GetCommandTable().GetCount();
}

void FreeCommands() {
    GetCommandTable().Free();
    ClearAliases();
}

} // namespace kyv
