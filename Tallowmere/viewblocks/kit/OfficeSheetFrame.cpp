#include "viewblocks/kit/OfficeSheetFrame.h"

#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SheetSizing.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>

namespace lnh::OfficeSheetFrame {

namespace {

// Text the sheet does not colour itself: the window is always dark.
const QColor lightText(255, 255, 255, qRound(0.92 * 255));

} // namespace

void dress(QDialog& sheet, const QString& title, int width)
{
    sheet.setWindowTitle(title);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setFixedWidth(width);
    OfficeColors::fillBackground(&sheet, OfficeColors::panel());
    OfficeColors::setTextColour(&sheet, lightText);
    QObject::connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, &sheet,
                     [&sheet] { OfficeColors::fillBackground(&sheet, OfficeColors::panel()); });
}

OfficeQuietButton* addButtons(QDialog& sheet, QBoxLayout& column, OfficePrimaryButton& primary, bool cancelLeading)
{
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = new OfficeQuietButton(QCoreApplication::translate("OfficeSheetFrame", "Cancel"), false, &sheet);
    cancel->setObjectName(QStringLiteral("cancel"));
    if (!cancelLeading)
        buttons->addStretch(1);
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    if (cancelLeading)
        buttons->addStretch(1);
    buttons->addWidget(&primary, 0, Qt::AlignVCenter);
    column.addLayout(buttons);
    // Return reaches the primary button from anywhere but a multi-line editor, which takes it for
    // a new line; a focused button never takes it over. Escape reaches reject() by itself.
    cancel->setAutoDefault(false);
    primary.setAutoDefault(false);
    primary.setDefault(true);
    QObject::connect(cancel, &QAbstractButton::clicked, &sheet, &QDialog::reject);
    return cancel;
}

void fitHeight(QDialog& sheet, int width)
{
    sheet.layout()->activate();
    const int preferred = sheet.heightForWidth(width) > 0 ? sheet.heightForWidth(width) : sheet.sizeHint().height();
    sheet.resize(width, SheetSizing::height(preferred));
}

} // namespace lnh::OfficeSheetFrame
