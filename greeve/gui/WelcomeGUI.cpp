/*
 * Builds a modal start window from a designer form, adds buttons for the main-menu actions of a
 * fixed list of commands, and keeps itself in front of one other window. Its own show event and
 * the events seen on the watched window lead to the same raise. Escape and the buttons go through
 * close, which also destroys the object, and the destructor then stores the state of the check
 * box.
 */
#include "greeve/gui/WelcomeGUI.h"

#include "ui_WelcomeGUI.h"

#include "greeve/commands/WelcomeSettings.h"
#include "greeve/gui/WelcomeButton.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/ProgrammDescription.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleManager.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace qel {
namespace gui {
namespace welcome {

const QStringList WelcomeGUI::CommandNames{QStringLiteral("loadproject"), QStringLiteral("loadmodel"),
                                           QStringLiteral("executescript"), QStringLiteral("viewscene"),
                                           QStringLiteral("exit")};

WelcomeGUI::WelcomeGUI(QWidget *parent) : QWidget(parent), mp_Ui(new Ui::welcomeBase)
{
    mp_Ui->setupUi(this);
    if (qel::main::ProgrammDescription *description = qel::main::Overseer::getInstance()->getProgrammDescription())
        mp_Ui->label->setPixmap(description->getVerticalLogo());

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centres the window and lifts it by 50 pixels: on a 1920 x 1080 screen a 600 x 400 window
        // goes to x = 660 and y = 340 - 50 = 290.
        const QRect desktop = screen->geometry();
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2 - 50);
    }
    // Needs setupUi to have run, since the buttons go into the form's contents widget.
    addCommandButtons();
    setWindowModality(Qt::ApplicationModal);
    // close() now deletes the object, so it must be created with new and not used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
}

WelcomeGUI::~WelcomeGUI()
{
    // The check box still exists here: child widgets are deleted later, by the QWidget base
    // destructor.
    qelSettings()->setValue(qel::commands::welcome::DoNotShowKey, mp_Ui->chkDonotStart->isChecked());
}

void WelcomeGUI::keepAbove(QWidget *window)
{
    // Only one window is watched at a time. The pointer is null if the earlier window has already
    // been destroyed.
    if (mp_Below)
        mp_Below->removeEventFilter(this);
    mp_Below = window;
    if (!window)
        return;
    window->installEventFilter(this);
    // Two windows that are already visible send no further Show event, so the raise is queued
    // here. The timer is bound to this object and is dropped if the window is deleted first.
    if (window->isVisible() && isVisible())
        QTimer::singleShot(0, this, &WelcomeGUI::bringToFront);
}

bool WelcomeGUI::eventFilter(QObject *watched, QEvent *event)
{
    // At Show the window's native window exists (it is made before the event) but is not
    // mapped yet; the raise runs after this turn of the event loop, so it reaches the X
    // server after the window it must cover.
    if (watched == mp_Below && isVisible() && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        QTimer::singleShot(0, this, &WelcomeGUI::bringToFront);
    // The filter only observes; the event still goes on to the watched window.
    return QWidget::eventFilter(watched, event);
}

void WelcomeGUI::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    bringToFront();
    // Windows shown right after this one: raised again once the event loop runs.
    QTimer::singleShot(0, this, &WelcomeGUI::bringToFront);
}

void WelcomeGUI::bringToFront()
{
    raise();
    activateWindow();
}

void WelcomeGUI::keyPressEvent(QKeyEvent *event)
{
    // Escape with a modifier, such as Shift, falls through to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WelcomeGUI::addCommandButtons()
{
    auto *layout = new QVBoxLayout(mp_Ui->contents);
    layout->addWidget(mp_Ui->lblIntro);
    for (const QString &name : CommandNames) {
        qel::main::Command *command = qel::main::ModuleManager::getInstance()->getCommand(name);
        // A missing command costs only its own buttons; the loop goes on with the next name.
        if (!command) {
            qWarning("Command '%s' not found", qPrintable(name));
            continue;
        }
        for (qel::main::CommandGUIDescriptor *descriptor : command->getCommandGUIDescriptors()) {
            if (!descriptor->hasGUIFlag(qel::main::CommandGUIDescriptor::MainMenu))
                continue;
            auto *button = new WelcomeButton(descriptor->getQAction(), mp_Ui->contents);
            // Slots run in the order of their connection, so anything the button connected in its
            // constructor runs before this close.
            connect(button, &QPushButton::clicked, this, &QWidget::close);
            layout->addWidget(button);
        }
    }
    // Takes up the spare height, so the buttons stay together below the intro label.
    layout->addStretch();
}

} // namespace welcome
} // namespace gui
} // namespace qel
