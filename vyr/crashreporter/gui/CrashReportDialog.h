#pragma once

#include <QDialog>
#include <QString>

namespace vyr {
namespace crashreporter {

/// Tells the user that a program crashed and where its report lies: the program, the
/// folder and the crash log's exception section, with "Open folder" and "Close".
class CrashReportDialog : public QDialog
{
    Q_OBJECT
public:
    CrashReportDialog(const QString &program, const QString &folder, const QString &exceptionText,
                      QWidget *parent = nullptr);

private:
    QString m_Folder;
};

} // namespace crashreporter
} // namespace vyr
