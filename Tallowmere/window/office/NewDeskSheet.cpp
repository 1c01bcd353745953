#include "window/office/NewDeskSheet.h"

#include "model/Text.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/AgentModelPickers.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/TypedText.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lnh {

namespace {

constexpr int margin = 30;
constexpr int spacing = 22;
constexpr int roleHeight = 90;

// One of the two access choices: its title after its symbol, taking half of the row; the chosen
// one is drawn in the accent.
class AccessChoice : public QAbstractButton {
public:
    AccessChoice(const QString& title, const QString& symbol, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(OfficeFonts::system(12, QFont::Medium));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * padding + iconGap + iconSize(),
                std::max(metrics.height(), iconSize()) + 2 * padding};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor mint = OfficeColors::mint();
        const QColor fill = isChecked() ? OfficeColors::withAlpha(mint, 0.09) : OfficeColors::desk();
        const QColor border = isChecked() ? OfficeColors::withAlpha(mint, 0.45) : OfficeColors::line();
        const QColor foreground = isChecked() ? mint : OfficeColors::muted();
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(body, 9, 9);

        const QFontMetrics metrics(font());
        const int labelWidth = iconSize() + iconGap + metrics.horizontalAdvance(text());
        const int left = (width() - labelWidth) / 2;
        const QPixmap icon = OfficeIcons::pixmap(symbol_, foreground, 12, devicePixelRatioF());
        painter.drawPixmap(QPoint(left, (height() - iconSize()) / 2), icon);
        painter.setPen(foreground);
        painter.drawText(QRect(left + iconSize() + iconGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    static constexpr int padding = 12;
    static constexpr int iconGap = 6;
    int iconSize() const { return QFontMetrics(font()).height() - 2; }

    QString symbol_;
};

} // namespace

NewDeskSheet::NewDeskSheet(const QList<EngineInfo>& providers,
                           const QMap<QString, QList<AvailableModel>>& modelCatalogs, const QString& provider,
                           Save save, Issue issue, QWidget* parent)
    : QDialog(parent), providers_(providers), modelCatalogs_(modelCatalogs), save_(std::move(save)),
      issue_(std::move(issue)), provider_(provider)
{
    setObjectName(QStringLiteral("newDeskSheet"));
    OfficeSheetFrame::dress(*this, tr("A new team member."), sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    column->addWidget(new OfficeDialogHeading(tr("A new team member."),
                                              tr("Give your agent a role and a place on the team."),
                                              QStringLiteral("person.badge.plus"), this));

    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(QStringLiteral("deskName"));
    nameField_->setPlaceholderText(tr("For example: Alex"));
    nameField_->setAccessibleName(tr("Name"));
    column->addWidget(new OfficeDialogField(tr("Name"), new OfficeFieldSurface(nameField_, this), this));

    accountSelect_ = new OfficeSelect(tr("Account"), false, this);
    accountSelect_->setObjectName(QStringLiteral("deskAccount"));
    accountSelect_->setPlaceholder(tr("Choose account"));
    QList<OfficeSelectOption> accounts;
    for (const EngineInfo& provider : providers_)
        accounts.append({provider.id, provider.label});
    accountSelect_->setOptions(accounts);
    column->addWidget(new OfficeDialogField(tr("Account"), accountSelect_, this));

    auto* modelColumn = new QWidget(this);
    auto* modelRows = new QVBoxLayout(modelColumn);
    modelRows->setContentsMargins(0, 0, 0, 0);
    modelRows->setSpacing(8);
    modelPicker_ = new AgentModelPicker(modelColumn);
    modelPicker_->setObjectName(QStringLiteral("deskModel"));
    modelRows->addWidget(modelPicker_);
    auto* modelNote = new SpacedLabel(OfficeFonts::system(10), OfficeColors::muted(), 3, modelColumn);
    modelNote->setObjectName(QStringLiteral("modelNote"));
    modelNote->setText(
        tr("The selected model stays with this agent. If left blank, a model is chosen once when hiring."));
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, modelNote,
            [modelNote] { modelNote->setColour(OfficeColors::muted()); });
    modelRows->addWidget(modelNote);
    column->addWidget(new OfficeDialogField(tr("Agent model"), modelColumn, this));

    auto* accessRow = new QWidget(this);
    auto* accessButtons = new QHBoxLayout(accessRow);
    accessButtons->setContentsMargins(0, 0, 0, 0);
    accessButtons->setSpacing(8);
    readOnlyButton_ = new AccessChoice(tr("Read only"), QStringLiteral("eye"), accessRow);
    readOnlyButton_->setObjectName(QStringLiteral("accessReview"));
    editButton_ = new AccessChoice(tr("Edit"), QStringLiteral("pencil"), accessRow);
    editButton_->setObjectName(QStringLiteral("accessEdit"));
    accessButtons->addWidget(readOnlyButton_, 1);
    accessButtons->addWidget(editButton_, 1);
    column->addWidget(new OfficeDialogField(tr("Project access"), accessRow, this));

    roleField_ = new QPlainTextEdit(this);
    roleField_->setObjectName(QStringLiteral("deskRole"));
    roleField_->setAccessibleName(tr("Role"));
    roleField_->setFont(OfficeFonts::system(13));
    roleField_->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab into the role.
    roleField_->setTabChangesFocus(true);
    auto* roleSurface = new OfficeFieldSurface(roleField_, this);
    roleSurface->setFixedHeight(roleHeight);
    column->addWidget(new OfficeDialogField(tr("Role & working style"), roleSurface, this));

    issueText_ = kit::textLabel(QStringLiteral("issue"), OfficeFonts::system(10), OfficeColors::orange(), this);
    issueText_->setWordWrap(true);
    issueText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issueText_->hide();
    column->addWidget(issueText_);

    hireButton_ = new OfficePrimaryButton(tr("Hire agent"), this);
    hireButton_->setObjectName(QStringLiteral("hireAgent"));
    cancelButton_ = OfficeSheetFrame::addButtons(*this, *column, *hireButton_, true);

    connect(hireButton_, &QAbstractButton::clicked, this, &NewDeskSheet::hire);
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        name_ = text;
        refresh();
    });
    connect(accountSelect_, &OfficeSelect::chosen, this,
            [this](const QVariant& value) { chooseProvider(value.toString()); });
    connect(modelPicker_, &AgentModelPicker::selectionEdited, this, [this](const QString& selection) {
        model_ = selection;
        refresh();
    });
    connect(readOnlyButton_, &QAbstractButton::clicked, this, [this] {
        access_ = Access::review;
        refresh();
    });
    connect(editButton_, &QAbstractButton::clicked, this, [this] {
        access_ = Access::edit;
        refresh();
    });
    connect(roleField_, &QPlainTextEdit::textChanged, this, [this] {
        role_ = kit::typedText(*roleField_);
        refresh();
    });

    refresh();
    fitHeight();
}

QAbstractButton* NewDeskSheet::accessButton(Access access) const
{
    return access == Access::edit ? editButton_ : readOnlyButton_;
}

QString NewDeskSheet::shownIssue() const
{
    return issueText_->isHidden() ? QString() : issueText_->text();
}

bool NewDeskSheet::canHire() const
{
    return !text::isBlank(name_) && !provider_.isEmpty() && text::utf8Length(role_) <= roleLimit;
}

void NewDeskSheet::hire()
{
    if (!canHire())
        return;
    if (save_(text::trimmed(name_), provider_, text::trimmed(model_), text::trimmed(role_), access_)) {
        accept();
        return;
    }
    // Everything typed stays, so that the owner can mend the account and hire again.
    std::optional<QString> issue = issue_ ? issue_() : std::nullopt;
    refusal_ = issue && !issue->isEmpty() ? *issue : hireRefused;
    refresh();
}

void NewDeskSheet::chooseProvider(const QString& provider)
{
    if (provider == provider_)
        return;
    provider_ = provider;
    // A model belongs to its account's catalogue: another account leaves the choice to the hire.
    model_.clear();
    refresh();
}

void NewDeskSheet::refresh()
{
    accountSelect_->setSelection(provider_.isEmpty() ? QVariant() : QVariant(provider_));
    modelPicker_->setInputs(model_, modelCatalogs_.value(provider_), tr("Choose once for this role"));
    readOnlyButton_->setChecked(access_ == Access::review);
    editButton_->setChecked(access_ == Access::edit);

    const bool tooLong = text::utf8Length(role_) > roleLimit;
    const std::optional<QString> issue = tooLong ? std::optional(roleTooLong) : refusal_;
    issueText_->setText(issue.value_or(QString()));
    if (issueText_->isHidden() == issue.has_value()) {
        issueText_->setVisible(issue.has_value());
        fitHeight();
    }
    kit::setEnabledOr(hireButton_, canHire()              ? QString()
                                   : text::isBlank(name_) ? tr("Give the agent a name first.")
                                   : provider_.isEmpty()  ? tr("Choose an account for the agent first.")
                                                          : tr("Shorten the role to fit the limit first."));
}

void NewDeskSheet::fitHeight()
{
    OfficeSheetFrame::fitHeight(*this, sheetWidth);
}

} // namespace lnh
