#include "ui/kit/FilePreviewPlaceholder.h"

#include "ui/kit/LaterPlaceholder.h"
#include "ui/kit/OfficeButtons.h"
#include "ui/kit/OfficeColors.h"
#include "ui/kit/OfficeFonts.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh::panels {

QString filePreviewLaterText()
{
    return laterText(u"The file preview"_s);
}

QDialog* showFilePreviewPlaceholder(const ResultAttachment& file, QWidget* parent)
{
    const QString name = file.title.isEmpty() ? QFileInfo(file.location).fileName() : file.title;

    auto* sheet = new QDialog(parent);
    sheet->setObjectName(u"filePreview"_s);
    sheet->setWindowTitle(name.isEmpty() ? file.location : name);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, OfficeColors::rail());
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);

    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(8);
    auto* title = new QLabel(name, sheet);
    title->setObjectName(u"previewName"_s);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(OfficeFonts::system(13, QFont::DemiBold));
    column->addWidget(title);
    auto* location = new QLabel(file.location, sheet);
    location->setObjectName(u"previewLocation"_s);
    location->setTextFormat(Qt::PlainText);
    location->setWordWrap(true);
    location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    location->setFont(OfficeFonts::system(10.5));
    OfficeColors::setTextColour(location, OfficeColors::muted());
    column->addWidget(location);
    auto* later = new QLabel(filePreviewLaterText(), sheet);
    later->setObjectName(u"laterPlaceholder"_s);
    later->setWordWrap(true);
    later->setFont(OfficeFonts::system(11));
    OfficeColors::setTextColour(later, OfficeColors::muted());
    column->addSpacing(8);
    column->addWidget(later);
    column->addSpacing(8);
    auto* close = new OfficeQuietButton(QDialog::tr("Close"), false, sheet);
    close->setObjectName(u"closePreview"_s);
    QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::close);
    column->addWidget(close, 0, Qt::AlignRight);
    sheet->resize(380, sheet->sizeHint().height());
    sheet->open();
    return sheet;
}

} // namespace lnh::panels
