#include "window/inspector/JobApprovalCard.h"

#include "model/Job.h"
#include "model/Text.h"
#include "runtime/Approvals.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/Disclosure.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/WrappingRow.h"
#include "viewblocks/panels/InspectorParts.h"
#include "window/inspector/InspectorLookups.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int padding = 19;
constexpr qreal radius = 12;
constexpr qsizetype previewCharacters = 280;
constexpr int previewLines = 3;
constexpr qreal smallPoints = 11.5;
const QColor previewText(216, 212, 201);

} // namespace

QString inspector::approvalPreview(const QString& detail)
{
    return text::prefixCharacters(detail, previewCharacters);
}

QString inspector::grantActionWord(MacGrantAction action)
{
    switch (action) {
    case MacGrantAction::observe:
        return JobApprovalCard::tr("Observe");
    case MacGrantAction::capture:
        return JobApprovalCard::tr("Capture");
    case MacGrantAction::control:
        return JobApprovalCard::tr("Control");
    }
    return {};
}

JobApprovalCard::JobApprovalCard(const Approval& approval, const QString& agentName, Respond respond, QWidget* parent)
    : QWidget(parent), approval_(approval), agentName_(agentName), respond_(std::move(respond))
{
    setObjectName(u"approvalCard"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(15);

    auto* header = new QHBoxLayout;
    header->setSpacing(11);
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, 1, 0, 0);
    symbolColumn->addWidget(new inspector::SymbolView(QStringLiteral("hand.raised"), OfficeColors::mint(), 18, this));
    symbolColumn->addStretch(1);
    header->addLayout(symbolColumn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    title_ = inspector::wrappingLabel(u"approvalTitle"_s, OfficeFonts::system(14, QFont::DemiBold), QColor(), this);
    texts->addWidget(title_);
    permission_ = inspector::wrappingLabel(u"approvalPermission"_s, OfficeFonts::system(12), OfficeColors::mint(), this);
    texts->addWidget(permission_);
    remember_ = new SpacedLabel(OfficeFonts::system(smallPoints), OfficeColors::muted(), 4, this);
    remember_->setObjectName(u"approvalRemember"_s);
    texts->addWidget(remember_);
    scope_ = inspector::wrappingLabel(u"approvalScope"_s, OfficeFonts::system(smallPoints), OfficeColors::muted(), this);
    scope_->setText(tr("This request applies only to the current action."));
    texts->addWidget(scope_);
    preview_ = inspector::selectableLabel(u"approvalPreview"_s, inspector::monospaced(smallPoints), previewText, this);
    preview_->setMaximumHeight(previewLines * QFontMetrics(preview_->font()).lineSpacing());
    texts->addWidget(preview_);
    header->addLayout(texts, 1);
    column->addLayout(header);

    details_ = new Disclosure(tr("Request details"), OfficeFonts::system(smallPoints),
                              DisclosureToggle::Title::muted, this);
    details_->setObjectName(u"requestDetails"_s);
    QMargins margins = details_->content()->contentsMargins();
    margins.setTop(8);
    details_->content()->setContentsMargins(margins);
    detail_ = inspector::selectableLabel(u"approvalDetail"_s, inspector::monospaced(smallPoints), OfficeColors::muted(),
                                         details_);
    details_->content()->addWidget(detail_);
    column->addWidget(details_);

    answers_ = new WrappingRow(this);
    answers_->setObjectName(u"approvalAnswers"_s);
    answers_->row()->setSpacing(9);
    column->addWidget(answers_);

    showApproval();
}

void JobApprovalCard::setInputs(const Approval& approval, const QString& agentName)
{
    // Another request starts with its details closed.
    if (approval.id != approval_.id)
        details_->setExpanded(false);
    approval_ = approval;
    agentName_ = agentName;
    showApproval();
}

bool JobApprovalCard::detailsShown() const
{
    return details_->expanded();
}

void JobApprovalCard::setDetailsShown(bool shown)
{
    details_->setExpanded(shown);
}

QList<QAbstractButton*> JobApprovalCard::buttons() const
{
    return buttons_;
}

bool JobApprovalCard::buttonsStacked() const
{
    return answers_->stacked();
}

void JobApprovalCard::showApproval()
{
    // One test decides both the text and the answers, so a card never mixes the two kinds.
    const std::optional<MacPermissionApproval>& permission = approval_.macPermission;
    title_->setText(approval_.title);
    permission_->setVisible(permission.has_value());
    remember_->setVisible(permission.has_value());
    scope_->setVisible(!permission);
    preview_->setVisible(!permission);
    if (permission) {
        permission_->setText(permission->displayName + u" · "_s + inspector::grantActionWord(permission->action));
        remember_->setText(tr("Remember this permission for %1 in this office. You can revoke it in Settings → Computer "
                              "& files.")
                               .arg(agentName_));
    } else {
        preview_->setText(inspector::approvalPreview(approval_.detail));
    }
    detail_->setText(approval_.detail);

    if (buttonsForPermission_ != permission.has_value()) {
        QBoxLayout* row = answers_->row();
        while (QLayoutItem* item = row->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        buttons_.clear();
        const auto add = [&](OfficeButtonSurface* button, const QString& name, bool approved, bool remember) {
            button->setObjectName(name);
            button->setAutoDefault(false);
            connect(button, &QAbstractButton::clicked, this, [this, approved, remember] { answer(approved, remember); });
            row->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
            buttons_.append(button);
        };
        add(new OfficeQuietButton(tr("Deny"), false, answers_), u"deny"_s, false, false);
        // The filled button is always the last of the row.
        if (permission) {
            add(new OfficeQuietButton(tr("Allow once"), false, answers_), u"allowOnce"_s, true, false);
            add(new OfficePrimaryButton(QString(), answers_), u"alwaysAllow"_s, true, true);
        } else {
            add(new OfficePrimaryButton(tr("Allow once"), answers_), u"allowOnce"_s, true, false);
        }
        row->addStretch(1);
        buttonsForPermission_ = permission.has_value();
    }
    if (permission)
        buttons_.last()->setText(tr("Always allow for %1").arg(agentName_));
}

void JobApprovalCard::answer(bool approved, bool remember)
{
    if (respond_)
        respond_(approved, remember);
}

void JobApprovalCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(surface, OfficeColors::withAlpha(OfficeColors::mint(), 0.045));
    // A one-point border inside the edge.
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.strokePath(border, QPen(OfficeColors::withAlpha(OfficeColors::mint(), 0.24), 1));
}

JobApprovalList::JobApprovalList(OfficeStore& store, QWidget* parent) : QWidget(parent), store_(&store)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
}

void JobApprovalList::refresh(const Job& job)
{
    if (!store_)
        return;
    const QList<Approval> pending = runtime::status(*store_).approvals().value(job.id);
    const QString agent = inspector::agentName(*store_, job);
    QList<QWidget*> shown;
    for (const Approval& approval : pending) {
        auto found = std::ranges::find_if(cards_, [&](QWidget* card) {
            return static_cast<JobApprovalCard*>(card)->approval().id == approval.id;
        });
        JobApprovalCard* card = nullptr;
        if (found != cards_.end()) {
            card = static_cast<JobApprovalCard*>(*found);
            card->setInputs(approval, agent);
        } else {
            const QUuid approvalID = approval.id;
            card = new JobApprovalCard(approval, agent, [this, approvalID, jobID = job.id](bool allow, bool remember) {
                if (store_)
                    runtime::respond(*store_, approvalID, jobID, allow, remember);
            }, this);
        }
        shown.append(card);
    }
    for (QWidget* card : std::as_const(cards_)) {
        if (!shown.contains(card)) {
            card->hide();
            // The card may be the sender of the answer that removed its approval.
            card->deleteLater();
        }
    }
    // Laid out again only when the cards or their order changed, so that an unrelated change of
    // the store does not measure the whole column again.
    if (shown != cards_) {
        auto* box = static_cast<QVBoxLayout*>(layout());
        for (QWidget* card : std::as_const(shown))
            box->removeWidget(card);
        for (QWidget* card : std::as_const(shown))
            box->addWidget(card);
    }
    cards_ = shown;
    setVisible(!shown.isEmpty());
}

} // namespace lnh
