#pragma once

#include "kernel/KernelExport.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QUrl>

namespace qel {
namespace main {

/// Describes the program the framework runs: names, version and build, about text,
/// logos and the manual. The launcher hands a subclass to qel::init; the framework and
/// the modules read it for the whole run.
class KERNEL_EXPORT ProgrammDescription
{
public:
    enum ARCHITECTURE { UNKNOWN_ARCH = 0, X86 = 1, X86_64 = 2 };

    ProgrammDescription() = default;
    virtual ~ProgrammDescription();
    ProgrammDescription(const ProgrammDescription &) = delete;
    ProgrammDescription &operator=(const ProgrammDescription &) = delete;

    virtual QString getAboutText() const;
    virtual QUrl getAuthorsUrl() const;
    virtual QUrl getLicenseUrl() const;
    virtual QString getProgramName() const;
    virtual QString getShortName() const;
    virtual QPixmap getVerticalLogo() const;
    virtual QIcon getWindowIcon() const;
    virtual QPixmap getLogo() const;
    /// Four yes/no switches of the framework: 1 shows the splash screen, 2 the output
    /// console, 3 the tool bars, 4 enables macro recording.
    virtual bool getOption1() const;
    virtual bool getOption2() const;
    virtual bool getOption3() const;
    virtual bool getOption4() const;
    /// The build as a number; 0 when the build text is not a decimal number.
    virtual int getBuildNumber() const;
    virtual QString getBuild() const;
    virtual QString getVersion() const;
    virtual QString getManualPath() const;

    /// The architecture this binary was compiled for.
    ARCHITECTURE getArchitecture() const;
    /// Text of an architecture value: "UNKNOWN_ARCH", "x86", "x86_64", empty otherwise.
    static QString architectureName(int architecture);
    /// Converts a build text to its number; logs a warning and answers 0 when it is not one.
    static int buildNumberOf(const QString &build);
};

} // namespace main
} // namespace qel
