#include "extensions/views/ExtensionsScreenSheet.h"

#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr QSize detailMinimum(720, 560);
constexpr QSize detailIdeal(860, 680);
constexpr QSize detailMaximum(980, 800);

// Text the contents do not colour themselves: the sheet is always dark.
const QColor lightText(255, 255, 255, qRound(0.92 * 255));

} // namespace

ExtensionSheetWindow::ExtensionSheetWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(u"extensionSheet"_s);
    setWindowModality(Qt::WindowModal);
    OfficeColors::fillBackground(this, OfficeColors::desk());
    OfficeColors::setTextColour(this, lightText);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this,
            [this] { OfficeColors::fillBackground(this, OfficeColors::desk()); });
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    connect(this, &QDialog::finished, this, [this] {
        letGo();
        if (!closing_)
            Q_EMIT dismissed();
    });
}

ExtensionSheetWindow::~ExtensionSheetWindow()
{
    // Going away with its screen is no dismissal by the owner.
    disconnect(this, &QDialog::finished, this, nullptr);
}

void ExtensionSheetWindow::present(const QString& key, QWidget* content, Frame frame)
{
    letGo();
    key_ = key;
    content_ = content;
    content->setParent(this);
    // A dialog makes every push button inside it a candidate for Return, and picks the first as
    // its default when it opens: Return in a field would then press whatever button comes first,
    // "Cancel" as likely as not. Only a button the content itself makes the default takes Return.
    for (QPushButton* button : content->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    if (!content->windowTitle().isEmpty())
        setWindowTitle(content->windowTitle());
    column_->addWidget(content);
    content->show();
    if (frame == Frame::detail) {
        column_->setSizeConstraint(QLayout::SetDefaultConstraint);
        setMinimumSize(detailMinimum);
        setMaximumSize(detailMaximum);
        resize(detailIdeal);
    } else {
        // The adding sheets give their own width and height.
        column_->setSizeConstraint(QLayout::SetFixedSize);
    }
    if (!isVisible())
        open();
}

void ExtensionSheetWindow::dismiss()
{
    if (isVisible()) {
        closing_ = true;
        reject();
        closing_ = false;
    }
    letGo();
}

void ExtensionSheetWindow::letGo()
{
    key_.clear();
    if (!content_)
        return;
    // The content may still be running the callback that replaced or closed it; an operation it
    // started belongs to the extension centre and goes on.
    column_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
    content_ = nullptr;
}

} // namespace lnh
