/*
 * Applies the requested language on construction and English, unconditionally, on destruction.
 */
#include "translationscope.h"

#include "base/languages.h"

TranslationScope::TranslationScope(const QString &code)
    : m_loaded(Languages::apply(code))
{
}

TranslationScope::~TranslationScope()
{
    Languages::apply(Languages::English);
}
