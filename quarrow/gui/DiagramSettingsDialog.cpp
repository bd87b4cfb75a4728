/*
 * Lets the user put together a diagram from the collision results: sources, data type, kind, time
 * steps, colours and options. Each source's list item carries its own model; updateDiagramTypes
 * joins the ticked ones into m_Model and builds one prototype diagram per kind over it, kept as a
 * raw pointer in the kind box's item data. Changes in the tabs reach the prototypes through
 * checkAll, diagramTypeChanged and the slider slots, and accept hands out the current prototype. A
 * diagram handed out or given belongs to the caller, so clearing the prototypes passes over
 * mp_Diagram and mp_Given. Changes of the step count arrive on other threads and are posted to the
 * application thread.
 */
#include "quarrow/gui/DiagramSettingsDialog.h"

#include "quarrow/gui/DiagramChoices.h"

#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/models/ModelColor.h"
#include "quarrow/models/ModelInfoText.h"
#include "quarrow/models/MultiDiagramProxy.h"
#include "quarrow/models/QelDiagramModel.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/util/Logger.h"
#include "kernel/util/Random.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qel {
namespace gui {
namespace diagram {

using qel::diagram::DiagramHandler;
using namespace qel::diagram::diagrams;
using namespace qel::diagram::model;

namespace {
const char *const Category = "Diagram";

void warn(const char *text)
{
    // The text goes in as an argument, not as the format, so a percent sign in it is harmless.
    QEL_LOG(2000, Category, "%s", text);
}

QString trText(const char *text)
{
    // Uses the context of the choice tables, not the dialog's tr(): texts compared with the
    // entries of the type and kind boxes must be translated the same way as those entries.
    return choiceText(text);
}

bool isKind(Diagram *diagram, const std::type_info &type)
{
    // Compares the type_info objects by value, since one type may have several such objects across
    // shared libraries. A null diagram or a null type info matches no kind.
    return diagram && diagram->getTypeInfo() && *diagram->getTypeInfo() == type;
}


/// A slider and a spin box over the same range that follow each other.
void couple(QSlider *slider, QSpinBox *spin)
{
    // The circle ends by itself, because setValue emits nothing when the value stays the same:
    // slider to 7 sets the spin box to 7, which sets the slider to 7 again and stops. Both need
    // the same range, or the narrower one would clamp the value and pull the other back.
    QObject::connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    QObject::connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
}

void setMaximum(QSlider *slider, QSpinBox *spin, int maximum)
{
    // When the range shrinks, Qt clamps the value and emits the change: a pair at 8 with a new
    // maximum of 5 ends at 5 on both sides, and the slots connected to the slider run.
    slider->setMaximum(maximum);
    spin->setMaximum(maximum);
}
} // namespace

DiagramSettingsDialog::DiagramSettingsDialog(QWidget *parent) : QDialog(parent)
{
    // The widgets must exist first: the list, the sliders and the kind box are all used below.
    buildForm();

    // One entry per mesh model of the scene, each with its own model over its results.
    qel::collision::Handler *controller = qel::collision::Handler::getInstance();
    // Without a scene or a controller the source list stays empty, no prototypes are built and Ok
    // stays disabled.
    if (qel::scene::GlobalScene::exists() && controller) {
        const auto elements =
            qel::scene::GlobalScene::get()->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName);
        for (const auto &element : elements) {
            qel::collision::CollisionGroups *groups = controller->getCollisionGroup(element.get());
            if (!groups)
                continue; // a model the collision controller does not know has no results
            auto *item = new QListWidgetItem(element->getName(), mp_Sources);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
            // Area is also the first entry of the type box, so the models start out in agreement
            // with what the box shows.
            ModelPtr model(new QelDiagramModel(groups, QelDiagramModel::Area));
            model->setModelColor(qel::util::VyrPointer<ModelColor>(new GroupColorModel(groups)));
            model->setModelInfoText(qel::util::VyrPointer<ModelInfoText>(new QelGroupModelInfoText(groups)));
            // The item carries its model, and modelOf reads it back from this role.
            item->setData(Qt::UserRole, QVariant::fromValue(model));
            // The groups are needed again to rebuild the group colours and to match a given
            // diagram's models to their sources; the element is used for the single info text.
            m_ItemGroups.insert(item, Source{groups, element.get()});
        }
    }

    // The range is set up and the sliders are placed before their slots are connected, so the full
    // range from 0 to the maximum is in place without a slot running while there are no prototypes
    // yet.
    updateStepRange();
    mp_SliderFrom->setValue(0);
    mp_SliderTo->setValue(mp_SliderTo->maximum());
    connect(mp_SliderFrom, &QSlider::valueChanged, this, &DiagramSettingsDialog::timeStepFromChanged);
    connect(mp_SliderTo, &QSlider::valueChanged, this, &DiagramSettingsDialog::timeStepToChanged);
    connect(mp_SliderSet, &QSlider::valueChanged, this, &DiagramSettingsDialog::timeStepSetChanged);
    followStepCount();

    // This first build fills the empty kind box without calling diagramTypeChanged. The build
    // inside checkAll finds the box filled and does call it, and selectionModeChanged then puts
    // the shown data type into the models.
    updateDiagramTypes();
    checkAll();
    mp_Tabs->setCurrentIndex(0);
    selectionModeChanged(mp_DataType->currentText());
}

DiagramSettingsDialog::~DiagramSettingsDialog()
{
    // The step callbacks are registered under this object, so they are taken back before it goes.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    // The kind box holds plain pointers and would not delete the diagrams itself. It still exists
    // here, since child widgets are destroyed after this body.
    clearPrototypes();
}

void DiagramSettingsDialog::followStepCount()
{
    // Passes add and deletions remove steps on other threads while the dialog is open (or
    // kept for the viewer's "Setup"): each change posts a new look at the count to the
    // application thread. The callbacks hold only a guarded pointer, which is read there.
    const QPointer<DiagramSettingsDialog> guard(this);
    const auto follow = [guard](qel::main::Event *) {
        qel::util::WorkerDelegate::invoke([guard] {
            if (guard)
                guard->updateStepRange();
        });
    };
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    // A pass ends by announcing its step as the current one: that is how a move's new step
    // shows itself.
    for (const qel::events::EventId id : {qel::events::collision::COLLISIONGROUPS_CHANGED,
                                          qel::events::collision::COLLISION_TIMET_CHANGED,
                                          qel::events::collision::TIMESTEP_DELETED,
                                          qel::events::collision::ALLTIMESTEPS_DELETED})
        events->registerEventFunction(id, follow, this);
}

// A dialog kept for the viewer's "Setup" heard nothing while hidden from the steps made
// meanwhile: it looks at the count again each time it is shown.
void DiagramSettingsDialog::showEvent(QShowEvent *event)
{
    updateStepRange();
    QDialog::showEvent(event);
}

void DiagramSettingsDialog::updateStepRange()
{
    qel::collision::Handler *controller = qel::collision::Handler::getInstance();
    // Sliders count in int, so a larger count is cut to INT_MAX before the cast. No controller
    // counts as no steps.
    const int steps = controller ? int(std::min<size_t>(controller->getTimeStepCount(), size_t(INT_MAX))) : 0;
    if (steps == mp_SliderTo->maximum() && steps == mp_SliderFrom->maximum())
        return;
    // A range that reached the last step keeps reaching it.
    const bool toEnd = mp_SliderTo->value() == mp_SliderTo->maximum();
    // toEnd had to be read before this, as a larger maximum alone would make a range at the end
    // look as if it stopped short. With To at 5 of 5 and a sixth step, To moves to 6; with To at 3
    // of 5 it stays at 3.
    setMaximum(mp_SliderFrom, mp_SpinFrom, steps);
    setMaximum(mp_SliderTo, mp_SpinTo, steps);
    setMaximum(mp_SliderSet, mp_SpinSet, steps);
    if (toEnd)
        mp_SliderTo->setValue(steps);
}

// The form -----------------------------------------------------------------------------

void DiagramSettingsDialog::buildForm()
{
    setWindowTitle(tr("Dialog"));
    resize(683, 574);
    auto *layout = new QVBoxLayout(this);
    mp_Tabs = new QTabWidget(this);
    layout->addWidget(mp_Tabs);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Kept because updateSourceHint switches it off while the ticked sources cannot make a
    // diagram.
    mp_OkButton = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &DiagramSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DiagramSettingsDialog::reject);

    // The order of adding fixes the tab numbers used elsewhere: 0 data, 1 diagram and time, 2
    // colour, 3 settings. checkAll enables 1 to 3 together, and diagramTypeChanged switches tab 2
    // by its number.
    buildDataTab();
    buildTimeTab();

    // The last two tabs get just a layout here; setUpColorTable and setUpSettingsTab put their
    // content in and replace it later.
    auto *colorTab = new QWidget();
    mp_ColorLayout = new QVBoxLayout(colorTab);
    mp_Tabs->addTab(colorTab, tr("Color"));
    auto *settingsTab = new QWidget();
    mp_SettingsLayout = new QVBoxLayout(settingsTab);
    mp_Tabs->addTab(settingsTab, tr("Diagram Settings"));
}

void DiagramSettingsDialog::buildDataTab()
{
    auto *tab = new QWidget();
    auto *grid = new QGridLayout(tab);
    grid->addWidget(new QLabel(tr("Type:"), tab), 0, 0);
    mp_DataType = new QComboBox(tab);
    mp_DataType->setObjectName(QStringLiteral("diagramSelection"));
    for (const DataTypeChoice &type : dataTypeChoices())
        mp_DataType->addItem(trText(type.text));
    grid->addWidget(mp_DataType, 0, 1);
    mp_Sources = new QListWidget(tab);
    mp_Sources->setObjectName(QStringLiteral("listWidget"));
    grid->addWidget(mp_Sources, 1, 0, 1, 2);
    mp_SourceHint = new QLabel(tr("You have to select at least one data source."), tab);
    grid->addWidget(mp_SourceHint, 2, 0, 1, 2);
    mp_Tabs->addTab(tab, tr("Data Selection"));
    // Connected after the box is filled, so the first addItem does not start selectionModeChanged
    // before the other tabs exist.
    connect(mp_DataType, &QComboBox::currentTextChanged, this, &DiagramSettingsDialog::selectionModeChanged);
    connect(mp_Sources, &QListWidget::itemClicked, this, &DiagramSettingsDialog::itemClicked);
    // Ticks made with the keyboard change no tab, but the hint follows them as well.
    connect(mp_Sources, &QListWidget::itemChanged, this, &DiagramSettingsDialog::updateSourceHint);
}

void DiagramSettingsDialog::buildTimeTab()
{
    auto *tab = new QWidget();
    auto *column = new QVBoxLayout(tab);

    auto *kindGroup = new QGroupBox(tr("Diagram type"), tab);
    auto *kindLayout = new QVBoxLayout(kindGroup);
    mp_Kind = new QComboBox(kindGroup);
    mp_Kind->setObjectName(QStringLiteral("diagramType"));
    kindLayout->addWidget(mp_Kind);
    connect(mp_Kind, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DiagramSettingsDialog::diagramTypeChanged);
    column->addWidget(kindGroup);

    auto *options = new QGroupBox(tr("Options"), tab);
    auto *optionLayout = new QVBoxLayout(options);
    // These texts must keep the order of decorationBits, since box i stands for bit i.
    const QString texts[4] = {tr("Show Background"), tr("Show XY-Axis"), tr("Show Legend"), tr("Headline")};
    for (int i = 0; i < 4; ++i) {
        mp_Decorations[i] = new QCheckBox(texts[i], options);
        optionLayout->addWidget(mp_Decorations[i]);
        // clicked and not toggled: the setChecked calls in diagramTypeChanged and setDiagram then
        // do not count as a user's change, which would rebuild the prototypes in the middle of
        // those methods.
        connect(mp_Decorations[i], &QCheckBox::clicked, this, &DiagramSettingsDialog::decorationChanged);
    }
    column->addWidget(options);

    auto *scaling = new QGroupBox(tr("Y-Scaling"), tab);
    auto *scalingLayout = new QHBoxLayout(scaling);
    scalingLayout->addWidget(new QLabel(tr("Factor:"), scaling));
    mp_Scaling = new QDoubleSpinBox(scaling);
    mp_Scaling->setObjectName(QStringLiteral("scalling"));
    mp_Scaling->setRange(0.1, 20.0);
    mp_Scaling->setSingleStep(0.1);
    // The factor is not followed while it is edited; accept reads it and gives it to the model.
    mp_Scaling->setValue(1.0);
    mp_Scaling->setToolTip(tr("Scale factor for the y-axis"));
    scalingLayout->addWidget(mp_Scaling);
    column->addWidget(scaling);

    // Adds one labelled line of slider and spin box to the grid and hands both back through the
    // pointers, already coupled.
    auto row = [](QGroupBox *group, QGridLayout *grid, int at, const QString &label, QSlider **slider,
                  QSpinBox **spin) {
        grid->addWidget(new QLabel(label, group), at, 0);
        *slider = new QSlider(Qt::Horizontal, group);
        *spin = new QSpinBox(group);
        grid->addWidget(*slider, at, 1);
        grid->addWidget(*spin, at, 2);
        couple(*slider, *spin);
    };
    // Of these two groups diagramTypeChanged shows the one that fits the kind: a range for
    // diagrams over several steps, a single step for circle and stereo plots.
    mp_RangeGroup = new QGroupBox(tr("Time step range"), tab);
    auto *rangeGrid = new QGridLayout(mp_RangeGroup);
    row(mp_RangeGroup, rangeGrid, 0, tr("From:"), &mp_SliderFrom, &mp_SpinFrom);
    row(mp_RangeGroup, rangeGrid, 1, tr("To:"), &mp_SliderTo, &mp_SpinTo);
    column->addWidget(mp_RangeGroup);
    mp_StepGroup = new QGroupBox(tr("Time step"), tab);
    auto *stepGrid = new QGridLayout(mp_StepGroup);
    row(mp_StepGroup, stepGrid, 0, QString(), &mp_SliderSet, &mp_SpinSet);
    column->addWidget(mp_StepGroup);
    mp_SliderFrom->setObjectName(QStringLiteral("sliderFrom"));
    mp_SliderTo->setObjectName(QStringLiteral("sliderTo"));
    mp_SliderSet->setObjectName(QStringLiteral("sliderSet"));
    column->addStretch();

    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut.
    mp_Tabs->addTab(tab, tr("Diagram && Time"));
}

// Accessors ------------------------------------------------------------------------------

QString DiagramSettingsDialog::getDiagramTypeName() const
{
    return mp_Kind->currentText();
}

QCheckBox *DiagramSettingsDialog::decorationBox(int bit) const
{
    // Looks up the position of the bit and returns the box at the same position; a value that is
    // none of the four bits gives null.
    for (int i = 0; i < 4; ++i)
        if (decorationBits()[size_t(i)] == bit)
            return mp_Decorations[i];
    return nullptr;
}

Diagram *DiagramSettingsDialog::prototype(int index) const
{
    // Also catches the -1 that currentIndex gives for an empty box, so callers need to test only
    // for null. The returned diagram stays with the dialog unless it is the one handed out or
    // given.
    if (index < 0 || index >= mp_Kind->count())
        return nullptr;
    return mp_Kind->itemData(index, Qt::UserRole).value<Diagram *>();
}

Diagram *DiagramSettingsDialog::currentPrototype() const
{
    return prototype(mp_Kind->currentIndex());
}

DiagramSettingsDialog::ModelPtr DiagramSettingsDialog::modelOf(const QListWidgetItem *item)
{
    // No item, or an item without a model in this role, gives an empty pointer.
    return item ? item->data(Qt::UserRole).value<ModelPtr>() : ModelPtr();
}

QList<QListWidgetItem *> DiagramSettingsDialog::getSelectedItems() const
{
    QList<QListWidgetItem *> checked;
    // Collects in list order. The proxy is filled in this order, and
    // prototypesShowTheTickedSources compares in it.
    for (int row = 0; row < mp_Sources->count(); ++row)
        if (mp_Sources->item(row)->checkState() == Qt::Checked)
            checked << mp_Sources->item(row);
    return checked;
}

// Prototypes -----------------------------------------------------------------------------

void DiagramSettingsDialog::clearPrototypes()
{
    // clear() changes the current index; with the signal on, diagramTypeChanged would run while
    // the entries are being taken away.
    const QSignalBlocker blocker(mp_Kind);
    for (int index = 0; index < mp_Kind->count(); ++index) {
        Diagram *diagram = prototype(index);
        // The handed-out and the given diagram belong to the caller: only dropped here.
        if (diagram != mp_Diagram && diagram != mp_Given)
            delete diagram;
    }
    mp_Kind->clear();
}

void DiagramSettingsDialog::replacePrototype(int index)
{
    // Called by accept for a diagram the caller may free afterwards. What the new prototype needs
    // is copied from it now, and the old one is not deleted here.
    Diagram *held = prototype(index);
    if (!held || !held->getTypeInfo())
        return;
    const std::type_index key(*held->getTypeInfo());
    const auto decorations = m_Decorations.find(key);
    // Same kind, the decorations last stored for it (none if nothing is stored), but over the
    // current m_Model.
    Diagram *fresh = DiagramHandler::createDiagram(held->getTypeInfo(),
                                                   decorations == m_Decorations.end() ? 0 : decorations->second, m_Model);
    fresh->setRangeLimit(held->getRangeFrom(), held->getRangeTo());
    fresh->setRangeToEnd(held->isRangeToEnd());
    mp_Kind->setItemData(index, QVariant::fromValue(fresh), Qt::UserRole);
}

void DiagramSettingsDialog::updateDiagramTypes()
{
    const QList<QListWidgetItem *> selected = getSelectedItems();
    // With nothing ticked, the old model and prototypes stay as they are.
    if (selected.isEmpty())
        return;
    const bool first = mp_Kind->count() == 0;
    // The box is emptied below, so the chosen place is noted first; -1 of an empty box becomes 0.
    const int remembered = std::max(0, mp_Kind->currentIndex());

    if (selected.size() == 1) {
        m_Model = modelOf(selected.first());
    } else {
        // Several sources are shown through one proxy that combines their models, added in list
        // order; a single source is used directly, without a proxy.
        auto *proxy = new MultiDiagramProxy();
        m_Model = ModelPtr(proxy);
        for (QListWidgetItem *item : selected)
            proxy->addDiagramModel(modelOf(item));
    }

    clearPrototypes();
    DiagramHandler *handler = DiagramHandler::getInstance();
    {
        const QSignalBlocker blocker(mp_Kind);
        for (const KindChoice &kind : kindChoices()) {
            const std::type_index key(*kind.type);
            // The stored bits outlive the rebuild, so a decoration the user switched off stays
            // off. A kind without an entry starts with what the handler offers, a negative answer
            // counting as none.
            if (first || m_Decorations.find(key) == m_Decorations.end())
                m_Decorations[key] = std::max(0, handler->getAvailableOptions(kind.type));
            Diagram *diagram = DiagramHandler::createDiagram(kind.type, m_Decorations[key], m_Model);
            mp_Kind->addItem(trText(kind.text), QVariant::fromValue(diagram));
        }
        // Rebuilding keeps the chosen kind, because the entries come back in the same order.
        mp_Kind->setCurrentIndex(first ? 0 : remembered);
    }
    // The box's signals were blocked, so the slot is called by hand to fit the range, the tabs and
    // the option panels to the new prototype.
    if (!first)
        diagramTypeChanged(remembered);
}

bool DiagramSettingsDialog::oneModelTooMany() const
{
    return mp_DataType->currentText() == trText("Hierarchy") && getSelectedItems().size() > 1;
}

void DiagramSettingsDialog::updateSourceHint()
{
    // Reads only the ticks and the type box and builds nothing, so it can follow every tick. Two
    // sources with Area: no hint and Ok on. Two with Hierarchy, or none at all: a hint and Ok off.
    const bool any = !getSelectedItems().isEmpty();
    // A hierarchy diagram shows the groups of one model; a source ticked beside it (the
    // keyboard ticks without a click) is not dropped silently: Ok waits, and the hint says why.
    const bool tooMany = oneModelTooMany();
    mp_SourceHint->setText(tooMany ? tr("A hierarchy diagram shows the collision groups of one model: tick only one.")
                                   : tr("You have to select at least one data source."));
    mp_SourceHint->setHidden(any && !tooMany);
    // A diagram needs data: the prototypes of the last ticked sources stay, but are not
    // handed out.
    mp_OkButton->setEnabled(any && !tooMany);
}

void DiagramSettingsDialog::checkAll()
{
    const bool any = !getSelectedItems().isEmpty();
    updateSourceHint();
    for (int tab = 1; tab <= 3; ++tab)
        mp_Tabs->setTabEnabled(tab, any);
    // This gives the ticked models single colours and must come before updateDiagramTypes, whose
    // diagramTypeChanged puts the group colours back for kinds such as bars and circles. The other
    // way round, those kinds would keep the single colours.
    if (any)
        setUpColorTable();

    updateDiagramTypes();
    // The box is still empty when no source has been ticked so far, and there is nothing to enable
    // or choose.
    if (mp_Kind->count() == 0) {
        warn("diagramtype combobox has count 0 !?");
        return;
    }

    const QString hierarchy = trText("Hierarchydiagram");
    const QString stereo = trText("Stereoplotdiagram");
    const QString type = mp_DataType->currentText();
    if (type == trText("Hierarchy")) {
        // One model only: uncheck in list order, passing over the entry clicked last.
        int checked = getSelectedItems().size();
        if (checked > 1) {
            {
                const QSignalBlocker blocker(mp_Sources);
                // With A, B and C ticked and C clicked last, A and B are unticked and C stays. If
                // the last click unticked A, B is unticked and C stays, as the count stops the
                // loop at one.
                for (int row = 0; row < mp_Sources->count() && checked > 1; ++row) {
                    QListWidgetItem *item = mp_Sources->item(row);
                    if (item == mp_LastClickedItem || item->checkState() != Qt::Checked)
                        continue;
                    item->setCheckState(Qt::Unchecked);
                    --checked;
                }
            }
            // The table and the prototypes built above still cover the sources just unticked, so
            // both are built again over the remaining one.
            setUpColorTable();
            updateDiagramTypes();
        }
        if (checked == 1 && mp_Kind->findText(hierarchy, Qt::MatchFixedString) >= 0) {
            // The data type fits a single kind, so that kind is not just enabled but chosen as
            // well.
            enableOnly({hierarchy}, hierarchy);
        } else {
            // Several sources still ticked are the user's to untick (the hint says so).
            if (checked == 1)
                warn("could not find Hierarchydiagram");
            enableOnly({hierarchy}, QString());
        }
    } else if (type == trText("Stereoplot")) {
        if (mp_Kind->findText(stereo, Qt::MatchFixedString) < 0)
            warn("could not find Stereoplotdiagram");
        enableOnly({stereo}, stereo);
    } else {
        QStringList standard;
        for (const char *text : {"Linediagram", "Bardiagram", "Stackedbardiagram", "Circlediagram", "Areadiagram"})
            standard << trText(text);
        // No kind is forced here: a chosen one of these five stays, and enableOnly moves the
        // choice only if it has become disabled.
        enableOnly(standard, QString());
    }
}

void DiagramSettingsDialog::enableDiagramSelection(const QString &text, bool enable)
{
    // Single entries can be disabled only through the item model, and QComboBox uses a
    // QStandardItemModel by default; with another model the cast gives null and the entry is left
    // as it is.
    auto *model = qobject_cast<QStandardItemModel *>(mp_Kind->model());
    const int index = mp_Kind->findText(text, Qt::MatchFixedString);
    if (!model || index < 0) {
        warn("could not enable or disable diagram selection");
        return;
    }
    // This keeps the user from picking the entry, but setCurrentIndex could still choose it and a
    // choice already made stays. That is why enableOnly looks at the current entry itself.
    model->item(index)->setEnabled(enable);
}

void DiagramSettingsDialog::enableOnly(const QStringList &enabled, const QString &current)
{
    for (const KindChoice &kind : kindChoices()) {
        const QString text = trText(kind.text);
        enableDiagramSelection(text, enabled.contains(text, Qt::CaseInsensitive));
    }
    // -1 stands for "nothing to force", either because no text was given or because it was not
    // found.
    int index = current.isEmpty() ? -1 : mp_Kind->findText(current, Qt::MatchFixedString);
    // A kind that cannot show the data type is never left chosen.
    auto *model = qobject_cast<QStandardItemModel *>(mp_Kind->model());
    // Going from Hierarchy back to Area leaves the hierarchy kind chosen but disabled; the first
    // enabled kind, the line diagram, then takes its place.
    if (index < 0 && model && mp_Kind->currentIndex() >= 0 && !model->item(mp_Kind->currentIndex())->isEnabled())
        index = mp_Kind->findText(enabled.value(0), Qt::MatchFixedString);
    // Signals are on here, so the change runs diagramTypeChanged for the new kind.
    if (index >= 0 && index != mp_Kind->currentIndex())
        mp_Kind->setCurrentIndex(index);
}

// Data type, sources and kind ------------------------------------------------------------

void DiagramSettingsDialog::itemClicked(QListWidgetItem *item)
{
    // Must be noted before checkAll, which spares this entry when a hierarchy allows one source.
    mp_LastClickedItem = item;
    checkAll();
}

void DiagramSettingsDialog::selectionModeChanged(const QString &text)
{
    // Unticked sources get the new option as well, so one ticked later already delivers the data
    // type shown in the box.
    for (int row = 0; row < mp_Sources->count(); ++row) {
        const ModelPtr model = modelOf(mp_Sources->item(row));
        if (!dynamic_cast<QelDiagramModel *>(model.get())) {
            warn("could not cast to Qeldiagram");
            continue;
        }
        setDiagrammOption(model, text);
    }
    diagramTypeChanged(mp_Kind->currentIndex());
    if (m_Model)
        m_Model->reapplyScalling();
    if (Diagram *diagram = currentPrototype())
        diagram->calculatePaintBaseValues();
    // Comes last, as it rebuilds the prototypes over the models changed above and then limits the
    // kinds to those that fit the data type.
    checkAll();
}

void DiagramSettingsDialog::setDiagrammOption(const ModelPtr &model, const QString &text)
{
    const int option = optionOfDataType(text);
    // An unknown text leaves the model's option unchanged. The units below follow the type box and
    // not this text.
    if (option < 0)
        warn("Unknown selection option");
    else if (auto *qel = dynamic_cast<QelDiagramModel *>(model.get()))
        qel->setOption(option);
    updateAxisUnits();
}

void DiagramSettingsDialog::updateAxisUnits()
{
    // Reaches just the current prototype; another one gets its units when it is chosen, through
    // diagramTypeChanged.
    setAxisUnitDefaults(currentPrototype(), optionOfDataType(mp_DataType->currentText()));
}

void DiagramSettingsDialog::diagramTypeChanged(int index)
{
    Diagram *diagram = prototype(index);
    if (!diagram)
        return;
    const std::type_info *kind = diagram->getTypeInfo();
    // The model is fitted to the kind before its colours, range and panels are set below.
    DiagramHandler::getInstance()->alignModelToDiagram(kind, diagram->getModel());

    const int colorTab = 2;
    // Lines and areas show one colour per model, so the colour tab is open and the table puts
    // single colours in.
    if (isKind(diagram, typeid(LineDiagram)) || isKind(diagram, typeid(AreaDiagram))) {
        mp_Tabs->setTabEnabled(colorTab, true);
        setUpColorTable();
        mp_RangeGroup->show();
        mp_StepGroup->hide();
        // The end of the limit is exclusive, hence the + 1: From 2 and To 5 give the limit 2 to 6,
        // which covers steps 2, 3, 4 and 5.
        diagram->setRangeLimit(quint64(mp_SliderFrom->value()), quint64(mp_SliderTo->value()) + 1);
    } else if (isKind(diagram, typeid(BarDiagram)) || isKind(diagram, typeid(StackedBarDiagram))
               || isKind(diagram, typeid(HierarchyDiagram))) {
        mp_Tabs->setTabEnabled(colorTab, false);
        // These kinds are coloured by group, so the single colours a line diagram put into the
        // shared models are taken out again.
        resetGroupColors();
        mp_RangeGroup->show();
        mp_StepGroup->hide();
        diagram->setRangeLimit(quint64(mp_SliderFrom->value()), quint64(mp_SliderTo->value()) + 1);
    } else if (isKind(diagram, typeid(CircleDiagram)) || isKind(diagram, typeid(StereoPlotDiagram))) {
        mp_Tabs->setTabEnabled(colorTab, false);
        resetGroupColors();
        mp_StepGroup->show();
        mp_RangeGroup->hide();
        // One step as a range of length one: step 4 gives the limit 4 to 5.
        diagram->setRangeLimit(quint64(mp_SliderSet->value()), quint64(mp_SliderSet->value()) + 1);
    } else {
        warn("could not cast diagram");
    }
    updateAxisUnits();
    setUpSettingsTab(diagram);

    // After a click on a decoration box, checkAll rebuilds the prototypes and comes back here.
    // Ticking all offered boxes then would undo that click.
    if (!m_DecorationChanging) {
        const int available = std::max(0, DiagramHandler::getInstance()->getAvailableOptions(kind));
        for (int i = 0; i < 4; ++i) {
            // A decoration the kind does not offer has its box hidden and unticked, so
            // decorationChanged cannot pick up its bit.
            const bool allowed = (available & decorationBits()[size_t(i)]) != 0;
            mp_Decorations[i]->setVisible(allowed);
            mp_Decorations[i]->setChecked(allowed);
        }
    }
}

void DiagramSettingsDialog::decorationChanged(bool)
{
    Diagram *diagram = currentPrototype();
    if (!diagram || !diagram->getTypeInfo())
        return;
    // The bits are gathered anew from the boxes: with just the first and third ticked they are
    // BackgroundBit | LegendBit.
    int bits = 0;
    for (int i = 0; i < 4; ++i)
        if (mp_Decorations[i]->isChecked())
            bits |= decorationBits()[size_t(i)];
    // Stored per kind, where updateDiagramTypes finds them. The change takes effect because
    // checkAll builds new prototypes; the present one is not altered.
    m_Decorations[std::type_index(*diagram->getTypeInfo())] = bits;
    m_DecorationChanging = true;
    checkAll();
    m_DecorationChanging = false;
}

// Time steps -----------------------------------------------------------------------------

void DiagramSettingsDialog::applyRangeToAll()
{
    // All kinds get the range, circle and stereo plots too; those get their single step back in
    // diagramTypeChanged when they are chosen.
    for (int index = 0; index < mp_Kind->count(); ++index)
        if (Diagram *diagram = prototype(index))
            diagram->setRangeLimit(quint64(mp_SliderFrom->value()), quint64(mp_SliderTo->value()) + 1);
}

void DiagramSettingsDialog::timeStepFromChanged(int value)
{
    // A start behind the end is not passed on: the slider turns red and the prototypes keep the
    // last valid limits. Equal values are valid and mean one step.
    if (mp_SliderTo->value() < value) {
        mp_SliderFrom->setStyleSheet(QStringLiteral("background-color:rgb(255,0,0);"));
        return;
    }
    mp_SliderFrom->setStyleSheet(QString());
    applyRangeToAll();
}

void DiagramSettingsDialog::timeStepToChanged(int value)
{
    if (value < mp_SliderFrom->value()) {
        mp_SliderTo->setStyleSheet(QStringLiteral("background-color:rgb(255,0,0);"));
        return;
    }
    mp_SliderTo->setStyleSheet(QString());
    applyRangeToAll();
    // Marks the range as open to the end. CreateReportHandler passes this on to the viewer, to
    // scroll to the right when new data come in.
    const bool toEnd = value == mp_SliderTo->maximum();
    for (int index = 0; index < mp_Kind->count(); ++index)
        if (Diagram *diagram = prototype(index))
            diagram->setRangeToEnd(toEnd);
}

void DiagramSettingsDialog::timeStepSetChanged(int value)
{
    // Line and bar prototypes take this single step as well, but diagramTypeChanged sets their
    // limits from the From and To sliders when they are chosen.
    for (int index = 0; index < mp_Kind->count(); ++index)
        if (Diagram *diagram = prototype(index))
            diagram->setRangeLimit(quint64(value), quint64(value) + 1);
}

// Colours and option panels ----------------------------------------------------------------

void DiagramSettingsDialog::resetGroupColors()
{
    // Covers all sources, ticked or not. It replaces the single colours and single info texts set
    // by setUpColorTable, including a colour the user picked there.
    for (auto entry = m_ItemGroups.constBegin(); entry != m_ItemGroups.constEnd(); ++entry) {
        const ModelPtr model = modelOf(entry.key());
        if (!model)
            continue;
        model->setModelColor(qel::util::VyrPointer<ModelColor>(new GroupColorModel(entry.value().groups)));
        model->setModelInfoText(qel::util::VyrPointer<ModelInfoText>(new QelGroupModelInfoText(entry.value().groups)));
    }
}

void DiagramSettingsDialog::setUpColorTable()
{
    // deleteLater works only once control is back in the event loop, so the old table is hidden
    // and taken out of the layout now; otherwise both would show until then.
    if (mp_ColorTable) {
        mp_ColorTable->hide();
        mp_ColorLayout->removeWidget(mp_ColorTable);
        mp_ColorTable->deleteLater();
    }
    mp_ColorTable = new QTableWidget(0, 2);
    mp_ColorTable->setHorizontalHeaderLabels({tr("Name"), tr("Color")});
    mp_ColorTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    mp_ColorTable->horizontalHeader()->setStretchLastSection(true);
    mp_ColorTable->verticalHeader()->hide();
    mp_ColorTable->setShowGrid(true);
    for (QListWidgetItem *source : getSelectedItems()) {
        const ModelPtr model = modelOf(source);
        const int row = mp_ColorTable->rowCount();
        mp_ColorTable->insertRow(row);
        auto *name = new QTableWidgetItem(source->text());
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        mp_ColorTable->setItem(row, 0, name);

        QColor color;
        // A model that already has a single colour keeps it, so the frequent rebuilds of this
        // table do not change the colours on screen.
        if (auto *single = dynamic_cast<SingleModelColor *>(model ? model->getModelColor().get() : nullptr)) {
            color = single->getSingleColor();
        } else {
            const int blue = qel::util::Random::random() % 256;
            const int green = qel::util::Random::random() % 256;
            const int red = qel::util::Random::random() % 256;
            // The random colour goes into the model at once, so the cell and the diagram agree and
            // the next rebuild finds it there.
            color = QColor(red, green, blue, 255);
            if (model)
                model->setModelColor(qel::util::VyrPointer<ModelColor>(new SingleModelColor(color)));
        }
        auto *cell = new QTableWidgetItem(QStringLiteral(" "));
        cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        // Ties the cell to its model for itemDoubleClicked; the name cell gets no model.
        cell->setData(Qt::UserRole, QVariant::fromValue(model));
        cell->setBackground(color);
        mp_ColorTable->setItem(row, 1, cell);

        // With one colour for the whole model, the info text refers to the element instead of its
        // groups; resetGroupColors switches back.
        if (dynamic_cast<QelDiagramModel *>(model.get()))
            model->setModelInfoText(
                qel::util::VyrPointer<ModelInfoText>(new QelSingleInfoText(m_ItemGroups.value(source).element)));
        else
            warn("Could not cast to qelmodel");
    }
    // Needed for each new table, as the connection of the old one ends with it.
    connect(mp_ColorTable, &QTableWidget::itemDoubleClicked, this, &DiagramSettingsDialog::itemDoubleClicked);
    mp_ColorLayout->addWidget(mp_ColorTable);
}

void DiagramSettingsDialog::itemDoubleClicked(QTableWidgetItem *item)
{
    // Name cells carry no model: a double click on one changes nothing.
    const ModelPtr model = item ? item->data(Qt::UserRole).value<ModelPtr>() : ModelPtr();
    if (!model)
        return;
    const QColor color = QColorDialog::getColor(item->background().color(), this);
    // A cancelled colour dialog returns an invalid colour, and the old one stays.
    if (!color.isValid())
        return;
    item->setBackground(color);
    model->setModelColor(qel::util::VyrPointer<ModelColor>(new SingleModelColor(color)));
}

void DiagramSettingsDialog::setUpSettingsTab(Diagram *diagram)
{
    // The old area must not be deleted directly. If the same diagram is shown again, its panels
    // still sit in that area and would go with it; makeOptionPanels below first moves them into
    // the new one.
    if (mp_SettingsArea) {
        mp_SettingsArea->hide();
        mp_SettingsLayout->removeWidget(mp_SettingsArea);
        mp_SettingsArea->deleteLater();
    }
    mp_SettingsArea = makeOptionPanels(diagram);
    mp_SettingsLayout->addWidget(mp_SettingsArea);
}

// Accepting and showing a diagram ----------------------------------------------------------

bool DiagramSettingsDialog::prototypesShowTheTickedSources() const
{
    // Compares the models by identity: a single source must be m_Model itself, several must be the
    // parts of a proxy in list order. A tick made with the keyboard changes the list but not
    // m_Model, and so shows up here.
    const QList<QListWidgetItem *> ticked = getSelectedItems();
    if (ticked.size() == 1)
        return m_Model.get() == modelOf(ticked.first()).get();
    if (!m_Model || !m_Model->isMulti() || m_Model->getDiagramModels().size() != size_t(ticked.size()))
        return false;
    for (int i = 0; i < ticked.size(); ++i)
        if (m_Model->getDiagramModels()[size_t(i)].get() != modelOf(ticked[i]).get())
            return false;
    return true;
}

void DiagramSettingsDialog::accept()
{
    // Return reaches accept with Ok disabled: without a source there is nothing to show, and
    // a hierarchy of several ticked models would show only one of them (the hint says why).
    if (getSelectedItems().isEmpty() || oneModelTooMany()) {
        // Brings the hint up to date, so the user sees why the dialog stays open.
        updateSourceHint();
        return;
    }
    // Sources ticked by the keyboard change no prototype: they are built over them now.
    if (!prototypesShowTheTickedSources())
        checkAll();
    Diagram *diagram = currentPrototype();
    if (!diagram)
        return;
    // A diagram the caller held before (handed out earlier, or given) and that is not the
    // result may be freed by the caller now: its place among the prototypes gets a new one.
    for (int index = 0; index < mp_Kind->count(); ++index) {
        // The result itself keeps its place; it is the caller's from now on, and clearPrototypes
        // passes over it as mp_Diagram.
        Diagram *held = prototype(index);
        if (held != diagram && (held == mp_Diagram || held == mp_Given))
            replacePrototype(index);
    }
    // A given diagram that is not the result has just been replaced among the prototypes, so it
    // needs no more protection here.
    if (mp_Given != diagram)
        mp_Given = nullptr;
    mp_Diagram = diagram;
    if (m_Model) {
        m_Model->setScallingFactor(float(mp_Scaling->value()));
        auto *proxy = dynamic_cast<MultiDiagramProxy *>(m_Model.get());
        if (m_Model->isMulti() && proxy && !proxy->checkIntegrity())
            warn("integrity of the data model has been compromised");
    }
    // A set that does not accept its values ends the method before QDialog::accept, so the dialog
    // stays open for a correction.
    for (qel::main::ParameterSet *set : diagram->getParameterSets()) {
        if (set && !set->parametersConfirmed()) {
            warn("parameters could not be applied");
            return;
        }
    }
    // A stereo plot with the scene's fitting planes switched on is put on step 0. Moving the
    // slider runs timeStepSetChanged, which sets the limit 0 to 1.
    if (isKind(diagram, typeid(StereoPlotDiagram))) {
        const QString fittingPlanes = QCoreApplication::translate("Diagram", "Use Scene fitting planes");
        for (qel::main::ParameterSet *set : diagram->getParameterSets())
            for (qel::main::AbstractParameter *parameter : set ? set->getParameterList()
                                                                : std::deque<qel::main::AbstractParameter *>())
                if (parameter->getParameterName() == fittingPlanes && parameter->castBack() == QStringLiteral("1"))
                    mp_SliderSet->setValue(0);
    }
    // Done before the dialog closes, so the caller of exec gets the diagram with its confirmed
    // values applied.
    diagram->updateParameters();
    QDialog::accept();
}

void DiagramSettingsDialog::findAndSelectVCGModel(const QList<ModelPtr> &models)
{
    // Ticks set here are not the user's; setDiagram brings the hint up to date once at the end.
    const QSignalBlocker blocker(mp_Sources);
    for (auto entry = m_ItemGroups.constBegin(); entry != m_ItemGroups.constEnd(); ++entry) {
        ModelPtr match;
        for (const ModelPtr &model : models) {
            auto *qel = dynamic_cast<QelDiagramModel *>(model.get());
            if (!qel) {
                warn("unknown diagram type");
                continue;
            }
            // A source belongs to a model when both refer to the same collision groups object, not
            // merely equal content. Should several match, the last one is taken.
            if (qel->getCollisionGroups() == entry.value().groups)
                match = model;
        }
        entry.key()->setCheckState(match ? Qt::Checked : Qt::Unchecked);
        // The source takes over the diagram's own model in place of the one made in the
        // constructor, so later changes of option or colour reach the given diagram.
        if (match)
            entry.key()->setData(Qt::UserRole, QVariant::fromValue(match));
    }
}

void DiagramSettingsDialog::selectDataType(int option, Diagram *diagram)
{
    QString text;
    switch (option) {
    case QelDiagramModel::Area: text = trText("Area"); break;
    case QelDiagramModel::Faces: text = trText("Faces"); break;
    case QelDiagramModel::Perimeter: text = trText("Perimeter"); break;
    case QelDiagramModel::PerimeterToArea: text = trText("Perimeter to Area Quotient"); break;
    // Hierarchy and stereoplot data are chosen only together with their own kind of diagram;
    // otherwise the text stays empty and the type box keeps its entry.
    case QelDiagramModel::Hierarchy:
        if (isKind(diagram, typeid(HierarchyDiagram)))
            text = trText("Hierarchy");
        break;
    case QelDiagramModel::Stereoplot:
        if (isKind(diagram, typeid(StereoPlotDiagram)))
            text = trText("Stereoplot");
        break;
    default: break; // 64 (fitting planes) and others select nothing
    }
    const int index = text.isEmpty() ? -1 : mp_DataType->findText(text, Qt::MatchFixedString);
    // A real change runs selectionModeChanged, which sets the option on all sources and rebuilds
    // the prototypes.
    if (index >= 0)
        mp_DataType->setCurrentIndex(index);
}

void DiagramSettingsDialog::setDiagram(Diagram *diagram)
{
    if (!diagram)
        return;
    // Set before anything else, because the steps below rebuild the prototypes and clearPrototypes
    // must know this diagram as the caller's.
    mp_Given = diagram;
    mp_Diagram = diagram;
    // Read now, since diagramTypeChanged below overwrites the diagram's limits with the slider
    // values; the sliders get these numbers at the end.
    const quint64 from = diagram->getRangeFrom();
    const quint64 to = diagram->getRangeTo();

    const ModelPtr model = diagram->getModel();
    QList<ModelPtr> models;
    if (model && model->isMulti()) {
        for (const ModelPtr &sub : model->getDiagramModels())
            models << sub;
    } else if (dynamic_cast<QelDiagramModel *>(model.get())) {
        models << model;
    } else {
        warn("unknown diagram type");
        return;
    }
    // The sources must hold the diagram's models before the data type is chosen, as
    // selectionModeChanged works on the models in the list.
    findAndSelectVCGModel(models);
    for (const ModelPtr &sub : models)
        if (auto *qel = dynamic_cast<QelDiagramModel *>(sub.get()))
            selectDataType(qel->getOption(), diagram);

    // The given diagram takes its kind's place among the prototypes.
    int index = -1;
    for (int i = 0; i < mp_Kind->count(); ++i)
        if (prototype(i) && diagram->getTypeInfo() && prototype(i)->getTypeInfo()
            && *prototype(i)->getTypeInfo() == *diagram->getTypeInfo())
            index = i;
    if (index >= 0) {
        Diagram *old = prototype(index);
        if (old != diagram && old != mp_Given)
            delete old;
        // The diagram is put in its place before the index changes, so diagramTypeChanged finds it
        // there and not the deleted prototype.
        mp_Kind->setItemData(index, QVariant::fromValue(diagram), Qt::UserRole);
        // Choosing the same index again emits nothing, so in that case the slot is called
        // directly.
        if (mp_Kind->currentIndex() != index)
            mp_Kind->setCurrentIndex(index);
        else
            diagramTypeChanged(index);
    }
    // Comes after the type selection, whose rebuild may have set m_Model to a new proxy; from here
    // on it is the given diagram's own model.
    m_Model = model;

    setUpSettingsTab(diagram);
    // diagramTypeChanged has ticked all offered boxes, so the diagram's real decorations are put
    // in afterwards. setChecked does not emit clicked, so nothing is rebuilt.
    const int decorations = DiagramHandler::getDecorations(diagram);
    for (int i = 0; i < 4; ++i)
        mp_Decorations[i]->setChecked((decorations & decorationBits()[size_t(i)]) != 0);
    if (isKind(diagram, typeid(LineDiagram)) || isKind(diagram, typeid(AreaDiagram)))
        setUpColorTable();

    updateSourceHint(); // the sources were ticked with the list's signals blocked
    // Turns the exclusive end back into the last step: 6 becomes 5, and 0 stays 0 instead of
    // wrapping round in the unsigned type. An end beyond the slider is cut to its maximum before
    // the cast to int.
    mp_SliderTo->setValue(int(std::min<quint64>(to > 0 ? to - 1 : 0, quint64(mp_SliderTo->maximum()))));
    mp_SliderFrom->setValue(int(std::min<quint64>(from, quint64(mp_SliderFrom->maximum()))));
}

} // namespace diagram
} // namespace gui
} // namespace qel
