#include "extensions/views/ExtensionSecretInput.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/views/ExtensionControls.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCoro/QCoroTask>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

ExtensionSecretInput::ExtensionSecretInput(QString id, QString name, bool saved, ExtensionCenter& center, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), name_(std::move(name)), saved_(saved), center_(&center)
{
    setObjectName(u"extensionSecretInput"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    QLabel* title = kit::textLabel(
        u"secretName"_s, name_, OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11, QFont::Medium),
        QColor(), this);
    heading->addWidget(title);
    heading->addStretch(1);
    status_ = kit::textLabel(u"secretStatus"_s, OfficeFonts::system(10.5), OfficeColors::muted(), this);
    heading->addWidget(status_);
    column->addLayout(heading);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(u"secretValue"_s);
    // Shown as dots; a password field also refuses to copy or drag its text out.
    field_->setEchoMode(QLineEdit::Password);
    field_->setAccessibleName(u"Credential "_s + name_);
    field_->installEventFilter(this);
    entry->addWidget(new OfficeFieldSurface(field_, this), 1);
    save_ = new OfficeQuietButton(u"Save"_s, false, this);
    save_->setObjectName(u"saveSecret"_s);
    save_->setAutoDefault(false);
    entry->addWidget(save_, 0, Qt::AlignVCenter);
    column->addLayout(entry);

    issueMessage_ = new ExtensionMessage(QString(), true, this);
    issueMessage_->setObjectName(u"secretIssue"_s);
    column->addWidget(issueMessage_);

    connect(field_, &QLineEdit::textChanged, this, &ExtensionSecretInput::refresh);
    connect(save_, &QAbstractButton::clicked, this, &ExtensionSecretInput::save);
    // Whether a value is kept follows the entry as the centre holds it.
    connect(&center, &ExtensionCenter::changed, this, [this] {
        if (!center_)
            return;
        if (const std::optional<ManagedExtension> entry = center_->item(id_)) {
            saved_ = entry->secretReferences.contains(name_);
            refresh();
        }
    });
    refresh();
}

ExtensionSecretInput::~ExtensionSecretInput()
{
    forget();
}

void ExtensionSecretInput::save()
{
    if (saving_ || field_->text().isEmpty() || !center_)
        return;
    saving_ = true;
    refresh();
    // The write belongs to the centre and goes on when the row is gone meanwhile.
    [](QPointer<ExtensionSecretInput> row, QPointer<ExtensionCenter> center, QString id, QString name,
       QString value) -> QCoro::Task<void> {
        std::optional<QString> failure;
        if (!center) {
            failure = u"The extension database is unavailable."_s;
        } else {
            const ExtensionExpected<void> saved =
                co_await center->saveSecret(std::move(id), std::move(name), std::move(value));
            if (!saved)
                failure = saved.error().localizedDescription();
        }
        if (row)
            row->finish(failure);
    }(this, center_, id_, name_, field_->text());
}

void ExtensionSecretInput::finish(const std::optional<QString>& failure)
{
    saving_ = false;
    issue_ = failure;
    // A refused value stays, so that the owner can correct it and try again.
    if (!failure)
        forget();
    refresh();
}

void ExtensionSecretInput::forget()
{
    field_->setText(QString()); // also drops the field's undo history
}

void ExtensionSecretInput::hideEvent(QHideEvent* event)
{
    forget();
    QWidget::hideEvent(event);
}

bool ExtensionSecretInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ExtensionSecretInput::refresh()
{
    status_->setText(saved_ ? u"Saved in the system keyring"_s : u"Required"_s);
    field_->setPlaceholderText(saved_ ? u"Replace saved value"_s : u"Enter credential"_s);
    field_->setEnabled(!saving_);
    kit::setEnabledOr(save_, saving_                  ? u"Saving\u2026"_s
                             : field_->text().isEmpty() ? u"Enter the credential first."_s
                                                        : QString());
    if (issue_ && issueMessage_->message() != *issue_)
        issueMessage_->setMessage(*issue_, true);
    issueMessage_->setVisible(issue_.has_value());
}

} // namespace lnh
