/*
 * Gives the tests a C locale whose decimal point is a comma. It tries a few installed locales
 * first. Only if none works does it build de_DE with localedef into the temporary folder, point
 * LOCPATH there and try again. The destructor restores "C" and removes LOCPATH.
 */
#include "tests/support/CommaLocale.h"

#include <QFile>
#include <QProcess>

#include <clocale>

namespace zk::test {

CommaLocale::CommaLocale()
{
    // The second tryLocales runs only when compiling succeeded, so the locale names are looked up
    // again with LOCPATH already set.
    if (!tryLocales())
        compileGerman() && tryLocales();
}

CommaLocale::~CommaLocale()
{
    std::setlocale(LC_ALL, "C");
    qunsetenv("LOCPATH");
}

bool CommaLocale::tryLocales()
{
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',')
            return m_active = true;
    }
    return false;
}

bool CommaLocale::compileGerman()
{
    if (!m_dir.isValid())
        return false;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                                  QStringLiteral("UTF-8"), m_dir.path() + QStringLiteral("/de_DE.UTF-8")});
    // A timeout or an exit code above 1 counts as failure, so exit code 1 still lets LOCPATH be
    // set.
    if (!localedef.waitForFinished(60000) || localedef.exitCode() > 1)
        return false;
    qputenv("LOCPATH", QFile::encodeName(m_dir.path()));
    return true;
}

} // namespace zk::test
