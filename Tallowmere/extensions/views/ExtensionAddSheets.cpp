#include "extensions/views/ExtensionAddSheets.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/views/ExtensionControls.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int sourceWidth = 620;
constexpr QSize candidateSize(700, 500);

// Text the sheets do not colour themselves: the sheet window is always dark.
const QColor lightText(255, 255, 255, qRound(0.92 * 255));

void dressSheet(QWidget& sheet)
{
    sheet.setPalette(office::darkPalette(sheet.palette()));
    OfficeColors::setTextColour(&sheet, lightText);
}

void paintDesk(QWidget& sheet)
{
    QPainter(&sheet).fillRect(sheet.rect(), OfficeColors::desk());
}

// The badge as wide as its text needs on one line. Its label's preferred width can fall a pixel
// short of what the text layout needs, which would break a two-word kind onto two lines.
void keepOnOneLine(ExtensionBadge& badge)
{
    const QMargins margins = badge.layout()->contentsMargins();
    const SpacedLabel& label = *badge.label();
    const int oneLine = label.heightForWidth(QWIDGETSIZE_MAX);
    int text = label.sizeHint().width();
    for (const int widest = text + 2 * label.fontMetrics().averageCharWidth();
         text < widest && label.heightForWidth(text) > oneLine;)
        ++text;
    badge.setFixedSize(text + margins.left() + margins.right(), oneLine + margins.top() + margins.bottom());
}

QHBoxLayout* buttonRow(OfficeQuietButton* cancel, OfficePrimaryButton* primary)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(primary, 0, Qt::AlignVCenter);
    // Return reaches neither button from elsewhere in the sheet window.
    cancel->setAutoDefault(false);
    primary->setAutoDefault(false);
    return row;
}

} // namespace

// ---- Source sheet -------------------------------------------------------------------------------

ExtensionSourceSheet::ExtensionSourceSheet(ExtensionCenter& center, Office office,
                                           std::function<void(const ExtensionCandidate&)> inspected,
                                           std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), center_(center), office_(std::move(office)), inspected_(std::move(inspected)),
      cancel_(std::move(cancel))
{
    setObjectName(u"extensionSourceSheet"_s);
    setFixedWidth(sourceWidth);
    dressSheet(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(17);
    column->addWidget(kit::textLabel(u"sourceTitle"_s, u"Add from source"_s, OfficeFonts::system(19, QFont::DemiBold),
                                     QColor(), this));
    column->addWidget(kit::textLabel(u"sourceExplanation"_s,
                                     u"Inspect a GitHub skill folder URL or official MCP registry manifest URL "
                                     u"before adding it to "_s
                                         + office_.name + u"."_s,
                                     OfficeFonts::system(12), OfficeColors::muted(), this, true));

    sourceField_ = new QLineEdit(this);
    sourceField_->setObjectName(u"extensionSource"_s);
    sourceField_->setPlaceholderText(u"Source URL"_s);
    sourceField_->setAccessibleName(u"Extension source URL"_s);
    column->addWidget(new OfficeFieldSurface(sourceField_, this));

    issueMessage_ = new ExtensionMessage(QString(), true, this);
    issueMessage_->setObjectName(u"sourceIssue"_s);
    column->addWidget(issueMessage_);

    cancelButton_ = new OfficeQuietButton(u"Cancel"_s, false, this);
    cancelButton_->setObjectName(u"cancelSource"_s);
    inspectButton_ = new OfficePrimaryButton(u"Inspect source"_s, this);
    inspectButton_->setObjectName(u"inspectSource"_s);
    column->addLayout(buttonRow(cancelButton_, inspectButton_));

    connect(sourceField_, &QLineEdit::textChanged, this, &ExtensionSourceSheet::refresh);
    connect(inspectButton_, &QAbstractButton::clicked, this, &ExtensionSourceSheet::inspect);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] {
        if (cancel_)
            cancel_();
    });
    refresh();
}

bool ExtensionSourceSheet::canInspect() const
{
    return !busy_ && !sourceField_->text().trimmed().isEmpty();
}

void ExtensionSourceSheet::inspect()
{
    if (!canInspect())
        return;
    busy_ = true;
    issue_.reset();
    refresh();
    // The centre's inspection goes on when the sheet is closed meanwhile; its candidate still
    // reaches the opener.
    [](QPointer<ExtensionSourceSheet> sheet, QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspection,
       std::function<void(const ExtensionCandidate&)> inspected) -> QCoro::Task<void> {
        const ExtensionExpected<ExtensionCandidate> found = co_await std::move(inspection);
        if (found && inspected)
            inspected(*found);
        if (sheet)
            sheet->finished(found ? std::nullopt : std::optional(found.error().localizedDescription()));
    }(this, center_.inspectSource(sourceField_->text().trimmed()), inspected_);
}

void ExtensionSourceSheet::finished(std::optional<QString> failure)
{
    // The address stays in the field, so that the owner can correct it.
    issue_ = std::move(failure);
    busy_ = false;
    refresh();
}

void ExtensionSourceSheet::refresh()
{
    issueMessage_->setMessage(issue_.value_or(QString()), true);
    issueMessage_->setVisible(issue_.has_value());
    inspectButton_->setText(busy_ ? u"Inspecting\u2026"_s : u"Inspect source"_s);
    kit::setEnabledOr(inspectButton_, canInspect() ? QString()
                                      : busy_      ? u"The source is being inspected."_s
                                                   : u"Enter the source's address first."_s);
    inspectButton_->updateGeometry();
}

void ExtensionSourceSheet::paintEvent(QPaintEvent*)
{
    paintDesk(*this);
}

// ---- Candidate sheet ----------------------------------------------------------------------------

ExtensionCandidateSheet::ExtensionCandidateSheet(ExtensionCenter& center, Office office, ExtensionCandidate candidate,
                                                 std::function<void(const QString&)> added,
                                                 std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), center_(center), office_(std::move(office)), candidate_(std::move(candidate)),
      added_(std::move(added)), cancel_(std::move(cancel))
{
    setObjectName(u"extensionCandidateSheet"_s);
    setFixedSize(candidateSize);
    dressSheet(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // Header: the kind's symbol, the name and the kind.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const QFont nameFont = OfficeFonts::system(19, QFont::DemiBold);
    QLabel* symbol = kit::symbolLabel(extensionKindSymbol(candidate_.kind), OfficeColors::mint(), 18, this);
    symbol->setObjectName(u"candidateSymbol"_s);
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    header->addWidget(kit::textLabel(u"candidateName"_s, candidate_.name, nameFont, QColor(), this, true), 1,
                      Qt::AlignVCenter);
    auto* kind = new ExtensionBadge(extensionKindLabel(candidate_.kind), OfficeColors::muted(), this);
    kind->setObjectName(u"candidateKind"_s);
    keepOnOneLine(*kind);
    header->addWidget(kind, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // What the candidate is and what installing it does.
    const kit::RowsScroll scroll = kit::rowsScroll(u"candidateDetails"_s, 15, this);
    scroll.area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = scroll.area->widget();
    // Room between the texts and the scroll bar beside them.
    scroll.rows->setContentsMargins(0, 0, 14, 0);
    int at = 0;
    const auto add = [&](QWidget* widget) { scroll.rows->insertWidget(at++, widget); };
    auto* summary = new SpacedLabel(OfficeFonts::system(13), lightText, 4, content_);
    summary->setObjectName(u"candidateSummary"_s);
    summary->setText(candidate_.summary);
    add(summary);
    const auto fact = [&](const QString& label, const QString& value) {
        add(new ExtensionFact(label, value, content_));
    };
    fact(u"Source"_s, candidate_.source);
    if (!candidate_.publisher.isEmpty())
        fact(u"Publisher"_s, candidate_.publisher);
    if (!candidate_.version.isEmpty())
        fact(u"Version"_s, candidate_.version);
    if (candidate_.mcp) {
        if (candidate_.mcp->transport == MCPTransport::http)
            fact(u"Server"_s, candidate_.mcp->url);
        else
            fact(u"Command"_s, (QStringList{candidate_.mcp->command} + candidate_.mcp->arguments).join(u' '));
    }
    if (!candidate_.requiredInputs.isEmpty())
        fact(u"Setup inputs"_s, candidate_.requiredInputs.join(u", "_s));
    // A setup note tells what to do after adding; it is no failure.
    if (!candidate_.setupNote.isEmpty()) {
        auto* note = new ExtensionMessage(candidate_.setupNote, false, content_);
        note->setObjectName(u"candidateSetupNote"_s);
        add(note);
    }
    auto* notice = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 4, content_);
    notice->setObjectName(u"candidateNotice"_s);
    notice->setText(u"The request is added to this office. Approval, authentication and agent access are shown "
                    u"separately before it can be used."_s);
    add(notice);
    issueMessage_ = new ExtensionMessage(QString(), true, content_);
    issueMessage_->setObjectName(u"candidateIssue"_s);
    add(issueMessage_);
    column->addWidget(scroll.area, 1);

    cancelButton_ = new OfficeQuietButton(u"Cancel"_s, false, this);
    cancelButton_->setObjectName(u"cancelCandidate"_s);
    installButton_ = new OfficePrimaryButton(QString(), this);
    installButton_->setObjectName(u"installCandidate"_s);
    column->addLayout(buttonRow(cancelButton_, installButton_));

    connect(installButton_, &QAbstractButton::clicked, this, &ExtensionCandidateSheet::install);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] {
        if (cancel_)
            cancel_();
    });
    // An installation of the same candidate started elsewhere holds the button too.
    connect(&center_, &ExtensionCenter::changed, this, &ExtensionCandidateSheet::refresh);
    refresh();
}

QList<std::pair<QString, QString>> ExtensionCandidateSheet::facts() const
{
    QList<std::pair<QString, QString>> list;
    for (const ExtensionFact* fact : content_->findChildren<ExtensionFact*>(Qt::FindDirectChildrenOnly))
        list.append({fact->label(), fact->value()});
    return list;
}

bool ExtensionCandidateSheet::canInstall() const
{
    return !busy_ && !center_.busy().contains(candidate_.id);
}

void ExtensionCandidateSheet::install()
{
    if (!canInstall())
        return;
    busy_ = true;
    issue_.reset();
    refresh();
    // The installation is the centre's: closing the sheet does not stop it, and its entry still
    // reaches the opener.
    [](QPointer<ExtensionCandidateSheet> sheet, QCoro::Task<ExtensionExpected<QString>> installation,
       std::function<void(const QString&)> added) -> QCoro::Task<void> {
        const ExtensionExpected<QString> id = co_await std::move(installation);
        if (id && added)
            added(*id);
        if (sheet)
            sheet->finished(id ? std::nullopt : std::optional(id.error().localizedDescription()));
    }(this, center_.install(candidate_, office_.id, ExtensionCenter::owner), added_);
}

void ExtensionCandidateSheet::finished(std::optional<QString> failure)
{
    issue_ = std::move(failure);
    busy_ = false;
    refresh();
}

void ExtensionCandidateSheet::refresh()
{
    issueMessage_->setMessage(issue_.value_or(QString()), true);
    issueMessage_->setVisible(issue_.has_value());
    installButton_->setText(busy_                               ? u"Adding\u2026"_s
                            : candidate_.supportsAutomaticSetup ? u"Install"_s
                                                                : u"Set up"_s);
    kit::setEnabledOr(installButton_, canInstall() ? QString() : u"Wait until the current action on this extension is finished."_s);
    installButton_->updateGeometry();
}

void ExtensionCandidateSheet::paintEvent(QPaintEvent*)
{
    paintDesk(*this);
}

} // namespace lnh
