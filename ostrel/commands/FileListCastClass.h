#pragma once

#include "kernel/main/parameters/ListCastClasses.h"
#include "ostrel/OstrelExport.h"

namespace qel {
namespace commands {
namespace scene {

/// The file list of "loadmodel": a bracketed list of names as everywhere, or one file
/// name on its own (quoted when it holds a separator), which is a list of that one file.
/// So `loadmodel(jaw.ply)` and `loadmodel("/scans/jaw, upper.ply")` load the file instead
/// of fitting no parameter set.
class OSTREL_EXPORT FileListCastClass : public qel::main::QStringVectorCastClass
{
public:
    std::vector<QString> *castValue(const QString &text) override
    {
        if (std::vector<QString> *files = QStringVectorCastClass::castValue(text))
            return files;
        if (text.trimmed().isEmpty() || text.trimmed().startsWith(QLatin1Char('[')))
            return nullptr;
        return new std::vector<QString>{text};
    }
    bool acceptsQuotedText() const override { return true; }
};

} // namespace scene
} // namespace commands
} // namespace qel
