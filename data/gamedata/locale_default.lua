-- The languages the game can be played in, keyed by the upper-case name that
-- cl_lastLanguage and SetLanguage use. codePage (required) is the Windows code
-- page of the language's fonts and narrow texts; isHieroglyphic (optional)
-- marks a language whose narrow texts are UTF-8. uiResources (optional) names
-- the UI resource list of the language's texts (their group is named after
-- the language); the UI can switch only to a language that has one.
-- gamedata/locale.lua, when present, runs after this file and may change or
-- add entries.
locale = {
    languages = {
        ENGLISH = { codePage = 1252, uiResources = "ui\\uiresources_english.txt" },
        GERMAN = { codePage = 1252, uiResources = "ui\\uiresources_german.txt" },
        FRENCH = { codePage = 1252 },
        ITALIAN = { codePage = 1252 },
        SPANISH = { codePage = 1252 },
        POLISH = { codePage = 1250 },
        CZECH = { codePage = 1250 },
        HUNGARIAN = { codePage = 1250 },
        RUSSIAN = { codePage = 1251 },
        UKRAINIAN = { codePage = 1251 },
        JAPANESE = { codePage = 932, isHieroglyphic = true },
    },
}
