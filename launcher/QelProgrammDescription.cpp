/*
 * Supplies the program's fixed texts, resource locations and version data as constants compiled
 * into the getters. The constructor registers the resource bundles first, since the logos, the
 * icon and the pages behind the URLs are looked up by resource path. The about text and the build
 * number are derived from the version and build getters, so a release changes only those two
 * literals.
 */
#include "launcher/QelProgrammDescription.h"

#include <QCoreApplication>

// Resource bundles are registered when the program loads; registering them again when a
// description is made keeps them available to code that unregistered them meanwhile.
static void registerLauncherResources()
{
    // Q_INIT_RESOURCE declares an external function, so it must be used outside any namespace;
    // inside qel::main the link would fail.
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(texts);
}

namespace qel {
namespace main {

QelProgrammDescription::QelProgrammDescription()
{
    registerLauncherResources();
}

QelProgrammDescription::~QelProgrammDescription() = default;

QString QelProgrammDescription::getAboutText() const
{
    const QString text =
        QCoreApplication::translate(
            "QelProgrammDescription",
            "<big><b>Mavroscope</b></big><br/>Version: %1<br/>Build: %2  %4<br/>Qt Version: %3<br/><br/>"
            "<center><a href=\"qrc:///text/authors.html\"><img src=\":/image/about/supporter.png\"/></a>"
            "</center><br/><center><small>Thanks to everyone who supported this work.</small></center>");
    // The four values are filled in together and matched by number, not by place in the text: %4,
    // the architecture, stands before %3, the Qt version found at run time.
    return text.arg(getVersion(), getBuild(), QString::fromLatin1(qVersion()),
                    architectureName(getArchitecture()));
}

// The same address is written into the link of getAboutText, so both have to change together.
QUrl QelProgrammDescription::getAuthorsUrl() const
{
    return QUrl(QStringLiteral("qrc:///text/authors.html"));
}

QUrl QelProgrammDescription::getLicenseUrl() const
{
    return QUrl(QStringLiteral("qrc:///text/gpl-3.0-standalone.html"));
}

QString QelProgrammDescription::getProgramName() const
{
    return QStringLiteral("Mavroscope");
}

QString QelProgrammDescription::getShortName() const
{
    return QStringLiteral("QEL");
}

// Pixmaps and icons take the ":/" resource path, while the URLs above need the qrc scheme.
QPixmap QelProgrammDescription::getVerticalLogo() const
{
    return QPixmap(QStringLiteral(":/image/about/qel-logo-vertical.png"));
}

QIcon QelProgrammDescription::getWindowIcon() const
{
    return QIcon(QStringLiteral(":/image/about/windowicon.png"));
}

QPixmap QelProgrammDescription::getLogo() const
{
    return QPixmap(QStringLiteral(":/image/about/qel-logo.png"));
}

bool QelProgrammDescription::getOption1() const { return true; }
bool QelProgrammDescription::getOption2() const { return true; }
bool QelProgrammDescription::getOption3() const { return true; }
bool QelProgrammDescription::getOption4() const { return true; }

int QelProgrammDescription::getBuildNumber() const
{
    return buildNumberOf(getBuild());
}

QString QelProgrammDescription::getBuild() const
{
    static const QString build = QStringLiteral("1810");
    return build;
}

QString QelProgrammDescription::getVersion() const
{
    static const QString version = QStringLiteral("2.1");
    return version;
}

QString QelProgrammDescription::getManualPath() const
{
    return QStringLiteral("/qel_manual.pdf");
}

} // namespace main
} // namespace qel
