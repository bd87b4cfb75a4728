#include "quarrow/gui/PageSetupDialog.h"

#include "ostrel/scene/MeasureSystem.h"
#include "quarrow/report/form/Page.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

/// The dialog's widgets, named as the form names them.
struct PageSetupDialog::Form
{
    QComboBox *cbPageSize;
    QDoubleSpinBox *sbWidth;
    QDoubleSpinBox *sbHeight;
    QRadioButton *chkPortrait;
    QRadioButton *chkLandscape;
    QDoubleSpinBox *sbTop;
    QDoubleSpinBox *sbLeft;
    QDoubleSpinBox *sbRight;
    QDoubleSpinBox *sbBottom;
};

namespace {

QDoubleSpinBox *numberField(QWidget *parent, const QString &name, double maximum)
{
    auto *field = new QDoubleSpinBox(parent);
    field->setObjectName(name);
    field->setDecimals(2);
    field->setRange(0, maximum);
    field->setSuffix(QStringLiteral(" mm"));
    return field;
}

QLabel *label(QWidget *parent, const QString &name, const char *text)
{
    auto *l = new QLabel(QCoreApplication::translate("PageSetupDialog", text), parent);
    l->setObjectName(name);
    return l;
}

struct PaperSize
{
    const char *name;
    double width;
    double height;
};

const PaperSize PaperSizes[] = {
    {"DIN A0", 841, 1189}, {"DIN A1", 594, 841}, {"DIN A2", 420, 594}, {"DIN A3", 297, 420},
    {"DIN A4", 210, 297}, {"DIN A5", 148, 210}, {"DIN A6", 105, 148}, {"DIN A7", 74, 105},
    {"DIN A8", 52, 74}, {"DIN A9", 37, 52}, {"DIN B0", 1000, 1414}, {"DIN B1", 707, 1000},
    {"DIN B2", 500, 707}, {"DIN B3", 353, 500}, {"DIN B4", 250, 353}, {"DIN B5", 176, 250},
    {"DIN B6", 125, 176}, {"DIN B7", 88, 125}, {"DIN B8", 62, 88}, {"DIN B9", 44, 62},
    {"DIN B10", 31, 44}, {"DIN lang", 110, 220}, {"Legal", double(215.9f), double(355.6f)},
    {"Letter", double(215.9f), double(279.4f)},
};

} // namespace

PageSetupDialog::PageSetupDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), mp_Form(new Form())
{
    setObjectName(QStringLiteral("PageSetupDialog"));
    resize(411, 260);
    setWindowTitle(QCoreApplication::translate("PageSetupDialog", "Dialog"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    Form &f = *mp_Form;

    auto *format = new QGroupBox(QCoreApplication::translate("PageSetupDialog", "Pageformat"), this);
    format->setObjectName(QStringLiteral("groupBox"));
    auto *formatGrid = new QGridLayout(format);
    f.cbPageSize = new QComboBox(format);
    f.cbPageSize->setObjectName(QStringLiteral("cbPageSize"));
    f.sbWidth = numberField(format, QStringLiteral("sbWidth"), 10000);
    f.sbHeight = numberField(format, QStringLiteral("sbHeight"), 10000);
    formatGrid->addWidget(label(format, QStringLiteral("label"), "Pagesize:"), 0, 0);
    formatGrid->addWidget(f.cbPageSize, 0, 1, 1, 3);
    formatGrid->addWidget(label(format, QStringLiteral("label_2"), "Width:"), 1, 0);
    formatGrid->addWidget(f.sbWidth, 1, 1);
    formatGrid->addWidget(label(format, QStringLiteral("label_3"), "Height:"), 1, 2);
    formatGrid->addWidget(f.sbHeight, 1, 3);

    auto *orientation = new QGroupBox(QCoreApplication::translate("PageSetupDialog", "Orientation"), this);
    orientation->setObjectName(QStringLiteral("groupBox_2"));
    auto *orientationColumn = new QVBoxLayout(orientation);
    f.chkPortrait = new QRadioButton(QCoreApplication::translate("PageSetupDialog", "Portrait"), orientation);
    f.chkPortrait->setObjectName(QStringLiteral("chkPortrait"));
    f.chkLandscape = new QRadioButton(QCoreApplication::translate("PageSetupDialog", "Landscape"), orientation);
    f.chkLandscape->setObjectName(QStringLiteral("chkLandscape"));
    f.chkPortrait->setChecked(true);
    orientationColumn->addWidget(f.chkPortrait);
    orientationColumn->addWidget(f.chkLandscape);

    auto *margin = new QGroupBox(QCoreApplication::translate("PageSetupDialog", "Margin"), this);
    margin->setObjectName(QStringLiteral("groupBox_3"));
    auto *marginGrid = new QGridLayout(margin);
    f.sbTop = numberField(margin, QStringLiteral("sbTop"), 500);
    f.sbLeft = numberField(margin, QStringLiteral("sbLeft"), 500);
    f.sbRight = numberField(margin, QStringLiteral("sbRight"), 500);
    f.sbBottom = numberField(margin, QStringLiteral("sbBottom"), 500);
    marginGrid->addWidget(f.sbTop, 0, 1);
    marginGrid->addWidget(f.sbLeft, 1, 0);
    marginGrid->addWidget(f.sbRight, 1, 2);
    marginGrid->addWidget(f.sbBottom, 2, 1);

    auto *row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addWidget(orientation);
    row->addWidget(margin);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *column = new QVBoxLayout(this);
    column->addWidget(format);
    column->addLayout(row);
    column->addWidget(buttons);

    const qel::util::MeasureSystem *measure = qel::util::MeasureSystem::getInstance();
    const QString suffix = QLatin1Char(' ') + measure->getMeasureExtension();
    for (QDoubleSpinBox *field : {f.sbWidth, f.sbHeight, f.sbTop, f.sbLeft, f.sbRight, f.sbBottom}) {
        field->setSuffix(suffix);
        field->setLocale(locale());
    }
    // A page of 0 mm would leave nothing to draw and divide by zero in the image export.
    f.sbWidth->setMinimum(measure->measure(1));
    f.sbHeight->setMinimum(measure->measure(1));
    for (const PaperSize &paper : PaperSizes)
        f.cbPageSize->addItem(QString::fromLatin1(paper.name),
                              QSizeF(measure->measure(paper.width), measure->measure(paper.height)));
    f.cbPageSize->addItem(QStringLiteral("Custom"));

    connect(f.cbPageSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PageSetupDialog::pageSizeChanged);
    connect(f.chkLandscape, &QRadioButton::toggled, this, &PageSetupDialog::orientationChanged);
    connect(f.sbWidth, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &PageSetupDialog::sizeChanged);
    connect(f.sbHeight, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &PageSetupDialog::sizeChanged);
}

PageSetupDialog::~PageSetupDialog() = default;

void PageSetupDialog::pageSizeChanged(int index)
{
    const QVariant data = mp_Form->cbPageSize->itemData(index);
    if (!data.isValid())
        return;
    const QSizeF size = data.toSizeF();
    {
        const QSignalBlocker width(mp_Form->sbWidth);
        const QSignalBlocker height(mp_Form->sbHeight);
        const bool portrait = mp_Form->chkPortrait->isChecked();
        mp_Form->sbWidth->setValue(portrait ? size.width() : size.height());
        mp_Form->sbHeight->setValue(portrait ? size.height() : size.width());
    }
    sizeChanged();
}

void PageSetupDialog::orientationChanged()
{
    {
        const QSignalBlocker width(mp_Form->sbWidth);
        const QSignalBlocker height(mp_Form->sbHeight);
        const float w = float(mp_Form->sbWidth->value());
        const float h = float(mp_Form->sbHeight->value());
        mp_Form->sbWidth->setValue(h);
        mp_Form->sbHeight->setValue(w);
    }
    sizeChanged();
}

void PageSetupDialog::sizeChanged()
{
    const float w = float(mp_Form->sbWidth->value());
    const float h = float(mp_Form->sbHeight->value());
    const bool landscape = w > h;
    {
        const QSignalBlocker portraitBlock(mp_Form->chkPortrait);
        const QSignalBlocker landscapeBlock(mp_Form->chkLandscape);
        (landscape ? mp_Form->chkLandscape : mp_Form->chkPortrait)->setChecked(true);
    }
    QComboBox *box = mp_Form->cbPageSize;
    int match = box->count() - 1;
    for (int i = 0; i < box->count(); ++i) {
        const QVariant data = box->itemData(i);
        if (!data.isValid())
            continue;
        const QSizeF size = data.toSizeF();
        const float entryW = float(landscape ? size.height() : size.width());
        const float entryH = float(landscape ? size.width() : size.height());
        if (entryW == w && entryH == h) {
            match = i;
            break;
        }
    }
    const QSignalBlocker block(box);
    box->setCurrentIndex(match);
}

bool PageSetupDialog::setupPage(Page *page)
{
    if (!page)
        return false;
    const qel::util::MeasureSystem *measure = qel::util::MeasureSystem::getInstance();
    Form &f = *mp_Form;
    {
        const QSignalBlocker block(f.chkLandscape);
        (page->getPageWidth() > page->getPageHeight() ? f.chkLandscape : f.chkPortrait)->setChecked(true);
    }
    f.sbTop->setValue(measure->measure(page->getMarginTop()));
    f.sbLeft->setValue(measure->measure(page->getMarginLeft()));
    f.sbRight->setValue(measure->measure(page->getMarginRight()));
    f.sbBottom->setValue(measure->measure(page->getMarginBottom()));
    f.sbWidth->setValue(measure->measure(page->getPageWidth()));
    f.sbHeight->setValue(measure->measure(page->getPageHeight()));
    if (exec() != QDialog::Accepted)
        return false;
    page->setPageSize(float(measure->unmeasure(f.sbWidth->value())), float(measure->unmeasure(f.sbHeight->value())));
    page->setMargin(float(measure->unmeasure(f.sbTop->value())), float(measure->unmeasure(f.sbRight->value())),
                    float(measure->unmeasure(f.sbBottom->value())), float(measure->unmeasure(f.sbLeft->value())));
    return true;
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
