/*
 * Builds DictionaryEntry values with only the fields a test cares about set; every other field
 * keeps the value a default-constructed DictionaryEntry has.
 */
#pragma once

#include "dictionary/DictionaryEntry.h"

#include <optional>

// Short ways to make the entries the dictionary tests feed the store.
inline DictionaryEntry word(const QString &text, std::optional<QString> language = std::nullopt, bool enabled = true)
{
    DictionaryEntry entry;
    entry.expansion = text;
    entry.language = std::move(language);
    entry.isEnabled = enabled;
    return entry;
}

// The trigger is always set, even when empty, so a test that needs it absent resets it afterwards.
inline DictionaryEntry replacement(const QString &trigger, const QString &expansion, bool enabled = true)
{
    DictionaryEntry entry;
    entry.type = DictionaryEntryType::replacement;
    entry.trigger = trigger;
    entry.expansion = expansion;
    entry.isEnabled = enabled;
    return entry;
}
