#include "accounts/views/APIAccountEditor.h"

#include "accounts/Accounts.h"
#include "engines/FailureText.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QAbstractButton>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <iterator>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QColor kLightText(255, 255, 255, qRound(0.88 * 255));

// Every provider, in the order the enumeration declares them.
QList<APIProvider> allProviders()
{
    QList<APIProvider> providers;
    for (std::size_t i = 0; i < std::size(json::EnumNames<APIProvider>::names); ++i)
        providers.append(APIProvider(i));
    return providers;
}

// A caption over its input, 8 apart.
QWidget* block(const QString& caption, const QList<QWidget*>& parts, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* label = kit::textLabel(u"caption"_s, OfficeFonts::system(12, QFont::Medium), kLightText, widget);
    label->setText(caption);
    column->addWidget(label);
    // Fields take the full width; the link keeps its own.
    for (QWidget* part : parts)
        column->addWidget(part, 0, qobject_cast<OfficeFieldSurface*>(part) ? Qt::Alignment() : Qt::AlignLeft);
    return widget;
}

// What a failed connect says to the owner, whoever threw it.
QString failureText(const std::exception_ptr& error)
{
    return engines::failureText(error, u"The API account could not be connected."_s);
}

} // namespace

// A line of link text that opens its page when clicked or pressed with the keyboard.
class APIConsoleLink : public QAbstractButton {
public:
    explicit APIConsoleLink(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(u"consoleLink"_s);
        setFont(OfficeFonts::system(11));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont shown = font();
        shown.setUnderline(underMouse() || hasFocus());
        painter.setFont(shown);
        painter.setPen(OfficeColors::mint());
        painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

APIProvider accounts::apiProviderOfProfile(const AccountProfile& profile)
{
    return apiProviderOfFamily(profile.provider).value_or(APIProvider::openai);
}

APIAccountEditor::APIAccountEditor(OfficeStore& store, std::optional<AccountProfile> existing, ModelAPIClient client,
                                   QWidget* parent)
    : QDialog(parent), store_(&store), existing_(std::move(existing)), client_(std::move(client)),
      opener_([this](const QUrl& url) { openInBrowser(url, this); })
{
    setObjectName(u"apiAccountEditor"_s);
    setWindowTitle(existing_ ? u"Replace this API key"_s : u"Connect an API account"_s);
    setFixedWidth(590);
    OfficeColors::fillBackground(this, OfficeColors::panel());
    // The window is always dark: text the sheet does not colour itself is light.
    OfficeColors::setTextColour(this, QColor(255, 255, 255, qRound(0.92 * 255)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(22);

    // Heading with "Cancel" at its end.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    title_ = kit::textLabel(u"title"_s, OfficeFonts::system(23, QFont::DemiBold), QColor(255, 255, 255), this);
    title_->setText(windowTitle());
    QLabel* subtitle = kit::textLabel(u"subtitle"_s, OfficeFonts::system(12), OfficeColors::muted(), this);
    subtitle->setText(u"Your key. Your provider. A fixed model for each agent."_s);
    titles->addWidget(title_);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    cancelButton_ = new OfficeQuietButton(u"Cancel"_s, false, this);
    cancelButton_->setAutoDefault(false);
    header->addWidget(cancelButton_, 0, Qt::AlignTop);
    column->addLayout(header);

    providerSelect_ = new OfficeSelect(u"Provider"_s, false, this);
    QList<OfficeSelectOption> options;
    for (const APIProvider provider : allProviders())
        options.append({QVariant::fromValue(int(provider)), label(provider)});
    providerSelect_->setOptions(options);
    column->addWidget(providerSelect_);

    nameField_ = new QLineEdit(this);
    nameField_->setPlaceholderText(u"Personal API account"_s);
    nameField_->setAccessibleName(u"API account name"_s);
    column->addWidget(block(u"Account name"_s, {new OfficeFieldSurface(nameField_, this)}, this));

    keyField_ = new QLineEdit(this);
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(u"Paste your provider API key"_s);
    keyField_->setAccessibleName(u"API key"_s);
    consoleLink_ = new APIConsoleLink(this);
    column->addWidget(block(u"API key"_s, {new OfficeFieldSurface(keyField_, this), consoleLink_}, this));

    auto* note = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, this);
    note->setObjectName(u"note"_s);
    note->setText(u"The key is stored in this computer\u2019s keychain and sent only to this provider\u2019s official API. "
                  u"It is excluded from company backups and agent messages. This uses API billing, not your "
                  u"subscription allowance."_s);
    column->addWidget(note);

    issueRow_ = new QWidget(this);
    auto* issueLine = new QHBoxLayout(issueRow_);
    issueLine->setContentsMargins(0, 0, 0, 0);
    issueLine->setSpacing(6);
    auto* issueSymbol = new QLabel(issueRow_);
    issueSymbol->setPixmap(OfficeIcons::pixmap(u"exclamationmark.circle"_s, OfficeColors::orange(), 12, devicePixelRatioF()));
    issueText_ = kit::textLabel(u"issueText"_s, OfficeFonts::system(12), OfficeColors::orange(), issueRow_);
    issueText_->setWordWrap(true);
    issueLine->addWidget(issueSymbol, 0, Qt::AlignTop);
    issueLine->addWidget(issueText_, 1);
    column->addWidget(issueRow_);

    auto* footer = new QHBoxLayout;
    checkingRow_ = new QWidget(this);
    auto* checking = new QHBoxLayout(checkingRow_);
    checking->setContentsMargins(0, 0, 0, 0);
    checking->setSpacing(8);
    auto* spinner = new QProgressBar(checkingRow_);
    spinner->setRange(0, 0); // busy, no amount
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 6);
    QLabel* checkingText = kit::textLabel(u"checkingText"_s, OfficeFonts::system(12), kLightText, checkingRow_);
    checkingText->setText(u"Checking available models\u2026"_s);
    checking->addWidget(spinner, 0, Qt::AlignVCenter);
    checking->addWidget(checkingText);
    footer->addWidget(checkingRow_);
    footer->addStretch(1);
    connectButton_ = new OfficePrimaryButton(u"Check & connect"_s, this);
    connectButton_->setAutoDefault(false);
    footer->addWidget(connectButton_);
    column->addLayout(footer);

    connect(cancelButton_, &QPushButton::clicked, this, &APIAccountEditor::cancel);
    connect(consoleLink_, &QAbstractButton::clicked, this, &APIAccountEditor::openConsole);
    connect(connectButton_, &QPushButton::clicked, this, &APIAccountEditor::connectAccount);
    connect(providerSelect_, &OfficeSelect::chosen, this,
            [this](const QVariant& value) { chooseProvider(APIProvider(value.toInt())); });
    connect(nameField_, &QLineEdit::textChanged, this, &APIAccountEditor::refresh);
    connect(keyField_, &QLineEdit::textChanged, this, &APIAccountEditor::refresh);

    // A stored account keeps its provider and starts from its name; a new one from OpenAI's.
    if (existing_) {
        provider_ = accounts::apiProviderOfProfile(*existing_);
        nameField_->setText(existing_->name);
    } else {
        nameField_->setText(label(provider_) + u" API"_s);
    }
    refresh();
}

APIAccountEditor::~APIAccountEditor()
{
    // Nothing of the key outlives the sheet.
    keyField_->setText(QString());
}

bool APIAccountEditor::canConnect() const
{
    return !busy_ && !text::isBlank(keyField_->text()) && !text::isBlank(nameField_->text());
}

void APIAccountEditor::chooseProvider(APIProvider provider)
{
    if (existing_ || busy_ || provider == provider_)
        return;
    provider_ = provider;
    // A new account is named after its provider, whatever was typed before.
    nameField_->setText(label(provider_) + u" API"_s);
    refresh();
}

QUrl APIAccountEditor::consoleURL() const
{
    return keyPageURL(provider_);
}

void APIAccountEditor::openConsole()
{
    if (opener_)
        opener_(consoleURL());
}

void APIAccountEditor::cancel()
{
    if (busy_)
        return;
    keyField_->setText(QString()); // also drops the field's undo history
    QDialog::reject();
}

void APIAccountEditor::reject()
{
    cancel();
}

void APIAccountEditor::connectAccount()
{
    if (!canConnect() || !store_)
        return;
    busy_ = true;
    issue_.reset();
    refresh();
    [](QPointer<APIAccountEditor> editor, std::weak_ptr<int> alive, QPointer<OfficeStore> store, APIProvider provider,
       QString name, QString key, std::optional<QString> replacing, ModelAPIClient client) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            co_await accounts::connectAPIAccount(store, provider, std::move(name), std::move(key), std::move(replacing),
                                                 std::move(client));
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        if (!alive.expired() && editor)
            editor->finished(failure);
    }(this, alive_, store_, provider_, nameField_->text(), keyField_->text(),
      existing_ ? std::optional(existing_->id) : std::nullopt, client_);
}

void APIAccountEditor::finished(const std::optional<QString>& failure)
{
    if (failure) {
        // The entered values stay, so that the owner can correct them and try again.
        issue_ = failure;
        busy_ = false;
        refresh();
        return;
    }
    keyField_->setText(QString());
    QDialog::accept();
    busy_ = false;
    refresh();
}

void APIAccountEditor::refresh()
{
    const QString checking = busy_ ? u"The key is being checked."_s : QString();
    kit::setEnabledOr(cancelButton_, checking);
    kit::setEnabledOr(providerSelect_, !checking.isEmpty() ? checking
                                       : existing_         ? u"An account keeps its provider."_s
                                                           : QString());
    providerSelect_->setSelection(QVariant::fromValue(int(provider_)));
    consoleLink_->setText(u"Open "_s + label(provider_) + u" API console \u2197"_s);
    consoleLink_->updateGeometry();
    consoleLink_->setToolTip(consoleURL().toString());
    issueRow_->setVisible(issue_.has_value());
    issueText_->setText(issue_.value_or(QString()));
    checkingRow_->setVisible(busy_);
    kit::setEnabledOr(connectButton_, canConnect()                        ? QString()
                                      : !checking.isEmpty()               ? checking
                                      : text::isBlank(nameField_->text()) ? u"Give the account a name first."_s
                                                                          : u"Paste the API key first."_s);
}

} // namespace lnh
