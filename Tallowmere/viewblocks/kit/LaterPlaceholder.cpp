#include "viewblocks/kit/LaterPlaceholder.h"

#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include "viewblocks/kit/OfficeButtons.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace lnh::kit {

namespace {

QString laterText(const QString& what)
{
    return QStringLiteral("%1 is not available yet.").arg(what);
}

QLabel* laterNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("laterPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, OfficeColors::muted());
    label->setPalette(palette);
    QFont font = label->font();
    font.setPointSizeF(OfficeFonts::pointSize(11));
    label->setFont(font);
    return label;
}

// A sheet over `parent`'s window that holds only such a line, `text`, and "Close", which rejects it.
// The caller opens it.
QDialog* laterSheet(const QString& text, QWidget* parent)
{
    auto* sheet = new QDialog(parent, Qt::Sheet);
    sheet->setObjectName(QStringLiteral("laterSheet"));
    sheet->resize(420, 150);
    sheet->setPalette(parent->palette());
    sheet->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    column->addWidget(laterNote(text, sheet));
    auto* close = new OfficeQuietButton(QStringLiteral("Close"), false, sheet);
    column->addWidget(close, 0, Qt::AlignRight);
    QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    return sheet;
}

} // namespace

QWidget* laterPlaceholder(const QString& what, QWidget* parent)
{
    return laterNote(laterText(what), parent);
}

QDialog* showLater(const QString& what, QWidget* control)
{
    QDialog* sheet = laterSheet(laterText(what), control);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

} // namespace lnh::kit
