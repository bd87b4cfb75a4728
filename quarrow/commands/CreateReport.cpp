#include "quarrow/commands/CreateReport.h"

#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/models/DiagramModel.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/form/Page.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/commands/Refusal.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneLocker.h"
#include "ostrel/scene/StructureHolders.h"

#include <QDateTime>
#include <QIcon>
#include <QKeySequence>
#include <QLocale>
#include <QReadLocker>

#include <algorithm>
#include <memory>

namespace qel {
namespace commands {
namespace diagram {

using qel::diagram::DiagramHandler;
using qel::diagram::diagrams::Diagram;
using qel::diagram::report::DocumentManager;
using qel::diagram::report::Element;
using qel::diagram::report::ElementGroup;
using qel::diagram::report::ElementText;
using qel::diagram::report::Form;
using qel::diagram::report::Page;

namespace {

/// Ends the command failed: the script line fails with the reason on the console.
[[noreturn]] void refuse(const QString &text, int level = qel::log::Warning)
{
    qel::commands::scene::refuse("Diagram", text, level);
}

int stepsPerRange(Diagram *diagram)
{
    return diagram->isSingleStepMode() ? 1 : CreateReport::StepsPerRange;
}

int stepCount(Diagram *diagram)
{
    return diagram->getModel() ? diagram->getModel()->getStepCount() : 0;
}

// Under the data lock, which adding and removing hold while they change the element list
// (on a command thread: the report's).
std::size_t modelCount(qel::scene::Scene &scene)
{
    const qel::scene::SceneLocker lock(&scene, qel::scene::SceneLocker::DATA);
    return scene.getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName).size();
}

// Every diagram of the list is deleted when the run ends, however it ends.
struct DiagramList
{
    QList<Diagram *> items;
    ~DiagramList() { qDeleteAll(items); }
};

// "PAGE_X"/"PAGE_Y" of every range page's counter.
void numberPages(Form &form)
{
    const int count = int(form.getPages().size());
    int number = 0;
    for (const Page::Handle &page : form.getPages()) {
        ++number;
        const Element::Handle footer = page->findElement(QStringLiteral("pagefooter"));
        if (!footer || !footer->isGroup())
            continue;
        const Element::Handle counter = static_cast<ElementGroup *>(footer.get())->findElement(QStringLiteral("pagecounter"));
        auto *text = dynamic_cast<ElementText *>(counter.get());
        if (!text)
            continue;
        QString html = text->getText();
        html.replace(QLatin1String("PAGE_X"), QString::number(number));
        html.replace(QLatin1String("PAGE_Y"), QString::number(count));
        text->setText(html);
    }
}

// A free name: two reports in one minute get " (2)", " (3)" … instead of replacing each other.
QString freeName(const QString &name)
{
    DocumentManager *store = DocumentManager::getInstance();
    QString candidate = name;
    for (int n = 2; store->exists(candidate); ++n)
        candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
    return candidate;
}

} // namespace

const QString CreateReport::CommandName = QStringLiteral("createreport");
bool CreateReport::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&CreateReport::create);

qel::main::Command *CreateReport::create()
{
    return new CreateReport();
}

CreateReport::CreateReport()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Creates a collision report"), CommandName))
{
    auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, QStringLiteral("Diagram"), 30,
                                                      CommandName, QStringLiteral("Report"),
                                                      QIcon(QStringLiteral(":/quarrow/image/report.png")));
    entry->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_D), QKeySequence(Qt::CTRL + Qt::Key_R));
    addCommandGUIDescriptor(entry);
    m_CommandExecution = InCommandThread;
    m_Abortable = false;
}

CreateReport::~CreateReport() = default;

int CreateReport::estimatePages(const QList<Diagram *> &diagrams)
{
    int estimate = 0;
    for (Diagram *diagram : diagrams) {
        const int n = std::max(0, stepCount(diagram));
        estimate += diagram->isSingleStepMode() ? n : (n + StepsPerRange - 1) / StepsPerRange;
    }
    return estimate;
}

void CreateReport::execute()
{
    // The diagrams read the steps of every move requested before this line.
    qel::collision::Handler::awaitRequestedPasses();
    m_ReportName.clear();
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    Form::Handle form(new Form());
    {
        // From the first look at the models to the last page: a structure change (a menu
        // entry's) waits until the report has read the scene, so no model and no collision
        // group the diagrams hold goes away under them.
        const qel::scene::structureholders::ReadHold read(scene);
        // Nor does a pass build a step while the diagrams read them: a move that ends
        // meanwhile has its pass wait for the report (taken after the read hold, which a
        // change waiting for its passes may still have to let through).
        std::unique_lock<std::recursive_mutex> steps;
        if (qel::collision::Handler::exists())
            steps = qel::collision::Handler::getInstance()->holdStepsBetweenPasses();
        if (modelCount(*scene) < 2) {
            refuse(QStringLiteral("A diagram needs at least two models"));
        }
        // Built before the results are locked: binding the template takes the scene's
        // structure lock, which a model's removal holds while it waits for the delete lock.
        DiagramList diagrams;
        diagrams.items = DiagramHandler::getInstance()->generateFromSettings();
        if (diagrams.items.isEmpty()) {
            refuse(QStringLiteral("There are no diagrams for generating a report defined!"));
        }
        // No collision step may go while the diagrams read the results.
        QReadLocker results(qel::collision::Handler::getInstance()->getGuiDeleteLock());
        updateProcessed(-1);
        updateText(tr("Calculating page count..."));
        const int estimate = estimatePages(diagrams.items);

        updateText(tr("Generating pages"));
        form->addPage(createTitlePage());
        int done = 0;
        for (Diagram *diagram : diagrams.items) {
            updateProcessed(estimate > 0 ? int(100.0 * done / estimate) : 0);
            const int n = stepCount(diagram);
            const int k = stepsPerRange(diagram);
            for (int from = 0; from < n; from += k) {
                const int to = std::min(from + k, n);
                diagram->setRangeLimit(quint64(from), quint64(to));
                diagram->calculatePaintBaseValues();
                for (Page *page : createPages(diagram, from, to))
                    form->addPage(page);
                ++done;
            }
        }
    }

    updateProcessed(-1);
    updateText(tr("Updating page numbers"));
    numberPages(*form);

    const QLocale locale = QLocale::system();
    const QString name =
        freeName(QStringLiteral("Report (%1)").arg(locale.toString(QDateTime::currentDateTime(), QLocale::ShortFormat)));
    DocumentManager *store = DocumentManager::getInstance();
    if (!store->save(form.get(), name)) {
        refuse(QStringLiteral("The report could not be stored"), qel::log::Error);
    }
    m_ReportName = name;
    store->show(name);
}

} // namespace diagram
} // namespace commands
} // namespace qel
