#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace tolvern {
class ProgressTextEdit;
}

namespace Ui {

/// The updater window's form: the notice, the progress bar with its Abort button and the
/// log view. Object names are part of the form.
class ProgressBase
{
public:
    QAction *actionAbort = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QLabel *label = nullptr;
    QGroupBox *groupBox = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QProgressBar *prgBar = nullptr;
    QPushButton *btnAbort = nullptr;
    tolvern::ProgressTextEdit *txtStatus = nullptr;

    void setupUi(QWidget *window);
    void retranslateUi(QWidget *window);
};

} // namespace Ui
