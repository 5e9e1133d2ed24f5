#pragma once
// The system clipboard's plain text, through SDL. Both fail (false / empty)
// while no video subsystem is up.
#include <cstddef>

namespace kyv::os {

bool SetClipboardPlainText(const char* text);
// Copies the clipboard's text into buffer (cut to size - 1 and terminated);
// false when there is no text or the clipboard cannot be read.
bool GetClipboardPlainText(char* buffer, size_t size);

} // namespace kyv::os
