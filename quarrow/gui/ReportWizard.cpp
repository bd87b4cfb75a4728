/*
 * Builds a report template in a four-page wizard whose pages delegate entry, leaving and checking
 * to ReportWizard's methods. The source chosen on the first page decides the kinds on the second,
 * the kind limits the decorations on the third, and enterSettings creates the diagram from all
 * three. Going forward runs no leave hook, so both lists still hold their choice when the last
 * page reads them. mp_Edited and m_EditedAdded together say who deletes the diagram: once added,
 * it is deleted through m_Collected alone.
 */
#include "quarrow/gui/ReportWizard.h"

#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/gui/DiagramChoices.h"
#include "quarrow/models/QelDiagramModel.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/ProgrammDescription.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/util/Logger.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWizardPage>
#include <QXmlStreamWriter>

#include <functional>

namespace qel {
namespace gui {
namespace diagram {

using qel::diagram::DiagramHandler;
using qel::diagram::diagrams::Diagram;

namespace {

/// A wizard page whose entry, exit and check are the wizard's hooks.
class HookPage : public QWizardPage
{
public:
    // QWizard runs enter when the page is reached by Next or a restart, leave on Back, Cancel or a
    // restart, and check on Next or Finish. An empty hook does nothing; without a check the page
    // passes.
    HookPage(const QString &subtitle, std::function<void()> enter, std::function<void()> leave,
             std::function<bool()> check = {})
        : m_Enter(std::move(enter)), m_Leave(std::move(leave)), m_Check(std::move(check))
    {
        setTitle(ReportWizard::tr("Diagram setup"));
        setSubTitle(subtitle);
        mp_Layout = new QVBoxLayout(this);
    }
    QVBoxLayout *pageLayout() const { return mp_Layout; }
    // Sets the hook once the page exists: the settings hook captures its own page, which the
    // constructor call cannot offer yet.
    void setEnter(std::function<void()> enter) { m_Enter = std::move(enter); }
    void initializePage() override
    {
        if (m_Enter)
            m_Enter();
    }
    void cleanupPage() override
    {
        if (m_Leave)
            m_Leave();
    }
    bool validatePage() override { return m_Check ? m_Check() : QWizardPage::validatePage(); }

private:
    QVBoxLayout *mp_Layout;
    std::function<void()> m_Enter;
    std::function<void()> m_Leave;
    std::function<bool()> m_Check;
};

// The kinds each source offers (Stackedbardiagram is no report kind).
QStringList kindsFor(const QString &source)
{
    // Compared through choiceText because the source list holds those display texts. Any other
    // source, or none, gets the four general kinds.
    if (source == choiceText("Hierarchy"))
        return {choiceText("Hierarchydiagram")};
    if (source == choiceText("Stereoplot"))
        return {choiceText("Stereoplotdiagram")};
    return {choiceText("Linediagram"), choiceText("Bardiagram"), choiceText("Circlediagram"), choiceText("Areadiagram")};
}

} // namespace

ReportWizard::ReportWizard(QWidget *parent) : QWizard(parent)
{
    if (qel::main::ProgrammDescription *description = qel::main::Overseer::getInstance()->getProgrammDescription())
        setPixmap(QWizard::WatermarkPixmap, description->getLogo());

    auto *selection = new HookPage(tr("Choose the information source to display in the diagram."),
                                   [this] { fillSources(); }, [this] { mp_Sources->clear(); });
    mp_Sources = new QListWidget(selection);
    selection->pageLayout()->addWidget(mp_Sources);
    addPage(selection);

    auto *type = new HookPage(tr("Choose the diagram type."), [this] { fillKinds(); }, [this] { mp_Kinds->clear(); });
    mp_Kinds = new QListWidget(type);
    type->pageLayout()->addWidget(mp_Kinds);
    addPage(type);

    // The empty leave hook keeps the ticks over Back and restart, so they carry over to the next
    // diagram.
    auto *options = new HookPage(tr("Choose the options for your diagram."), [this] { adjustOptions(); }, {});
    const QString texts[4] = {tr("Show Background"), tr("Show XY-Axis"), tr("Show Legend"), tr("Headline")};
    for (int i = 0; i < 4; ++i) {
        mp_Decorations[i] = new QCheckBox(texts[i], options);
        mp_Decorations[i]->setChecked(true);
        options->pageLayout()->addWidget(mp_Decorations[i]);
    }
    addPage(options);

    auto *settings = new HookPage(tr("Set your individual settings."), {}, [this] { leaveSettings(); },
                                  [this] { return applySettings(); });
    settings->setEnter([this, settings] { enterSettings(settings->pageLayout()); });
    addPage(settings);

    setButtonText(QWizard::CustomButton1, tr("Add another Diagram"));
    setOption(QWizard::HaveCustomButton1, false);
    connect(this, &QWizard::customButtonClicked, this, &ReportWizard::addDiagram);
}

ReportWizard::~ReportWizard()
{
    // An added diagram is also in m_Collected, so deleting it here too would free it twice.
    if (!m_EditedAdded)
        delete mp_Edited;
    for (Diagram *diagram : m_Collected)
        delete diagram;
}

QCheckBox *ReportWizard::decorationBox(int bit) const
{
    // Box i belongs to entry i of decorationBits; a bit that is not in that table gives null.
    for (int i = 0; i < 4; ++i)
        if (decorationBits()[size_t(i)] == bit)
            return mp_Decorations[i];
    return nullptr;
}

QString ReportWizard::chosenSource() const
{
    const QListWidgetItem *item = mp_Sources->currentItem();
    return item ? item->text() : QString();
}

QString ReportWizard::chosenKind() const
{
    const QListWidgetItem *item = mp_Kinds->currentItem();
    return item ? item->text() : QString();
}

void ReportWizard::fillSources()
{
    mp_Sources->clear();
    for (const DataTypeChoice &choice : dataTypeChoices())
        mp_Sources->addItem(choiceText(choice.text));
    // Something is always chosen: the first source until the user picks another.
    mp_Sources->setCurrentRow(0);
}

void ReportWizard::fillKinds()
{
    mp_Kinds->clear();
    mp_Kinds->addItems(kindsFor(chosenSource()));
    mp_Kinds->setCurrentRow(0);
}

void ReportWizard::adjustOptions()
{
    const QString kind = chosenKind();
    QCheckBox *axes = decorationBox(DiagramHandler::XYAxisBit);
    if (kind == choiceText("Circlediagram") || kind == choiceText("Stereoplotdiagram")) {
        // Unticked as well as disabled, because enterSettings reads only the tick.
        axes->setChecked(false);
        axes->setEnabled(false);
    } else {
        axes->setEnabled(true);
    }
}

// Needs leaveSettings to have run since the last entry, as Back and restart see to: mp_Edited is
// overwritten here without being deleted.
void ReportWizard::enterSettings(QVBoxLayout *pageLayout)
{
    setOption(QWizard::HaveCustomButton1, true);
    if (mp_SettingsArea) {
        // deleteLater acts only once control is back in the event loop, so the old panels are
        // hidden at once.
        mp_SettingsArea->hide();
        mp_SettingsArea->deleteLater();
        mp_SettingsArea = nullptr;
    }
    // The diagram: over a template stub of the source's option, with the chosen decorations.
    const QString kind = chosenKind();
    const int option = std::max(0, optionOfDataType(chosenSource()));
    const bool single = kind == choiceText("Linediagram") || kind == choiceText("Areadiagram");
    // The ticked boxes' bits are combined into one mask: background (1) and legend (4) alone give
    // 5.
    int bits = 0;
    for (int i = 0; i < 4; ++i)
        if (mp_Decorations[i]->isChecked())
            bits |= decorationBits()[size_t(i)];
    const std::type_info *type = kindOfText(kind);
    // A kind text without a type falls back to a bar diagram.
    if (!type)
        type = &typeid(qel::diagram::diagrams::BarDiagram);
    mp_Edited = DiagramHandler::createDiagram(
        type, bits, Diagram::ModelPtr(new qel::diagram::model::QelTemplateStub(option, single)));
    m_EditedAdded = false;
    setAxisUnitDefaults(mp_Edited, option);

    mp_SettingsArea = makeOptionPanels(mp_Edited);
    pageLayout->addWidget(mp_SettingsArea);
}

void ReportWizard::leaveSettings()
{
    if (mp_SettingsArea) {
        mp_SettingsArea->hide();
        mp_SettingsArea->deleteLater();
        mp_SettingsArea = nullptr;
    }
    // After addDiagram the flag is set and the diagram stays; on Back or Cancel it is discarded
    // with its settings.
    if (!m_EditedAdded)
        delete mp_Edited;
    mp_Edited = nullptr;
    m_EditedAdded = false;
    setOption(QWizard::HaveCustomButton1, false);
}

bool ReportWizard::confirmParameters()
{
    if (!mp_Edited)
        return false;
    // Stops at the first refusal: the sets before it are confirmed already, those after it are
    // not. Null entries are skipped.
    for (qel::main::ParameterSet *set : mp_Edited->getParameterSets()) {
        if (set && !set->parametersConfirmed()) {
            QEL_LOG(2000, "Diagram", "parameters could not be applied");
            return false;
        }
    }
    return true;
}

// Never refuses, and accept relies on that: the diagram is already in m_Collected when this check
// runs.
bool ReportWizard::applySettings()
{
    // Finish goes on with whatever could be applied.
    confirmParameters();
    if (mp_Edited)
        mp_Edited->updateParameters();
    return true;
}

void ReportWizard::addDiagram()
{
    if (!confirmParameters())
        return; // the diagram stays on its page, not added
    mp_Edited->updateParameters();
    m_Collected.push_back(mp_Edited);
    // Must be set before restart, which runs the leave hooks of the visited pages: leaveSettings
    // would otherwise delete the diagram just collected.
    m_EditedAdded = true;
    restart();
}

void ReportWizard::accept()
{
    // The flag keeps a second call from adding the diagram twice. QWizard::accept then runs
    // applySettings on the same object, so the last settings still reach the kept diagram.
    if (mp_Edited && !m_EditedAdded) {
        m_Collected.push_back(mp_Edited);
        m_EditedAdded = true;
    }
    QWizard::accept();
}

// Writes the element alone, without an XML declaration; with nothing kept it has no content.
QString ReportWizard::templateText() const
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.writeStartElement(QStringLiteral("reporttemplate"));
    for (Diagram *diagram : m_Collected)
        DiagramHandler::save(diagram, &writer);
    writer.writeEndElement();
    return text;
}

} // namespace diagram
} // namespace gui
} // namespace qel
