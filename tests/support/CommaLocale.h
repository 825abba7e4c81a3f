#pragma once
// Switches the process to a locale whose decimal mark is a comma, for tests of text that must not
// depend on the locale. When the machine has none installed, one is compiled into a temporary
// folder from the system's locale sources. The destructor puts the "C" locale back.
#include <QTemporaryDir>

namespace zk::test {

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;
    bool active() const { return m_active; }

private:
    bool tryLocales();
    bool compileGerman();
    QTemporaryDir m_dir;
    bool m_active = false;
};

} // namespace zk::test
