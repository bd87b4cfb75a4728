/*
 * Builds the updater window's widgets in setupUi and sets their texts in retranslateUi. The label
 * sits above a group box, which holds the progress bar and Abort button in one row over the log
 * view. setupUi must run first, because retranslateUi uses the pointers it fills; after that
 * retranslateUi can be called alone. The objects end up owned by the window, so the pointers must
 * not be used once it is gone.
 */
#include "tolvern/gui/ProgressBase.h"

#include "tolvern/gui/ProgressTextEdit.h"

#include <QIcon>
#include <QLocale>

namespace Ui {

void ProgressBase::setupUi(QWidget *window)
{
    // A name the caller has already given the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("ProgressBase"));
    window->resize(617, 322);
    window->setMinimumSize(617, 322);
    window->setWindowIcon(QIcon(QStringLiteral(":/images/tolvern.png")));
    window->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    const QIcon stop(QStringLiteral(":/images/agt_stop.png"));
    actionAbort = new QAction(window);
    actionAbort->setObjectName(QStringLiteral("actionAbort"));
    actionAbort->setIcon(stop);

    verticalLayout_2 = new QVBoxLayout(window);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    label = new QLabel(window);
    label->setObjectName(QStringLiteral("label"));
    label->setFrameShape(QFrame::StyledPanel);
    label->setTextFormat(Qt::AutoText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);\npadding: 10px 30px;"));
    verticalLayout_2->addWidget(label);

    groupBox = new QGroupBox(window);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    verticalLayout = new QVBoxLayout(groupBox);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Created without a parent; addLayout below hands it to verticalLayout.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    prgBar = new QProgressBar(groupBox);
    prgBar->setObjectName(QStringLiteral("prgBar"));
    prgBar->setValue(0);
    horizontalLayout->addWidget(prgBar);
    btnAbort = new QPushButton(groupBox);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnAbort->setIcon(stop);
    horizontalLayout->addWidget(btnAbort);
    verticalLayout->addLayout(horizontalLayout);
    txtStatus = new tolvern::ProgressTextEdit(groupBox);
    txtStatus->setObjectName(QStringLiteral("txtStatus"));
    txtStatus->setReadOnly(true);
    txtStatus->setAcceptRichText(false);
    verticalLayout->addWidget(txtStatus);
    verticalLayout_2->addWidget(groupBox);

    // Runs only after the widgets exist, as it sets texts on the action, the label, the group box
    // and the button.
    retranslateUi(window);
    // The button only triggers actionAbort, so an abort handler connected to the action also
    // serves the button.
    QObject::connect(btnAbort, &QPushButton::clicked, actionAbort, &QAction::trigger);
}

void ProgressBase::retranslateUi(QWidget *window)
{
    window->setWindowTitle(QCoreApplication::translate("ProgressBase", "tolvern"));
    actionAbort->setText(QCoreApplication::translate("ProgressBase", "Abort"));
    // The markup stays outside the translated sentence. This puts the raw "%1" back on every call,
    // so a name filled in earlier has to be filled in again.
    label->setText(QStringLiteral("<p style=\"font-family:sans-serif; font-size:9pt; font-weight:600;\">"
                                  "<img src=\":/images/tolvern.png\" style=\"float: right;\" "
                                  "width=\"48\" height=\"48\" />")
                   + QCoreApplication::translate("ProgressBase", "There is a new version of %1 available.")
                   + QStringLiteral("</p>"));
    groupBox->setTitle(QCoreApplication::translate("ProgressBase", "Status"));
    btnAbort->setText(QCoreApplication::translate("ProgressBase", "Abort"));
}

} // namespace Ui
