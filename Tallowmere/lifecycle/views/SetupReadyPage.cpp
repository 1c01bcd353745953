#include "lifecycle/views/SetupReadyPage.h"

#include "accounts/Providers.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupOfficePage.h"
#include "lifecycle/views/SetupPageParts.h"
#include "model/OfficeStyle.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace lnh {

SetupReadyPage::SetupReadyPage(OfficeStore& store, CompanySetupDraftModel& draft, std::function<void()> clearIssue,
                               QWidget* parent)
    : QWidget(parent), store_(store), draft_(draft), clearIssue_(std::move(clearIssue))
{
    setObjectName(QStringLiteral("setupReadyPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // What the setup makes: the office's picture, the company and its director.
    auto* card = new SetupSurface(OfficeColors::desk, 12, this);
    card->setObjectName(QStringLiteral("summaryCard"));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(18, 18, 18, 18);
    cardRow->setSpacing(22);
    const CompanySetupDraft& current = draft_.draft();
    preview_ = new SetupThemePreview(resolvedStyle(store_, current), lifecycle::previewDirector(store_, current),
                                     current.company, card);
    preview_->setFixedSize(220, 144);
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cardRow->addWidget(preview_, 0, Qt::AlignVCenter);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(10);
    QFont companyFont = OfficeFonts::system(19, QFont::DemiBold);
    companyFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    company_ = setupPage::label(QStringLiteral("company"), {}, companyFont, card);
    identity->addWidget(company_);
    auto* director = new QHBoxLayout;
    director->setSpacing(10);
    figure_ = new AgentGlyph(45, std::nullopt, card);
    director->addWidget(figure_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    directorName_ = setupPage::label(QStringLiteral("directorName"), {}, OfficeFonts::system(14, QFont::DemiBold), card);
    auto* role = setupPage::label(QStringLiteral("directorRole"), tr("Managing director"), OfficeFonts::system(11), card);
    setupPage::keepAccent(role);
    names->addWidget(directorName_);
    names->addWidget(role);
    director->addLayout(names);
    director->addStretch(1);
    identity->addLayout(director);
    model_ = setupPage::label(QStringLiteral("directorModel"), {}, OfficeFonts::system(11), card);
    setupPage::keepMuted(model_);
    identity->addWidget(model_);
    cardRow->addLayout(identity, 1);
    column->addWidget(card);

    // The summary rows.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    for (const SummaryRow& shown : summaryRows(store_, current)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* title = setupPage::label(QStringLiteral("rowTitle"), shown.title, OfficeFonts::system(11), this);
        setupPage::keepMuted(title);
        title->setFixedWidth(94);
        auto* value = setupPage::label(QStringLiteral("rowValue"), {}, OfficeFonts::system(11.5, QFont::Medium), this);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(title, 0, Qt::AlignTop);
        row->addWidget(value, 1, Qt::AlignTop);
        rows->addLayout(row);
        rows_.append(std::pair{title, value});
    }
    column->addLayout(rows);

    // The director's first assignment.
    auto* assignment = new SetupField(tr("First assignment"), true, this);
    OfficeFieldSurface* surface = nullptr;
    assignmentField_ = setupPage::textArea(QStringLiteral("firstAssignment"), tr("What would you like to get done first?"),
                                           tr("First assignment, optional"), 2, 5, surface, this);
    assignment->addContent(surface);
    assignmentNote_ = setupPage::note(QStringLiteral("assignmentNote"), {}, 11, 4, this);
    assignment->addContent(assignmentNote_);
    column->addWidget(assignment);
    column->addStretch(1);
    connect(assignmentField_, &MessageComposerField::edited, this, [this](const QString& text) {
        draft_.edit([&](CompanySetupDraft& draft) { draft.firstAssignment = text; });
        clearIssue_();
    });

    setupPage::follow(this, store_, draft_, [this] { refresh(); });
    refresh();
}

OfficeStyle SetupReadyPage::resolvedStyle(const OfficeStore& store, const CompanySetupDraft& draft)
{
    const QList<Office>& offices = store.state().offices;
    const auto office = std::ranges::find(offices, draft.officeID, &Office::id);
    const QString officeName = office == offices.end() ? QString() : office->name;
    return officeStyle::resolved(lifecycle::selectedStyle(store, draft), officeName, draft.company);
}

QString SetupReadyPage::modelName(const OfficeStore& store, const CompanySetupDraft& draft)
{
    if (const auto entry = lifecycle::catalogueEntry(store, draft))
        return entry->name;
    if (const QString model = lifecycle::effectiveModel(store, draft); !model.isEmpty())
        return model;
    // An account whose tool lists no models runs the director on the tool's own default, which
    // the setup accepts: nothing is left to choose.
    return accounts::unnamedModelLabel(store, draft.provider);
}

QString SetupReadyPage::interiorName(OfficeStyle style)
{
    for (const SetupOfficePage::Interior& interior : SetupOfficePage::interiors()) {
        if (interior.style == style)
            return interior.title;
    }
    return tr("Automatic");
}

QList<SetupReadyPage::SummaryRow> SetupReadyPage::summaryRows(const OfficeStore& store, const CompanySetupDraft& draft)
{
    const auto account = accounts::providerInfo(store, draft.provider);
    const OfficeStyle chosen = lifecycle::selectedStyle(store, draft);
    return {
        {tr("Account"), account ? account->label : draft.provider},
        {tr("Office home"), draft.folder.value_or(tr("Dedicated office workspace"))},
        {tr("Interior"), chosen == OfficeStyle::automatic
                             ? tr("Automatic \u00B7 %1").arg(interiorName(resolvedStyle(store, draft)))
                             : interiorName(chosen)},
        {tr("New hires"), draft.hiring ? tr("Named and managed by %1").arg(draft.leadName) : tr("Hiring is paused")},
    };
}

QString SetupReadyPage::assignmentNote(bool firstSetup)
{
    if (firstSetup)
        return tr("Your director checks the office\u2019s context and starts coordinating work you have already "
                  "assigned, using the permissions above. They hire suitable people when needed and ask for a goal "
                  "if there is no work yet.");
    return tr("Leave this empty to save your changes without starting a task. Your team and history are preserved.");
}

QList<SetupReadyPage::SummaryRow> SetupReadyPage::shownRows() const
{
    QList<SummaryRow> shown;
    for (const auto& [title, value] : rows_)
        shown.append({title->text(), value->text()});
    return shown;
}

void SetupReadyPage::refresh()
{
    const CompanySetupDraft& draft = draft_.draft();
    // One director for both pictures.
    const Desk director = lifecycle::previewDirector(store_, draft);
    preview_->setPreview(resolvedStyle(store_, draft), director, draft.company);
    company_->setText(draft.company);
    figure_->setAgent(director, OfficeColors::mint());
    directorName_->setText(draft.leadName);
    model_->setText(modelName(store_, draft));
    const QList<SummaryRow> values = summaryRows(store_, draft);
    for (qsizetype index = 0; index < rows_.size() && index < values.size(); ++index)
        rows_[index].second->setText(values[index].value);
    assignmentField_->showText(draft.firstAssignment);
    assignmentNote_->setText(assignmentNote(lifecycle::needsWelcome(store_)));
}

} // namespace lnh
