/*
 * Declares the overrides through which the framework's base class obtains this program's identity.
 * The class adds no data members of its own, so the overrides can be called in any order once the
 * object is constructed.
 */
#pragma once

#include "kernel/main/app/ProgrammDescription.h"

namespace qel {
namespace main {

/// Mavroscope's description: names, version and build, about text, logos and manual.
class QelProgrammDescription : public ProgrammDescription
{
public:
    QelProgrammDescription();
    ~QelProgrammDescription() override;

    QString getAboutText() const override;
    QUrl getAuthorsUrl() const override;
    QUrl getLicenseUrl() const override;
    QString getProgramName() const override;
    QString getShortName() const override;
    QPixmap getVerticalLogo() const override;
    QIcon getWindowIcon() const override;
    QPixmap getLogo() const override;
    bool getOption1() const override;
    bool getOption2() const override;
    bool getOption3() const override;
    bool getOption4() const override;
    // Computed from getBuild's string, so the two cannot be set separately.
    int getBuildNumber() const override;
    QString getBuild() const override;
    QString getVersion() const override;
    QString getManualPath() const override;
};

} // namespace main
} // namespace qel
