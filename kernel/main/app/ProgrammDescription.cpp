/*
 * Supplies the fallback answers for a program that does not override them: empty links and images,
 * a neutral name and version, and fixed switches. The about text and the build number are derived
 * from the other virtual getters, so a subclass that overrides those changes both without further
 * work.
 */
#include "kernel/main/app/ProgrammDescription.h"

#include <QtGlobal>

namespace qel {
namespace main {

ProgrammDescription::~ProgrammDescription() = default;

// The values are escaped because the text is HTML. All three are filled in by one arg call, so a
// "%2" inside a program name is not taken for a placeholder.
QString ProgrammDescription::getAboutText() const
{
    return QStringLiteral("<b>%1</b><br/>Version: %2<br/>Build: %3")
        .arg(getProgramName().toHtmlEscaped(), getVersion().toHtmlEscaped(), getBuild().toHtmlEscaped());
}

QUrl ProgrammDescription::getAuthorsUrl() const { return QUrl(); }
QUrl ProgrammDescription::getLicenseUrl() const { return QUrl(); }
QString ProgrammDescription::getProgramName() const { return QStringLiteral("qel"); }
QString ProgrammDescription::getShortName() const { return QStringLiteral("qel"); }
QPixmap ProgrammDescription::getVerticalLogo() const { return QPixmap(); }
QIcon ProgrammDescription::getWindowIcon() const { return QIcon(); }
QPixmap ProgrammDescription::getLogo() const { return QPixmap(); }
bool ProgrammDescription::getOption1() const { return false; }
bool ProgrammDescription::getOption2() const { return true; }
bool ProgrammDescription::getOption3() const { return true; }
bool ProgrammDescription::getOption4() const { return true; }
int ProgrammDescription::getBuildNumber() const { return buildNumberOf(getBuild()); }
QString ProgrammDescription::getBuild() const { return QStringLiteral("0"); }
QString ProgrammDescription::getVersion() const { return QStringLiteral("0.0"); }
QString ProgrammDescription::getManualPath() const { return QString(); }

// Decided when compiling, not by asking the machine: a 32-bit x86 build reports X86 on a 64-bit
// system too.
ProgrammDescription::ARCHITECTURE ProgrammDescription::getArchitecture() const
{
#if defined(__x86_64__) || defined(_M_X64)
    return X86_64;
#elif defined(__i386__) || defined(_M_IX86)
    return X86;
#else
    return UNKNOWN_ARCH;
#endif
}

QString ProgrammDescription::architectureName(int architecture)
{
    switch (architecture) {
    case UNKNOWN_ARCH:
        return QStringLiteral("UNKNOWN_ARCH");
    case X86:
        return QStringLiteral("x86");
    case X86_64:
        return QStringLiteral("x86_64");
    default:
        return QString();
    }
}

int ProgrammDescription::buildNumberOf(const QString &build)
{
    bool ok = false;
    // The whole text must be a decimal number: "42" gives 42, while "42b" and an empty text give 0
    // and a warning.
    const int number = build.toInt(&ok, 10);
    if (!ok) {
        qWarning("Couldn't convert build number");
        return 0;
    }
    return number;
}

} // namespace main
} // namespace qel
