#pragma once

#include <QString>

// Puts one of Orvane's translations in force for as long as it lives (a test
// function, or a whole test case when made in initTestCase), and English
// again when it goes. Main thread; texts made before it stay as they were.
class TranslationScope
{
public:
    explicit TranslationScope(const QString &code);
    ~TranslationScope();

    TranslationScope(const TranslationScope &) = delete;
    TranslationScope &operator=(const TranslationScope &) = delete;

    // False when the translation could not be loaded (the test should fail).
    bool loaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};
