# Lists the cvars and console commands that a program's sources declare, one
# "cvar <name>" or "command <name>" line each, sorted, for the test that
# compares them with what the running program lists. A name declared twice
# appears twice.
#   cmake -DSOURCES_FILE=<file with one source path a line> -DOUTPUT=<file> -P ScanRegistrations.cmake
# Declaration forms recognised (line comments are ignored):
#   Cvar <record>("name", ...)              Cvar <record>(CVAR_STRING, "name", ...)
#   RegisterCommand("name", ...)            {"name", Cmd<Handler>}   (a command table entry)
#   {"name", commands::<Handler>, ...}      (the game's command table)
# A declaration written another way is missed here, and the test then reports
# its name as listed by the program but not found in the sources.
if(NOT SOURCES_FILE OR NOT OUTPUT)
  message(FATAL_ERROR "ScanRegistrations: SOURCES_FILE and OUTPUT are required")
endif()
file(STRINGS "${SOURCES_FILE}" sources)

set(blank "[ \t\r\n]*")
set(name_chars "[A-Za-z0-9_+.-]+")
set(cvar_pattern "(^|[^A-Za-z0-9_:])Cvar[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*${blank}[({]${blank}(CVAR_[A-Z]+${blank},${blank})?\"${name_chars}\"")
set(register_pattern "(^|[^A-Za-z0-9_])RegisterCommand${blank}\\(${blank}\"${name_chars}\"")
set(table_pattern "{${blank}\"${name_chars}\"${blank},${blank}(&?Cmd[A-Za-z0-9_]*${blank}}|commands::)")

set(lines "")
foreach(source IN LISTS sources)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "ScanRegistrations: source '${source}' not found")
  endif()
  file(READ "${source}" text)
  # Semicolons and brackets would split or group CMake list items.
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "[" " " text "${text}")
  string(REPLACE "]" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  foreach(kind cvar register table)
    string(REGEX MATCHALL "${${kind}_pattern}" found "${text}")
    foreach(match IN LISTS found)
      string(REGEX MATCH "\"${name_chars}\"" quoted "${match}")
      string(REPLACE "\"" "" name "${quoted}")
      if(kind STREQUAL "cvar")
        list(APPEND lines "cvar ${name}")
      else()
        list(APPEND lines "command ${name}")
      endif()
    endforeach()
  endforeach()
endforeach()

# Duplicates stay: a name declared twice is a second registration, which the
# registries refuse, and the test reports it.
list(SORT lines)
list(JOIN lines "\n" content)
file(WRITE "${OUTPUT}" "${content}\n")
